// The coordinate mappings of both diagrams and how a coordinate becomes an integer.
#include "diagrams/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/limits.h"
#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Axis { kX, kY };

struct MappingCase {
  const char* name;
  Axis axis;
  IGX_art panel;
  double quotient;
  double want;  // unrounded, to 3 decimals; NaN when only the integer is checked
  std::int64_t want_written;
};

// Expected values are the worked examples of the diagram geometry (x: 1200 / log10(150) units
// per decade less 50; y: 1000 / (log10(170) + 0.6) per decade up from the baseline).
constexpr MappingCase kMappingCases[] = {
    {"XOfZeroClampsTo1_5", Axis::kX, I_IgG, 0, 47.105, 47},
    {"XOfOneClampsTo1_5", Axis::kX, I_IgG, 1.0, 47.105, 47},
    {"XAtClamp", Axis::kX, I_IgG, 1.5, 47.105, 47},
    {"XOfNegativeClamps", Axis::kX, I_IgG, -8, 47.105, 47},
    {"XOfNaNClamps", Axis::kX, I_IgG, kNaN, 47.105, 47},
    {"XOf2", Axis::kX, I_IgG, 2, 116.002, 116},
    {"XOf3", Axis::kX, I_IgG, 3, 213.107, 213},
    {"XOf50", Axis::kX, I_IgG, 50, 886.893, 887},
    {"XOf150IsRightEdge", Axis::kX, I_IgG, 150, 1150.0, 1150},
    {"XIsTheSameInEveryPanel", Axis::kX, i_IgM, 50, 886.893, 887},
    {"XAboveScaleIsNotClipped", Axis::kX, I_IgG, 1000, 1604.342, 1604},
    {"YOfZeroClampsTo0_3", Axis::kY, I_IgG, 0, 1122.753, 1123},
    {"YOfNaNClamps", Axis::kY, I_IgG, kNaN, 1122.753, 1123},
    {"YOfNegativeClamps", Axis::kY, I_IgG, -1, 1122.753, 1123},
    {"YOf0_5", Axis::kY, I_IgG, 0.5, 1044.374, 1044},
    {"YOf1", Axis::kY, I_IgG, 1, 938.019, 938},
    {"YOf150", Axis::kY, I_IgG, 150, 169.205, 169},
    {"YOf170IsThousandAboveBaseline", Axis::kY, I_IgG, 170, 150.0, 150},
    {"YOf1InIgA", Axis::kY, I_IgA, 1, 2038.019, 2038},
    {"YOf1InIgM", Axis::kY, i_IgM, 1, 3138.019, 3138},
    {"YOfCeaUsesOffsetZero", Axis::kY, I_CEA, 1, -161.981, -162},
    {"YOfMillionIsNegative", Axis::kY, I_IgG, 1'000'000, -1181.786, -1182},
};

class Mapping : public testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, GivesTheCoordinateAndItsWrittenInteger) {
  const MappingCase& c = GetParam();
  const double v =
      c.axis == Axis::kX ? wert_dot_x(c.quotient, c.panel) : wert_dot_y(c.quotient, c.panel);
  EXPECT_NEAR(v, c.want, 0.0006);
  EXPECT_EQ(Coordinate(v), c.want_written);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, Mapping, testing::ValuesIn(kMappingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mapping, PanelOffsetsAndBaselines) {
  EXPECT_EQ(Offset_y[I_None], 0);
  EXPECT_EQ(Offset_y[I_Alb], 0);
  EXPECT_EQ(Offset_y[I_IgG] + 50, 1150);
  EXPECT_EQ(Offset_y[I_IgA] + 50, 2250);
  EXPECT_EQ(Offset_y[i_IgM] + 50, 3350);
  EXPECT_EQ(Offset_y[I_CEA], 0);
}

struct RoundCase {
  const char* name;
  double in;
  std::int64_t want;
};

constexpr RoundCase kRoundCases[] = {
    {"TieDownToEven", 212.5, 212},
    {"TieUpToEven", 213.5, 214},
    {"SmallTieToEven", 2.5, 2},
    {"NegativeTieToEven", -1.5, -2},
    {"NegativeTieUpToEven", -2.5, -2},
    {"JustBelowHalf", 0.49999999999999994, 0},
    {"JustAboveHalf", 212.50000000000003, 213},
    {"Negative", -1181.79, -1182},
    {"NaNIsZero", kNaN, 0},
    {"InfinityIsHeld", kInf, kCoordinateLimit},
    {"MinusInfinityIsHeld", -kInf, -kCoordinateLimit},
    {"HugeIsHeld", 1e300, kCoordinateLimit},
    {"AtTheLimit", 1e15, kCoordinateLimit},
    {"JustInsideTheLimit", 999'999'999'999'999.0, 999'999'999'999'999},
};

class Rounding : public testing::TestWithParam<RoundCase> {};

TEST_P(Rounding, WholeNumberTieToEvenHeldInRange) {
  const RoundCase& c = GetParam();
  EXPECT_EQ(Coordinate(c.in), c.want);
  EXPECT_EQ(Coordinate(static_cast<long double>(c.in)), c.want);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, Rounding, testing::ValuesIn(kRoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The integer path of Coordinate(double) must be the system's one rounding rule.
TEST(Rounding, AgreesWithRoundToWholeOnTiesAndRandomValues) {
  for (int k = -5000; k <= 5000; ++k) {
    const double tie = k + 0.5;
    ASSERT_EQ(Coordinate(tie), static_cast<std::int64_t>(RoundToWhole(tie))) << tie;
  }
  std::mt19937_64 rng(20240607);
  std::uniform_real_distribution<double> dist(-1e7, 1e7);
  for (int i = 0; i < 20000; ++i) {
    const double v = dist(rng);
    ASSERT_EQ(Coordinate(v), static_cast<std::int64_t>(RoundToWhole(v))) << v;
  }
}

TEST(FlckScale, ValuesComputedOnce) {
  const FlckScale s = ComputeFlckScale();
  EXPECT_NEAR(s.y_scale, 4241.10051, 1e-5);
  EXPECT_NEAR(s.x_scale, 3911.29191, 1e-5);
  EXPECT_EQ(s.y_shift, 1182);
}

struct FlckCase {
  const char* name;
  enum { kX, kPointY, kTickY } kind;
  double quotient;
  std::int64_t want;
};

// From the FLC-kappa mapping: x = 2000 + Round(log10(QAlb) * x_scale),
// y = 20000 + y_shift - Trunc (points) or Round (ticks) of log10(Q) * y_scale.
constexpr FlckCase kFlckCases[] = {
    {"XOf1IsLeftEdge", FlckCase::kX, 1.0, 2000},
    {"XOf1_5", FlckCase::kX, 1.5, 2689},
    {"XOf8", FlckCase::kX, 8.0, 5532},
    {"XOf150IsRightEdge", FlckCase::kX, 150, 10511},
    {"XBelowScaleNotClamped", FlckCase::kX, 0.5, 823},
    {"YOf1_9IsBottomEdge", FlckCase::kPointY, 1.9, 20000},
    {"YOf10", FlckCase::kPointY, 10, 16941},
    {"YOf100", FlckCase::kPointY, 100, 12700},
    {"YOf1000", FlckCase::kPointY, 1000, 8459},
    {"PointOf2TruncatesTo19906", FlckCase::kPointY, 2, 19906},
    {"TickOf2RoundsTo19905", FlckCase::kTickY, 2, 19905},
    {"TickOf10", FlckCase::kTickY, 10, 16941},
    {"TickOf2000IsTopEdge", FlckCase::kTickY, 2000, 7182},
    {"XOfZeroIsHeldNotUndefined", FlckCase::kX, 0, 2000 - kCoordinateLimit},
    {"XOfNegativeIsNaNWrittenAsShift", FlckCase::kX, -1, 2000},
    {"YOfZeroIsHeld", FlckCase::kPointY, 0, 21182 + kCoordinateLimit},
};

class FlckMapping : public testing::TestWithParam<FlckCase> {};

TEST_P(FlckMapping, GivesTheWrittenInteger) {
  const FlckCase& c = GetParam();
  const FlckScale s = ComputeFlckScale();
  switch (c.kind) {
    case FlckCase::kX:
      EXPECT_EQ(FlckX(s, c.quotient), c.want);
      break;
    case FlckCase::kPointY:
      EXPECT_EQ(FlckPointY(s, c.quotient), c.want);
      break;
    case FlckCase::kTickY:
      EXPECT_EQ(FlckTickY(s, c.quotient), c.want);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Diagrams, FlckMapping, testing::ValuesIn(kFlckCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantora
