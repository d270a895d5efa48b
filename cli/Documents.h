// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "CommandLine.h"

namespace quorvel::cli {

// Everything quorvelctl says about itself, written from the command table so that the help,
// the man page and the shell completions always agree with what the parser accepts.

// The project's version, as "--version" prints it after the program name.
std::string_view version();

// "quorvelctl --help": every command, option and form of value.
std::string helpText();

// "quorvelctl COMMAND --help".
std::string commandHelp(const Command& command);

// The short reminder after wrong usage: the command's usage line, or the general one.
std::string usageReminder(const Command* command);

// The command's usage after the program name: "log UNITS [--pool POOL]".
std::string synopsis(const Command& command);

// The manual page, in roff (man 7 man).
std::string manPage();

// Completion scripts for bash (bash-completion), zsh (a #compdef function) and fish.
std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();

}  // namespace quorvel::cli
