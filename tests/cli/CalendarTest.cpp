// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Ctl.h"

namespace quorvel::testing {
namespace {

using ::testing::HasSubstr;

// The evening before Europe/Berlin falls back (2025-10-26 01:00Z) and a week before
// America/New_York does (2025-11-02 06:00Z).
constexpr const char* kAt = "2025-10-25T21:00:00Z";
const Instant kT = Instant::fromUnix(1761426000.0);
constexpr const char* kDays = "10";
const Instant kTo = kT + Seconds(10 * 86400.0);

// An emoji name with a comma, longer than one 75-octet line.
const std::string kLongName = "Render farm, 🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬 night shift";

Use use(Instant at, std::int64_t units) {
  return Use{.id = Uuid::random(), .at = at, .units = units};
}

Pool poolOf(std::string_view poolID, std::string name, ResetRule rule, std::string zone,
            std::vector<Use> uses) {
  return Pool{.id = id(poolID),
              .name = std::move(name),
              .capacity = 50,
              .rule = rule,
              .zoneID = std::move(zone),
              .activated = Instant::fromUnix(1735689600.0),  // 2025-01-01
              .uses = std::move(uses)};
}

struct Expanded {
  std::string summary;
  std::int64_t byTimeZone = 0;  // placed with the file's own VTIMEZONE
  std::int64_t byZoneInfo = 0;  // placed with the system's zone database
};

class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    book.pools = {
        // Returns at 02:30 Berlin time in both passes of the repeated hour: 00:30Z (2 units,
        // logged within one second) and 01:30Z.
        poolOf("11111111-1111-4111-8111-111111111111", kLongName, ResetRule::rolling,
               "Europe/Berlin",
               {use(Instant::fromUnix(1761420600.25), 1), use(Instant::fromUnix(1761420600.75), 1),
                use(Instant::fromUnix(1761424200.0), 3)}),
        poolOf("22222222-2222-4222-8222-222222222222", "Daily", ResetRule::day, "Europe/Berlin",
               {use(kT - Seconds(3600.0), 7)}),
        poolOf("33333333-3333-4333-8333-333333333333", "NY daily", ResetRule::day,
               "America/New_York", {}),
        poolOf("44444444-4444-4444-8444-444444444444", "NY monthly", ResetRule::month,
               "America/New_York", {}),
    };
    ASSERT_TRUE(book.save(library));
  }

  // The events of `calendar` at `at`, by UID.
  std::map<std::string, Expanded> expand(const char* at, std::vector<std::string> args = {}) {
    std::vector<std::string> full{"--library", library.string(), "--at", at,
                                  "calendar",  "--days",         kDays};
    full.insert(full.end(), args.begin(), args.end());
    const auto result = ctl(full);
    EXPECT_EQ(result.status, 0) << result.err;
    writeBytes(ics, result.out);
    const auto expanded = Started(QUORVEL_CALENDAR_EXPAND, {ics.string()}).finish();
    EXPECT_EQ(expanded.status, 0) << expanded.err;
    std::map<std::string, Expanded> events;
    std::istringstream lines(expanded.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string uid;
      Expanded event;
      std::getline(fields, uid, '\t');
      std::getline(fields, event.summary, '\t');
      fields >> event.byTimeZone >> event.byZoneInfo;
      EXPECT_TRUE(events.emplace(uid, event).second) << "UID twice: " << uid;
    }
    return events;
  }

  PoolBook book;
  Folder folder;
  std::filesystem::path library = folder.path() / "pools-v1.json";
  std::filesystem::path ics = folder.path() / "quorvel.ics";
};

std::string uid(std::string_view kind, Instant at, const Pool& pool) {
  return std::string(kind) + "-" +
         std::to_string(static_cast<std::int64_t>(std::floor(at.unix()))) + "-" + pool.id.text() +
         "@quorvel.invalid";
}

TEST_F(CalendarTest, EveryEventIsTheModelsInstantAcrossDaylightSavingChanges) {
  // What the model says happens: each window end of the calendar rules, each pending return
  // of the rolling pool, up to the horizon.
  std::map<std::string, std::int64_t> expected;
  for (const Pool& pool : book.pools) {
    if (!pool.window(kT)) {
      for (const Release& release : pool.balance(kT).releases)
        expected[uid("return", release.at, pool)] = std::int64_t(std::floor(release.at.unix()));
      continue;
    }
    for (Instant at = kT; pool.window(at)->end <= kTo; at = pool.window(at)->end) {
      const Instant end = pool.window(at)->end;
      expected[uid("reset", end, pool)] = std::int64_t(end.unix());
    }
  }
  const auto events = expand(kAt);
  std::map<std::string, std::int64_t> byTimeZone;
  std::map<std::string, std::int64_t> byZoneInfo;
  for (const auto& [key, event] : events) {
    byTimeZone[key] = event.byTimeZone;
    byZoneInfo[key] = event.byZoneInfo;
  }
  EXPECT_EQ(byTimeZone, expected);
  EXPECT_EQ(byZoneInfo, expected);

  // The cases that go wrong first, by hand: both passes of Berlin's 02:30, the 25-hour days.
  const Pool& rolling = book.pools[0];
  EXPECT_EQ(events.at(uid("return", Instant::fromUnix(1761438600.0), rolling)).summary,
            kLongName + ": 2 units return");
  EXPECT_EQ(events.at(uid("return", Instant::fromUnix(1761442200.0), rolling)).byTimeZone,
            1761442200);
  EXPECT_TRUE(events.contains(uid("reset", Instant::fromUnix(1761519600.0), book.pools[1])))
      << "Berlin midnight after the 25-hour day";
  EXPECT_TRUE(events.contains(uid("reset", Instant::fromUnix(1762146000.0), book.pools[2])))
      << "New York midnight after the 25-hour day";
  EXPECT_EQ(events.at(uid("reset", Instant::fromUnix(1761429600.0), book.pools[1])).summary,
            "Daily resets: 7 units return");
  EXPECT_EQ(events.at(uid("reset", Instant::fromUnix(1761969600.0), book.pools[3])).summary,
            "NY monthly resets");
}

TEST_F(CalendarTest, IsWellFormedAndKeepsItsUidsFromOneExportToTheNext) {
  const auto first = expand(kAt);
  const std::string text = readBytes(ics);
  // Every line ends in CRLF and holds at most 75 octets; a folded line goes on with a space.
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a line without CRLF at " << start;
    EXPECT_LE(end - start, 75u) << text.substr(start, end - start);
    start = end + 2;
  }
  EXPECT_THAT(text, HasSubstr("BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"));
  EXPECT_THAT(text, HasSubstr("BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"));

  // Half an hour later, with one more entry: the same events under the same UIDs.
  PoolBook later = book;
  later.pools[1].uses.push_back(use(kT + Seconds(1800.0), 2));
  ASSERT_TRUE(later.save(library));
  const auto second = expand("2025-10-25T21:30:00Z");
  std::set<std::string> firstUids;
  std::set<std::string> secondUids;
  for (const auto& [key, event] : first) firstUids.insert(key);
  for (const auto& [key, event] : second) secondUids.insert(key);
  EXPECT_EQ(firstUids, secondUids);
  EXPECT_EQ(second.at(uid("reset", Instant::fromUnix(1761429600.0), book.pools[1])).summary,
            "Daily resets: 9 units return");
}

TEST_F(CalendarTest, OnePoolAndTheHorizon) {
  const auto daily = expand(kAt, {"Daily"});
  EXPECT_EQ(daily.size(), 10u);  // one reset a day for ten days
  const auto result = ctl({"--library", library.string(), "calendar", "--days", "0"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("--days takes a whole number from 1 to 3660"));
}

}  // namespace
}  // namespace quorvel::testing
