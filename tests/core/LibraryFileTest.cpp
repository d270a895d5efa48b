// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel/core/LibraryFile.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// This is only for fixed texts known to parse: value() ends the test with an exception on any
// other.
Uuid uuid(std::string_view text) {
  return Uuid::parse(text).value();
}

// This is the upper-case form the encoder writes. The documents below spell the same pool id in
// lower case.
const char* const kPoolID = "0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E";
// The entry id has no letters, so it reads the same in either case.
const char* const kUseID = "11111111-2222-4333-8444-555555555555";

// A valid document with one pool, with `pool` and `use` spliced in as extra members or
// replacements. Keys are in file order so that the small cases read like the file.
std::string document(std::string_view poolMembers, std::string_view useMembers = R"("units":3)",
                     std::string_view top = R"("version":1)") {
  // `useMembers` follows the id's comma and must close the entry. The default "units":3 does, and
  // other text replaces the units.
  std::string useText = R"({"at":1.5,"id":"11111111-2222-4333-8444-555555555555",)";
  useText += useMembers;
  useText += '}';
  // Every pool member up to "uses" is fixed. `poolMembers` comes after the uses and must include
  // zoneID for a valid document, as kValid shows. A key repeated there overrides the earlier
  // value.
  std::string poolText =
      R"({"activated":0,"capacity":10,"id":"0d9c2a4e-8b1f-4c3a-9e2d-5f6a7b8c9d0e",)"
      R"("name":"Credits","rule":"day","uses":[)" +
      useText + "],";
  poolText += poolMembers;
  poolText += '}';
  return R"({"pools":[)" + poolText + "]," + std::string(top) + "}";
}

// The refusal columns below, 210 for Truncated and 218 for TrailingText, both follow from this
// text being 216 characters long.
const std::string kValid = document(R"("zoneID":"UTC")");

// The file is read in binary so that comparisons with encode() are byte for byte.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file is created or truncated, and the text is written as given.
void writeFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names are sorted so that comparisons don't depend on directory order. The tests use this to
// show no temporary file stays behind.
std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The name holds non-ASCII text, a quote, a backslash, a tab, the control byte 0x01 and a
// character outside the BMP, which exercise every kind of escape. The two uses share one id, since
// duplicates are allowed. One is negative with a fraction and one is at 1e300 with the largest
// unit count.
Pool smallPool() {
  return Pool{
      .id = uuid("0d9c2a4e-8b1f-4c3a-9e2d-5f6a7b8c9d0e"),
      .name = "Caf\u00e9 \"Studio\"\\\t\x01 \U0001F600",
      .capacity = 60,
      .rule = ResetRule::subscriptionMonth,
      .zoneID = "America/New_York",
      .activated = Instant::fromReference(757'382'400.25),
      .uses = {{uuid(kUseID), Instant::fromReference(-0.1), 12},
               {uuid(kUseID), Instant::fromReference(1e300), 10'000'000}},
  };
}

// ---- Writing

TEST(LibraryEncodeTest, EmptyBook) {
  // A default-built book already carries version 1.
  EXPECT_EQ(encode(PoolBook{}), R"({"pools":[],"version":1})");
}

TEST(LibraryEncodeTest, SmallBookIsByteExact) {
  const PoolBook book{.pools = {smallPool()}, .version = 1};
  EXPECT_EQ(encode(book),
            "{\"pools\":[{\"activated\":757382400.25,\"capacity\":60,"
            "\"id\":\"0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E\","
            "\"name\":\"Caf\u00e9 \\\"Studio\\\"\\\\\\t\\u0001 \U0001F600\","
            "\"rule\":\"subscriptionMonth\",\"uses\":["
            "{\"at\":-0.1,\"id\":\"11111111-2222-4333-8444-555555555555\",\"units\":12},"
            "{\"at\":1e+300,\"id\":\"11111111-2222-4333-8444-555555555555\",\"units\":10000000}"
            "],\"zoneID\":\"America/New_York\"}],\"version\":1}");
}

TEST(LibraryEncodeTest, RoundTripKeepsEveryInstantBitForBit) {
  // The list holds both signed zeros, the smallest subnormal and normal, the extremes, the double
  // just above 1 and a literal beyond 2^53.
  const double instants[] = {0.1,
                             -1e-300,
                             1e300,
                             5e-324,
                             -0.0,
                             -86'400.5,
                             757'382'400.123456789,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::min(),
                             std::nextafter(1.0, 2.0),
                             9'007'199'254'740'993.0};
  Pool pool = smallPool();
  pool.uses.clear();
  for (double at : instants) pool.uses.push_back({Uuid::random(), Instant::fromReference(at), 1});
  const PoolBook book{.pools = {pool}, .version = 1};
  const auto decoded = decode(encode(book));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().description;
  // Book equality alone cannot tell -0.0 from 0.0, hence the bit-pattern check that follows.
  EXPECT_EQ(*decoded, book);
  for (std::size_t i = 0; i < std::size(instants); ++i) {
    const double read = decoded->pools[0].uses[i].at.reference();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(instants[i]))
        << instants[i];
  }
}

// ---- Reading: accepted documents

TEST(LibraryDecodeTest, ReadsAValidDocument) {
  const auto book = decode(kValid);
  ASSERT_TRUE(book.has_value()) << book.error().description;
  ASSERT_EQ(book->pools.size(), 1u);
  const Pool& pool = book->pools[0];
  // The text is read in lower case and written back in upper case.
  EXPECT_EQ(pool.id.text(), kPoolID);  // read in lower case, written in upper case
  EXPECT_EQ(pool.name, "Credits");
  EXPECT_EQ(pool.capacity, 10);
  EXPECT_EQ(pool.rule, ResetRule::day);
  EXPECT_EQ(pool.zoneID, "UTC");
  EXPECT_EQ(pool.activated, Instant::fromReference(0.0));
  EXPECT_EQ(pool.uses, (std::vector<Use>{{uuid(kUseID), Instant::fromReference(1.5), 3}}));
  // The encoder never writes the lower-case spelling it was given.
  EXPECT_EQ(encode(*book).find("0d9c"), std::string::npos);
}

// Unknown members holding any kind of JSON value are accepted at the pool, entry and top levels.
// The next encode() leaves them all out.
TEST(LibraryDecodeTest, ExtraMembersAtEveryLevelAreDroppedOnTheNextSave) {
  const std::string withExtras =
      document(R"("zoneID":"UTC","colour":{"a":[1,2.5e3,true,false,null,"\u00e9\ud83d\ude00"]})",
               R"("units":3,"note":"x")", R"("version":1,"writer":{"by":[[[]]]})");
  const auto book = decode(withExtras);
  ASSERT_TRUE(book.has_value()) << book.error().description;
  EXPECT_EQ(encode(*book), encode(*decode(kValid)));
}

TEST(LibraryDecodeTest, AcceptsWhatJsonAllows) {
  struct Row {
    std::string document;
    std::string name;
    double activated;
  };
  // Rows cover white space around every token, every escape including a surrogate pair, a repeated
  // key, a negative exponent and 1E-400. That last one reads as zero, while HugeInstant below
  // shows that 1e400 is refused.
  const Row rows[] = {
      {" \n\t{ \"pools\" : [ ] , \"version\" : 1 }\r\n", "", 0},
      {document(R"("zoneID":"UTC","name":"\u00e9\ud83d\ude00\/\b\f\n\r\t")"),
       "\u00e9\U0001F600/\b\f\n\r\t", 0},
      // A key given twice counts with its last value.
      {document(R"("zoneID":"UTC","name":"First","name":"Last")"), "Last", 0},
      {document(R"("zoneID":"UTC","activated":-12.5e2)"), "Credits", -1250},
      {document(R"("zoneID":"UTC","activated":1E-400)"), "Credits", 0},  // underflows to zero
  };
  for (const Row& row : rows) {
    const auto book = decode(row.document);
    ASSERT_TRUE(book.has_value()) << row.document << "\n" << book.error().description;
    // The first row has no pool to inspect.
    if (book->pools.empty()) continue;
    EXPECT_EQ(book->pools[0].name, row.name);
    EXPECT_EQ(book->pools[0].activated.reference(), row.activated);
  }
}

// Both entries sharing an id are kept in the order the file gives them, even though their `at`
// values run 2 then 1.
TEST(LibraryDecodeTest, DuplicateEntryIdsLoadInFileOrder) {
  const std::string twoEntries =
      document(R"("zoneID":"UTC","uses":[{"at":2,"id":"11111111-2222-4333-8444-555555555555",)"
               R"("units":1},{"at":1,"id":"11111111-2222-4333-8444-555555555555","units":2}])");
  const auto book = decode(twoEntries);
  ASSERT_TRUE(book.has_value()) << book.error().description;
  ASSERT_EQ(book->pools[0].uses.size(), 2u);
  EXPECT_EQ(book->pools[0].uses[0].units, 1);
  EXPECT_EQ(book->pools[0].uses[1].units, 2);
}

// Entries in the form every writer gives them are read by shorter paths (the shortest where
// every value is plain too and the text goes on long enough to read ahead); any entry reads
// the same whichever path it takes and the general one (a blank after its opening brace sends
// it there and moves every later column on by one), fault messages included. Each entry is
// tried alone at the end of the text and between two plain entries well before it.
TEST(LibraryDecodeTest, AnEntryReadsAlikeInEveryForm) {
  const std::string id = R"("id":"11111111-2222-4333-8444-555555555555")";
  // Most of these entries are refused: a string or malformed `at`, ids of the wrong length,
  // character, escape or type, and units that are fractional, exponent-form, zero-padded,
  // negative, too large or zero. The rest test a blank before the brace, an extra or repeated
  // member, a missing units member and a different key order.
  const std::vector<std::string> entries = {
      R"({"at":1.5,)" + id + R"(,"units":3})",
      R"({"at":-2e3,)" + id + R"(,"units":10000000})",
      R"({"at":1.5,"id":"11111111-2222-4333-8444-555555555555","units":3})",
      R"({"at":720001710.5542818,"id":"A521A3F3-4C38-47E3-AF68-36B8E8A0039A","units":896})",
      R"({"at":-0.0,)" + id + R"(,"units":3})",
      R"({"at":9007199254740993,)" + id + R"(,"units":3})",
      R"({"at":12345678901234567,)" + id + R"(,"units":3})",
      R"({"at":0.0000000000000001,)" + id + R"(,"units":3})",
      R"({"at":1.5e3,)" + id + R"(,"units":3})",
      R"({"at":"1.5",)" + id + R"(,"units":3})",
      R"({"at":1.,)" + id + R"(,"units":3})",
      R"({"at":01,)" + id + R"(,"units":3})",
      R"({"at":-,)" + id + R"(,"units":3})",
      R"({"at":1e999,)" + id + R"(,"units":3})",
      R"({"at":1.5,"id":"11111111-2222-4333-8444-55555555555Z","units":3})",
      R"({"at":1.5,"id":"11111111-2222-4333-8444-5555555555555","units":3})",
      R"({"at":1.5,"id":"\u0031111111-2222-4333-8444-555555555555","units":3})",
      R"({"at":1.5,"id":7,"units":3})",
      R"({"at":1.5,)" + id + R"(,"units":3.5})",
      R"({"at":1.5,)" + id + R"(,"units":1e2})",
      R"({"at":1.5,)" + id + R"(,"units":007})",
      R"({"at":1.5,)" + id + R"(,"units":-5})",
      R"({"at":1.5,)" + id + R"(,"units":99999999999999999999})",
      R"({"at":1.5,)" + id + R"(,"units":0})",
      R"({"at":1.5,)" + id + R"(,"units":3 })",
      R"({"at":1.5,)" + id + R"(,"units":3,"note":"x"})",
      R"({"at":1.5,)" + id + R"(,"units":3,"at":2})",
      R"({"at":1.5,)" + id + R"(})",
      R"({)" + id + R"(,"at":1.5,"units":3})",
  };
  const std::string plain = R"({"at":2.25,)" + id + R"(,"units":4})";
  // Here the entry is the only one in the uses array and sits near the end of the text.
  const auto alone = [](const std::string& entry) {
    return R"({"pools":[{"activated":0,"capacity":10000000,"id":")" + std::string(kPoolID) +
           R"(","name":"Credits","rule":"day","uses":[)" + entry +
           R"(],"zoneID":"UTC"}],"version":1})";
  };
  // Here plain entries stand on both sides, and 200 characters of padding follow the uses, so
  // there is text left to read ahead.
  const auto amongPlain = [&](const std::string& entry) {
    return R"({"pools":[{"activated":0,"capacity":10000000,"id":")" + std::string(kPoolID) +
           R"(","name":"Credits","rule":"day","uses":[)" + plain + "," + entry + "," + plain +
           R"(],"zoneID":"UTC","padding":")" + std::string(200, '-') + R"("}],"version":1})";
  };
  for (const auto& layout : {std::function<std::string(const std::string&)>(alone),
                             std::function<std::string(const std::string&)>(amongPlain)}) {
    for (const std::string& entry : entries) {
      SCOPED_TRACE(layout(entry));
      const auto usual = decode(layout(entry));
      // Inserting a blank after the opening brace sends the entry down the general path.
      const auto other = decode(layout("{ " + entry.substr(1)));
      ASSERT_EQ(usual.has_value(), other.has_value());
      if (usual) {
        EXPECT_EQ(encode(*usual), encode(*other));
        continue;
      }
      // The blank shifts later columns by one, so one is added to the first column number in the
      // usual path's message to get what the other path must say. The number runs from after ",
      // column " up to the next ':'.
      std::string expected = usual.error().description;
      const std::string column = ", column ";
      if (const auto at = expected.find(column); at != std::string::npos) {
        const std::size_t digits = at + column.size();
        const std::size_t end = expected.find(':', digits);
        expected.replace(digits, end - digits,
                         std::to_string(std::stoul(expected.substr(digits, end - digits)) + 1));
      }
      EXPECT_EQ(other.error().description, expected);
    }
  }
}

// ---- Reading: refused documents

struct Refusal {
  std::string name;
  std::string document;
  // The longest of these texts runs to 200,000 brackets.
  std::string description;  // exact, or a prefix when it ends in "..."
  std::optional<PoolError> poolError;
};

// gtest prints the row's name here instead of its document.
void PrintTo(const Refusal& row, std::ostream* out) {
  *out << row.name;
}

class LibraryRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(LibraryRefusalTest, FailsWithItsReason) {
  const Refusal& row = GetParam();
  const auto book = decode(row.document);
  ASSERT_FALSE(book.has_value());
  const std::string& description = book.error().description;
  if (row.description.ends_with("...")) {
    EXPECT_TRUE(description.starts_with(row.description.substr(0, row.description.size() - 3)))
        << description;
  } else {
    EXPECT_EQ(description, row.description);
  }
  // Syntax and structure refusals expect no pool error, while rule refusals expect one.
  EXPECT_EQ(book.error().poolError, row.poolError);
}

std::string refusalName(const testing::TestParamInfo<Refusal>& row) {
  return row.param.name;
}

// The trailing "..." makes the comparison match only this prefix.
const std::string kNotJson = "Not valid JSON at line ...";

// Pool members followed by enough text that numbers among them are read the short way.
std::string wellBeforeTheEnd(std::string_view members) {
  // The closing quote ends the padding string. `members` must not include zoneID, which is added
  // here.
  return document(std::string(members) + R"(,"zoneID":"UTC","padding":")" + std::string(64, '-') +
                  "\"");
}

std::string deeplyNested(std::size_t depth) {
  // The nesting sits in an ignored member, so the depth limit holds even where the value is thrown
  // away.
  return document(R"("zoneID":"UTC","deep":)" + std::string(depth, '[') + std::string(depth, ']'));
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, LibraryRefusalTest,
    testing::Values(
        Refusal{"Empty", "", "Not valid JSON at line 1, column 1: expected a value", {}},
        Refusal{"OnlyWhiteSpace",
                " \n \n  ",
                "Not valid JSON at line 3, column 3: expected a value",
                {}},
        Refusal{"Truncated",
                kValid.substr(0, kValid.size() - 7),
                "Not valid JSON at line 1, column 210: expected '\"' closing the string",
                {}},
        Refusal{"TrailingText",
                kValid + " x",
                "Not valid JSON at line 1, column 218: expected the end of the text after the "
                "top-level object",
                {}},
        Refusal{"TrailingComma",
                R"({"pools":[],"version":1,})",
                "Not valid JSON at line 1, column 25: expected a string key",
                {}},
        Refusal{"SingleQuotes", "{'pools':[],'version':1}", kNotJson, {}},
        Refusal{"Comment", R"({"pools":[],/* */"version":1})", kNotJson, {}},
        Refusal{"LeadingZero", document(R"("zoneID":"UTC","extra":01)"), kNotJson, {}},
        Refusal{"LeadingZeroWellBeforeTheEnd", wellBeforeTheEnd(R"("extra":01)"), kNotJson, {}},
        Refusal{"MinusAloneWellBeforeTheEnd",
                wellBeforeTheEnd(R"("activated":-)"),
                "Not valid JSON at line 1, column 201: expected a digit",
                {}},
        Refusal{"PointAloneWellBeforeTheEnd",
                wellBeforeTheEnd(R"("activated":1.)"),
                "Not valid JSON at line 1, column 202: expected a digit after '.'",
                {}},
        Refusal{"BareExponentWellBeforeTheEnd",
                wellBeforeTheEnd(R"("activated":1e+)"),
                "Not valid JSON at line 1, column 203: expected a digit in the exponent",
                {}},
        Refusal{"PlusSign", document(R"("zoneID":"UTC","activated":+1)"), kNotJson, {}},
        Refusal{"NaN", document(R"("zoneID":"UTC","activated":NaN)"), kNotJson, {}},
        Refusal{
            "BadLiteralInIgnoredMember", document(R"("zoneID":"UTC","extra":[tru])"), kNotJson, {}},
        Refusal{"BadNumberInIgnoredMember",
                document(R"("zoneID":"UTC","extra":{"a":1.})"),
                kNotJson,
                {}},
        Refusal{"InvalidUtf8InIgnoredMember",
                document("\"zoneID\":\"UTC\",\"extra\":\"\xC3\x28\""),
                "Not valid JSON at line 1, column 212: expected valid UTF-8",
                {}},
        Refusal{"OverlongUtf8", document("\"zoneID\":\"UTC\",\"name\":\"\xC0\xAF\""), kNotJson, {}},
        Refusal{"EncodedSurrogate",
                document("\"zoneID\":\"UTC\",\"name\":\"\xED\xA0\x80\""),
                kNotJson,
                {}},
        Refusal{"LoneSurrogateEscape", document(R"("zoneID":"UTC","name":"\ud83d")"), kNotJson, {}},
        Refusal{"UnknownEscape", document(R"("zoneID":"UTC","name":"\x41")"), kNotJson, {}},
        Refusal{
            "RawControlCharacter", document("\"zoneID\":\"UTC\",\"name\":\"a\nb\""), kNotJson, {}},
        Refusal{"NulByte", std::string("{\"pools\":[],\0\"version\":1}", 25), kNotJson, {}},
        Refusal{"DeepNesting",
                deeplyNested(100'000),
                "Not valid JSON at line 1, column 463: expected at most 256 levels of nesting",
                {}}),
    refusalName);

// Messages name the member's path. An integer with a fraction or exponent is refused even when
// whole, as 10.0 and 1e0 are. 2^63 does not fit in 64 bits, and 1e400 does not fit in a double.
// Rule names must match their case exactly, and a UUID without hyphens is refused.
INSTANTIATE_TEST_SUITE_P(
    Structure, LibraryRefusalTest,
    testing::Values(
        Refusal{"TopLevelArray", "[]", "top level: expected an object", {}},
        Refusal{"MissingVersion", R"({"pools":[]})", "top level: missing member \"version\"", {}},
        Refusal{"PoolsNotAnArray", R"({"pools":{},"version":1})", "pools: expected an array", {}},
        Refusal{
            "PoolNotAnObject", R"({"pools":[1],"version":1})", "pools[0]: expected an object", {}},
        Refusal{"MissingUses",
                R"({"pools":[{"activated":0,"capacity":10,"id":"0d9c2a4e-8b1f-4c3a-9e2d-)"
                R"(5f6a7b8c9d0e","name":"Credits","rule":"day","zoneID":"UTC"}],"version":1})",
                "pools[0]: missing member \"uses\"",
                {}},
        Refusal{"MissingUnits",
                document(R"("zoneID":"UTC")", R"("note":3)"),
                "pools[0].uses[0]: missing member \"units\"",
                {}},
        Refusal{"NullName",
                document(R"("zoneID":"UTC","name":null)"),
                "pools[0].name: expected a string",
                {}},
        Refusal{"StringCapacity",
                document(R"("zoneID":"UTC","capacity":"10")"),
                "pools[0].capacity: expected an integer",
                {}},
        Refusal{"FractionalCapacity",
                document(R"("zoneID":"UTC","capacity":10.0)"),
                "pools[0].capacity: expected an integer, without fraction or exponent",
                {}},
        Refusal{"ExponentVersion",
                document(R"("zoneID":"UTC")", R"("units":3)", R"("version":1e0)"),
                "version: expected an integer, without fraction or exponent",
                {}},
        Refusal{"FractionalCapacityWellBeforeTheEnd",
                wellBeforeTheEnd(R"("capacity":10.5)"),
                "pools[0].capacity: expected an integer, without fraction or exponent",
                {}},
        Refusal{"HugeVersionWellBeforeTheEnd",
                R"({"version":9223372036854775808,"pools":[],"padding":")" + std::string(64, '-') +
                    R"("})",
                "version: expected an integer that fits in 64 bits",
                {}},
        Refusal{"HugeUnits",
                document(R"("zoneID":"UTC")", R"("units":9223372036854775808)"),
                "pools[0].uses[0].units: expected an integer that fits in 64 bits",
                {}},
        Refusal{"HugeInstant",
                document(R"("zoneID":"UTC","activated":1e400)"),
                "pools[0].activated: expected a number that fits in a double",
                {}},
        Refusal{"BooleanInstant",
                document(R"("zoneID":"UTC")", R"("units":3,"at":true)"),
                "pools[0].uses[0].at: expected a number",
                {}},
        Refusal{"CapitalisedRule",
                document(R"("zoneID":"UTC","rule":"Rolling")"),
                "pools[0].rule: expected one of \"rolling\", \"day\", \"month\", "
                "\"subscriptionMonth\", \"anniversary\"",
                {}},
        Refusal{"BadPoolId",
                document(R"("zoneID":"UTC","id":"0d9c2a4e8b1f4c3a9e2d5f6a7b8c9d0e")"),
                "pools[0].id: expected a UUID text",
                {}},
        Refusal{"BadEntryId",
                document(R"("zoneID":"UTC")", R"("units":3,"id":7)"),
                "pools[0].uses[0].id: expected a UUID text",
                {}}),
    refusalName);

// substr(10, size − 24) cuts out the pool object. 10 is the length of {"pools":[ and 24 adds the
// 14 characters of ],"version":1}. Two copies of that pool, like version 2, give the version
// message and PoolError::version. A capacity of 0 and an unknown zone share the invalid-pool
// message.
INSTANTIATE_TEST_SUITE_P(
    Rules, LibraryRefusalTest,
    testing::Values(
        Refusal{"VersionTwo", document(R"("zoneID":"UTC")", R"("units":3)", R"("version":2)"),
                "This pool library uses a different version.", PoolError::version},
        Refusal{"DuplicatePoolIds",
                R"({"pools":[)" + kValid.substr(10, kValid.size() - 24) + "," +
                    kValid.substr(10, kValid.size() - 24) + R"(],"version":1})",
                "This pool library uses a different version.", PoolError::version},
        Refusal{"CapacityZero", document(R"("zoneID":"UTC","capacity":0)"),
                "Enter a pool name, a capacity from 1 to 10,000,000, and a valid time zone.",
                PoolError::invalid},
        Refusal{"UnknownZone", document(R"("zoneID":"Mars/Olympus_Mons")"),
                "Enter a pool name, a capacity from 1 to 10,000,000, and a valid time zone.",
                PoolError::invalid}),
    refusalName);

// Most instants are read by a shorter path than from_chars (one exact product or quotient);
// every instant reads bit for bit as from_chars reads it, whichever path it takes. Counts are
// read eight digits at a time.
TEST(LibraryDecodeTest, InstantsReadBitForBitAsFromCharsReadsThemAndCountsExactly) {
  // The fixed numbers cover zeros with large exponents, 1e22 and 1e23 on either side of the
  // largest exact power of ten, and values around 2^53. They also include halfway cases, values
  // beyond 64 bits, the double extremes, subnormals and long significands.
  std::vector<std::string> numbers = {"0",
                                      "-0",
                                      "0.0",
                                      "-0.0",
                                      "0e999",
                                      "-0e-999",
                                      "0.000",
                                      "1e22",
                                      "1e23",
                                      "-1e22",
                                      "1e-22",
                                      "1e-23",
                                      "9007199254740991",
                                      "9007199254740992",
                                      "9007199254740993",
                                      "9007199254740993e-5",
                                      "0.9007199254740993",
                                      "9007199254740992.5",
                                      "900719925474099.25",
                                      "4503599627370497.5",
                                      "9999999999999999999",
                                      "99999999999999999999",
                                      "18446744073709551615",
                                      "18446744073709551616",
                                      "1.7976931348623157e308",
                                      "2.2250738585072014e-308",
                                      "4.9e-324",
                                      "2.2250738585072011e-308",
                                      "1E+2",
                                      "1e-0",
                                      "12.5E+1",
                                      "1.50000000000000000000000",
                                      "0.00000000000000000000001",
                                      "123456789012345678901234567890",
                                      "720001710.5542818",
                                      "-86400.5",
                                      "0.1",
                                      "0.3",
                                      "12345678.9",
                                      "1234567890123456789e-3"};
  // A fixed seed makes every run build the same numbers.
  std::mt19937_64 random(20261217);
  // This gives a value in [0, n).
  const auto below = [&](std::uint64_t n) { return static_cast<int>(random() % n); };
  // to_chars without a precision writes the shortest text that reads back exactly, and 32
  // characters hold any double.
  const auto shortest = [](double x) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
  };
  for (int i = 0; i < 10'000; ++i) {
    const std::string sign = below(2) == 0 ? "" : "-";
    // A random bit pattern may be NaN or infinite, which JSON cannot hold, so those are skipped.
    if (const double any = std::bit_cast<double>(random()); std::isfinite(any)) {
      numbers.push_back(shortest(any));
    }
    // Instants from 1970 to 2100, as writers give them and with fewer places.
    const double at = std::uniform_real_distribution<double>(-1e9, 3.2e9)(random);
    numbers.push_back(shortest(at));
    char fixed[64];
    // These are the same instants with 0 to 9 fixed places.
    std::snprintf(fixed, sizeof fixed, "%.*f", below(10), at);
    numbers.emplace_back(fixed);
    // Significands of every length up to 20 digits, with exponents on both sides of the
    // exact powers of ten, and the same digits with a point among them.
    const std::string digits = std::to_string(random() >> below(64));
    numbers.push_back(sign + digits + "e" + std::to_string(below(61) - 30));
    const std::size_t point = static_cast<std::size_t>(below(digits.size() + 1));
    // A point at position 0 gets a leading "0.", which JSON requires, and a point at the end is
    // left out.
    numbers.push_back(sign + (point == 0 ? "0." + digits
                              : point == digits.size()
                                  ? digits
                                  : digits.substr(0, point) + "." + digits.substr(point)));
    // Around 2^53, where significands stop being exact.
    numbers.push_back(sign + std::to_string((std::uint64_t{1} << 53) - 8 + below(16)) + "e" +
                      std::to_string(below(47) - 23));
  }
  // Anything from_chars rejects, such as a value out of range, is dropped, since it is the
  // reference the decoder is held to.
  std::erase_if(numbers, [](const std::string& text) {
    double ignored = 0;
    return std::from_chars(text.data(), text.data() + text.size(), ignored).ec != std::errc();
  });

  std::string text = R"({"pools":[{"activated":0,"capacity":10,"id":")" + std::string(kPoolID) +
                     R"(","name":"Credits","rule":"day","uses":[)";
  // Counts of every length go with them.
  std::vector<std::int64_t> counts;
  for (const std::string& number : numbers) {
    // % binds tighter than >>, so this is (random % 10,000,000) shifted right by 0 to 23 bits,
    // plus 1. Counts run from 1 to 10,000,000 and cover every digit length.
    counts.push_back(std::int64_t{1} +
                     static_cast<std::int64_t>(random() % 10'000'000 >> below(24)));
    text += R"({"at":)" + number + R"(,"id":")" + kUseID + R"(","units":)" +
            std::to_string(counts.back()) + "},";
  }
  // This turns the last entry's trailing comma into the array's closing bracket. The list is never
  // empty, so that comma always exists.
  text.back() = ']';
  text += R"(,"zoneID":"UTC"}],"version":1})";
  const auto book = decode(text);
  ASSERT_TRUE(book.has_value()) << book.error().description;
  const std::vector<Use>& uses = book->pools[0].uses;
  ASSERT_EQ(uses.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    double expected = 0;
    std::from_chars(numbers[i].data(), numbers[i].data() + numbers[i].size(), expected);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(uses[i].at.reference()),
              std::bit_cast<std::uint64_t>(expected))
        << numbers[i];
    ASSERT_EQ(uses[i].units, counts[i]);
  }
}

TEST(LibraryDecodeTest, AGigabyteOfWhiteSpaceIsNotALibrary) {
  // Scaled down: the reader needs no memory beyond the text, whatever its length.
  const std::string spaces(64 << 20, ' ');
  const auto book = decode(spaces);
  // There are 64 MiB of blanks, 67108864 characters, so the value is missing at column 67108865,
  // just past them.
  ASSERT_FALSE(book.has_value());
  EXPECT_EQ(book.error().description,
            "Not valid JSON at line 1, column 67108865: expected a value");
}

// ---- Files

class LibraryFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so parallel runs and tests never
    // share a folder. It is cleared both before and after each test.
    folder_ =
        fs::temp_directory_path() / ("quorvel-library-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(LibraryFileTest, SaveCreatesMissingFoldersAndLoadsBack) {
  const fs::path file = folder_ / "a" / "b" / "pools-v1.json";
  const PoolBook book{.pools = {smallPool()}, .version = 1};
  // Saving creates both missing folders "a" and "b".
  ASSERT_TRUE(book.save(file).has_value());
  EXPECT_EQ(readFile(file), encode(book));
  // Only the library stays beside it, with no temporary file.
  EXPECT_EQ(folderEntries(file.parent_path()), std::vector<std::string>{"pools-v1.json"});
  const auto loaded = PoolBook::load(file);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().description;
  EXPECT_EQ(*loaded, book);

  // Saving a default book over the existing file replaces its contents entirely.
  ASSERT_TRUE(PoolBook{}.save(file).has_value());  // replaces the file
  EXPECT_EQ(readFile(file), R"({"pools":[],"version":1})");
  EXPECT_EQ(PoolBook::load(file), PoolBook{});
}

fs::perms permissionsOf(const fs::path& path) {
  return fs::status(path).permissions();
}

// Usage history is private, whatever the umask: new folders 0700, a new file 0600.
// A process's first load reads the library in place under a read lease; any load reads a file
// that a writer holds open whole, and leaves it free for the next writer as soon as it
// returns (a lease left behind would hold an in-place writer back).
TEST_F(LibraryFileTest, LoadReadsAlikeWhileAWriterHoldsTheFileAndLeavesItFree) {
  const fs::path file = folder_ / "pools-v1.json";
  const PoolBook book{.pools = {smallPool()}, .version = 1};
  ASSERT_TRUE(book.save(file).has_value());
  // This first load of the process reads the file in place.
  EXPECT_EQ(PoolBook::load(file), book);
  {
    // This write descriptor stays open while the load runs.
    const int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(PoolBook::load(file), book);
    ::close(writer);
  }
  // O_NONBLOCK makes this open fail at once, rather than wait, if load had left a lease on the
  // file.
  const int next = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(next, 0) << std::strerror(errno);
  if (next >= 0) ::close(next);
}

TEST_F(LibraryFileTest, SaveCreatesAPrivateFileInPrivateFolders) {
  // The parent starts at 0755 so that the final check can show an existing folder keeps its mode.
  fs::permissions(folder_, fs::perms(0755));
  // Even a umask that clears the owner's own write bit, 0277, still gives a file of 0600 and
  // folders of 0700. The modes are set whatever the umask.
  for (const mode_t mask : {0000, 0022, 0077, 0277}) {
    const fs::path file = folder_ / ("umask" + std::to_string(mask)) / "Quorvel" / "pools-v1.json";
    const mode_t old = ::umask(mask);
    const auto saved = PoolBook{}.save(file);
    ::umask(old);
    ASSERT_TRUE(saved.has_value()) << saved.error().description;
    EXPECT_EQ(permissionsOf(file), fs::perms(0600)) << "umask " << mask;
    EXPECT_EQ(permissionsOf(file.parent_path()), fs::perms(0700)) << "umask " << mask;
    EXPECT_EQ(permissionsOf(file.parent_path().parent_path()), fs::perms(0700)) << "umask " << mask;
  }
  EXPECT_EQ(permissionsOf(folder_), fs::perms(0755));  // an existing folder is left as it is
}

// The mode the file has is kept, except that nobody but its owner may write the library.
TEST_F(LibraryFileTest, SaveKeepsTheModeTheFileHasButNotOthersWrite) {
  const fs::path file = folder_ / "pools-v1.json";
  // Each pair is the mode before and the mode after. Write for group and others is removed, as in
  // 0620 → 0600, 0666 → 0644 and 0777 → 0755, and every other bit is kept.
  const std::pair<int, int> modes[] = {{0600, 0600}, {0640, 0640}, {0644, 0644},
                                       {0620, 0600}, {0666, 0644}, {0777, 0755}};
  for (const auto& [mode, kept] : modes) {
    writeFile(file, R"({"pools":[],"version":1})");
    fs::permissions(file, fs::perms(mode));
    const auto saved = PoolBook{.pools = {smallPool()}}.save(file);
    ASSERT_TRUE(saved.has_value()) << saved.error().description;
    EXPECT_EQ(permissionsOf(file), fs::perms(kept)) << std::oct << mode;
    EXPECT_EQ(readFile(file), encode(PoolBook{.pools = {smallPool()}}));
  }
}

// Another user's world-writable file in the user's folder: the saved library is the
// user's own and private. Only the superuser can plant it.
TEST_F(LibraryFileTest, SaveReplacesAnotherUsersFileByAPrivateOne) {
  const fs::path file = folder_ / "pools-v1.json";
  writeFile(file, R"({"pools":[],"version":1})");
  fs::permissions(file, fs::perms(0666));
  // This picks a uid that differs from the effective one.
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  // Giving a file to another user succeeds only with privilege. Without it the test is skipped.
  if (::chown(file.c_str(), other, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "only the superuser can give a file away";
  }
  ASSERT_TRUE(PoolBook{.pools = {smallPool()}}.save(file).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  // Here the new file does not take the old 0666 mode: the replacement is owned by the saver and
  // has 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(file), encode(PoolBook{.pools = {smallPool()}}));
}

TEST_F(LibraryFileTest, SaveRefusesAReadOnlyFileInsteadOfReplacingIt) {
  const fs::path file = folder_ / "pools-v1.json";
  const std::string old = R"({"pools":[],"version":1})";
  writeFile(file, old);
  fs::permissions(file, fs::perms(0444));

  // The save fails with permission_denied. The old text and the 0444 mode stay, and no temporary
  // file is left.
  const auto saved = PoolBook{.pools = {smallPool()}}.save(file);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().description, "Could not write " + file.string() +
                                           ": the file is read-only; make it writable to save "
                                           "changes");
  EXPECT_EQ(saved.error().cause, std::errc::permission_denied);
  EXPECT_EQ(readFile(file), old);
  EXPECT_EQ(permissionsOf(file), fs::perms(0444));
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"pools-v1.json"});
}

TEST_F(LibraryFileTest, ANameTooLongForTheFileSystemIsReportedAsSuch) {
  // A 300-character name is reported as filename_too_long by both load and save, and the failed
  // save leaves nothing behind.
  const fs::path file = folder_ / std::string(300, 'n');
  const std::string reason = ": the name is too long for the file system";
  const auto loaded = PoolBook::load(file);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().description, "Could not read " + file.string() + reason);
  EXPECT_EQ(loaded.error().cause, std::errc::filename_too_long);

  const auto saved = PoolBook{}.save(file);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().description, "Could not write " + file.string() + reason);
  EXPECT_EQ(saved.error().cause, std::errc::filename_too_long);
  EXPECT_TRUE(folderEntries(folder_).empty());
}

// A name the file system holds must stay savable although its temporary file's name adds to
// it; and a save cut short beside it is still recognised as such.
TEST_F(LibraryFileTest, ALongNameThatFitsSavesAndItsLeftoversAreSwept) {
  const std::string name(250, 'n');
  const fs::path file = folder_ / name;
  const PoolBook book{.pools = {smallPool()}};
  ASSERT_TRUE(book.save(file).has_value());
  EXPECT_EQ(PoolBook::load(file), book);

  // "." plus 237 characters, ".", a 12-character tag and ".tmp" come to 255 characters. That is
  // how the temporary name of the 250-character file is cut short.
  const std::string leftovers[] = {"." + name.substr(0, 237) + ".0123456789ab.tmp",
                                   ".pools-v1.json.0123456789ab.tmp"};
  // These survive the sweep: a tag in upper case, another base name, a name without the leading
  // dot and the library file itself.
  const std::string kept[] = {".pools-v1.json.0123456789AB.tmp", ".other.json.0123456789ab.tmp",
                              "pools-v1.json.0123456789ab.tmp", "pools-v1.json"};
  for (const auto& each : leftovers) writeFile(folder_ / each, "{");
  for (const auto& each : kept) writeFile(folder_ / each, "{");
  // Each call removes only the leftovers that belong to the path it is given.
  removeInterruptedSaves(file);
  removeInterruptedSaves(folder_ / "pools-v1.json");
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderEntries(folder_), expected);
}

TEST_F(LibraryFileTest, FailedSavesLeaveTheOldFileAndNoTemporary) {
  const fs::path file = folder_ / "pools-v1.json";
  const std::string old = R"({"pools":[],"version":1,"kept":true})";
  writeFile(file, old);

  PoolBook unencodable{.pools = {smallPool()}, .version = 1};
  // A NaN cannot be encoded, so the save fails naming its member path, and nothing is written.
  unencodable.pools[0].uses[1].at = Instant::fromReference(std::nan(""));
  auto saved = unencodable.save(file);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().description,
            "Could not write " + file.string() + ": pools[0].uses[1].at is not a finite number");
  EXPECT_EQ(readFile(file), old);
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"pools-v1.json"});

  // A write that fails half-way: the file size limit stands in for a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  // A 100-byte limit is smaller than the encoded book, so the write stops part way through.
  small.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  saved = PoolBook{.pools = {smallPool()}, .version = 1}.save(file);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, SIG_DFL);
  ASSERT_FALSE(saved.has_value());
  // "File too large" is the system's text for EFBIG. The old file stays whole and no temporary
  // file remains.
  EXPECT_EQ(saved.error().description, "Could not write " + file.string() + ": File too large");
  EXPECT_EQ(readFile(file), old);
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"pools-v1.json"});
}

// A change whose library would not load again is refused before anything is written, with
// the size it would have.
TEST_F(LibraryFileTest, SaveRefusesALibraryTooLargeToLoadAgain) {
  const fs::path file = folder_ / "pools-v1.json";
  const std::string old = R"({"pools":[],"version":1})";
  writeFile(file, old);
  PoolBook huge{.pools = {smallPool()}, .version = 1};
  // The count is one more entry than the byte limit allows at the shortest entry length. The size
  // is reported before anything is written, and the old file is untouched.
  huge.pools[0].uses.assign(
      kMaxLibraryBytes / kShortestEntryBytes + 1,
      Use{.id = uuid(kUseID), .at = Instant::fromReference(794645999.25), .units = 1});
  const auto saved = huge.save(file);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().description,
            "Could not save " + file.string() +
                ": the library would be 601.4 MiB, more than a pool library can be (512.0 MiB)");
  EXPECT_EQ(readFile(file), old);
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"pools-v1.json"});
}

TEST_F(LibraryFileTest, SaveReportsWhatStoodInTheWay) {
  // A plain file stands where a folder is needed, giving "Not a directory".
  const fs::path blocker = folder_ / "blocker";
  writeFile(blocker, "x");
  auto saved = PoolBook{}.save(blocker / "pools-v1.json");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().description,
            "Could not create the folder " + blocker.string() + ": Not a directory");

  const fs::path directory = folder_ / "pools-v1.json";
  fs::create_directory(directory);
  writeFile(directory / "inside", "y");
  // A folder stands at the library's path. Replacing it fails with "Is a directory" and leaves its
  // contents as they were.
  saved = PoolBook{}.save(directory);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().description,
            "Could not replace " + directory.string() + ": Is a directory");
  EXPECT_EQ(folderEntries(folder_), (std::vector<std::string>{"blocker", "pools-v1.json"}));
  EXPECT_EQ(readFile(directory / "inside"), "y");
}

TEST_F(LibraryFileTest, LoadReportsTheSystemsReason) {
  const fs::path absent = folder_ / "absent.json";
  // FileError equality compares both the description and the error code.
  EXPECT_EQ(
      PoolBook::load(absent).error(),
      (FileError{.description = "Could not read " + absent.string() + ": No such file or directory",
                 .cause = std::make_error_code(std::errc::no_such_file_or_directory)}));
}

// What stands at the library's path and is no file is refused at once, by what it is,
// without blocking on it or reading from it.
TEST_F(LibraryFileTest, LoadRefusesWhatIsNoFileWithoutReadingIt) {
  const fs::path fifo = folder_ / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path device = folder_ / "zero.json";
  // The link is followed, so the device behind it, not the link, is what gets named.
  fs::create_symlink("/dev/zero", device);
  const struct {
    fs::path path;
    std::string what;
  } cases[] = {
      {folder_, "it is a folder, not a library file"},
      {fifo, "it is a FIFO (named pipe), not a library file"},
      {device, "it is a device, not a library file"},
  };
  for (const auto& each : cases) {
    const auto loaded = PoolBook::load(each.path);
    ASSERT_FALSE(loaded.has_value()) << each.path;
    EXPECT_EQ(loaded.error().description,
              "Could not read " + each.path.string() + ": " + each.what);
  }
}

// A sparse file costs nothing on disk; its size alone refuses it.
TEST_F(LibraryFileTest, LoadRefusesAFileLargerThanAnyLibraryBeforeReadingIt) {
  const fs::path file = folder_ / "pools-v1.json";
  writeFile(file, "");
  // The file is 3 GiB but sparse, and it is refused by its size with file_too_large.
  fs::resize_file(file, std::uintmax_t{3} << 30);
  const auto loaded = PoolBook::load(file);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().description,
            "Could not read " + file.string() +
                ": the file is 3.0 GiB, more than a pool library can be (512.0 MiB)");
  EXPECT_EQ(loaded.error().cause, std::errc::file_too_large);

  // One byte over kMaxLibraryBytes is refused too, so a file of exactly the limit is the largest
  // allowed.
  fs::resize_file(file, kMaxLibraryBytes + 1);
  EXPECT_EQ(PoolBook::load(file).error().cause, std::errc::file_too_large);
}

// A large file's text is let go while it is decoded; a fault far into it still names its
// line and column.
TEST_F(LibraryFileTest, AFaultDeepInALargeFileNamesItsLine) {
  std::string text =
      R"({"pools":[{"activated":0,"capacity":10,"id":"0d9c2a4e-8b1f-4c3a-9e2d-5f6a7b8c9d0e",)"
      R"("name":"Credits","rule":"day","uses":[)";
  const std::string entry = R"({"at":1.5,"id":"11111111-2222-4333-8444-555555555555","units":3},)";
  constexpr int kLines = 400'000;  // about 27 MB
  for (int i = 0; i < kLines; ++i) {
    text += entry;
    text += '\n';
  }
  text += "  {\"at\":1.5,,";
  const fs::path file = folder_ / "pools-v1.json";
  writeFile(file, text);
  EXPECT_EQ(PoolBook::load(file).error().description, "Not valid JSON at line " +
                                                          std::to_string(kLines + 1) +
                                                          ", column 13: expected a string key");
}

TEST_F(LibraryFileTest, LoadFailsWholeOnAnyFault) {
  const fs::path file = folder_ / "pools-v1.json";
  // An invalid pool makes the whole load fail with PoolError::invalid, not return a partial book.
  writeFile(file, document(R"("zoneID":"UTC","capacity":0)"));
  EXPECT_EQ(PoolBook::load(file).error().poolError, PoolError::invalid);
  // The first 100 characters cut the document short, which gives a syntax error.
  writeFile(file, kValid.substr(0, 100));
  EXPECT_TRUE(PoolBook::load(file).error().description.starts_with("Not valid JSON"));
}

}  // namespace
}  // namespace quorvel
