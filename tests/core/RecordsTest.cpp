// SPDX-License-Identifier: GPL-3.0-or-later
#include <date/tz.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "quorvel/core/Pool.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/PoolError.h"
#include "quorvel/core/ResetRule.h"
#include "quorvel/core/TimeZones.h"
#include "quorvel/core/Uuid.h"
#include "quorvel/core/WholeNumber.h"

namespace quorvel {
namespace {

// Concatenates piece the given number of times; a count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Sets TZ for one test and puts the previous value back.
class ScopedTZ {
 public:
  // Saves the current TZ before applying the new value, so the destructor can restore either the
  // old value or its absence.
  explicit ScopedTZ(std::optional<std::string> value) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    apply(value);
  }
  // An empty saved_ means TZ was unset before, so restoring it unsets TZ again.
  ~ScopedTZ() { apply(saved_); }
  // Copying is deleted so that exactly one object restores the saved value.
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

 private:
  // setenv with overwrite 1 replaces any existing value, and tzset makes the C library re-read TZ
  // after every change.
  static void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv("TZ", value->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::optional<std::string> saved_;
};

// ---- Reset rules and errors

TEST(ResetRuleTest, RawValuesTitlesAndActivationInDeclarationOrder) {
  struct Row {
    ResetRule rule;
    std::string_view raw;
    std::string_view title;
    bool usesActivation;
  };
  // The rows follow the declaration order of allResetRules; only the two anniversary rules use the
  // activation.
  const Row rows[] = {
      {ResetRule::rolling, "rolling", "Rolling 5 hours", false},
      {ResetRule::day, "day", "Calendar day", false},
      {ResetRule::month, "month", "Calendar month", false},
      {ResetRule::subscriptionMonth, "subscriptionMonth", "Monthly anniversary", true},
      {ResetRule::anniversary, "anniversary", "Annual anniversary", true},
  };
  // Checking the size first keeps the index loop below from reading past the end of allResetRules.
  ASSERT_EQ(allResetRules.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].raw);
    EXPECT_EQ(allResetRules[i], rows[i].rule);
    EXPECT_EQ(rawValue(rows[i].rule), rows[i].raw);
    EXPECT_EQ(title(rows[i].rule), rows[i].title);
    EXPECT_EQ(usesActivation(rows[i].rule), rows[i].usesActivation);
    // Each raw value must read back as the rule it came from.
    EXPECT_EQ(resetRuleFromRaw(rows[i].raw), rows[i].rule);
  }
}

TEST(ResetRuleTest, OnlyExactRawValuesAreRules) {
  // Other letter case, surrounding white space, a title and a trailing NUL are all refused. The
  // last view has an explicit length of 4, so the NUL is part of the text.
  const std::string_view texts[] = {"Rolling",      "ROLLING",   "subscriptionmonth",
                                    " day",         "month ",    "",
                                    "Calendar day", "rolling\n", std::string_view("day\0", 4)};
  for (std::string_view text : texts) {
    EXPECT_EQ(resetRuleFromRaw(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(PoolErrorTest, MessagesAreTheUserFacingTexts) {
  EXPECT_EQ(message(PoolError::invalid),
            "Enter a pool name, a capacity from 1 to 10,000,000, and a valid time zone.");
  EXPECT_EQ(message(PoolError::unknown), "This pool no longer exists.");
  EXPECT_EQ(message(PoolError::usage), "Enter a whole number from 1 to 10,000,000.");
  EXPECT_EQ(message(PoolError::early), "This date precedes activation.");
  EXPECT_EQ(message(PoolError::version), "This pool library uses a different version.");
}

// ---- Identifiers

TEST(UuidTest, RandomIdsAreVersion4AndDistinct) {
  // Inserting into an unordered_set relies on std::hash<Uuid>; a false second member of the insert
  // result would mean a repeated id.
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 1000; ++i) {
    const Uuid id = Uuid::random();
    // The version is the high four bits of byte 6, and the variant is the top two bits of byte 8,
    // which must be binary 10.
    EXPECT_EQ(id.bytes()[6] >> 4, 4);       // version
    EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);  // RFC 4122 variant
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(UuidTest, TextIsUpperCaseAndReadsBackInAnyCase) {
  // Parsing accepts lower and mixed case; text always prints upper case, and a reparsed id must
  // hash the same as the original.
  const auto lower = Uuid::parse("0d9c2a4e-8b1f-4c3a-9e2d-5f6a7b8c9d0e");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->text(), "0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E");
  EXPECT_EQ(Uuid::parse("0D9c2A4e-8B1F-4c3a-9E2D-5f6A7B8C9D0E"), lower);
  EXPECT_EQ(std::hash<Uuid>{}(*Uuid::parse(lower->text())), std::hash<Uuid>{}(*lower));

  const Uuid id = Uuid::random();
  EXPECT_EQ(Uuid::parse(id.text()), id);
  // A default-constructed Uuid prints as all zero digits in the dashed form.
  EXPECT_EQ(Uuid{}.text(), "00000000-0000-0000-0000-000000000000");
}

// Digits are judged several at a time: every byte value, at every place, is taken or
// refused on its own, and every byte value writes and reads back.
TEST(UuidTest, EveryByteAtEveryPlaceIsJudgedAlone) {
  // The base text is 36 characters long, with dashes at places 8, 13, 18 and 23.
  const std::string base = "0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E";
  const auto hexValue = [](int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const Uuid original = *Uuid::parse(base);
  for (std::size_t place = 0; place < base.size(); ++place) {
    const bool dash = place == 8 || place == 13 || place == 18 || place == 23;
    // Which byte the place writes, and whether as its high digit.
    const std::size_t digitsBefore =
        place - (place > 8) - (place > 13) - (place > 18) - (place > 23);
    // All 256 byte values are tried at each place, including NUL and bytes outside ASCII.
    for (int c = 0; c < 256; ++c) {
      std::string text = base;
      text[place] = static_cast<char>(c);
      const auto parsed = Uuid::parse(text);
      const int value = hexValue(c);
      // At a dash place only '-' may parse, and at a digit place any byte that is not a hex digit
      // refuses the whole text.
      if (dash || value < 0) {
        EXPECT_EQ(parsed.has_value(), dash && c == '-') << place << " " << c;
        continue;
      }
      ASSERT_TRUE(parsed.has_value()) << place << " " << c;
      auto bytes = original.bytes();
      // The expected id is the original with one nibble replaced: the high nibble when
      // digitsBefore is even, the low nibble when it is odd.
      auto& byte = bytes[digitsBefore / 2];
      byte = digitsBefore % 2 == 0 ? static_cast<std::uint8_t>((value << 4) | (byte & 0x0F))
                                   : static_cast<std::uint8_t>((byte & 0xF0) | value);
      EXPECT_EQ(*parsed, Uuid(bytes)) << place << " " << c;
    }
  }
  // Sixteen ids of sixteen consecutive bytes cover every byte value 0 to 255, each written out and
  // read back.
  for (int first = 0; first < 256; first += 16) {
    std::array<std::uint8_t, 16> bytes{};
    for (int k = 0; k < 16; ++k) bytes[k] = static_cast<std::uint8_t>(first + k);
    const Uuid id(bytes);
    std::string appended = "x";
    // appendText must add to the existing content, which is shown by the "x" staying in front.
    id.appendText(appended);
    EXPECT_EQ(appended, "x" + id.text());
    EXPECT_EQ(Uuid::parse(id.text()), id);
  }
  // Bytes print in array order as two digits each, with dashes after bytes 4, 6, 8 and 10.
  EXPECT_EQ(Uuid(std::array<std::uint8_t, 16>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE,
                                              0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10})
                .text(),
            "01234567-89AB-CDEF-FEDC-BA9876543210");
}

struct MalformedUuid {
  std::string name;
  friend void PrintTo(const MalformedUuid& c, std::ostream* os) { *os << c.name; }
  std::string text;
};

class UuidRejectsTest : public testing::TestWithParam<MalformedUuid> {};

TEST_P(UuidRejectsTest, Malformed) {
  EXPECT_EQ(Uuid::parse(GetParam().text), std::nullopt);
}

// Many rows are 36 bytes long, the same as a valid text. Examples are the braces, leading space,
// sign and NUL rows, and the full-width row, where a 3-byte character replaces one digit and two
// digits are dropped (36 - 1 + 3 - 2 = 36). So refusal cannot rest on length alone.
INSTANTIATE_TEST_SUITE_P(
    Forms, UuidRejectsTest,
    testing::Values(MalformedUuid{"Empty", ""},
                    MalformedUuid{"OneShort", "0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0"},
                    MalformedUuid{"OneLong", "0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E0"},
                    MalformedUuid{"TrailingSpace", "0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E "},
                    MalformedUuid{"LeadingSpace", " 0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0"},
                    MalformedUuid{"NoDashes", "0D9C2A4E8B1F4C3A9E2D5F6A7B8C9D0E"},
                    MalformedUuid{"DashMoved", "0D9C2A4-E8B1F-4C3A-9E2D-5F6A7B8C9D0E"},
                    MalformedUuid{"UnderscoreForDash", "0D9C2A4E_8B1F-4C3A-9E2D-5F6A7B8C9D0E"},
                    MalformedUuid{"NotHex", "0D9C2A4G-8B1F-4C3A-9E2D-5F6A7B8C9D0E"},
                    MalformedUuid{"SignInGroup", "+D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E"},
                    MalformedUuid{"Braces", "{D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0}"},
                    MalformedUuid{"EmbeddedNul",
                                  std::string("0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0\0", 36)},
                    MalformedUuid{"FullWidthDigit", "０D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D"}),
    [](const auto& row) { return row.param.name; });

// ---- Text

struct TrimCase {
  std::string name;
  friend void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }
  std::string text;
  std::string trimmed;
};

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesWhiteSpaceAndLineBreaksAtBothEnds) {
  EXPECT_EQ(trimmed(GetParam().text), GetParam().trimmed);
}

// Unicode white space such as NEL, the line and paragraph separators and the ideographic space is
// trimmed. Zero-width space, byte order mark and other control characters are kept. Invalid bytes
// are kept while the spaces around them still go, and an incomplete multi-byte sequence at the end
// is not cut, so the space before it stays.
INSTANTIATE_TEST_SUITE_P(
    Characters, TrimTest,
    testing::Values(TrimCase{"Empty", "", ""}, TrimCase{"Plain", "Studio", "Studio"},
                    TrimCase{"SpacesAndNewline", "  Studio credits\n", "Studio credits"},
                    TrimCase{"InnerSpaceKept", "a \t b", "a \t b"},
                    TrimCase{"TabAndControls", "\t\x0B\x0C\r\nX\r\n", "X"},
                    TrimCase{"NoBreakSpace", "\u00A0X\u00A0", "X"},
                    TrimCase{"NextLine", "\u0085X\u0085", "X"},
                    TrimCase{"LineAndParagraphSeparators", "\u2028X\u2029", "X"},
                    TrimCase{"IdeographicSpace", "\u3000X\u3000", "X"},
                    TrimCase{"EnSpaceAndNarrowNoBreak", "\u2002\u202FX\u205F", "X"},
                    TrimCase{"OnlyWhiteSpace", " \t\n\u00A0\u3000\u2028", ""},
                    TrimCase{"ZeroWidthSpaceIsNotWhite", "\u200BX\u200B", "\u200BX\u200B"},
                    TrimCase{"ByteOrderMarkIsNotWhite", "\uFEFFX", "\uFEFFX"},
                    TrimCase{"OtherControlsAreNotWhite", "\x01X\x1F", "\x01X\x1F"},
                    TrimCase{"InvalidUtf8Kept", " \xFF\xC3 ", "\xFF\xC3"},
                    TrimCase{"TruncatedSequenceAtEnd", "X \xE3\x80", "X \xE3\x80"}),
    [](const auto& row) { return row.param.name; });

struct CountCase {
  std::string name;
  friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
  std::string text;
  std::size_t count;
};

class CharacterCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(CharacterCountTest, CountsUserPerceivedCharacters) {
  EXPECT_EQ(characterCount(GetParam().text), GetParam().count);
}

// Combining marks, joiner sequences, flag pairs, skin tones, CR LF and jamo sequences each count
// as one character, while each invalid byte counts alone: a, two bad bytes and b make 4. The "b"
// sits in its own literal because \x escapes take every following hex digit, and \xFEb would be a
// single escape.
INSTANTIATE_TEST_SUITE_P(
    Clusters, CharacterCountTest,
    testing::Values(CountCase{"Empty", "", 0}, CountCase{"Ascii", "Studio", 6},
                    CountCase{"ComposedAccent", "\u00E9", 1},
                    CountCase{"CombiningAccent", "e\u0301\u0323", 1},
                    CountCase{"FamilyZwjSequence",
                              "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1},
                    CountCase{"Flag", "\U0001F1EB\U0001F1F7", 1},
                    CountCase{"TwoFlags", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2},
                    CountCase{"SkinTone", "\U0001F44D\U0001F3FD", 1}, CountCase{"CrLf", "\r\n", 1},
                    CountCase{"HangulJamo", "\u1100\u1161\u11A8", 1},
                    CountCase{"InvalidBytesStillCount",
                              "a\xFF\xFE"
                              "b",
                              4}),
    [](const auto& row) { return row.param.name; });

// ---- Validation

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
// A family sequence and a flag are each one character but many bytes, so the Name80/81 family and
// flag rows show that the limit counts characters rather than bytes.
const std::string kFlag = "\U0001F1EB\U0001F1F7";

// Fixed id and a single entry 100 seconds after activation. The later tests change exactly one
// field of this pool.
Pool validPool() {
  return Pool{
      .id = *Uuid::parse("0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E"),
      .name = "Studio credits",
      .capacity = 60,
      .rule = ResetRule::subscriptionMonth,
      .zoneID = "Europe/Paris",
      .activated = Instant::fromReference(700'000'000.0),
      .uses = {Use{Uuid::random(), Instant::fromReference(700'000'100.0), 5}},
  };
}

struct ValidateCase {
  std::string name;
  friend void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }
  // A plain function pointer: the captureless lambdas in the table convert to it.
  void (*change)(Pool&);
  bool valid;
};

class ValidateTest : public testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTest, AcceptsOrRefusesAsAWhole) {
  Pool pool = validPool();
  GetParam().change(pool);
  const auto result = pool.validate();
  if (GetParam().valid) {
    EXPECT_TRUE(result.has_value());
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), PoolError::invalid);
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Name rows: a name that trims to nothing is refused, a zero-width space counts as content, and
// the 80-character limit applies to the name as held. Capacity must lie within 1 to 10,000,000,
// the zone must be known exactly as written (links and Etc offsets included), and the activation
// must be finite.
INSTANTIATE_TEST_SUITE_P(
    Rules, ValidateTest,
    testing::Values(
        ValidateCase{"Baseline", [](Pool&) {}, true},
        // Name
        ValidateCase{"EmptyName", [](Pool& p) { p.name = ""; }, false},
        ValidateCase{"SpacesOnlyName", [](Pool& p) { p.name = "   "; }, false},
        ValidateCase{"LineBreaksOnlyName", [](Pool& p) { p.name = "\t\r\n\u2028\u0085"; }, false},
        ValidateCase{"NoBreakSpaceOnlyName", [](Pool& p) { p.name = "\u00A0\u3000"; }, false},
        ValidateCase{"ZeroWidthSpaceName", [](Pool& p) { p.name = "\u200B"; }, true},
        ValidateCase{"NameWithSpacesAround", [](Pool& p) { p.name = "  x  "; }, true},
        ValidateCase{"Name80", [](Pool& p) { p.name = repeat("a", 80); }, true},
        ValidateCase{"Name81", [](Pool& p) { p.name = repeat("a", 81); }, false},
        ValidateCase{"Name80Families", [](Pool& p) { p.name = repeat(kFamily, 80); }, true},
        ValidateCase{"Name81Families", [](Pool& p) { p.name = repeat(kFamily, 81); }, false},
        ValidateCase{"Name80Flags", [](Pool& p) { p.name = repeat(kFlag, 80); }, true},
        ValidateCase{"Name81Flags", [](Pool& p) { p.name = repeat(kFlag, 81); }, false},
        // Counted as held, before trimming.
        ValidateCase{"Name80PlusSpace", [](Pool& p) { p.name = repeat("a", 80) + " "; }, false},
        // Capacity
        ValidateCase{"Capacity1", [](Pool& p) { p.capacity = 1; }, true},
        ValidateCase{"Capacity10M", [](Pool& p) { p.capacity = 10'000'000; }, true},
        ValidateCase{"Capacity0", [](Pool& p) { p.capacity = 0; }, false},
        ValidateCase{"CapacityNegative", [](Pool& p) { p.capacity = -5; }, false},
        ValidateCase{"Capacity10MPlus1", [](Pool& p) { p.capacity = 10'000'001; }, false},
        ValidateCase{"CapacityMin",
                     [](Pool& p) { p.capacity = std::numeric_limits<std::int64_t>::min(); }, false},
        // Zone
        ValidateCase{"ZoneEmpty", [](Pool& p) { p.zoneID = ""; }, false},
        ValidateCase{"ZoneUnknown", [](Pool& p) { p.zoneID = "Mars/Olympus_Mons"; }, false},
        ValidateCase{"ZoneWithSpace", [](Pool& p) { p.zoneID = " Europe/Paris"; }, false},
        ValidateCase{"ZoneUTC", [](Pool& p) { p.zoneID = "UTC"; }, true},
        ValidateCase{"ZoneLink", [](Pool& p) { p.zoneID = "US/Pacific"; }, true},
        ValidateCase{"ZoneEtcOffset", [](Pool& p) { p.zoneID = "Etc/GMT-14"; }, true},
        // Activation
        ValidateCase{"ActivatedNaN", [](Pool& p) { p.activated = Instant::fromReference(kNaN); },
                     false},
        ValidateCase{"ActivatedInfinite",
                     [](Pool& p) { p.activated = Instant::fromReference(-kInf); }, false},
        // Entries
        ValidateCase{"EntryZeroUnits",
                     [](Pool& p) {
                       // Instant{} is just a filler time here, so the zero units are what gets
                       // this entry refused.
                       p.uses.push_back({Uuid::random(), {}, 0});
                     },
                     false},
        ValidateCase{"EntryNegativeUnits",
                     [](Pool& p) {
                       p.uses.push_back({Uuid::random(), {}, -1});
                     },
                     false},
        ValidateCase{"Entry10MPlus1Units",
                     [](Pool& p) {
                       p.uses.push_back({Uuid::random(), {}, 10'000'001});
                     },
                     false},
        ValidateCase{"Entry10MUnits",
                     [](Pool& p) {
                       p.uses.push_back({Uuid::random(), {}, 10'000'000});
                     },
                     true},
        ValidateCase{"EntryAtNaN",
                     [](Pool& p) {
                       p.uses.push_back({Uuid::random(), Instant::fromReference(kNaN), 1});
                     },
                     false},
        ValidateCase{"EntryAtInfinite",
                     [](Pool& p) {
                       p.uses.push_back({Uuid::random(), Instant::fromReference(kInf), 1});
                     },
                     false},
        ValidateCase{"EntryBeforeActivation",
                     [](Pool& p) {
                       // Accepted although the rule is subscriptionMonth: validate does not apply
                       // the early-entry refusal that record applies.
                       p.uses.push_back({Uuid::random(), Instant{}, 1});
                     },
                     true},
        ValidateCase{"EntriesShareAnId", [](Pool& p) { p.uses.push_back(p.uses.front()); }, true},
        ValidateCase{"NoEntries", [](Pool& p) { p.uses.clear(); }, true}),
    [](const auto& row) { return row.param.name; });

// ---- Sample book

TEST(SampleTest, ExplainsRollingWithThreeEntries) {
  // Fixes TZ for this test so the zone reported by the sample is the one expected below, on any
  // machine.
  ScopedTZ tz("Europe/Paris");
  // Expected times: activation 86400 s before now, and entries 14400, 9000 and 3600 s before now
  // (4 h, 2.5 h, 1 h). That makes 25 of 60 units in the last five hours.
  const Instant now = Instant::fromReference(760'000'000.25);
  const PoolBook book = PoolBook::sample(now);

  EXPECT_EQ(book.version, 1);
  ASSERT_EQ(book.pools.size(), 1U);
  const Pool& pool = book.pools.front();
  EXPECT_TRUE(pool.validate().has_value());
  EXPECT_EQ(pool.name, "Studio credits");
  EXPECT_EQ(pool.capacity, 60);
  EXPECT_EQ(pool.rule, ResetRule::rolling);
  EXPECT_EQ(pool.zoneID, "Europe/Paris");
  EXPECT_EQ(pool.activated, now - Seconds(86400.0));

  ASSERT_EQ(pool.uses.size(), 3U);
  EXPECT_EQ(pool.uses[0].units, 12);
  EXPECT_EQ(pool.uses[0].at, now - Seconds(14400.0));
  EXPECT_EQ(pool.uses[1].units, 8);
  EXPECT_EQ(pool.uses[1].at, now - Seconds(9000.0));
  EXPECT_EQ(pool.uses[2].units, 5);
  EXPECT_EQ(pool.uses[2].at, now - Seconds(3600.0));

  // Four distinct ids collapse to a set of size 4. A second sample built at the same instant must
  // still get a new pool id.
  const std::set<Uuid> ids{pool.id, pool.uses[0].id, pool.uses[1].id, pool.uses[2].id};
  EXPECT_EQ(ids.size(), 4U);
  EXPECT_NE(PoolBook::sample(now).pools.front().id, pool.id);
}

// ---- Whole numbers

struct WholeNumberCase {
  std::string name;
  friend void PrintTo(const WholeNumberCase& c, std::ostream* os) { *os << c.name; }
  std::string text;
  std::optional<std::int64_t> value;
};

class WholeNumberTest : public testing::TestWithParam<WholeNumberCase> {};

TEST_P(WholeNumberTest, ReadsSignAndAsciiDigitsOnly) {
  // Only ASCII digits with one optional sign are read, across the exact int64 range, with any
  // number of leading zeros. The embedded-NUL row is 3 bytes long, so the NUL is part of the text
  // and refuses it.
  EXPECT_EQ(readWholeNumber(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WholeNumberTest,
    testing::Values(WholeNumberCase{"Plain", "250", 250}, WholeNumberCase{"PlusSign", "+250", 250},
                    WholeNumberCase{"MinusSign", "-250", -250},
                    WholeNumberCase{"LeadingZeros", "0100", 100}, WholeNumberCase{"Zero", "0", 0},
                    WholeNumberCase{"MinusZero", "-0", 0},
                    WholeNumberCase{"LeadingSpace", " 250", std::nullopt},
                    WholeNumberCase{"TrailingSpace", "250 ", std::nullopt},
                    WholeNumberCase{"GroupSeparator", "1,000", std::nullopt},
                    WholeNumberCase{"DecimalPoint", "2.5", std::nullopt},
                    WholeNumberCase{"Empty", "", std::nullopt},
                    WholeNumberCase{"LoneMinus", "-", std::nullopt},
                    WholeNumberCase{"LonePlus", "+", std::nullopt},
                    WholeNumberCase{"TwoSigns", "+-5", std::nullopt},
                    WholeNumberCase{"Exponent", "1e3", std::nullopt},
                    WholeNumberCase{"Hex", "0x10", std::nullopt},
                    WholeNumberCase{"Largest", "9223372036854775807", 9223372036854775807},
                    WholeNumberCase{"OnePastLargest", "9223372036854775808", std::nullopt},
                    WholeNumberCase{"Smallest", "-9223372036854775808",
                                    std::numeric_limits<std::int64_t>::min()},
                    WholeNumberCase{"OnePastSmallest", "-9223372036854775809", std::nullopt},
                    WholeNumberCase{"ManyLeadingZeros", "000000000000000000000000042", 42},
                    WholeNumberCase{"ArabicIndicDigits", "\u0662\u0665\u0660", std::nullopt},
                    WholeNumberCase{"FullWidthDigits", "\uFF12\uFF15", std::nullopt},
                    WholeNumberCase{"EmbeddedNul", std::string("25\0", 3), std::nullopt}),
    [](const auto& row) { return row.param.name; });

// ---- Time zones

TEST(TimeZonesTest, KnowsZonesAndLinksOnly) {
  EXPECT_TRUE(isKnownZone("America/New_York"));
  EXPECT_TRUE(isKnownZone("UTC"));
  EXPECT_TRUE(isKnownZone("US/Pacific"));
  EXPECT_FALSE(isKnownZone(""));
  EXPECT_FALSE(isKnownZone("Mars/Olympus_Mons"));
  EXPECT_FALSE(isKnownZone("../../etc/passwd"));
  // The explicit length 4 keeps the NUL inside the view, so a name with a NUL after "UTC" must not
  // be taken as "UTC".
  EXPECT_FALSE(isKnownZone(std::string_view("UTC\0", 4)));
  // Looked up one by one, the database's other files are still no zones.
  for (const char* notAZone :
       {"zone.tab", "tzdata.zi", "leapseconds", "Factory", "posixrules", "posix/Europe/Paris",
        "right/UTC", "Europe/../Europe/Paris", "./UTC", "Europe//Paris", "Europe", "/etc/localtime",
        "/usr/share/zoneinfo/UTC", "Europe/Paris/"}) {
    EXPECT_FALSE(isKnownZone(notAZone)) << notAZone;
  }
}

// The zone list still reads the whole database; a lookup reads only the zone's own file.
TEST(TimeZonesTest, ListAndLookupAgree) {
  const auto list = zoneList("UTC");
  for (const char* name : {"Etc/GMT+1", "America/Argentina/Buenos_Aires", "Asia/Tehran", "GMT0"}) {
    // Each name must appear exactly once in the list and must also pass the single-name lookup.
    EXPECT_EQ(std::ranges::count(list, name), 1) << name;
    EXPECT_TRUE(isKnownZone(name)) << name;
  }
}

// The list walks the database itself; it offers what the date library's own reading of the
// system database offers, no more (no tables, no posix/ or right/ copies) and no less.
TEST(TimeZonesTest, ListIsTheDatabasesZones) {
  std::vector<std::string> expected;
  // The expected list is built from the date library's own database, minus "localtime" and plus
  // "UTC", sorted and deduplicated.
  for (const auto& zone : date::get_tzdb().zones) {
    if (zone.name() != "localtime") expected.emplace_back(zone.name());
  }
  expected.emplace_back("UTC");
  std::ranges::sort(expected);
  // ranges::unique moves the duplicates to the tail and returns that tail as a subrange; its begin
  // is where the erase starts.
  expected.erase(std::ranges::unique(expected).begin(), expected.end());
  EXPECT_EQ(zoneList("UTC"), expected);
}

// A wall time is read with the offset before it: the first of two repeated hours, and the
// hour before a skipped one, which moves the time on by the jump.
TEST(TimeZonesTest, WallTimeOffsetTakesTheOffsetBefore) {
  // Returns local wall-clock seconds for a day in 2025, counted from the local epoch, not a UTC
  // instant.
  const auto wall = [](int month, int day, int hour, int minute) {
    const auto local = date::local_days{date::year{2025} / month / day} + std::chrono::hours{hour} +
                       std::chrono::minutes{minute};
    return std::int64_t{std::chrono::seconds{local.time_since_epoch()}.count()};
  };
  using std::chrono::seconds;
  // Berlin runs at +1 h in winter and +2 h in summer.
  EXPECT_EQ(wallTimeOffset("Europe/Berlin", wall(1, 15, 12, 0)), seconds{3600});
  EXPECT_EQ(wallTimeOffset("Europe/Berlin", wall(7, 15, 12, 0)), seconds{7200});
  // On 30 March 2025 Berlin jumps from 02:00 to 03:00, so 02:30 does not exist and takes the
  // winter offset of 3600 s.
  EXPECT_EQ(wallTimeOffset("Europe/Berlin", wall(3, 30, 2, 30)), seconds{3600});   // skipped
  // On 26 October 2025 the hour from 02:00 repeats, and the first pass is still at the summer
  // offset of 7200 s.
  EXPECT_EQ(wallTimeOffset("Europe/Berlin", wall(10, 26, 2, 30)), seconds{7200});  // repeated
  EXPECT_EQ(wallTimeOffset("UTC", wall(3, 30, 2, 30)), seconds{0});
  // An unknown zone gives no offset at all instead of a default.
  EXPECT_EQ(wallTimeOffset("Mars/Olympus_Mons", wall(3, 30, 2, 30)), std::nullopt);
}

TEST(TimeZonesTest, ListOffersChosenAndUtcOnceInCodePointOrder) {
  // The unknown name is still listed once, so a stored zone stays selectable even when the
  // database lacks it.
  for (std::string chosen : {"Mars/Olympus_Mons", "Europe/Paris", "UTC"}) {
    SCOPED_TRACE(chosen);
    const auto list = zoneList(chosen);
    EXPECT_TRUE(std::ranges::is_sorted(list));
    EXPECT_EQ(std::ranges::adjacent_find(list), list.end()) << "a name repeats";
    EXPECT_EQ(std::ranges::count(list, chosen), 1);
    EXPECT_EQ(std::ranges::count(list, "UTC"), 1);
    EXPECT_EQ(std::ranges::count(list, "US/Pacific"), 1);
    EXPECT_EQ(std::ranges::count(list, "localtime"), 0) << "means another zone on each machine";
    for (const auto& name : list) EXPECT_FALSE(name.empty());
    const auto position = [&](std::string_view name) {
      return std::ranges::find(list, name) - list.begin();
    };
    // The order is byte order: 'g' sorts before 'u', '+' (0x2B) before '-' (0x2D), and 'S' before
    // 'T' in US/Pacific and UTC.
    EXPECT_LT(position("America/Argentina/Buenos_Aires"), position("America/Aruba"));
    EXPECT_LT(position("Etc/GMT+1"), position("Etc/GMT-1"));
    EXPECT_LT(position("US/Pacific"), position("UTC"));
  }
}

TEST(TimeZonesTest, EveryListedZoneIsKnown) {
  const auto list = zoneList("UTC");
  // A floor on the size, so that an empty or cut-short list fails even though every listed name is
  // known.
  EXPECT_GT(list.size(), 300U);
  for (const auto& name : list) EXPECT_TRUE(isKnownZone(name)) << name;
}

struct CurrentZoneCase {
  std::string name;
  friend void PrintTo(const CurrentZoneCase& c, std::ostream* os) { *os << c.name; }
  std::string tz;
  std::string zone;
};

class CurrentZoneTest : public testing::TestWithParam<CurrentZoneCase> {};

TEST_P(CurrentZoneTest, HonoursTZ) {
  ScopedTZ tz(GetParam().tz);
  EXPECT_EQ(currentZoneID(), GetParam().zone);
}

// A leading colon and a zoneinfo directory prefix are stripped, and an empty TZ gives UTC.
INSTANTIATE_TEST_SUITE_P(
    Values, CurrentZoneTest,
    testing::Values(CurrentZoneCase{"ZoneName", "Asia/Tokyo", "Asia/Tokyo"},
                    CurrentZoneCase{"ColonPrefixed", ":Australia/Sydney", "Australia/Sydney"},
                    CurrentZoneCase{"Link", "US/Pacific", "US/Pacific"},
                    CurrentZoneCase{"ZoneinfoPath", ":/usr/share/zoneinfo/Europe/Berlin",
                                    "Europe/Berlin"},
                    CurrentZoneCase{"PathWithoutColon", "/usr/share/zoneinfo/America/Chicago",
                                    "America/Chicago"},
                    CurrentZoneCase{"EmptyMeansUtc", "", "UTC"}),
    [](const auto& row) { return row.param.name; });

TEST(CurrentZoneFallbackTest, TZWithoutAZoneNameGivesTheSystemZone) {
  std::string system;
  {
    ScopedTZ unset(std::nullopt);
    system = currentZoneID();
  }
  EXPECT_TRUE(isKnownZone(system)) << system;
  // Unknown names, a POSIX rule string, a lone colon, a path outside the database and
  // /etc/localtime all fall back to the system zone.
  for (std::string tz :
       {"Mars/Olympus_Mons", "EST5EDT,M3.2.0,M11.1.0", ":", "/nowhere/at/all", ":/etc/localtime"}) {
    ScopedTZ scoped(tz);
    EXPECT_EQ(currentZoneID(), system) << tz;
  }
}

}  // namespace
}  // namespace quorvel
