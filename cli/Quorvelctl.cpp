// SPDX-License-Identifier: GPL-3.0-or-later
#include "Quorvelctl.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "CommandLine.h"
#include "Documents.h"
#include "InstantText.h"
#include "Session.h"
#include "quorvel/store/Clock.h"

namespace quorvel::cli {

namespace {

// Every message on standard error names the program first, as the shell's own do.
std::string messageLine(std::string_view text) {
  return "quorvelctl: " + std::string(text) + "\n";
}

int commandStatus(const std::vector<std::string>& args, Output& out, Output& err) {
  auto invocation = parseCommandLine(args);
  if (!invocation) {
    err.write(messageLine(invocation.error().message) + usageReminder(invocation.error().command));
    return 2;
  }
  if (invocation->help) {
    out.write(invocation->command ? commandHelp(*invocation->command) : helpText());
    return 0;
  }
  if (invocation->version) {
    out.write("quorvelctl " + std::string(version()) + "\n");
    return 0;
  }

  const Instant now = SystemClock().now();
  const Instant at = invocation->at ? readInstant(*invocation->at, now).value_or(now) : now;
  Session session(*invocation, at, out, err);
  auto outcome = invocation->command->handler(session);
  if (!outcome) {
    out.write(outcome.error().out);
    std::string text = messageLine(outcome.error().text);
    // "help bogus" is about the commands, not about help.
    if (outcome.error().status == 2)
      text += usageReminder(invocation->command->name == "help" ? nullptr : invocation->command);
    err.write(text);
    return outcome.error().status;
  }
  out.write(outcome->out);
  if (!outcome->note.empty()) err.write(messageLine(outcome->note));
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, Output& out, Output& err) {
  const int status = commandStatus(args, out, err);
  // A reader that went away wanted no more; any other failure to write is the command's.
  if (out.error() == 0 || out.error() == EPIPE) return status;
  err.write(
      messageLine("cannot write to standard output: " + std::string(std::strerror(out.error()))));
  return 1;
}

}  // namespace quorvel::cli
