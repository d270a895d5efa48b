// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Documents.h"
#include "Session.h"
#include "TerminalText.h"

namespace quorvel::cli {

namespace {

// Prints the general help when no command is named, or that command's help when findCommand knows
// the name; findCommand also searches the hidden commands. Any other name fails with status 2. A
// close name is proposed only from the listed commands, because the names come from commands()
// alone.
Outcome help(Session& session) {
  const auto& arguments = session.invocation().arguments;
  if (arguments.empty()) return Printed{.out = helpText()};
  if (const Command* command = findCommand(arguments[0]))
    return Printed{.out = commandHelp(*command)};
  std::vector<std::string_view> names;
  for (const Command& command : commands()) names.push_back(command.name);
  std::string text = "unknown command \"" + printable(arguments[0]) + "\".";
  if (auto name = suggestion(arguments[0], names))
    text += " Did you mean \"" + std::string(*name) + "\"?";
  return std::unexpected(Failure{text, 2});
}

}  // namespace

Command helpCommand() {
  return {.name = "help",
          .summary = "this help, or one command's",
          .description = "Shows the help of quorvelctl, or of one command.",
          .arguments = {{"COMMAND", ValueKind::command, true}},
          .access = Access::none,
          .handler = help};
}

}  // namespace quorvel::cli
