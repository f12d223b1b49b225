#include "antibody/recalc.h"

#include <gtest/gtest.h>

#include "antibody/antibody_index.h"

namespace vantora {
namespace {

// The typical request: albumin 220/45, IgG 25/12, measles QSpec 2.8, then stored.
TEST(RecalcDatensatz, TypicalRequest) {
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
  const Record before = rec;
  recalc_Datensatz(st, rec, EditState::kBrowse);
  EXPECT_EQ(rec, before);
}

}  // namespace
}  // namespace vantora
