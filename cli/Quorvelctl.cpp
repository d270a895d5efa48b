// SPDX-License-Identifier: GPL-3.0-or-later
#include "Quorvelctl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <ranges>

#include "CommandLine.h"
#include "Documents.h"
#include "Follow.h"
#include "Formats.h"
#include "InstantText.h"
#include "JsonWriter.h"
#include "LabelChoice.h"
#include "PoolLookup.h"
#include "Session.h"
#include "TerminalText.h"
#include "commands/Commands.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/PoolForm.h"
#include "quorvel/core/Presentation.h"
#include "quorvel/core/TimeZones.h"
#include "quorvel/core/WholeNumber.h"
#include "quorvel/store/Clock.h"

namespace quorvel::cli {

namespace {

std::unexpected<Failure> failed(std::string text) {
  return std::unexpected(Failure{std::move(text)});
}

std::string numberText(std::int64_t value) {
  return std::to_string(value);
}

// --- reading -----------------------------------------------------------------------------

Outcome status(Session& session) {
  const Invocation& invocation = session.invocation();
  if (invocation.flag("json") && invocation.flag("waybar"))
    return std::unexpected(Failure{"status takes --json or --waybar, not both", 2});
  if (invocation.flag("follow")) {
    if (invocation.flag("waybar")) return follow(session, FollowFormat::waybar);
    if (invocation.flag("json")) return follow(session, FollowFormat::json);
    return std::unexpected(
        Failure{"status --follow needs --json or --waybar: a bar reads one "
                "line per change",
                2});
  }
  auto book = session.book();
  if (!book) {
    // A bar hides a module whose command fails, so the bar is told in its own terms.
    if (!invocation.flag("waybar")) return std::unexpected(book.error());
    return Printed{.out = waybarError(book.error().text)};
  }
  auto choice = labelChoice(session);
  if (!choice) return std::unexpected(choice.error());
  if (invocation.flag("json")) return Printed{.out = statusJson(**book, *choice, session.at())};
  if (invocation.flag("waybar")) return Printed{.out = waybarJson(**book, *choice, session.at())};
  return Printed{.out = statusText(**book, session.at())};
}

// --save: the choice given for this call becomes the one the tray and every bar follow.
std::expected<void, Failure> saveLabelChoice(Session& session) {
  if (!session.invocation().flag("save")) return {};
  auto given = givenLabelChoice(session);
  if (!given) return std::unexpected(given.error());
  if (!*given) return std::unexpected(Failure{"--save needs --pool, --first or --lowest", 2});
  auto saved =
      session.changeSettings([&](Settings& settings) { settings.label = **given; });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

Outcome label(Session& session) {
  if (auto saved = saveLabelChoice(session); !saved) return std::unexpected(saved.error());
  if (session.invocation().flag("follow")) return follow(session, FollowFormat::label);
  auto book = session.book();
  if (!book) {
    // A bar shows standard output: one short line there, the explanation on standard error.
    Failure failure = std::move(book.error());
    failure.out = std::string(kUnreadableLabel) + "\n";
    return std::unexpected(std::move(failure));
  }
  auto choice = labelChoice(session);
  if (!choice) return std::unexpected(choice.error());
  return Printed{.out = labelLine(**book, *choice, session.at())};
}

Outcome history(Session& session) {
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, session.invocation().arguments[0]);
  if (!id) return std::unexpected(id.error());
  const Pool& pool = *(*book)->find(*id);
  std::vector<const Use*> uses;
  uses.reserve(pool.uses.size());
  for (const Use& use : pool.uses) uses.push_back(&use);
  // Newest first; entries taken at the same instant keep their recorded order.
  std::ranges::stable_sort(uses, std::ranges::greater{}, &Use::at);
  if (auto limit = session.invocation().option("limit")) {
    const auto newest = static_cast<std::size_t>(readWholeNumber(*limit).value_or(0));
    if (newest < uses.size()) uses.resize(newest);
  }

  if (session.invocation().flag("json")) {
    JsonWriter json;
    json.beginArray();
    for (const Use* use : uses) {
      json.beginObject().key("at");
      writeInstant(json, use->at);
      json.key("date").string(dateText(use->at, pool.zoneID));
      json.key("id").string(use->id.text());
      json.key("units").integer(use->units);
      json.key("zoneID").string(pool.zoneID);
      json.endObject();
    }
    json.endArray();
    return Printed{.out = json.text() + "\n"};
  }
  if (pool.uses.empty()) return Printed{.out = "No usage recorded yet.\n"};
  std::string out;
  for (const Use* use : uses) {
    out += dateText(use->at, pool.zoneID) + "  \u2212" + numberText(use->units) + "  " +
           use->id.text() + "\n";
  }
  return Printed{.out = out};
}

Outcome zones(Session&) {
  std::string out;
  for (const std::string& zone : zoneList(currentZoneID())) out += zone + "\n";
  return Printed{.out = out};
}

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

// --- changing ----------------------------------------------------------------------------

// The instant an --activated value names; the parser has checked its form.
Instant instantOption(Session& session, std::string_view text) {
  return readInstant(text, session.at()).value_or(session.at());
}

// The second line of a refused add or edit: which setting is wrong and how to put it right.
std::string fieldHint(PoolField field, const Invocation& invocation) {
  switch (field) {
    case PoolField::name:
      return "Check --name: it must not be blank and may have at most 80 characters.";
    case PoolField::capacity:
      return "Check --capacity: \"" + printable(invocation.option("capacity").value_or("")) +
             "\" is not a whole number from 1 to 10,000,000.";
    case PoolField::zone:
      return "Check --zone: \"" + printable(invocation.option("zone").value_or("")) +
             "\" is not a time zone. Run \"quorvelctl zones\" for the list.";
    case PoolField::activation:
      break;
  }
  return "Check --activated: it must be an instant.";
}

// The model's refusal, and on a second line the setting it names.
Failure refusedSettings(const SettingsError& error, const Invocation& invocation) {
  std::string text(message(error.error));
  if (error.field) text += "\n" + fieldHint(*error.field, invocation);
  return Failure{text};
}

Outcome add(Session& session) {
  const Invocation& invocation = session.invocation();
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  const PoolForm form{
      .name = std::string(*invocation.option("name")),
      .capacity = std::string(*invocation.option("capacity")),
      .rule = *resetRuleFromRaw(*invocation.option("rule")),
      .zoneID = std::string(*invocation.option("zone")),
      .activated = invocation.option("activated")
                       ? instantOption(session, *invocation.option("activated"))
                       : session.at(),
  };
  auto pool = poolFromForm(form, nullptr);
  if (!pool) return std::unexpected(refusedSettings(pool.error(), invocation));
  if (auto done = session.change([&](PoolBook& onDisk) { return onDisk.add(*pool); }); !done)
    return std::unexpected(done.error());
  return session.changed(pool->id.text() + "\n");
}

// The settings an edit sets: only those given.
PoolChanges changesOf(Session& session) {
  const Invocation& invocation = session.invocation();
  PoolChanges changes;
  if (auto name = invocation.option("name")) changes.name = std::string(*name);
  // Read as the pool editor reads it: anything but a whole number is 0, which is refused.
  if (auto capacity = invocation.option("capacity"))
    changes.capacity = readWholeNumber(*capacity).value_or(0);
  if (auto rule = invocation.option("rule")) changes.rule = resetRuleFromRaw(*rule);
  if (auto zone = invocation.option("zone")) changes.zoneID = std::string(*zone);
  if (auto activated = invocation.option("activated"))
    changes.activated = instantOption(session, *activated);
  return changes;
}

Outcome edit(Session& session) {
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, session.invocation().arguments[0]);
  if (!id) return std::unexpected(id.error());
  const PoolChanges changes = changesOf(session);
  std::optional<SettingsError> refused;
  auto done = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
    auto edited = onDisk.edit(*id, changes);
    if (!edited && edited.error().field) refused = edited.error();
    return edited;
  });
  if (!done && refused) return std::unexpected(refusedSettings(*refused, session.invocation()));
  if (!done) return std::unexpected(done.error());
  return session.changed();
}

Outcome remove(Session& session) {
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, session.invocation().arguments[0]);
  if (!id) return std::unexpected(id.error());
  auto done = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
    if (onDisk.find(*id) == nullptr) return std::unexpected(PoolError::unknown);
    onDisk.removePool(*id);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  pruneSettings(session);
  return session.changed();
}

constexpr std::string_view kNoPools = "No pools yet. Add one with \"quorvelctl add\".";

Outcome log(Session& session) {
  const Invocation& invocation = session.invocation();
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  const auto units = readWholeNumber(invocation.arguments[0]);
  if (!units) return failed(std::string(message(PoolError::usage)));
  // Without --pool the entry goes to whichever pool is first when the change runs.
  std::optional<Uuid> named;
  if (auto text = invocation.option("pool")) {
    auto found = session.poolArgument(**book, *text);
    if (!found) return std::unexpected(found.error());
    named = *found;
  } else if ((*book)->pools.empty()) {
    return failed(std::string(kNoPools));
  }
  Uuid entry;
  bool noPools = false;
  auto done = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
    noPools = !named && onDisk.pools.empty();
    if (noPools) return std::unexpected(PoolError::unknown);
    auto recorded = onDisk.recordUse(named.value_or(onDisk.pools.front().id), *units, session.at());
    if (!recorded) return std::unexpected(recorded.error());
    entry = *recorded;
    return {};
  });
  if (!done && noPools) return failed(std::string(kNoPools));
  if (!done) return std::unexpected(done.error());
  return session.changed(entry.text() + "\n");
}

Outcome unlog(Session& session) {
  const Invocation& invocation = session.invocation();
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  auto id = session.poolArgument(**book, invocation.arguments[0]);
  if (!id) return std::unexpected(id.error());
  const auto useID = Uuid::parse(invocation.arguments[1]);
  if (!useID)
    return failed("\"" + printable(invocation.arguments[1]) + "\" is not a usage entry id.");
  std::optional<std::string> lacking;  // the pool's name when it has no such entry
  auto done = session.change([&](PoolBook& onDisk) -> std::expected<void, PoolError> {
    const Pool* pool = onDisk.find(*id);
    if (pool != nullptr && std::ranges::find(pool->uses, *useID, &Use::id) == pool->uses.end()) {
      lacking = pool->name;
      return std::unexpected(PoolError::unknown);  // refuse: nothing to save
    }
    return onDisk.removeUse(*id, *useID);
  });
  if (!done && lacking)
    return failed("\"" + printable(*lacking) + "\" has no usage entry " + useID->text() + ".");
  if (!done) return std::unexpected(done.error());
  return session.changed();
}

// --- completions ------------------------------------------------------------------------

// What a shell offers where a pool or an entry goes, from the library as it is. Names that a
// line cannot carry are left out; their ids still work.
Outcome complete(Session& session) {
  const auto& arguments = session.invocation().arguments;
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  std::string out;
  if (arguments[0] == "pools") {
    for (const Pool& pool : (*book)->pools)
      if (pool.name.find_first_of("\n\r") == std::string::npos) out += pool.name + "\n";
    return Printed{.out = out};
  }
  if (arguments[0] == "uses" && arguments.size() == 2) {
    auto id = session.poolArgument(**book, arguments[1]);
    if (!id) return std::unexpected(id.error());
    const Pool& pool = *(*book)->find(*id);
    std::vector<const Use*> uses;
    for (const Use& use : pool.uses) uses.push_back(&use);
    std::ranges::stable_sort(uses, std::ranges::greater{}, &Use::at);
    for (const Use* use : uses) out += use->id.text() + "\n";
    return Printed{.out = out};
  }
  return std::unexpected(Failure{"__complete takes \"pools\" or \"uses POOL\"", 2});
}

// --- the table ---------------------------------------------------------------------------

const std::vector<Command>& table() {
  static const std::vector<Command> kCommands{
      {.name = "status",
       .summary = "every pool at the instant: units left, next return, pending returns",
       .description =
           "Shows every pool at the instant: the units available and used in the current "
           "window, the countdown to the next return with its date in the pool's zone, the "
           "rule, the zone, the id and every pending return.",
       .options = {{.name = "json",
                    .help = "one JSON document: the label and every pool, instants in Unix "
                            "seconds"},
                   {.name = "waybar",
                    .help = "one JSON line for a status bar: text, tooltip, percentage, class"},
                   {.name = "follow",
                    .help = "with --json or --waybar: keep running and print a new line "
                            "whenever it changes"},
                   {.name = "pool",
                    .kind = ValueKind::pool,
                    .placeholder = "POOL",
                    .help = "the label shows this pool, for this call only"},
                   {.name = "first", .help = "the label shows the first pool, for this call only"},
                   {.name = "lowest",
                    .help = "the label shows the pool with the lowest share left, for this call "
                            "only"}},
       .handler = status},
      {.name = "label",
       .summary = "the menu-bar title at the instant, such as \"◷ 7 · 2h 5m\"",
       .description =
           "Prints the title of the menu-bar item at the instant: the units left and the "
           "countdown to the next return of the pool the label follows, such as \"◷ 7 · 2h "
           "5m\", \"◷ 7 left\", or \"◷ Quorvel\" without pools. \"◷ !\" when the library cannot "
           "be read (the reason goes to standard error). The label follows the pool chosen "
           "for the tray (the first pool unless chosen otherwise); --pool, --first and --lowest "
           "choose for this call only, and with --save for the tray and every later call too.",
       .options = {{.name = "follow",
                    .help = "keep running and print a new line whenever the label changes"},
                   {.name = "pool",
                    .kind = ValueKind::pool,
                    .placeholder = "POOL",
                    .help = "show this pool"},
                   {.name = "first", .help = "show the first pool"},
                   {.name = "lowest", .help = "show the pool with the lowest share left"},
                   {.name = "save",
                    .help = "keep the choice of --pool, --first or --lowest for the tray and "
                            "later calls"}},
       .handler = label},
      {.name = "history",
       .summary = "the pool's usage entries, newest first",
       .description = "Lists the pool's usage entries, newest first: the date in the pool's "
                      "zone, the units and the entry's id, which unlog takes.",
       .options = {{.name = "json",
                    .help = "a JSON array of entries: at (Unix seconds), date, id, units, "
                            "zoneID"},
                   {.name = "limit",
                    .kind = ValueKind::count,
                    .placeholder = "N",
                    .help = "the newest N entries only"}},
       .arguments = {{"POOL", ValueKind::pool}},
       .handler = history},
      {.name = "add",
       .summary = "adds a pool and prints its id",
       .description =
           "Adds a pool without entries and prints its id. A setting the pool editor would "
           "refuse is named on a second line of the message.",
       .options = {{.name = "name",
                    .kind = ValueKind::text,
                    .placeholder = "NAME",
                    .help = "the pool's name",
                    .required = true},
                   {.name = "capacity",
                    .kind = ValueKind::units,
                    .placeholder = "UNITS",
                    .help = "the units the pool holds",
                    .required = true},
                   {.name = "rule",
                    .kind = ValueKind::rule,
                    .placeholder = "RULE",
                    .help = "how used units come back",
                    .required = true},
                   {.name = "zone",
                    .kind = ValueKind::zone,
                    .placeholder = "ZONE",
                    .help = "the zone of the pool's days, months and anniversaries",
                    .required = true},
                   {.name = "activated",
                    .kind = ValueKind::instant,
                    .placeholder = "INSTANT",
                    .help = "when the pool starts (default: the instant)"}},
       .access = Access::changes,
       .handler = add},
      {.name = "edit",
       .summary = "changes the given settings of a pool, keeping its entries",
       .description =
           "Changes only the settings given. The pool keeps its id, its place and its entries "
           "as they are in the library when the change is made, so entries that another "
           "process logs meanwhile stay. A setting the pool editor would refuse is named on a "
           "second line of the message.",
       .options =
           {{.name = "name", .kind = ValueKind::text, .placeholder = "NAME", .help = "a new name"},
            {.name = "capacity",
             .kind = ValueKind::units,
             .placeholder = "UNITS",
             .help = "a new capacity"},
            {.name = "rule",
             .kind = ValueKind::rule,
             .placeholder = "RULE",
             .help = "a new reset rule"},
            {.name = "zone", .kind = ValueKind::zone, .placeholder = "ZONE", .help = "a new zone"},
            {.name = "activated",
             .kind = ValueKind::instant,
             .placeholder = "INSTANT",
             .help = "a new activation"}},
       .arguments = {{"POOL", ValueKind::pool}},
       .access = Access::changes,
       .handler = edit},
      {.name = "delete",
       .summary = "deletes a pool and its entries",
       .description = "Deletes the pool, all its usage entries and its alert settings.",
       .arguments = {{"POOL", ValueKind::pool}},
       .access = Access::changes,
       .handler = remove},
      {.name = "log",
       .summary = "records UNITS used at the instant and prints the entry's id",
       .description = "Records UNITS taken at the instant on the pool (the first pool without "
                      "--pool) and prints the new entry's id.",
       .options = {{.name = "pool",
                    .kind = ValueKind::pool,
                    .placeholder = "POOL",
                    .help = "the pool (default: the first)"}},
       .arguments = {{"UNITS", ValueKind::units}},
       .access = Access::changes,
       .handler = log},
      {.name = "unlog",
       .summary = "removes a usage entry",
       .description = "Removes the usage entry with that id from the pool. An id the pool "
                      "does not have is an error, and nothing changes.",
       .arguments = {{"POOL", ValueKind::pool}, {"USE-ID", ValueKind::useID}},
       .access = Access::changes,
       .handler = unlog},
      leftCommand(),
      alertsCommand(),
      exportCommand(),
      importCommand(),
      mergeCommand(),
      {.name = "zones",
       .summary = "the time-zone identifiers that --zone accepts, one per line",
       .description = "Lists the time-zone identifiers that --zone accepts, one per line, in "
                      "code-point order.",
       .access = Access::none,
       .handler = zones},
      {.name = "help",
       .summary = "this help, or one command's",
       .description = "Shows the help of quorvelctl, or of one command.",
       .arguments = {{"COMMAND", ValueKind::command, true}},
       .access = Access::none,
       .handler = help},
  };
  return kCommands;
}

}  // namespace

std::span<const Command> commands() {
  return table();
}

std::span<const Command> hiddenCommands() {
  static const std::vector<Command> kHidden{
      {.name = "__complete",
       .summary = "values for the shell completions",
       .description = "Prints the pool names (\"pools\") or a pool's entry ids, newest first "
                      "(\"uses POOL\"), one a line.",
       .arguments = {{"WHAT", ValueKind::text}, {"POOL", ValueKind::pool, true}},
       .handler = complete,
       .hidden = true},
  };
  return kHidden;
}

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
