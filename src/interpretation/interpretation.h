// The interpretation summary of a case: numbers derived from a stored record on top of the
// system's own rules, and plain hints. Nothing here writes into the record or changes how a
// stored value is computed; the Ig limits are the ones the record carries, the reference rules
// (albumin age limit, κ index cut-off, IgG index limit, antibody index of synthesis) the ones the
// case was evaluated with (core/rule_sets.h), and every item cites the rule that produced it.
//
// Units: quotients on the x1000 scale as stored (6.5 means 6.5e-3); Ig serum values in g/l,
// FLC-kappa in mg/l; intrathecal fractions in percent; locally produced amounts in mg/l. A
// value of 0.01 or less counts as not entered, as on the entry page, and gives no item: an item
// never carries a NaN or a zero that stands for a missing value.
//
// Contents: 1. sources, 2. formulas, 3. the items and Interpret(), 4. summary lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analytes.h"
#include "core/record.h"
#include "core/rule_sets.h"

namespace vantora {

// 1. Sources. Every item names where its formula or threshold comes from, so a printout can
// cite it.
enum class SourceId : std::uint8_t {
  kIgReference,          // QLim of QIgG, QIgA, QIgM over QAlb
  kIgLowerLimit,         // lower limit of the same reference range
  kIntrathecalFraction,  // IF of an immunoglobulin or of FLC-kappa
  kLocalSynthesis,       // locally produced amount of an immunoglobulin
  kKappaReference,       // QLim of FLC-kappa over QAlb
  kKappaIndex,           // Q kappa / QAlb
  kAntibodyIndex,        // AI of a pathogen row
  kMrzReaction,          // measles, rubella, VZV
  kAlbuminAgeLimit,      // upper limit of QAlb by age, from 5 years (the albumin rule)
  kLactate,              // lactate threshold
  kCellCount,            // cell count threshold
  kInfantAgeLimit,       // upper limit of QAlb below 5 years (the infant table)
  kIggIndex,             // upper limit of the IgG index
  kAntibodySynthesis,    // the antibody index from which synthesis is read
};
inline constexpr std::size_t kSourceCount = 14;

struct Source {
  std::string formula;  // as printed, UTF-8 (e.g. "QLim(κ) = 3.27·√(QAlb² + 33) − 8.2")
  std::string origin;   // what it is, in a few words; for a rule, its publication and journal
  int year = 0;         // year of publication; 0 for a threshold in common clinical use
  // Without a year: whether the item is a threshold in common clinical use, or a rule chosen or
  // given without a publication behind it (which the report must not dress up as common use).
  bool common_use = true;
  // "J Neurol Sci, 1994", "…, threshold in common clinical use" or "…, no publication cited".
  std::string Citation() const;
};
// The source of an item under the program's default rules.
const Source& SourceOf(SourceId id);
// The source of an item under `rules`: the rule-dependent ones (age limits, κ index, IgG index,
// antibody synthesis, MRZ) name the chosen rule; the others are as above. A κ cut-off given
// outside the table (`kappa_cutoff`) is named as given.
Source SourceOf(SourceId id, const RuleSet& rules,
                std::optional<double> kappa_cutoff = std::nullopt);

// 2. Formulas. Plain arithmetic in extended precision; callers check that inputs are entered.

// FLC-kappa reference curve, published 2019: QLim(kappa) = 3.27 * sqrt(QAlb^2 + 33) - 8.2.
inline constexpr double kKappaLimitA = 3.27;
inline constexpr double kKappaLimitB = 33;
inline constexpr double kKappaLimitC = 8.2;
long double KappaLimit(long double q_alb);

// IF = (1 - QLim / Q) * 100 in percent when Q lies above QLim, else 0.
long double IntrathecalFraction(long double q, long double q_lim);
// (Q - QLim) * serum when Q lies above QLim, else 0. Ig: Q x1000 and serum in g/l give mg/l.
long double LocalSynthesis(long double q, long double q_lim, long double serum);
// Q kappa / QAlb, both on the same scale.
long double KappaIndex(long double q_kappa, long double q_alb);

// The kappa index cut-off of the default rules (kappa=6.1); the laboratory chooses among the
// cut-offs in use (core/rule_sets.h).
inline constexpr double kDefaultKappaIndexCutoff = 6.1;
// Under the default rules (ai=1.5) an antibody index of 1.5 or more shows intrathecal synthesis
// of the antibody; an MRZ row reacts there, and the reaction is positive with two or more
// reacting rows.
inline constexpr double kSynthesisIndexThreshold = 1.5;
inline constexpr double kMrzIndexThreshold = kSynthesisIndexThreshold;
inline constexpr int kMrzReactiveNeeded = 2;
// Hints: lactate above 3.5 mmol/l, cell count above 4 per microlitre.
inline constexpr double kLactateHintAbove = 3.5;
inline constexpr int kCellCountHintAbove = 4;

// 3. The items.

// Every decision below is taken on the values as they are printed (quotients with one decimal,
// limits and indices with two, fractions with one; see ShownValue), so a sentence never
// contradicts the numbers it shows: an index of 1.4999999999999998 prints as 1.50 and counts as
// 1.5.

// Intrathecal synthesis of one immunoglobulin class. Present when Q and the stored limit are
// entered.
struct IgSynthesis {
  IGX_art art = I_IgG;               // I_IgG, I_IgA or i_IgM
  double q = 0;                      // the stored quotient
  double q_lim = 0;                  // the stored upper limit at the case's QAlb
  double fraction_pct = 0;           // IF; 0 when Q is not above QLim
  std::optional<double> local_mg_l;  // locally produced amount; none without a serum value
  bool above = false;                // Q above QLim and an IF above 0.0, as printed
  bool above_limit() const { return above; }
};

// FLC-kappa: present when Q kappa and QAlb are entered.
struct KappaSynthesis {
  double q_kappa = 0;
  double q_alb = 0;
  double q_lim = 0;         // KappaLimit(QAlb)
  double fraction_pct = 0;  // IF against q_lim
  double index = 0;         // KappaIndex
  double cutoff = kDefaultKappaIndexCutoff;
  double grey_low = 3.5, grey_high = 20;  // the grey zone of the rule: low <= index < high
  bool above = false;                     // Q kappa above QLim and an IF above 0.0, as printed
  bool index_reaches = false;             // the index as printed at or above the cut-off
  bool grey = false;                      // the index as printed in the grey zone
  bool above_limit() const { return above; }
  bool index_at_or_above_cutoff() const { return index_reaches; }
  bool in_grey_zone() const { return grey; }
};

// The IgG index QIgG / QAlb, as printed (two decimals), against the upper limit of the rules.
// Present when QIgG and QAlb are entered.
struct IggIndexItem {
  double index = 0;  // ShownValue(QIgG / QAlb, 2)
  double limit = 0;
  bool above = false;
};

// The albumin quotient against its age limit: above the limit only with an age entered, the
// quotient as printed above the limit as printed. Present when QAlb is entered.
struct AlbuminBarrier {
  double q_alb = 0;
  double age_limit = 0;  // AlbuminAgeLimit of the age (of 0 when no age is entered)
  double age = 0;        // years: whole, or exact from the date of birth and the puncture
  bool age_entered = false;
  bool above_limit = false;
  bool infant = false;  // the limit comes from the infant table (below 5 years)
  SourceId source() const {
    return infant ? SourceId::kInfantAgeLimit : SourceId::kAlbuminAgeLimit;
  }
};

// One pathogen row that has an index.
struct IndexRow {
  std::size_t group = 0;  // position in kPathogenGroups
  double index = 0;
};

// MRZ reaction: present when at least one of measles, rubella and VZV has an index.
struct MrzReaction {
  std::vector<IndexRow> measured;    // the rows with an index, in table order
  std::vector<IndexRow> reactive;    // those with an index of 1.5 or more, as printed
  std::vector<std::size_t> missing;  // the rows without an index
  // Positive with two reactive rows; incomplete while the missing rows could still make it so.
  enum class Verdict : std::uint8_t { kPositive, kNegative, kIncomplete };
  Verdict verdict() const;
};

// Plausibility hints: things worth a second look, never a verdict.
enum class HintKind : std::uint8_t {
  kBelowLowerLimit,     // an Ig quotient below the lower limit of its reference range
  kBarrierDysfunction,  // QAlb above its age limit
  kLactate,             // lactate above 3.5 mmol/l
  kCellCount,           // cell count above 4 per microlitre
  kIndexOverLimit,      // indices divided by QLim because the total quotient lies above it
};
struct Hint {
  HintKind kind;
  std::string text;  // one sentence, UTF-8, no markup
  SourceId source;
};

struct InterpretationOptions {
  // A κ index cut-off given for one report outside the table of rules (vantora-cli report
  // --kappa-cutoff); it replaces the rules' cut-off and is named as given.
  std::optional<double> kappa_index_cutoff;
  // The laboratory's current choice: the rules of a case evaluated now that records none of its
  // own (RulesOfCase); a case that records its rules is interpreted under them.
  RuleSet rules = DefaultRuleSet();
  // The laboratory's highest normal cell count per µl, when it has set one: the pleocytosis hint
  // follows it, so that the hint and the report's flag agree (else kCellCountHintAbove).
  std::optional<double> cells_normal_up_to;
};

struct Interpretation {
  CaseRules rules;  // the rules the case is interpreted under, and whether it records them
  std::optional<double> kappa_cutoff_given;  // the options' cut-off outside the table, if any
  double cells_normal_up_to = kCellCountHintAbove;  // per µl; above it the pleocytosis hint
  std::optional<AlbuminBarrier> albumin;
  std::vector<IgSynthesis> ig;  // IgG, IgA, IgM in this order, those present
  std::optional<IggIndexItem> igg_index;
  std::optional<KappaSynthesis> kappa;
  std::vector<IndexRow> indices;            // all rows with an index, in table order
  std::vector<IndexRow> elevated_indices;   // of these, the ones flagged p
  std::vector<IndexRow> synthesis_indices;  // of these, the ones at the rules' AI, as printed
  std::vector<IndexRow> border_indices;     // of these, the ones flagged b
  std::optional<MrzReaction> mrz;
  std::vector<Hint> hints;  // in the order of HintKind
};

// Everything above for one stored (evaluated) record, under its rules (RulesOfCase with the
// options' rules).
Interpretation Interpret(const Record& r, const InterpretationOptions& options = {});
// The same under `rules`, whatever the case records: what another choice would give.
Interpretation InterpretUnder(const Record& r, const RuleSet& rules);

// When the laboratory's current choice `lab` differs from the rules a case was interpreted under
// (`in`, from Interpret): one sentence that says so and what the current rules would give for
// the values of this case, e.g. "Evaluated with albumin=1994; the current rule albumin=2016 would
// give: Albumin quotient 9.0 within the upper limit for age 60 (10.40): normal barrier
// function." "" when they agree. A case whose rules cannot be read says that instead.
std::string RulesChangeNote(const Record& r, const Interpretation& in, const RuleSet& lab);

// 4. Summary lines: the items in reading order as sentences, each with the sources it rests
// on. The printable report and the shell show these.
struct SummaryLine {
  std::string text;  // UTF-8, no markup
  std::vector<SourceId> sources;
  bool hint = false;  // a plausibility hint rather than a finding
};
std::vector<SummaryLine> SummaryLines(const Interpretation& in);

// The albumin verdict in one sentence, as the report and the summary say it: "Albumin quotient
// 4.8 within the upper limit for age 45 (7.00): normal barrier function.", or what is missing.
std::string AlbuminVerdictText(const std::optional<AlbuminBarrier>& albumin);
// The κ index in one sentence: "κ index 3.75, below the cut-off 6.1. Between 3.5 and 20: add
// oligoclonal bands." (the second sentence only in the grey zone).
std::string KappaIndexText(const KappaSynthesis& k);
// An intrathecal fraction as printed ("12.3"): one decimal, and "< 0.1" for a quotient printed
// above its limit whose fraction would print as 0.0 — synthesis is never shown as 0.0 %.
std::string FractionText(double fraction_pct, bool above);
// The IgG index in one sentence: "IgG index 0.83 above the upper limit 0.7."
std::string IggIndexText(const IggIndexItem& g);

// The display name of an Ig class ("IgG", "IgA", "IgM").
std::string_view IgName(IGX_art art);

}  // namespace vantora
