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
constexpr IgFields kIgFields[] = {
    {I_IgG, FieldIndex("IGG_Q"), FieldIndex("IGG_LIM"), FieldIndex("IGG_S")},
    {I_IgA, FieldIndex("IGA_Q"), FieldIndex("IGA_LIM"), FieldIndex("IGA_S")},
    {i_IgM, FieldIndex("IGM_Q"), FieldIndex("IGM_LIM"), FieldIndex("IGM_S")},
};

// The MRZ rows, by their field prefixes.
constexpr std::array<std::string_view, 3> kMrzPrefixes = {"MEASLES", "RUBELLA", "VZV"};

// A stored value, or nothing when it is not entered (0.01 or less, as on the entry page).
std::optional<double> Entered(const Record& r, std::size_t field) {
  const double v = r.Float(field);
  if (!std::isfinite(v) || !IsEntered(v)) return std::nullopt;
  return v;
}

// "a·√(QAlb² + b) − c" of one curve.
std::string Hyperbola(double a, double b, double c) {
  return FormatShortest(a) + "·√(QAlb² + " + FormatShortest(b) + ") − " + FormatShortest(c);
}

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
  at(SourceId::kKappaIndex) = {"κ index = Qκ / QAlb", "free light chain κ index", 2008};
  at(SourceId::kAntibodyIndex) = {
      "AI = QSpec / QIg, or QSpec / QLim when QIg > QLim; "
      "n below 1.4, b 1.4 to 1.6, p above 1.6",
      "antibody index", 1991};
  at(SourceId::kMrzReaction) = {"positive when at least 2 of measles, rubella, VZV have AI ≥ 1.5",
                                "MRZ reaction", 1992};
  at(SourceId::kAlbuminAgeLimit) = {"QAlb(lim) = 4 + age/15 from 5 years of age",
                                    "age-related upper limit of the albumin quotient", 1998};
  at(SourceId::kLactate) = {"lactate > 3.5 mmol/l", "lactate threshold for bacterial infection", 0};
  at(SourceId::kCellCount) = {"cell count > 4/µl", "upper reference value of the cell count", 0};
  return s;
}

// How each kind of value is printed; the decisions compare these printed values.
constexpr int kQuotientDecimals = 1;
constexpr int kLimitDecimals = 2;  // also indices
constexpr int kFractionDecimals = 1;
std::string Q1(double v) { return FormatFixed(v, kQuotientDecimals); }  // as its box shows it
std::string L2(double v) { return FormatFixed(v, kLimitDecimals); }     // a limit or an index
double ShownQ(double v) { return ShownValue(v, kQuotientDecimals); }
double ShownL(double v) { return ShownValue(v, kLimitDecimals); }

// "the upper limit for age 45 (7.00)"
std::string AgeLimitText(const AlbuminBarrier& a) {
  return "the upper limit for age " + AgeForText(a.age) + " (" + L2(a.age_limit) + ")";
}

// A quotient lies above its limit when it does as printed and its intrathecal fraction prints
// as more than 0.0 %.
bool ShownAbove(double q, double q_lim) {
  return ShownQ(q) > ShownL(q_lim) &&
         ShownValue(static_cast<double>(IntrathecalFraction(q, q_lim)), kFractionDecimals) > 0;
}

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

std::optional<IgSynthesis> IgOf(const Record& r, const IgFields& f) {
  const std::optional<double> q = Entered(r, f.q);
  const std::optional<double> lim = Entered(r, f.lim);
  if (!q || !lim) return std::nullopt;
  IgSynthesis ig;
  ig.art = f.art;
  ig.q = *q;
  ig.q_lim = *lim;
  ig.above = ShownAbove(*q, *lim);
  ig.fraction_pct = ig.above ? static_cast<double>(IntrathecalFraction(*q, *lim)) : 0;
  if (const std::optional<double> serum = Entered(r, f.serum))
    ig.local_mg_l = ig.above ? static_cast<double>(LocalSynthesis(*q, *lim, *serum)) : 0;
  return ig;
}

std::optional<KappaSynthesis> KappaOf(const Record& r, double cutoff) {
  const std::optional<double> q = Entered(r, kFlckQ);
  const std::optional<double> q_alb = Entered(r, kAlbQ);
  if (!q || !q_alb) return std::nullopt;
  KappaSynthesis k;
  k.q_kappa = *q;
  k.q_alb = *q_alb;
  const long double lim = KappaLimit(*q_alb);
  k.q_lim = static_cast<double>(lim);
  k.above = ShownAbove(*q, k.q_lim);
  k.fraction_pct = k.above ? static_cast<double>(IntrathecalFraction(*q, lim)) : 0;
  k.index = static_cast<double>(KappaIndex(*q, *q_alb));
  k.cutoff = cutoff;
  k.index_reaches = ShownL(k.index) >= cutoff;
  return k;
}

std::optional<AlbuminBarrier> AlbuminOf(const Record& r) {
  const std::optional<double> q_alb = Entered(r, kAlbQ);
  if (!q_alb) return std::nullopt;
  AlbuminBarrier a;
  a.q_alb = *q_alb;
  a.age = AgeYearsOf(r);
  a.age_entered = a.age > 0;
  a.age_limit = altersfaktor(a.age, 1.0);
  a.above_limit = a.age_entered && ShownQ(a.q_alb) > ShownL(a.age_limit);
  return a;
}

std::optional<IndexRow> IndexOf(const Record& r, std::size_t group) {
  const std::size_t field = PathogenFieldIndex(group, PathogenField::kAI);
  if (r.IsNull(field) || !std::isfinite(r.Float(field))) return std::nullopt;
  return IndexRow{group, r.Float(field)};
}

void AddHints(const Record& r, const Interpretation& in, std::vector<Hint>* hints) {
  // Ig quotients below the lower limit of their reference range.
  if (const std::optional<double> q_alb = Entered(r, kAlbQ)) {
    for (const IgFields& f : kIgFields) {
      const std::optional<double> q = Entered(r, f.q);
      if (!q) continue;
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
                      SourceId::kAlbuminAgeLimit});
  }
  if (const std::optional<double> lactate = Entered(r, kLactat);
      lactate && ShownValue(*lactate, 1) > kLactateHintAbove) {
    hints->push_back({HintKind::kLactate,
                      "Lactate " + FormatFixed(*lactate, 1) + " mmol/l lies above " +
                          FormatFixed(kLactateHintAbove, 1) +
                          " mmol/l: a hint of bacterial infection.",
                      SourceId::kLactate});
  }
  if (const std::int32_t cells = r.Int(kCellCount); cells > kCellCountHintAbove) {
    hints->push_back({HintKind::kCellCount,
                      "Cell count " + std::to_string(cells) + "/µl lies above " +
                          std::to_string(kCellCountHintAbove) + "/µl (pleocytosis).",
                      SourceId::kCellCount});
  }
  // Indices whose divisor was the limit, class by class (IgG rows, then IgM rows).
  for (const IgFields& f : kIgFields) {
    if (f.art == I_IgA) continue;  // no antibody row is divided by IgA
    const IgBasis basis = f.art == I_IgG ? IgBasis::kIgG : IgBasis::kIgM;
    const std::optional<double> q = Entered(r, f.q);
    const std::optional<double> lim = Entered(r, f.lim);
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

const Source& SourceOf(SourceId id) {
  static const std::array<Source, kSourceCount> sources = MakeSources();
  return sources[static_cast<std::size_t>(id)];
}

std::string AlbuminVerdictText(const std::optional<AlbuminBarrier>& a) {
  if (!a) return "Albumin quotient: no value entered.";
  const std::string head = "Albumin quotient " + Q1(a->q_alb);
  if (!a->age_entered) return head + ": no age entered, the age limit is not applied.";
  if (a->above_limit)
    return head + " above " + AgeLimitText(*a) + ": blood-CSF barrier dysfunction.";
  return head + " within " + AgeLimitText(*a) + ": normal barrier function.";
}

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
  return q > q_lim && q > 0 ? (1 - q_lim / q) * 100 : 0;
}

long double LocalSynthesis(long double q, long double q_lim, long double serum) {
  return q > q_lim ? (q - q_lim) * serum : 0;
}

long double KappaIndex(long double q_kappa, long double q_alb) {
  return q_alb > 0 ? q_kappa / q_alb : 0;
}

Interpretation Interpret(const Record& r, const InterpretationOptions& options) {
  Interpretation in;
  in.albumin = AlbuminOf(r);
  for (const IgFields& f : kIgFields)
    if (std::optional<IgSynthesis> ig = IgOf(r, f)) in.ig.push_back(*ig);
  in.kappa = KappaOf(r, options.kappa_index_cutoff);
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g) {
    const std::optional<IndexRow> row = IndexOf(r, g);
    if (!row) continue;
    in.indices.push_back(*row);
    if (r.Bool(PathogenFieldIndex(g, PathogenField::kP))) in.elevated_indices.push_back(*row);
    if (r.Bool(PathogenFieldIndex(g, PathogenField::kB))) in.border_indices.push_back(*row);
    if (ShownL(row->index) >= kSynthesisIndexThreshold) in.synthesis_indices.push_back(*row);
  }
  MrzReaction mrz;
  for (std::string_view prefix : kMrzPrefixes) {
    const std::size_t group = *FindPathogenGroup(prefix);
    const std::optional<IndexRow> row = IndexOf(r, group);
    if (!row) {
      mrz.missing.push_back(group);
      continue;
    }
    mrz.measured.push_back(*row);
    if (ShownL(row->index) >= kMrzIndexThreshold) mrz.reactive.push_back(*row);
  }
  if (!mrz.measured.empty()) in.mrz = std::move(mrz);
  AddHints(r, in, &in.hints);
  return in;
}

std::vector<SummaryLine> SummaryLines(const Interpretation& in) {
  std::vector<SummaryLine> lines;
  for (const IgSynthesis& ig : in.ig) {
    const std::string name(IgName(ig.art));
    if (ig.above_limit()) {
      std::string text = "Intrathecal " + name + " synthesis: IF " +
                         FormatFixed(ig.fraction_pct, 1) + " % (Q" + name + " " + Q1(ig.q) +
                         " above QLim " + L2(ig.q_lim) + ")";
      std::vector<SourceId> sources = {SourceId::kIgReference, SourceId::kIntrathecalFraction};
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
  if (const auto& k = in.kappa) {
    if (k->above_limit()) {
      lines.push_back({"Intrathecal FLC-κ synthesis: IF " + FormatFixed(k->fraction_pct, 1) +
                           " % (Qκ " + Q1(k->q_kappa) + " above QLim " + L2(k->q_lim) + ").",
                       {SourceId::kKappaReference, SourceId::kIntrathecalFraction}});
    } else {
      lines.push_back({"No intrathecal FLC-κ synthesis: Qκ " + Q1(k->q_kappa) + " within QLim " +
                           L2(k->q_lim) + ".",
                       {SourceId::kKappaReference}});
    }
    lines.push_back({"κ index " + L2(k->index) +
                         (k->index_at_or_above_cutoff() ? ", at or above the cut-off "
                                                        : ", below the cut-off ") +
                         FormatShortest(k->cutoff) + ".",
                     {SourceId::kKappaIndex}});
  }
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
                       {SourceId::kAntibodyIndex}});
    }
    if (!in.border_indices.empty()) {
      lines.push_back({"b: border zone, AI 1.4 to 1.6: " + RowList(in.border_indices, true) + ".",
                       {SourceId::kAntibodyIndex}});
    }
  }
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
        std::string missing;
        for (std::size_t g : mrz->missing)
          missing += (missing.empty() ? "" : ", ") + std::string(kPathogenGroups[g].label);
        text = "MRZ reaction incomplete: " + RowList(mrz->measured, true) + " measured, " +
               missing + " missing.";
        break;
    }
    lines.push_back({text, {SourceId::kMrzReaction}});
  }
  for (const Hint& h : in.hints) lines.push_back({h.text, {h.source}, true});
  return lines;
}

}  // namespace vantora
