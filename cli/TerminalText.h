// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quorvel::cli {

// Text from the library or the command line made safe to print on a terminal: control
// characters (C0, DEL and C1) are shown as escapes, so a name cannot move the cursor,
// recolour the screen or hide the rest of a line. Everything else stays as it is.
//
//   printable("Night\x1b[2J\n") == "Night\\x1B[2J\\n"
std::string printable(std::string_view text);

}  // namespace quorvel::cli
