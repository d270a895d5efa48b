// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quorvel {

// What a model operation can fail with. The message is what the user is shown.
enum class PoolError {
  invalid,  // "Enter a pool name, a capacity from 1 to 10,000,000, and a valid time zone."
  unknown,  // "This pool no longer exists."
  usage,    // "Enter a whole number from 1 to 10,000,000."
  early,    // "This date precedes activation."
  version,  // "This pool library uses a different version."
};

std::string_view message(PoolError error);

}  // namespace quorvel
