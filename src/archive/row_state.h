// What every keeper of records agrees on: a stored record's state beside its fields, and the
// rule of case numbers.
#pragma once

#include <cstdint>
#include <string>

namespace vantora {

struct RowState {
  std::int64_t version = 0;  // 0: not stored; 1 when stored, one more with every change
  bool damaged = false;      // its values do not match its checksum: read-only
};

// Own case numbers start above this: the next number is the highest of the records that are not
// examples (kind 2), at least this, plus one.
inline constexpr std::int32_t kCaseNumberFloor = 99;
// The highest case number; once an own case holds it, no number is left.
inline constexpr std::int32_t kHighestCaseNumber = 2147483647;
// The message when no case number is left.
std::string CaseNumbersUsedUp();

}  // namespace vantora
