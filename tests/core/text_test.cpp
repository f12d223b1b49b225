// Numbers as the boxes show them.
#include "core/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace vantora {
namespace {

struct FixedCase {
  const char* name;
  double v;
  int decimals;
  const char* want;
};
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

// Expected texts by hand: the number as written, a half rounded away from zero.
constexpr FixedCase kFixedCases[] = {
    {"OneDecimal", 4.84, 1, "4.8"},
    {"HalfUp", 4.25, 1, "4.3"},
    {"HalfWrittenBelowInBinary", 4.35, 1, "4.4"},
    {"HalfOfATenth", 0.05, 1, "0.1"},
    {"HalfOfAHundredth", 2.675, 2, "2.68"},
    {"QuarterTenths", 0.25, 1, "0.3"},
    {"BelowHalf", 0.045, 1, "0.0"},
    {"CarryIntoTheWholeNumber", 9.95, 1, "10.0"},
    {"CarryFromNothing", 0.5, 0, "1"},
    {"IndexJustBelowOneAndAHalf", 3.3 / 2.2, 2, "1.50"},
    {"LongComputedValue", 3.3124999999999996, 2, "3.31"},
    {"WholeNumberGetsItsDecimal", 8, 1, "8.0"},
    {"Empty", 0, 1, "0.0"},
    {"NegativeZeroIsZero", -0.01, 1, "0.0"},
    {"NegativeHalf", -0.05, 1, "-0.1"},
    {"TwoDecimals", 3.4783, 2, "3.48"},
    {"NoDecimals", 2.5, 0, "3"},
    {"DecimalsAreCapped", 1.0 / 3, 9, "0.333333"},
    {"Huge", 1e20, 1, "100000000000000000000.0"},
    {"Tiny", 5e-324, 2, "0.00"},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 1, ""},
    {"Infinite", std::numeric_limits<double>::infinity(), 1, ""},
};

class FormatFixedTest : public testing::TestWithParam<FixedCase> {};
TEST_P(FormatFixedTest, AsTheBoxShowsIt) {
  EXPECT_EQ(FormatFixed(GetParam().v, GetParam().decimals), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Core, FormatFixedTest, testing::ValuesIn(kFixedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShownValue, IsThePrintedNumber) {
  EXPECT_EQ(ShownValue(3.3 / 2.2, 2), 1.5);
  EXPECT_EQ(ShownValue(6.0999999, 2), 6.1);
  EXPECT_EQ(ShownValue(4.25, 1), 4.3);
}

TEST(FormatShortest, ReadsBackAsTheValue) {
  EXPECT_EQ(FormatShortest(0.93), "0.93");
  EXPECT_EQ(FormatShortest(6), "6");
  EXPECT_EQ(FormatShortest(200000), "200000") << "never an exponent";
  EXPECT_EQ(FormatShortest(0.00001), "0.00001");
  EXPECT_EQ(FormatShortest(-1.7e308), "-1.7e+308") << "no 309 digits";
  EXPECT_EQ(FormatShortest(1e-300), "1e-300");
  EXPECT_EQ(FormatShortest(std::numeric_limits<double>::infinity()), "");
}

TEST(Utf8SequenceLength, TakesWellFormedSequencesOnly) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"a", 1},
      {"\xC3\xBC", 2},          // ü
      {"\xE2\x82\xAC", 3},      // €
      {"\xF0\x9F\x98\x80", 4},  // U+1F600
      {"\xC3\xBCx", 2},         // only the first sequence counts
      {"", 0},
      {"\xC3", 0},                      // cut off
      {"\xC0\xAF", 0},                  // overlong '/'
      {"\xE0\x80\xAF", 0},              // overlong, three bytes
      {"\xED\xA0\x80", 0},              // a surrogate
      {"\xF4\x90\x80\x80", 0},          // above U+10FFFF
      {"\x80", 0},                      // a continuation byte alone
      {"\xE2\x28\xA1", 0},              // a second byte out of range
      {"\xFC\x80\x80\x80\x80\x80", 0},  // no such lead byte
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(Utf8SequenceLength(bytes), want) << bytes;
}

TEST(Counted, TakesTheNounForTheNumber) {
  EXPECT_EQ(Counted(0, "case", "cases"), "0 cases");
  EXPECT_EQ(Counted(1, "case", "cases"), "1 case");
  EXPECT_EQ(Counted(2, "entry is", "entries are"), "2 entries are");
}

TEST(CellForMessage, ShortPrintableAndUnambiguous) {
  struct Case {
    const char* name;
    std::string cell;
    std::string want;
  };
  const Case kCases[] = {
      {"Plain", "4,8", "'4,8'"},
      {"Umlaut", "M\xC3\xBCller", "'M\xC3\xBCller'"},
      {"Nul", std::string("a\0b", 3), "'a\\0b'"},
      {"Controls", "\t\r\n\x1b", "'\\t\\r\\n\\x1b'"},
      {"Backslash", "a\\n", "'a\\\\n'"},
      {"NotUtf8", "Gesamteiwei\xDF", "'Gesamteiwei\\xdf'"},
      {"FortyKept", std::string(40, 'x'), "'" + std::string(40, 'x') + "'"},
      {"LongCut", std::string(10'000'000, 'x'),
       "'" + std::string(40, 'x') + "...' (10000000 bytes)"},
      // A cut never splits a character: 39 letters, then a two-byte one, then more.
      {"CutAfterWholeCharacter", std::string(39, 'x') + "\xC3\xBC" + "yyy",
       "'" + std::string(39, 'x') + "\xC3\xBC...' (44 bytes)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CellForMessage(c.cell), c.want);
  }
}

}  // namespace
}  // namespace vantora
