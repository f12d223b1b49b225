// Plausibility hints: each rule on its own, at and around its bound, and a case that raises none.
#include "interpretation/plausibility.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/field_table.h"
#include "core/limits.h"

namespace vantora {
namespace {

// A case that raises no hint: quotients on their curves' right side, times an hour apart.
Record Sound() {
  Record r;
  r.SetFloat(FieldIndex("ALB_Q"), 6.0);
  r.SetFloat(FieldIndex("IGG_Q"), 3.0);
  r.SetFloat(FieldIndex("IGA_Q"), 1.5);
  r.SetFloat(FieldIndex("IGM_Q"), 0.5);
  r.SetInt(FieldIndex("Cell_Count"), 2);
  r.SetInt(FieldIndex("CSF_ERY"), 20);
  r.SetText(FieldIndex("PUNCTURE_AT"), "2026-12-12 09:30");
  r.SetText(FieldIndex("SERUM_AT"), "2026-12-12 08:30");
  return r;
}

// QAlb 26, the Ig quotients above their lower curves there.
void HighQuotients(Record& r) {
  r.SetFloat(FieldIndex("ALB_Q"), 26);
  r.SetFloat(FieldIndex("IGG_Q"), 20);
  r.SetFloat(FieldIndex("IGA_Q"), 10);
  r.SetFloat(FieldIndex("IGM_Q"), 5);
}

TEST(PlausibilityTest, EachRuleAtItsBound) {
  const double igg_lower = FIgGl(6.0);
  const struct {
    const char* name;
    void (*change)(Record&);
    const char* hint;  // a piece of the one hint expected; nullptr: none
  } cases[] = {
      {"sound", [](Record&) {}, nullptr},
      {"IgG below its lower curve", [](Record& r) { r.SetFloat(FieldIndex("IGG_Q"), 0.5); },
       "IgG quotient"},
      // Decided as printed: a quotient typed on the curve (1.7328) prints as 1.7, below 1.73.
      {"IgG typed on its lower curve",
       [](Record& r) { r.SetFloat(FieldIndex("IGG_Q"), FIgGl(6.0)); },
       "1.7 lies below its lower limit 1.73"},
      // QAlb 9.9: the lower limit 3.00016 prints as 3.00, so IgG 3.0 is not below it.
      {"IgG printed at its lower limit",
       [](Record& r) {
         r.SetFloat(FieldIndex("ALB_Q"), 9.9);
         r.SetFloat(FieldIndex("IGG_Q"), 3.0);
         r.SetFloat(FieldIndex("IGA_Q"), 3.0);
         r.SetFloat(FieldIndex("IGM_Q"), 3.0);
       },
       nullptr},
      {"IgG printed below its lower limit",
       [](Record& r) {
         r.SetFloat(FieldIndex("ALB_Q"), 9.9);
         r.SetFloat(FieldIndex("IGG_Q"), 2.9);
         r.SetFloat(FieldIndex("IGA_Q"), 3.0);
         r.SetFloat(FieldIndex("IGM_Q"), 3.0);
       },
       "lies below its lower limit 3.00"},
      {"24 hours apart", [](Record& r) { r.SetText(FieldIndex("SERUM_AT"), "2026-12-11 09:30"); },
       nullptr},
      {"a minute more", [](Record& r) { r.SetText(FieldIndex("SERUM_AT"), "2026-12-11 09:29"); },
       "24 hours"},
      {"erythrocytes at the limit", [](Record& r) { r.SetInt(FieldIndex("CSF_ERY"), 500); },
       nullptr},
      {"erythrocytes above", [](Record& r) { r.SetInt(FieldIndex("CSF_ERY"), 501); },
       "blood in the CSF"},
      {"QAlb 26, cells normal", [](Record& r) { HighQuotients(r); }, "normal cell count"},
      {"QAlb 26, cells raised",
       [](Record& r) {
         HighQuotients(r);
         r.SetInt(FieldIndex("Cell_Count"), 30);
       },
       nullptr},
      {"QAlb 26 at five days, within the infant's 28",
       [](Record& r) {
         HighQuotients(r);
         r.SetDate(FieldIndex("Geburtsdatum"), Date{2026, 12, 7});
       },
       nullptr},
      {"no puncture time", [](Record& r) { r.SetNull(FieldIndex("PUNCTURE_AT")); },
       "puncture are missing"},
      {"born after the puncture",
       [](Record& r) {
         r.SetDate(FieldIndex("Geburtsdatum"), Date{2026, 12, 13});
       },
       "before the date of birth"},
      {"born 1900",
       [](Record& r) {
         r.SetDate(FieldIndex("Geburtsdatum"), Date{1900, 1, 1});
       },
       "120 years"},
      {"punctured in 2099",
       [](Record& r) {
         r.SetText(FieldIndex("PUNCTURE_AT"), "2099-01-01 09:30");
         r.SetText(FieldIndex("SERUM_AT"), "2099-01-01 08:30");
       },
       "in the future"},
  };
  ASSERT_GT(3.0, igg_lower);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = Sound();
    c.change(r);
    const std::vector<std::string> hints = PlausibilityHints(r);
    if (!c.hint) {
      EXPECT_TRUE(hints.empty()) << hints.front();
      continue;
    }
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_NE(hints[0].find(c.hint), std::string::npos) << hints[0];
  }
}

// Without a puncture time the date of birth gives no age, but one in the future is still wrong.
TEST(PlausibilityTest, ABirthInTheFutureIsNamed) {
  Record r = Sound();
  r.SetNull(FieldIndex("PUNCTURE_AT"));
  r.SetDate(FieldIndex("Geburtsdatum"), Date{2099, 1, 1});
  const std::vector<std::string> hints = PlausibilityHints(r);
  EXPECT_NE(
      std::find(hints.begin(), hints.end(), "The date of birth lies in the future: check it."),
      hints.end())
      << testing::PrintToString(hints);
}

TEST(PlausibilityTest, TheErythrocyteLimitIsTheLaboratorys) {
  Record r = Sound();
  r.SetInt(FieldIndex("CSF_ERY"), 300);
  EXPECT_TRUE(PlausibilityHints(r).empty());
  EXPECT_EQ(PlausibilityHints(r, PlausibilityLimits{.erythrocytes = 250}).size(), 1u);
}

}  // namespace
}  // namespace vantora
