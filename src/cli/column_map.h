// The column names of a laboratory's export mapped to our field names: the file given to
// `vantora-cli eval --map`.
//
// The file is UTF-8 text (a byte order mark is allowed) in one of two forms, chosen by its first
// entry line:
//   Albumin Liquor (mg/l) = ALB_C        one entry a line, "LAB NAME = FIELD"
//   "Albumin Liquor";ALB_C               or a small CSV of two columns, separated by ';', a tab
//                                        or ',' (as the first entry line shows); cells may be
//                                        quoted; a first row whose second cell is "field" is a
//                                        heading and skipped
// FIELD is a field name (any case) or "-" to ignore the lab's column. Blank lines and lines
// starting with '#' are skipped. Lab names are compared without regard to the case of A-Z and
// to blanks around them. Several lab names may lead to one field (one map for two systems).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vantora {

// The target of a column that is read but not used.
inline constexpr std::size_t kIgnoredColumn = static_cast<std::size_t>(-1);

class ColumnMap {
 public:
  ColumnMap() = default;

  // Reads a map from its text; `source` names the file in messages ("map.txt line 3: ...").
  // Errors: an entry without a lab name, a FIELD that is no field name, a lab name given twice.
  static Result<ColumnMap> Parse(std::string_view text, std::string source);
  // Reads the map file. Errors as Parse, and kIo when the file cannot be read.
  static Result<ColumnMap> Load(const std::filesystem::path& file);

  // The field position of a lab column (kIgnoredColumn for "-"); nullopt when the map does not
  // name the column.
  std::optional<std::size_t> Find(std::string_view lab_name) const;

  std::size_t size() const { return entries_.size(); }
  const std::string& source() const { return source_; }

 private:
  std::vector<std::pair<std::string, std::size_t>> entries_;  // lab name, field
  std::string source_;
};

}  // namespace vantora
