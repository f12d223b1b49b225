// Results of a later message joining the archived case of their sample.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "antibody/recalc.h"
#include "archive/case_archiver.h"
#include "core/field_table.h"

namespace vantora {
namespace {

using Cells = std::vector<std::pair<const char*, FieldValue>>;

Record Make(const Cells& cells) {
  Record r;
  for (const auto& [name, value] : cells) r.Set(*FindField(name), value);
  return r;
}

// The case as the archive keeps it: evaluated on its way in.
Record Stored(const Cells& cells) {
  Record r = Make(cells);
  r.SetInt(FieldIndex("ID"), 1);
  r.SetInt(FieldIndex("Satzart"), 1);
  r.SetInt(FieldIndex("CSF_ITEM_ID"), 100);
  r.SetText(FieldIndex("SAMPLE_NO"), "S1");
  EntryState st;
  recalc_Datensatz(st, r, EditState::kEdit);
  return r;
}

std::string Text(const Record& r, const char* field) {
  return std::string(r.Text(*FindField(field)));
}

// What the program computes is no difference, whatever the message sends for it: judged on the
// case together with what the message adds.
TEST(AddResults, WhatTheProgramComputesIsNoDifference) {
  const struct {
    const char* name;
    Record stored;
    Record arrived;
  } kCases[] = {
      {"QuotientOfTheAddedSerum", Stored({{"ALB_C", 220.0}, {"ALB_Q", 4.9}}),
       Make({{"ALB_S", 45.0}, {"ALB_Q", 4.89}})},
      {"AgeOfTheAddedPunctureTime",
       Stored({{"Geburtsdatum", Date{1970, 3, 15}}, {"AGE", std::int32_t{54}}}),
       Make({{"PUNCTURE_AT", std::string("2025-03-14 09:30")}, {"AGE", std::int32_t{55}}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result<Record> merged = AddResults(c.stored, c.arrived, EntryState{});
    ASSERT_TRUE(merged.ok()) << merged.error().message;
  }
  // A value typed for a field of its own is one.
  const Result<Record> other =
      AddResults(Stored({{"ALB_C", 220.0}, {"ALB_S", 45.0}}), Make({{"ALB_S", 46.0}}), {});
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.error().message.find("ALB_S 45 there, 46 here"), std::string::npos)
      << other.error().message;
}

// Requester and question join part by part, each part once, however often a message comes again.
TEST(AddResults, JoinedTextsTakeEachPartOnce) {
  Record r = Stored({{"REQUESTER", std::string("Dr. Anna Schmidt")}});
  for (int again = 0; again < 3; ++again) {
    const Result<Record> merged =
        AddResults(r, Make({{"REQUESTER", std::string("Dr. Anna Schmidt; Dr. Paul Weber")}}), {});
    ASSERT_TRUE(merged.ok()) << merged.error().message;
    r = merged.value();
    EXPECT_EQ(Text(r, "REQUESTER"), "Dr. Anna Schmidt; Dr. Paul Weber");
  }
  // Parts written with other blanks around their semicolons are the same parts.
  const Result<Record> respaced =
      AddResults(r, Make({{"REQUESTER", std::string("Dr. Paul Weber ;Dr. Anna Schmidt;")}}), {});
  ASSERT_TRUE(respaced.ok()) << respaced.error().message;
  EXPECT_EQ(Text(respaced.value(), "REQUESTER"), "Dr. Anna Schmidt; Dr. Paul Weber");
  const Result<Record> full = AddResults(r, Make({{"REQUESTER", std::string(90, 'x')}}), {});
  ASSERT_FALSE(full.ok());
  EXPECT_NE(full.error().message.find("REQUESTER and this message's together are longer than"),
            std::string::npos);
}

// The comment takes the lines it lacks; one that cannot take them refuses the message, for its
// notes (results not taken) must reach the physician.
TEST(AddResults, TheCommentTakesNewLinesWholeOrRefuses) {
  const Record r = Stored({{"REPORT_COMMENT", std::string("hemolytic\nOBX 3: not taken")}});
  const Result<Record> merged =
      AddResults(r, Make({{"REPORT_COMMENT", std::string("hemolytic\nOBX 5: preliminary")}}), {});
  ASSERT_TRUE(merged.ok()) << merged.error().message;
  EXPECT_EQ(Text(merged.value(), "REPORT_COMMENT"),
            "hemolytic\nOBX 3: not taken\nOBX 5: preliminary");
  const Record nearly_full = Stored({{"REPORT_COMMENT", std::string(1990, 'c')}});
  const Result<Record> refused =
      AddResults(nearly_full,
                 Make({{"ALB_S", 45.0}, {"REPORT_COMMENT", std::string("Not taken: OBX 9")}}), {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("characters REPORT_COMMENT holds"), std::string::npos);
}

// The comment says what became of what a later message sent: a value the program keeps its own
// for, and a preliminary result the message gives as final.
TEST(AddResults, TheCommentSaysWhatBecameOfTheValuesSent) {
  const Result<Record> kept =
      AddResults(Stored({{"ALB_C", 220.0}, {"ALB_S", 45.0}}), Make({{"ALB_Q", 7.0}}), {});
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(Text(kept.value(), "REPORT_COMMENT"),
            "ALB_Q 7 of a later message is not taken; the program keeps its own 4.8");
  const Result<Record> replaced =
      AddResults(Stored({{"ALB_C", 220.0}, {"ALB_Q", 7.0}}), Make({{"ALB_S", 45.0}}), {});
  ASSERT_TRUE(replaced.ok()) << replaced.error().message;
  EXPECT_EQ(Text(replaced.value(), "REPORT_COMMENT"),
            "ALB_Q 7 sent before is replaced; the program keeps its own 4.8");

  const Record preliminary = Stored(
      {{"ALB_S", 45.0},
       {"REPORT_COMMENT",
        std::string(
            "hemolytic\nOBX 7 (ALB_S): a preliminary result (status P), not yet confirmed")}});
  const Result<Record> final_now = AddResults(preliminary, Make({{"ALB_S", 45.0}}), {});
  ASSERT_TRUE(final_now.ok()) << final_now.error().message;
  EXPECT_EQ(Text(final_now.value(), "REPORT_COMMENT"),
            "hemolytic\nALB_S: the preliminary result is final now");
  // Sent as preliminary again, it stays so.
  const Result<Record> still = AddResults(
      preliminary,
      Make({{"ALB_S", 45.0},
            {"REPORT_COMMENT",
             std::string("OBX 2 (ALB_S): a preliminary result (status P), not yet confirmed")}}),
      {});
  ASSERT_TRUE(still.ok()) << still.error().message;
  EXPECT_NE(Text(still.value(), "REPORT_COMMENT").find("OBX 7 (ALB_S): a preliminary result"),
            std::string::npos);
}

}  // namespace
}  // namespace vantora
