// The reference rule sets: each rule's limits by age and value, the defaults equal to the
// program's own functions, the text form read back, and every wrong name or value refused with
// the allowed ones.
#include "core/rule_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/field_table.h"
#include "core/limits.h"

namespace vantora {
namespace {

RuleSet With(std::string_view items) {
  Result<RuleSet> rules = ParseRuleSetText(items);
  EXPECT_TRUE(rules.ok()) << rules.error().message;
  return rules.ok() ? rules.value() : RuleSet();
}

struct AgeCase {
  const char* name;
  const char* rules;  // the items that differ from the defaults
  double age;
  double want;
};
// Expected limits by hand: 4 + age/15, age/25 + 8, 6.8 / 10.2 at 45; 0 means no age known; 0.2
// years are 2.4 months, in the infant tables' 0.05-0.32 step and their third month.
const AgeCase kAgeCases[] = {
    {"Rule1994NoAge", "", 0, 8},
    {"Rule1994Infant", "", 0.2, 15},
    {"Rule1994At30", "", 30, 6},
    {"Rule1994At44", "", 44, 4 + 44.0 / 15},
    {"Rule1994At45", "", 45, 7},
    {"Rule1994At60", "", 60, 8},
    {"Rule1994At90", "", 90, 10},
    {"Rule2016NoAge", "albumin=2016", 0, 8},
    {"Rule2016Infant", "albumin=2016", 0.2, 15},
    {"Rule2016At30", "albumin=2016", 30, 9.2},
    {"Rule2016At44", "albumin=2016", 44, 9.76},
    {"Rule2016At45", "albumin=2016", 45, 9.8},
    {"Rule2016At60", "albumin=2016", 60, 10.4},  // 2.4 above the program's rule
    {"Rule2016At90", "albumin=2016", 90, 11.6},
    {"Rule1993NoAge", "albumin=1993", 0, 6.8},
    {"Rule1993Infant", "albumin=1993", 0.2, 15},
    {"Rule1993At30", "albumin=1993", 30, 6.8},
    {"Rule1993At44", "albumin=1993", 44, 6.8},
    {"Rule1993At45", "albumin=1993", 45, 10.2},
    {"Rule1993At60", "albumin=1993", 60, 10.2},
    {"Rule1993At90", "albumin=1993", 90, 10.2},
    // The month table, a month being a twelfth of a year; boundary pairs at each month.
    {"MonthsFirstMonth", "infant=months", 0.08, 28},
    {"MonthsAtOneMonth", "infant=months", 1.0 / 12, 15},
    {"MonthsThirdMonth", "infant=months", 0.2, 10},
    {"MonthsJustBelowThree", "infant=months", 0.2499, 10},
    {"MonthsAtThree", "infant=months", 0.25, 5},
    {"MonthsAtFour", "infant=months", 4.0 / 12, 3.5},
    {"MonthsJustBelowFive", "infant=months", 4.99, 3.5},
    {"MonthsEndAtFiveYears", "infant=months", 5, 4 + 5.0 / 15},
    {"MonthsWithRule2016", "infant=months albumin=2016", 0.2, 10},
    {"MonthsNoAgeIsTheAlbuminRule", "infant=months albumin=2016", 0, 8},
};

class AlbuminAgeLimitTest : public testing::TestWithParam<AgeCase> {};
TEST_P(AlbuminAgeLimitTest, ByRuleAndAge) {
  const AgeCase& c = GetParam();
  EXPECT_NEAR(AlbuminAgeLimit(c.age, With(c.rules)), c.want, 1e-12);
}
INSTANTIATE_TEST_SUITE_P(RuleSets, AlbuminAgeLimitTest, testing::ValuesIn(kAgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuleSets, DefaultsAreTheProgramsOwnLimitsBitForBit) {
  // Every step boundary of altersfaktor, both sides, and a sweep over the ages a case can have.
  const double kAges[] = {
      -1,   0,   1e-9, 0.04, 0.05, 0.31, 0.32,
      0.49, 0.5, 0.59, 0.6,  4.99, 5,    5.01,
      44,   45,  60,   90,   120,  3000, std::numeric_limits<double>::quiet_NaN()};
  for (double age : kAges) {
    const double want = altersfaktor(age, 1.0);
    const double got = AlbuminAgeLimit(age, DefaultRuleSet());
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << age;
    else
      EXPECT_EQ(got, want) << age;
  }
  for (int tenths = 0; tenths <= 1200; ++tenths)
    ASSERT_EQ(AlbuminAgeLimit(tenths / 10.0, DefaultRuleSet()), altersfaktor(tenths / 10.0, 1.0))
        << tenths / 10.0;
}

TEST(RuleSets, DefaultNumbersAndText) {
  const RuleSet& d = DefaultRuleSet();
  EXPECT_EQ(d.kappa().number, 6.1);
  EXPECT_EQ(d.kappa().grey_low, 3.5);
  EXPECT_EQ(d.kappa().grey_high, 20);
  EXPECT_EQ(d.igg_index().number, 0.7);
  EXPECT_EQ(d.ai().number, 1.5);
  EXPECT_EQ(RuleSetText(d), "albumin=1994@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1");
  EXPECT_EQ(RuleSetShortText(d), "albumin=1994 infant=steps kappa=6.1 igg_index=0.7 ai=1.5");
  EXPECT_EQ(d, RuleSet());
}

TEST(RuleSets, EveryEntryHasWhatAReportPrints) {
  for (const RuleEntry& e : RuleEntries()) {
    SCOPED_TRACE(RuleKey(e));
    EXPECT_FALSE(e.value.empty());
    EXPECT_GE(e.version, 1);
    EXPECT_FALSE(e.label.empty());
    EXPECT_FALSE(e.formula.empty());
    EXPECT_EQ(e.source.journal.empty(), e.source.year == 0);
    const bool by_age = e.kind == RuleKind::kAlbumin || e.kind == RuleKind::kInfant;
    EXPECT_EQ(e.age_limit != nullptr, by_age);
    EXPECT_EQ(e.number > 0, !by_age);
    if (e.kind == RuleKind::kKappa) {
      EXPECT_TRUE(e.grey_low < e.number && e.number < e.grey_high);
    }
    // Each entry is found by its own key, and a choice of it reads back from its text.
    Result<const RuleEntry*> found = FindRuleEntry(e.kind, std::string(e.value) + "@1");
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found.value(), &e);
    RuleSet rules;
    rules.Choose(e);
    Result<RuleSet> back = ParseRuleSetText(RuleSetText(rules));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back.value(), rules);
  }
}

TEST(RuleSets, TextFormReadsItemsInAnyOrderAndCase) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;  // RuleSetShortText of the result
  };
  const Case kCases[] = {
      {"Empty", "", "albumin=1994 infant=steps kappa=6.1 igg_index=0.7 ai=1.5"},
      {"OneItem", "kappa=6.6", "albumin=1994 infant=steps kappa=6.6 igg_index=0.7 ai=1.5"},
      {"AnyOrderCommasAndBlanks", " ai=1.5, igg_index=0.85\tALBUMIN=2016 ",
       "albumin=2016 infant=steps kappa=6.1 igg_index=0.85 ai=1.5"},
      {"NumberWrittenOtherwise", "kappa=6.10 igg_index=.66",
       "albumin=1994 infant=steps kappa=6.1 igg_index=0.66 ai=1.5"},
      {"ValueInAnyCase", "infant=Months",
       "albumin=1994 infant=months kappa=6.1 igg_index=0.7 ai=1.5"},
      {"WithVersions", "albumin=1993@1 kappa=14.6@1",
       "albumin=1993 infant=steps kappa=14.6 igg_index=0.7 ai=1.5"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<RuleSet> rules = ParseRuleSetText(c.text);
    ASSERT_TRUE(rules.ok()) << rules.error().message;
    EXPECT_EQ(RuleSetShortText(rules.value()), c.want);
  }
  // A kind left out keeps the base's entry.
  Result<RuleSet> over = ParseRuleSetText("kappa=12.6", With("albumin=2016"));
  ASSERT_TRUE(over.ok());
  EXPECT_EQ(RuleSetShortText(over.value()),
            "albumin=2016 infant=steps kappa=12.6 igg_index=0.7 ai=1.5");
}

TEST(RuleSets, WrongItemsSayWhatIsAllowed) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string huge(100'000, 'x');
  const Case kCases[] = {
      {"UnknownKind", "albumen=2016",
       "'albumen' is no kind of rule; the kinds are albumin, infant, kappa, igg_index, ai"},
      {"UnknownValue", "albumin=2000",
       "albumin=2000 is not a known rule; albumin takes 1994, 2016, 1993"},
      {"UnknownCutoff", "kappa=5.8",
       "kappa=5.8 is not a known rule; kappa takes 6.1, 6.6, 12.6, 14.6"},
      {"UnknownInfantTable", "infant=weeks",
       "infant=weeks is not a known rule; infant takes steps, months"},
      {"UnknownIggLimit", "igg_index=0.65",
       "igg_index=0.65 is not a known rule; igg_index takes 0.7, 0.66, 0.85"},
      {"UnknownAiThreshold", "ai=1.4", "ai=1.4 is not a known rule; ai takes 1.5"},
      {"EmptyValue", "kappa=", "kappa= is not a known rule; kappa takes 6.1, 6.6, 12.6, 14.6"},
      {"NoEquals", "kappa",
       "'kappa' is no rule: write NAME=VALUE, NAME one of albumin, infant, "
       "kappa, igg_index, ai"},
      {"UnknownVersion", "albumin=2016@7",
       "albumin=2016 has no version 7 in this program (it knows version 1)"},
      {"BadVersion", "albumin=2016@x",
       "albumin=2016@x: the version after '@' must be a whole number from 1"},
      {"Twice", "kappa=6.1 kappa=6.6", "kappa is given twice"},
      // A message quotes a long or unprintable value cut short, never whole.
      {"HugeValue", "kappa=" + huge,
       "kappa='" + huge.substr(0, 40) +
           "...' (100000 bytes) is not a known rule; kappa takes "
           "6.1, 6.6, 12.6, 14.6"},
      {"HugeItem", huge,
       "'" + huge.substr(0, 40) +
           "...' (100000 bytes) is no rule: write "
           "NAME=VALUE, NAME one of albumin, infant, kappa, igg_index, ai"},
      {"ControlInValue", "infant=st\x1bps",
       "infant='st\\x1bps' is not a known rule; infant takes steps, months"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<RuleSet> rules = ParseRuleSetText(c.text);
    ASSERT_FALSE(rules.ok());
    EXPECT_EQ(rules.error().code, ErrorCode::kInvalidInput);
    EXPECT_EQ(rules.error().message, c.message);
  }
}

TEST(RuleSets, DifferingKinds) {
  EXPECT_TRUE(DifferingKinds(DefaultRuleSet(), RuleSet()).empty());
  EXPECT_EQ(DifferingKinds(DefaultRuleSet(), With("ai=1.5 kappa=6.6 albumin=1993")),
            (std::vector<RuleKind>{RuleKind::kAlbumin, RuleKind::kKappa}));
}

TEST(RuleSets, TheRulesOfACase) {
  constexpr std::size_t kRules = FieldIndex("RULES");
  constexpr std::size_t kKind = FieldIndex("Satzart");
  const RuleSet lab = With("albumin=2016 kappa=6.6");
  struct Case {
    const char* name;
    std::optional<std::int32_t> kind;
    const char* recorded;  // nullptr: none
    const char* want;      // RuleSetShortText
    bool from_case;
    bool problem;
  };
  const Case kCases[] = {
      // Stored before rules were recorded: evaluated with the defaults.
      {"ArchivedWithoutRules", 1, nullptr,
       "albumin=1994 infant=steps kappa=6.1 igg_index=0.7 ai=1.5", false, false},
      {"ReplacedWithoutRules", 4, nullptr,
       "albumin=1994 infant=steps kappa=6.1 igg_index=0.7 ai=1.5", false, false},
      {"NoKindWithoutRules", std::nullopt, nullptr,
       "albumin=1994 infant=steps kappa=6.1 igg_index=0.7 ai=1.5", false, false},
      // Evaluated now: the laboratory's choice.
      {"WorkingRecord", 3, nullptr, "albumin=2016 infant=steps kappa=6.6 igg_index=0.7 ai=1.5",
       false, false},
      {"Example", 2, "", "albumin=2016 infant=steps kappa=6.6 igg_index=0.7 ai=1.5", false, false},
      // A case keeps its own.
      {"ArchivedWithItsOwn", 1,
       "albumin=1993@1 infant=months@1 kappa=12.6@1 igg_index=0.85@1 ai=1.5@1",
       "albumin=1993 infant=months kappa=12.6 igg_index=0.85 ai=1.5", true, false},
      {"WorkingRecordWithItsOwn", 3, "albumin=1994@1",
       "albumin=1994 infant=steps kappa=6.1 igg_index=0.7 ai=1.5", true, false},
      {"Unreadable", 1, "albumin=2031@1",
       "albumin=1994 infant=steps kappa=6.1 igg_index=0.7 ai=1.5", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Record r;
    if (c.kind) r.SetInt(kKind, *c.kind);
    if (c.recorded) r.SetText(kRules, c.recorded);
    const CaseRules got = RulesOfCase(r, lab);
    EXPECT_EQ(RuleSetShortText(got.rules), c.want);
    EXPECT_EQ(got.recorded, c.from_case);
    EXPECT_EQ(!got.problem.empty(), c.problem) << got.problem;
  }
  // Recording: a case without rules takes them, one with its own keeps them.
  Record fresh;
  RecordRules(fresh, lab);
  EXPECT_EQ(fresh.Text(kRules), RuleSetText(lab));
  RecordRules(fresh, DefaultRuleSet());
  EXPECT_EQ(fresh.Text(kRules), RuleSetText(lab));
}

}  // namespace
}  // namespace vantora
