// The case record: one row of the archive table, 146 nullable fields laid out by the field table.
//
// An empty (null) field reads as 0, "" or false. Writing a non-finite number stores an empty
// field: NaN and infinities are never stored.
#pragma once

#include <array>
#include <bitset>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/field_table.h"

namespace vantora {

// A calendar date (proleptic Gregorian), as the date-of-birth field holds it.
struct Date {
  int year = 1970;
  int month = 1;
  int day = 1;
  auto operator<=>(const Date&) const = default;
};

bool IsValidDate(const Date& d);
// "YYYY-MM-DD".
std::string FormatDate(const Date& d);
// Reads "YYYY-MM-DD"; nullopt for anything else or an impossible date.
std::optional<Date> ParseDate(std::string_view text);

// The kinds of record, as the field Satzart holds them.
inline constexpr std::int32_t kArchivedKind = 1;  // an archived case, with its case number
inline constexpr std::int32_t kExampleKind = 2;   // one of the five example cases
inline constexpr std::int32_t kWorkingKind = 3;   // one user's own-entry working record

using FieldValue = std::variant<std::monostate, std::int32_t, double, std::string, bool, Date>;

// The state of the current row of the table: computation writes into it only while it is being
// edited or inserted.
enum class EditState : std::uint8_t { kBrowse, kEdit, kInsert };
inline bool IsEditing(EditState s) { return s != EditState::kBrowse; }

class Record {
 public:
  Record() = default;

  bool IsNull(std::size_t field) const { return !present_[field]; }
  // The field as a value of its kind, or monostate when empty.
  FieldValue Value(std::size_t field) const;

  // Readers by field position; an empty field reads as 0 / "" / false. Float() widens integer
  // fields; Int() reads integer fields only (0 otherwise).
  double Float(std::size_t field) const {
    if (!present_[field]) return 0;
    return IsIntType(kFields[field].type) ? slots_[field].i : slots_[field].d;
  }
  std::int32_t Int(std::size_t field) const {
    return present_[field] && IsIntType(kFields[field].type) ? slots_[field].i : 0;
  }
  std::string_view Text(std::size_t field) const;
  bool Bool(std::size_t field) const {
    return present_[field] && kFields[field].type == FieldType::kBool && slots_[field].b;
  }
  std::optional<Date> DateValue(std::size_t field) const;

  // Writers by field position; the value's kind must match the field's type. A non-finite
  // double and an invalid date store an empty field; text is cut to 50 characters.
  void SetFloat(std::size_t field, double v);
  void SetInt(std::size_t field, std::int32_t v);
  void SetText(std::size_t field, std::string_view v);
  void SetBool(std::size_t field, bool v);
  void SetDate(std::size_t field, const Date& v);
  void SetNull(std::size_t field);
  // Stores any value of the field's kind (after the same checks); false if the kind is wrong.
  bool Set(std::size_t field, const FieldValue& v);

  // The same by name, without regard to case; an unknown name reads as empty and is not
  // written (the writers return false).
  double Float(std::string_view name) const;
  std::int32_t Int(std::string_view name) const;
  std::string_view Text(std::string_view name) const;
  bool Bool(std::string_view name) const;
  bool SetFloat(std::string_view name, double v);

  bool operator==(const Record& other) const;

 private:
  static constexpr bool IsIntType(FieldType t) {
    return t == FieldType::kInt32 || t == FieldType::kAutoInc;
  }

  // Numbers, flags and dates sit in plain slots, so copying a record is mostly one block copy;
  // the few text fields keep their own strings.
  union Slot {
    double d;
    std::int32_t i;
    bool b;
    Date date;
    Slot() : d(0) {}
  };
  std::array<Slot, kFieldCount> slots_{};
  std::bitset<kFieldCount> present_;
  std::array<std::string, kTextFieldCount> texts_;
};

// Cuts a UTF-8 text to at most `max_chars` characters, never inside a character.
std::string CutText(std::string_view text, std::size_t max_chars);
// The characters of a UTF-8 text as CutText counts them.
std::size_t CharCount(std::string_view text);

}  // namespace vantora
