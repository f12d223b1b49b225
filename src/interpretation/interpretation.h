// The interpretation summary of a case: numbers derived from a stored record on top of the
// system's own rules, and plain hints. Nothing here writes into the record or changes how a
// stored value is computed; the limits are the ones the record carries.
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
  kAlbuminAgeLimit,      // upper limit of QAlb by age
  kLactate,              // lactate threshold
  kCellCount,            // cell count threshold
};
inline constexpr std::size_t kSourceCount = 11;

struct Source {
  std::string formula;  // as printed, UTF-8 (e.g. "QLim(κ) = 3.27·√(QAlb² + 33) − 8.2")
  std::string origin;   // what it is, in a few words
  int year = 0;         // year of publication; 0 for a threshold in common clinical use
};
const Source& SourceOf(SourceId id);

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

// The kappa index cut-off: 6.1 by default; cut-offs from 5.8 to 6.6 are in use.
inline constexpr double kDefaultKappaIndexCutoff = 6.1;
// An antibody index of 1.5 or more shows intrathecal synthesis of the antibody; an MRZ row
// reacts there, and the reaction is positive with two or more reacting rows.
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
  bool above = false;          // Q kappa above QLim and an IF above 0.0, as printed
  bool index_reaches = false;  // the index as printed at or above the cut-off
  bool above_limit() const { return above; }
  bool index_at_or_above_cutoff() const { return index_reaches; }
};

// The albumin quotient against its age limit: above the limit only with an age entered, the
// quotient as printed above the limit as printed. Present when QAlb is entered.
struct AlbuminBarrier {
  double q_alb = 0;
  double age_limit = 0;  // altersfaktor of the age (of 0 when no age is entered)
  double age = 0;        // years: whole, or exact from the date of birth and the puncture
  bool age_entered = false;
  bool above_limit = false;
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
  double kappa_index_cutoff = kDefaultKappaIndexCutoff;
};

struct Interpretation {
  std::optional<AlbuminBarrier> albumin;
  std::vector<IgSynthesis> ig;  // IgG, IgA, IgM in this order, those present
  std::optional<KappaSynthesis> kappa;
  std::vector<IndexRow> indices;            // all rows with an index, in table order
  std::vector<IndexRow> elevated_indices;   // of these, the ones flagged p
  std::vector<IndexRow> synthesis_indices;  // of these, the ones of 1.5 or more as printed
  std::vector<IndexRow> border_indices;     // of these, the ones flagged b
  std::optional<MrzReaction> mrz;
  std::vector<Hint> hints;  // in the order of HintKind
};

// Everything above for one stored (evaluated) record.
Interpretation Interpret(const Record& r, const InterpretationOptions& options = {});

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

// The display name of an Ig class ("IgG", "IgA", "IgM").
std::string_view IgName(IGX_art art);

}  // namespace vantora
