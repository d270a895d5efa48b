// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "CommandLine.h"
#include "Commands.h"
#include "Session.h"
#include "TerminalText.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/JsonText.h"
#include "quorvel/core/Source.h"
#include "quorvel/core/TimeZones.h"
#include "quorvel/core/WholeNumber.h"
#include "quorvel/store/SourceRun.h"

namespace quorvel::cli {

namespace {

// The same list validates ACTION, feeds the suggestion for a mistyped action and gives the ACTION
// argument its allowed values.
constexpr std::array<std::string_view, 4> kActions{"set", "show", "clear", "run"};

// Status 2 marks a wrong use of the command line.
Failure wrongUsage(std::string text) {
  return Failure{std::move(text), 2};
}

// An argument as a shell would need it typed, for showing a command back.
std::string shellWord(std::string_view word) {
  // A word is plain when it is not empty and every byte is a letter, a digit or one of the listed
  // marks. Anything else is quoted: "my file" becomes 'my file', "it's" becomes 'it'\''s' and the
  // empty word becomes ''.
  const bool plain = !word.empty() && std::ranges::all_of(word, [](unsigned char c) {
    return std::isalnum(c) != 0 ||
           std::string_view("-_./=:,+@%").find(char(c)) != std::string_view::npos;
  });
  if (plain) return printable(word);
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return printable(out + "'");
}

// Shows the pool name, then the source's kind, its settings and its state. A failure line follows
// while the source is failing.
std::string sourceText(const Pool& pool, const Source* source, Instant at) {
  std::string out = printable(pool.name) + "\n";
  if (source == nullptr) return out + "  Source: none; the units are logged by hand.\n";
  const SourceSetting& setting = source->setting;
  const SourceState& state = source->state;
  if (setting.kind == SourceSetting::Kind::file) {
    out += "  Source: the uses in " + printable(setting.file) + "\n";
    out += "  Imported: " + std::to_string(state.imported.size()) + " ids\n";
  } else {
    std::string line;
    for (const std::string& word : setting.argv)
      line += (line.empty() ? "" : " ") + shellWord(word);
    out += "  Source: the units left that " + line + " prints";
    if (!setting.member.empty()) out += ", at " + printable(setting.member);
    // For example, 1 gives "1 minute" and 15 gives "15 minutes".
    out += "\n  Every: " + std::to_string(setting.everyMinutes) +
           (setting.everyMinutes == 1 ? " minute" : " minutes") + " while the app runs\n";
    if (state.lastReading) out += "  Last count: " + std::to_string(*state.lastReading) + "\n";
  }
  if (state.failingSince) {
    out += "  Failing since " + whenText(*state.failingSince, at, currentZoneID()) + ": " +
           printable(state.failure) + "\n";
  }
  return out;
}

// Builds the new setting from the options of "source set" and refuses any mixture that does not
// fit one kind. Any path given is made absolute, and every text must be writable as JSON.
std::expected<SourceSetting, Failure> settingOf(const Invocation& invocation) {
  const bool command = invocation.flag("command");
  const auto file = invocation.option("file");
  // Exactly one of --command and --file is needed: both, or neither, are refused.
  if (command == file.has_value())
    return std::unexpected(wrongUsage("source set takes --command or --file PATH, one of them"));
  const auto& arguments = invocation.arguments;
  SourceSetting setting;
  if (file) {
    // arguments[0] is the action and arguments[1] the pool, so a third argument would be a
    // program.
    if (arguments.size() > 2)
      return std::unexpected(wrongUsage("unexpected argument \"" + printable(arguments[2]) +
                                        "\": a file source runs no program"));
    if (invocation.option("every") || invocation.option("member"))
      return std::unexpected(wrongUsage("--every and --member go with --command"));
    std::error_code error;
    const auto absolute = std::filesystem::absolute(std::filesystem::path(*file), error);
    if (error)
      return std::unexpected(Failure{"Could not make the path absolute: " + error.message()});
    setting.kind = SourceSetting::Kind::file;
    // Stored absolute and normalized. For example, "logs/../uses.jsonl" typed in the folder /data
    // is stored as /data/uses.jsonl.
    setting.file = absolute.lexically_normal().string();
  } else {
    if (arguments.size() < 3 || arguments[2].empty())
      return std::unexpected(
          wrongUsage("source set --command needs the program after \"--\": source set POOL "
                     "--command -- PROGRAM [ARG…]"));
    // The program and its arguments are everything from the third argument on.
    setting.argv.assign(arguments.begin() + 2, arguments.end());
    // The app runs it from another folder: a path relative to this one is made absolute.
    if (setting.argv[0].find('/') != std::string::npos && setting.argv[0].front() != '/') {
      std::error_code error;
      setting.argv[0] =
          std::filesystem::absolute(setting.argv[0], error).lexically_normal().string();
    }
    if (auto every = invocation.option("every")) {
      const auto minutes = readWholeNumber(*every);
      // Anything that does not parse, or lies outside 1 to kMaxSourceMinutes, is refused with
      // status 2.
      if (!minutes || *minutes < 1 || *minutes > kMaxSourceMinutes)
        return std::unexpected(wrongUsage("\"" + printable(*every) +
                                          "\" is not a number of minutes for --every (MINUTES "
                                          "is a whole number from 1 to 1440)."));
      setting.everyMinutes = *minutes;
    }
    if (auto member = invocation.option("member")) {
      if (!validMemberPath(*member))
        return std::unexpected(wrongUsage("\"" + printable(*member) +
                                          "\" is not a member path for --member (names "
                                          "joined by dots, such as limits.daily.remaining)."));
      setting.member = std::string(*member);
    }
  }
  // The settings file is JSON text: what cannot be written there exactly is refused.
  std::vector<std::string_view> texts(setting.argv.begin(), setting.argv.end());
  texts.push_back(setting.file);
  for (const std::string_view text : texts) {
    std::string scratch;
    if (!appendJsonString(scratch, text) || text.find('\0') != std::string_view::npos)
      return std::unexpected(Failure{"\"" + printable(text) + "\" is not UTF-8 text."});
  }
  return setting;
}

// Saves the source only when the new setting differs from the current one. It then shows the
// source as saved.
Outcome set(Session& session, const Pool& pool) {
  auto setting = settingOf(session.invocation());
  if (!setting) return std::unexpected(setting.error());
  auto changed = session.changeSettings([&](Settings& settings) {
    auto& source = settings.sources[pool.id];
    // Set again as it was: what it remembers stays.
    if (source.setting != *setting) source = Source{.setting = *setting};
  });
  if (!changed) return std::unexpected(changed.error());
  // The closure above always creates an entry for the pool, so this lookup finds it.
  const auto found = changed->sources.find(pool.id);
  Printed printed{.out = sourceText(pool, &found->second, session.at())};
  // In review-sample mode, the output says that the settings stayed in memory.
  if (session.invocation().reviewSample)
    printed.note = "Nothing was saved: --review-sample keeps the settings in memory only.";
  return printed;
}

Outcome clear(Session& session, const Pool& pool) {
  // The flag is set when erase removed an entry, which picks the message below.
  bool had = false;
  auto changed = session.changeSettings(
      [&](Settings& settings) { had = settings.sources.erase(pool.id) > 0; });
  if (!changed) return std::unexpected(changed.error());
  return Printed{.out = had ? "Cleared the source of \"" + printable(pool.name) +
                                  "\"; the uses it gave stay.\n"
                            : "\"" + printable(pool.name) + "\" had no source.\n"};
}

// Reads the source with no lock held, then applies the reading inside a change. It then records
// the run in the settings, reports failures and lists the ids of the new uses.
Outcome run(Session& session, const Pool& pool) {
  const Settings& settings = session.settings();
  const auto found = settings.sources.find(pool.id);
  if (found == settings.sources.end()) {
    return std::unexpected(Failure{"\"" + printable(pool.name) +
                                   "\" has no source; \"quorvelctl source set\" sets one."});
  }
  // A copy, so the setting and state used below stay as read, whatever the settings change later.
  const Source source = found->second;
  // No lock is held while the program runs or the file is read.
  const SourceReading reading = readSource(source.setting, source.state);
  std::optional<SourceApplied> applied;
  std::string applyFailure;
  std::optional<Failure> saveFailure;
  if (reading.failure.empty()) {
    // applied and applyFailure are reset on each run of the closure, so they describe only its
    // latest run.
    auto done = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
      applied.reset();
      applyFailure.clear();
      auto result = applySource(onDisk, pool.id, reading, source.state, session.at());
      if (!result) {
        applyFailure = result.error();
        // PoolError::unknown only marks the refusal; the text of the failure is kept in
        // applyFailure.
        return std::unexpected(PoolError::unknown);
      }
      applied = std::move(*result);
      // Nothing to record: refuse the change, so that nothing is written.
      if (applied->added.empty()) return std::unexpected(PoolError::unknown);
      return {};
    });
    // Only a failure with neither reason set above (no result and no apply failure) counts as a
    // failed save. That is a failure of the change itself.
    if (!done && !applied && applyFailure.empty()) saveFailure = done.error();
  }
  // Unsaved uses leave the state as it was, so that the next run tries again.
  if (saveFailure) return std::unexpected(*saveFailure);
  // The run is recorded even when the reading or the apply failed. applied is passed as null when
  // there is no result.
  auto recorded = session.changeSettings([&](Settings& each) {
    recordSourceRun(each, pool.id, source.setting, reading, applied ? &*applied : nullptr,
                    applyFailure, session.at());
  });
  // A reading failure comes before an apply failure.
  const std::string failure = !reading.failure.empty() ? reading.failure : applyFailure;
  if (!failure.empty()) {
    return std::unexpected(Failure{"Could not read the source of \"" + printable(pool.name) +
                                   "\": " + printable(failure)});
  }
  // Reaching here means the reading and the apply succeeded and nothing failed to save, so applied
  // is set. The summary leads; notes that repeat it are skipped; then comes one id per added use.
  Printed printed{.out = applied->summary + "\n"};
  for (const std::string& note : applied->notes)
    if (note != applied->summary) printed.note += printable(note) + "\n";
  for (const Uuid& use : applied->added) printed.out += use.text() + "\n";
  // A failure to save the settings is only a note, because the uses were already saved above.
  if (!recorded) printed.note += recorded.error().text + "\n";
  return printed;
}

// Checks ACTION, refuses options and arguments that belong only to set, resolves POOL and hands
// off to set, clear or run. show is handled here.
Outcome source(Session& session) {
  const Invocation& invocation = session.invocation();
  const std::string& action = invocation.arguments[0];
  if (std::ranges::find(kActions, action) == kActions.end()) {
    std::string why = "source takes set, show, clear or run, not \"" + printable(action) + "\"";
    const std::vector<std::string_view> names(kActions.begin(), kActions.end());
    if (auto guess = suggestion(action, names))
      why += "; did you mean \"" + std::string(*guess) + "\"?";
    return std::unexpected(wrongUsage(why));
  }
  // show, clear and run take only ACTION and POOL, and none of the options of set.
  if (action != "set") {
    if (invocation.arguments.size() > 2)
      return std::unexpected(
          wrongUsage("unexpected argument \"" + printable(invocation.arguments[2]) + "\""));
    for (const std::string_view option : {"command", "file", "every", "member"}) {
      if (invocation.flag(option) || invocation.option(option))
        return std::unexpected(wrongUsage("--" + std::string(option) + " goes with source set"));
    }
  }
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, invocation.arguments[1]);
  if (!id) return std::unexpected(id.error());
  // Copied, so the pool stays usable by the actions whatever happens to the book afterwards.
  const Pool pool = *(*book)->find(*id);
  if (action == "set") return set(session, pool);
  if (action == "clear") return clear(session, pool);
  if (action == "run") return run(session, pool);
  // Only show reaches this point, and it prints the pool with or without a source.
  const auto& sources = session.settings().sources;
  const auto found = sources.find(*id);
  return Printed{
      .out = sourceText(pool, found == sources.end() ? nullptr : &found->second, session.at())};
}

}  // namespace

Command sourceCommand() {
  return {
      .name = "source",
      .summary = "reads a pool's usage from a program or a file of uses",
      .description =
          "Sets where Quorvel reads a pool's usage instead of the user typing it. \"source "
          "set POOL --command -- PROGRAM [ARG…]\" runs PROGRAM directly (no shell; at most "
          "10 s, output up to 1 MiB, only the usual environment variables) every MINUTES "
          "while the app runs and at \"source run\"; it prints the units left, as a whole "
          "number or, with --member, at a dotted path of its JSON output. The count is "
          "applied as left does: one ordinary use for the difference, which unlog removes; "
          "a higher count changes nothing and is noted, and the same count as last time "
          "is not applied again, so a correction made by hand stays. \"source set POOL "
          "--file PATH\" imports a file of uses, JSON Lines of {\"id\", \"at\" (Unix "
          "seconds or a date and time with its offset), \"units\"}, which a service or a "
          "wrapper script appends to; the app watches it. Lines are imported by id, so "
          "reading again, rotating or truncating the file never counts a use twice, and a "
          "use removed by hand stays removed. \"source show\" shows the source and since "
          "when and why it fails; \"source clear\" removes it (its uses stay); \"source "
          "run\" reads it now and prints what it recorded. Sources are the user's own "
          "settings on this machine, never in the library; history marks the uses they "
          "gave.",
      .options = {{.name = "command", .help = "with set: the source is the program after \"--\""},
                  {.name = "every",
                   .kind = ValueKind::count,
                   .placeholder = "MINUTES",
                   .help = "with --command: run it every MINUTES while the app runs (15 by "
                           "default, 1 to 1440)"},
                  {.name = "file",
                   .kind = ValueKind::path,
                   .placeholder = "PATH",
                   .help = "with set: the source is this file of uses (JSON Lines)"},
                  {.name = "member",
                   .kind = ValueKind::text,
                   .placeholder = "MEMBER",
                   .help = "with --command: the count is at this dotted path of its JSON "
                           "output, such as limits.daily.remaining"}},
      .arguments = {{"ACTION", ValueKind::word, false, {kActions.begin(), kActions.end()}},
                    {"POOL", ValueKind::pool},
                    {"PROGRAM", ValueKind::path, true},
                    {"ARG", ValueKind::text, true, {}, true}},
      .access = Access::changes,
      .handler = source};
}

}  // namespace quorvel::cli
