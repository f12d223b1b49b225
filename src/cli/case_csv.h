// Cases as CSV text: the input of `vantora-cli eval` (and of every command that takes cases),
// and the CSV and JSON-lines output of evaluated records.
//
// Input: a header row of field names (any case), then one case per row; ',' separates cells,
// '.' is the decimal point, cells may be quoted ("a ""b"", c"), an empty cell is an empty field,
// a UTF-8 byte order mark and CR LF line ends are accepted. A cell that is not a usable value
// for its field, or a row with the wrong number of cells, is reported with its line and column
// and the row is skipped.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/entry.h"
#include "core/record.h"
#include "core/result.h"

namespace vantora {

// Splits one CSV record (already joined across quoted line breaks) into cells.
// False when a quote is left open or stray text follows a closing quote.
bool SplitCsvRecord(std::string_view text, char separator, std::vector<std::string>* cells);

// Reads the text of one cell into a value for `field`. Numbers must be finite and not negative;
// integer fields take whole numbers only (AGE 0 to 120); booleans true/false/1/0/yes/no;
// dates YYYY-MM-DD. On failure returns an error whose message says what is wrong with the cell.
Result<FieldValue> ParseCell(std::size_t field, std::string_view cell);

class CaseCsvReader {
 public:
  explicit CaseCsvReader(std::istream& in);

  // Reads the header row. Errors: empty input, an unknown or repeated column name.
  Status ReadHeader();

  enum class Next { kCase, kError, kEnd };
  // Reads the next case into *out (a fresh record with only the given fields set). On kError,
  // *error names the line and column and the row has been consumed. Blank lines are skipped.
  Next ReadCase(Record* out, std::string* error);

  // Line number (1-based) where the last row read began.
  std::size_t line() const { return row_line_; }
  const std::vector<std::size_t>& columns() const { return columns_; }

 private:
  bool ReadRecordText(std::string* text);

  std::istream& in_;
  std::size_t next_line_ = 1;
  std::size_t row_line_ = 0;
  std::vector<std::size_t> columns_;  // field position of each column
  std::vector<std::string> cells_;
  std::string text_;
};

// Runs the full recalculation on a case as on a record being inserted and stored.
// Returns the albumin colour decision of that recalculation.
AlbColor EvaluateCase(Record& r);

// Extra columns of `eval`: the age limit of the albumin quotient (altersfaktor of the age, an
// empty age counting as 0) and whether the albumin quotient lies above it (the red rule).
struct EvalExtras {
  double alb_age_limit = 0;
  bool alb_q_elevated = false;
};
EvalExtras ExtrasOf(const Record& r, AlbColor color);

// Shortest text that reads back as exactly the same double ("4.8", "3.3118...", "1e+300").
std::string FormatNumber(double v);

// One field as CSV and JSON text: empty / null, numbers in shortest round-trip form, booleans
// true/false, dates YYYY-MM-DD, texts quoted as each format needs.
std::string FieldCsvText(const Record& r, std::size_t field);
std::string FieldJsonText(const Record& r, std::size_t field);
// A text as a JSON string literal (quotes included); invalid UTF-8 becomes U+FFFD.
std::string JsonString(std::string_view text);
// A text as a CSV cell, quoted only when it must be.
std::string CsvCell(std::string_view text);

// Header and rows of `eval` output: the 129 fields in table order, then the extras.
void WriteCsvHeader(std::ostream& out);
void WriteCsvCase(std::ostream& out, const Record& r, const EvalExtras& extras);
// One JSON object per line; `extras` may be null for a record alone.
void WriteJsonCase(std::ostream& out, const Record& r, const EvalExtras* extras);

// The whole of `eval`: reads cases from `in`, writes each evaluated case to `out` (CSV with a
// header row, or JSON lines) and one message per rejected row or bad header to `err`.
struct EvalSummary {
  bool header_ok = false;
  std::size_t written = 0;
  std::size_t rejected = 0;
};
EvalSummary EvaluateCsv(std::istream& in, std::ostream& out, std::ostream& err, bool json);

}  // namespace vantora
