// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandLine.h"

namespace quorvel::cli {

// Each command's full table entry (name, help, options, arguments, access, handler), defined
// beside its handler in its own file; commands/Registry.cpp puts them in the help's order.

Command statusCommand();
Command labelCommand();
Command historyCommand();
Command addCommand();
Command editCommand();
Command removeCommand();
Command logCommand();
Command unlogCommand();
Command leftCommand();
Command guardCommand();
Command alertsCommand();
Command exportCommand();
Command calendarCommand();
Command importCommand();
Command mergeCommand();
Command syncCommand();
Command sourceCommand();
Command zonesCommand();
Command helpCommand();
// "__complete": what the shell completions offer.
Command completeCommand();

}  // namespace quorvel::cli
