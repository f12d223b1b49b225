/*
 * Collects advisory sentences for one case record: Ig quotients below their lower curve, puncture
 * and serum draw far apart, many erythrocytes, a high albumin quotient with a normal cell count,
 * and missing or impossible dates. PlausibilityHints runs these checks in a fixed order and
 * appends each sentence to one vector, with the date checks last through AddDateHints. The helpers
 * turn stored fields into optional numbers and minute counts, so an absent or unreadable value
 * simply skips the checks that need it.
 */
#include "interpretation/plausibility.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>

#include "core/field_table.h"
#include "core/lab_fields.h"
#include "core/limits.h"
#include "core/text.h"

namespace vantora {

namespace {

// A stored value above 0.01 (as entered), or nothing.
std::optional<double> Entered(const Record& r, std::size_t field) {
  // The negated comparison also rejects NaN, zero and negatives, so such values count as not
  // entered and switch off every check that needs them.
  if (r.IsNull(field) || !(r.Float(field) > 0.01)) return std::nullopt;
  return r.Float(field);
}

// Minutes since 1970 of a date-time text, or nothing.
std::optional<long long> MinutesOf(const Record& r, std::size_t field) {
  if (r.IsNull(field)) return std::nullopt;
  // ParseDateTime's result is read with the fixed layout, and timegm takes it as UTC; example:
  // 2024-01-01 00:01 gives 1704067260 seconds, which is 28401121 minutes.
  const std::optional<std::string> at = ParseDateTime(r.Text(field));
  if (!at) return std::nullopt;
  std::tm tm{};
  if (!strptime(at->c_str(), "%Y-%m-%d %H:%M", &tm)) return std::nullopt;
  return static_cast<long long>(timegm(&tm)) / 60;
}

// Dates that cannot be right: the limits would use an age the patient does not have, or none.
void AddDateHints(const Record& r, std::optional<long long> puncture,
                  std::optional<long long> serum, std::vector<std::string>* hints) {
  const std::optional<Date> birth = r.DateValue(FieldIndex("Geburtsdatum"));
  const std::time_t clock = std::time(nullptr);
  std::tm local{};
  localtime_r(&clock, &local);
  const Date today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  // A reason is chosen only when both dates are known but no exact age results: the puncture day
  // before the birth, otherwise the 120-year message.
  if (birth && puncture && !ExactAgeYears(r)) {
    const std::string_view at = r.Text(FieldIndex("PUNCTURE_AT"));  // YYYY-MM-DD HH:MM
    // The first ten characters are the YYYY-MM-DD day; if they do not parse, the 120-year message
    // is given.
    const std::optional<Date> day = ParseDate(at.substr(0, 10));
    hints->push_back(day && *day < *birth
                         ? "The puncture lies before the date of birth: check both dates."
                         : "The date of birth gives an age of 120 years or more at the "
                           "puncture: check it.");
  } else if (birth && *birth > today) {
    hints->push_back("The date of birth lies in the future: check it.");
  }
  // Example: a puncture stamped 1441 minutes after now gets the hint, while one stamped 1440
  // minutes after does not.
  const long long now = static_cast<long long>(clock) / 60;
  // A day's grace: a clock or a time zone a few hours off is no error.
  if ((puncture && *puncture > now + 24 * 60) || (serum && *serum > now + 24 * 60))
    hints->push_back("The puncture or the serum draw lies in the future: check the dates.");
}

}  // namespace

std::vector<std::string> PlausibilityHints(const Record& r, const PlausibilityLimits& limits) {
  std::vector<std::string> hints;
  const std::optional<double> q_alb = Entered(r, FieldIndex("ALB_Q"));
  const struct {
    const char* name;
    std::size_t q;
    double (*lower)(double);
  } classes[] = {{"IgG", FieldIndex("IGG_Q"), FIgGl},
                 {"IgA", FieldIndex("IGA_Q"), FIgAl},
                 {"IgM", FieldIndex("IGM_Q"), FIgMl}};
  for (const auto& c : classes) {
    const std::optional<double> q = Entered(r, c.q);
    // An Ig quotient is judged against its curve only when the albumin quotient that the curve is
    // read at is also entered.
    if (!q || !q_alb) continue;
    // Decided as printed, the limit with two decimals as everywhere else.
    const double lower = c.lower(*q_alb);
    if (ShownValue(*q, 1) < ShownValue(lower, 2))
      hints.push_back("The " + std::string(c.name) + " quotient " + FormatFixed(*q, 1) +
                      " lies below its lower limit " + FormatFixed(lower, 2) +
                      ": check for a sample mix-up, or CSF and serum not taken at the same time.");
  }
  const std::optional<long long> puncture = MinutesOf(r, FieldIndex("PUNCTURE_AT"));
  const std::optional<long long> serum = MinutesOf(r, FieldIndex("SERUM_AT"));
  // The test is strictly more than 1440 minutes, so draws exactly 24 hours apart pass and draws 24
  // hours and 1 minute apart do not.
  if (puncture && serum && std::llabs(*puncture - *serum) > 24 * 60)
    hints.push_back(
        "Puncture and serum draw are more than 24 hours apart: the quotients compare "
        "CSF and serum of different times.");
  const std::size_t ery = FieldIndex("CSF_ERY");
  // The test is strictly above the limit: with the default 500, a count of 500 gives no hint and
  // 501 does.
  if (!r.IsNull(ery) && r.Int(ery) > limits.erythrocytes)
    hints.push_back(std::to_string(r.Int(ery)) +
                    " erythrocytes per µl suggest blood in the CSF, which raises the quotients.");
  const std::size_t cells = FieldIndex("Cell_Count");
  // The threshold is never below 25: with an age limit of 8 it is 25, and with a limit of 30 it is
  // 30. The quotient must exceed it while the cell count is at most normal_cells.
  const double severe =
      std::max(25.0, AlbuminAgeLimit(AgeYearsOf(r), RulesOfCase(r, limits.rules).rules));
  if (q_alb && ShownValue(*q_alb, 1) > ShownValue(severe, 2) && !r.IsNull(cells) &&
      r.Int(cells) <= limits.normal_cells)
    hints.push_back("An albumin quotient of " + FormatFixed(*q_alb, 1) +
                    " with a normal cell count: a severe barrier dysfunction without "
                    "inflammation, or a sample problem.");
  // The hint also appears when the field holds text that cannot be read as a date and time,
  // because puncture is then empty too.
  if (r.IsNull(FieldIndex("PUNCTURE_AT")) || !puncture)
    hints.push_back("The date and time of the puncture are missing.");
  AddDateHints(r, puncture, serum, &hints);
  return hints;
}

bool TakesPlausibilityHints(const Record& r) {
  // Satzart 2 records are excluded outright; the others qualify once either the CSF albumin or the
  // albumin quotient is present.
  return r.Int(FieldIndex("Satzart")) != 2 &&
         (!r.IsNull(FieldIndex("ALB_C")) || !r.IsNull(FieldIndex("ALB_Q")));
}

}  // namespace vantora
