#include "cli/column_map.h"

#include <fstream>
#include <sstream>

#include "cli/case_csv.h"
#include "core/field_table.h"
#include "core/text.h"

namespace vantora {

namespace {

// One pair of quotes around a name in the "=" form is not part of it.
std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Whether `c` occurs in `line` outside double quotes.
bool HasOutsideQuotes(std::string_view line, char c) {
  bool quoted = false;
  for (char x : line) {
    if (x == '"') quoted = !quoted;
    if (x == c && !quoted) return true;
  }
  return false;
}

enum class Form { kUnknown, kEquals, kCsv };

// The field a map entry names: kIgnoredColumn for "-", nullopt for no field name.
std::optional<std::size_t> TargetField(std::string_view target) {
  if (target == "-") return kIgnoredColumn;
  return FindField(target);
}

// "a tab", "';'", "','": a CSV map's separator in messages.
const char* SeparatorWords(char separator) {
  return separator == '\t' ? "a tab" : separator == ';' ? "';'" : "','";
}

}  // namespace

Result<ColumnMap> ColumnMap::Parse(std::string_view text, std::string source) {
  ColumnMap map;
  map.source_ = std::move(source);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
  Form form = Form::kUnknown;
  char separator = ',';
  std::vector<std::string> cells;
  std::size_t line_no = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = TrimSpace(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_no;
    if (line.empty() || line.front() == '#') continue;

    const std::string where = map.source_ + " line " + std::to_string(line_no);
    auto fail = [&](const std::string& what) {
      return Error{ErrorCode::kInvalidInput, where + ": " + what};
    };
    bool first_entry = form == Form::kUnknown;
    if (first_entry) {
      if (HasOutsideQuotes(line, '=')) {
        form = Form::kEquals;
      } else {
        form = Form::kCsv;
        separator = DetectSeparator(line);
      }
    }
    std::string_view lab, target;
    if (form == Form::kEquals) {
      // FIELD and "-" hold no '=', so the last one ends the lab name, which may hold one.
      const std::size_t eq = line.rfind('=');
      if (eq == std::string_view::npos) return fail("expected 'LAB NAME = FIELD'");
      lab = Unquote(TrimSpace(line.substr(0, eq)));
      target = TrimSpace(line.substr(eq + 1));
    } else {
      if (!SplitCsvRecord(line, separator, &cells) || cells.size() != 2)
        return fail(std::string("expected two cells, the lab's column name and a field name, ") +
                    "separated by " + SeparatorWords(separator));
      lab = TrimSpace(cells[0]);
      target = TrimSpace(cells[1]);
      if (first_entry && EqualsIgnoringCase(target, "field")) continue;  // the heading
    }
    if (lab.empty()) return fail("the lab's column name is missing");
    const std::optional<std::size_t> field = TargetField(target);
    if (!field) {
      // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "'" + std::string.
      std::string what(1, '\'');
      what.append(target).append("' is not a field name (write '-' to ignore the lab's column)");
      return fail(what);
    }
    if (map.Find(lab)) return fail("the lab's column '" + std::string(lab) + "' is mapped twice");
    map.entries_.emplace_back(std::string(lab), *field);
  }
  return map;
}

Result<ColumnMap> ColumnMap::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return Error{ErrorCode::kIo, "cannot open the column map '" + file.string() + "' for reading"};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    return Error{ErrorCode::kIo, "reading the column map '" + file.string() + "' failed"};
  return Parse(text.str(), file.string());
}

std::optional<std::size_t> ColumnMap::Find(std::string_view lab_name) const {
  lab_name = TrimSpace(lab_name);
  for (const auto& [lab, field] : entries_)
    if (EqualsIgnoringCase(lab, lab_name)) return field;
  return std::nullopt;
}

}  // namespace vantora
