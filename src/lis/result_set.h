// The results of one case as the laboratory system receives them, worked out once from a stored
// record and the laboratory's settings and then written as an HL7 v2 message (hl7_writer.h) or as
// FHIR resources (fhir_writer.h), so that both say the same.
//
// Values go out as the report prints them: measured values as entered, quotients and intrathecal
// fractions with one decimal, limits and indices with two. Flags are decided on those printed
// values by the same items the report uses (the interpretation and the laboratory's reference
// intervals), so a flag never contradicts the number beside it or the printed report. A value
// that is not entered is left out, never sent as 0.
//
// Units are those of the code table (codes.h): CSF mg/L, serum g/L (FLC-kappa mg/L), quotients
// and their limits on the x1000 scale (UCUM 10*-3), fractions in %, indices without unit.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "interpretation/interpretation.h"
#include "lis/codes.h"
#include "settings/lab_settings.h"

namespace vantora::lis {

// What an export is made with besides the record.
struct ExportOptions {
  LabSettings lab = DefaultLabSettings();  // reference intervals; the name as sending facility
  InterpretationOptions interpretation;    // the kappa index cut-off
};

// How a value compares with its reference: kNone when there is nothing to compare with.
enum class ResultFlag : std::uint8_t { kNone, kNormal, kHigh, kLow };

// A reference range. Bounds are inclusive (a cell count of 4 within "≤ 4" is normal) except an
// exclusive upper bound, the cut-off of an index: a kappa index of 6.1 at the cut-off 6.1, or an
// antibody index of 1.5, already counts as raised.
struct ResultRange {
  std::optional<double> low, high;
  std::string low_text, high_text;  // the bounds as printed ("150", "7.00")
  bool high_exclusive = false;
  bool empty() const { return !low && !high; }
};

struct ResultValue {
  const ResultCode* code = nullptr;
  double value = 0;  // as printed, read back
  std::string text;  // as printed: "220", "4.9", "7.00"
  ResultRange range;
  ResultFlag flag = ResultFlag::kNone;
  // The fields of the values this one is computed from, each sent in the same set: a quotient
  // from its CSF and serum values, a limit from the albumin quotient, an index from its two
  // quotients. Empty for measured values.
  std::vector<std::string_view> derived_from;
};

// The report's state as the laboratory system reads it: a draft or a validated report is
// preliminary, a released one final, an amended one replaces a final one.
enum class ResultStatus : std::uint8_t { kPreliminary, kFinal, kAmended };

// A local date and time with the offset of the machine's time zone at that moment.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int offset_minutes = 0;  // east of UTC: +60 for 10:00 in Berlin in winter
};

struct CaseResults {
  std::string case_number;  // CSF_ITEM_ID
  std::string name;         // NAME as entered
  // NAME split at its first comma ("Doe, Jane" is family Doe, given Jane); without a comma the
  // whole name is the family name.
  std::string family, given;
  std::optional<Date> born;
  std::string sex;  // f, m, x, or "" when not entered
  std::string sample_no;
  std::optional<LocalTime> puncture_at;  // the CSF sample
  std::optional<LocalTime> serum_at;     // the serum sample
  std::optional<LocalTime> released_at;
  std::string requester;
  std::string question;  // the clinical question
  ResultStatus status = ResultStatus::kPreliminary;
  int version = 0;                  // VERSION; 0 when not given
  std::vector<ResultValue> values;  // in the order of ResultCodes(); only values that are there
  // What the report says in words, line by line: the albumin verdict, the interpretation
  // summary, the plausibility hints, the reference rules (and what the laboratory's current ones
  // would give), then the report's comment.
  std::vector<std::string> notes;
  std::size_t comment_lines = 0;  // the last of `notes` that are the report's comment

  // The value of `field`, or nullptr when it is not sent.
  const ResultValue* Find(std::string_view field) const;
};

// The results of `r`, a stored (evaluated) record.
CaseResults CollectResults(const Record& r, const ExportOptions& options);

// "YYYY-MM-DD HH:MM" (the form of the record's date-time fields) as a moment in the machine's
// time zone; nullopt for text in another form or no real moment.
std::optional<LocalTime> LocalTimeOf(std::string_view date_time);
// A moment of the system clock in the machine's time zone.
LocalTime LocalTimeOf(std::time_t t);

}  // namespace vantora::lis
