// The texts the boxes show for a record, from which the record's diagrams are drawn.
#include "diagrams/record_diagrams.h"

#include <gtest/gtest.h>

namespace vantora {
namespace {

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
  EXPECT_EQ(t.flck_q, "12.4");  // as written: a half rounds up
  EXPECT_EQ(t.age, "45");
  EXPECT_EQ(BoxTextsOf(Record()).age, "") << "an empty age box shows nothing";
  EXPECT_EQ(t.Flck().Alb_Q, "4.8");
  EXPECT_EQ(t.Ig().EdtPointSize, "") << "the default marker";
}

}  // namespace
}  // namespace vantora
