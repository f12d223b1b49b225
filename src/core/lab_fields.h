// The fields a laboratory report needs beside the values: sample identity, date-times, the
// report's status, and the exact age they give.
//
// Date-times are kept as text in one form, "YYYY-MM-DD HH:MM", so that they sort, compare and
// read the same in files, the archive and the lab interface. They are read from that form (also
// with a "T" between date and time, and with seconds, which are dropped) and from the German
// laboratory form "DD.MM.YYYY HH:MM".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/record.h"
#include "core/result.h"

namespace vantora {

// The canonical form of a date-time, or nullopt when `text` is none of the forms above or names
// no real moment (2025-02-30 10:00, 24:00).
std::optional<std::string> ParseDateTime(std::string_view text);

// A date written YYYY-MM-DD or DD.MM.YYYY (blanks around ignored).
std::optional<Date> ParseDayDate(std::string_view text);

// The value a text field takes for `text`, in the field's own form: date-times as above, SEX as
// f, m or x, REPORT_STATUS as draft, validated, released or amended (any case, blanks around
// ignored), RULES in the full text form of its rules (RuleSetText); other fields as they come.
// Error (kInvalidInput) with a phrase that continues "the cell ..." / "the value ...", e.g. "is not
// a date and time written YYYY-MM-DD HH:MM or DD.MM.YYYY HH:MM".
Result<std::string> NormalizeFieldText(std::size_t field, std::string_view text);

// The report's states, in the order a report goes through them.
inline constexpr std::string_view kStatusDraft = "draft";
inline constexpr std::string_view kStatusValidated = "validated";
inline constexpr std::string_view kStatusReleased = "released";
inline constexpr std::string_view kStatusAmended = "amended";

// The age in years at the puncture, with its fraction, when the date of birth (Geburtsdatum) and
// the puncture (PUNCTURE_AT) are both given and the puncture is not before the birth: whole
// calendar years, plus the part of the current year of life that has passed (a puncture on the
// day of birth counts half a day, as 0 means no age). nullopt otherwise, and for 120 years or
// more, which no case has.
std::optional<double> ExactAgeYears(const Record& r);

// The age the limits use: the exact age when there is one, else AGE as entered (0 when empty).
double AgeYearsOf(const Record& r);
// What a reader of the case should be told about its age when the dates and AGE disagree: the
// date of birth and the puncture give no age (the puncture before the birth, or more than 120
// years after it), or their whole years replace a different AGE. nullopt when all agree.
std::optional<std::string> AgeOfDatesNote(const Record& r);
// An exact age as the boxes and the diagrams read it: four decimals, "0.4012".
std::string ExactAgeText(double years);
// An age for a sentence: whole years as "45", an exact age cut to two decimals, "0.40", "44.99",
// and one below 0.01 years as "under 0.01".
std::string AgeForText(double years);

}  // namespace vantora
