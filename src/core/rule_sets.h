// Reference rule sets a laboratory chooses from: the upper limit of the albumin quotient by age
// (from 5 years of age), the table for infants (below 5 years), the κ index cut-off with its grey
// zone, the upper limit of the IgG index, and the antibody index from which intrathecal synthesis
// is read. Laboratories do not all use the same limits, so each result must say which rule
// produced it, and a stored case must be evaluated again with the rules it was evaluated with.
//
// Every entry is named by a short NAME=VALUE key (albumin=2016, kappa=6.6), carries a version
// (raised whenever the entry would compute differently, so that a stored case keeps the rule it
// was evaluated with), the formula as printed, and its source for the report.
//
// Quotients are on the x1000 scale, ages in years. Pure: no I/O; only part 4 reads a Record.
//
// Contents: 1. the table, 2. a choice of rules and its text form, 3. the limits, 4. the rules of a
// case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "core/result.h"

namespace vantora {

// 1. The table.

// What a rule decides. The order is the order of the text form and of every listing.
enum class RuleKind : std::uint8_t { kAlbumin, kInfant, kKappa, kIggIndex, kAntibodyIndex };
inline constexpr std::size_t kRuleKindCount = 5;
inline constexpr RuleKind kRuleKinds[] = {RuleKind::kAlbumin, RuleKind::kInfant, RuleKind::kKappa,
                                          RuleKind::kIggIndex, RuleKind::kAntibodyIndex};

// The NAME of a kind in keys, in the settings file and in the text form: albumin, infant, kappa,
// igg_index, ai.
std::string_view RuleKindName(RuleKind kind);
// What the kind decides, in a few words for a reader ("upper limit of the albumin quotient from 5
// years of age").
std::string_view RuleKindTitle(RuleKind kind);
// The kind a NAME names (any case); nullopt for none.
std::optional<RuleKind> FindRuleKind(std::string_view name);

// Where a rule comes from. A rule without a publication (a laboratory's convention, the
// program's own steps) has an empty journal and year 0.
struct RuleSource {
  std::string_view title;
  std::string_view journal;  // abbreviated as cited: "Clin Chem Lab Med"
  int year = 0;
};

struct RuleEntry {
  RuleKind kind;
  std::string_view value;  // the VALUE of NAME=VALUE: "1994", "months", "6.1"
  int version;             // from 1; see the file comment
  std::string_view label;  // the rule in a few words, for lists and choices
  std::string_view formula;
  RuleSource source;
  // Albumin and infant entries: the upper limit of QAlb at an age (infant entries are asked only
  // for ages above 0 and below kInfantTableEnd; albumin entries for all others, 0 meaning that no
  // age is known).
  double (*age_limit)(double age_years) = nullptr;
  // The κ index cut-off, the upper limit of the IgG index or the antibody index of synthesis.
  double number = 0;
  // κ entries: the grey zone, low <= index < high, in which oligoclonal bands decide.
  double grey_low = 0;
  double grey_high = 0;
};

// Every entry, kinds in the order above, the program's default first within its kind and older
// versions of a value before its current one.
std::span<const RuleEntry> RuleEntries();
// The current entries of a kind (the newest version of each value), the default first.
std::vector<const RuleEntry*> EntriesOf(RuleKind kind);
// The allowed VALUEs of a kind for a message: "1994, 2016, 1993".
std::string AllowedValues(RuleKind kind);

// "albumin=2016" (with_version false) or "albumin=2016@1".
std::string RuleKey(const RuleEntry& e, bool with_version = true);
// "age/25 + 8 (Clin Chem Lab Med 2016)": the formula and where it comes from, for one line.
std::string RuleCitation(const RuleEntry& e);

// The entry of `kind` that `value` names: the VALUE as written in the table (any case) or a number
// equal to it ("6.10" names 6.1), optionally followed by "@VERSION"; without a version the
// current one. Errors (kInvalidInput) name the allowed values, or the versions there are.
Result<const RuleEntry*> FindRuleEntry(RuleKind kind, std::string_view value);

// 2. A choice of rules: one entry of every kind.
class RuleSet {
 public:
  RuleSet();  // the program's defaults
  const RuleEntry& Of(RuleKind kind) const { return *chosen_[static_cast<std::size_t>(kind)]; }
  const RuleEntry& albumin() const { return Of(RuleKind::kAlbumin); }
  const RuleEntry& infant() const { return Of(RuleKind::kInfant); }
  const RuleEntry& kappa() const { return Of(RuleKind::kKappa); }
  const RuleEntry& igg_index() const { return Of(RuleKind::kIggIndex); }
  const RuleEntry& ai() const { return Of(RuleKind::kAntibodyIndex); }
  // Takes `entry` for its kind. `entry` must come from RuleEntries().
  void Choose(const RuleEntry& entry) { chosen_[static_cast<std::size_t>(entry.kind)] = &entry; }
  bool operator==(const RuleSet&) const = default;

 private:
  std::array<const RuleEntry*, kRuleKindCount> chosen_;
};

// The program's defaults: albumin=1994, infant=steps, kappa=6.1, igg_index=0.7, ai=1.5.
const RuleSet& DefaultRuleSet();

// The text form of a whole choice, every kind in table order with its version:
// "albumin=1994@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1". Stored with each case.
std::string RuleSetText(const RuleSet& rules);
// The same without versions, for a sentence: "albumin=1994 infant=steps kappa=6.1 …".
std::string RuleSetShortText(const RuleSet& rules);
// Reads a text form: NAME=VALUE items (VALUE as FindRuleEntry takes it) separated by blanks or
// commas; a kind left out keeps the entry of `base`. Errors (kInvalidInput): an item without '=',
// an unknown NAME (the message lists the names), an unknown VALUE or version, a NAME given twice.
Result<RuleSet> ParseRuleSetText(std::string_view text, const RuleSet& base = DefaultRuleSet());
// One NAME=VALUE item put into `rules`, as a command line gives it; errors as above.
Status ApplyRuleItem(std::string_view item, RuleSet* rules);
// The kinds whose entries differ, in table order.
std::vector<RuleKind> DifferingKinds(const RuleSet& a, const RuleSet& b);

// 3. The limits.

// Below this age (years) the infant table applies, from it the albumin rule; the program's own
// steps end here, and so does the common month table.
inline constexpr double kInfantTableEnd = 5;
// The upper limit of the albumin quotient for an age: the infant entry for ages above 0 and below
// 5 years, else the albumin entry (an age of 0 or less means no age is known). With the defaults
// exactly altersfaktor(age, 1.0).
double AlbuminAgeLimit(double age_years, const RuleSet& rules);
// Whether an albumin quotient lies above its age limit, decided on both as every page and report
// prints them (the quotient with one decimal, the limit with two), so that the red box, the
// report's verdict and an export never contradict the numbers beside them.
bool AlbuminAboveAgeLimit(double q_alb, double age_limit);

// 4. The rules of a case.

// The rules a case is evaluated with.
struct CaseRules {
  RuleSet rules;
  bool recorded = false;  // the case records them (RULES)
  std::string problem;    // RULES cannot be read: why, for the user; the rules are the defaults
};

// The rules of `r`: the ones it records in RULES. A case that records none is either evaluated
// now, with the laboratory's current choice `lab` (the working record of the own entry, an
// example, which is written anew at every start), or was stored before rules were recorded, and
// was evaluated with the defaults (every other kind of record).
CaseRules RulesOfCase(const Record& r, const RuleSet& lab);
// Records `rules` in a case that records none yet; a case keeps the rules it has.
void RecordRules(Record& r, const RuleSet& rules);

}  // namespace vantora
