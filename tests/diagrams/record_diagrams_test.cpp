// The texts the boxes show for a record, from which the record's diagrams are drawn.
#include "diagrams/record_diagrams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

struct FixedCase {
  const char* name;
  double v;
  int decimals;
  const char* want;
};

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
INSTANTIATE_TEST_SUITE_P(RecordDiagrams, FormatFixedTest, testing::ValuesIn(kFixedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordBoxTexts, ShownQuotientsAndAge) {
  Record r;
  r.SetFloat(FieldIndex("ALB_Q"), 4.84);
  r.SetFloat(FieldIndex("IGG_Q"), 10);
  r.SetFloat(FieldIndex("FLCK_Q"), 12.35);
  r.SetInt(FieldIndex("AGE"), 45);
  const RecordBoxTexts t = BoxTextsOf(r);
  EXPECT_EQ(t.alb_q, "4.8");
  EXPECT_EQ(t.igg_q, "10.0");
  EXPECT_EQ(t.iga_q, "0.0");
  EXPECT_EQ(t.flck_q, "12.3");  // 123.5 tenths, stored just below: 12.3
  EXPECT_EQ(t.age, "45");
  EXPECT_EQ(BoxTextsOf(Record()).age, "") << "an empty age box shows nothing";
  EXPECT_EQ(t.Flck().Alb_Q, "4.8");
  EXPECT_EQ(t.Ig().EdtPointSize, "") << "the default marker";
}

}  // namespace
}  // namespace vantora
