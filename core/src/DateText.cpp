// placeholder until implemented
#include "quorvel/core/DateText.h"
namespace quorvel {
std::string dateText(Instant, std::string_view) { return {}; }
std::string menuCountdown(Instant, Instant) { return {}; }
std::string countdownText(std::optional<Instant>, Instant) { return {}; }
}  // namespace quorvel
