// placeholder until implemented
#include "quorvel/core/Pool.h"
namespace quorvel {
Instant Pool::anniversaryInstant(std::int64_t, std::int64_t) const { return {}; }
std::optional<Window> Pool::window(Instant) const { return std::nullopt; }
}  // namespace quorvel
