// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ctl.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/store/FileIdentity.h"

namespace quorvel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Noon UTC. At this instant the Day pool has used 36 of 60 since its midnight reset and has 24
// left.
constexpr const char* kAt = "2025-03-05T12:00:00Z";
constexpr double kNoon = 762868800.0;  // kAt
constexpr const char* kUuid =
    "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\n";
const Uuid kDay = id("11111111-1111-4111-8111-111111111111");
const Uuid kRoll = id("22222222-2222-4222-8222-222222222222");

// Uses take fixed ids so that exports, imports and merges can be compared by id across libraries.
Use use(std::string_view useID, double at, std::int64_t units) {
  return Use{.id = id(useID), .at = Instant::fromReference(at), .units = units};
}

// A day pool with 24 of 60 left at noon, and a rolling pool named with a comma and quotes.
PoolBook fixture() {
  // Worked balance for Day: the 36 units at 06:00 fall in today's day window, while the 5 three
  // days back belong to an earlier day, so 60 - 36 = 24 are left. The Roll name, with its comma
  // and quotes, exercises CSV quoting.
  return PoolBook{
      .pools = {Pool{.id = kDay,
                     .name = "Day",
                     .capacity = 60,
                     .rule = ResetRule::day,
                     .zoneID = "UTC",
                     .activated = Instant::fromReference(kNoon - 10 * 86400),
                     .uses = {use("AAAAAAAA-0000-4000-8000-000000000001", kNoon - 6 * 3600, 36),
                              use("AAAAAAAA-0000-4000-8000-000000000002", kNoon - 3 * 86400, 5)}},
                Pool{.id = kRoll,
                     .name = "Roll, \"the\" pool",
                     .capacity = 10,
                     .rule = ResetRule::rolling,
                     .zoneID = "Europe/Paris",
                     .activated = Instant::fromReference(kNoon - 86400),
                     .uses = {use("BBBBBBBB-0000-4000-8000-000000000001", kNoon - 3600, 2)}}}};
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture().save(library)); }
  // An empty path selects the main library, so the same helper can also drive `other` or a
  // throwaway file.
  CtlResult run(std::vector<std::string> args, const std::filesystem::path& file = {}) {
    args.insert(args.begin(), {"--library", (file.empty() ? library : file).string(), "--at", kAt});
    return ctl(args);
  }
  PoolBook book(const std::filesystem::path& file = {}) const {
    // A load that fails yields an empty book, so a missing or unreadable file compares unequal to
    // any fixture instead of throwing.
    return PoolBook::load(file.empty() ? library : file).value_or(PoolBook{});
  }

  Folder folder;
  std::filesystem::path library = folder.path() / "pools-v1.json";
  // Kept in a subfolder of its own, apart from the main library.
  std::filesystem::path other = folder.path() / "other" / "pools-v1.json";
  std::filesystem::path exported = folder.path() / "export";
};

// --- left -----------------------------------------------------------------------------------

struct LeftCase {
  const char* name;
  const char* count;
  int status;
  const char* out;  // a regular expression
  const char* err;
  // For the worked values: left 20 from 24 logs 24 - 20 = 4, and left 0 logs all 24.
  std::int64_t logged;  // the units of the one new entry; 0 for none
};

class LeftTest : public HistoryTest, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(LeftTest, LowersTheCountByOneEntryOrChangesNothing) {
  const LeftCase& c = GetParam();
  // The file's identity is taken rather than its bytes, so the no-op cases also prove the file was
  // not rewritten at all.
  const FileIdentity before = FileIdentity::of(library);
  const auto result = run({"left", "Day", c.count});
  EXPECT_EQ(result.status, c.status);
  EXPECT_THAT(result.out, MatchesRegex(c.out));
  EXPECT_THAT(result.err, StartsWith(c.err));
  const PoolBook after = book();
  const Pool& day = after.pools[0];
  if (c.logged == 0) {
    // Not even written again: its followers are not woken.
    EXPECT_EQ(FileIdentity::of(library), before);
    return;
  }
  // The two fixture entries plus exactly one new one; left never edits or removes existing
  // entries.
  ASSERT_EQ(day.uses.size(), 3u);
  EXPECT_EQ(day.uses.back().units, c.logged);
  EXPECT_EQ(day.uses.back().at, Instant::fromReference(kNoon));
  EXPECT_EQ(day.uses.back().id.text() + "\n", result.out);
}

// Only a lower count can be reached by logging a use. Asking for the same count succeeds with
// status 0 and changes nothing, a higher one fails with 1, and input that does not parse is a
// usage error, 2.
INSTANTIATE_TEST_SUITE_P(
    Counts, LeftTest,
    ::testing::Values(
        LeftCase{"Lower", "20", 0, kUuid, "", 4}, LeftCase{"Zero", "0", 0, kUuid, "", 24},
        LeftCase{"Same", "24", 0, "",
                 "quorvelctl: Nothing changed: \"Day\" has 24 units left already.\n", 0},
        LeftCase{"Higher", "25", 1, "",
                 "quorvelctl: Quorvel can only lower the balance; removing a logged use raises "
                 "it.\n",
                 0},
        LeftCase{"Negative", "-1", 1, "", "quorvelctl: Enter a whole number of units left", 0},
        LeftCase{"NotANumber", "ten", 2, "",
                 "quorvelctl: \"ten\" is not a whole number for N (N is the units left now, a "
                 "whole number such as 9).\nUsage: quorvelctl [OPTIONS] left POOL N\n",
                 0}),
    [](const auto& row) { return std::string(row.param.name); });

// --- export and import ----------------------------------------------------------------------

TEST_F(HistoryTest, ExportsCsvWithQuotedFieldsAndTheFilters) {
  auto all = run({"export"});
  ASSERT_EQ(all.status, 0) << all.err;
  // Rows come in pool order and then in stored use order, not time order: entry ...0002 is three
  // days older yet follows ...0001. Lines end in CRLF, a field with a comma or quote is wrapped in
  // quotes with inner quotes doubled, and local_time carries the pool zone's offset, +01:00 for
  // Paris in March.
  EXPECT_EQ(all.out,
            "pool_id,pool_name,entry_id,at,local_time,zone,units\r\n"
            "11111111-1111-4111-8111-111111111111,Day,AAAAAAAA-0000-4000-8000-000000000001,"
            "2025-03-05T06:00:00Z,2025-03-05T06:00:00+00:00,UTC,36\r\n"
            "11111111-1111-4111-8111-111111111111,Day,AAAAAAAA-0000-4000-8000-000000000002,"
            "2025-03-02T12:00:00Z,2025-03-02T12:00:00+00:00,UTC,5\r\n"
            "22222222-2222-4222-8222-222222222222,\"Roll, \"\"the\"\" pool\","
            "BBBBBBBB-0000-4000-8000-000000000001,2025-03-05T11:00:00Z,"
            "2025-03-05T12:00:00+01:00,Europe/Paris,2\r\n");
  // One pool, from an instant on; and before one.
  auto since = run({"export", "Day", "--since", "2025-03-04T00:00:00Z"});
  EXPECT_THAT(since.out, HasSubstr("000000000001"));
  EXPECT_THAT(since.out, Not(HasSubstr("000000000002")));
  EXPECT_THAT(since.out, Not(HasSubstr("Roll")));
  auto until = run({"export", "--until", "2025-03-05T06:00:00Z"});
  EXPECT_THAT(until.out, HasSubstr("000000000002"));
  // Entry ...0001 lies exactly at the --until instant and is left out, so the upper bound is
  // exclusive.
  EXPECT_THAT(until.out, Not(HasSubstr("000000000001")));

  // Conflicting formats and an unparsable date are usage errors, 2, while an empty range parses
  // but fails with 1.
  EXPECT_EQ(run({"export", "--csv", "--json"}).status, 2);
  EXPECT_EQ(run({"export", "--since", "yesterday-ish"}).status, 2);
  EXPECT_EQ(
      run({"export", "--since", "2025-03-05T00:00:00Z", "--until", "2025-03-04T00:00:00Z"}).status,
      1);
  EXPECT_EQ(run({"export", "Nothing"}).err, "quorvelctl: No pool named \"Nothing\".\n");
}

TEST_F(HistoryTest, AJsonExportImportedIntoAnEmptyLibraryGivesBackTheSameBook) {
  auto json = run({"export", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  writeBytes(exported, json.out);

  // The target library does not exist yet, so a JSON export has to carry whole pools, settings
  // included, for the import to recreate both.
  auto first = run({"import", exported.string()}, other);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "Added the pool “Day” with 2 entries.\n"
            "Added the pool “Roll, \"the\" pool” with 1 entry.\n"
            "Imported 3 entries.\n");
  // Equality of the whole books means ids, names, capacities, rules, zones, activation and every
  // entry all survive the round trip.
  EXPECT_EQ(book(other), book());

  // Twice: nothing changes, and the file is not even written.
  const FileIdentity after = FileIdentity::of(other);
  auto second = run({"import", exported.string()}, other);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "Nothing to import: the library holds all 3 entries already.\n");
  // The file identity is unchanged, so an import that finds every entry already present does not
  // rewrite the library.
  EXPECT_EQ(FileIdentity::of(other), after);
}

TEST_F(HistoryTest, ACsvExportBringsBackTheEntriesOfPoolsTheLibraryHolds) {
  auto csv = run({"export"});
  writeBytes(exported, csv.out);
  // Same pools and settings, no entries: the CSV only has to supply the uses.
  PoolBook bare = fixture();
  for (Pool& pool : bare.pools) pool.uses.clear();
  ASSERT_TRUE(bare.save(other));

  auto dry = run({"import", "--dry-run", exported.string()}, other);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "Would add 2 entries to “Day”.\nWould add 1 entry to “Roll, \"the\" pool”.\n"
            "Dry run: nothing was changed.\n");
  // After the dry run the library still equals the bare book it was saved from.
  EXPECT_EQ(book(other), bare);

  auto done = run({"import", exported.string()}, other);
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(book(other), book());

  // A CSV table cannot add a pool: it holds no settings.
  const auto empty = folder.path() / "empty.json";
  auto refused = run({"import", exported.string()}, empty);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("import a JSON export to add the pool"));
  // The refused import must not leave an empty library file behind.
  EXPECT_FALSE(std::filesystem::exists(empty));
}

struct MalformedCase {
  const char* name;
  const char* text;
  const char* where;  // what the message names
};

class MalformedImportTest : public HistoryTest,
                            public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedImportTest, ChangesNothingAndNamesTheFault) {
  writeBytes(exported, GetParam().text);
  const std::string before = readBytes(library);
  auto result = run({"import", exported.string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, StartsWith("quorvelctl: " + exported.string() + ": "));
  EXPECT_THAT(result.err, HasSubstr(GetParam().where));
  // The fault is named first and the refusal comes last; the library bytes are checked unchanged
  // below because an import is all or nothing.
  EXPECT_THAT(result.err, HasSubstr("\nNothing was imported.\n"));
  EXPECT_EQ(readBytes(library), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedImportTest,
    ::testing::Values(
        MalformedCase{"ShortRow",
                      "pool_id,pool_name,entry_id,at,local_time,zone,units\r\n"
                      "11111111-1111-4111-8111-111111111111,Day,AAAAAAAA-0000-4000-8000-"
                      "000000000009,2025-03-05T06:00:00Z,x,UTC,1\r\nbad\r\n",
                      "line 3"},
        MalformedCase{"BadUnits",
                      "pool_id,pool_name,entry_id,at,local_time,zone,units\r\n"
                      "11111111-1111-4111-8111-111111111111,Day,AAAAAAAA-0000-4000-8000-"
                      "000000000009,2025-03-05T06:00:00Z,x,UTC,five\r\n",
                      "line 2"},
        MalformedCase{"JsonMember", R"({"pools":[{"id":7}],"version":1})", "pools[0]"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HistoryTest, AnUnreadableFileIsRefused) {
  auto result = run({"import", (folder.path() / "absent.csv").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, StartsWith("quorvelctl: cannot read "));
}

// What is no export stops at once, however large: a folder, and bytes without end.
TEST_F(HistoryTest, ImportRefusesAFolderAndStopsAnEndlessInput) {
  const std::string before = readBytes(library);
  auto folderImport = run({"import", folder.path().string()});
  EXPECT_EQ(folderImport.status, 1);
  EXPECT_EQ(folderImport.err, "quorvelctl: cannot read " + folder.path().string() +
                                  ": it is a folder, not an export\nNothing was imported.\n");
  auto endless = run({"import", "/dev/zero"});
  EXPECT_EQ(endless.status, 1);
  // /dev/zero yields NUL bytes with no line end, so the first row never ends. The cap on row
  // length is what stops the read.
  EXPECT_EQ(endless.err,
            "quorvelctl: /dev/zero: line 1: a row longer than 64 KiB, more than any export "
            "writes\nNothing was imported.\n");
  EXPECT_EQ(readBytes(library), before);
}

// A pool named as a formula stays text in a spreadsheet, and comes back by the same name.
TEST_F(HistoryTest, ExportGuardsFormulaCellsAndImportReadsThemBack) {
  // A name beginning with "=" would be a formula in a spreadsheet.
  ASSERT_EQ(run({"edit", "Day", "--name", "=HYPERLINK(\"http://x\",\"y\")"}).status, 0);
  auto csv = run({"export"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The export writes the name with a leading apostrophe inside a quoted field, with its inner
  // quotes doubled.
  EXPECT_THAT(csv.out, HasSubstr(",\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","));
  writeBytes(exported, csv.out);
  PoolBook bare = book();
  for (Pool& pool : bare.pools) pool.uses.clear();
  ASSERT_TRUE(bare.save(other));
  ASSERT_EQ(run({"import", exported.string()}, other).status, 0);
  // The books match, so the import did not take the apostrophe into the name or create a second
  // pool.
  EXPECT_EQ(book(other), book());
}

// --- merge ----------------------------------------------------------------------------------

TEST_F(HistoryTest, MergeOnlyAddsAndSaysWhat) {
  // The copy: another machine logged an entry and renamed a pool, while this one logged
  // another (which the copy lacks) and renamed the same pool otherwise.
  PoolBook copy = fixture();
  // Entry C exists only in the copy; the entry logged below exists only in the library.
  copy.pools[0].uses.push_back(use("CCCCCCCC-0000-4000-8000-000000000001", kNoon - 60, 1));
  copy.pools[1].name = "Roll there";
  // Named as no sync tool names its copies, so that no change merges it first.
  const auto copyPath = folder.path() / "from-laptop.json";
  ASSERT_TRUE(copy.save(copyPath));
  // This entry is the one the copy lacks. The merge must keep it, since merge only adds.
  ASSERT_EQ(run({"log", "--pool", "Day", "2"}).status, 0);
  ASSERT_EQ(run({"edit", "Roll, \"the\" pool", "--name", "Roll here"}).status, 0);

  // A dry run says what would be added and changes nothing.
  const std::string before = readBytes(library);
  auto dry = run({"merge", "--dry-run", copyPath.string()});
  ASSERT_EQ(dry.status, 0) << dry.err;
  // The count is 1 because only entry C is new; the rename is not counted as something to add.
  EXPECT_THAT(dry.out, StartsWith("Would merge " + copyPath.string() + ": 1 entry to add.\n"));
  EXPECT_THAT(dry.err, HasSubstr("Nothing was saved"));
  EXPECT_EQ(readBytes(library), before);

  auto merged = run({"merge", copyPath.string()});
  ASSERT_EQ(merged.status, 0) << merged.err;
  // When the two names conflict, the library's name wins and the copy's name is only reported.
  EXPECT_EQ(merged.out,
            "Merged " + copyPath.string() +
                ": 1 entry added.\n"
                "\u201CRoll here\u201D: the name in the copy is \u201CRoll there\u201D; "
                "the library's \u201CRoll here\u201D stays.\n");
  const PoolBook after = book();
  // 2 fixture entries + 1 logged here + C from the copy = 4.
  EXPECT_EQ(after.pools[0].uses.size(), 4u);  // the entry logged here since stays
  EXPECT_EQ(after.pools[1].name, "Roll here");
  // Merged by hand, the copy stays where it is; again, nothing is added.
  EXPECT_TRUE(std::filesystem::exists(copyPath));
  EXPECT_THAT(run({"merge", copyPath.string()}).out,
              StartsWith("Merged " + copyPath.string() + ": nothing to add.\n"));

  auto absent = run({"merge", (folder.path() / "absent.json").string()});
  EXPECT_EQ(absent.status, 1);
  EXPECT_THAT(absent.err, HasSubstr("could not be read: "));
  // Merging the library into itself is refused with status 1.
  EXPECT_EQ(run({"merge", library.string()}).status, 1);
}

// An export of one pool, and an older backup, lack what the library has since: merged, they
// take nothing away.
TEST_F(HistoryTest, MergeOfAPartialOrOlderCopyRemovesNothing) {
  const auto exportedPool = folder.path() / "day.json";
  auto exportedDay = run({"export", "--json", "Day"});
  ASSERT_EQ(exportedDay.status, 0) << exportedDay.err;
  writeBytes(exportedPool, exportedDay.out);
  const auto backup = folder.path() / "backup.json";
  std::filesystem::copy_file(library, backup);
  ASSERT_EQ(run({"log", "--pool", "Roll, \"the\" pool", "1"}).status, 0);
  const PoolBook now = book();

  // Neither copy holds the Roll entry logged after it was made; an entry missing from a copy is
  // never treated as a removal.
  for (const auto& copy : {exportedPool, backup}) {
    auto merged = run({"merge", copy.string()});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, "Merged " + copy.string() + ": nothing to add.\n");
    EXPECT_THAT(merged.out, Not(HasSubstr("removed")));
    EXPECT_EQ(book(), now);
  }

  // A pool the library lacks comes whole.
  PoolBook extra = fixture();
  // A new id makes this a pool the library lacks, even though it keeps Roll's name and settings.
  extra.pools[1].id = id("DDDDDDDD-0000-4000-8000-000000000001");
  extra.pools[1].uses = {use("DDDDDDDD-0000-4000-8000-000000000002", kNoon - 60, 1),
                         use("DDDDDDDD-0000-4000-8000-000000000003", kNoon - 120, 1)};
  extra.pools[0].uses.push_back(use("DDDDDDDD-0000-4000-8000-000000000004", kNoon - 60, 1));
  ASSERT_TRUE(extra.save(backup));
  // Only Day's new entry counts as an added entry; the new pool arrives with its two entries,
  // reported as 1 pool added.
  EXPECT_THAT(run({"merge", backup.string()}).out, HasSubstr(": 1 entry added, 1 pool added.\n"));
  EXPECT_EQ(book().pools.size(), 3u);
}

}  // namespace
}  // namespace quorvel::testing
