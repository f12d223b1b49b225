#include "core/entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace vantora {
namespace {

constexpr std::size_t kAlbC = FieldIndex("ALB_C"), kAlbS = FieldIndex("ALB_S"),
                      kAlbQ = FieldIndex("ALB_Q");
constexpr std::size_t kIgGC = FieldIndex("IGG_C"), kIgGS = FieldIndex("IGG_S"),
                      kIgGQ = FieldIndex("IGG_Q"), kIgGLim = FieldIndex("IGG_LIM");
constexpr std::size_t kIgAC = FieldIndex("IGA_C"), kIgAS = FieldIndex("IGA_S"),
                      kIgAQ = FieldIndex("IGA_Q"), kIgALim = FieldIndex("IGA_LIM");
constexpr std::size_t kIgMC = FieldIndex("IGM_C"), kIgMS = FieldIndex("IGM_S"),
                      kIgMQ = FieldIndex("IGM_Q"), kIgMLim = FieldIndex("IGM_LIM");
constexpr std::size_t kFlckC = FieldIndex("FLCK_C"), kFlckS = FieldIndex("FLCK_S"),
                      kFlckQ = FieldIndex("FLCK_Q");

struct QuotientCase {
  const char* name;
  EntryRow row;
  double c, s;
  double want;
};
// Expected values: the worked examples, and for decimal-looking halves an exact emulation of
// the 64-bit-mantissa arithmetic (a rational computation rounded to 64 bits after each step),
// which differs from a hand or double computation.
constexpr QuotientCase kQuotientCases[] = {
    {"Ig25Over12", EntryRow::kIgG, 25, 12, 2.1},
    {"Ig5Over4TieToEven", EntryRow::kIgG, 5, 4, 1.2},
    {"Ig7Over4TieToEven", EntryRow::kIgG, 7, 4, 1.8},
    {"IgHalfLooksLikeTieButIsAbove", EntryRow::kIgG, 5.4, 12, 0.5},  // by hand 0.4
    {"IgPoint3Over2", EntryRow::kIgA, 0.3, 2, 0.1},                  // in double 0.2
    {"IgPoint7Over2", EntryRow::kIgM, 0.7, 2, 0.3},                  // in double 0.4
    {"IgPoint9Over2", EntryRow::kIgG, 0.9, 2, 0.5},                  // in double 0.4
    {"Alb220Over45IsCut", EntryRow::kAlb, 220, 45, 4.8},
    {"Alb350Over40IsCut", EntryRow::kAlb, 350, 40, 8.7},
    {"AlbSerumToTenths", EntryRow::kAlb, 100, 39.96, 2.5},    // 10000 div 400
    {"AlbCsfToHundredths", EntryRow::kAlb, 0.125, 0.1, 1.2},  // 12 div 1 (12.5 -> 12)
    {"Flck10Over12", EntryRow::kFlck, 10, 12, 833.3},
    {"FlckHuge", EntryRow::kFlck, 100000, 0.011, 9090909090.9},
};

class QuotientRule : public testing::TestWithParam<QuotientCase> {};
TEST_P(QuotientRule, GivesStoredValue) {
  const QuotientCase& c = GetParam();
  double q = -1;
  switch (c.row) {
    case EntryRow::kAlb:
      ASSERT_TRUE(AlbuminQuotient(c.c, c.s, &q));
      break;
    case EntryRow::kFlck:
      q = FlckQuotient(c.c, c.s);
      break;
    default:
      q = IgQuotient(c.c, c.s);
  }
  EXPECT_EQ(q, c.want);
}
INSTANTIATE_TEST_SUITE_P(Entry, QuotientRule, testing::ValuesIn(kQuotientCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlbuminQuotient, SerumRoundingToZeroTenthsHasNoQuotient) {
  double q = 7;
  EXPECT_FALSE(AlbuminQuotient(220, 0.04, &q));
  EXPECT_EQ(q, 7);
  EXPECT_TRUE(AlbuminQuotient(220, 0.05, &q));  // the double 0.05 lies a shade above: 1 tenth
  EXPECT_EQ(q, 2200);
}

// A page with one record being edited: the boxes, the record and the rule state.
class EntryPage : public testing::Test {
 protected:
  EntryState st_;
  Record rec_;
  EntryBoxes boxes_;
  EditState edit_ = EditState::kInsert;

  void Leave(EntryRow row) { RunEntryRoutine(row, st_, rec_, boxes_, edit_); }
  void Type(EntryRow row, double c, double s, double q = 0) {
    boxes_.Row(row) = {c, s, q};
    Leave(row);
  }
};

TEST_F(EntryPage, AlbuminStepByStep) {
  boxes_.alb.c = 220;
  Leave(EntryRow::kAlb);
  EXPECT_EQ(rec_.Float(kAlbC), 220);
  EXPECT_EQ(rec_.Float(kAlbS), 0);
  EXPECT_FALSE(rec_.IsNull(kAlbS));
  EXPECT_EQ(rec_.Float(kAlbQ), 0);
  boxes_.alb.s = 45;
  Leave(EntryRow::kAlb);
  EXPECT_EQ(boxes_.alb.q, 4.8);
  EXPECT_EQ(rec_.Float(kAlbQ), 4.8);
}

TEST_F(EntryPage, IgRowsTakeTheirLimitFromTheAlbuminBox) {
  boxes_.alb.q = 4.8;
  Type(EntryRow::kIgG, 25, 12);
  Type(EntryRow::kIgA, 25, 12);
  Type(EntryRow::kIgM, 25, 12);
  EXPECT_EQ(rec_.Float(kIgGQ), 2.1);
  EXPECT_NEAR(rec_.Float(kIgGLim), 3.312, 0.0005);
  EXPECT_NEAR(rec_.Float(kIgALim), 2.125, 0.0005);
  EXPECT_NEAR(rec_.Float(kIgMLim), 0.913, 0.0005);
}

TEST_F(EntryPage, TypedQuotientDiscardsASingleConcentration) {
  boxes_.alb.q = 4.8;
  Type(EntryRow::kIgG, 25, 0, 6.0);
  EXPECT_EQ(boxes_.igg.c, 0);
  EXPECT_EQ(boxes_.igg.s, 0);
  EXPECT_EQ(rec_.Float(kIgGQ), 6.0);
  EXPECT_EQ(rec_.Float(kIgGC), 0);
  // The typed quotient gets the limit at the albumin quotient, so its class keeps an index.
  EXPECT_NEAR(rec_.Float(kIgGLim), 3.312, 0.0005);
  Type(EntryRow::kIgG, 25, 0, 6.0);  // a concentration typed again is discarded again
  EXPECT_EQ(boxes_.igg.c, 0);
  EXPECT_EQ(rec_.Float(kIgGQ), 6.0);
}

TEST_F(EntryPage, TypedQuotientWithoutAlbuminHasNoLimit) {
  Type(EntryRow::kIgG, 0, 0, 6.0);
  EXPECT_EQ(rec_.Float(kIgGQ), 6.0);
  EXPECT_EQ(rec_.Float(kIgGLim), 0);
  EXPECT_FALSE(rec_.IsNull(kIgGLim));
}

TEST_F(EntryPage, TypedQuotientIsStoredAsTyped) {
  Type(EntryRow::kIgA, 0, 0, 6.5);
  EXPECT_EQ(rec_.Float(kIgAQ), 6.5);  // never 0.0065
}

TEST_F(EntryPage, EmptyRowWritesZeros) {
  Type(EntryRow::kIgM, 0, 0, 0);
  for (std::size_t f : {kIgMC, kIgMS, kIgMQ, kIgMLim}) {
    EXPECT_FALSE(rec_.IsNull(f));
    EXPECT_EQ(rec_.Float(f), 0);
  }
}

TEST_F(EntryPage, ThresholdIsAboveOneHundredth) {
  Type(EntryRow::kIgG, 0.01, 12, 0);  // a typed 0.01 counts as missing
  EXPECT_EQ(rec_.Float(kIgGQ), 0);
  Type(EntryRow::kIgG, 0.011, 12, 0);
  EXPECT_EQ(rec_.Float(kIgGQ), 0);  // 0.0092 rounds to 0.0
  EXPECT_EQ(boxes_.igg.c, 0.011);
}

TEST_F(EntryPage, NothingHappensWhileBrowsingOrDuringExampleGeneration) {
  boxes_.igg = {25, 12, 0};
  edit_ = EditState::kBrowse;
  Leave(EntryRow::kIgG);
  EXPECT_TRUE(rec_.IsNull(kIgGQ));
  edit_ = EditState::kEdit;
  st_.recalc_erlaubt = false;
  Leave(EntryRow::kIgG);
  EXPECT_TRUE(rec_.IsNull(kIgGQ));
  EXPECT_EQ(boxes_.igg.q, 0);
}

TEST_F(EntryPage, AlbuminColourCheckRunsEvenWhenNothingIsComputed) {
  boxes_.alb.q = 4.8;
  boxes_.age_text = "3";
  st_.recalc_erlaubt = false;
  Leave(EntryRow::kAlb);
  EXPECT_EQ(st_.alb_q_color, AlbColor::kRed);
  EXPECT_EQ(st_.age.PAge, 3);
}

TEST_F(EntryPage, AlbuminSerumRoundingToZeroTenthsWritesZeroQuotient) {
  Type(EntryRow::kAlb, 220, 0.04, 9.9);
  EXPECT_EQ(boxes_.alb.q, 0);
  EXPECT_EQ(rec_.Float(kAlbQ), 0);
  EXPECT_EQ(rec_.Float(kAlbC), 220);
  EXPECT_EQ(rec_.Float(kAlbS), 0.04);
}

TEST_F(EntryPage, QuotientBoxHoldsItsMaximum) {
  Type(EntryRow::kFlck, 100000, 0.011);
  EXPECT_EQ(boxes_.flck.q, 1000000);
  EXPECT_EQ(rec_.Float(kFlckQ), 1000000);
}

TEST_F(EntryPage, NegativeAndNonFiniteValuesCountAsNotEntered) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Type(EntryRow::kIgG, -25, 12, 0);
  EXPECT_EQ(rec_.Float(kIgGQ), 0);
  Type(EntryRow::kIgG, nan, inf, -3);
  for (std::size_t f : {kIgGC, kIgGS, kIgGQ, kIgGLim}) {
    EXPECT_FALSE(rec_.IsNull(f));
    EXPECT_EQ(rec_.Float(f), 0);
  }
  boxes_.alb.q = nan;
  Type(EntryRow::kIgM, 25, 12);
  EXPECT_EQ(rec_.Float(kIgMLim), 0);
}

struct ColourCase {
  const char* name;
  const char* age;
  double alb_q;
  AlbColor want;
  std::optional<double> exact_age = std::nullopt;  // from the date of birth and the puncture
};
constexpr ColourCase kColourCases[] = {
    {"AtLimitStaysBlack", "45", 7.0, AlbColor::kBlack},
    {"AboveLimitTurnsRed", "45", 7.1, AlbColor::kRed},
    {"ChildLimitFour", "3", 4.8, AlbColor::kRed},
    {"ChildAtLimit", "3", 4.0, AlbColor::kBlack},
    {"EmptyAgeNeverRed", "", 40, AlbColor::kBlack},
    {"ZeroAgeNeverRed", "0", 40, AlbColor::kBlack},
    {"TextAgeNeverRed", "x", 40, AlbColor::kBlack},
    // An exact age gives limits between the printed steps; the box decides as both print:
    // 7.1 against 7.0973 (printed 7.10) is not above, against 7.0933 (7.09) it is.
    {"ExactAgeLimitPrintedEqual", "46", 7.1, AlbColor::kBlack, 46.46},
    {"ExactAgeLimitPrintedBelow", "46", 7.1, AlbColor::kRed, 46.4},
};
class AlbCheckColor : public testing::TestWithParam<ColourCase> {};
TEST_P(AlbCheckColor, FollowsTheAgeLimit) {
  EntryState st;
  st.alb_q_color = AlbColor::kRed;
  EntryBoxes boxes;
  boxes.age_text = GetParam().age;
  boxes.alb.q = GetParam().alb_q;
  boxes.exact_age = GetParam().exact_age;
  EXPECT_EQ(Alb_CheckColor(st, boxes), GetParam().want);
  EXPECT_EQ(st.alb_q_color, GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Entry, AlbCheckColor, testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlbColor, IsOpaqueArgb) {
  EXPECT_EQ(static_cast<std::uint32_t>(AlbColor::kBlack), 0xFF000000u);
  EXPECT_EQ(static_cast<std::uint32_t>(AlbColor::kRed), 0xFFFF0000u);
}

// The first five recalculation steps on a stored record.
class Recalc : public testing::Test {
 protected:
  EntryState st_;
  Record rec_;
  void SetRow(std::size_t c, double cv, std::size_t s, double sv) {
    rec_.SetFloat(c, cv);
    rec_.SetFloat(s, sv);
  }
  void RunSteps(EditState edit = EditState::kEdit) {
    recalc_Alb(st_, rec_, edit);
    recalc_IgG(rec_, edit);
    recalc_IGA(rec_, edit);
    recalc_IgM(rec_, edit);
    recalc_FLCK(rec_, edit);
  }
};

TEST_F(Recalc, RefreshesEveryLimitToTheNewAlbuminQuotient) {
  SetRow(kAlbC, 220, kAlbS, 45);
  SetRow(kIgGC, 25, kIgGS, 12);
  SetRow(kIgAC, 25, kIgAS, 12);
  SetRow(kIgMC, 25, kIgMS, 12);
  RunSteps();
  EXPECT_EQ(rec_.Float(kAlbQ), 4.8);
  SetRow(kAlbC, 500, kAlbS, 50);  // albumin changed alone, then stored again
  RunSteps();
  EXPECT_EQ(rec_.Float(kAlbQ), 10);
  EXPECT_NEAR(rec_.Float(kIgGLim), static_cast<double>(Get_ALBQ(I_IgG, I_Lim, 10)), 1e-12);
  EXPECT_NEAR(rec_.Float(kIgALim), static_cast<double>(Get_ALBQ(I_IgA, I_Lim, 10)), 1e-12);
  EXPECT_NEAR(rec_.Float(kIgMLim), static_cast<double>(Get_ALBQ(i_IgM, I_Lim, 10)), 1e-12);
}

TEST_F(Recalc, TypedQuotientSurvivesAndItsLimitFollowsAlbumin) {
  rec_.SetFloat(kAlbQ, 4.8);
  rec_.SetFloat(kIgGQ, 6.0);
  rec_.SetFloat(kIgGC, 0);
  RunSteps();
  EXPECT_EQ(rec_.Float(kIgGQ), 6.0);
  EXPECT_NEAR(rec_.Float(kIgGLim), 3.312, 0.0005);
  rec_.SetFloat(kAlbQ, 0);  // no albumin quotient any more: the limit stays as it was
  RunSteps();
  EXPECT_EQ(rec_.Float(kIgGQ), 6.0);
  EXPECT_NEAR(rec_.Float(kIgGLim), 3.312, 0.0005);
}

TEST_F(Recalc, LeavesRowsWithoutBothConcentrationsAlone) {
  rec_.SetFloat(kIgAC, 25);  // S missing, no quotient
  rec_.SetFloat(kIgALim, 1.5);
  rec_.SetFloat(kFlckQ, 12.5);
  RunSteps();
  EXPECT_EQ(rec_.Float(kIgAC), 25);
  EXPECT_TRUE(rec_.IsNull(kIgAQ));
  EXPECT_EQ(rec_.Float(kIgALim), 1.5);
  EXPECT_EQ(rec_.Float(kFlckQ), 12.5);
}

TEST_F(Recalc, IgnoresRecalcSwitchButNotTheEditState) {
  SetRow(kIgGC, 25, kIgGS, 12);
  st_.recalc_erlaubt = false;
  RunSteps(EditState::kBrowse);
  EXPECT_TRUE(rec_.IsNull(kIgGQ));
  RunSteps(EditState::kInsert);
  EXPECT_EQ(rec_.Float(kIgGQ), 2.1);
}

TEST_F(Recalc, AlbuminSerumRoundingToZeroTenthsStoresZero) {
  SetRow(kAlbC, 220, kAlbS, 0.03);
  rec_.SetFloat(kAlbQ, 5);
  SetRow(kIgGC, 25, kIgGS, 12);
  RunSteps();
  EXPECT_EQ(rec_.Float(kAlbQ), 0);
  EXPECT_EQ(rec_.Float(kIgGQ), 2.1);
  EXPECT_EQ(rec_.Float(kIgGLim), 0);
}

TEST_F(Recalc, HugeFlckQuotientIsRoundedExactly) {
  SetRow(kFlckC, 100000, kFlckS, 0.011);
  RunSteps();
  EXPECT_EQ(rec_.Float(kFlckQ), 9090909090.9);  // not held at a box maximum, no overflow
}

TEST_F(Recalc, ColourFollowsTheStoredAgeAndQuotient) {
  rec_.SetInt(FieldIndex("AGE"), 45);
  SetRow(kAlbC, 350, kAlbS, 40);
  RunSteps();
  EXPECT_EQ(st_.alb_q_color, AlbColor::kRed);
  EXPECT_EQ(st_.age.PAge, 45);
}

TEST_F(Recalc, PunctureSiteChangesNothing) {
  Record lumbar;
  lumbar.SetFloat(kAlbC, 350);
  lumbar.SetFloat(kAlbS, 40);
  lumbar.SetInt(FieldIndex("AGE"), 45);
  Record ventricular = lumbar;
  ventricular.SetInt(FieldIndex("Abnahmeort"), kVentricular);
  EntryState a, b;
  recalc_Alb(a, lumbar, EditState::kEdit);
  recalc_Alb(b, ventricular, EditState::kEdit);
  EXPECT_EQ(lumbar.Float(kAlbQ), ventricular.Float(kAlbQ));
  EXPECT_EQ(a.alb_q_color, b.alb_q_color);
}

}  // namespace
}  // namespace vantora
