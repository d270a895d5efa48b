// placeholder until implemented
#include "quorvel/core/Pool.h"
namespace quorvel {
Balance Pool::balance(Instant) const { return {}; }
}  // namespace quorvel
