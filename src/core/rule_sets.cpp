/*
 * Holds the fixed table of reference rules and everything that looks entries up in it, by kind, by
 * VALUE and by version. A RuleSet keeps one pointer per kind into that table, so two choices are
 * equal exactly when they point at the same entries, and every name, key and text form is built
 * from the entry it points at. ParseRuleSetText turns stored or typed text into such a choice
 * through ApplyRuleItem and FindRuleEntry, and RuleSetText writes it back. RulesOfCase and
 * RecordRules link a Record's RULES text to these choices, and AlbuminAgeLimit picks the infant or
 * albumin entry's function by age.
 */
#include "core/rule_sets.h"

#include <algorithm>
#include <cmath>

#include "core/field_table.h"
#include "core/limits.h"
#include "core/text.h"

namespace vantora {

namespace {

// Field positions are found once, at compile time, so RulesOfCase and RecordRules read and write
// by position rather than by name.
constexpr std::size_t kRulesField = FieldIndex("RULES");
constexpr std::size_t kKindField = FieldIndex("Satzart");

// --- Albumin rules: the limit from 5 years of age; an age of 0 or less means none is known.

// The program's own rule keeps its own value without an age, 8, as altersfaktor always gave.
double Albumin1994(double age) { return altersfaktor(age, 1.0); }

// A straight line from a control cohort of 18 to 70 years; without an age its value at 0, 8.
double Albumin2016(double age) {
  // Written as a negated comparison so that a NaN age, for which age > 0 is false, also gets the
  // no-age value 8.
  if (!(age > 0)) return 8;
  // Divided in long double and rounded to double once at the end; age 50 gives 50/25 + 8 = 10.
  return static_cast<double>(static_cast<long double>(age) / 25 + 8);
}

// Two steps from healthy adults of 18 to 88 years; without an age the lower one.
double Albumin1993(double age) { return age >= 45 ? 10.2 : 6.8; }

// --- Infant tables: asked for 0 < age < 5 only.

double InfantSteps(double age) { return altersfaktor(age, 1.0); }

// Months of life: the exact age counts the first year in calendar months, each a twelfth of a
// year. In double, so that n twelfths of a year are n months exactly and each step begins on
// the day its month does.
double InfantMonths(double age) {
  // The step bounds are whole months: age 0.25 gives exactly 3.0 months, which fails months < 3
  // and passes months < 4, so the fourth month's limit 5 begins on that day.
  const double months = age * 12;
  if (months < 1) return 28;
  if (months < 2) return 15;
  if (months < 3) return 10;
  if (months < 4) return 5;
  return 3.5;
}

// An empty journal and year 0, which RuleCitation takes as no publication and so adds no
// parenthesis.
constexpr RuleSource kNoPublication{};

// The table. DO NOT CHANGE what an existing entry computes: stored cases name it by its value
// and version. A corrected rule is a new entry with the next version, after the old one.
constexpr RuleEntry kEntries[] = {
    {RuleKind::kAlbumin,
     "1994",
     1,
     "4 + age/15 (1994)",
     "QAlb(lim) = 4 + age/15 from 5 years of age; 8 when no age is known",
     {"Flow rate of cerebrospinal fluid (CSF) — a concept common to normal blood-CSF barrier "
      "function and to dysfunction in neurological diseases",
      "J Neurol Sci", 1994},
     Albumin1994},
    {RuleKind::kAlbumin,
     "2016",
     1,
     "age/25 + 8 (2016)",
     "QAlb(lim) = age/25 + 8 from 5 years of age (a control cohort of 18 to 70 years)",
     {"Upper reference limits for cerebrospinal fluid total protein and albumin quotient based "
      "on a large cohort of control patients: implications for increased clinical specificity",
      "Clin Chem Lab Med", 2016},
     Albumin2016},
    {RuleKind::kAlbumin,
     "1993",
     1,
     "6.8 below 45 years, 10.2 from 45 (1993)",
     "QAlb(lim) = 6.8 below 45 years of age, 10.2 from 45 (from 5 years of age; 6.8 when no age "
     "is known)",
     {"Protein analysis in cerebrospinal fluid. II. Reference values derived from healthy "
      "individuals 18-88 years of age",
      "Eur Neurol", 1993},
     Albumin1993},
    {RuleKind::kInfant, "steps", 1, "the program's steps",
     "QAlb(lim) below 5 years: 28 below 0.05 years, 15 below 0.32, 10 below 0.5, 5 below 0.6, "
     "4 up to 5 years",
     kNoPublication, InfantSteps},
    {RuleKind::kInfant, "months", 1, "month table",
     "QAlb(lim) below 5 years: 28 in the first month, 15 in the second, 10 in the third, 5 in "
     "the fourth, 3.5 from 4 months to 5 years",
     kNoPublication, InfantMonths},
    {RuleKind::kKappa,
     "6.1",
     1,
     "κ index 6.1 (2023)",
     "κ index = Qκ / QAlb; intrathecal κ synthesis from 6.1; between 3.5 and 20 add oligoclonal "
     "bands",
     {"Cerebrospinal fluid kappa free light chains for the diagnosis of multiple sclerosis: a "
      "systematic review and meta-analysis",
      "Mult Scler", 2023},
     nullptr,
     6.1,
     3.5,
     20},
    {RuleKind::kKappa,
     "6.6",
     1,
     "κ index 6.6 (2020)",
     "κ index = Qκ / QAlb; intrathecal κ synthesis from 6.6; between 3.5 and 20 add oligoclonal "
     "bands",
     {"Kappa free light chains is a valid tool in the diagnostics of MS: a large multicenter "
      "study",
      "Mult Scler", 2020},
     nullptr,
     6.6,
     3.5,
     20},
    {RuleKind::kKappa, "12.6", 1, "κ index 12.6",
     "κ index = Qκ / QAlb; intrathecal κ synthesis from 12.6 (a cut-off of the assay and "
     "population in use); between 3.5 and 20 add oligoclonal bands",
     kNoPublication, nullptr, 12.6, 3.5, 20},
    {RuleKind::kKappa, "14.6", 1, "κ index 14.6",
     "κ index = Qκ / QAlb; intrathecal κ synthesis from 14.6 (a cut-off of the assay and "
     "population in use); between 3.5 and 20 add oligoclonal bands",
     kNoPublication, nullptr, 14.6, 3.5, 20},
    {RuleKind::kIggIndex,
     "0.7",
     1,
     "IgG index up to 0.7",
     "IgG index = QIgG / QAlb, upper limit 0.7 (in use at many laboratories)",
     {"Principles of albumin and IgG analyses in neurological disorders", "Scand J Clin Lab Invest",
      1977},
     nullptr,
     0.7},
    {RuleKind::kIggIndex,
     "0.66",
     1,
     "IgG index up to 0.66",
     "IgG index = QIgG / QAlb, upper limit 0.66 (a laboratory's own reference interval)",
     {"Principles of albumin and IgG analyses in neurological disorders", "Scand J Clin Lab Invest",
      1977},
     nullptr,
     0.66},
    {RuleKind::kIggIndex,
     "0.85",
     1,
     "IgG index up to 0.85",
     "IgG index = QIgG / QAlb, upper limit 0.85 (a laboratory's own reference interval)",
     {"Principles of albumin and IgG analyses in neurological disorders", "Scand J Clin Lab Invest",
      1977},
     nullptr,
     0.85},
    {RuleKind::kAntibodyIndex,
     "1.5",
     1,
     "antibody index 1.5",
     "intrathecal synthesis of a specific antibody when AI ≥ 1.5; MRZ reaction when 2 of "
     "measles, rubella, VZV reach it",
     {"Quantification of virus-specific antibodies in cerebrospinal fluid and serum: sensitive "
      "and specific detection of antibody synthesis in brain",
      "Clin Chem", 1991},
     nullptr,
     1.5},
};

// Checks that kinds never go down along the table; FirstOf relies on this, since the first entry
// of a kind must be its default.
constexpr bool KindsInOrder() {
  for (std::size_t i = 1; i < std::size(kEntries); ++i)
    if (kEntries[i].kind < kEntries[i - 1].kind) return false;
  return true;
}
static_assert(KindsInOrder(), "the table lists its kinds in order, the default first");

// Indexed by the RuleKind value, so both arrays must follow the enum order.
constexpr std::string_view kKindNames[] = {"albumin", "infant", "kappa", "igg_index", "ai"};
constexpr std::string_view kKindTitles[] = {
    "upper limit of the albumin quotient from 5 years of age",
    "upper limit of the albumin quotient below 5 years of age",
    "κ index cut-off and grey zone",
    "upper limit of the IgG index",
    "antibody index of intrathecal synthesis",
};

// Gives "albumin, infant, kappa, igg_index, ai" for the error messages of ApplyRuleItem.
std::string KindList() {
  std::string out;
  for (std::size_t i = 0; i < std::size(kKindNames); ++i)
    out += (i ? ", " : "") + std::string(kKindNames[i]);
  return out;
}

// Whether `written` names the VALUE `value`: the same text in any case, or the same number.
bool NamesValue(std::string_view written, std::string_view value) {
  // "6.10" and "6.1" both parse to 6.1 and so name the same entry; "STEPS" matches "steps" only
  // through the case test, as neither parses as a number.
  if (EqualsIgnoringCase(written, value)) return true;
  const std::optional<double> a = ParseDecimal(written);
  const std::optional<double> b = ParseDecimal(value);
  return a && b && *a == *b;
}

// The newest entry of each value of a kind.
bool IsCurrent(const RuleEntry& e) {
  // An entry is current when no entry of the same kind and VALUE has a higher version; this is a
  // full scan of the table per call.
  for (const RuleEntry& other : kEntries)
    if (other.kind == e.kind && other.value == e.value && other.version > e.version) return false;
  return true;
}

// Returns the first entry of the kind, which the table order makes its default.
const RuleEntry& FirstOf(RuleKind kind) {
  for (const RuleEntry& e : kEntries)
    if (e.kind == kind) return e;
  return kEntries[0];  // every kind has an entry; the static_assert below keeps it so
}

// Walks the kinds by index, 0 up to kRuleKindCount, and needs at least one entry whose kind has
// that index.
constexpr bool EveryKindHasAnEntry() {
  for (std::size_t k = 0; k < kRuleKindCount; ++k) {
    bool found = false;
    for (const RuleEntry& e : kEntries) found = found || static_cast<std::size_t>(e.kind) == k;
    if (!found) return false;
  }
  return true;
}
static_assert(EveryKindHasAnEntry());

Error Invalid(std::string message) { return Error{ErrorCode::kInvalidInput, std::move(message)}; }

}  // namespace

// A plain array lookup by the enum's underlying value.
std::string_view RuleKindName(RuleKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
std::string_view RuleKindTitle(RuleKind kind) {
  return kKindTitles[static_cast<std::size_t>(kind)];
}

// Case-insensitive linear search over the five names.
std::optional<RuleKind> FindRuleKind(std::string_view name) {
  for (RuleKind kind : kRuleKinds)
    if (EqualsIgnoringCase(RuleKindName(kind), name)) return kind;
  return std::nullopt;
}

std::span<const RuleEntry> RuleEntries() { return kEntries; }

std::vector<const RuleEntry*> EntriesOf(RuleKind kind) {
  std::vector<const RuleEntry*> out;
  // Keeps table order, so the default comes first and older versions are left out.
  for (const RuleEntry& e : kEntries)
    if (e.kind == kind && IsCurrent(e)) out.push_back(&e);
  return out;
}

std::string AllowedValues(RuleKind kind) {
  std::string out;
  for (const RuleEntry* e : EntriesOf(kind))
    out += (out.empty() ? "" : ", ") + std::string(e->value);
  return out;
}

// Entry 2016 of albumin gives "albumin=2016", or "albumin=2016@1" with the version.
std::string RuleKey(const RuleEntry& e, bool with_version) {
  std::string key = std::string(RuleKindName(e.kind)) + "=" + std::string(e.value);
  if (with_version) key += "@" + std::to_string(e.version);
  return key;
}

// The 1994 albumin entry gives its full formula followed by " (J Neurol Sci 1994)"; an entry
// without a journal gives the formula alone.
std::string RuleCitation(const RuleEntry& e) {
  std::string text(e.formula);
  if (!e.source.journal.empty())
    text += " (" + std::string(e.source.journal) + " " + std::to_string(e.source.year) + ")";
  return text;
}

namespace {

// A value as a message names it: as it is when short and plain, else quoted and cut short.
std::string Shown(std::string_view value) {
  // Plain means at most kShownCellChars bytes of printable ASCII without a backslash; anything
  // else is quoted, escaped and cut by CellForMessage.
  const bool plain = value.size() <= kShownCellChars &&
                     std::all_of(value.begin(), value.end(),
                                 [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
  return plain ? std::string(value) : CellForMessage(value);
}

}  // namespace

// Splits "6.6@1" into the name "6.6" and version 1; without '@' the whole text is the name. The
// loop keeps the last matching entry and gathers the versions of every entry with that VALUE. A
// known VALUE with an unknown version, such as kappa=6.6@2, gives "kappa=6.6 has no version 2 in
// this program (it knows version 1)". That message is reached only when a version was given,
// because without one the current entry of a known VALUE always matches.
Result<const RuleEntry*> FindRuleEntry(RuleKind kind, std::string_view value) {
  const std::string_view trimmed = TrimSpace(value);
  const std::size_t at = trimmed.find('@');
  const std::string_view name = TrimSpace(trimmed.substr(0, at));
  std::optional<std::int32_t> version;
  if (at != std::string_view::npos) {
    version = ParseWhole32(trimmed.substr(at + 1));
    // Versions start at 1, so "@0", "@-1" and a missing or non-numeric version are refused.
    if (!version || *version < 1)
      return Invalid(std::string(RuleKindName(kind)) + "=" + Shown(trimmed) +
                     ": the version after '@' must be a whole number from 1");
  }
  const RuleEntry* found = nullptr;
  std::string versions;
  for (const RuleEntry& e : kEntries) {
    if (e.kind != kind || !NamesValue(name, e.value)) continue;
    versions += (versions.empty() ? "" : ", ") + std::to_string(e.version);
    if (version ? e.version == *version : IsCurrent(e)) found = &e;
  }
  if (found) return found;
  const std::string key = std::string(RuleKindName(kind)) + "=" + Shown(name);
  if (!versions.empty())
    return Invalid(key + " has no version " + std::to_string(*version) +
                   " in this program (it knows version " + versions + ")");
  return Invalid(key + " is not a known rule; " + std::string(RuleKindName(kind)) + " takes " +
                 AllowedValues(kind));
}

// Each kind starts at its first table entry, which gives the defaults listed in the header.
RuleSet::RuleSet() {
  for (RuleKind kind : kRuleKinds) chosen_[static_cast<std::size_t>(kind)] = &FirstOf(kind);
}

// Built once, on the first call, and shared by every later caller.
const RuleSet& DefaultRuleSet() {
  static const RuleSet defaults;
  return defaults;
}

std::string RuleSetText(const RuleSet& rules) {
  std::string out;
  for (RuleKind kind : kRuleKinds) out += (out.empty() ? "" : " ") + RuleKey(rules.Of(kind));
  return out;
}

std::string RuleSetShortText(const RuleSet& rules) {
  std::string out;
  for (RuleKind kind : kRuleKinds)
    out += (out.empty() ? "" : " ") + RuleKey(rules.Of(kind), /*with_version=*/false);
  return out;
}

// Splits at the first '='; the VALUE part goes to FindRuleEntry untrimmed, because it does its own
// trimming.
Status ApplyRuleItem(std::string_view item, RuleSet* rules) {
  const std::string_view text = TrimSpace(item);
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos)
    return Invalid(CellForMessage(text) + " is no rule: write NAME=VALUE, NAME one of " +
                   KindList());
  const std::string_view name = TrimSpace(text.substr(0, eq));
  const std::optional<RuleKind> kind = FindRuleKind(name);
  if (!kind)
    return Invalid(CellForMessage(name) + " is no kind of rule; the kinds are " + KindList());
  Result<const RuleEntry*> entry = FindRuleEntry(*kind, text.substr(eq + 1));
  if (!entry.ok()) return entry.error();
  rules->Choose(*entry.value());
  return OkStatus();
}

// Items run from one gap character to the next, so an item cannot hold a blank: "albumin = 2016"
// splits into "albumin", "=" and "2016", and the first of these has no '='. An empty or all-gap
// text returns `base` unchanged.
Result<RuleSet> ParseRuleSetText(std::string_view text, const RuleSet& base) {
  RuleSet rules = base;
  std::array<bool, kRuleKindCount> seen{};
  std::size_t i = 0;
  auto is_gap = [](char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < text.size()) {
    if (is_gap(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_gap(text[end])) ++end;
    const std::string_view item = text.substr(i, end - i);
    i = end;
    // Applied before the duplicate check; on any error the partly changed copy is dropped and
    // `base` stays as it was.
    if (Status s = ApplyRuleItem(item, &rules); !s.ok()) return s.error();
    // The lookup cannot fail here, because ApplyRuleItem has just found this kind.
    const RuleKind kind = *FindRuleKind(TrimSpace(item.substr(0, item.find('='))));
    if (seen[static_cast<std::size_t>(kind)])
      return Invalid(std::string(RuleKindName(kind)) + " is given twice");
    seen[static_cast<std::size_t>(kind)] = true;
  }
  return rules;
}

std::vector<RuleKind> DifferingKinds(const RuleSet& a, const RuleSet& b) {
  std::vector<RuleKind> out;
  for (RuleKind kind : kRuleKinds)
    if (&a.Of(kind) != &b.Of(kind)) out.push_back(kind);
  return out;
}

bool AlbuminAboveAgeLimit(double q_alb, double age_limit) {
  // Compared as printed: q_alb 8.05 shows as 8.1, which is above a limit of 8.004 shown as 8.00,
  // while q_alb 8.04 shows as 8.0 and is not above it.
  return ShownValue(q_alb, 1) > ShownValue(age_limit, 2);
}

double AlbuminAgeLimit(double age_years, const RuleSet& rules) {
  // Age 2 uses the infant entry; ages 5, 0 and below, and NaN fail this test and go to the albumin
  // entry, which treats them as no age known unless the age is 5 or more.
  if (age_years > 0 && age_years < kInfantTableEnd) return rules.infant().age_limit(age_years);
  return rules.albumin().age_limit(age_years);
}

CaseRules RulesOfCase(const Record& r, const RuleSet& lab) {
  CaseRules c;
  const std::string_view text = r.Text(kRulesField);
  // A RULES text that is empty or only blanks counts as no recorded rules.
  if (TrimSpace(text).empty()) {
    // Evaluated anew with the laboratory's choice: the examples, written at every start, and
    // the own entry's working record, the case being entered.
    const std::int32_t kind = r.Int(kKindField);
    // Only those two kinds take the laboratory's choice; archived cases and any other kind without
    // RULES were evaluated with the defaults.
    c.rules = kind == kExampleKind || kind == kWorkingKind ? lab : DefaultRuleSet();
    return c;
  }
  // Parsed against the defaults, so a kind missing from the stored text takes its default entry.
  Result<RuleSet> parsed = ParseRuleSetText(text);
  if (!parsed.ok()) {
    // c.rules still holds the default-built RuleSet, and recorded stays false.
    c.problem = "the rules this case was evaluated with cannot be read (" + parsed.error().message +
                "); it is shown with the program's defaults";
    return c;
  }
  c.rules = parsed.value();
  c.recorded = true;
  return c;
}

void RecordRules(Record& r, const RuleSet& rules) {
  // Writes only into a blank RULES field, so saving a case again never replaces the rules it was
  // first evaluated with.
  if (TrimSpace(r.Text(kRulesField)).empty()) r.SetText(kRulesField, RuleSetText(rules));
}

}  // namespace vantora
