// Numbers as the boxes show them.
#include "core/number_text.h"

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

// Expected texts by hand: the scaled value is rounded to the nearest whole number, a tie to
// the even neighbour.
constexpr FixedCase kFixedCases[] = {
    {"OneDecimal", 4.84, 1, "4.8"},
    {"TieToEvenDown", 0.25, 1, "0.2"},  // 2.5 tenths
    {"TieToEvenUp", 0.75, 1, "0.8"},    // 7.5 tenths
    {"WholeNumberGetsItsDecimal", 8, 1, "8.0"},
    {"Empty", 0, 1, "0.0"},
    {"NegativeZeroIsZero", -0.01, 1, "0.0"},
    {"TwoDecimals", 3.4783, 2, "3.48"},
    {"NoDecimals", 2.5, 0, "2"},
    {"DecimalsAreCapped", 1.0 / 3, 9, "0.333333"},
    {"Huge", 1e20, 1, "100000000000000000000.0"},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 1, ""},
    {"Infinite", std::numeric_limits<double>::infinity(), 1, ""},
};

class FormatFixedTest : public testing::TestWithParam<FixedCase> {};
TEST_P(FormatFixedTest, AsTheBoxShowsIt) {
  EXPECT_EQ(FormatFixed(GetParam().v, GetParam().decimals), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Core, FormatFixedTest, testing::ValuesIn(kFixedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantora
