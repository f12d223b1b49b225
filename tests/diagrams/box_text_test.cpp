// Reading the numbers that the boxes display, with the user's decimal separator.
#include "diagrams/box_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

struct DecimalCase {
  const char* name;
  const char* text;
  char separator;
  std::optional<double> want;
};

const DecimalCase kDecimalCases[] = {
    {"OneDecimal", "8.0", '.', 8.0},
    {"GermanComma", "8,0", ',', 8.0},
    {"PointIsNotTheGermanSeparator", "8.0", ',', std::nullopt},
    {"CommaIsNotTheEnglishSeparator", "8,0", '.', std::nullopt},
    {"Whole", "40", '.', 40.0},
    {"BlanksAndControlsTrimmed", " \t12.5\r\n", '.', 12.5},
    {"Negative", "-3.5", '.', -3.5},
    {"PlusSign", "+3.5", '.', 3.5},
    {"LeadingSeparator", ".5", '.', 0.5},
    {"TrailingSeparator", "5.", '.', 5.0},
    {"Exponent", "1.5E2", '.', 150.0},
    {"NegativeExponent", "15e-1", '.', 1.5},
    {"Empty", "", '.', std::nullopt},
    {"OnlyBlanks", "   ", '.', std::nullopt},
    {"OnlySign", "-", '.', std::nullopt},
    {"OnlySeparator", ".", '.', std::nullopt},
    {"TwoSeparators", "1.2.3", '.', std::nullopt},
    {"Grouping", "1,000.5", '.', std::nullopt},
    {"InnerBlank", "1 000", '.', std::nullopt},
    {"Letters", "abc", '.', std::nullopt},
    {"TrailingLetters", "12kg", '.', std::nullopt},
    {"ExponentWithoutDigits", "1e", '.', std::nullopt},
    {"Infinity", "inf", '.', std::nullopt},
    {"NaN", "nan", '.', std::nullopt},
    {"Hex", "0x10", '.', std::nullopt},
    {"Overflow", "1e999", '.', std::nullopt},
    {"DoubleSign", "+-1", '.', std::nullopt},
};

class Decimal : public testing::TestWithParam<DecimalCase> {};

TEST_P(Decimal, ParsesWithTheLocaleSeparator) {
  const DecimalCase& c = GetParam();
  const NumberLocale locale{c.separator};
  EXPECT_EQ(ParseDecimal(c.text, locale), c.want);
  // What the diagrams read: not a number gives 0.
  EXPECT_EQ(ReadBoxNumber(c.text, locale), c.want.value_or(0));
}

INSTANTIATE_TEST_SUITE_P(Diagrams, Decimal, testing::ValuesIn(kDecimalCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WholeCase {
  const char* name;
  const char* text;
  std::optional<std::int32_t> want;
};

const WholeCase kWholeCases[] = {
    {"Plain", "50", 50},
    {"Trimmed", " 3 ", 3},
    {"Zero", "0", 0},
    {"Negative", "-4", -4},
    {"Plus", "+7", 7},
    {"Largest", "2147483647", 2147483647},
    {"Smallest", "-2147483648", -2147483647 - 1},
    {"TooLarge", "2147483648", std::nullopt},
    {"Empty", "", std::nullopt},
    {"Decimal", "5.0", std::nullopt},
    {"Letters", "five", std::nullopt},
    {"DoubleSign", "+-5", std::nullopt},
    {"PlusPlus", "++5", std::nullopt},
};

class Whole : public testing::TestWithParam<WholeCase> {};

TEST_P(Whole, Parses32BitWholeNumbers) {
  EXPECT_EQ(ParseWhole32(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, Whole, testing::ValuesIn(kWholeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantora
