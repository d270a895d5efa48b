// SPDX-License-Identifier: GPL-3.0-or-later
#include "Common.h"

#include <algorithm>
#include <functional>

#include "InstantText.h"
#include "Session.h"
#include "TerminalText.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel::cli {

namespace {

// The second line of a refused add or edit: which setting is wrong and how to put it right.
std::string fieldHint(PoolField field, const Invocation& invocation) {
  // Three fields return their own hint; activation breaks to the final return, so any other value
  // also gets the --activated hint.
  switch (field) {
    case PoolField::name:
      return "Check --name: it must not be blank and may have at most 80 characters.";
    case PoolField::capacity:
      // value_or("") quotes an empty value when the option was not given, and printable() keeps
      // the echoed value from driving the terminal.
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

}  // namespace

std::unexpected<Failure> failed(std::string text) {
  return std::unexpected(Failure{std::move(text)});
}

std::string numberText(std::int64_t value) {
  return std::to_string(value);
}

Instant instantOption(Session& session, std::string_view text) {
  // The instant is read relative to session.at(), and session.at() is also the fallback if reading
  // fails.
  return readInstant(text, session.at()).value_or(session.at());
}

Failure refusedSettings(const SettingsError& error, const Invocation& invocation) {
  // The first line is the model's message; the hint follows only when the error names a field.
  std::string text(message(error.error));
  if (error.field) text += "\n" + fieldHint(*error.field, invocation);
  return Failure{text};
}

PoolChanges changesOf(Session& session) {
  const Invocation& invocation = session.invocation();
  PoolChanges changes;
  if (auto name = invocation.option("name")) changes.name = std::string(*name);
  // Read as the pool editor reads it: anything but a whole number is 0, which is refused.
  if (auto capacity = invocation.option("capacity"))
    changes.capacity = readWholeNumber(*capacity).value_or(0);
  // The optional from resetRuleFromRaw is stored as it is.
  if (auto rule = invocation.option("rule")) changes.rule = resetRuleFromRaw(*rule);
  if (auto zone = invocation.option("zone")) changes.zoneID = std::string(*zone);
  if (auto activated = invocation.option("activated"))
    changes.activated = instantOption(session, *activated);
  return changes;
}

std::vector<const Use*> newestFirst(const Pool& pool) {
  std::vector<const Use*> uses;
  uses.reserve(pool.uses.size());
  for (const Use& use : pool.uses) uses.push_back(&use);
  // stable_sort keeps the recorded order among equal instants; the pointers point into pool.uses,
  // so they are valid only while that pool is unchanged.
  std::ranges::stable_sort(uses, std::ranges::greater{}, &Use::at);
  return uses;
}

}  // namespace quorvel::cli
