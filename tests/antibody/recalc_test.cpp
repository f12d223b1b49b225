/*
 * Checks recalc_Datensatz, which recalculates a whole record, against the step-by-step entry path
 * and against a table of stored records. Each test starts from an empty EntryState and Record,
 * fills inputs, runs the recalculation in an EditState and reads the derived quotients, limits,
 * indices and flags by field name. In browse the record comes out unchanged.
 */
#include "antibody/recalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "antibody/antibody_index.h"

namespace vantora {
namespace {

// The typical request: albumin 220/45, IgG 25/12, measles QSpec 2.8, then stored.
TEST(RecalcDatensatz, TypicalRequest) {
  // The quotients are compared exactly, so input_Alb and input_IgG store rounded values, 4.8 and
  // 2.1, not 220/45 and 25/12. The measles index is 2.8 over the smaller of 2.1 and the limit near
  // 3.312, about 1.33, which lies within the n band. The full recalculation afterwards must agree.
  EntryState st;
  Record rec;
  EntryBoxes boxes;
  boxes.age_text = "45";
  boxes.alb = {220, 45, 0};
  input_Alb(st, rec, boxes, EditState::kEdit);
  EXPECT_EQ(rec.Float("ALB_Q"), 4.8);
  EXPECT_EQ(st.alb_q_color, AlbColor::kBlack);
  boxes.igg = {25, 12, 0};
  input_IgG(st, rec, boxes, EditState::kEdit);
  EXPECT_EQ(rec.Float("IGG_Q"), 2.1);
  EXPECT_NEAR(rec.Float("IGG_LIM"), 3.312, 0.0005);
  QSpecExit(rec, 0, 2.8, EditState::kEdit);
  EXPECT_NEAR(rec.Float("MEASLES_AI"), 1.33, 0.005);
  EXPECT_TRUE(rec.Bool("MEASLES_n"));

  rec.SetInt(FieldIndex("AGE"), 45);
  recalc_Datensatz(st, rec, EditState::kEdit);
  EXPECT_EQ(rec.Float("ALB_Q"), 4.8);
  EXPECT_EQ(rec.Float("IGG_Q"), 2.1);
  EXPECT_DOUBLE_EQ(rec.Float("MEASLES_AI"), 2.8 / 2.1);
  EXPECT_TRUE(rec.Bool("MEASLES_n"));
  EXPECT_FALSE(rec.Bool("MEASLES_b"));
  EXPECT_FALSE(rec.Bool("MEASLES_p"));
}

TEST(RecalcDatensatz, IndexFollowsTheRefreshedLimitsOfBothClasses) {
  // Albumin 500/50 gives QAlb 10, and the IgG and IgM quotients 12 and 5 lie above their limits
  // there. So each index divides by the limit Get_ALBQ gives at 10. Without a QSpec, RUBELLA gets
  // no index.
  EntryState st;
  Record rec;
  rec.SetFloat(FieldIndex("ALB_C"), 500);
  rec.SetFloat(FieldIndex("ALB_S"), 50);
  rec.SetFloat(FieldIndex("IGG_C"), 120);
  rec.SetFloat(FieldIndex("IGG_S"), 10);  // QIgG 12 above its limit at QAlb 10
  rec.SetFloat(FieldIndex("IGM_C"), 5);
  rec.SetFloat(FieldIndex("IGM_S"), 1);  // QIgM 5 above its limit
  rec.SetFloat(FieldIndex("MEASLES_QSpec"), 12);
  rec.SetFloat(FieldIndex("Borrelia_IgM_QSpec"), 5);
  recalc_Datensatz(st, rec, EditState::kInsert);
  const double lim_g = static_cast<double>(Get_ALBQ(I_IgG, I_Lim, 10));
  const double lim_m = static_cast<double>(Get_ALBQ(i_IgM, I_Lim, 10));
  EXPECT_DOUBLE_EQ(rec.Float("MEASLES_AI"), 12 / lim_g);
  EXPECT_DOUBLE_EQ(rec.Float("Borrelia_IgM_AI"), 5 / lim_m);
  EXPECT_TRUE(rec.IsNull(FieldIndex("RUBELLA_AI")));
}

TEST(RecalcDatensatz, WritesNothingWhileBrowsing) {
  EntryState st;
  Record rec;
  rec.SetFloat(FieldIndex("IGG_C"), 25);
  rec.SetFloat(FieldIndex("IGG_S"), 12);
  rec.SetFloat(FieldIndex("MEASLES_AI"), 1.2);
  // The whole record, stored index included, must compare equal to this copy.
  const Record before = rec;
  recalc_Datensatz(st, rec, EditState::kBrowse);
  EXPECT_EQ(rec, before);
}

// Records found by comparing the recalculation with an independent statement of the rules: what
// goes in, and every field that must come out (nullopt: stays empty).
struct StoredCase {
  const char* name;
  std::vector<std::pair<const char*, double>> in;
  std::vector<std::pair<const char*, std::optional<double>>> out;
};

// Worked values: 0.02079 / 2.1 is stored although it is below 0.01; 4.5 / min(3, 5) = 1.5; an IgM
// quotient of 1 over limit 0.5 gives 2. A typed IGG_LIM stays when no albumin quotient refreshes
// it.
const StoredCase kStoredCases[] = {
    // A typed Ig quotient without an albumin quotient keeps its row as typed.
    {"TypedQuotientAloneGetsNoLimit", {{"IGG_Q", 6}}, {{"IGG_Q", 6}, {"IGG_LIM", std::nullopt}}},
    {"TypedLimitSurvivesWithoutAlbumin",
     {{"IGG_Q", 2.1}, {"IGG_LIM", 3}, {"MEASLES_QSpec", 0.02079}},
     {{"IGG_LIM", 3}, {"MEASLES_AI", 0.02079 / 2.1}}},
    {"TypedRowGivesItsIndex",
     {{"IGG_Q", 2.0}, {"IGG_LIM", 3.0}, {"MEASLES_QSpec", 2.8}},
     {{"IGG_LIM", 3.0}, {"MEASLES_AI", 1.4}}},
    {"IndexDividesByTheSmallerOfQuotientAndLimit",
     {{"IGG_Q", 3}, {"IGG_LIM", 5}, {"MEASLES_QSpec", 4.5}, {"RUBELLA_QSpec", 6}, {"VZV_QSpec", 3}},
     {{"IGG_LIM", 5}, {"MEASLES_AI", 1.5}, {"RUBELLA_AI", 2}, {"VZV_AI", 1}}},
    {"TypedAlbuminOfOneHundredthIsNoAlbumin",
     {{"ALB_Q", 0.01}, {"IGG_Q", 2}, {"IGG_LIM", 3}},
     {{"ALB_Q", 0.01}, {"IGG_LIM", 3}}},
    {"IgAAndIgMAlike",
     {{"IGA_Q", 2}, {"IGA_LIM", 4}, {"IGM_Q", 1}, {"IGM_LIM", 0.5}, {"Borrelia_IgM_QSpec", 1}},
     {{"IGA_LIM", 4}, {"IGM_LIM", 0.5}, {"Borrelia_IgM_AI", 2}}},
    // Concentrations above a box's maximum count as that maximum.
    {"AlbuminAboveTheBoxMaximum", {{"ALB_C", 1e6}, {"ALB_S", 1e5}}, {{"ALB_Q", 1.0}}},
    {"FlcKappaAboveTheBoxMaximum",
     {{"FLCK_C", 200000}, {"FLCK_S", 0.011}},
     {{"FLCK_Q", 9090909090.9}}},
    {"HugeConcentrationsAreHeld",
     {{"ALB_C", 1.7e308}, {"ALB_S", 0.05}, {"IGG_C", 1.7e308}, {"IGG_S", 0.05}},
     // S 0.05 rounds to 1 tenth: ALB_Q is 100,000 over 0.1.
     {{"ALB_Q", 1000000},
      {"IGG_Q", 2000000},
      {"IGG_LIM", static_cast<double>(Get_ALBQ(I_IgG, I_Lim, 1000000))}}},
    {"IgGAboveTheBoxMaximum", {{"IGG_C", 1e6}, {"IGG_S", 10}}, {{"IGG_Q", 10000}}},
};

// gtest finds this overload by argument-dependent lookup and prints a failing case by its name.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredRecord : public testing::TestWithParam<StoredCase> {};

TEST_P(StoredRecord, ComesOutAsTheRulesSay) {
  const StoredCase& c = GetParam();
  EntryState st;
  Record rec;
  // A name that SetFloat refuses stops the case before the recalculation runs.
  for (const auto& [name, v] : c.in) ASSERT_TRUE(rec.SetFloat(name, v)) << name;
  recalc_Datensatz(st, rec, EditState::kEdit);
  for (const auto& [name, want] : c.out) {
    // Every out name must be a known field, since FindField's result is taken unchecked.
    const std::size_t f = *FindField(name);
    if (!want) {
      EXPECT_TRUE(rec.IsNull(f)) << name << " = " << rec.Float(f);
    } else if (kFields[f].type == FieldType::kBool) {
      EXPECT_EQ(rec.Bool(f), *want != 0) << name;
    } else {
      ASSERT_FALSE(rec.IsNull(f)) << name;
      // The tolerance is 1e-12 of the expected value, so an expected 0 must match exactly.
      EXPECT_NEAR(rec.Float(f), *want, std::abs(*want) * 1e-12) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RecalcDatensatz, StoredRecord, testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantora
