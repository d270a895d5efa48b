// placeholder until implemented
#include "quorvel/core/Uuid.h"
namespace quorvel {
Uuid Uuid::random() { return {}; }
std::optional<Uuid> Uuid::parse(std::string_view) { return std::nullopt; }
std::string Uuid::text() const { return {}; }
}  // namespace quorvel
std::size_t std::hash<quorvel::Uuid>::operator()(const quorvel::Uuid&) const noexcept { return 0; }
