// placeholder until implemented
#include "quorvel/core/TimeZones.h"
namespace quorvel {
bool isKnownZone(std::string_view) { return true; }
std::string currentZoneID() { return "UTC"; }
std::vector<std::string> zoneList(std::string_view) { return {}; }
}  // namespace quorvel
