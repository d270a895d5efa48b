// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel {

// Replaces `path`, a small file of this machine's own state (see userStateFolder), whole and
// private to the user. A failure is not reported: what such a file keeps may be lost.
void writeStateFile(const std::filesystem::path& path, std::string_view text);

}  // namespace quorvel
