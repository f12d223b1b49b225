// Cases as CSV text: the input of `vantora-cli eval` (and of every command that takes cases),
// and the CSV and JSON-lines output of evaluated records.
//
// Input: a header row of column names, then one case per row. Cells may be quoted
// ("a ""b"", c"), an empty cell is an empty field, a UTF-8 byte order mark and LF, CR LF or CR
// line ends are accepted. The two dialects of laboratory exports are read: ',' between cells
// with '.' as decimal point, and ';' with ',' as decimal point (tab-separated files too); the
// dialect is taken from the header row unless given. Column names are field names (any case) or
// names a ColumnMap turns into field names. A cell that is not a usable value for its field, or
// a row with the wrong number of cells, is reported with its line and column and the row is
// skipped.
//
// A quote opens a quoted cell only at the start of a cell; elsewhere (22"0) it is an ordinary
// character. A quoted cell may run over several lines, but one still open kQuotedSpanLimit bytes
// after the end of its first line, or at the end of the input, is reported with the line where
// it opened, and reading goes on with the next line: one stray quote costs one row, not the
// rest of the file. Messages quote at most kShownCellChars characters of a cell, with control
// characters written as escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/column_map.h"
#include "core/entry.h"
#include "core/record.h"
#include "core/result.h"
#include "core/rule_sets.h"
#include "core/text.h"

namespace vantora {

// How the cells of a CSV input are written.
struct CsvDialect {
  char separator = '\0';  // ',', ';' or '\t'; '\0': taken from the header row (DetectSeparator)
  char decimal = '\0';    // '.' or ','; '\0': ',' with the ';' separator, '.' with the others
};

// The separator of a header row: ';' when it has a ';' and no ',' outside quoted cells; a tab
// when it has a tab and neither; ',' otherwise.
char DetectSeparator(std::string_view header);

// How far a quoted cell may run past the end of the line it opens on.
inline constexpr std::size_t kQuotedSpanLimit = 64 * 1024;
// The most columns a header may have: far more than any laboratory export, few enough that a
// damaged or foreign file is told apart quickly.
inline constexpr std::size_t kMaxColumns = 10'000;

// Splits one CSV record (already joined across quoted line breaks) into cells; `quoted`, when
// given, tells for each cell whether it was written in quotes. False when a quote is left open
// or stray text follows a closing quote.
bool SplitCsvRecord(std::string_view text, char separator, std::vector<std::string>* cells,
                    std::vector<bool>* quoted = nullptr);

// Which values a cell may hold. Under both, a number above the largest value the field's entry
// box holds (BoxMaximum: AGE 120, concentrations 100,000, quotients 200,000, ...) is rejected:
// the program could not keep it as it is.
enum class CellRules : std::uint8_t {
  // Entered measurements: numbers finite and not negative.
  kMeasured,
  // Values as the archive stores them: any finite number up to the maximum, any 32-bit whole
  // number up to it.
  kStored,
};

struct CellFormat {
  char decimal = '.';  // the decimal separator of numbers, '.' or ','
  CellRules rules = CellRules::kMeasured;
};

// Reads the text of one cell into a value for `field`. Numbers must be finite, neither too
// large nor too close to 0 for a double, not above the field's maximum (and under kMeasured not
// negative); integer fields take whole numbers only; booleans true/false/1/0/yes/no; dates
// YYYY-MM-DD or DD.MM.YYYY. A blank cell is an empty field. On failure returns an error whose
// message says what is wrong with the cell.
Result<FieldValue> ParseCell(std::size_t field, std::string_view cell, const CellFormat& format);
Result<FieldValue> ParseCell(std::size_t field, std::string_view cell);

// Whether a cell is a laboratory's "below the detection limit" ('<0,5', '< 0.5'): the assay
// measured nothing, which is an empty field, not the number after the '<'.
bool IsBelowDetectionLimit(std::string_view cell);

struct CsvReadOptions {
  CsvDialect dialect;
  const ColumnMap* map = nullptr;  // lab column names; nullptr: field names only
  // Under kStored a quoted empty text cell ("") is an empty text, told apart from an empty
  // field; under kMeasured both are empty fields.
  CellRules rules = CellRules::kMeasured;
  // Where notes about accepted input go, one line each (blank lines before the header, cells
  // below the detection limit). Without it, a number field's cell below the detection limit
  // is rejected like any text that is no number: no value is changed unseen.
  std::ostream* notes = nullptr;
  // Whether the command takes --sep and --map: then a row that another separator would split
  // into the header's columns, and an unknown column, say which option helps.
  bool options_in_hints = false;
};

class CaseCsvReader {
 public:
  explicit CaseCsvReader(std::istream& in, CsvReadOptions options = {});

  // Reads the header row and settles the dialect. Blank lines before it are skipped with a
  // note. Columns named by the map are read as its fields, or ignored when it maps them to "-";
  // other columns must be field names; columns without a name are ignored. Errors: empty input,
  // UTF-16 input, an unknown column, two columns of one field, more than kMaxColumns columns.
  Status ReadHeader();

  enum class Next { kCase, kError, kEnd };
  // Reads the next case into *out (a fresh record with only the given fields set). On kError,
  // *error names the line and column and the row has been consumed. Blank lines are skipped.
  // Under kMeasured, with a notes stream, a number cell below the detection limit is read as
  // empty and noted.
  Next ReadCase(Record* out, std::string* error);

  // Line number (1-based) where the last row read began.
  std::size_t line() const { return row_line_; }
  // Field position of each column, kIgnoredColumn for a column that is not read.
  const std::vector<std::size_t>& columns() const { return columns_; }
  // The dialect in use; settled by ReadHeader.
  const CsvDialect& dialect() const { return options_.dialect; }

 private:
  // The next physical line without its end; `end` gets what ended it ("\n", "\r\n", "\r", or ""
  // at the end of the input), so that a quoted cell running over lines keeps its line ends.
  bool NextLine(std::string* line, std::size_t* number, std::string* end);
  enum class Text { kRecord, kQuoteNotClosed, kEnd };
  Text ReadRecordText(std::string* text, char separator);
  std::string UnclosedQuoteMessage() const;
  // The header row's text, blank lines before it skipped with a note.
  Status ReadHeaderText(std::string* text);
  // The field of each header cell; errors for an unknown column and a field named twice.
  Status ResolveColumns(const std::string& where);
  std::string UnknownColumnMessage(const std::string& col, std::string_view name) const;
  std::string ColumnLabel(std::size_t column) const;

  std::istream& in_;
  CsvReadOptions options_;
  CellFormat format_;
  std::size_t next_line_ = 1;
  std::size_t row_line_ = 0;
  struct Line {
    std::string text;
    std::size_t number;
    std::string end;
  };
  std::deque<Line> replay_;   // lines to read again
  std::string after_cr_;      // the rest of a line read after a lone CR, read next as its own line
  std::string after_cr_end_;  // what ended that rest
  bool has_after_cr_ = false;
  bool quote_open_at_end_ = false;     // the last unclosed quote ran into the end of the input
  std::vector<std::size_t> columns_;   // field position of each column
  std::vector<std::string> headings_;  // the column names as written, for messages
  std::vector<std::string> cells_;
  std::vector<bool> quoted_;
  std::string text_;
};

// Runs the full recalculation on a case as on a record being inserted and stored, under the
// laboratory's rules `lab`: a case that records no rules of its own (RULES) records `lab` first;
// one that does (an export of an archive) is evaluated with its own. Returns the albumin colour
// decision of that recalculation.
AlbColor EvaluateCase(Record& r, const RuleSet& lab = DefaultRuleSet());

// The interpretation columns of `eval --interpret`, as the report prints them; empty (null) where
// the report shows nothing.
struct InterpretedColumns {
  // Intrathecal fractions in percent, one decimal; 0 when the quotient lies within its limit.
  std::optional<double> igg_fraction, iga_fraction, igm_fraction, flck_fraction;
  std::optional<double> kappa_index;  // two decimals
  std::string kappa_verdict;          // "at_or_above_cutoff", "below_cutoff"
  std::optional<bool> kappa_grey_zone;
  std::string mrz;  // "positive", "negative", "incomplete"
};

// Extra columns of `eval`: the age limit of the albumin quotient under the case's rules
// (AlbuminAgeLimit of the age, an empty age counting as 0), whether the albumin quotient lies
// above it (the red rule), the IgG index QIgG/QAlb as the report prints it (two decimals, none
// without both quotients), and with --interpret the interpretation columns.
struct EvalExtras {
  double alb_age_limit = 0;
  bool alb_q_elevated = false;
  std::optional<double> igg_index;
  std::optional<InterpretedColumns> interpreted;
};
// `lab`: the rules of a case that records none (RulesOfCase).
EvalExtras ExtrasOf(const Record& r, AlbColor color, const RuleSet& lab = DefaultRuleSet(),
                    bool interpret = false);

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

// Header and rows of `eval` output: the 146 fields in table order, then the extras
// ALB_AGE_LIMIT, ALB_Q_ELEVATED, IGG_INDEX and, with `interpret`, IGG_FRACTION, IGA_FRACTION,
// IGM_FRACTION, FLCK_FRACTION, KAPPA_INDEX, KAPPA_VERDICT, KAPPA_GREY_ZONE, MRZ.
void WriteCsvHeader(std::ostream& out, bool interpret = false);
void WriteCsvCase(std::ostream& out, const Record& r, const EvalExtras& extras);
// One JSON object per line; `extras` may be null for a record alone.
void WriteJsonCase(std::ostream& out, const Record& r, const EvalExtras* extras);

// The whole of `eval`: reads cases from `in`, writes each evaluated case to `out` (CSV with a
// header row, or JSON lines) and one message per rejected row or bad header to `err`. The
// input is read as `options` say.
struct EvalSummary {
  bool header_ok = false;
  std::size_t written = 0;
  std::size_t rejected = 0;
};
EvalSummary EvaluateCsv(std::istream& in, std::ostream& out, std::ostream& err, bool json,
                        const CsvReadOptions& options = {});

}  // namespace vantora
