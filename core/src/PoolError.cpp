// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/PoolError.h"

namespace quorvel {

// One user-facing sentence per error. The invalid error covers name, capacity and zone together,
// because the error value alone does not say which field failed.
std::string_view message(PoolError error) {
  switch (error) {
    case PoolError::invalid:
      return "Enter a pool name, a capacity from 1 to 10,000,000, and a valid time zone.";
    case PoolError::unknown:
      return "This pool no longer exists.";
    case PoolError::usage:
      return "Enter a whole number from 1 to 10,000,000.";
    case PoolError::early:
      return "This date precedes activation.";
    case PoolError::version:
      return "This pool library uses a different version.";
  }
  // Reached only for values outside the listed cases.
  return {};
}

}  // namespace quorvel
