// The interpretation summary: formulas, items from stored records, hints and summary lines.
#include "interpretation/interpretation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "antibody/recalc.h"
#include "core/field_table.h"

namespace vantora {
namespace {

// A stored field value by name: integer fields take the whole number, the others the double.
struct FieldSet {
  const char* field;
  double value;
};

// Builds a record from name and value pairs and picks the setter by the field's type in kFields: a
// bool field is true for any non-zero value, an int32 field is truncated toward zero by the cast
// (3.9 becomes 3), and every other type is stored as a double.
Record RecordOf(const std::vector<FieldSet>& fields) {
  Record r;
  for (const FieldSet& f : fields) {
    // Each name must be in the field table, because the optional from FindField is dereferenced
    // without a check.
    const std::size_t i = *FindField(f.field);
    switch (kFields[i].type) {
      case FieldType::kBool:
        r.SetBool(i, f.value != 0);
        break;
      case FieldType::kInt32:
        r.SetInt(i, static_cast<std::int32_t>(f.value));
        break;
      default:
        r.SetFloat(i, f.value);
    }
  }
  return r;
}

// The tables compare against -1 exactly, so a field can only be left empty this way when its real
// values are never -1.
constexpr double kNone = -1;  // a field left empty in a table row

// --- Formulas ---------------------------------------------------------------------------------

struct FormulaCase {
  const char* name;
  // Computed when the table is initialised, in long double, and narrowed to double only at the
  // comparison.
  long double got;
  double want;
};
// Lets gtest print a failing row by its name instead of its bytes.
void PrintTo(const FormulaCase& c, std::ostream* os) { *os << c.name; }

// Expected values by hand (a calculator with 15 digits).
const FormulaCase kFormulaCases[] = {
    {"IfAboveLimit", IntrathecalFraction(10, 4), 60},
    {"IfAtLimitIsZero", IntrathecalFraction(4, 4), 0},
    {"IfBelowLimitIsZero", IntrathecalFraction(2, 4), 0},
    {"IfOfZeroQuotientIsZero", IntrathecalFraction(0, 0), 0},
    {"LocalAboveLimit", LocalSynthesis(10, 4, 12), 72},  // (10 - 4) x 12 g/l = 72 mg/l
    {"LocalAtLimitIsZero", LocalSynthesis(4, 4, 12), 0},
    {"LocalBelowLimitIsZero", LocalSynthesis(2, 4, 12), 0},
    {"KappaLimitWithoutAlbumin", KappaLimit(0), 10.584719854179355},  // 3.27 sqrt(33) - 8.2
    {"KappaLimitAt8", KappaLimit(8), 24.00576501187326},              // 3.27 sqrt(97) - 8.2
    {"KappaIndex", KappaIndex(30, 5), 6},
    {"KappaIndexWithoutAlbuminIsZero", KappaIndex(30, 0), 0},
};

class Formula : public testing::TestWithParam<FormulaCase> {};
TEST_P(Formula, MatchesHandCalculation) {
  // An absolute tolerance of 1e-12 against hand values of at most 72.
  EXPECT_NEAR(static_cast<double>(GetParam().got), GetParam().want, 1e-12);
}
// The generated test names are the case names, so each name in a table must be unique and contain
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Interpretation, Formula, testing::ValuesIn(kFormulaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Intrathecal Ig synthesis --------------------------------------------------------------------

struct IgCase {
  const char* name;
  double q, lim, serum;  // kNone: empty
  bool present;
  double fraction_pct;
  // With serum 12 g/l, a quotient of 10 over a limit of 4 gives (10 − 4) × 12 = 72 mg/l, the same
  // as the formula table.
  double local_mg_l;  // kNone: no amount
};
void PrintTo(const IgCase& c, std::ostream* os) { *os << c.name; }

// A serum or quotient of exactly 0.01 counts as not entered. SmallQuotientAboveItsLimit traces as
// IF = (1 − 0.15 / 0.2) × 100 = 25 % and (0.2 − 0.15) × 12 = 0.6 mg/l.
constexpr IgCase kIgCases[] = {
    {"AboveLimitWithSerum", 10, 4, 12, true, 60, 72},
    {"AtLimit", 4, 4, 12, true, 0, 0},
    {"BelowLimit", 2, 4, 12, true, 0, 0},
    {"NoSerumNoAmount", 10, 4, kNone, true, 60, kNone},
    {"SerumAtThresholdIsMissing", 10, 4, 0.01, true, 60, kNone},
    {"QuotientAtThresholdIsMissing", 0.01, 4, 12, false, 0, 0},
    {"SmallQuotientAboveItsLimit", 0.2, 0.15, 12, true, 25, 0.6},
    // 0.02 prints as 0.0 and its limit 0.015 as 0.02: not above.
    {"QuotientPrintedBelowItsLimit", 0.02, 0.015, 12, true, 0, 0},
    {"NoLimitNoItem", 10, kNone, 12, false, 0, 0},
};

class IgSynthesisTest : public testing::TestWithParam<IgCase> {};

// Each class reads its own fields: the same row is put into IgG, IgA and IgM in turn.
TEST_P(IgSynthesisTest, EachClassFromItsOwnFields) {
  const IgCase& c = GetParam();
  struct Class {
    IGX_art art;
    const char *q, *lim, *serum;
  };
  // The IgM entry uses i_IgM as written; the other two use the I_ prefix.
  constexpr Class kClasses[] = {{I_IgG, "IGG_Q", "IGG_LIM", "IGG_S"},
                                {I_IgA, "IGA_Q", "IGA_LIM", "IGA_S"},
                                {i_IgM, "IGM_Q", "IGM_LIM", "IGM_S"}};
  // A new Record for each class keeps one class's fields out of the next class's result.
  for (const Class& k : kClasses) {
    SCOPED_TRACE(IgName(k.art));
    Record r;
    if (c.q != kNone) r.SetFloat(*FindField(k.q), c.q);
    if (c.lim != kNone) r.SetFloat(*FindField(k.lim), c.lim);
    if (c.serum != kNone) r.SetFloat(*FindField(k.serum), c.serum);
    const Interpretation in = Interpret(r);
    // Asserting the size first means in.ig[0] is only read when an item exists.
    ASSERT_EQ(in.ig.size(), c.present ? 1u : 0u);
    if (!c.present) continue;
    EXPECT_EQ(in.ig[0].art, k.art);
    EXPECT_NEAR(in.ig[0].fraction_pct, c.fraction_pct, 1e-9);
    // Checks that the amount is present exactly when the row expects one, before its value is
    // compared.
    ASSERT_EQ(in.ig[0].local_mg_l.has_value(), c.local_mg_l != kNone);
    if (c.local_mg_l != kNone) {
      EXPECT_NEAR(*in.ig[0].local_mg_l, c.local_mg_l, 1e-9);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Interpretation, IgSynthesisTest, testing::ValuesIn(kIgCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- FLC kappa -----------------------------------------------------------------------------------

struct KappaCase {
  const char* name;
  double q_kappa, q_alb, cutoff;
  bool present;
  double q_lim, fraction_pct, index;
  // Expected from index_at_or_above_cutoff(). The table expects an index of 6.095 to reach the
  // cut-off 6.1 and 6.094 not to, so the decision follows the index as printed.
  bool above_cutoff;
};
void PrintTo(const KappaCase& c, std::ostream* os) { *os << c.name; }

// Limits by hand: 3.27 sqrt(97) - 8.2 = 24.00576501, 3.27 sqrt(133) - 8.2 = 29.51147968,
// 3.27 sqrt(58) - 8.2 = 16.70357806.
constexpr KappaCase kKappaCases[] = {
    {"AboveLimitBelowCutoff", 30, 8, 6.1, true, 24.00576501187326, 19.9807832937558, 3.75, false},
    {"IndexAboveCutoff", 61.5, 10, 6.1, true, 29.511479684573505, 52.01385417142519, 6.15, true},
    {"IndexAtCutoffReachesIt", 61, 10, 6.1, true, 29.511479684573505, 51.62052510725655, 6.1, true},
    {"IndexPrintedAtCutoffReachesIt", 60.95, 10, 6.1, true, 29.511479684573505, 51.58, 6.095, true},
    {"IndexPrintedBelowCutoff", 60.94, 10, 6.1, true, 29.511479684573505, 51.57, 6.094, false},
    {"LowerCutoffInUse", 61, 10, 5.8, true, 29.511479684573505, 51.62052510725655, 6.1, true},
    {"BelowLimit", 5, 5, 6.1, true, 16.703578056174983, 0, 1, false},
    {"NoAlbuminNoItem", 30, kNone, 6.1, false, 0, 0, 0, false},
    {"KappaAtThresholdNoItem", 0.01, 8, 6.1, false, 0, 0, 0, false},
};

class KappaTest : public testing::TestWithParam<KappaCase> {};
TEST_P(KappaTest, LimitFractionAndIndex) {
  const KappaCase& c = GetParam();
  // Only the kappa quotient goes through RecordOf. Albumin is added on its own so the
  // NoAlbuminNoItem row can leave it empty.
  Record r = RecordOf({{"FLCK_Q", c.q_kappa}});
  if (c.q_alb != kNone) r.SetFloat(FieldIndex("ALB_Q"), c.q_alb);
  InterpretationOptions options;
  // Every row sets the cut-off, so the option's default value is not exercised here.
  options.kappa_index_cutoff = c.cutoff;
  const Interpretation in = Interpret(r, options);
  ASSERT_EQ(in.kappa.has_value(), c.present);
  if (!c.present) return;
  EXPECT_NEAR(in.kappa->q_lim, c.q_lim, 1e-9);
  // The wider tolerance of 5e-3 lets rows give the fraction to two decimals, as in 51.58 and
  // 51.57.
  EXPECT_NEAR(in.kappa->fraction_pct, c.fraction_pct, 5e-3);
  // The index is compared exactly to 1e-12, so it is taken unrounded even where the cut-off
  // decision is made on the printed value.
  EXPECT_NEAR(in.kappa->index, c.index, 1e-12);
  EXPECT_EQ(in.kappa->index_at_or_above_cutoff(), c.above_cutoff);
}
INSTANTIATE_TEST_SUITE_P(Interpretation, KappaTest, testing::ValuesIn(kKappaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- MRZ reaction --------------------------------------------------------------------------------

struct MrzCase {
  const char* name;
  double measles, rubella, vzv, hsv;  // indices; kNone: no index
  std::optional<MrzReaction::Verdict> verdict;
  std::size_t reactive;
};
void PrintTo(const MrzCase& c, std::ostream* os) { *os << c.name; }

using V = MrzReaction::Verdict;
// The rows bear out these rules: an index of 1.5 or more is reactive and 1.49 is not, and HSV
// never counts toward the verdict. Two or more reactive rows give a positive verdict. Fewer than
// two rows measured, or two measured with exactly one reactive, give an incomplete verdict.
// Otherwise the verdict is negative, and with nothing of MEASLES, RUBELLA or VZV measured there is
// no MRZ item at all.
const MrzCase kMrzCases[] = {
    {"NoneMeasured", kNone, kNone, kNone, kNone, std::nullopt, 0},
    {"HsvAloneIsNoMrzRow", kNone, kNone, kNone, 3, std::nullopt, 0},
    {"TwoAtThresholdArePositive", 1.5, 1.5, 0.9, kNone, V::kPositive, 2},
    {"OneJustBelowThreshold", 1.49, 1.5, 0.9, kNone, V::kNegative, 1},
    {"AllThreeReactive", 2, 3, 4, kNone, V::kPositive, 3},
    {"OneMeasuredReactiveIsIncomplete", 2, kNone, kNone, kNone, V::kIncomplete, 1},
    {"OneMeasuredQuietIsIncomplete", 1, kNone, kNone, kNone, V::kIncomplete, 0},
    {"TwoMeasuredOneReactiveIsIncomplete", 2, 1, kNone, kNone, V::kIncomplete, 1},
    {"TwoMeasuredNoneReactiveIsNegative", 1, 1, kNone, kNone, V::kNegative, 0},
    {"HsvDoesNotMakeItPositive", 2, 1, 1, 3, V::kNegative, 1},
};

class MrzTest : public testing::TestWithParam<MrzCase> {};
TEST_P(MrzTest, Verdict) {
  const MrzCase& c = GetParam();
  Record r;
  const std::pair<const char*, double> indices[] = {
      {"MEASLES_AI", c.measles}, {"RUBELLA_AI", c.rubella}, {"VZV_AI", c.vzv}, {"HSV_AI", c.hsv}};
  for (const auto& [field, v] : indices)
    if (v != kNone) r.SetFloat(*FindField(field), v);
  const Interpretation in = Interpret(r);
  ASSERT_EQ(in.mrz.has_value(), c.verdict.has_value());
  // The assertion above already matched presence, so this only skips the checks when both sides
  // are empty.
  if (!in.mrz) return;
  EXPECT_EQ(in.mrz->verdict(), *c.verdict);
  EXPECT_EQ(in.mrz->reactive.size(), c.reactive);
  // Measles, rubella and VZV are split between measured and missing, so the two lists always add
  // up to three rows.
  EXPECT_EQ(in.mrz->measured.size() + in.mrz->missing.size(), 3u);
}
INSTANTIATE_TEST_SUITE_P(Interpretation, MrzTest, testing::ValuesIn(kMrzCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Hints ---------------------------------------------------------------------------------------

struct HintCase {
  const char* name;
  std::vector<FieldSet> fields;
  std::vector<HintKind> want;
  // An empty string skips the text check. Otherwise it must appear somewhere in the first hint,
  // not in any later one.
  const char* text;  // part of the first hint's text, or ""
};
void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

// Lower IgG limit at QAlb 8 by hand: 0.33 sqrt(66) - 0.3 = 2.381.
const HintCase kHintCases[] = {
    {"NothingEntered", {}, {}, ""},
    {"IgGBelowLowerLimit",
     {{"ALB_Q", 8}, {"IGG_Q", 0.5}},
     {HintKind::kBelowLowerLimit},
     "QIgG 0.5 lies below the lower limit of its reference range (2.38 at QAlb 8.0)"},
    {"IgGAboveLowerLimit", {{"ALB_Q", 8}, {"IGG_Q", 2.4}}, {}, ""},
    {"LowerLimitNeedsAlbumin", {{"IGM_Q", 0.02}}, {}, ""},
    {"BarrierDysfunction",
     {{"ALB_Q", 9}, {"AGE", 40}},
     {HintKind::kBarrierDysfunction},
     "QAlb 9.0 lies above the upper limit for age 40 (6.67)"},
    {"AlbuminAtAgeLimit", {{"ALB_Q", 7}, {"AGE", 45}}, {}, ""},
    {"NoAgeNoBarrierHint", {{"ALB_Q", 20}}, {}, ""},
    {"LactateAbove", {{"Lactat", 3.6}}, {HintKind::kLactate}, "Lactate 3.6 mmol/l"},
    {"LactateAtThreshold", {{"Lactat", 3.5}}, {}, ""},
    {"CellsAbove", {{"Cell_Count", 5}}, {HintKind::kCellCount}, "Cell count 5/µl"},
    {"CellsAtThreshold", {{"Cell_Count", 4}}, {}, ""},
    {"IndexDividedByLimit",
     {{"IGG_Q", 10}, {"IGG_LIM", 3.5}, {"MEASLES_AI", 2}, {"HSV_AI", 1}},
     {HintKind::kIndexOverLimit},
     "QIgG 10.0 lies above QLim 3.50: the indices of MEASLES, HSV are divided by QLim"},
    {"OnlyTheClassAboveItsLimit",
     {{"IGG_Q", 2},
      {"IGG_LIM", 3.5},
      {"IGM_Q", 5},
      {"IGM_LIM", 1},
      {"MEASLES_AI", 2},
      {"Borrelia_IgM_AI", 3}},
     {HintKind::kIndexOverLimit},
     "the index of Borrelia (IgM) is divided by QLim, not by QIgM"},
    {"AboveLimitWithoutIndex", {{"IGG_Q", 10}, {"IGG_LIM", 3.5}}, {}, ""},
    {"AllAtOnceInKindOrder",
     {{"ALB_Q", 9}, {"AGE", 40}, {"IGA_Q", 0.1}, {"Lactat", 4}, {"Cell_Count", 100}},
     {HintKind::kBelowLowerLimit, HintKind::kBarrierDysfunction, HintKind::kLactate,
      HintKind::kCellCount},
     "QIgA 0.1"},
};

class HintTest : public testing::TestWithParam<HintCase> {};
TEST_P(HintTest, Kinds) {
  const HintCase& c = GetParam();
  const Interpretation in = Interpret(RecordOf(c.fields));
  std::vector<HintKind> got;
  for (const Hint& h : in.hints) got.push_back(h.kind);
  EXPECT_EQ(got, c.want);
  // Tests the first character, so an empty text means no check.
  if (*c.text) {
    ASSERT_FALSE(in.hints.empty());
    // Streams the whole hint text into the failure message.
    EXPECT_NE(in.hints[0].text.find(c.text), std::string::npos) << in.hints[0].text;
  }
}
INSTANTIATE_TEST_SUITE_P(Interpretation, HintTest, testing::ValuesIn(kHintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Whole records -------------------------------------------------------------------------------

// The worked example of the entry page, evaluated as on a store: albumin 220 / 45 gives QAlb 4.8,
// IgG 25 / 12 gives QIgG 2.1 below its limit 3.312, measles QSpec 2.8 an index of 1.33.
TEST(InterpretEvaluatedRecord, WorkedExample) {
  // Only concentrations and the measles QSpec are entered here. The quotients and the index come
  // from recalc_Datensatz below.
  Record r = RecordOf({{"AGE", 45},
                       {"ALB_C", 220},
                       {"ALB_S", 45},
                       {"IGG_C", 25},
                       {"IGG_S", 12},
                       {"MEASLES_QSpec", 2.8}});
  EntryState st;
  // Fills in the derived fields of r as a new entry would, before Interpret reads them.
  recalc_Datensatz(st, r, EditState::kInsert);
  const Interpretation in = Interpret(r);
  ASSERT_TRUE(in.albumin);
  EXPECT_FALSE(in.albumin->above_limit);
  EXPECT_EQ(in.albumin->age_limit, 7);
  ASSERT_EQ(in.ig.size(), 1u);
  EXPECT_FALSE(in.ig[0].above_limit());
  EXPECT_NEAR(in.ig[0].q_lim, 3.312, 5e-4);
  // Compares the optional with 0: the amount must be present and equal to zero, because QIgG is
  // below its limit.
  EXPECT_EQ(in.ig[0].local_mg_l, 0);
  EXPECT_FALSE(in.kappa);
  ASSERT_EQ(in.indices.size(), 1u);
  // The divisor is 2.1 rather than 25 / 12 = 2.083, so the QIgG that Interpret reads after recalc
  // is expected to be 2.1.
  EXPECT_NEAR(in.indices[0].index, 2.8 / 2.1, 1e-12);
  EXPECT_TRUE(in.elevated_indices.empty());
  ASSERT_TRUE(in.mrz);
  // Only measles is measured, which gives the incomplete verdict.
  EXPECT_EQ(in.mrz->verdict(), MrzReaction::Verdict::kIncomplete);
  EXPECT_TRUE(in.hints.empty());
}

struct LineCase {
  const char* name;
  std::vector<FieldSet> fields;
  // Each entry only has to occur in its line, so an entry may be the start of a sentence.
  std::vector<const char*> want;  // parts of the lines, one line each, in order
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Worked examples: IGG 10 over 3.478 gives IF (1 − 3.478 / 10) × 100 = 65.2 % and (10 − 3.478) ×
// 12 = 78.3 mg/l. In QuotientPrintedAtItsLimitIsWithin, 3.34 prints as 3.3, equal to the limit
// 3.30, so there is no synthesis. In QuotientPrintedJustAboveItsLimit, (1 − 12.894 / 12.9) × 100
// is about 0.05 %, which prints as "< 0.1 %". In LactatePrintedAtThresholdIsNoHint, 3.54 prints as
// 3.5 and is not above 3.5.
const LineCase kLineCases[] = {
    {"EmptyRecordSaysNothing", {}, {}},
    {"IgSynthesisWithAmount",
     {{"IGG_Q", 10}, {"IGG_LIM", 3.478}, {"IGG_S", 12}},
     {"Intrathecal IgG synthesis: IF 65.2 % (QIgG 10.0 above QLim 3.48), locally produced "
      "78.3 mg/l."}},
    {"IgWithinLimit", {{"IGA_Q", 2}, {"IGA_LIM", 2.235}}, {"No intrathecal IgA synthesis"}},
    {"Kappa",
     {{"FLCK_Q", 30}, {"ALB_Q", 8}},
     {"Intrathecal FLC-κ synthesis: IF 20.0 % (Qκ 30.0 above QLim 24.01).",
      "κ index 3.75, below the cut-off 6.1."}},
    {"AntibodiesAndMrz",
     {{"MEASLES_AI", 2.1},
      {"MEASLES_p", 1},
      {"RUBELLA_AI", 1.8},
      {"RUBELLA_p", 1},
      {"VZV_AI", 0.9}},
     {"Antibody index elevated (p): MEASLES 2.10, RUBELLA 1.80.",
      "Intrathecal synthesis of MEASLES antibodies, AI 2.10.",
      "Intrathecal synthesis of RUBELLA antibodies, AI 1.80.",
      "MRZ reaction positive: MEASLES 2.10, RUBELLA 1.80."}},
    {"IncompleteMrzNamesTheMissingRows",
     {{"VZV_AI", 1.2}},
     {"No antibody index elevated (p).",
      "MRZ reaction incomplete: VZV 1.20 measured, MEASLES, RUBELLA missing."}},
    {"HintsComeLast", {{"Lactat", 5}, {"IGG_Q", 3}, {"IGG_LIM", 4}}, {"No intrathecal", "Lactate"}},
    // Decisions are taken on the numbers as printed.
    {"IndexPrintedAsOneAndAHalfIsSynthesis",
     {{"MEASLES_AI", 3.3 / 2.2}, {"MEASLES_b", 1}, {"RUBELLA_AI", 1.5}, {"RUBELLA_b", 1}},
     {"No antibody index elevated (p).", "Intrathecal synthesis of MEASLES antibodies, AI 1.50.",
      "Intrathecal synthesis of RUBELLA antibodies, AI 1.50.",
      "b: border zone, AI 1.4 to 1.6: MEASLES 1.50, RUBELLA 1.50.",
      "MRZ reaction positive: MEASLES 1.50, RUBELLA 1.50."}},
    {"BorderZoneBelowSynthesis",
     {{"HSV_AI", 1.45}, {"HSV_b", 1}},
     {"No antibody index elevated (p).", "b: border zone, AI 1.4 to 1.6: HSV 1.45."}},
    {"KappaIndexPrintedAtCutoff",
     {{"FLCK_Q", 60.999999}, {"ALB_Q", 10}},
     {"Intrathecal FLC-κ synthesis", "κ index 6.10, at or above the cut-off 6.1."}},
    {"QuotientPrintedAtItsLimitIsWithin",
     {{"IGG_Q", 3.34}, {"IGG_LIM", 3.3}},
     {"No intrathecal IgG synthesis: QIgG 3.3 within QLim 3.30."}},
    // Printed above its limit with a fraction too small to print: synthesis, never "0.0 %".
    {"QuotientPrintedJustAboveItsLimit",
     {{"IGG_Q", 12.9}, {"IGG_LIM", 12.894}},
     {"Intrathecal IgG synthesis: IF < 0.1 % (QIgG 12.9 above QLim 12.89)."}},
    {"QuotientTypedBelowItsLimitPrintedAbove",
     {{"IGG_Q", 12.86}, {"IGG_LIM", 12.88}, {"IGG_S", 10}},
     {"Intrathecal IgG synthesis: IF < 0.1 % (QIgG 12.9 above QLim 12.88), locally produced "
      "0.0 mg/l."}},
    {"LactatePrintedAtThresholdIsNoHint", {{"Lactat", 3.54}}, {}},
    {"LactatePrintedAboveThreshold", {{"Lactat", 3.55}}, {"Lactate 3.6 mmol/l lies above 3.5"}},
};

class SummaryLinesTest : public testing::TestWithParam<LineCase> {};
TEST_P(SummaryLinesTest, InReadingOrderWithSources) {
  const std::vector<SummaryLine> lines = SummaryLines(Interpret(RecordOf(GetParam().fields)));
  // A count mismatch stops the case before the lines are indexed.
  ASSERT_EQ(lines.size(), GetParam().want.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].text.find(GetParam().want[i]), std::string::npos) << lines[i].text;
    // Every summary line must cite at least one source.
    EXPECT_FALSE(lines[i].sources.empty()) << lines[i].text;
  }
}
INSTANTIATE_TEST_SUITE_P(Interpretation, SummaryLinesTest, testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Extreme stored values never turn into "nan" or "inf" in a line, and never into an item.
TEST(SummaryLines, ExtremeValuesStayFinite) {
  // The values cover zero, the 0.01 threshold and just above it, a denormal-range tiny value,
  // large values and the largest finite double.
  constexpr double kValues[] = {0, 0.01, 0.0100001, 1e-300, 4000, 1e300, 1.7976931348623157e308};
  for (double v : kValues) {
    SCOPED_TRACE(v);
    Record r = RecordOf({{"ALB_Q", v},
                         {"IGG_Q", v},
                         {"IGG_LIM", v / 2},
                         {"IGG_S", v},
                         {"FLCK_Q", v},
                         {"Lactat", v},
                         {"MEASLES_AI", v},
                         {"AGE", 50}});
    for (const SummaryLine& line : SummaryLines(Interpret(r))) {
      // Word boundaries keep words such as "information" from matching "inf".
      EXPECT_FALSE(std::regex_search(line.text, std::regex(R"(\b(nan|inf)\b)"))) << line.text;
    }
  }
}

TEST(AlbuminVerdictText, OneSentenceForEveryState) {
  // One case for each albumin state: no value, no age, within the age limit and above it. Each
  // expects the exact sentence.
  const std::pair<std::vector<FieldSet>, const char*> kCases[] = {
      {{}, "Albumin quotient: no value entered."},
      {{{"ALB_Q", 4.8}}, "Albumin quotient 4.8: no age entered, the age limit is not applied."},
      {{{"ALB_Q", 4.8}, {"AGE", 45}},
       "Albumin quotient 4.8 within the upper limit for age 45 (7.00): normal barrier function."},
      {{{"ALB_Q", 7.1}, {"AGE", 45}},
       "Albumin quotient 7.1 above the upper limit for age 45 (7.00): blood-CSF barrier "
       "dysfunction."},
  };
  for (const auto& [fields, want] : kCases)
    EXPECT_EQ(AlbuminVerdictText(Interpret(RecordOf(fields)).albumin), want);
}

TEST(Sources, EveryItemCanBeCited) {
  // Casts each index from 0 up to kSourceCount − 1 to a SourceId, so the ids must run without gaps
  // from zero.
  for (std::size_t i = 0; i < kSourceCount; ++i) {
    const Source& s = SourceOf(static_cast<SourceId>(i));
    SCOPED_TRACE(s.origin);
    EXPECT_FALSE(s.formula.empty());
    EXPECT_FALSE(s.origin.empty());
  }
  // The printed curves are the ones the limits are computed with.
  EXPECT_NE(SourceOf(SourceId::kIgReference).formula.find("QLim(IgM) = 0.67·√(QAlb² + 120) − 7.1"),
            std::string::npos);
  EXPECT_NE(SourceOf(SourceId::kIgLowerLimit).formula.find("QLow(IgG) = 0.33·√(QAlb² + 2) − 0.3"),
            std::string::npos);
  // Compared whole: the kappa source holds this one curve and nothing else.
  EXPECT_EQ(SourceOf(SourceId::kKappaReference).formula, "QLim(κ) = 3.27·√(QAlb² + 33) − 8.2");
  EXPECT_EQ(SourceOf(SourceId::kKappaReference).year, 2019);
}

}  // namespace
}  // namespace vantora
