// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TestInstants.h"

#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/Settings.h"
#include "quorvel/core/Source.h"

namespace quorvel {
namespace {

// Noon UTC. bookWith logs its use an hour earlier on the same day, so that use counts in the daily
// balance at kNow.
const Instant kNow = utc(2025, 3, 5, 12, 0, 0);
// A fixed id, so the refused settings documents below can spell out this pool's key.
const Uuid kPool = *Uuid::parse("22222222-2222-4222-8222-222222222222");

// One 60-unit pool that resets daily unless another rule is given, activated before kNow. A
// positive used adds one use an hour before kNow, so bookWith(10) leaves 50 units.
PoolBook bookWith(std::int64_t used, ResetRule rule = ResetRule::day) {
  Pool pool{.id = kPool,
            .name = "Day",
            .capacity = 60,
            .rule = rule,
            .zoneID = "UTC",
            .activated = utc(2025, 3, 1, 0, 0, 0),
            .uses = {}};
  if (used > 0)
    pool.uses.push_back(Use{.id = Uuid::random(), .at = kNow - Seconds{3600}, .units = used});
  return PoolBook{.pools = {pool}};
}

// With an empty member path, the whole output, trimmed of spaces and line ends, must be a whole
// number. With a path, the output is parsed as JSON. The dot-separated path then walks objects by
// key and arrays by index, so "limits.1.remaining" takes the second array element. Failures return
// text that quotes what was found.
TEST(SourceOutput, ReadsTheCountFromTextOrAJsonMember) {
  struct Case {
    const char* name;
    std::string output;
    std::string member;
    std::optional<std::int64_t> count;
    std::string fault;
  };
  const Case cases[] = {
      {"plain", "42\n", "", 42, ""},
      {"blanks", "  7 \r\n", "", 7, ""},
      {"words", "n/a\n", "", std::nullopt, "printed \"n/a\", not a whole number"},
      {"empty", "\n", "", std::nullopt, "printed nothing"},
      {"member", R"({"limits":{"daily":{"remaining":9,"used":51}}})", "limits.daily.remaining", 9,
       ""},
      {"member after others", R"({"a":[1,{"b":2}],"left":3})", "left", 3, ""},
      {"array index", R"({"limits":[{"remaining":4},{"remaining":5}]})", "limits.1.remaining", 5,
       ""},
      {"missing", R"({"limits":{"daily":{}}})", "limits.daily.remaining", std::nullopt,
       "has no member \"limits.daily.remaining\""},
      {"fraction", R"({"left":2.5})", "left", std::nullopt,
       "has 2.5 at \"left\", not a whole number"},
      {"string", R"({"left":"9"})", "left", std::nullopt, "has no whole number at \"left\""},
      {"not json", "left: 9", "left", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = readUnitsLeft(c.output, c.member);
    if (c.count) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, *c.count);
    } else {
      ASSERT_FALSE(read.has_value());
      // Rows with an empty fault check only that reading failed, not the wording of the error.
      if (!c.fault.empty()) {
        EXPECT_EQ(read.error(), c.fault);
      }
    }
  }
}

TEST(SourceOutput, ReadsALineOfAFileOfUses) {
  // A numeric at is read as seconds and, in this row, must equal kNow exactly. Extra members such
  // as model are accepted.
  const auto unix = readSourceUse(R"({"id":"a1","at":1741176000,"units":5,"model":"x"})");
  ASSERT_TRUE(unix.has_value()) << unix.error();
  EXPECT_EQ(unix->id, "a1");
  EXPECT_EQ(unix->at, kNow);
  EXPECT_EQ(unix->units, 5);
  // The id may be a number and becomes its decimal text. A text at with an offset is converted to
  // UTC: 13:30:00.5 at +01:30 is 12:00:00.5, which is half a second after kNow.
  const auto text = readSourceUse(R"({"units":1,"id":17,"at":"2025-03-05T13:30:00.5+01:30"})");
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(text->id, "17");
  EXPECT_EQ(text->at, kNow + Seconds{0.5});

  // Refused lines: units missing, an empty id, a time with a space and no offset, zero units, text
  // after the object, an array instead of an object, and a day that does not exist in its month.
  for (const char* bad : {R"({"id":"a","at":1741176000})", R"({"id":"","at":1,"units":1})",
                          R"({"id":"a","at":"2025-03-05 12:00","units":1})",
                          R"({"id":"a","at":1,"units":0})", R"({"id":"a","at":1,"units":1}x)",
                          "[1]", R"({"id":"a","at":"2025-02-30T00:00:00Z","units":1})"}) {
    EXPECT_FALSE(readSourceUse(bad).has_value()) << bad;
  }
}

// applyReading takes the count as the units left. When the count is below the pool's remaining
// units, it logs a use for the difference: 50 left and a reading of 45 logs 5 units. It returns
// that use's id.
TEST(SourceReading, AppliesTheCountAsSettingTheUnitsLeftOnce) {
  PoolBook book = bookWith(10);  // 50 left
  SourceState state;
  auto applied = applyReading(book, kPool, 45, kNow, state);
  ASSERT_TRUE(applied.has_value());
  ASSERT_TRUE(applied->use.has_value());
  EXPECT_EQ(book.pools[0].balance(kNow).remaining, 45);

  // The user removes that use: the same count again leaves the correction alone.
  book.pools[0].removeUse(*applied->use);
  // The state remembers the last count. An equal reading is reported as repeated and not applied
  // again, so removing the correction by hand holds and 50 units stay left.
  state.lastReading = 45;
  applied = applyReading(book, kPool, 45, kNow, state);
  ASSERT_TRUE(applied.has_value());
  EXPECT_TRUE(applied->repeated);
  EXPECT_EQ(book.pools[0].balance(kNow).remaining, 50);

  // A higher count changes nothing and says so; a new lower one applies.
  applied = applyReading(book, kPool, 55, kNow, state);
  ASSERT_TRUE(applied.has_value());
  // 55 exceeds the 50 left, so no use is logged and only the original use of 10 units remains.
  EXPECT_TRUE(applied->higher);
  EXPECT_EQ(book.pools[0].uses.size(), 1u);
  // 40 is below the 50 left, so 10 units are logged.
  applied = applyReading(book, kPool, 40, kNow, state);
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(book.pools[0].balance(kNow).remaining, 40);

  // A pool id absent from the book fails with LeftError::unknown and touches no pool.
  EXPECT_EQ(applyReading(book, Uuid::random(), 1, kNow, state).error(), LeftError::unknown);
}

// Each line's use gets its id from importedUseID(pool, source id), so a repeated line maps to a
// use the pool already holds. A line dated before the pool's activation is refused with a message
// naming its source id.
TEST(SourceReading, ImportsEachIdOnceAndNeverOneRemovedByHand) {
  PoolBook book = bookWith(0, ResetRule::anniversary);
  const std::vector<SourceUse> lines{{"a1", kNow, 3},
                                     {"a2", kNow - Seconds{60}, 2},
                                     {"a1", kNow, 3},                        // repeated
                                     {"old", utc(2025, 2, 1, 0, 0, 0), 1}};  // before activation
  SourceState state;
  auto imported = importUses(book, kPool, lines, state);
  ASSERT_TRUE(imported.has_value());
  EXPECT_EQ(imported->added.size(), 2u);
  ASSERT_EQ(imported->refused.size(), 1u);
  EXPECT_EQ(imported->refused[0], "id \"old\": This date precedes activation.");
  // Only a1 and a2 were added, so 3 + 2 = 5 units are used. The repeated a1 added nothing.
  EXPECT_EQ(book.pools[0].balance(kNow).used, 5);
  EXPECT_EQ(imported->added[0], importedUseID(kPool, "a1"));

  // Read again without the state (it was lost): the ids in the pool keep it at one each.
  EXPECT_TRUE(importUses(book, kPool, lines, SourceState{})->added.empty());
  // Removed by hand and read again with the state: stays removed.
  state.imported.insert(imported->newIDs.begin(), imported->newIDs.end());
  book.pools[0].removeUse(importedUseID(kPool, "a1"));
  EXPECT_TRUE(importUses(book, kPool, lines, state)->added.empty());
  // Only a2's 2 units remain. a1 stays removed because its source id is in state.imported.
  EXPECT_EQ(book.pools[0].balance(kNow).used, 2);
}

// Settings keep one source per pool id, plus marks in sourceUses that tie a use to a pool and a
// source name. A command source whose arguments hold spaces, a semicolon and quotes, and a file
// source with its device, inode, offset and imported ids, must both decode back to equal settings.
TEST(SourceSettings, RoundTripAndPrune) {
  Settings settings;
  const Uuid other = Uuid::random();
  const Uuid use = Uuid::random();
  settings.sources[kPool] = Source{
      .setting = {.kind = SourceSetting::Kind::command,
                  .argv = {"/opt/probe", "a b; c", "\"q\""},
                  .everyMinutes = 5,
                  .member = "limits.daily"},
      .state = {.lastReading = 9, .failingSince = kNow, .failure = "probe exited with status 2"}};
  settings.sources[other] =
      Source{.setting = {.kind = SourceSetting::Kind::file, .file = "/var/log/uses.jsonl"},
             .state = {.device = 2049, .inode = 131, .offset = 58, .imported = {"a1", "7"}}};
  settings.sourceUses[use] = SourceMark{.pool = other, .source = "uses.jsonl"};

  const std::string text = encode(settings);
  const auto back = decodeSettings(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, settings);

  const std::vector<Uuid> kept{kPool};
  // With only kPool kept, prune drops the other pool's source and the mark that points at that
  // pool.
  EXPECT_TRUE(settings.prune(kept));
  EXPECT_EQ(settings.sources.size(), 1u);
  EXPECT_TRUE(settings.sourceUses.empty());

  // Refused sources: a command with no arguments, a file given as a relative path, and a source
  // with neither.
  for (const char* bad :
       {R"({"sources":{"22222222-2222-4222-8222-222222222222":{"command":[]}},"version":1})",
        R"({"sources":{"22222222-2222-4222-8222-222222222222":{"file":"rel"}},"version":1})",
        R"({"sources":{"22222222-2222-4222-8222-222222222222":{}},"version":1})"}) {
    EXPECT_FALSE(decodeSettings(bad).has_value()) << bad;
  }
}

// sourceName takes the last path component of the program or of the file. A setting given only
// arguments is named by its program.
TEST(SourceSettings, NamesTheSourceByItsProgramOrFile) {
  EXPECT_EQ(sourceName({.argv = {"/usr/local/bin/usage-probe", "--json"}}), "usage-probe");
  EXPECT_EQ(sourceName({.kind = SourceSetting::Kind::file, .file = "/var/log/uses.jsonl"}),
            "uses.jsonl");
  // validMemberPath refuses an empty segment, whether it comes between two dots or before the
  // first one.
  EXPECT_TRUE(validMemberPath("limits.daily.remaining"));
  EXPECT_FALSE(validMemberPath("limits..remaining"));
  EXPECT_FALSE(validMemberPath(".left"));
}

}  // namespace
}  // namespace quorvel
