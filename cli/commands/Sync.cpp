// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <array>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "Session.h"
#include "TerminalText.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/TimeZones.h"
#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/SyncFolder.h"

namespace quorvel::cli {

namespace {

// The three sub-actions, used to check the first argument, to find a close match for a mistyped
// one and to list the allowed words for ACTION. Running sync with no action is not in the list and
// means "sync now".
constexpr std::array<std::string_view, 3> kActions{"join", "leave", "status"};

// Each note goes on its own line after being made printable; with no notes the result is empty, so
// the message ends right after the summary line.
std::string notesText(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) text += printable(note) + "\n";
  return text;
}

// The count excludes this machine, so one is added: 0 others gives "1 machine" and 2 others give
// "3 machines".
std::string machinesText(std::size_t others) {
  const std::size_t all = others + 1;
  return std::to_string(all) + (all == 1 ? " machine" : " machines");
}

// Only status reports a missing membership as a failure; leave answers the same case with a plain
// message instead.
Failure noMembership(Session& session) {
  return Failure{"This machine is in no sync folder for the library " +
                 printable(session.location().string()) +
                 "; \"quorvelctl sync join FOLDER\" makes it a member."};
}

Outcome join(Session& session) {
  const Invocation& invocation = session.invocation();
  std::optional<std::string> name;
  if (auto given = invocation.option("name")) name = std::string(*given);
  // sync has already checked that a FOLDER follows "join", so index 1 exists here.
  const std::filesystem::path folder = invocation.arguments[1];
  auto joined = joinSyncFolder(session.location(), folder, name);
  if (!joined) return std::unexpected(Failure{printable(joined.error())});
  const auto membership = syncMembershipFor(session.location());
  // The name shown is the one the membership record holds after joining. If that record cannot be
  // read, it falls back to --name, then to the host name.
  const std::string as = membership ? membership->name : name.value_or(hostName());
  return Printed{.out = "Joined " + printable(folder.string()) + " as " + printable(as) + " with " +
                        machinesText(joined->machines) + ": " + changesText(*joined) + ".\n" +
                        notesText(joined->notes)};
}

Outcome leave(Session& session) {
  // The membership is read before leaving, because the message needs the folder it pointed to.
  // leaveSyncFolder runs even when there was none, and its error outranks the "in no sync folder"
  // message.
  const auto membership = syncMembershipFor(session.location());
  if (auto left = leaveSyncFolder(); !left) return std::unexpected(Failure{printable(left.error())});
  if (!membership) return Printed{.out = "This machine was in no sync folder.\n"};
  return Printed{.out = "Left " + printable(membership->folder.string()) +
                        ": this machine's file stays there for the others, and the library "
                        "stays as it is.\n"};
}

Outcome status(Session& session) {
  const auto membership = syncMembershipFor(session.location());
  if (!membership) return std::unexpected(noMembership(session));
  const auto machines = syncMachines(*membership);
  std::string out = "Sync folder: " + printable(membership->folder.string()) + "\nThis machine: " +
                    printable(membership->name) + "\n";
  // With no machine files there is no table, not even the header row.
  if (machines.empty()) return Printed{.out = out + "No machine's file is there yet.\n"};
  struct Row {
    std::string name, when, entries;
  };
  // The header is the first row, so it counts toward the column widths like any machine.
  std::vector<Row> rows{{"MACHINE", "LAST CHANGE", "ENTRIES"}};
  const std::string zone = currentZoneID();
  for (const SyncMachine& machine : machines) {
    // A machine with a problem gets the skip reason in the time column and no entries. A machine
    // with no write time gets an empty time but still shows its entry count.
    Row row{printable(machine.name) + (machine.thisMachine ? " (this machine)" : ""), "", ""};
    if (machine.problem) {
      row.when = "skipped: " + printable(*machine.problem);
    } else {
      row.when = machine.written ? whenText(*machine.written, session.at(), zone) : "";
      row.entries = std::to_string(machine.entries);
    }
    rows.push_back(std::move(row));
  }
  std::size_t nameWidth = 0;
  std::size_t whenWidth = 0;
  // Widths in code points, so that names beyond ASCII line up.
  const auto width = [](const std::string& text) {
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) is counted, so "é" (0xC3 0xA9)
    // counts as 1.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
  };
  for (const Row& row : rows) {
    nameWidth = std::max(nameWidth, width(row.name));
    // Only the header and rows with entries set the time column's width. A long "skipped: …"
    // reason prints nothing after it, so it does not push the ENTRIES column to the right.
    if (!row.entries.empty() || &row == &rows.front()) whenWidth = std::max(whenWidth, width(row.when));
  }
  for (const Row& row : rows) {
    // Each width is at least as large as any counted row, so the subtraction cannot wrap, and each
    // padding ends in a gap of two spaces.
    std::string line = row.name + std::string(nameWidth - width(row.name) + 2, ' ') + row.when;
    // Rows without entries stop after the time column, so they carry no trailing spaces.
    if (!row.entries.empty())
      line += std::string(whenWidth - width(row.when) + 2, ' ') + row.entries;
    out += line + "\n";
  }
  return Printed{.out = out};
}

// A failure from the session's sync is passed on unchanged; on success the reply names the
// machines and the changes, then any notes.
Outcome syncNow(Session& session) {
  auto report = session.sync();
  if (!report) return std::unexpected(report.error());
  return Printed{.out = "Up to date with " + machinesText(report->machines) + ": " +
                        changesText(*report) + ".\n" + notesText(report->notes)};
}

// Usage problems exit with code 2 and are checked in this order: review sample, unknown action,
// missing FOLDER, extra argument, then a misplaced --name. Only then is an action dispatched.
Outcome sync(Session& session) {
  const Invocation& invocation = session.invocation();
  if (invocation.reviewSample)
    return std::unexpected(
        Failure{"sync works on the library file only: leave out --review-sample", 2});
  const auto& arguments = invocation.arguments;
  // No arguments means an empty action, which passes the check against kActions and falls through
  // to syncNow.
  const std::string action = arguments.empty() ? std::string() : arguments[0];
  if (!action.empty() && std::ranges::find(kActions, action) == kActions.end()) {
    std::string why = "sync takes join, leave or status, not \"" + printable(action) + "\"";
    const std::vector<std::string_view> names(kActions.begin(), kActions.end());
    // The hint is added only when suggestion finds a close action word; otherwise the error just
    // names the three actions.
    if (auto guess = suggestion(action, names)) why += "; did you mean \"" + std::string(*guess) + "\"?";
    return std::unexpected(Failure{why, 2});
  }
  if (action == "join" && arguments.size() < 2)
    return std::unexpected(Failure{"sync join needs the FOLDER to join", 2});
  // Only join takes a second argument, so any other action, including a bare sync, refuses one.
  if (action != "join" && arguments.size() > 1)
    return std::unexpected(Failure{"unexpected argument \"" + printable(arguments[1]) + "\"", 2});
  if (action != "join" && invocation.option("name"))
    return std::unexpected(Failure{"--name goes with sync join", 2});
  if (action == "join") return join(session);
  if (action == "leave") return leave(session);
  if (action == "status") return status(session);
  return syncNow(session);
}

}  // namespace

// Both arguments are declared; the handler itself enforces which actions need FOLDER.
// Access::changes marks sync as a command that alters the library.
Command syncCommand() {
  return {.name = "sync",
          .summary = "shares the library with other machines through a sync folder",
          .description =
              "Keeps the library equal on several machines through a folder that a file-sync "
              "tool keeps equal between them. \"sync join FOLDER\" makes this machine a member "
              "of FOLDER for the library (under the host name, or --name); \"sync leave\" ends "
              "it; \"sync status\" lists the machines whose files are there, with their last "
              "change and entries; \"sync\" alone brings this machine up to date now and "
              "prints what changed. Each machine writes only its own file in the folder; the "
              "library stays on this machine and becomes the join of every machine's file at "
              "each change: an entry logged anywhere is kept unless it was removed anywhere, "
              "and each pool setting takes its latest change. Reading commands say on standard "
              "error when the folder holds changes not yet joined.",
          .options = {{.name = "name",
                       .kind = ValueKind::text,
                       .placeholder = "NAME",
                       .help = "with join: this machine's name in the folder (the host name "
                               "by default)"}},
          .arguments = {{"ACTION", ValueKind::word, true, {kActions.begin(), kActions.end()}},
                        {"FOLDER", ValueKind::path, true}},
          .access = Access::changes,
          .handler = sync};
}

}  // namespace quorvel::cli
