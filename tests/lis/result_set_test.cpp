// The results a case sends: which values go out, as printed, with which range and flag, and what
// each derived value is computed from.
#include "lis/result_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "export_cases.h"
#include "report/report_model.h"

namespace vantora::lis {
namespace {

using lis_test::Cell;
using lis_test::ExportCase;
using lis_test::ExportCases;
using lis_test::FullCells;
using lis_test::RecordOf;

// A value in one line: "10.0 [..6.99] H", "620 [150..450] H", "5.00 [<6.10] N", "400".
std::string Describe(const ResultValue& v) {
  std::string text = v.text;
  const ResultRange& r = v.range;
  if (r.high_exclusive)
    text += " [<" + r.high_text + "]";
  else if (!r.empty())
    text += " [" + r.low_text + ".." + r.high_text + "]";
  switch (v.flag) {
    case ResultFlag::kHigh:
      return text + " H";
    case ResultFlag::kLow:
      return text + " L";
    case ResultFlag::kNormal:
      return text + " N";
    case ResultFlag::kNone:
      break;
  }
  return text;
}

std::vector<Cell> With(std::vector<Cell> cells, const std::vector<Cell>& more) {
  for (const Cell& m : more) {
    bool replaced = false;
    for (Cell& c : cells)
      if (std::string(c.field) == m.field) c.value = m.value, replaced = true;
    if (!replaced) cells.push_back(m);
  }
  return cells;
}

struct ValueCase {
  const char* name;
  std::vector<Cell> cells;
  const char* field;
  const char* want;  // Describe() of the value; nullptr: not sent
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Expected numbers by hand. The full case: born 1980-05-02, punctured 2025-03-14, so 44.87 years
// and an albumin limit of 4 + 44.87/15 = 6.99; QAlb 400/40 = 10.0. QLim(IgG) at 10.0 is
// 0.93·√106 − 1.7 = 7.87; QIgG 80/10 = 8.0 lies above, IF (1 − 7.875/8) = 1.6 %. QLim(IgA) =
// 0.77·√123 − 3.1 = 5.44, QLim(IgM) = 0.67·√220 − 7.1 = 2.84. Qκ 0.6/12 = 50.0 against
// 3.27·√133 − 8.2 = 29.51, IF 41.0 %, κ index 50/10 = 5.00. IgG index 8.0/10.0 = 0.80 above 0.7.
// Measles: QSpec 16 over QLim 7.875 (QIgG lies above it) = 2.03; rubella 8/7.875 = 1.02.
const ValueCase kValueCases[] = {
    {"AlbuminCsf", FullCells(), "ALB_C", "400"},
    {"AlbuminQuotientAboveAgeLimit", FullCells(), "ALB_Q", "10.0 [..6.99] H"},
    {"AlbuminAgeLimit", FullCells(), "ALB_LIM", "6.99"},
    {"IggAboveLimit", FullCells(), "IGG_Q", "8.0 [..7.87] H"},
    {"IggLimit", FullCells(), "IGG_LIM", "7.87"},
    {"IggFraction", FullCells(), "IGG_IF", "1.6 H"},
    {"IgaWithinLimit", FullCells(), "IGA_Q", "2.0 [..5.44] N"},
    {"IgaFractionZero", FullCells(), "IGA_IF", "0.0 N"},
    {"IgmWithinLimit", FullCells(), "IGM_Q", "1.0 [..2.84] N"},
    {"KappaAboveLimit", FullCells(), "FLCK_Q", "50.0 [..29.51] H"},
    {"KappaLimit", FullCells(), "FLCK_LIM", "29.51"},
    {"KappaFraction", FullCells(), "FLCK_IF", "41.0 H"},
    {"KappaIndexBelowCutoff", FullCells(), "FLCK_INDEX", "5.00 [<6.10] N"},
    {"IggIndexAboveLabLimit", FullCells(), "IGG_INDEX", "0.80 [..0.7] H"},
    {"CellsAboveInterval", FullCells(), "Cell_Count", "12 [..4] H"},
    {"ProteinAboveInterval", FullCells(), "TP", "620 [150..450] H"},
    {"LactateBelowInterval", FullCells(), "Lactat", "1 [1.2..2.1] L"},
    {"ErythrocytesWithoutInterval", FullCells(), "CSF_ERY", "30"},
    {"SpecificQuotient", FullCells(), "MEASLES_QSpec", "16.0"},
    {"AntibodyIndexOfSynthesis", FullCells(), "MEASLES_AI", "2.03 [<1.50] H"},
    {"AntibodyIndexBelow", FullCells(), "RUBELLA_AI", "1.02 [<1.50] N"},
    {"AntibodyIndexNotMeasured", FullCells(), "VZV_AI", nullptr},
    // Without an age there is no limit to compare the albumin quotient with. 220/45 = 4.89, which
    // the store keeps cut to 4.8, as the report prints it.
    {"QuotientWithoutAge", {{"ALB_C", "220"}, {"ALB_S", "45"}}, "ALB_Q", "4.8"},
    {"NoAgeNoLimit", {{"ALB_C", "220"}, {"ALB_S", "45"}}, "ALB_LIM", nullptr},
    {"NothingEntered", {{"ALB_C", "220"}, {"ALB_S", "45"}}, "Cell_Count", nullptr},
    // Boundary pairs: both bounds of an interval belong to it; a cut-off does not.
    {"CellsAtUpperBound", With(FullCells(), {{"Cell_Count", "4"}}), "Cell_Count", "4 [..4] N"},
    {"CellsAboveUpperBound", With(FullCells(), {{"Cell_Count", "5"}}), "Cell_Count", "5 [..4] H"},
    {"ProteinAtLowerBound", With(FullCells(), {{"TP", "150"}}), "TP", "150 [150..450] N"},
    {"ProteinBelowLowerBound", With(FullCells(), {{"TP", "149"}}), "TP", "149 [150..450] L"},
    {"KappaIndexAtCutoff", With(FullCells(), {{"FLCK_C", "0.61"}, {"FLCK_S", "10"}}), "FLCK_INDEX",
     "6.10 [<6.10] H"},
    {"KappaIndexJustBelowCutoff", With(FullCells(), {{"FLCK_C", "0.609"}, {"FLCK_S", "10"}}),
     "FLCK_INDEX", "6.09 [<6.10] N"},
    // As on the report: a count of 0 cells is a finding, and 0 erythrocytes a count; a total
    // protein of 0 is not entered.
    {"NoCells", With(FullCells(), {{"Cell_Count", "0"}}), "Cell_Count", "0 [..4] N"},
    {"NoErythrocytes", With(FullCells(), {{"CSF_ERY", "0"}}), "CSF_ERY", "0"},
    {"NoProtein", With(FullCells(), {{"TP", "0"}}), "TP", nullptr},
};

class ResultValues : public testing::TestWithParam<ValueCase> {};

TEST_P(ResultValues, AsPrintedWithRangeAndFlag) {
  const ValueCase& c = GetParam();
  const CaseResults results = CollectResults(report_test::Stored(c.cells), {});
  const ResultValue* v = results.Find(c.field);
  if (!c.want) {
    EXPECT_EQ(v, nullptr) << Describe(*v);
    return;
  }
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Describe(*v), c.want);
  EXPECT_DOUBLE_EQ(v->value, std::strtod(v->text.c_str(), nullptr));
}

INSTANTIATE_TEST_SUITE_P(Lis, ResultValues, testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResultSet, DerivedValuesNameWhatTheyComeFrom) {
  const CaseResults full = CollectResults(RecordOf(ExportCases()[0]), {});
  const std::map<std::string, std::string> want = {
      {"ALB_Q", "ALB_C ALB_S"},
      {"FLCK_Q", "FLCK_C FLCK_S"},
      {"IGG_LIM", "ALB_Q"},
      {"IGG_IF", "IGG_Q IGG_LIM"},
      {"FLCK_INDEX", "FLCK_Q ALB_Q"},
      {"IGG_INDEX", "IGG_Q ALB_Q"},
      {"MEASLES_AI", "MEASLES_QSpec IGG_Q IGG_LIM"},
      {"ALB_C", ""},
      {"ALB_LIM", ""},  // from the age, which is no result
  };
  for (const auto& [field, from] : want) {
    const ResultValue* v = full.Find(field);
    ASSERT_NE(v, nullptr) << field;
    std::string got;
    for (std::string_view f : v->derived_from) got += (got.empty() ? "" : " ") + std::string(f);
    EXPECT_EQ(got, from) << field;
  }
  // Only what is sent is named: the sparse case has no limits to point at.
  const CaseResults sparse = CollectResults(RecordOf(ExportCases()[1]), {});
  ASSERT_NE(sparse.Find("ALB_Q"), nullptr);
  EXPECT_EQ(sparse.Find("ALB_Q")->derived_from.size(), 2u);
}

TEST(ResultSet, ValuesFollowTheCodeTable) {
  // Every pathogen row with a specific quotient, so that every code of the table has a value.
  std::vector<Cell> all = FullCells();
  std::vector<std::string> names;
  for (const PathogenGroup& g : kPathogenGroups) names.push_back(std::string(g.prefix) + "_QSpec");
  for (const std::string& n : names) all.push_back({n.c_str(), "12"});
  const CaseResults results = CollectResults(report_test::Stored(all), {});
  std::size_t at = 0;
  for (const ResultCode& code : ResultCodes()) {
    ASSERT_LT(at, results.values.size()) << code.field << " has no value";
    EXPECT_EQ(results.values[at].code->field, code.field) << "order of the table";
    ++at;
  }
  EXPECT_EQ(at, results.values.size());
}

struct StatusCase {
  const char* status;
  bool signed_;  // validated and released by someone
  ResultStatus want;
};

// Final only when signed: a status nobody signed goes out preliminary, as its report shows it.
TEST(ResultSet, StatusFollowsTheReport) {
  const StatusCase table[] = {{"", true, ResultStatus::kPreliminary},
                              {"draft", true, ResultStatus::kPreliminary},
                              {"validated", true, ResultStatus::kPreliminary},
                              {"released", true, ResultStatus::kFinal},
                              {"amended", true, ResultStatus::kAmended},
                              {"released", false, ResultStatus::kPreliminary},
                              {"amended", false, ResultStatus::kPreliminary}};
  for (const StatusCase& c : table) {
    SCOPED_TRACE(std::string(c.status) + (c.signed_ ? " signed" : " unsigned"));
    std::vector<Cell> cells = {{"REPORT_STATUS", c.status}};
    cells.push_back({"VALIDATED_BY", c.signed_ ? "Dr. A" : ""});
    cells.push_back({"RELEASED_BY", c.signed_ ? "Prof. B" : ""});
    // An amendment is a later version.
    if (std::string_view(c.status) == "amended") cells.push_back({"VERSION", "2"});
    const CaseResults r = CollectResults(report_test::Stored(With(FullCells(), cells)), {});
    EXPECT_EQ(r.status, c.want);
  }
}

TEST(ResultSet, PatientSampleAndTimes) {
  const CaseResults r = CollectResults(RecordOf(ExportCases()[0]), {});
  EXPECT_EQ(r.case_number, "101");
  EXPECT_EQ(r.family, "Doe");
  EXPECT_EQ(r.given, "Jane");
  ASSERT_TRUE(r.born.has_value());
  EXPECT_EQ(FormatDate(*r.born), "1980-05-02");
  EXPECT_EQ(r.sample_no, "S-25-0042");
  ASSERT_TRUE(r.puncture_at && r.serum_at && r.released_at);
  EXPECT_EQ(r.puncture_at->hour, 9);
  EXPECT_EQ(r.serum_at->minute, 40);
  EXPECT_EQ(r.version, 1);
  // A name without a comma is all family name.
  const CaseResults one = CollectResults(report_test::Stored({{"NAME", "Case of the week"}}), {});
  EXPECT_EQ(one.family, "Case of the week");
  EXPECT_EQ(one.given, "");
}

struct TimeCase {
  const char* text;
  int hour, minute, offset_minutes;  // hour -1: no moment
};

TEST(ResultSet, TimesCarryTheOffsetOfTheirDay) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const TimeCase table[] = {
      {"2025-03-14 09:30", 9, 30, 60},
      {"2025-07-01 08:05", 8, 5, 120},
      {"14.03.2025 09:30", 9, 30, 60},
      {"2025-03-30 02:30", 2, 30, 120},  // in the hour the clock skips: the digits stay
      {"2025-02-30 10:00", -1, 0, 0},
      {"", -1, 0, 0},
  };
  for (const TimeCase& c : table) {
    SCOPED_TRACE(c.text);
    const std::optional<LocalTime> t = LocalTimeOf(c.text);
    if (c.hour < 0) {
      EXPECT_FALSE(t.has_value());
      continue;
    }
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->hour, c.hour);
    EXPECT_EQ(t->minute, c.minute);
    EXPECT_EQ(t->offset_minutes, c.offset_minutes);
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST(ResultSet, NotesSayWhatTheReportSays) {
  const Record r = RecordOf(ExportCases()[0]);
  const CaseResults results = CollectResults(r, {});
  ReportModelOptions options;
  const ReportModel model = BuildReportModel(r, options);
  std::vector<std::string> want = {model.albumin.text};
  for (const SummaryItem& item : model.summary) want.push_back(item.text);
  for (const std::string& hint : model.plausibility) want.push_back(hint);
  want.push_back("Reference rules: albumin=1994 infant=steps kappa=6.1 igg_index=0.7 ai=1.5.");
  want.push_back("Findings discussed with the ward.");
  EXPECT_EQ(results.notes, want);
  // Each line of the comment a note of its own.
  const CaseResults escapes = CollectResults(RecordOf(ExportCases()[2]), {});
  ASSERT_GE(escapes.notes.size(), 2u);
  EXPECT_EQ(escapes.notes.back(), "Second ^|&~\\ line, with ä");
  EXPECT_EQ(escapes.notes[escapes.notes.size() - 2], "First line");
}

// The flags of the values with a laboratory interval are those the printed report shows.
TEST(ResultSet, FlagsAgreeWithTheReport) {
  const std::map<std::string, std::string> label_of = {{"Cell_Count", "Cell count"},
                                                       {"TP", "Total protein"},
                                                       {"Lactat", "Lactate"},
                                                       {"IGG_INDEX", "IgG index"}};
  ExportOptions options;
  options.lab.total_protein = {200, 400, "mg/l"};
  options.lab.lactate = {std::nullopt, 3.0, "mmol/l"};
  for (const std::vector<Cell>& cells :
       {FullCells(), With(FullCells(), {{"TP", "300"}, {"Lactat", "3.5"}, {"Cell_Count", "2"}}),
        With(FullCells(), {{"TP", "150"}, {"IGG_C", "50"}})}) {
    const Record r = report_test::Stored(cells);
    const CaseResults results = CollectResults(r, options);
    ReportModelOptions report;
    report.lab = options.lab;
    const ReportModel model = BuildReportModel(r, report);
    for (const auto& [field, label] : label_of) {
      SCOPED_TRACE(field);
      const ResultValue* v = results.Find(field);
      ASSERT_NE(v, nullptr);
      std::string report_flag = "?";
      for (const ReportFact& f : model.facts)
        if (f.label == label) report_flag = f.flag;
      const std::string flag = v->flag == ResultFlag::kHigh  ? "H"
                               : v->flag == ResultFlag::kLow ? "L"
                                                             : "";
      EXPECT_EQ(flag, report_flag);
    }
  }
}

}  // namespace
}  // namespace vantora::lis
