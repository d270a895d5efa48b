// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <vector>

#include "Commands.h"

namespace quorvel::cli {

// The one table of commands, which drives the parser, the help, the man page and the
// completions. A new command adds its entry here, in the place the help lists it.
std::span<const Command> commands() {
  // One line per command, so that adding one is adding a line.
  // clang-format off
  static const std::vector<Command> kCommands{
      statusCommand(),
      labelCommand(),
      historyCommand(),
      addCommand(),
      editCommand(),
      removeCommand(),
      logCommand(),
      unlogCommand(),
      leftCommand(),
      guardCommand(),
      alertsCommand(),
      exportCommand(),
      calendarCommand(),
      importCommand(),
      mergeCommand(),
      syncCommand(),
      sourceCommand(),
      zonesCommand(),
      helpCommand(),
  };
  // clang-format on
  return kCommands;
}

std::span<const Command> hiddenCommands() {
  static const std::vector<Command> kHidden{
      completeCommand(),
  };
  return kHidden;
}

const Command* findCommand(std::string_view name) {
  if (auto found = std::ranges::find(commands(), name, &Command::name); found != commands().end())
    return &*found;
  if (auto found = std::ranges::find(hiddenCommands(), name, &Command::name);
      found != hiddenCommands().end())
    return &*found;
  return nullptr;
}

}  // namespace quorvel::cli
