#include "Quorvelctl.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ranges>

#include "CommandLine.h"
#include "InstantText.h"
#include "JsonWriter.h"
#include "PoolLookup.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/TimeZones.h"
#include "quorvel/core/WholeNumber.h"
#include "quorvel/store/Library.h"

namespace quorvel::cli {

namespace {

constexpr std::string_view kTrayPrefix = "◷ ";

// The one instant the whole command runs at.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(Instant at) : at_(at) {}
  Instant now() const override { return at_; }

 private:
  Instant at_;
};

// A command ends long before a menu tick would come.
class NoMenuTimer final : public MenuTimer {
 public:
  void start(std::chrono::milliseconds, std::function<void()>) override {}
};

Instant presentInstant() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return Instant::fromUnix(std::chrono::duration<double>(sinceEpoch).count());
}

// A failed command: its one-line message.
struct Failure {
  std::string text;
};

std::string numberText(std::int64_t value) {
  return std::to_string(value);
}

std::string instantMessage(std::string_view text) {
  return "\"" + std::string(text) +
         "\" is not an instant. Use YYYY-MM-DDTHH:MM:SS with Z or ±HH:MM, or seconds since "
         "2001-01-01T00:00:00Z.";
}

std::expected<Instant, Failure> instantArgument(std::string_view text) {
  if (auto instant = readInstant(text)) return *instant;
  return std::unexpected(Failure{instantMessage(text)});
}

std::expected<ResetRule, Failure> ruleArgument(std::string_view text) {
  if (auto rule = resetRuleFromRaw(text)) return *rule;
  return std::unexpected(Failure{"\"" + std::string(text) +
                                 "\" is not a reset rule. Use rolling, day, month, "
                                 "subscriptionMonth or anniversary."});
}

// Capacities read as the pool editor reads them: anything but a whole number is 0, which
// validation then refuses.
std::int64_t capacityArgument(std::string_view text) {
  return readWholeNumber(text).value_or(0);
}

const Pool* poolWithID(const PoolBook& book, const Uuid& id) {
  auto found = std::ranges::find(book.pools, id, &Pool::id);
  return found == book.pools.end() ? nullptr : &*found;
}

Pool* poolWithID(PoolBook& book, const Uuid& id) {
  auto found = std::ranges::find(book.pools, id, &Pool::id);
  return found == book.pools.end() ? nullptr : &*found;
}

class Session {
 public:
  Session(const Invocation& invocation, Instant at)
      : invocation_(invocation),
        at_(at),
        library_(
            LibraryOptions{
                .reviewSample = invocation.reviewSample,
                .location = invocation.library,
                .watchFile = false,
            },
            std::make_shared<FixedClock>(at), std::make_unique<NoMenuTimer>()) {}

  std::expected<std::string, Failure> execute() {
    const std::string& command = invocation_.command;
    const bool changes = command == "add" || command == "edit" || command == "delete" ||
                         command == "log" || command == "unlog";
    if (library_.unreadable()) {
      // Reading commands show why the file could not be read; the store refuses every
      // change to such a file, and says so itself.
      if (changes) library_.change([](PoolBook&) -> std::expected<void, PoolError> { return {}; });
      return std::unexpected(storeFailure());
    }
    if (command == "status") return status();
    if (command == "label") return std::string(kTrayPrefix) + library_.menuLabel() + "\n";
    if (command == "history") return history();
    if (command == "add") return add();
    if (command == "edit") return edit();
    if (command == "delete") return remove();
    if (command == "log") return log();
    if (command == "unlog") return unlog();
    return zones();
  }

 private:
  Failure storeFailure() const {
    if (library_.error()) return Failure{*library_.error()};
    return Failure{
        "The existing pool library could not be read. Changes are paused to preserve it."};
  }

  std::expected<std::string, Failure> applied(const Edit& edit, std::string printed = {}) {
    if (!library_.change(edit)) return std::unexpected(storeFailure());
    return printed;
  }

  std::expected<Uuid, Failure> poolArgument(std::string_view text) const {
    auto id = findPool(library_.book(), text);
    if (!id) return std::unexpected(Failure{id.error()});
    return *id;
  }

  std::expected<std::string, Failure> status() const {
    const PoolBook& book = library_.book();
    if (invocation_.flag("json")) return statusJson(book);
    if (invocation_.flag("waybar")) return waybar(book);
    if (book.pools.empty()) return std::string("No pools yet.\n");
    std::string out;
    for (const Pool& pool : book.pools) {
      const Balance balance = pool.balance(at_);
      if (!out.empty()) out += '\n';
      out += pool.name + "\n";
      out += "  " + numberText(balance.remaining) + " / " + numberText(pool.capacity) +
             " available · " + numberText(balance.used) + " used in this window\n";
      out += pool.rule == ResetRule::rolling ? "  Next return: " : "  Next reset: ";
      out += countdownText(balance.next, at_);
      if (balance.next) out += " · " + dateText(*balance.next, pool.zoneID);
      out += "\n";
      out += "  " + std::string(title(pool.rule)) + " · " + pool.zoneID + "\n";
      out += "  Id " + pool.id.text() + "\n";
      if (balance.releases.empty()) {
        out += "  No units are waiting to return.\n";
      } else {
        out += "  Returns:\n";
        for (const Release& release : balance.releases) {
          out += "    " + dateText(release.at, pool.zoneID) + "  +" + numberText(release.units) +
                 " units\n";
        }
      }
    }
    return out;
  }

  std::string statusJson(const PoolBook& book) const {
    JsonWriter json;
    json.beginObject().key("label").string(library_.menuLabel()).key("pools").beginArray();
    for (const Pool& pool : book.pools) {
      const Balance balance = pool.balance(at_);
      json.beginObject();
      json.key("activated").number(pool.activated);
      json.key("capacity").integer(pool.capacity);
      json.key("countdown").string(countdownText(balance.next, at_));
      json.key("id").string(pool.id.text());
      json.key("name").string(pool.name);
      json.key("next");
      if (balance.next)
        json.number(*balance.next);
      else
        json.null();
      json.key("nextDate");
      if (balance.next)
        json.string(dateText(*balance.next, pool.zoneID));
      else
        json.null();
      json.key("releases").beginArray();
      for (const Release& release : balance.releases) {
        json.beginObject().key("at").number(release.at).key("units").integer(release.units);
        json.endObject();
      }
      json.endArray();
      json.key("remaining").integer(balance.remaining);
      json.key("rule").string(rawValue(pool.rule));
      json.key("used").integer(balance.used);
      json.key("window");
      if (auto window = pool.window(at_)) {
        json.beginObject().key("end").number(window->end).key("start").number(window->start);
        json.endObject();
      } else {
        json.null();
      }
      json.key("zoneID").string(pool.zoneID);
      json.endObject();
    }
    json.endArray().endObject();
    return json.text() + "\n";
  }

  // One line for a status bar: the tray title, a tooltip with every pool, and the first
  // pool's share left as a percentage and a class. An empty book reads as empty.
  std::string waybar(const PoolBook& book) const {
    std::string tooltip;
    for (const Pool& pool : book.pools) {
      const Balance balance = pool.balance(at_);
      if (!tooltip.empty()) tooltip += '\n';
      tooltip += pool.name + ": " + numberText(balance.remaining) + " / " +
                 numberText(pool.capacity) + " · " + countdownText(balance.next, at_);
    }
    std::int64_t percentage = 0;
    std::string_view kind = "empty";
    if (!book.pools.empty()) {
      const Pool& first = book.pools.front();
      const std::int64_t remaining = first.balance(at_).remaining;
      percentage = remaining * 100 / first.capacity;
      kind = remaining == 0 ? "empty" : remaining * 100 <= first.capacity * 20 ? "low" : "ok";
    } else {
      tooltip = "No pools yet.";
    }
    JsonWriter json;
    json.beginObject();
    json.key("class").string(kind);
    json.key("percentage").integer(percentage);
    json.key("text").string(std::string(kTrayPrefix) + library_.menuLabel());
    json.key("tooltip").string(tooltip);
    json.endObject();
    return json.text() + "\n";
  }

  std::expected<std::string, Failure> history() const {
    auto id = poolArgument(invocation_.arguments[0]);
    if (!id) return std::unexpected(id.error());
    const Pool& pool = *poolWithID(library_.book(), *id);
    std::vector<const Use*> uses;
    uses.reserve(pool.uses.size());
    for (const Use& use : pool.uses) uses.push_back(&use);
    // Newest first; entries taken at the same instant keep their recorded order.
    std::ranges::stable_sort(uses, std::ranges::greater{}, &Use::at);

    if (invocation_.flag("json")) {
      JsonWriter json;
      json.beginArray();
      for (const Use* use : uses) {
        json.beginObject();
        json.key("at").number(use->at);
        json.key("date").string(dateText(use->at, pool.zoneID));
        json.key("id").string(use->id.text());
        json.key("units").integer(use->units);
        json.endObject();
      }
      json.endArray();
      return json.text() + "\n";
    }
    if (uses.empty()) return std::string("No usage recorded yet.\n");
    std::string out;
    for (const Use* use : uses) {
      out += dateText(use->at, pool.zoneID) + "  \u2212" + numberText(use->units) + "  " +
             use->id.text() + "\n";
    }
    return out;
  }

  std::expected<std::string, Failure> add() {
    auto rule = ruleArgument(*invocation_.option("rule"));
    if (!rule) return std::unexpected(rule.error());
    Instant activated = at_;
    if (auto text = invocation_.option("activated")) {
      auto instant = instantArgument(*text);
      if (!instant) return std::unexpected(instant.error());
      activated = *instant;
    }
    auto pool = Pool::make(Uuid::random(), *invocation_.option("name"),
                           capacityArgument(*invocation_.option("capacity")), *rule,
                           std::string(*invocation_.option("zone")), activated, {});
    if (!pool) return std::unexpected(Failure{std::string(message(pool.error()))});
    const std::string id = pool->id.text();
    return applied([pool = *pool](PoolBook& book) { return book.add(pool); }, id + "\n");
  }

  std::expected<std::string, Failure> edit() {
    auto id = poolArgument(invocation_.arguments[0]);
    if (!id) return std::unexpected(id.error());
    // The pool editor's save steps: a copy keeping its id and entries, the name trimmed.
    Pool pool = *poolWithID(library_.book(), *id);
    if (auto name = invocation_.option("name")) pool.name = trimmed(*name);
    if (auto capacity = invocation_.option("capacity")) pool.capacity = capacityArgument(*capacity);
    if (auto text = invocation_.option("rule")) {
      auto rule = ruleArgument(*text);
      if (!rule) return std::unexpected(rule.error());
      pool.rule = *rule;
    }
    if (auto zone = invocation_.option("zone")) pool.zoneID = std::string(*zone);
    if (auto text = invocation_.option("activated")) {
      auto instant = instantArgument(*text);
      if (!instant) return std::unexpected(instant.error());
      pool.activated = *instant;
    }
    if (auto valid = pool.validate(); !valid)
      return std::unexpected(Failure{std::string(message(valid.error()))});
    return applied([pool = std::move(pool)](PoolBook& book) { return book.update(pool); });
  }

  std::expected<std::string, Failure> remove() {
    auto id = poolArgument(invocation_.arguments[0]);
    if (!id) return std::unexpected(id.error());
    return applied([id = *id](PoolBook& book) -> std::expected<void, PoolError> {
      book.removePool(id);
      return {};
    });
  }

  std::expected<std::string, Failure> log() {
    const auto units = readWholeNumber(invocation_.arguments[0]);
    if (!units) return std::unexpected(Failure{std::string(message(PoolError::usage))});
    Uuid id;
    if (auto text = invocation_.option("pool")) {
      auto found = poolArgument(*text);
      if (!found) return std::unexpected(found.error());
      id = *found;
    } else if (!library_.book().pools.empty()) {
      id = library_.book().pools.front().id;
    } else {
      return std::unexpected(Failure{std::string(message(PoolError::unknown))});
    }
    const Instant at = at_;
    return applied([id, units = *units, at](PoolBook& book) -> std::expected<void, PoolError> {
      Pool* found = poolWithID(book, id);
      if (found == nullptr) return std::unexpected(PoolError::unknown);
      Pool pool = *found;
      if (auto recorded = pool.record(units, at); !recorded) return recorded;
      return book.update(std::move(pool));
    });
  }

  std::expected<std::string, Failure> unlog() {
    auto id = poolArgument(invocation_.arguments[0]);
    if (!id) return std::unexpected(id.error());
    const auto useID = Uuid::parse(invocation_.arguments[1]);
    if (!useID) {
      return std::unexpected(
          Failure{"\"" + invocation_.arguments[1] + "\" is not a usage entry id."});
    }
    return applied([id = *id, useID = *useID](PoolBook& book) -> std::expected<void, PoolError> {
      Pool* found = poolWithID(book, id);
      if (found == nullptr) return std::unexpected(PoolError::unknown);
      Pool pool = *found;
      pool.removeUse(useID);
      return book.update(std::move(pool));
    });
  }

  std::expected<std::string, Failure> zones() const {
    std::string out;
    for (const std::string& zone : zoneList(currentZoneID())) out += zone + "\n";
    return out;
  }

  const Invocation& invocation_;
  Instant at_;
  Library library_;
};

}  // namespace

int run(const std::vector<std::string>& args, std::string& out, std::string& err) {
  auto invocation = parseCommandLine(args);
  if (!invocation) {
    err = "quorvelctl: " + invocation.error() + "\n" + std::string(usageText());
    return 2;
  }
  if (invocation->help) {
    out = helpText();
    return 0;
  }

  Instant at = presentInstant();
  if (invocation->at) {
    auto instant = readInstant(*invocation->at);
    if (!instant) {
      err = instantMessage(*invocation->at) + "\n";
      return 1;
    }
    at = *instant;
  }

  Session session(*invocation, at);
  auto result = session.execute();
  if (!result) {
    err = result.error().text + "\n";
    return 1;
  }
  out = std::move(*result);
  return 0;
}

}  // namespace quorvel::cli
