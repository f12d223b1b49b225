// Records for the report tests as a store leaves them: fields given as CSV cells would give
// them, then the full recalculation.
#pragma once

#include <string>
#include <vector>

#include "antibody/recalc.h"
#include "core/field_table.h"
#include "core/record.h"

namespace vantora::report_test {

// A field and its value as a CSV cell would give it.
struct Cell {
  const char* field;
  std::string value;
};

// A record as stored: the cells, then the recalculation of a store.
inline Record Stored(const std::vector<Cell>& cells) {
  Record r;
  for (const Cell& c : cells) {
    const std::size_t i = *FindField(c.field);
    switch (kFields[i].type) {
      case FieldType::kInt32:
        r.SetInt(i, std::stoi(c.value));
        break;
      case FieldType::kDouble:
        r.SetFloat(i, std::stod(c.value));
        break;
      case FieldType::kDate:
        r.SetDate(i, *ParseDate(c.value));
        break;
      default:
        r.SetText(i, c.value);
    }
  }
  EntryState st;
  recalc_Datensatz(st, r, EditState::kInsert);
  return r;
}

}  // namespace vantora::report_test
