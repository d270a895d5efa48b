// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandLine.h"

namespace quorvel::cli {

// Each command's handler and table entry, one file each.
Command leftCommand();
Command alertsCommand();
Command exportCommand();
Command importCommand();
Command mergeCommand();

}  // namespace quorvel::cli
