/*
 * Builds the interpretation of one stored record. InterpretWith reads the entered values through
 * Entered and derives the albumin, Ig, IgG index, κ, antibody-index and MRZ items, each judged on
 * values rounded as printed (ShownQ/ShownL). AddHints then reads those finished items to add
 * plausibility hints. SummaryLines turns an Interpretation into sentences in a fixed order.
 * RulesChangeNote interprets the same record again under the laboratory's rules and states what
 * would differ. The table of sources is built once, on the first SourceOf call.
 */
#include "interpretation/interpretation.h"

#include <array>
#include <charconv>
#include <cmath>

#include "antibody/antibody_index.h"
#include "core/entry.h"
#include "core/field_table.h"
#include "core/lab_fields.h"
#include "core/limits.h"
#include "core/text.h"

namespace vantora {

namespace {

constexpr std::size_t kAlbQ = FieldIndex("ALB_Q");
constexpr std::size_t kLactat = FieldIndex("Lactat");
constexpr std::size_t kCellCount = FieldIndex("Cell_Count");
constexpr std::size_t kFlckQ = FieldIndex("FLCK_Q");

struct IgFields {
  IGX_art art;
  std::size_t q, lim, serum;
};
// The order is IgG, IgA, IgM: Interpretation::ig follows it, and IggIndexOf takes entry 0 as IgG.
constexpr IgFields kIgFields[] = {
    {I_IgG, FieldIndex("IGG_Q"), FieldIndex("IGG_LIM"), FieldIndex("IGG_S")},
    {I_IgA, FieldIndex("IGA_Q"), FieldIndex("IGA_LIM"), FieldIndex("IGA_S")},
    {i_IgM, FieldIndex("IGM_Q"), FieldIndex("IGM_LIM"), FieldIndex("IGM_S")},
};

// The MRZ rows, by their field prefixes.
constexpr std::array<std::string_view, 3> kMrzPrefixes = {"MEASLES", "RUBELLA", "VZV"};

// A stored value, or nothing when it is not entered (0.01 or less, as on the entry page).
std::optional<double> Entered(const Record& r, std::size_t field) {
  // NaN and infinite values count as not entered, like values of 0.01 or less.
  const double v = r.Float(field);
  if (!std::isfinite(v) || !IsEntered(v)) return std::nullopt;
  return v;
}

// "a·√(QAlb² + b) − c" of one curve.
std::string Hyperbola(double a, double b, double c) {
  return FormatShortest(a) + "·√(QAlb² + " + FormatShortest(b) + ") − " + FormatShortest(c);
}

// One hyperbola per Ig class, joined by "; ", e.g. "QLim(IgG) = a·√(QAlb² + b) − c; QLim(IgA) =
// …", with the coefficients of curve typ.
std::string CurveList(IGX_Typ typ, std::string_view name) {
  std::string text;
  for (const IgFields& f : kIgFields) {
    const CurveCoefficients& k = i_arr[f.art][typ];
    if (!text.empty()) text += "; ";
    text +=
        std::string(name) + "(" + std::string(IgName(f.art)) + ") = " + Hyperbola(k.a, k.b, k.c);
  }
  return text;
}

// Every one of the kSourceCount slots is filled, eight literally and six from the rules. The six
// ids in the loop must be ones that the switch of SourceOf(id, rules) answers itself: its default
// branch calls SourceOf(id), whose static table is still being built here.
std::array<Source, kSourceCount> MakeSources() {
  std::array<Source, kSourceCount> s;
  auto at = [&s](SourceId id) -> Source& { return s[static_cast<std::size_t>(id)]; };
  at(SourceId::kIgReference) = {CurveList(I_Lim, "QLim"),
                                "hyperbolic reference range of the Ig quotients", 1994};
  at(SourceId::kIgLowerLimit) = {CurveList(I_Low, "QLow"),
                                 "lower limit of the hyperbolic reference range", 1994};
  at(SourceId::kIntrathecalFraction) = {"IF = (1 − QLim/Q) × 100 %", "intrathecal fraction", 1987};
  at(SourceId::kLocalSynthesis) = {"Ig(loc) = (Q − QLim) × Ig(serum)",
                                   "locally synthesised immunoglobulin", 1987};
  at(SourceId::kKappaReference) = {
      "QLim(κ) = " + Hyperbola(kKappaLimitA, kKappaLimitB, kKappaLimitC),
      "hyperbolic reference range of free light chain κ", 2019};
  at(SourceId::kAntibodyIndex) = {
      "AI = QSpec / QIg, or QSpec / QLim when QIg > QLim; "
      "n below 1.4, b 1.4 to 1.6, p above 1.6",
      "antibody index", 1991};
  // Year 0 with the default common_use true makes Citation() say "threshold in common clinical
  // use".
  at(SourceId::kLactate) = {"lactate > 3.5 mmol/l", "lactate threshold for bacterial infection", 0};
  at(SourceId::kCellCount) = {"cell count > 4/µl", "upper reference value of the cell count", 0};
  // The items that rest on a reference rule, under the default rules.
  for (SourceId id : {SourceId::kAlbuminAgeLimit, SourceId::kInfantAgeLimit, SourceId::kKappaIndex,
                      SourceId::kIggIndex, SourceId::kAntibodySynthesis, SourceId::kMrzReaction})
    at(id) = SourceOf(id, DefaultRuleSet());
  return s;
}

// The source of a rule: its formula and its publication ("Title, Journal"), or what it is when
// it has none.
Source SourceOfRule(const RuleEntry& e) {
  // common_use is false, so a rule without a year cites "no publication cited" rather than common
  // use. A rule without a title is named "<kind title> (<label>)".
  Source s;
  s.formula = std::string(e.formula);
  if (e.source.title.empty())
    s.origin = std::string(RuleKindTitle(e.kind)) + " (" + std::string(e.label) + ")";
  else
    s.origin = std::string(e.source.title) + ", " + std::string(e.source.journal);
  s.year = e.source.year;
  s.common_use = false;
  return s;
}

// How each kind of value is printed; the decisions compare these printed values.
constexpr int kQuotientDecimals = 1;
constexpr int kLimitDecimals = 2;  // also indices
constexpr int kFractionDecimals = 1;
// Q1/L2 produce the printed text, and ShownQ/ShownL produce the matching rounded numbers that
// every decision compares.
std::string Q1(double v) { return FormatFixed(v, kQuotientDecimals); }  // as its box shows it
std::string L2(double v) { return FormatFixed(v, kLimitDecimals); }     // a limit or an index
double ShownQ(double v) { return ShownValue(v, kQuotientDecimals); }
double ShownL(double v) { return ShownValue(v, kLimitDecimals); }

// "the upper limit for age 45 (7.00)"
std::string AgeLimitText(const AlbuminBarrier& a) {
  return "the upper limit for age " + AgeForText(a.age) + " (" + L2(a.age_limit) + ")";
}

// A quotient lies above its limit when it does as printed; its fraction then never prints as
// 0.0 % (FractionText).
bool ShownAbove(double q, double q_lim) { return ShownQ(q) > ShownL(q_lim); }

// "MEASLES 2.10, RUBELLA 1.80"
std::string RowList(const std::vector<IndexRow>& rows, bool with_index) {
  std::string text;
  for (const IndexRow& row : rows) {
    if (!text.empty()) text += ", ";
    text += kPathogenGroups[row.group].label;
    if (with_index) text += " " + L2(row.index);
  }
  return text;
}

// Needs both Q and the stored limit. The serum value only adds the local amount. Example: Q 10,
// QLim 8 gives IF (1 − 8/10)·100 = 20 %, and with serum 10 g/l a local amount of (10 − 8)·10 = 20
// mg/l.
std::optional<IgSynthesis> IgOf(const Record& r, const IgFields& f) {
  const std::optional<double> q = Entered(r, f.q);
  const std::optional<double> lim = Entered(r, f.lim);
  if (!q || !lim) return std::nullopt;
  IgSynthesis ig;
  ig.art = f.art;
  ig.q = *q;
  ig.q_lim = *lim;
  // Compared as printed: Q 8.04 shows 8.0 and a limit of 7.996 shows 8.00, so 8.0 > 8.00 is false
  // and no synthesis is reported.
  ig.above = ShownAbove(*q, *lim);
  // A quotient typed with more decimals than it prints may print above a limit it stays under.
  ig.fraction_pct =
      ig.above ? std::max(0.0, static_cast<double>(IntrathecalFraction(*q, *lim))) : 0;
  if (const std::optional<double> serum = Entered(r, f.serum))
    ig.local_mg_l =
        ig.above ? std::max(0.0, static_cast<double>(LocalSynthesis(*q, *lim, *serum))) : 0;
  return ig;
}

// The κ limit is computed from QAlb, not read from the record. QAlb 5 gives 3.27·√58 − 8.2 ≈
// 16.70. Qκ 30 gives index 30/5 = 6.0, which is below the default cut-off 6.1.
std::optional<KappaSynthesis> KappaOf(const Record& r, const RuleEntry& rule, double cutoff) {
  const std::optional<double> q = Entered(r, kFlckQ);
  const std::optional<double> q_alb = Entered(r, kAlbQ);
  if (!q || !q_alb) return std::nullopt;
  KappaSynthesis k;
  k.q_kappa = *q;
  k.q_alb = *q_alb;
  const long double lim = KappaLimit(*q_alb);
  k.q_lim = static_cast<double>(lim);
  k.above = ShownAbove(*q, k.q_lim);
  k.fraction_pct = k.above ? std::max(0.0, static_cast<double>(IntrathecalFraction(*q, lim))) : 0;
  k.index = static_cast<double>(KappaIndex(*q, *q_alb));
  k.cutoff = cutoff;
  // The grey zone lies around the rule's cut-off; a cut-off given outside it has none.
  const bool zone = cutoff >= rule.grey_low && cutoff <= rule.grey_high;
  k.grey_low = zone ? rule.grey_low : 0;
  k.grey_high = zone ? rule.grey_high : 0;
  k.index_reaches = ShownL(k.index) >= cutoff;
  k.grey = ShownL(k.index) >= k.grey_low && ShownL(k.index) < k.grey_high;
  return k;
}

std::optional<AlbuminBarrier> AlbuminOf(const Record& r, const RuleSet& rules) {
  const std::optional<double> q_alb = Entered(r, kAlbQ);
  if (!q_alb) return std::nullopt;
  AlbuminBarrier a;
  a.q_alb = *q_alb;
  // An age of 0 counts as not entered. The limit is still computed for it, but above_limit and
  // infant stay false.
  a.age = AgeYearsOf(r);
  a.age_entered = a.age > 0;
  a.age_limit = AlbuminAgeLimit(a.age, rules);
  a.infant = a.age_entered && a.age < kInfantTableEnd;
  a.above_limit = a.age_entered && AlbuminAboveAgeLimit(a.q_alb, a.age_limit);
  return a;
}

// The IgG index as the report prints it, against the rules' upper limit.
std::optional<IggIndexItem> IggIndexOf(const Record& r, const RuleSet& rules) {
  const std::optional<double> q_igg = Entered(r, kIgFields[0].q);
  const std::optional<double> q_alb = Entered(r, kAlbQ);
  if (!q_igg || !q_alb) return std::nullopt;
  IggIndexItem g;
  // Rounded before the comparison: 0.704 becomes 0.70, which is not above a limit of 0.7.
  g.index = ShownL(*q_igg / *q_alb);
  g.limit = rules.igg_index().number;
  g.above = g.index > g.limit;
  return g;
}

// Unlike Entered, this keeps any finite non-null index, so a stored 0 still gives a row.
std::optional<IndexRow> IndexOf(const Record& r, std::size_t group) {
  const std::size_t field = PathogenFieldIndex(group, PathogenField::kAI);
  if (r.IsNull(field) || !std::isfinite(r.Float(field))) return std::nullopt;
  return IndexRow{group, r.Float(field)};
}

// Hints are appended in HintKind order. The function only reads `in`, so InterpretWith must fill
// every item before calling it.
void AddHints(const Record& r, const Interpretation& in, std::vector<Hint>* hints) {
  // Ig quotients below the lower limit of their reference range.
  if (const std::optional<double> q_alb = Entered(r, kAlbQ)) {
    for (const IgFields& f : kIgFields) {
      const std::optional<double> q = Entered(r, f.q);
      if (!q) continue;
      // The lower curve of the reference range at this QAlb. The comparison uses the quotient as
      // printed against the limit as printed.
      const double low = static_cast<double>(Get_ALBQ(f.art, I_Low, *q_alb));
      if (ShownQ(*q) < ShownL(low)) {
        const std::string name(IgName(f.art));
        hints->push_back({HintKind::kBelowLowerLimit,
                          "Q" + name + " " + Q1(*q) + " lies below the lower limit of its " +
                              "reference range (" + L2(low) + " at QAlb " + Q1(*q_alb) +
                              "): check the measurement and the sample assignment.",
                          SourceId::kIgLowerLimit});
      }
    }
  }
  if (in.albumin && in.albumin->above_limit) {
    hints->push_back({HintKind::kBarrierDysfunction,
                      "QAlb " + Q1(in.albumin->q_alb) + " lies above " + AgeLimitText(*in.albumin) +
                          ": a hint of blood-CSF barrier dysfunction.",
                      in.albumin->source()});
  }
  // Compared at one decimal: 3.54 prints as 3.5 and gives no hint, while 3.56 prints as 3.6 and
  // does.
  if (const std::optional<double> lactate = Entered(r, kLactat);
      lactate && ShownValue(*lactate, 1) > kLactateHintAbove) {
    hints->push_back({HintKind::kLactate,
                      "Lactate " + FormatFixed(*lactate, 1) + " mmol/l lies above " +
                          FormatFixed(kLactateHintAbove, 1) +
                          " mmol/l: a hint of bacterial infection.",
                      SourceId::kLactate});
  }
  // The raw integer count against the laboratory's value or 4. A count of 5 is above 4 and gives
  // the hint.
  if (const std::int32_t cells = r.Int(kCellCount); cells > in.cells_normal_up_to) {
    hints->push_back({HintKind::kCellCount,
                      "Cell count " + std::to_string(cells) + "/µl lies above " +
                          FormatShortest(in.cells_normal_up_to) + "/µl (pleocytosis).",
                      SourceId::kCellCount});
  }
  // Indices whose divisor was the limit, class by class (IgG rows, then IgM rows).
  for (const IgFields& f : kIgFields) {
    if (f.art == I_IgA) continue;  // no antibody row is divided by IgA
    const IgBasis basis = f.art == I_IgG ? IgBasis::kIgG : IgBasis::kIgM;
    const std::optional<double> q = Entered(r, f.q);
    const std::optional<double> lim = Entered(r, f.lim);
    // Only classes whose quotient prints above its limit. For these, the AI of rows on that basis
    // is divided by QLim.
    if (!q || !lim || !(ShownL(*lim) < ShownQ(*q))) continue;
    std::vector<IndexRow> rows;
    for (const IndexRow& row : in.indices)
      if (kPathogenGroups[row.group].basis == basis) rows.push_back(row);
    if (rows.empty()) continue;
    const std::string name(IgName(f.art));
    hints->push_back({HintKind::kIndexOverLimit,
                      "Q" + name + " " + Q1(*q) + " lies above QLim " + L2(*lim) + ": the " +
                          (rows.size() == 1 ? "index of " : "indices of ") + RowList(rows, false) +
                          (rows.size() == 1 ? " is" : " are") + " divided by QLim, not by Q" +
                          name + ".",
                      SourceId::kAntibodyIndex});
  }
}

}  // namespace

// With a year: "origin, 1994". Without one, common_use chooses between the two endings.
std::string Source::Citation() const {
  if (year > 0) return origin + ", " + std::to_string(year);
  return origin + (common_use ? ", threshold in common clinical use" : ", no publication cited");
}

const Source& SourceOf(SourceId id) {
  // A function-local static, initialised once on the first call. Later calls return references
  // into the same array.
  static const std::array<Source, kSourceCount> sources = MakeSources();
  return sources[static_cast<std::size_t>(id)];
}

Source SourceOf(SourceId id, const RuleSet& rules, std::optional<double> kappa_cutoff) {
  switch (id) {
    case SourceId::kAlbuminAgeLimit:
      return SourceOfRule(rules.albumin());
    case SourceId::kInfantAgeLimit:
      return SourceOfRule(rules.infant());
    case SourceId::kIggIndex:
      return SourceOfRule(rules.igg_index());
    case SourceId::kAntibodySynthesis:
      return SourceOfRule(rules.ai());
    case SourceId::kKappaIndex:
      // A cut-off given for this report gets year 0 and common_use false, so its citation reads
      // "no publication cited".
      if (kappa_cutoff)
        return {"κ index = Qκ / QAlb; cut-off " + FormatShortest(*kappa_cutoff) +
                    ", given for this report",
                "κ index cut-off given outside the laboratory's rules", 0, false};
      return SourceOfRule(rules.kappa());
    case SourceId::kMrzReaction:
      // The MRZ threshold is the rules' AI of synthesis, the same value InterpretWith uses for
      // reactive rows.
      return {"positive when at least " + std::to_string(kMrzReactiveNeeded) +
                  " of measles, rubella, VZV have AI ≥ " + FormatShortest(rules.ai().number),
              "MRZ reaction", 1992};
    default:
      return SourceOf(id);
  }
}

std::string AlbuminVerdictText(const std::optional<AlbuminBarrier>& a) {
  if (!a) return "Albumin quotient: no value entered.";
  const std::string head = "Albumin quotient " + Q1(a->q_alb);
  if (!a->age_entered) return head + ": no age entered, the age limit is not applied.";
  if (a->above_limit)
    return head + " above " + AgeLimitText(*a) + ": blood-CSF barrier dysfunction.";
  return head + " within " + AgeLimitText(*a) + ": normal barrier function.";
}

std::string FractionText(double fraction_pct, bool above) {
  // A fraction of 0.04 % with Q printed above its limit would show 0.0, so "< 0.1" is written
  // instead.
  if (above && ShownValue(fraction_pct, kFractionDecimals) <= 0) return "< 0.1";
  return FormatFixed(fraction_pct, kFractionDecimals);
}

std::string KappaIndexText(const KappaSynthesis& k) {
  std::string text =
      "κ index " + L2(k.index) +
      (k.index_at_or_above_cutoff() ? ", at or above the cut-off " : ", below the cut-off ") +
      FormatShortest(k.cutoff) + ".";
  if (k.in_grey_zone())
    text += " Between " + FormatShortest(k.grey_low) + " and " + FormatShortest(k.grey_high) +
            ": add oligoclonal bands.";
  return text;
}

std::string IggIndexText(const IggIndexItem& g) {
  return "IgG index " + L2(g.index) + (g.above ? " above" : " within") + " the upper limit " +
         FormatShortest(g.limit) + ".";
}

// Any other value gives an empty name.
std::string_view IgName(IGX_art art) {
  switch (art) {
    case I_IgG:
      return "IgG";
    case I_IgA:
      return "IgA";
    case i_IgM:
      return "IgM";
    default:
      return "";
  }
}

// Example: one reactive row and one missing row give 1 + 1 ≥ 2, so the verdict is incomplete. One
// reactive row with none missing is negative.
MrzReaction::Verdict MrzReaction::verdict() const {
  const int reacting = static_cast<int>(reactive.size());
  if (reacting >= kMrzReactiveNeeded) return Verdict::kPositive;
  if (reacting + static_cast<int>(missing.size()) >= kMrzReactiveNeeded)
    return Verdict::kIncomplete;
  return Verdict::kNegative;
}

long double KappaLimit(long double q_alb) {
  return kKappaLimitA * std::sqrt(q_alb * q_alb + kKappaLimitB) - kKappaLimitC;
}

long double IntrathecalFraction(long double q, long double q_lim) {
  // Zero unless Q exceeds QLim. The q > 0 test also keeps the division away from zero.
  return q > q_lim && q > 0 ? (1 - q_lim / q) * 100 : 0;
}

long double LocalSynthesis(long double q, long double q_lim, long double serum) {
  return q > q_lim ? (q - q_lim) * serum : 0;
}

long double KappaIndex(long double q_kappa, long double q_alb) {
  // A QAlb of 0 or less gives index 0 instead of a division.
  return q_alb > 0 ? q_kappa / q_alb : 0;
}

namespace {

Interpretation InterpretWith(const Record& r, CaseRules case_rules,
                             std::optional<double> kappa_cutoff,
                             std::optional<double> cells_normal_up_to) {
  Interpretation in;
  in.rules = std::move(case_rules);
  in.kappa_cutoff_given = kappa_cutoff;
  // Without the laboratory's value, the pleocytosis hint uses kCellCountHintAbove (4 per µl).
  in.cells_normal_up_to = cells_normal_up_to.value_or(kCellCountHintAbove);
  const RuleSet& rules = in.rules.rules;
  const double synthesis_at = rules.ai().number;
  in.albumin = AlbuminOf(r, rules);
  for (const IgFields& f : kIgFields)
    if (std::optional<IgSynthesis> ig = IgOf(r, f)) in.ig.push_back(*ig);
  in.igg_index = IggIndexOf(r, rules);
  // A cut-off given in the options replaces the rules' cut-off for the index and for the grey-zone
  // test.
  in.kappa = KappaOf(r, rules.kappa(), kappa_cutoff.value_or(rules.kappa().number));
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g) {
    const std::optional<IndexRow> row = IndexOf(r, g);
    if (!row) continue;
    in.indices.push_back(*row);
    // The p and b flags are taken as stored, while synthesis is read from the printed index. One
    // row can therefore appear in several lists.
    if (r.Bool(PathogenFieldIndex(g, PathogenField::kP))) in.elevated_indices.push_back(*row);
    if (r.Bool(PathogenFieldIndex(g, PathogenField::kB))) in.border_indices.push_back(*row);
    if (ShownL(row->index) >= synthesis_at) in.synthesis_indices.push_back(*row);
  }
  MrzReaction mrz;
  for (std::string_view prefix : kMrzPrefixes) {
    // Each MRZ prefix must name a group in kPathogenGroups, because the result is dereferenced
    // without a check.
    const std::size_t group = *FindPathogenGroup(prefix);
    const std::optional<IndexRow> row = IndexOf(r, group);
    if (!row) {
      mrz.missing.push_back(group);
      continue;
    }
    mrz.measured.push_back(*row);
    if (ShownL(row->index) >= synthesis_at) mrz.reactive.push_back(*row);
  }
  // The item exists only when at least one MRZ row has an index. With none measured, no MRZ line
  // is written.
  if (!mrz.measured.empty()) in.mrz = std::move(mrz);
  // Runs last because the hints read in.albumin and in.indices.
  AddHints(r, in, &in.hints);
  return in;
}

// "albumin=1994, kappa=6.1" of the kinds given.
std::string KeyList(const RuleSet& rules, const std::vector<RuleKind>& kinds) {
  std::string text;
  for (RuleKind kind : kinds)
    text += (text.empty() ? "" : ", ") + RuleKey(rules.Of(kind), /*with_version=*/false);
  return text;
}

}  // namespace

Interpretation Interpret(const Record& r, const InterpretationOptions& options) {
  return InterpretWith(r, RulesOfCase(r, options.rules), options.kappa_index_cutoff,
                       options.cells_normal_up_to);
}

// No κ cut-off override and the default cell threshold, so only the rules differ from an ordinary
// interpretation.
Interpretation InterpretUnder(const Record& r, const RuleSet& rules) {
  CaseRules c;
  c.rules = rules;
  return InterpretWith(r, std::move(c), std::nullopt, std::nullopt);
}

// A rules problem comes first and replaces the comparison. Otherwise only the kinds whose rules
// differ are checked, against a second interpretation under `lab`, and "" is returned when none
// differ.
std::string RulesChangeNote(const Record& r, const Interpretation& in, const RuleSet& lab) {
  if (!in.rules.problem.empty()) return "Note: " + in.rules.problem + ".";
  const std::vector<RuleKind> kinds = DifferingKinds(in.rules.rules, lab);
  if (kinds.empty()) return "";
  const Interpretation now = InterpretUnder(r, lab);
  // What the current rules decide differently for the values of this case, item by item.
  std::vector<std::string> would;
  for (RuleKind kind : kinds) {
    switch (kind) {
      case RuleKind::kAlbumin:
      case RuleKind::kInfant:
        // The albumin sentence belongs to the infant kind only for an infant age and to the
        // albumin kind otherwise, so a changed rule that does not govern this age adds nothing.
        if (now.albumin && now.albumin->age_entered &&
            now.albumin->infant == (kind == RuleKind::kInfant))
          would.push_back(AlbuminVerdictText(now.albumin));
        break;
      case RuleKind::kKappa:
        if (now.kappa) would.push_back(KappaIndexText(*now.kappa));
        break;
      case RuleKind::kIggIndex:
        if (now.igg_index) would.push_back(IggIndexText(*now.igg_index));
        break;
      case RuleKind::kAntibodyIndex:
        // Written when either rule set finds synthesis, so a change from some indices to none
        // still gets reported, as "0 antibody indices …".
        if (!now.synthesis_indices.empty() || !in.synthesis_indices.empty())
          would.push_back(std::to_string(now.synthesis_indices.size()) +
                          " antibody indices at or above " +
                          FormatShortest(now.rules.rules.ai().number) + ".");
        break;
    }
  }
  const bool one = kinds.size() == 1;
  std::string note = "Evaluated with " + KeyList(in.rules.rules, kinds) + "; the current rule" +
                     (one ? " " : "s ") + KeyList(lab, kinds);
  // E.g. "Evaluated with kappa=6.1; the current rule kappa=… would give the same for the values of
  // this case."
  if (would.empty()) return note + " would give the same for the values of this case.";
  note += " would give:";
  for (const std::string& w : would) note += " " + w;
  return note;
}

namespace {

void AddIgLines(const Interpretation& in, std::vector<SummaryLine>& lines) {
  for (const IgSynthesis& ig : in.ig) {
    const std::string name(IgName(ig.art));
    if (ig.above_limit()) {
      std::string text = "Intrathecal " + name + " synthesis: IF " +
                         FractionText(ig.fraction_pct, true) + " % (Q" + name + " " + Q1(ig.q) +
                         " above QLim " + L2(ig.q_lim) + ")";
      std::vector<SourceId> sources = {SourceId::kIgReference, SourceId::kIntrathecalFraction};
      // Set only when a serum value was entered, so the local amount and its source appear only
      // then.
      if (ig.local_mg_l) {
        text += ", locally produced " + FormatFixed(*ig.local_mg_l, 1) + " mg/l";
        sources.push_back(SourceId::kLocalSynthesis);
      }
      lines.push_back({text + ".", sources});
    } else {
      lines.push_back({"No intrathecal " + name + " synthesis: Q" + name + " " + Q1(ig.q) +
                           " within QLim " + L2(ig.q_lim) + ".",
                       {SourceId::kIgReference}});
    }
  }
}

void AddKappaLines(const Interpretation& in, std::vector<SummaryLine>& lines) {
  if (const auto& k = in.kappa) {
    if (k->above_limit()) {
      lines.push_back({"Intrathecal FLC-κ synthesis: IF " + FractionText(k->fraction_pct, true) +
                           " % (Qκ " + Q1(k->q_kappa) + " above QLim " + L2(k->q_lim) + ").",
                       {SourceId::kKappaReference, SourceId::kIntrathecalFraction}});
    } else {
      lines.push_back({"No intrathecal FLC-κ synthesis: Qκ " + Q1(k->q_kappa) + " within QLim " +
                           L2(k->q_lim) + ".",
                       {SourceId::kKappaReference}});
    }
    // The κ index sentence follows the synthesis line whether or not Qκ lies above its limit.
    lines.push_back({KappaIndexText(*k), {SourceId::kKappaIndex}});
  }
}

void AddAntibodyLines(const Interpretation& in, std::vector<SummaryLine>& lines) {
  if (!in.indices.empty()) {
    if (!in.elevated_indices.empty()) {
      lines.push_back({"Antibody index elevated (p): " + RowList(in.elevated_indices, true) + ".",
                       {SourceId::kAntibodyIndex}});
    } else {
      lines.push_back({"No antibody index elevated (p).", {SourceId::kAntibodyIndex}});
    }
    // The flags stay as stored; synthesis is read from the index itself, so an index of 1.5
    // to 1.6 (flag b) is said to show synthesis, as the MRZ line counts it.
    for (const IndexRow& row : in.synthesis_indices) {
      lines.push_back({"Intrathecal synthesis of " + std::string(kPathogenGroups[row.group].label) +
                           " antibodies, AI " + L2(row.index) + ".",
                       {SourceId::kAntibodyIndex, SourceId::kAntibodySynthesis}});
    }
    if (!in.border_indices.empty()) {
      lines.push_back({"b: border zone, AI 1.4 to 1.6: " + RowList(in.border_indices, true) + ".",
                       {SourceId::kAntibodyIndex}});
    }
  }
}

void AddMrzLine(const Interpretation& in, std::vector<SummaryLine>& lines) {
  if (const auto& mrz = in.mrz) {
    std::string text;
    switch (mrz->verdict()) {
      case MrzReaction::Verdict::kPositive:
        text = "MRZ reaction positive: " + RowList(mrz->reactive, true) + ".";
        break;
      case MrzReaction::Verdict::kNegative:
        text = "MRZ reaction negative: " + RowList(mrz->measured, true) + ".";
        break;
      case MrzReaction::Verdict::kIncomplete:
        // Names of the missing MRZ rows in table order, joined by ", ".
        std::string missing;
        for (std::size_t g : mrz->missing)
          missing += (missing.empty() ? "" : ", ") + std::string(kPathogenGroups[g].label);
        text = "MRZ reaction incomplete: " + RowList(mrz->measured, true) + " measured, " +
               missing + " missing.";
        break;
    }
    lines.push_back({text, {SourceId::kMrzReaction}});
  }
}

}  // namespace

// Reading order: Ig classes, IgG index, κ, antibody indices, MRZ, then the hints marked as hints
// with their single source.
std::vector<SummaryLine> SummaryLines(const Interpretation& in) {
  std::vector<SummaryLine> lines;
  AddIgLines(in, lines);
  if (in.igg_index) lines.push_back({IggIndexText(*in.igg_index), {SourceId::kIggIndex}});
  AddKappaLines(in, lines);
  AddAntibodyLines(in, lines);
  AddMrzLine(in, lines);
  for (const Hint& h : in.hints) lines.push_back({h.text, {h.source}, true});
  return lines;
}

}  // namespace vantora
