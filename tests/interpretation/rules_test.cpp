// The interpretation under a laboratory's rules: the albumin verdict, the κ index with its grey
// zone, the IgG index, the sources they cite, and the note when a case's rules are not the
// laboratory's current choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/field_table.h"
#include "core/rule_sets.h"
#include "interpretation/interpretation.h"

namespace vantora {
namespace {

RuleSet Rules(std::string_view text) {
  Result<RuleSet> rules = ParseRuleSetText(text);
  EXPECT_TRUE(rules.ok()) << rules.error().message;
  return rules.ok() ? rules.value() : RuleSet();
}

// A record evaluated with `rules` ("" : records none).
Record Evaluated(std::vector<std::pair<const char*, double>> values, std::string_view rules = "") {
  Record r;
  for (const auto& [name, v] : values) {
    const std::size_t f = *FindField(name);
    if (kFields[f].type == FieldType::kInt32)
      r.SetInt(f, static_cast<std::int32_t>(v));
    else
      r.SetFloat(f, v);
  }
  if (!rules.empty()) r.SetText(FieldIndex("RULES"), RuleSetText(Rules(rules)));
  return r;
}

struct KappaCase {
  const char* name;
  const char* rule;
  double q_kappa;  // over QAlb 10: the index is a tenth of it
  bool reaches;
  bool grey;
  const char* text;
};
// Boundary pairs at each cut-off and at both ends of the grey zone (3.5 <= index < 20).
const KappaCase kKappaCases[] = {
    {"Below6_1", "kappa=6.1", 60.9, false, true,
     "κ index 6.09, below the cut-off 6.1. Between 3.5 and 20: add oligoclonal bands."},
    {"At6_1", "kappa=6.1", 61, true, true,
     "κ index 6.10, at or above the cut-off 6.1. Between 3.5 and 20: add oligoclonal bands."},
    {"Below6_6", "kappa=6.6", 65.9, false, true,
     "κ index 6.59, below the cut-off 6.6. Between 3.5 and 20: add oligoclonal bands."},
    {"At6_6", "kappa=6.6", 66, true, true,
     "κ index 6.60, at or above the cut-off 6.6. Between 3.5 and 20: add oligoclonal bands."},
    {"Above6_6", "kappa=6.6", 66.1, true, true,
     "κ index 6.61, at or above the cut-off 6.6. Between 3.5 and 20: add oligoclonal bands."},
    {"Below12_6", "kappa=12.6", 125.9, false, true,
     "κ index 12.59, below the cut-off 12.6. Between 3.5 and 20: add oligoclonal bands."},
    {"At12_6", "kappa=12.6", 126, true, true,
     "κ index 12.60, at or above the cut-off 12.6. Between 3.5 and 20: add oligoclonal bands."},
    {"Below14_6", "kappa=14.6", 145.9, false, true,
     "κ index 14.59, below the cut-off 14.6. Between 3.5 and 20: add oligoclonal bands."},
    {"At14_6", "kappa=14.6", 146, true, true,
     "κ index 14.60, at or above the cut-off 14.6. Between 3.5 and 20: add oligoclonal bands."},
    {"BelowTheGreyZone", "kappa=6.1", 34.9, false, false, "κ index 3.49, below the cut-off 6.1."},
    {"AtTheGreyZone", "kappa=6.1", 35, false, true,
     "κ index 3.50, below the cut-off 6.1. Between 3.5 and 20: add oligoclonal bands."},
    {"TopOfTheGreyZone", "kappa=14.6", 199.9, true, true,
     "κ index 19.99, at or above the cut-off 14.6. Between 3.5 and 20: add oligoclonal bands."},
    {"AboveTheGreyZone", "kappa=14.6", 200, true, false,
     "κ index 20.00, at or above the cut-off 14.6."},
};

class KappaUnderRules : public testing::TestWithParam<KappaCase> {};
TEST_P(KappaUnderRules, CutoffAndGreyZone) {
  const KappaCase& c = GetParam();
  const Interpretation in = Interpret(Evaluated({{"ALB_Q", 10}, {"FLCK_Q", c.q_kappa}}, c.rule));
  ASSERT_TRUE(in.kappa);
  EXPECT_EQ(in.kappa->index_at_or_above_cutoff(), c.reaches);
  EXPECT_EQ(in.kappa->in_grey_zone(), c.grey);
  EXPECT_EQ(KappaIndexText(*in.kappa), c.text);
  // The summary says it, citing the rule.
  bool found = false;
  for (const SummaryLine& line : SummaryLines(in)) {
    if (line.text != c.text) continue;
    found = true;
    EXPECT_EQ(line.sources, std::vector<SourceId>{SourceId::kKappaIndex});
  }
  EXPECT_TRUE(found);
}
INSTANTIATE_TEST_SUITE_P(Rules, KappaUnderRules, testing::ValuesIn(kKappaCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KappaUnderRules, ACutoffGivenOutsideTheTableIsNamedAsGiven) {
  InterpretationOptions options;
  options.kappa_index_cutoff = 9;
  const Interpretation in = Interpret(Evaluated({{"ALB_Q", 10}, {"FLCK_Q", 86.9}}), options);
  ASSERT_TRUE(in.kappa);
  EXPECT_EQ(KappaIndexText(*in.kappa),
            "κ index 8.69, below the cut-off 9. Between 3.5 and 20: add oligoclonal bands.");
  EXPECT_EQ(SourceOf(SourceId::kKappaIndex, in.rules.rules, in.kappa_cutoff_given).formula,
            "κ index = Qκ / QAlb; cut-off 9, given for this report");
  // A cut-off beyond the rule's grey zone leaves no zone around it to speak of.
  options.kappa_index_cutoff = 25;
  const Interpretation far = Interpret(Evaluated({{"ALB_Q", 10}, {"FLCK_Q", 86.9}}), options);
  ASSERT_TRUE(far.kappa);
  EXPECT_EQ(KappaIndexText(*far.kappa), "κ index 8.69, below the cut-off 25.");
}

struct AlbuminCase {
  const char* name;
  const char* rule;
  double age;
  double q_alb;
  double limit;
  bool above;
};
// 4 + 60/15 = 8, 60/25 + 8 = 10.4; 6.8 below 45 years, 10.2 from 45.
const AlbuminCase kAlbuminCases[] = {
    {"Rule1994At60", "albumin=1994", 60, 9, 8, true},
    {"Rule2016At60", "albumin=2016", 60, 9, 10.4, false},
    {"Rule2016At60Above", "albumin=2016", 60, 10.5, 10.4, true},
    {"Rule1993At44", "albumin=1993", 44, 7, 6.8, true},
    {"Rule1993At45", "albumin=1993", 45, 7, 10.2, false},
    {"Rule1993AtTheLimitIsWithin", "albumin=1993", 45, 10.2, 10.2, false},
};

class AlbuminUnderRules : public testing::TestWithParam<AlbuminCase> {};
TEST_P(AlbuminUnderRules, VerdictAndSource) {
  const AlbuminCase& c = GetParam();
  const Interpretation in = Interpret(Evaluated({{"AGE", c.age}, {"ALB_Q", c.q_alb}}, c.rule));
  ASSERT_TRUE(in.albumin);
  EXPECT_NEAR(in.albumin->age_limit, c.limit, 1e-12);
  EXPECT_EQ(in.albumin->above_limit, c.above);
  EXPECT_FALSE(in.albumin->infant);
  EXPECT_EQ(in.albumin->source(), SourceId::kAlbuminAgeLimit);
  const Source s = SourceOf(SourceId::kAlbuminAgeLimit, in.rules.rules);
  EXPECT_EQ(s.formula, in.rules.rules.albumin().formula);
  EXPECT_EQ(s.year, in.rules.rules.albumin().source.year);
}
INSTANTIATE_TEST_SUITE_P(Rules, AlbuminUnderRules, testing::ValuesIn(kAlbuminCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlbuminUnderRules, AnInfantIsJudgedByTheInfantTable) {
  // Born 2024-01-01, punctured 2024-04-15: 105 of 366 days, 0.287 years, in the fourth month.
  auto infant = [](std::string_view rules) {
    Record r = Evaluated({{"ALB_Q", 8}}, rules);
    r.SetDate(FieldIndex("Geburtsdatum"), Date{2024, 1, 1});
    r.SetText(FieldIndex("PUNCTURE_AT"), "2024-04-15 10:00");
    return Interpret(r);
  };
  const Interpretation steps = infant("infant=steps");
  ASSERT_TRUE(steps.albumin);
  EXPECT_TRUE(steps.albumin->infant);
  EXPECT_EQ(steps.albumin->age_limit, 15);
  EXPECT_FALSE(steps.albumin->above_limit);
  const Interpretation months = infant("infant=months albumin=2016");
  EXPECT_EQ(months.albumin->age_limit, 5);
  EXPECT_TRUE(months.albumin->above_limit);
  // The verdict and the barrier hint cite the infant table, not the albumin rule.
  EXPECT_EQ(months.albumin->source(), SourceId::kInfantAgeLimit);
  ASSERT_FALSE(months.hints.empty());
  EXPECT_EQ(months.hints[0].source, SourceId::kInfantAgeLimit);
  EXPECT_EQ(SourceOf(SourceId::kInfantAgeLimit, months.rules.rules).formula,
            Rules("infant=months").infant().formula);
}

TEST(IggIndexUnderRules, ThePrintedIndexAgainstTheChosenLimit) {
  struct Case {
    const char* rule;
    double q_igg;  // over QAlb 10
    bool above;
    const char* text;
  };
  const Case kCases[] = {
      {"igg_index=0.7", 7, false, "IgG index 0.70 within the upper limit 0.7."},
      {"igg_index=0.7", 7.1, true, "IgG index 0.71 above the upper limit 0.7."},
      {"igg_index=0.66", 6.6, false, "IgG index 0.66 within the upper limit 0.66."},
      {"igg_index=0.66", 6.7, true, "IgG index 0.67 above the upper limit 0.66."},
      {"igg_index=0.85", 8.5, false, "IgG index 0.85 within the upper limit 0.85."},
      {"igg_index=0.85", 8.6, true, "IgG index 0.86 above the upper limit 0.85."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.rule) + " " + std::to_string(c.q_igg));
    const Interpretation in = Interpret(Evaluated({{"ALB_Q", 10}, {"IGG_Q", c.q_igg}}, c.rule));
    ASSERT_TRUE(in.igg_index);
    EXPECT_EQ(in.igg_index->above, c.above);
    EXPECT_EQ(IggIndexText(*in.igg_index), c.text);
  }
  EXPECT_FALSE(Interpret(Evaluated({{"IGG_Q", 7}})).igg_index);
}

TEST(RulesChangeNote, SaysWhatTheCurrentRulesWouldGive) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> values;
    const char* own;  // the case's RULES; "" none
    const char* lab;
    const char* note;
  };
  const Case kCases[] = {
      {"SameRules", {{"AGE", 60}, {"ALB_Q", 9}}, "albumin=2016", "albumin=2016", ""},
      {"ArchivedBeforeRulesAreTheDefaults",
       {{"AGE", 60}, {"ALB_Q", 9}, {"Satzart", 1}},
       "",
       "albumin=2016",
       "Evaluated with albumin=1994; the current rule albumin=2016 would give: Albumin quotient "
       "9.0 within the upper limit for age 60 (10.40): normal barrier function."},
      {"WorkingRecordTakesTheLabsChoice",
       {{"AGE", 60}, {"ALB_Q", 9}, {"Satzart", 3}},
       "",
       "albumin=2016",
       ""},
      {"TwoRulesDiffer",
       {{"AGE", 60}, {"ALB_Q", 9}, {"FLCK_Q", 60}},
       "kappa=6.6",
       "albumin=2016 kappa=6.1",
       "Evaluated with albumin=1994, kappa=6.6; the current rules albumin=2016, kappa=6.1 would "
       "give: Albumin quotient 9.0 within the upper limit for age 60 (10.40): normal barrier "
       "function. κ index 6.67, at or above the cut-off 6.1. Between 3.5 and 20: add oligoclonal "
       "bands."},
      {"NothingToDecideDifferently",
       {{"AGE", 60}, {"ALB_Q", 9}},
       "",
       "infant=months igg_index=0.85",
       "Evaluated with infant=steps, igg_index=0.7; the current rules infant=months, "
       "igg_index=0.85 would give the same for the values of this case."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Record r = Evaluated(c.values, c.own);
    InterpretationOptions options;
    options.rules = Rules(c.lab);
    EXPECT_EQ(RulesChangeNote(r, Interpret(r, options), options.rules), c.note);
  }
  Record unreadable = Evaluated({{"ALB_Q", 9}});
  unreadable.SetText(FieldIndex("RULES"), "albumin=2031@1");
  const std::string note = RulesChangeNote(unreadable, Interpret(unreadable), DefaultRuleSet());
  EXPECT_EQ(note.rfind("Note: the rules this case was evaluated with cannot be read", 0), 0u)
      << note;
}

TEST(SourcesUnderRules, NameTheChosenRule) {
  // The defaults print as before: the age limit's formula opens with the program's line.
  EXPECT_EQ(SourceOf(SourceId::kAlbuminAgeLimit).formula.rfind("QAlb(lim) = 4 + age/15", 0), 0u);
  EXPECT_EQ(SourceOf(SourceId::kMrzReaction).formula,
            "positive when at least 2 of measles, rubella, VZV have AI ≥ 1.5");
  const RuleSet chosen = Rules("albumin=2016 kappa=6.6 igg_index=0.85");
  const Source albumin = SourceOf(SourceId::kAlbuminAgeLimit, chosen);
  EXPECT_EQ(albumin.year, 2016);
  EXPECT_NE(albumin.origin.find("Clin Chem Lab Med"), std::string::npos) << albumin.origin;
  EXPECT_EQ(SourceOf(SourceId::kKappaIndex, chosen).year, 2020);
  EXPECT_NE(SourceOf(SourceId::kIggIndex, chosen).formula.find("0.85"), std::string::npos);
  // A rule without a publication says what it is instead.
  const Source months = SourceOf(SourceId::kInfantAgeLimit, Rules("infant=months"));
  EXPECT_EQ(months.year, 0);
  EXPECT_NE(months.origin.find("month table"), std::string::npos) << months.origin;
}

}  // namespace
}  // namespace vantora
