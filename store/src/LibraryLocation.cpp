// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/LibraryLocation.h"

#include <system_error>
#include <utility>

#include "PrivateFiles.h"

namespace quorvel {

std::filesystem::path userStateFolder() {
  return userFolder("XDG_STATE_HOME", std::filesystem::path(".local") / "state");
}

// Follows a chain of links, 40 at most, to the last path reached; a path that is not a link, or
// whose link cannot be read, ends the walk there.
std::filesystem::path resolveLinks(std::filesystem::path location) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(location, ec))) break;
    auto target = std::filesystem::read_symlink(location, ec);
    if (ec) break;
    // A relative target counts from the link's folder: /a/b pointing to ../c becomes /a/../c.
    location = target.is_absolute() ? std::move(target) : location.parent_path() / target;
  }
  return location;
}

}  // namespace quorvel
