/*
 * Checks how a pathogen row's antibody index is computed, held in range and flagged. ClassifyIndex
 * is tried alone on values at and beside its thresholds. The IndexRow fixture writes the class
 * totals and a group's QSpec into one Record. It then runs Recalc_AI, QSpecExit, StoreIndex or
 * recalc_QSpec, and reads the index and its n, b and p flags back through PathogenFieldIndex.
 * Writers that take an EditState write nothing in browse.
 */
#include "antibody/antibody_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantora {
namespace {

constexpr std::size_t kMeasles = 0;
constexpr std::size_t kBorreliaIgM = 7;

std::size_t F(std::size_t group, PathogenField f) { return PathogenFieldIndex(group, f); }

// By these cases: no flag below 0.01, n from 0.01 through 1.4, b above 1.4 and below 1.6, and p
// from 1.6 on. AiFlags lists n, b and p in that order, as Flags below builds them.
struct FlagCase {
  const char* name;
  double v;
  AiFlags want;
};
// Thresholds are the exact decimals: the double nearest 1.4 lies below 1.4 (n), the double
// nearest 1.6 above 1.6 (p), the double nearest 0.01 above 0.01 (n).
const FlagCase kFlagCases[] = {
    {"BelowOneHundredth", 0.005, {false, false, false}},
    {"JustBelowOneHundredth", std::nextafter(0.01, 0.0), {false, false, false}},
    {"OneHundredth", 0.01, {true, false, false}},
    {"Normal", 1.0, {true, false, false}},
    {"OnePointFour", 1.4, {true, false, false}},
    {"JustAboveOnePointFour", std::nextafter(1.4, 2.0), {false, true, false}},
    {"Borderline", 1.5, {false, true, false}},
    {"JustBelowOnePointSix", std::nextafter(1.6, 0.0), {false, true, false}},
    {"OnePointSix", 1.6, {false, false, true}},
    {"Pathological", 4.0, {false, false, true}},
    {"HeldAtHundred", 100, {false, false, true}},
};
class Classify : public testing::TestWithParam<FlagCase> {};
TEST_P(Classify, ExactDecimalThresholds) {
  EXPECT_EQ(ClassifyIndex(GetParam().v), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Antibody, Classify, testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One record with totals and limits of both classes.
class IndexRow : public testing::Test {
 protected:
  Record rec_;
  // The IgM totals default to 0, so a call with two arguments also sets the IgM class's quotient
  // and limit to 0.
  void Totals(double igg_q, double igg_lim, double igm_q = 0, double igm_lim = 0) {
    rec_.SetFloat(FieldIndex("IGG_Q"), igg_q);
    rec_.SetFloat(FieldIndex("IGG_LIM"), igg_lim);
    rec_.SetFloat(FieldIndex("IGM_Q"), igm_q);
    rec_.SetFloat(FieldIndex("IGM_LIM"), igm_lim);
  }
  void QSpec(std::size_t g, double v) { rec_.SetFloat(F(g, PathogenField::kQSpec), v); }
  double Ai(std::size_t g) const { return rec_.Float(F(g, PathogenField::kAI)); }
  AiFlags Flags(std::size_t g) const {
    return {rec_.Bool(F(g, PathogenField::kN)), rec_.Bool(F(g, PathogenField::kB)),
            rec_.Bool(F(g, PathogenField::kP))};
  }
};

// The divisor is the smaller of quotient and limit: 2.8 / min(2.0, 3.0) = 1.4, and 4.5 / min(5.0,
// 3.0) = 1.5. Each round rewrites every input, so no case inherits from the one before.
TEST_F(IndexRow, DividesByQuotientBelowLimitAndByLimitAbove) {
  struct Case {
    double qspec, q, lim, ai;
    AiFlags flags;
  };
  constexpr Case kCases[] = {
      {2.8, 2.0, 3.0, 1.4, {true, false, false}},  // divisor is the quotient
      {4.5, 5.0, 3.0, 1.5, {false, true, false}},  // divisor is the limit
      {3.0, 3.0, 3.0, 1.0, {true, false, false}},  // equal: either
  };
  for (const Case& c : kCases) {
    Totals(c.q, c.lim);
    QSpec(kMeasles, c.qspec);
    Recalc_AI(rec_, "MEASLES", "IgG");
    EXPECT_DOUBLE_EQ(Ai(kMeasles), c.ai);
    EXPECT_EQ(Flags(kMeasles), c.flags);
  }
}

// The IgM row divides by min(2.0, 1.0) although the IgG totals are 0: 3.0 / 1.0 = 3.0, which is
// flagged p.
TEST_F(IndexRow, IgMRowUsesIgMValuesEvenWithoutIgG) {
  Totals(0, 0, 2.0, 1.0);
  QSpec(kBorreliaIgM, 3.0);
  Recalc_AI(rec_, "borrelia_igm", "IgM");
  EXPECT_DOUBLE_EQ(Ai(kBorreliaIgM), 3.0);
  EXPECT_EQ(Flags(kBorreliaIgM), (AiFlags{false, false, true}));
}

// After 2.0 / min(2.0, 3.0) = 1.0, a QSpec of 0.0001 and then an IgG quotient of 0 each leave the
// stored index and its n flag as they were.
TEST_F(IndexRow, MissingInputKeepsThePreviousIndex) {
  Totals(2.0, 3.0);
  QSpec(kMeasles, 2.0);
  Recalc_AI(rec_, kMeasles);
  ASSERT_DOUBLE_EQ(Ai(kMeasles), 1.0);
  QSpec(kMeasles, 0.0001);
  Recalc_AI(rec_, kMeasles);
  EXPECT_DOUBLE_EQ(Ai(kMeasles), 1.0);
  QSpec(kMeasles, 2.0);
  Totals(0, 3.0);
  Recalc_AI(rec_, kMeasles);
  EXPECT_DOUBLE_EQ(Ai(kMeasles), 1.0);
  EXPECT_EQ(Flags(kMeasles), (AiFlags{true, false, false}));
}

// 50 / 0.001 = 50000 is held at 100 with p. The largest double over 0.0002 exceeds the double
// range and is still held at 100.
TEST_F(IndexRow, LargeIndexIsHeldAtHundred) {
  Totals(0.001, 3.0);
  QSpec(kMeasles, 50);
  Recalc_AI(rec_, kMeasles);
  EXPECT_EQ(Ai(kMeasles), 100);
  EXPECT_EQ(Flags(kMeasles), (AiFlags{false, false, true}));
  Totals(0.0002, 3.0);
  QSpec(kMeasles, std::numeric_limits<double>::max());  // too large for a double
  Recalc_AI(rec_, kMeasles);
  EXPECT_EQ(Ai(kMeasles), 100);
}

// 0.01 / 2.0 = 0.005 is stored, but it lies below the lowest flag band.
TEST_F(IndexRow, SmallIndexIsStoredWithoutFlag) {
  Totals(2.0, 3.0);
  QSpec(kMeasles, 0.01);
  Recalc_AI(rec_, kMeasles);
  EXPECT_DOUBLE_EQ(Ai(kMeasles), 0.005);
  EXPECT_EQ(Flags(kMeasles), (AiFlags{}));
}

TEST_F(IndexRow, QSpecExitOnlyWhileEditing) {
  Totals(2.0, 3.0);
  QSpecExit(rec_, kMeasles, 2.8, EditState::kBrowse);
  EXPECT_TRUE(rec_.IsNull(F(kMeasles, PathogenField::kQSpec)));
  EXPECT_TRUE(rec_.IsNull(F(kMeasles, PathogenField::kAI)));
  QSpecExit(rec_, kMeasles, 2.8, EditState::kEdit);
  EXPECT_EQ(rec_.Float(F(kMeasles, PathogenField::kQSpec)), 2.8);
  EXPECT_DOUBLE_EQ(Ai(kMeasles), 1.4);
}

// 250 is held at 100, and -3 at 0 without a flag. In browse the 1.5 is not stored and the 0 stays.
TEST_F(IndexRow, StoreIndexClampsAndClassifies) {
  StoreIndex(rec_, kMeasles, 250, EditState::kEdit);
  EXPECT_EQ(Ai(kMeasles), 100);
  StoreIndex(rec_, kMeasles, -3, EditState::kEdit);
  EXPECT_EQ(Ai(kMeasles), 0);
  EXPECT_EQ(Flags(kMeasles), (AiFlags{}));
  StoreIndex(rec_, kMeasles, 1.5, EditState::kBrowse);
  EXPECT_EQ(Ai(kMeasles), 0);
}

// Every group, whether IgG or IgM row, gets 3 / min(2, 3) = 1.5 and b. Unlike a lone Recalc_AI,
// recalc_QSpec clears the index and flags of a row that lost its QSpec or its class divisor, and
// leaves the other rows alone.
TEST_F(IndexRow, RecalcEmptiesRowsThatHaveNoIndex) {
  Totals(2.0, 3.0, 2.0, 3.0);
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g) QSpec(g, 3.0);
  recalc_QSpec(rec_, EditState::kBrowse);
  EXPECT_TRUE(rec_.IsNull(F(kMeasles, PathogenField::kAI)));
  recalc_QSpec(rec_, EditState::kEdit);
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g) {
    SCOPED_TRACE(kPathogenGroups[g].prefix);
    EXPECT_DOUBLE_EQ(Ai(g), 1.5);
    EXPECT_EQ(Flags(g), (AiFlags{false, true, false}));
  }
  QSpec(kMeasles, 0);      // the QSpec went away: the index no longer belongs to anything
  Totals(2.0, 3.0, 0, 0);  // and the IgM class has no divisor
  recalc_QSpec(rec_, EditState::kEdit);
  for (PathogenField f :
       {PathogenField::kAI, PathogenField::kN, PathogenField::kB, PathogenField::kP}) {
    EXPECT_TRUE(rec_.IsNull(F(kMeasles, f)));
    EXPECT_TRUE(rec_.IsNull(F(kBorreliaIgM, f)));
  }
  EXPECT_DOUBLE_EQ(Ai(1), 1.5);
}

TEST(PathogenGroups, LookupIgnoresCase) {
  EXPECT_EQ(FindPathogenGroup("zusatz_igm"), 13u);
  EXPECT_EQ(FindPathogenGroup("TP_IGG"), 8u);
  EXPECT_FALSE(FindPathogenGroup("Abx_IgG").has_value());  // a control name, not a prefix
}

}  // namespace
}  // namespace vantora
