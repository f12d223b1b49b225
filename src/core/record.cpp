#include "core/record.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace vantora {

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

bool KindMatches(FieldType type, const FieldValue& v) {
  switch (type) {
    case FieldType::kInt32:
    case FieldType::kAutoInc:
      return std::holds_alternative<std::int32_t>(v);
    case FieldType::kDouble:
      return std::holds_alternative<double>(v);
    case FieldType::kText:
      return std::holds_alternative<std::string>(v);
    case FieldType::kBool:
      return std::holds_alternative<bool>(v);
    case FieldType::kDate:
      return std::holds_alternative<Date>(v);
  }
  return false;
}

}  // namespace

bool IsValidDate(const Date& d) {
  return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= DaysInMonth(d.year, d.month);
}

std::string FormatDate(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::optional<Date> ParseDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t n, int* out) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    *out = v;
    return true;
  };
  Date d;
  if (!digits(0, 4, &d.year) || !digits(5, 2, &d.month) || !digits(8, 2, &d.day))
    return std::nullopt;
  if (!IsValidDate(d)) return std::nullopt;
  return d;
}

std::string CutText(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte that does not continue a character starts one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

std::size_t CharCount(std::string_view text) {
  std::size_t chars = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  return chars;
}

FieldValue Record::Value(std::size_t field) const {
  if (!present_[field]) return std::monostate{};
  const Slot& s = slots_[field];
  switch (kFields[field].type) {
    case FieldType::kInt32:
    case FieldType::kAutoInc:
      return s.i;
    case FieldType::kDouble:
      return s.d;
    case FieldType::kText:
      return texts_[kTextOrdinal[field]];
    case FieldType::kBool:
      return s.b;
    case FieldType::kDate:
      return s.date;
  }
  return std::monostate{};
}

std::string_view Record::Text(std::size_t field) const {
  if (!present_[field] || kFields[field].type != FieldType::kText) return {};
  return texts_[kTextOrdinal[field]];
}

std::optional<Date> Record::DateValue(std::size_t field) const {
  if (!present_[field] || kFields[field].type != FieldType::kDate) return std::nullopt;
  return slots_[field].date;
}

void Record::SetFloat(std::size_t field, double v) {
  assert(kFields[field].type == FieldType::kDouble);
  if (!std::isfinite(v)) return SetNull(field);
  slots_[field].d = v;
  present_[field] = true;
}

void Record::SetInt(std::size_t field, std::int32_t v) {
  assert(IsIntType(kFields[field].type));
  slots_[field].i = v;
  present_[field] = true;
}

void Record::SetText(std::size_t field, std::string_view v) {
  assert(kFields[field].type == FieldType::kText);
  texts_[kTextOrdinal[field]] = CutText(v, kFields[field].max_length);
  present_[field] = true;
}

void Record::SetBool(std::size_t field, bool v) {
  assert(kFields[field].type == FieldType::kBool);
  slots_[field].b = v;
  present_[field] = true;
}

void Record::SetDate(std::size_t field, const Date& v) {
  assert(kFields[field].type == FieldType::kDate);
  if (!IsValidDate(v)) return SetNull(field);
  slots_[field].date = v;
  present_[field] = true;
}

void Record::SetNull(std::size_t field) {
  present_[field] = false;
  slots_[field].d = 0;
  if (kFields[field].type == FieldType::kText) texts_[kTextOrdinal[field]].clear();
}

bool Record::Set(std::size_t field, const FieldValue& v) {
  if (std::holds_alternative<std::monostate>(v)) {
    SetNull(field);
    return true;
  }
  if (!KindMatches(kFields[field].type, v)) return false;
  if (const double* d = std::get_if<double>(&v)) {
    SetFloat(field, *d);
  } else if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) {
    SetInt(field, *i);
  } else if (const std::string* s = std::get_if<std::string>(&v)) {
    SetText(field, *s);
  } else if (const Date* date = std::get_if<Date>(&v)) {
    SetDate(field, *date);
  } else {
    SetBool(field, std::get<bool>(v));
  }
  return true;
}

bool Record::operator==(const Record& other) const {
  if (present_ != other.present_) return false;
  for (std::size_t f = 0; f < kFieldCount; ++f)
    if (present_[f] && Value(f) != other.Value(f)) return false;
  return true;
}

double Record::Float(std::string_view name) const {
  std::optional<std::size_t> i = FindField(name);
  return i ? Float(*i) : 0;
}

std::int32_t Record::Int(std::string_view name) const {
  std::optional<std::size_t> i = FindField(name);
  return i ? Int(*i) : 0;
}

std::string_view Record::Text(std::string_view name) const {
  std::optional<std::size_t> i = FindField(name);
  return i ? Text(*i) : std::string_view();
}

bool Record::Bool(std::string_view name) const {
  std::optional<std::size_t> i = FindField(name);
  return i ? Bool(*i) : false;
}

bool Record::SetFloat(std::string_view name, double v) {
  std::optional<std::size_t> i = FindField(name);
  if (!i || kFields[*i].type != FieldType::kDouble) return false;
  SetFloat(*i, v);
  return true;
}

}  // namespace vantora
