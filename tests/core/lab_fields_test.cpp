// The laboratory fields: date-times in their one form, the fields' own text forms, and the exact
// age from the date of birth and the puncture, down to the infants' steps of the albumin limit.
#include "core/lab_fields.h"

#include <gtest/gtest.h>

#include "core/entry.h"
#include "core/limits.h"
#include "core/rule_sets.h"

namespace vantora {
namespace {

TEST(LabFieldsTest, DateTimesAreReadInTheirFormsAndWrittenInOne) {
  const struct {
    const char* text;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"2026-12-12 09:30", "2026-12-12 09:30"},
      {"2026-12-12T09:30", "2026-12-12 09:30"},
      {"2026-12-12T09:30:59", "2026-12-12 09:30"},
      {" 12.12.2026 09:30 ", "2026-12-12 09:30"},
      {"29.02.2024 00:00", "2024-02-29 00:00"},
      {"29.02.2025 00:00", nullptr},
      {"2026-12-12", nullptr},
      {"2026-12-12 24:00", nullptr},
      {"2026-12-12 09:60", nullptr},
      {"2026-13-01 10:00", nullptr},
      {"12/12/2026 09:30", nullptr},
      {"2026-12-12 9:30", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::string> got = ParseDateTime(c.text);
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

TEST(LabFieldsTest, TextFieldsTakeTheirOwnForm) {
  const struct {
    const char* field;
    const char* text;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"SEX", " F ", "f"},
      {"SEX", "x", "x"},
      {"SEX", "w", nullptr},
      {"REPORT_STATUS", "Released", "released"},
      {"REPORT_STATUS", "signed", nullptr},
      {"SERUM_AT", "01.03.2026 07:05", "2026-03-01 07:05"},
      {"SAMPLE_NO", " 2026-0042 ", " 2026-0042 "},  // free text stays as it came
      // Rules are kept in full, each with its version, whatever the defaults become later.
      {"RULES", "kappa=6.6", "albumin=1994@1 infant=steps@1 kappa=6.6@1 igg_index=0.7@1 ai=1.5@1"},
      {"RULES", "albumin=2016@1 infant=months@1 kappa=6.1@1 igg_index=0.85@1 ai=1.5@1",
       "albumin=2016@1 infant=months@1 kappa=6.1@1 igg_index=0.85@1 ai=1.5@1"},
      {"RULES", "albumin=2031", nullptr},
      {"RULES", "kappa=6.6@9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    Result<std::string> got = NormalizeFieldText(*FindField(c.field), c.text);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got.value(), c.want);
    } else {
      EXPECT_FALSE(got.ok());
    }
  }
}

Record Born(const char* birth, const char* puncture, std::optional<int> age = std::nullopt) {
  Record r;
  if (birth) r.SetDate(FieldIndex("Geburtsdatum"), *ParseDate(birth));
  if (puncture) r.SetText(FieldIndex("PUNCTURE_AT"), puncture);
  if (age) r.SetInt(FieldIndex("AGE"), *age);
  return r;
}

TEST(LabFieldsTest, ExactAgeCountsCalendarYearsAndThePartOfTheCurrentOne) {
  const struct {
    const char* birth;
    const char* puncture;
    std::optional<double> want;
  } cases[] = {
      {"2000-06-15", "2026-06-15 08:00", 26.0},                  // the birthday itself
      {"2000-06-15", "2026-06-14 08:00", 25.0 + 364.0 / 365.0},  // the day before
      {"2024-02-29", "2025-02-28 12:00", 1.0},                   // a leap-day birthday
      {"2026-01-01", "2026-01-01 00:00", 0.5 / 31 / 12},  // born that day: half a day, not none
      // In the first year the months of life as a calendar counts them, in twelfths of a year.
      {"2024-02-01", "2024-03-01 10:00", 1.0 / 12},
      {"2024-02-01", "2024-02-29 10:00", 28.0 / 29 / 12},
      {"2025-01-31", "2025-02-28 10:00", 1.0 / 12},  // a month ends before the day of birth
      {"2025-02-15", "2025-06-15 10:00", 4.0 / 12},
      {"2025-02-15", "2026-02-14 10:00", (11 + 30.0 / 31) / 12},
      {"2026-01-01", "2025-12-31 23:59", std::nullopt},  // before the birth
      {"1900-01-01", "2026-01-01 10:00", std::nullopt},  // no age a case has
      {"1905-06-01", "2025-06-01 10:00", 120.0},         // the oldest age the box holds
      {"1905-06-01", "2025-06-02 10:00", std::nullopt},  // a day beyond it
      {"2026-01-01", nullptr, std::nullopt},
      {nullptr, "2026-01-01 10:00", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.birth ? c.birth : "-") + " / " + (c.puncture ? c.puncture : "-"));
    const std::optional<double> got = ExactAgeYears(Born(c.birth, c.puncture));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-12);
    }
  }
  // Without both, the whole years as entered.
  EXPECT_EQ(AgeYearsOf(Born(nullptr, nullptr, 45)), 45.0);
  EXPECT_NEAR(AgeYearsOf(Born("1980-01-01", "2026-07-02 10:00", 3)), 46 + 182.0 / 365, 1e-12);
}

TEST(LabFieldsTest, AnAgeInASentenceIsCutNotRounded) {
  const struct {
    double years;
    const char* want;
  } cases[] = {
      {45, "45"}, {44.9973, "44.99"}, {4.9999, "4.99"}, {0.4012, "0.40"}, {0.0014, "under 0.01"},
  };
  for (const auto& c : cases) EXPECT_EQ(AgeForText(c.years), c.want) << c.years;
}

// Infants reach the steps of the albumin limit only through their exact age.
TEST(LabFieldsTest, InfantsGetTheirStepsOfTheAlbuminLimit) {
  const struct {
    const char* birth;
    const char* puncture;
    double age;
    double limit;
  } cases[] = {
      {"2026-01-01", "2026-01-01 10:00", 0.5 / 31 / 12, 28},         // the day of birth
      {"2026-01-01", "2026-01-12 10:00", 11.0 / 31 / 12, 28},        // 0.03 years
      {"2025-08-12", "2026-01-07 10:00", (4 + 26.0 / 31) / 12, 10},  // 0.4
      {"2025-07-01", "2026-01-13 10:00", (6 + 12.0 / 31) / 12, 5},   // 0.53
      {"2021-01-01", "2025-11-25 10:00", 4 + 328.0 / 365, 4},        // 4.9
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.puncture);
    const Record r = Born(c.birth, c.puncture);
    EXPECT_NEAR(AgeYearsOf(r), c.age, 0.001);
    EXPECT_EQ(altersfaktor(AgeYearsOf(r), 1.0), c.limit);
    // The colour rule follows: a quotient above the infant's limit shows red.
    EntryState st;
    EntryBoxes boxes = BoxesShowing(r);
    boxes.alb.q = c.limit + 0.1;
    EXPECT_EQ(Alb_CheckColor(st, boxes), AlbColor::kRed);
    boxes.alb.q = c.limit;
    EXPECT_EQ(Alb_CheckColor(st, boxes), AlbColor::kBlack);
  }
}

// A table of months of life steps on the day of the month the child was born on.
TEST(LabFieldsTest, TheMonthTableCountsCalendarMonths) {
  const RuleSet months = ParseRuleSetText("infant=months").value();
  const struct {
    const char* birth;
    const char* puncture;
    double limit;
  } cases[] = {
      {"2024-02-01", "2024-02-29 10:00", 28},  // the first month
      {"2024-02-01", "2024-03-01 10:00", 15},  // the second begins
      {"2025-02-15", "2025-06-14 10:00", 5},   // the fourth month
      {"2025-02-15", "2025-06-15 10:00", 3.5},
      {"2025-01-31", "2025-02-28 10:00", 15},  // February has no 31st: its last day
  };
  for (const auto& c : cases)
    EXPECT_EQ(AlbuminAgeLimit(AgeYearsOf(Born(c.birth, c.puncture)), months), c.limit)
        << c.birth << " / " << c.puncture;
}

}  // namespace
}  // namespace vantora
