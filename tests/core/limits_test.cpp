#include "core/limits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantora {
namespace {

struct CurveCase {
  const char* name;
  IGX_art art;
  IGX_Typ typ;
  long double alb_q;
  double want;  // to 3 decimals
};
// Values worked out by hand from a * sqrt(q^2 + b) - c.
constexpr CurveCase kCurveCases[] = {
    {"IgGLimitAt5", I_IgG, I_Lim, 5, 3.478},         {"IgALimitAt5", I_IgA, I_Lim, 5, 2.235},
    {"IgMLimitAt5", i_IgM, I_Lim, 5, 0.968},         {"IgGMeanAt10", I_IgG, I_Mean, 10, 5.355},
    {"IgGLimitAt4_8", I_IgG, I_Lim, 4.8L, 3.312},    {"IgALimitAt4_8", I_IgA, I_Lim, 4.8L, 2.125},
    {"IgMLimitAt4_8", i_IgM, I_Lim, 4.8L, 0.913},    {"IgGLimitAtZeroIsZero", I_IgG, I_Lim, 0, 0},
    {"IgGLimitNegativeIsZero", I_IgG, I_Lim, -3, 0}, {"AlbuminHasNoCurve", I_Alb, I_Lim, 7, 0},
    {"CeaHasNoCurve", I_CEA, I_Lim, 7, 0},           {"NoneHasNoCurve", I_None, I_Mean, 7, 0},
};

class GetAlbq : public testing::TestWithParam<CurveCase> {};
TEST_P(GetAlbq, MatchesHandValue) {
  const CurveCase& c = GetParam();
  EXPECT_NEAR(static_cast<double>(Get_ALBQ(c.art, c.typ, c.alb_q)), c.want, 0.0005);
}
INSTANTIATE_TEST_SUITE_P(Limits, GetAlbq, testing::ValuesIn(kCurveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FixedCurves, HaveNoGuardAndMatchTheTable) {
  EXPECT_NEAR(FIgGu(0), 0.578, 0.0005);
  EXPECT_EQ(FIgGu(-3), FIgGu(3));
  EXPECT_EQ(FCEAu(7), FIgAu(7));
  struct Pair {
    double (*curve)(double);
    IGX_art art;
    IGX_Typ typ;
  };
  constexpr Pair kPairs[] = {{FIgGu, I_IgG, I_Lim}, {FIgGl, I_IgG, I_Low}, {FIgAu, I_IgA, I_Lim},
                             {FIgAl, I_IgA, I_Low}, {FIgMu, i_IgM, I_Lim}, {FIgMl, i_IgM, I_Low}};
  for (const Pair& p : kPairs)
    for (double q : {0.5, 2.0, 8.0, 150.0})
      EXPECT_EQ(p.curve(q), static_cast<double>(Get_ALBQ(p.art, p.typ, q))) << q;
}

TEST(Altersfaktor, StepsThenLine) {
  struct Case {
    double age;
    double want;
  };
  // Boundary pairs on each step; the steps compare with the double constants.
  constexpr Case kCases[] = {{-1, 8},    {0, 8},     {0.04, 28}, {0.05, 15}, {0.31, 15},
                             {0.32, 10}, {0.49, 10}, {0.5, 5},   {0.59, 5},  {0.6, 4},
                             {4.99, 4},  {45, 7},    {60, 8},    {90, 10}};
  for (const Case& c : kCases) EXPECT_DOUBLE_EQ(altersfaktor(c.age, 1.0), c.want) << c.age;
  EXPECT_NEAR(altersfaktor(5, 1.0), 4.333, 0.0005);
  EXPECT_EQ(altersfaktor(45, 0.0), altersfaktor(45, 1.0));  // the site factor does not enter
}

TEST(SetAge, ReadsTheAgeBox) {
  struct Case {
    const char* text;
    double page;
    double age_qalb;
  };
  constexpr Case kCases[] = {{"45", 45, 45}, {" 45 ", 45, 45}, {"3", 3, 8}, {"", 0, 8},
                             {"abc", 0, 8},  {"4.5", 0, 8},    {"8", 8, 8}, {"120", 120, 120}};
  for (const Case& c : kCases) {
    AgeState st;
    EXPECT_EQ(set_age(st, c.text), c.age_qalb) << c.text;
    EXPECT_EQ(st.PAge, c.page) << c.text;
    EXPECT_EQ(st.age_qalb, c.age_qalb) << c.text;
  }
}

TEST(RoundToWhole, TiesGoToEvenAndNothingOverflows) {
  struct Case {
    long double in;
    long double want;
  };
  constexpr Case kCases[] = {{12.5L, 12}, {17.5L, 18},          {2.5L, 2}, {3.5L, 4}, {-2.5L, -2},
                             {0.49L, 0},  {1e12L + 0.5L, 1e12L}};
  for (const Case& c : kCases) EXPECT_EQ(RoundToWhole(c.in), c.want);
  // Far beyond any 32- or 64-bit integer: stays the value.
  EXPECT_EQ(RoundToWhole(1e30L), 1e30L);
  EXPECT_TRUE(std::isnan(RoundToWhole(std::nanl(""))));
  // Agrees with the library's rounding across magnitudes, halves and near-halves.
  for (long double v = 0.25L; v < 1e19L; v = v * 3.7L + 0.5L)
    for (long double x : {v, -v, std::nextafter(v, 0.0L), v + 0.5L})
      EXPECT_EQ(RoundToWhole(x), std::nearbyint(x)) << static_cast<double>(x);
}

}  // namespace
}  // namespace vantora
