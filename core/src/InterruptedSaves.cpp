// placeholder until implemented
#include "quorvel/core/PoolBook.h"
namespace quorvel {
void removeInterruptedSaves(const std::filesystem::path&) {}
}  // namespace quorvel
