// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// True when the time-zone database knows the identifier (zones and links).
bool isKnownZone(std::string_view zoneID);

// The system's current zone identifier. Honours TZ as the C library does (a zone name,
// optionally with a leading ':'), then /etc/localtime, then "UTC".
std::string currentZoneID();

// Every known identifier plus `chosen` and "UTC", each once, in code-point order.
std::vector<std::string> zoneList(std::string_view chosen);

}  // namespace quorvel
