// The report model: what the report of one case says, worked out once from a stored record and
// the laboratory's settings, and then written by the HTML report and drawn by the PDF report.
//
// Everything a page shows is here as finished text: numbers as printed (quotients with one
// decimal, limits and indices with two), units, the laboratory's reference intervals, flags,
// the interpretation with its sources numbered in the order the page cites them, and the
// report's identity, status and signatures. Nothing here writes markup: record text is taken as
// it is (cut to valid UTF-8 only by the writers), and each writer escapes or lays it out as plain
// text. Records are taken as stored (evaluated); nothing recalculates or writes into them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "interpretation/interpretation.h"
#include "interpretation/plausibility.h"
#include "settings/lab_settings.h"

namespace vantora {

// What a report is made with besides the record.
struct ReportModelOptions {
  InterpretationOptions interpretation;  // the kappa index cut-off
  std::string printed_on;  // printed in each page's footer (e.g. "2025-03-14"); empty: left out
  // For an amended report: the report it replaces, as the banner goes on after "replaces the
  // report of " (e.g. "2025-03-14 10:00, version 1", the original's release and version).
  // Empty: the banner says "replaces the previous report".
  std::string amends;
  LabSettings lab = DefaultLabSettings();  // identity, reference intervals, method notes
};

// `options` with `amends` as the report an amended one replaces; `options` itself when `amends`
// is empty.
ReportModelOptions WithAmends(const ReportModelOptions& options, std::string_view amends);
// How the banner of an amendment names the released report it replaces: its release time and
// version ("2025-03-14 10:00, version 1").
std::string ReplacedReportText(const Record& replaced);

// The report's state, from REPORT_STATUS; an empty or unknown status counts as a draft.
enum class ReportState : std::uint8_t { kDraft, kValidated, kReleased, kAmended };

// A value of the basic CSF findings with its unit and the laboratory's reference interval.
struct ReportFact {
  std::string label;     // "Cell count"
  std::string value;     // "" when not entered
  std::string unit;      // "/µl"; "" for an index
  std::string interval;  // "≤ 4 /µl"; "" when the laboratory gives none
  std::string flag;      // "H" above the interval, "L" below it, "" within or without a value
  bool marked = false;   // above the threshold of a hint (printed in red)
};

// One row of the quotient table.
struct QuotientRow {
  std::string label;  // "Albumin", "IgG", "IgA", "IgM", "FLC κ"
  std::string csf, csf_unit, serum, serum_unit;
  std::string q;  // ×10⁻³, one decimal
  bool q_above = false;
  std::string lim, lim_unit;  // albumin: the limit for the age, unit "age"
  std::string fraction;       // intrathecal fraction in %
  bool fraction_above = false;
  std::string local;  // locally produced amount in mg/l
};

enum class VerdictBadge : std::uint8_t { kOk, kHigh, kOpen };

// The albumin verdict: a badge and one sentence with its citations.
struct ReportVerdict {
  VerdictBadge badge = VerdictBadge::kOpen;
  std::string badge_text;  // "normal", "elevated", "no age", "not entered"
  std::string text;
  std::vector<int> cites;  // numbers of the sources list
};

// A pathogen row with a specific quotient or an index.
struct AntibodyRow {
  std::string label;     // "MEASLES", "Borrelia (IgM)"
  std::string ig_class;  // "IgG" or "IgM"
  std::string qspec;     // ×10⁻³, one decimal; "" when not entered
  std::string index;     // two decimals; "" when none
  bool n = false, b = false, p = false;
};

struct SummaryItem {
  std::string text;
  bool hint = false;  // a plausibility hint rather than a finding
  std::vector<int> cites;
};

// A source as the sources list prints it: "FORMULA — ORIGIN, YEAR."
struct SourceItem {
  int number = 0;
  std::string formula;
  std::string origin;  // "hyperbolic reference range of free light chain κ, 2019."
};

struct MethodNote {
  std::string analyte;  // "Albumin"
  std::string note;
};

// A labelled value of the sample block ("Puncture", "2025-03-14 09:30").
struct LabelledText {
  std::string label;
  std::string text;
};

struct ReportModel {
  // The laboratory, for the header of every page.
  std::string lab_name;
  std::vector<std::string> lab_address;  // the address, line by line
  std::string lab_contact;
  std::string lab_accreditation;
  std::filesystem::path lab_logo;  // a PNG picture; empty: none

  // The patient and the sample.
  std::string name;     // as entered; "" when the case has none
  std::string title;    // the name, or "Case without name"
  std::string remarks;  // BEM_1 to BEM_3, joined with " · "
  std::string case_number;
  std::string age;  // "45 years", an infant's exact age "0.40 years"; "" without an age
  std::string born;
  std::string sex;  // "female", "male", "diverse"; "" when not entered
  std::string sample_no;
  std::string puncture_at;
  std::string puncture_date;  // the day of the puncture, for the page header
  std::string serum_at;
  std::string requester;
  std::string question;
  std::vector<LabelledText> sample;  // the sample block: what of the above is given

  // The findings.
  std::vector<ReportFact> facts;  // cells, total protein, lactate, erythrocytes, IgG index
  std::vector<QuotientRow> quotients;
  ReportVerdict albumin;
  std::vector<AntibodyRow> antibodies;
  std::vector<SummaryItem> summary;
  // Hints that the values may not fit together (a sample mix-up, blood in the CSF, …), with the
  // laboratory's limits; none for the examples and for a case without values.
  std::vector<std::string> plausibility;
  std::vector<SourceItem> sources;  // in the order of first citation
  // The reference rules the case is evaluated with: "Reference rules: albumin=1994 …"; and,
  // when the laboratory's current choice differs, what it would give (or why the case's rules
  // cannot be read). "" for none.
  std::string rules;
  std::string rules_note;
  int ocb_type = 0;                 // 1 to 5; 0 when not entered
  std::string ocb_text;             // "Type 2: oligoclonal bands in CSF only (…)"; "" when none
  std::vector<MethodNote> methods;  // the laboratory's notes, in the order of kMethodKeys
  std::string comment;

  // The report itself.
  ReportState state = ReportState::kDraft;
  std::string status_text;              // "draft", "validated", "released", "amended"
  std::vector<std::string> validation;  // "Validated by … at …", "Released by … at …"
  std::string banner;  // "DRAFT", "AMENDED — replaces …"; "" on a released report
  int version = 0;     // 0 when not given
  std::string printed_on;
};

// Headings and fixed texts both writers print.
inline constexpr std::string_view kBrand = "Vantora 2 · CSF protein analysis";
inline constexpr std::string_view kNoName = "Case without name";
inline constexpr std::string_view kNoAntibodies = "No specific antibody quotients entered.";
inline constexpr std::string_view kNoInterpretation =
    "Not enough values entered for an interpretation.";
inline constexpr std::string_view kNoValidation = "Not validated yet.";
inline constexpr std::string_view kDisclaimer =
    "Derived values and hints support the medical assessment; they do not replace it.";
inline constexpr std::string_view kIgCaption =
    "Ig quotient diagram: QIgG, QIgA and QIgM over QAlb (×10⁻³)";
inline constexpr std::string_view kFlckCaption = "FLC-κ quotient diagram: Qκ over QAlb (×10⁻³)";
inline constexpr std::string_view kNoCase = "The report holds no case.";
inline constexpr std::string_view kPlausibilityHeading = "Plausibility";

// The case number as the report and the work area name it: the number of an archived case,
// "not archived" for the working record of the own-entry view (which gets its number when it is
// saved), empty for a record without one.
inline constexpr std::string_view kNotArchived = "not archived";
std::string CaseNumberText(const Record& r);

// The oligoclonal band pattern of type 1 to 5 in words ("Type 1: no oligoclonal bands"); for
// another number a sentence that says it is no known type.
std::string OcbPatternText(int type);

// The hint limits of a laboratory: its erythrocyte limit, and the upper bound of its cell count
// interval as the highest normal count.
PlausibilityLimits PlausibilityLimitsOf(const LabSettings& lab);

// The state a report of `r` may show: its REPORT_STATUS, believed only with the signatures it
// needs (who validated, who released; a release not before the validation), else the state the
// signatures carry.
ReportState ReportStateOf(const Record& r);
// Why the signatures of `r` cannot be believed, whatever they say: a signature time before the
// puncture, an amendment that gives itself version 1 (an amendment is a later version); ""
// when nothing.
// ReportStateOf shows such a report as a draft.
std::string SignatureDoubt(const Record& r);

// The report of `r`.
ReportModel BuildReportModel(const Record& r, const ReportModelOptions& options);

}  // namespace vantora
