// The report model: what a case's report says, from the record and the laboratory's settings.
#include "report/report_model.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "antibody/recalc.h"
#include "core/field_table.h"
#include "stored_case.h"

namespace vantora {
namespace {

using report_test::Cell;
using report_test::Stored;

// What the model says, by name, for comparing a few parts at a time: plain parts by their
// name, a fact as "fact:LABEL" = "value unit|interval|flag|marked".
std::map<std::string, std::string> Parts(const ReportModel& m) {
  // Plain parts go in under fixed names. A case compares only the names it lists, so a name added
  // here changes no existing case, while a case naming a part missing here stops at the ASSERT in
  // the test below.
  std::map<std::string, std::string> p = {
      {"title", m.title},
      {"case", m.case_number},
      {"age", m.age},
      {"born", m.born},
      {"sex", m.sex},
      {"sample", m.sample_no},
      {"puncture", m.puncture_at},
      {"puncture day", m.puncture_date},
      {"serum", m.serum_at},
      {"requester", m.requester},
      {"question", m.question},
      {"comment", m.comment},
      {"ocb", m.ocb_text},
      {"banner", m.banner},
      {"status", m.status_text},
      {"version", std::to_string(m.version)},
      {"lab", m.lab_name},
      {"albumin", m.albumin.badge_text},
  };
  // Each fact is keyed by its label, so two facts with one label would leave only the later one
  // here.
  for (const ReportFact& f : m.facts) {
    // The unit is joined only when both value and unit are present: "12" and "/µl" give "12 /µl",
    // while a fact with no value gives "". That is why an erythrocyte count never entered reads
    // "|||".
    const std::string value = f.value.empty() || f.unit.empty() ? f.value : f.value + " " + f.unit;
    // The four fields keep their places even when empty, e.g. "520 mg/l|200 – 400 mg/l|H|" for a
    // high value that is not marked.
    p["fact:" + f.label] =
        value + "|" + f.interval + "|" + f.flag + "|" + (f.marked ? "marked" : "");
  }
  // Lists are flattened with a ";" after every item, so an empty list gives "" and a one-item list
  // still ends in ";".
  std::string validation, methods, address;
  for (const std::string& line : m.validation) validation += line + ";";
  // Method notes appear in the model's order and under the model's analyte names: the options'
  // keys "ocb" and "albumin" come back as "Albumin=Nephelometry;Oligoclonal bands=Isoelectric
  // focusing;" in the Identity case.
  for (const MethodNote& n : m.methods) methods += n.analyte + "=" + n.note + ";";
  // The Identity case expects the options' address, with its indented line and its empty line,
  // here as three trimmed lines.
  for (const std::string& line : m.lab_address) address += line + ";";
  p["validation"] = validation;
  p["methods"] = methods;
  p["address"] = address;
  std::string sample;
  // Each sample line reads as label=text; a record with none of these fields gives "", as
  // NoNameNoIdentity expects.
  for (const LabelledText& t : m.sample) sample += t.label + "=" + t.text + ";";
  p["sample block"] = sample;
  std::string hints;
  for (const std::string& h : m.plausibility) hints += h + ";";
  p["hints"] = hints;
  std::string sources;
  // A source is its formula and its origin joined by " — "; the rules cases search this text for
  // pieces of both.
  for (const SourceItem& item : m.sources) sources += item.formula + " — " + item.origin + ";";
  p["sources"] = sources;
  p["rules"] = m.rules;
  p["rules note"] = m.rules_note;
  return p;
}

// One case of the table below. The cells go through Stored, so the record is recalculated as a
// store would do it, and expect holds only the parts worth checking.
struct ModelCase {
  const char* name;
  std::vector<Cell> cells;
  std::map<std::string, std::string> expect;
};
// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// The laboratory of these cases: its own intervals beside the default ones.
ReportModelOptions LabOptions() {
  // Options that differ from the defaults where a case checks them, so a passing case shows that
  // the lab's value was used and not the default.
  ReportModelOptions o;
  o.lab.name = "Neurochemistry Laboratory";
  // Indented and with an empty line, so the address part shows that the model trims lines and
  // drops blank ones.
  o.lab.address = "University Hospital\n  Main Street 1\n\n12345 Town";
  // Replaces the default 150 – 450 mg/l: TP 520 is flagged H against this interval, and 300 lies
  // within it.
  o.lab.total_protein = {200, 400, "mg/l"};
  o.lab.method_notes = {{"ocb", "Isoelectric focusing"}, {"albumin", "Nephelometry"}};
  // Named in the banner of an amended report: the Amended case expects "replaces the report of"
  // followed by this text.
  o.amends = "2025-03-14 10:00, version 1";
  // The hint fires only above this limit: 301 in HintsWithTheLabsLimits gives the blood hint,
  // while 300 in HintOfTheMissingPuncture gives none.
  o.lab.erythrocyte_hint = 300;
  return o;
}

// 1904 characters, checked to come back whole as the comment of a draft, so the model does not cut
// a comment of that length.
const std::string kLongComment = std::string(1900, 'x') + " end";

// Each case sets only the cells it needs; every other field is left empty before the
// recalculation.
const ModelCase kModelCases[] = {
    {"Identity",
     {{"NAME", "Doe, Jane"},
      {"CSF_ITEM_ID", "4711"},
      {"Geburtsdatum", "1980-05-17"},
      {"SEX", "f"},
      {"SAMPLE_NO", "S-2025-0042"},
      {"PUNCTURE_AT", "2025-03-14 09:30"},
      {"SERUM_AT", "2025-03-14 09:35"},
      {"REQUESTER", "Dr. Who, ward 3"},
      {"QUESTION", "Optic neuritis?"}},
     {{"title", "Doe, Jane"},
      {"case", "4711"},
      {"born", "1980-05-17"},
      {"age", "44.82 years"},
      {"sex", "female"},
      {"sample", "S-2025-0042"},
      {"puncture", "2025-03-14 09:30"},
      {"puncture day", "2025-03-14"},
      {"serum", "2025-03-14 09:35"},
      {"requester", "Dr. Who, ward 3"},
      {"question", "Optic neuritis?"},
      {"sample block",
       "Sample no.=S-2025-0042;Sex=female;Puncture=2025-03-14 09:30;Serum drawn=2025-03-14 "
       "09:35;Requested by=Dr. Who, ward 3;"},
      {"lab", "Neurochemistry Laboratory"},
      {"address", "University Hospital;Main Street 1;12345 Town;"},
      {"methods", "Albumin=Nephelometry;Oligoclonal bands=Isoelectric focusing;"},
      {"hints", ""}}},
    // Plausibility: the laboratory's erythrocyte limit, its normal cell count, the dates.
    {"HintsWithTheLabsLimits",
     {{"ALB_Q", "26"},
      {"Cell_Count", "4"},
      {"CSF_ERY", "301"},
      {"PUNCTURE_AT", "2025-03-14 09:30"}},
     {{"hints",
       "301 erythrocytes per µl suggest blood in the CSF, which raises the quotients.;An albumin "
       "quotient of 26.0 with a normal cell count: a severe barrier dysfunction without "
       "inflammation, or a sample problem.;"}}},
    {"HintOfTheMissingPuncture",
     {{"ALB_C", "220"}, {"ALB_S", "45"}, {"CSF_ERY", "300"}, {"Cell_Count", "5"}},
     {{"hints", "The date and time of the puncture are missing.;"}}},
    {"NoHintsOnAnExample", {{"Satzart", "2"}, {"ALB_Q", "26"}}, {{"hints", ""}}},
    {"NoNameNoIdentity",
     {},
     {{"title", "Case without name"}, {"case", ""}, {"age", ""}, {"sample block", ""}}},
    {"NameOfBlanks", {{"NAME", "   "}}, {{"title", "Case without name"}}},
    {"InfantExactAge",
     {{"Geburtsdatum", "2024-09-01"}, {"PUNCTURE_AT", "2025-01-25 08:00"}},
     {{"age", "0.39 years"}}},  // 4 months and 24 of 31 days, cut
    // The verdict of an infant cites the infant table, the rule its limit came from.
    {"InfantVerdictCitesTheInfantRule",
     {{"Geburtsdatum", "2024-09-01"}, {"PUNCTURE_AT", "2025-01-25 08:00"}, {"ALB_Q", "8"}},
     {{"albumin", "normal"},
      {"sources",
       "QAlb(lim) below 5 years: 28 below 0.05 years, 15 below 0.32, 10 below 0.5, 5 below 0.6, "
       "4 up to 5 years — upper limit of the albumin quotient below 5 years of age (the "
       "program's steps), no publication cited.;"}}},
    {"FactsWithTheLabsIntervals",
     {{"Cell_Count", "12"},
      {"TP", "520"},
      {"Lactat", "1.0"},
      {"CSF_ERY", "800"},
      {"ALB_Q", "5"},
      {"IGG_Q", "4"}},
     {{"fact:Cell count", "12 /µl|≤ 4 /µl|H|marked"},
      {"fact:Total protein", "520 mg/l|200 – 400 mg/l|H|"},
      {"fact:Lactate", "1 mmol/l|1.2 – 2.1 mmol/l|L|"},
      {"fact:Erythrocytes", "800 /µl|||marked"},
      {"fact:IgG index", "0.80|≤ 0.7|H|"}}},
    {"FactsWithin",
     {{"Cell_Count", "3"}, {"TP", "300"}, {"Lactat", "1.5"}, {"ALB_Q", "5"}, {"IGG_Q", "2.5"}},
     {{"fact:Cell count", "3 /µl|≤ 4 /µl||"},
      {"fact:Total protein", "300 mg/l|200 – 400 mg/l||"},
      {"fact:Lactate", "1.5 mmol/l|1.2 – 2.1 mmol/l||"},
      {"fact:Erythrocytes", "|||"},
      {"fact:IgG index", "0.50|≤ 0.7||"}}},
    {"DraftWithoutStatus",
     {{"REPORT_COMMENT", kLongComment}},
     {{"banner", "DRAFT"}, {"status", "draft"}, {"comment", kLongComment}, {"validation", ""}}},
    {"ValidatedIsStillADraft",
     {{"REPORT_STATUS", "validated"},
      {"VALIDATED_BY", "Dr. A"},
      {"VALIDATED_AT", "2025-03-14 12:00"},
      {"VERSION", "1"}},
     {{"banner", "DRAFT"},
      {"validation", "Validated by Dr. A at 2025-03-14 12:00;"},
      {"version", "1"}}},
    {"Released",
     {{"REPORT_STATUS", "released"},
      {"VALIDATED_BY", "Dr. A"},
      {"RELEASED_BY", "Prof. B"},
      {"RELEASED_AT", "2025-03-14 13:10"}},
     {{"banner", ""},
      {"status", "released"},
      {"validation", "Validated by Dr. A;Released by Prof. B at 2025-03-14 13:10;"}}},
    {"Amended",
     {{"REPORT_STATUS", "amended"},
      {"VERSION", "2"},
      {"VALIDATED_BY", "Dr. A"},
      {"RELEASED_BY", "Prof. B"}},
     {{"banner", "AMENDED — replaces the report of 2025-03-14 10:00, version 1"},
      {"version", "2"}}},
    // A status nobody signed is not believed: the page shows what the signatures carry.
    {"ReleasedUnsigned",
     {{"REPORT_STATUS", "released"}},
     {{"banner", "DRAFT"},
      {"status", "released (without the signatures this needs: shown as draft)"}}},
    {"ReleasedWithoutRelease",
     {{"REPORT_STATUS", "amended"}, {"VALIDATED_BY", "Dr. A"}},
     {{"banner", "DRAFT"},
      {"status", "amended (without the signatures this needs: shown as validated)"}}},
    {"ReleasedBeforeValidated",
     {{"REPORT_STATUS", "released"},
      {"VALIDATED_BY", "Dr. A"},
      {"VALIDATED_AT", "2025-03-14 12:00"},
      {"RELEASED_BY", "Prof. B"},
      {"RELEASED_AT", "2025-03-14 11:59"}},
     {{"banner", "DRAFT"},
      {"status", "released (released before it was validated: shown as validated)"}}},
    // Signatures that cannot be true are not believed either.
    {"SignedBeforeThePuncture",
     {{"PUNCTURE_AT", "2025-03-14 09:00"},
      {"REPORT_STATUS", "released"},
      {"VALIDATED_BY", "Dr. A"},
      {"VALIDATED_AT", "2025-03-13 12:00"},
      {"RELEASED_BY", "Prof. B"},
      {"RELEASED_AT", "2025-03-14 13:10"}},
     {{"banner", "DRAFT"},
      {"status",
       "released (signed at 2025-03-13 12:00, before the puncture at 2025-03-14 09:00: shown as "
       "draft)"}}},
    {"AmendmentOfVersionOne",
     {{"REPORT_STATUS", "amended"},
      {"VERSION", "1"},
      {"VALIDATED_BY", "Dr. A"},
      {"RELEASED_BY", "Prof. B"}},
     {{"banner", "DRAFT"},
      {"status",
       "amended (an amendment of version 1, while an amendment is version 2 or later: shown as "
       "draft)"}}},
    // A signer of blanks is no signer.
    {"BlankSigner",
     {{"REPORT_STATUS", "validated"},
      {"VALIDATED_BY", "   "},
      {"VALIDATED_AT", "2025-03-14 12:00"}},
     {{"banner", "DRAFT"},
      {"status", "validated (without the signatures this needs: shown as draft)"},
      {"validation", "Validated at 2025-03-14 12:00;"}}},
    {"Ocb1", {{"OCB_TYPE", "1"}}, {{"ocb", "Type 1: no oligoclonal bands"}}},
    {"Ocb2",
     {{"OCB_TYPE", "2"}},
     {{"ocb", "Type 2: oligoclonal bands in CSF only (intrathecal synthesis)"}}},
    {"Ocb3",
     {{"OCB_TYPE", "3"}},
     {{"ocb", "Type 3: oligoclonal bands in CSF and additional identical bands in CSF and serum"}}},
    {"Ocb4", {{"OCB_TYPE", "4"}}, {{"ocb", "Type 4: identical bands in CSF and serum (systemic)"}}},
    {"Ocb5", {{"OCB_TYPE", "5"}}, {{"ocb", "Type 5: monoclonal bands in CSF and serum"}}},
    {"OcbUnknown", {{"OCB_TYPE", "7"}}, {{"ocb", "Type 7: no known pattern (types 1 to 5)"}}},
    {"OcbNotEntered", {}, {{"ocb", ""}}},
};

class ReportModelTest : public testing::TestWithParam<ModelCase> {};
TEST_P(ReportModelTest, Says) {
  // Stored applies a store's recalculation first, so the model sees the record as a store leaves
  // it.
  const ReportModel m = BuildReportModel(Stored(GetParam().cells), LabOptions());
  const std::map<std::string, std::string> parts = Parts(m);
  // Only the listed parts are compared; parts the case does not name may hold anything.
  for (const auto& [part, value] : GetParam().expect) {
    // ASSERT rather than EXPECT: a misspelt part name stops the case here instead of reaching
    // parts.at, which would throw.
    ASSERT_TRUE(parts.count(part)) << part;
    EXPECT_EQ(parts.at(part), value) << part;
  }
}
INSTANTIATE_TEST_SUITE_P(Report, ReportModelTest, testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Reference rules ----------------------------------------------------------------------------

// Age 60, QAlb 8.7: above 4 + 60/15 = 8, within age/25 + 8 = 10.4. QIgG 5.9: IgG index 0.68,
// within 0.7, above 0.66.
const std::vector<Cell> kAge60 = {
    {"AGE", "60"}, {"ALB_C", "348"}, {"ALB_S", "40"}, {"IGG_C", "59"}, {"IGG_S", "10"}};

// A case evaluated under one rule set and shown against another: the stored case's RULES beside
// the laboratory's current rules.
struct RulesCase {
  const char* name;
  const char* case_rules;  // RULES of the stored case; "" for none (stored before rules were kept)
  const char* lab_rules;   // the laboratory's current choice
  std::map<std::string, std::string> expect;                  // parts that must be equal
  std::vector<std::pair<std::string, std::string>> contains;  // part, text it must contain
};
void PrintTo(const RulesCase& c, std::ostream* os) { *os << c.name; }

const RulesCase kRulesCases[] = {
    {"Defaults",
     "albumin=1994@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1",
     "",
     {{"albumin", "elevated"},
      {"fact:IgG index", "0.68|≤ 0.7||"},
      {"rules", "Reference rules: albumin=1994 infant=steps kappa=6.1 igg_index=0.7 ai=1.5."},
      {"rules note", ""}},
     {{"sources", "J Neurol Sci, 1994."}}},
    {"TheCasesOwnRulesWhateverTheLabChoosesNow",
     "albumin=2016@1 igg_index=0.66@1",
     "",
     {{"albumin", "normal"},
      {"fact:IgG index", "0.68|≤ 0.66|H|"},
      {"rules", "Reference rules: albumin=2016 infant=steps kappa=6.1 igg_index=0.66 ai=1.5."}},
     {{"sources", "age/25 + 8"},
      {"sources", "Clin Chem Lab Med, 2016."},
      {"sources", "upper limit 0.66"},
      {"rules note",
       "Evaluated with albumin=2016, igg_index=0.66; the current rules "
       "albumin=1994, igg_index=0.7 would give:"},
      {"rules note", "blood-CSF barrier dysfunction"}}},
    // A case that records no rules was evaluated with the defaults; the lab chose otherwise since.
    {"StoredBeforeRulesWereKept",
     "",
     "albumin=2016",
     {{"albumin", "elevated"}, {"fact:IgG index", "0.68|≤ 0.7||"}},
     {{"rules note", "Evaluated with albumin=1994; the current rule albumin=2016 would give:"},
      {"rules note", "normal barrier function"}}},
    {"SameVerdictUnderTheCurrentRules",
     "kappa=6.6@1",
     "",
     {},
     {{"rules note", "would give the same for the values of this case."}}},
    {"UnreadableRules",
     "albumin=2000",
     "",
     {{"albumin", "elevated"}},
     {{"rules note", "Note: "}, {"rules note", "albumin=2000"}}},
};

class ReportRulesTest : public testing::TestWithParam<RulesCase> {};
TEST_P(ReportRulesTest, Says) {
  const RulesCase& c = GetParam();
  std::vector<Cell> cells = kAge60;
  // An empty case_rules text adds no RULES cell, as for a case stored before rules were kept. The
  // model then assumes the defaults, as StoredBeforeRulesWereKept expects.
  if (*c.case_rules) cells.push_back({"RULES", c.case_rules});
  ReportModelOptions options = LabOptions();
  // An empty lab_rules text parses to the defaults. Because value() is taken unchecked, every
  // lab_rules entry in the table must be a text the parser accepts.
  options.lab.rules = ParseRuleSetText(c.lab_rules).value();
  const std::map<std::string, std::string> parts = Parts(BuildReportModel(Stored(cells), options));
  for (const auto& [part, value] : c.expect) {
    ASSERT_TRUE(parts.count(part)) << part;
    EXPECT_EQ(parts.at(part), value) << part;
  }
  // contains is a list of pairs, not a map, so one part can be searched for several texts, as
  // sources and rules note are in TheCasesOwnRulesWhateverTheLabChoosesNow.
  for (const auto& [part, text] : c.contains) {
    ASSERT_TRUE(parts.count(part)) << part;
    EXPECT_NE(parts.at(part).find(text), std::string::npos) << part << ": " << parts.at(part);
  }
}
INSTANTIATE_TEST_SUITE_P(Report, ReportRulesTest, testing::ValuesIn(kRulesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The pleocytosis hint and its source name the laboratory's cell count limit, not the usual 4.
TEST(ReportModel, TheCellCountSourceIsTheLabsLimit) {
  ReportModelOptions options = LabOptions();
  // Below the default 4, so the count 3 is high only under the lab's limit, and the source text
  // must name 2.
  options.lab.cell_count.high = 2;
  const std::map<std::string, std::string> parts =
      Parts(BuildReportModel(Stored({{"Cell_Count", "3"}}), options));
  // The whole sources part is compared, so this must be the only source the case cites.
  EXPECT_EQ(parts.at("sources"),
            "cell count > 2/µl — upper reference value of the cell count in the laboratory's "
            "settings, no publication cited.;");
}

TEST(ReportModel, AmendedWithoutTheOriginalNamed) {
  // Default options carry no amends text, so the banner cannot name what it replaces.
  ReportModelOptions options;
  const ReportModel m = BuildReportModel(
      Stored({{"REPORT_STATUS", "amended"}, {"VALIDATED_BY", "A"}, {"RELEASED_BY", "B"}}), options);
  EXPECT_EQ(m.banner, "AMENDED — replaces the previous report");
  EXPECT_EQ(m.state, ReportState::kAmended);
  // Its own version names the one it replaces.
  const ReportModel second = BuildReportModel(Stored({{"REPORT_STATUS", "amended"},
                                                      {"VERSION", "3"},
                                                      {"VALIDATED_BY", "A"},
                                                      {"RELEASED_BY", "B"}}),
                                              options);
  // With VERSION 3, the replaced report is version 3 − 1 = 2.
  EXPECT_EQ(second.banner, "AMENDED — replaces the report version 2");
}

TEST(ReportModel, InterpretationAsTheSummarySaysItWithSourcesInCitationOrder) {
  // Barrier dysfunction (cited first, by the verdict) and intrathecal IgG.
  const Record r = Stored({{"AGE", "40"}, {"ALB_Q", "9"}, {"IGG_Q", "10"}, {"IGG_S", "10"}});
  const ReportModel m = BuildReportModel(r, {});
  // The model's summary must be exactly the interpretation's summary lines, text and hint, in the
  // same order.
  const std::vector<SummaryLine> lines = SummaryLines(Interpret(r));
  ASSERT_EQ(m.summary.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(m.summary[i].text, lines[i].text);
    EXPECT_EQ(m.summary[i].hint, lines[i].hint);
  }
  EXPECT_EQ(m.albumin.text, AlbuminVerdictText(Interpret(r).albumin));
  // The albumin verdict cites source 1, and that source's formula is the albumin age limit.
  // Sources are numbered in the order they are first cited, from 1 without gaps.
  EXPECT_EQ(m.albumin.cites, std::vector<int>{1});
  ASSERT_FALSE(m.sources.empty());
  EXPECT_EQ(m.sources[0].formula, SourceOf(SourceId::kAlbuminAgeLimit).formula);
  for (std::size_t i = 0; i < m.sources.size(); ++i)
    EXPECT_EQ(m.sources[i].number, static_cast<int>(i) + 1);
  // The quotient row of IgG: above its limit, with fraction and local amount.
  const QuotientRow& igg = m.quotients[1];
  EXPECT_EQ(igg.label, "IgG");
  // The quotient is shown with one decimal: 10 prints as "10.0".
  EXPECT_EQ(igg.q, "10.0");
  EXPECT_TRUE(igg.q_above);
  EXPECT_TRUE(igg.fraction_above);
  EXPECT_FALSE(igg.local.empty());
}

// "_" and blank remarks count as no remark: three of them give "", and beside one real remark only
// "ward 7" remains, with no separator.
TEST(ReportModel, TheRemarksANewRecordStartsWithAreNoRemarks) {
  EXPECT_EQ(BuildReportModel(Stored({{"BEM_1", "_"}, {"BEM_2", "_"}, {"BEM_3", "  "}}), {}).remarks,
            "");
  EXPECT_EQ(BuildReportModel(Stored({{"BEM_1", "_"}, {"BEM_2", "ward 7"}}), {}).remarks, "ward 7");
}

// The lab's default comment fills in only for an unsigned case without its own comment; a released
// case shows "" even though the default is set.
TEST(ReportModel, ACaseWithoutACommentCarriesTheLabsDefault) {
  ReportModelOptions options;
  options.lab.default_comment = "Findings discussed with the ward.";
  EXPECT_EQ(BuildReportModel(Stored({{"NAME", "A"}}), options).comment,
            "Findings discussed with the ward.");
  EXPECT_EQ(BuildReportModel(Stored({{"REPORT_COMMENT", "Own words."}}), options).comment,
            "Own words.");
  // A signed report carries what was signed: validation keeps the default in the case, and a
  // default the laboratory gives later is not put under a signature.
  EXPECT_EQ(BuildReportModel(Stored({{"REPORT_STATUS", "released"},
                                     {"VALIDATED_BY", "Dr. A"},
                                     {"RELEASED_BY", "Prof. B"}}),
                             options)
                .comment,
            "");
}

TEST(ReportModel, RecordTextStaysAsEntered) {
  // The model carries data, not markup: each writer escapes or lays out plain text itself.
  const std::string text = "<b>bold</b> & \"quoted\" 'single'";
  // A NAME of "<b>" stays the title as it is: not escaped and not treated as a blank name.
  const ReportModel m = BuildReportModel(Stored({{"NAME", "<b>"}, {"REPORT_COMMENT", text}}), {});
  EXPECT_EQ(m.title, "<b>");
  EXPECT_EQ(m.comment, text);
}

}  // namespace
}  // namespace vantora
