#include "core/lab_fields.h"

#include <array>
#include <cmath>

#include "core/entry.h"
#include "core/field_table.h"
#include "core/rule_sets.h"
#include "core/text.h"

namespace vantora {

namespace {

constexpr std::size_t kBirth = FieldIndex("Geburtsdatum");
constexpr std::size_t kPuncture = FieldIndex("PUNCTURE_AT");
constexpr std::size_t kAge = FieldIndex("AGE");

bool Digits(std::string_view t, std::size_t from, std::size_t n, int* out) {
  if (from + n > t.size()) return false;
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  *out = v;
  return true;
}

// "HH:MM" or "HH:MM:SS" at `from`, to the end of `t`.
bool ReadTime(std::string_view t, std::size_t from, int* hour, int* minute) {
  const std::string_view rest = t.substr(from);
  if (rest.size() != 5 && rest.size() != 8) return false;
  if (rest[2] != ':' || !Digits(rest, 0, 2, hour) || !Digits(rest, 3, 2, minute)) return false;
  int second = 0;
  if (rest.size() == 8 && (rest[5] != ':' || !Digits(rest, 6, 2, &second))) return false;
  return *hour < 24 && *minute < 60 && second < 60;
}

std::string Canonical(const Date& d, int hour, int minute) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, hour, minute);
  return buf;
}

int DaysFromCivil(int y, int m, int d) {  // days since 1970-01-01
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The birthday in `year` (29 February falls on 28 February in other years).
Date BirthdayIn(const Date& birth, int year) {
  Date d{year, birth.month, birth.day};
  if (!IsValidDate(d)) d.day = 28;
  return d;
}

// The day `months` months after `birth`: its day of the month, or the month's last day when the
// month is shorter (a child born on 31 January is one month old on the last day of February).
Date MonthsAfter(const Date& birth, int months) {
  const int index = birth.month - 1 + months;
  Date d{birth.year + index / 12, index % 12 + 1, birth.day};
  while (!IsValidDate(d)) --d.day;
  return d;
}

int DaysOf(const Date& d) { return DaysFromCivil(d.year, d.month, d.day); }

// The age in its first year, in twelfths of a year: the months of life completed, as a calendar
// counts them, and the part of the month begun. So a child is one month old, 1/12 year, on the
// same day of the next month, as a table of months of life reads. A child punctured on the day
// of its birth is taken as half a day old: an age of 0 means that no age was entered.
double FirstYearAge(const Date& birth, const Date& day) {
  int months = (day.year - birth.year) * 12 + (day.month - birth.month);
  if (MonthsAfter(birth, months) > day) --months;
  const int from = DaysOf(MonthsAfter(birth, months));
  const int to = DaysOf(MonthsAfter(birth, months + 1));
  const double days = (months == 0 && DaysOf(day) == from) ? 0.5 : DaysOf(day) - from;
  return (months + days / (to - from)) / 12;
}

}  // namespace

std::optional<Date> ParseDayDate(std::string_view text) {
  const std::string_view t = TrimSpace(text);
  if (std::optional<Date> d = ParseDate(t)) return d;
  Date d;
  if (t.size() != 10 || t[2] != '.' || t[5] != '.' || !Digits(t, 0, 2, &d.day) ||
      !Digits(t, 3, 2, &d.month) || !Digits(t, 6, 4, &d.year) || !IsValidDate(d))
    return std::nullopt;
  return d;
}

std::optional<std::string> ParseDateTime(std::string_view text) {
  const std::string_view t = TrimSpace(text);
  Date d;
  int hour = 0, minute = 0;
  if (t.size() >= 16 && t[4] == '-' && t[7] == '-' && (t[10] == ' ' || t[10] == 'T')) {
    if (!Digits(t, 0, 4, &d.year) || !Digits(t, 5, 2, &d.month) || !Digits(t, 8, 2, &d.day))
      return std::nullopt;
    if (!ReadTime(t, 11, &hour, &minute)) return std::nullopt;
  } else if (t.size() >= 16 && t[2] == '.' && t[5] == '.' && t[10] == ' ') {
    if (!Digits(t, 0, 2, &d.day) || !Digits(t, 3, 2, &d.month) || !Digits(t, 6, 4, &d.year))
      return std::nullopt;
    if (!ReadTime(t, 11, &hour, &minute)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!IsValidDate(d)) return std::nullopt;
  return Canonical(d, hour, minute);
}

Result<std::string> NormalizeFieldText(std::size_t field, std::string_view text) {
  if (kFields[field].form != TextForm::kFree && TrimSpace(text).empty()) return std::string();
  switch (kFields[field].form) {
    case TextForm::kFree:
      return std::string(text);
    case TextForm::kDateTime:
      if (std::optional<std::string> dt = ParseDateTime(text)) return *dt;
      return Error{ErrorCode::kInvalidInput,
                   "is not a date and time written YYYY-MM-DD HH:MM or DD.MM.YYYY HH:MM"};
    case TextForm::kSex: {
      const std::string_view t = TrimSpace(text);
      for (std::string_view w : {"f", "m", "x"})
        if (EqualsIgnoringCase(t, w)) return std::string(w);
      return Error{ErrorCode::kInvalidInput, "is not a sex written f, m or x"};
    }
    case TextForm::kReportStatus: {
      const std::string_view t = TrimSpace(text);
      for (std::string_view w : {kStatusDraft, kStatusValidated, kStatusReleased, kStatusAmended})
        if (EqualsIgnoringCase(t, w)) return std::string(w);
      return Error{ErrorCode::kInvalidInput,
                   "is not a report status (draft, validated, released or amended)"};
    }
    case TextForm::kRules: {
      // Kept in full, every kind with its version, so that the case says exactly what it was
      // evaluated with whatever the defaults are later.
      Result<RuleSet> rules = ParseRuleSetText(text);
      if (!rules.ok())
        return Error{ErrorCode::kInvalidInput,
                     "names no reference rules this program knows: " + rules.error().message};
      return RuleSetText(rules.value());
    }
  }
  return std::string(text);
}

std::optional<double> ExactAgeYears(const Record& r) {
  const std::optional<Date> birth = r.DateValue(kBirth);
  if (!birth || r.IsNull(kPuncture)) return std::nullopt;
  const std::optional<std::string> at = ParseDateTime(r.Text(kPuncture));
  if (!at) return std::nullopt;
  const std::optional<Date> day = ParseDate(std::string_view(*at).substr(0, 10));
  if (!day || *day < *birth) return std::nullopt;
  int years = day->year - birth->year;
  if (BirthdayIn(*birth, day->year) > *day) --years;
  if (years > kMaxAge) return std::nullopt;  // no age a case can have: the dates are wrong
  if (years == 0) return FirstYearAge(*birth, *day);
  const int from = DaysOf(BirthdayIn(*birth, birth->year + years));
  const int to = DaysOf(BirthdayIn(*birth, birth->year + years + 1));
  const int now = DaysOf(*day);
  // The age box holds up to 120 years: the 120th birthday itself is the oldest age there is.
  if (years == kMaxAge && now != from) return std::nullopt;
  return years + (now - from) / static_cast<double>(to - from);
}

std::string ExactAgeText(double years) { return FormatFixed(years, 4); }

std::string AgeForText(double years) {
  if (years == std::floor(years)) return std::to_string(static_cast<long long>(years));
  // Cut, not rounded: a day before the 45th birthday is 44.99, never the 45.00 that a limit
  // changing at 45 would contradict.
  if (years < 0.01) return "under 0.01";
  return FormatFixed(std::floor(years * 100) / 100, 2);
}

std::optional<std::string> AgeOfDatesNote(const Record& r) {
  if (r.IsNull(kBirth) || r.IsNull(kPuncture)) return std::nullopt;
  const std::string age = r.IsNull(kAge) ? std::string() : std::to_string(r.Int(kAge));
  const std::optional<double> exact = ExactAgeYears(r);
  if (!exact)
    return "the date of birth and the puncture give no age (the puncture is before the birth, "
           "or more than 120 years after it); " +
           (age.empty() ? std::string("the case has no age") : "AGE " + age + " is used");
  const std::string whole = std::to_string(static_cast<int>(std::floor(*exact)));
  if (!age.empty() && age != whole)
    return "AGE " + age + " is replaced by " + whole +
           ", the whole years from the date of birth and the puncture";
  return std::nullopt;
}

double AgeYearsOf(const Record& r) {
  if (std::optional<double> exact = ExactAgeYears(r)) return *exact;
  return r.IsNull(kAge) ? 0 : r.Int(kAge);
}

}  // namespace vantora
