/*
 * Reads case tables written as CSV into Records and writes evaluated cases back out as CSV or
 * JSON. CaseCsvReader takes physical lines (split at LF, CR LF or a lone CR, with lines given back
 * replayed first) and joins them into one record while a quoted cell stays open. ReadHeader fixes
 * the separator and the decimal separator, splits the header and maps each column to a field,
 * using the column map before field names. ReadCase then splits each row, parses every cell by its
 * field's type through ParseCell, and fills a Record or returns the row's error as text.
 * ReadHeader must run before ReadCase because it sets columns_, format_ and the dialect;
 * EvaluateCsv joins this reading to EvaluateCase, ExtrasOf and the writers in one loop.
 */
#include "cli/case_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>

#include "antibody/recalc.h"
#include "core/entry.h"
#include "core/lab_fields.h"
#include "core/limits.h"
#include "core/text.h"
#include "interpretation/interpretation.h"

namespace vantora {

namespace {

// Looked up once at compile time; ParseCell gives these two fields range checks of their own.
constexpr std::size_t kAgeField = FieldIndex("AGE");
constexpr std::size_t kOcbField = FieldIndex("OCB_TYPE");

// Every cell error has code kInvalidInput; ReadCase puts the line and column in front of the
// message.
Error CellError(std::string message) { return Error{ErrorCode::kInvalidInput, std::move(message)}; }

// Why a cell that core's ParseDecimal does not take is no number: below a detection limit,
// beyond the range of a double at either end, not finite, or simply not a number.
Error WhyNoNumber(std::string_view t, char decimal) {
  // The '+' is dropped before the '<' test, so "+<0.5" is still reported as below a detection
  // limit.
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.starts_with('<')) return CellError("is below a detection limit, which is no number");
  std::string plain(t);
  // from_chars only takes '.', so a ',' decimal is rewritten first: "1,5e400" is tested as
  // "1.5e400".
  if (decimal == ',') std::replace(plain.begin(), plain.end(), ',', '.');
  double v = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // The range and finiteness messages apply only when from_chars took the whole text; a partly
  // numeric cell such as "12abc" ends as "is not a number".
  if (!plain.empty() && end == plain.data() + plain.size()) {
    if (ec == std::errc::result_out_of_range) {
      // from_chars leaves v alone then; strtod tells which end of the range the text lies past.
      const double beyond = std::strtod(plain.c_str(), nullptr);
      // Example: "1e-400" underflows and strtod returns something smaller than 1 in magnitude,
      // giving "too close to 0"; "1e400" returns a huge value, giving "too large".
      return CellError(std::fabs(beyond) < 1 ? "is too close to 0 for a number the program holds"
                                             : "is too large for a number the program holds");
    }
    // from_chars reads "inf" and "nan" without an error but gives a non-finite value; those cells
    // get this message.
    if (ec == std::errc() && !std::isfinite(v)) return CellError("is not a finite number");
  }
  return CellError("is not a number");
}

// A finite number written with `decimal` as decimal separator; negative ones only under kStored.
Result<double> ParseNumber(std::string_view t, const CellFormat& format) {
  // The other separator anywhere in the cell refuses it, so under decimal ',' the text "1.5" is an
  // error and is never read as another number.
  const char other = format.decimal == ',' ? '.' : ',';
  if (t.find(other) != std::string_view::npos)
    return CellError(std::string("is not a number (the decimal separator here is '") +
                     format.decimal + "')");
  const std::optional<double> v = ParseDecimal(t, format.decimal);
  if (!v) return WhyNoNumber(t, format.decimal);
  // Stored rules take the parsed value as it is, negatives included; only measured input must be
  // non-negative.
  if (format.rules == CellRules::kStored) return *v;
  if (*v < 0) return CellError("is negative, which is no measurement");
  // "-0" parses to -0.0, which passes the `< 0` test; it is returned as +0.0.
  return *v == 0 ? 0.0 : *v;  // no negative zero
}

// A maximum as a whole number, as the boxes show it ("200000", not "2e+05").
std::string WholeNumberText(double v) {
  char buf[32];
  // Fixed notation with no decimals: 200000.0 gives "200000". A value needing more than the
  // 32-byte buffer makes to_chars fail, and the text is then empty.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// A quotient the recalculation computed from C and S within their range may lie above its box's
// maximum (FLC-kappa 100,000 over 0.011 is 9,090,909,090.9); a stored record carries it, and an
// export of the archive must come back in whole.
bool IsQuotientField(std::size_t field) {
  // A quotient field is the q_field of one of these five entry rows.
  for (EntryRow row :
       {EntryRow::kAlb, EntryRow::kIgG, EntryRow::kIgA, EntryRow::kIgM, EntryRow::kFlck}) {
    if (RowDef(row).q_field == field) return true;
  }
  return false;
}

// The largest value the field's box holds, when the number lies above it.
std::optional<Error> AboveMaximum(std::size_t field, double v, CellRules rules) {
  // Under stored rules a quotient field has no maximum at all.
  if (rules == CellRules::kStored && IsQuotientField(field)) return std::nullopt;
  // The box's maximum comes first; measured input falls back on the typed limit, while stored
  // input has only the box's maximum.
  std::optional<double> max = BoxMaximum(field);
  if (!max && rules != CellRules::kStored) max = TypedLimitMaximum(field);
  // No maximum, or a value up to and including it, is no error; only a strictly larger value is.
  if (!max || !(v > *max)) return std::nullopt;
  return CellError("is above " + WholeNumberText(*max) + ", the largest value this field holds");
}

bool EqualsWord(std::string_view t, std::string_view word) { return EqualsIgnoringCase(t, word); }

// The numeric types ReadCase tests for a "<" detection-limit cell.
bool IsNumberField(std::size_t field) {
  const FieldType type = kFields[field].type;
  return type == FieldType::kDouble || type == FieldType::kInt32 || type == FieldType::kAutoInc;
}

// "DD.MM.YYYY", as German laboratory systems write dates, rewritten as "YYYY-MM-DD".
std::optional<Date> ParseDottedDate(std::string_view t) {
  // Only the shape is checked here; ParseDate decides whether the digits make a date. Characters
  // 6–9, 3–4 and 0–1 are reordered into year, month and day.
  if (t.size() != 10 || t[2] != '.' || t[5] != '.') return std::nullopt;
  std::string iso;
  iso.append(t.substr(6, 4)).append("-").append(t.substr(3, 2)).append("-").append(t.substr(0, 2));
  return ParseDate(iso);
}

// Follows the quotes of CSV text as SplitCsvRecord reads them: a quote opens a quoted cell only
// at the start of a cell (after blanks), "" inside one is a quote, and the next lone quote
// closes it. `separator` '\0' takes each of ',', ';' and tab as a separator, for the header
// row before its separator is known.
constexpr char kAnySeparator = '\0';
// A character-by-character state machine. in_quotes_ is set inside a quoted cell; quote_seen_
// holds a quote inside one until the next character decides what it was; at_cell_start_ stays true
// through blanks after a separator, so only a quote in that position opens a cell.
class QuoteScan {
 public:
  explicit QuoteScan(char separator) : separator_(separator) {}
  // Takes the next character; true when it lies outside quoted cells.
  bool Step(char c) {
    // A quote inside a cell is held: a second quote makes it an escaped quote, while any other
    // character means the held quote closed the cell, and that character is then handled as
    // outside.
    if (in_quotes_) {
      if (!quote_seen_) {
        quote_seen_ = c == '"';
        return false;
      }
      quote_seen_ = false;
      if (c == '"') return false;  // "" inside: a quote
      in_quotes_ = false;          // the quote before closed the cell
    }
    // A separator starts a new cell. Blanks at a cell's start keep at_cell_start_, so `, "x"`
    // still opens a quoted cell.
    if (IsSeparator(c)) {
      at_cell_start_ = true;
    } else if (at_cell_start_ && c == '"') {
      in_quotes_ = true;
      at_cell_start_ = false;
      return false;
    } else if (!at_cell_start_ || (c != ' ' && c != '\t')) {
      at_cell_start_ = false;
    }
    return true;
  }
  // The end of a physical line: a quote just before it closes its cell.
  void EndLine() {
    // Nothing can follow a quote at the end of a line to make it "", so a held quote there closes
    // the cell.
    if (quote_seen_) in_quotes_ = quote_seen_ = false;
  }
  // A held quote counts as closed, so a line ending right after a closing quote is not open.
  bool open() const { return in_quotes_ && !quote_seen_; }

 private:
  bool IsSeparator(char c) const {
    return separator_ == kAnySeparator ? c == ',' || c == ';' || c == '\t' : c == separator_;
  }
  char separator_;
  bool in_quotes_ = false;
  bool quote_seen_ = false;
  bool at_cell_start_ = true;
};

std::string SeparatorName(char separator) {
  // Tab is named as a word; any other separator is quoted, e.g. "';'".
  return separator == '\t' ? "tab" : std::string("'") + separator + "'";
}

// A hint for a row whose cells do not match the header: another separator that splits it into
// as many cells as the header has columns.
std::string SeparatorHint(std::string_view text, char used, std::size_t columns, bool name_option) {
  // Tries ';', ',' and tab in that order, skipping the one in use and any that is absent from the
  // row; the first whose split gives as many cells as the header wins. Example: a 3-column header
  // read at ',' and the row "a;b;c" give " (is the separator ';'? try --sep ';')".
  std::vector<std::string> cells;
  for (char other : {';', ',', '\t'}) {
    if (other == used || text.find(other) == std::string_view::npos) continue;
    if (SplitCsvRecord(text, other, &cells) && cells.size() == columns) {
      std::string hint = " (is the separator " + SeparatorName(other) + "?";
      if (name_option)
        hint += " try --sep " + (other == '\t' ? std::string("tab") : SeparatorName(other));
      return hint + ")";
    }
  }
  return "";
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // ASCII bytes stand alone; for any other byte Utf8SequenceLength returns 0 when no well-formed
    // sequence starts there.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = Utf8SequenceLength(s.substr(i));
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace

// Only separators outside quoted names count, so a quoted name such as "Alb; mg/l" cannot choose
// ';'.
char DetectSeparator(std::string_view header) {
  QuoteScan scan(kAnySeparator);
  bool comma = false, semicolon = false, tab = false;
  for (char c : header) {
    if (!scan.Step(c)) continue;
    comma |= c == ',';
    semicolon |= c == ';';
    tab |= c == '\t';
  }
  // ';' wins only with no comma outside quotes, and tab only with neither; anything else, a
  // single-column header included, gives ','. A header with both ',' and ';' is split at ',',
  // which UnknownColumnMessage later points out.
  if (semicolon && !comma) return ';';
  if (tab && !comma && !semicolon) return '\t';
  return ',';
}

// Splits one record, which may hold line ends inside quoted cells. It always yields at least one
// cell: empty text gives one empty cell, and a trailing separator gives a trailing empty cell. It
// returns false for a quote left open or for text after a closing quote.
bool SplitCsvRecord(std::string_view text, char separator, std::vector<std::string>* cells,
                    std::vector<bool>* quoted) {
  cells->clear();
  if (quoted) quoted->clear();
  std::string cell;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    cell.clear();
    // Blanks before an opening quote belong to no cell.
    std::size_t start = i;
    // Blanks are skipped only to look for an opening quote; an unquoted cell keeps them, because
    // its text starts at i and not at start. The separator test keeps a tab separator from being
    // skipped as a blank.
    while (start < n && (text[start] == ' ' || text[start] == '\t') && text[start] != separator)
      ++start;
    const bool in_quotes = start < n && text[start] == '"';
    if (in_quotes) {
      i = start + 1;
      while (true) {
        if (i >= n) return false;  // quote left open
        if (text[i] == '"') {
          // "" inside a quoted cell is one quote character.
          if (i + 1 < n && text[i + 1] == '"') {
            cell += '"';
            i += 2;
          } else {
            ++i;
            break;
          }
        } else {
          cell += text[i++];
        }
      }
      // Blanks and a CR after the closing quote are dropped; any other character before the
      // separator fails the record, e.g. `"a" b,c`.
      while (i < n && text[i] != separator &&
             (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
        ++i;
      if (i < n && text[i] != separator) return false;  // text after the closing quote
    } else {
      // An unquoted cell runs verbatim to the next separator, any quotes inside it included.
      std::size_t end = text.find(separator, i);
      if (end == std::string_view::npos) end = n;
      cell.assign(text.substr(i, end - i));
      i = end;
    }
    cells->push_back(cell);
    if (quoted) quoted->push_back(in_quotes);
    if (i >= n) return true;
    // Past the separator; when the text ends with one, the next pass pushes an empty last cell.
    ++i;  // the separator
  }
}

bool IsBelowDetectionLimit(std::string_view cell) {
  // '<' then a number in either decimal form: "<0.5" and "< 0,5" both count, "<-1" does not,
  // because measured rules refuse negatives.
  std::string_view t = TrimSpace(cell);
  if (!t.starts_with('<')) return false;
  t = TrimSpace(t.substr(1));
  // Either decimal separator: the number is not kept, only that there was one.
  return ParseNumber(t, CellFormat{'.', CellRules::kMeasured}).ok() ||
         ParseNumber(t, CellFormat{',', CellRules::kMeasured}).ok();
}

Result<FieldValue> ParseCell(std::size_t field, std::string_view cell) {
  return ParseCell(field, cell, CellFormat{});
}

Result<FieldValue> ParseCell(std::size_t field, std::string_view raw, const CellFormat& format) {
  const FieldDef& def = kFields[field];
  // Text cells keep their surrounding blanks; other types are trimmed, so "  " is null for a
  // number but a text of blanks for a text field.
  const std::string_view t = def.type == FieldType::kText ? raw : TrimSpace(raw);
  if (t.empty()) return FieldValue{};
  switch (def.type) {
    case FieldType::kText: {
      // What no archive can keep as it came: a NUL ends a text on a server, bytes that are no
      // UTF-8 are refused by it. Refused here, so that a case reported stored is stored so.
      for (std::size_t i = 0; i < t.size();) {
        if (t[i] == '\0') return CellError("holds a NUL character, which no text can keep");
        const std::size_t n = Utf8SequenceLength(t.substr(i));
        if (n == 0)
          return CellError(
              "is not UTF-8 text; a file written in another character set is converted first "
              "(iconv -f latin1 -t utf-8)");
        i += n;
      }
      // The normalized text's error message is passed on as the cell's message, and its length is
      // checked after normalizing.
      Result<std::string> v = NormalizeFieldText(field, t);
      if (!v.ok()) return CellError(v.error().message);
      // Cut, a sample number could name another sample: a text the field cannot hold is
      // refused like a number above its maximum.
      if (const std::size_t n = CharCount(v.value()); n > def.max_length)
        return CellError("has " + std::to_string(n) + " characters, more than the " +
                         std::to_string(def.max_length) + " the field holds");
      return FieldValue{std::move(v).value()};
    }
    case FieldType::kDouble: {
      Result<double> v = ParseNumber(t, format);
      if (!v.ok()) return v.error();
      if (std::optional<Error> above = AboveMaximum(field, v.value(), format.rules)) return *above;
      return FieldValue{v.value()};
    }
    // Whole-number fields are parsed as doubles first, so "3.0" is taken as 3 and "2.5" fails the
    // floor test.
    case FieldType::kInt32:
    case FieldType::kAutoInc: {
      Result<double> v = ParseNumber(t, format);
      if (!v.ok()) return v.error();
      const double d = v.value();
      if (d != std::floor(d)) return CellError("is not a whole number");
      // The age range applies only to measured input; the pattern range below applies to stored
      // input as well.
      if (format.rules == CellRules::kMeasured && field == kAgeField && d > kMaxAge)
        return CellError("is not an age from 0 to 120 years");
      if (field == kOcbField && (d < 1 || d > 5))
        return CellError("is not an oligoclonal-band pattern from 1 to 5");
      if (std::optional<Error> above = AboveMaximum(field, d, format.rules)) return *above;
      // The int32 bounds are checked last, after the field's box maximum, before the cast.
      if (d > std::numeric_limits<std::int32_t>::max()) return CellError("is too large");
      if (d < std::numeric_limits<std::int32_t>::min()) return CellError("is too small");
      return FieldValue{static_cast<std::int32_t>(d)};
    }
    case FieldType::kBool:
      // The words are compared ignoring case; the digits must be exactly "1" or "0".
      if (EqualsWord(t, "true") || t == "1" || EqualsWord(t, "yes")) return FieldValue{true};
      if (EqualsWord(t, "false") || t == "0" || EqualsWord(t, "no")) return FieldValue{false};
      return CellError("is not true or false");
    case FieldType::kDate:
      // ISO is tried first, then the dotted form.
      if (std::optional<Date> d = ParseDate(t)) return FieldValue{*d};
      if (std::optional<Date> d = ParseDottedDate(t)) return FieldValue{*d};
      return CellError("is not a date written YYYY-MM-DD or DD.MM.YYYY");
  }
  // Reached only for a type the switch above does not list.
  return CellError("has a type we do not know");
}

CaseCsvReader::CaseCsvReader(std::istream& in, CsvReadOptions options)
    : in_(in), options_(options) {}

// Lines come from three sources in order: lines given back by ReadRecordText, then the rest after
// a lone CR, then a new getline. *end records the ending as written ("\n", "\r\n", "\r", or "" for
// a last line with no newline), so a joined quoted cell keeps it. Each piece gets a new line
// number; replayed lines keep theirs.
bool CaseCsvReader::NextLine(std::string* line, std::size_t* number, std::string* end) {
  if (!replay_.empty()) {
    *line = std::move(replay_.front().text);
    *number = replay_.front().number;
    *end = std::move(replay_.front().end);
    replay_.pop_front();
    return true;
  }
  // The rest after a CR is searched for another CR below, so "a\rb\rc" gives three lines, and the
  // last piece inherits the ending of the original line.
  if (has_after_cr_) {
    has_after_cr_ = false;
    line->swap(after_cr_);
    end->swap(after_cr_end_);
  } else {
    if (!std::getline(in_, *line)) return false;
    *end = in_.eof() ? "" : "\n";
    if (!line->empty() && line->back() == '\r') {  // CR LF
      line->pop_back();
      *end = "\r" + *end;
    }
  }
  // A lone CR ends a line too (old Mac files); what follows it is the next line.
  if (const std::size_t cr = line->find('\r'); cr != std::string::npos) {
    after_cr_.assign(*line, cr + 1);
    after_cr_end_ = *end;
    has_after_cr_ = true;
    line->resize(cr);
    *end = "\r";
  }
  *number = next_line_++;
  return true;
}

// Reads one record: one physical line, or several while a quoted cell stays open. row_line_ is the
// number of its first line, which every message of the row uses.
CaseCsvReader::Text CaseCsvReader::ReadRecordText(std::string* text, char separator) {
  std::size_t number = 0;
  std::string end;
  if (!NextLine(text, &number, &end)) return Text::kEnd;
  row_line_ = number;
  QuoteScan scan(separator);
  for (char c : *text) scan.Step(c);
  scan.EndLine();
  if (!scan.open()) return Text::kRecord;

  // A quoted cell runs on: take further lines until it closes, within the limit. The line ends
  // inside the cell are kept as they were written.
  std::vector<Line> taken;
  std::string first_end = end;
  std::size_t span = 0;
  std::string line;
  while (scan.open()) {
    // span counts the bytes taken after the first line, one per line end included. When it exceeds
    // kQuotedSpanLimit or the input ends, the taken lines are given back, so the rows after a
    // stray quote are still read.
    if (span > kQuotedSpanLimit || !NextLine(&line, &number, &end)) {
      // True when the input ran out and false when the limit was passed; it chooses the wording of
      // UnclosedQuoteMessage.
      quote_open_at_end_ = span <= kQuotedSpanLimit;
      // The lines after the opening one are read again as rows of their own.
      for (auto it = taken.rbegin(); it != taken.rend(); ++it) replay_.push_front(std::move(*it));
      return Text::kQuoteNotClosed;
    }
    span += line.size() + 1;
    scan.Step('\n');
    for (char c : line) scan.Step(c);
    scan.EndLine();
    taken.push_back(Line{line, number, end});
  }
  // Each line is joined to the next by its own ending; an empty ending becomes "\n".
  const std::string* joint = &first_end;
  for (const Line& l : taken) {
    *text += joint->empty() ? "\n" : *joint;
    *text += l.text;
    joint = &l.end;
  }
  return Text::kRecord;
}

std::string CaseCsvReader::UnclosedQuoteMessage() const {
  // The limit is shown in whole KB, kQuotedSpanLimit divided by 1024.
  return "line " + std::to_string(row_line_) +
         ": a quoted cell opens on this line and is not closed " +
         (quote_open_at_end_ ? std::string("before the end of the input")
                             : "within " + std::to_string(kQuotedSpanLimit / 1024) + " KB") +
         "; reading goes on with the next line";
}

Status CaseCsvReader::ReadHeaderText(std::string* text) {
  // Blank lines before the header are skipped and counted for the note below.
  std::size_t blank_lines = 0;
  for (;;) {
    const Text got = ReadRecordText(text, options_.dialect.separator);
    if (got == Text::kEnd) {
      return Error{ErrorCode::kInvalidInput,
                   std::string(blank_lines ? "the input holds only blank lines"
                                           : "line 1: the input is empty") +
                       "; it needs a header row of field names"};
    }
    if (row_line_ == 1 && text->rfind("\xEF\xBB\xBF", 0) == 0) text->erase(0, 3);
    if (text->rfind("\xFF\xFE", 0) == 0 || text->rfind("\xFE\xFF", 0) == 0)
      return Error{ErrorCode::kInvalidInput,
                   "line " + std::to_string(row_line_) +
                       ": the input is UTF-16 text; save it as UTF-8 (with or without BOM)"};
    if (got == Text::kQuoteNotClosed)
      return Error{ErrorCode::kInvalidInput, "line " + std::to_string(row_line_) +
                                                 ": the header row has a quoted name that is "
                                                 "not closed"};
    if (!TrimSpace(*text).empty()) break;
    ++blank_lines;  // a header taken from a blank line would be one nameless column
  }
  if (blank_lines > 0 && options_.notes) {
    *options_.notes << (blank_lines == 1
                            ? "line 1 is blank"
                            : "lines 1 to " + std::to_string(blank_lines) + " are blank")
                    << " and skipped; the header row is line " << row_line_ << '\n';
  }
  return OkStatus();
}

std::string CaseCsvReader::UnknownColumnMessage(const std::string& col,
                                                std::string_view name) const {
  // The hint depends on the options: a column map is named as a place the name was also looked
  // for, otherwise --map is suggested when options_in_hints is set.
  std::string message = col + ": unknown column " + CellForMessage(name) + " (not a field name";
  if (options_.map) {
    message += ", and not in the column map " + options_.map->source() + ")";
  } else if (options_.options_in_hints) {
    message += "; a lab's own column names are given their fields with --map FILE)";
  } else {
    message += ")";
  }
  // Invalid UTF-8 in the name replaces the separator hint below.
  if (!IsValidUtf8(name)) return message + "; the header is not UTF-8 text, save the file as UTF-8";
  // A header with ',' and ';' between names is split at ','; say so, it may be wrong.
  for (const std::string& other : cells_) {
    if (options_.dialect.separator == ',' && other.find(';') != std::string::npos)
      return message + "; the header row holds ',' and ';' and was split at ','";
  }
  return message;
}

// Builds columns_ parallel to the header cells: a field index, or kIgnoredColumn for an empty
// name. The map is asked first, then field names. A field claimed by two columns is an error
// naming both, e.g. column 5 "like column 2".
Status CaseCsvReader::ResolveColumns(const std::string& where) {
  columns_.clear();
  headings_.clear();
  // The column that holds each field, to find a second one at once.
  std::vector<std::size_t> column_of_field(kFieldCount, kIgnoredColumn);
  for (std::size_t c = 0; c < cells_.size(); ++c) {
    const std::string_view name = TrimSpace(cells_[c]);
    headings_.emplace_back(name);
    const std::string col = where + ", column " + std::to_string(c + 1);
    std::optional<std::size_t> field;
    if (options_.map) field = options_.map->Find(name);
    if (!field) field = FindField(name);
    if (!field && name.empty()) field = kIgnoredColumn;
    if (!field) return Error{ErrorCode::kInvalidInput, UnknownColumnMessage(col, name)};
    // kIgnoredColumn, however it came, is never checked for a second column, so any number of
    // columns may be ignored.
    if (*field != kIgnoredColumn) {
      const std::size_t seen = column_of_field[*field];
      if (seen != kIgnoredColumn) {
        return Error{ErrorCode::kInvalidInput,
                     col + ": column " + CellForMessage(name) + " is field " +
                         std::string(kFields[*field].name) + ", like column " +
                         std::to_string(seen + 1) + " (" + CellForMessage(headings_[seen]) + ")"};
      }
      column_of_field[*field] = c;
    }
    columns_.push_back(*field);
  }
  return OkStatus();
}

Status CaseCsvReader::ReadHeader() {
  std::string text;
  if (Status s = ReadHeaderText(&text); !s.ok()) return s;
  const std::string where = "line " + std::to_string(row_line_);
  CsvDialect& d = options_.dialect;
  // '\0' in the dialect means "detect": the separator from the header's text, then the decimal
  // separator from it, ';' giving ',' and ',' or tab giving '.'.
  if (d.separator == '\0') d.separator = DetectSeparator(text);
  if (d.decimal == '\0') d.decimal = d.separator == ';' ? ',' : '.';
  // One format serves every row, so rows cannot change the decimal separator.
  format_ = CellFormat{d.decimal, options_.rules};

  if (!SplitCsvRecord(text, d.separator, &cells_))
    return Error{ErrorCode::kInvalidInput, where + ": the header row has an unclosed quote"};
  // More columns than kMaxColumns is taken as a file that is not a case table and stops before
  // resolving any name.
  if (cells_.size() > kMaxColumns) {
    return Error{ErrorCode::kInvalidInput,
                 where + ": the header row has " + std::to_string(cells_.size()) +
                     " columns, more than the " + std::to_string(kMaxColumns) +
                     " a case table may have; is this a table of cases?"};
  }
  return ResolveColumns(where);
}

std::string CaseCsvReader::ColumnLabel(std::size_t column) const {
  // The heading as written is added only when it differs from the field name ignoring case, e.g.
  // "column 3 (AGE, years)".
  const std::string_view field = kFields[columns_[column]].name;
  std::string label = "column " + std::to_string(column + 1) + " (" + std::string(field);
  if (!EqualsIgnoringCase(headings_[column], field))
    label += ", " + CellForMessage(headings_[column]);
  return label + ")";
}

CaseCsvReader::Next CaseCsvReader::ReadCase(Record* out, std::string* error) {
  // Blank rows are skipped without counting; a quote left open gives an error, and its later lines
  // come back as rows through the replay queue.
  while (true) {
    const Text got = ReadRecordText(&text_, options_.dialect.separator);
    if (got == Text::kEnd) return Next::kEnd;
    if (got == Text::kQuoteNotClosed) {
      *error = UnclosedQuoteMessage();
      return Next::kError;
    }
    if (TrimSpace(text_).empty()) continue;
    break;
  }
  const std::string where = "line " + std::to_string(row_line_);
  // Only under stored rules are the quoted flags kept: a quoted "" in a text field then becomes an
  // empty text, while an unquoted empty cell stays null.
  const bool keep_empty_texts = options_.rules == CellRules::kStored;
  if (!SplitCsvRecord(text_, options_.dialect.separator, &cells_,
                      keep_empty_texts ? &quoted_ : nullptr)) {
    *error = where + ": text follows the closing quote of a quoted cell; row skipped";
    return Next::kError;
  }
  // The count test runs before any cell is parsed, and its message may carry a separator hint.
  if (cells_.size() != columns_.size()) {
    *error = where + ": " + std::to_string(cells_.size()) +
             (cells_.size() == 1 ? " cell" : " cells") + ", but the header has " +
             std::to_string(columns_.size()) + " columns; row skipped" +
             SeparatorHint(text_, options_.dialect.separator, columns_.size(),
                           options_.options_in_hints);
    return Next::kError;
  }
  // Only with a notes stream and measured rules is "<5" read as empty; otherwise it reaches
  // ParseCell and fails as below a detection limit.
  const bool read_below_limit_empty = options_.notes && options_.rules == CellRules::kMeasured;
  std::vector<std::size_t> below_limit;  // columns read as empty, noted once the row is taken
  *out = Record();
  for (std::size_t c = 0; c < cells_.size(); ++c) {
    const std::size_t field = columns_[c];
    if (field == kIgnoredColumn) continue;
    if (keep_empty_texts && quoted_[c] && cells_[c].empty() &&
        kFields[field].type == FieldType::kText) {
      out->SetText(field, "");
      continue;
    }
    if (read_below_limit_empty && IsNumberField(field) && IsBelowDetectionLimit(cells_[c])) {
      below_limit.push_back(c);
      continue;
    }
    // The first bad cell ends the row; out is then partly filled and must not be used.
    Result<FieldValue> v = ParseCell(field, cells_[c], format_);
    if (!v.ok()) {
      *error = where + ", " + ColumnLabel(c) + ": " + CellForMessage(TrimSpace(cells_[c])) + " " +
               v.error().message + "; row skipped";
      return Next::kError;
    }
    out->Set(field, v.value());
  }
  // The notes are said only after every cell parsed, so a rejected row gives no detection-limit
  // notes.
  for (std::size_t c : below_limit) {
    *options_.notes << where << ", " << ColumnLabel(c) << ": "
                    << CellForMessage(TrimSpace(cells_[c]))
                    << " is below the detection limit; read as not measured (empty)\n";
  }
  if (options_.notes) {
    if (const std::optional<std::string> age = AgeOfDatesNote(*out))
      *options_.notes << where << ": " << *age << '\n';
    // A newborn's whole years are 0, and 0 is what an age box without an age holds.
    constexpr std::size_t kAge = FieldIndex("AGE");
    // A whole-years age of 0 with no exact age from dates is noted, because 0 reads as no age for
    // the albumin limit.
    if (!out->IsNull(kAge) && out->Int(kAge) == 0 && !ExactAgeYears(*out))
      *options_.notes << where
                      << ", AGE: 0 counts as no age, and the albumin limit follows none; "
                         "for an infant give Geburtsdatum and PUNCTURE_AT\n";
  }
  return Next::kCase;
}

// Runs the recalculation as an insert under the laboratory's rules and returns the albumin
// quotient colour. r is passed by non-const reference to RecordRules and recalc_Datensatz, so it
// may come back changed, and the caller writes it as returned.
AlbColor EvaluateCase(Record& r, const RuleSet& lab) {
  EntryState st;
  st.lab_rules = lab;
  RecordRules(r, lab);
  recalc_Datensatz(st, r, EditState::kInsert);
  return st.alb_q_color;
}

namespace {

std::optional<double> Shown(double v, int decimals) { return ShownValue(v, decimals); }

// Copies an interpretation into display columns, rounded as shown: fractions to one decimal, the κ
// index to two. Any synthesis that is neither IgG nor IgA fills the IgM column; columns whose part
// is absent stay empty.
InterpretedColumns ColumnsOf(const Interpretation& in) {
  InterpretedColumns c;
  for (const IgSynthesis& ig : in.ig) {
    std::optional<double>& column = ig.art == I_IgG   ? c.igg_fraction
                                    : ig.art == I_IgA ? c.iga_fraction
                                                      : c.igm_fraction;
    column = Shown(ig.fraction_pct, 1);
  }
  if (in.kappa) {
    c.flck_fraction = Shown(in.kappa->fraction_pct, 1);
    c.kappa_index = Shown(in.kappa->index, 2);
    c.kappa_verdict = in.kappa->index_at_or_above_cutoff() ? "at_or_above_cutoff" : "below_cutoff";
    c.kappa_grey_zone = in.kappa->in_grey_zone();
  }
  if (in.mrz) {
    switch (in.mrz->verdict()) {
      case MrzReaction::Verdict::kPositive:
        c.mrz = "positive";
        break;
      case MrzReaction::Verdict::kNegative:
        c.mrz = "negative";
        break;
      case MrzReaction::Verdict::kIncomplete:
        c.mrz = "incomplete";
        break;
    }
  }
  return c;
}

}  // namespace

// alb_q_elevated is true only for kRed; the interpreted columns are filled only when `interpret`
// is set, and the IgG index only when the interpretation has one.
EvalExtras ExtrasOf(const Record& r, AlbColor color, const RuleSet& lab, bool interpret) {
  InterpretationOptions options;
  options.rules = lab;
  const Interpretation in = Interpret(r, options);
  EvalExtras e;
  e.alb_age_limit = AlbuminAgeLimit(AgeYearsOf(r), in.rules.rules);
  e.alb_q_elevated = color == AlbColor::kRed;
  if (in.igg_index) e.igg_index = in.igg_index->index;
  if (interpret) e.interpreted = ColumnsOf(in);
  return e;
}

// The shortest text that reads back as `v`, in plain decimals where that is readable ("100000",
// not "1e+05").
std::string FormatNumber(double v) { return FormatShortest(v); }

// Quoted when the text starts or ends with a space or holds a comma, quote, LF or CR; quotes are
// doubled, so `a "b"` becomes `"a ""b"""`. Only ',' is tested because the writers here always
// separate with ','.
std::string CsvCell(std::string_view text) {
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  for (char c : text)
    if (c == ',' || c == '"' || c == '\n' || c == '\r') quote = true;
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (const std::string_view e = CommonEscape(c); !e.empty()) {
        out += e;
      } else if (c == '"') {
        out += "\\\"";
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Pass a well-formed UTF-8 sequence through; anything else becomes U+FFFD.
    const std::size_t len = Utf8SequenceLength(s.substr(i));
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
  return out;
}

// An empty value gives an empty cell; only texts get CSV quoting, numbers use the shortest form
// that reads back.
std::string FieldCsvText(const Record& r, std::size_t field) {
  const FieldValue& v = r.Value(field);
  if (const double* d = std::get_if<double>(&v)) return FormatNumber(*d);
  if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) return std::to_string(*i);
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const Date* date = std::get_if<Date>(&v)) return FormatDate(*date);
  if (const std::string* s = std::get_if<std::string>(&v)) return CsvCell(*s);
  return {};
}

// Null, strings and dates get JSON forms; numbers and booleans reuse their CSV text, which is
// valid JSON as it stands.
std::string FieldJsonText(const Record& r, std::size_t field) {
  const FieldValue& v = r.Value(field);
  if (std::holds_alternative<std::monostate>(v)) return "null";
  if (const std::string* s = std::get_if<std::string>(&v)) return JsonString(*s);
  if (const Date* date = std::get_if<Date>(&v)) return JsonString(FormatDate(*date));
  return FieldCsvText(r, field);
}

namespace {

// This order is shared by the CSV header, InterpretedTexts and the JSON keys, which WriteJsonCase
// pairs by index.
constexpr const char* kInterpretedColumns[] = {"IGG_FRACTION",    "IGA_FRACTION", "IGM_FRACTION",
                                               "FLCK_FRACTION",   "KAPPA_INDEX",  "KAPPA_VERDICT",
                                               "KAPPA_GREY_ZONE", "MRZ"};

// The interpretation columns' values, in the order above, as CSV or JSON text.
std::vector<std::string> InterpretedTexts(const InterpretedColumns& c, bool json) {
  // With the decimals the report prints them with: fractions one, the κ index two.
  auto number = [json](const std::optional<double>& v, int decimals) {
    // A missing value is an empty cell in CSV and null in JSON.
    return v ? FormatFixed(*v, decimals) : std::string(json ? "null" : "");
  };
  auto word = [json](const std::string& w) {
    return w.empty() ? std::string(json ? "null" : "") : json ? JsonString(w) : w;
  };
  // Three states: true, false, or none when no grey zone was computed.
  const std::string grey =
      c.kappa_grey_zone ? (*c.kappa_grey_zone ? "true" : "false") : std::string(json ? "null" : "");
  return {number(c.igg_fraction, 1),
          number(c.iga_fraction, 1),
          number(c.igm_fraction, 1),
          number(c.flck_fraction, 1),
          number(c.kappa_index, 2),
          word(c.kappa_verdict),
          grey,
          word(c.mrz)};
}

}  // namespace

// Every field name, each followed by ',', then the three extras, and the eight interpretation
// columns when `interpret` is set. WriteCsvCase writes its cells in the same order, so a header
// written with `interpret` belongs with extras that carry interpreted columns.
void WriteCsvHeader(std::ostream& out, bool interpret) {
  std::string line;
  for (const FieldDef& f : kFields) {
    line += f.name;
    line += ',';
  }
  line += "ALB_AGE_LIMIT,ALB_Q_ELEVATED,IGG_INDEX";
  if (interpret)
    for (const char* column : kInterpretedColumns) line += std::string(",") + column;
  out << line << '\n';
}

void WriteCsvCase(std::ostream& out, const Record& r, const EvalExtras& extras) {
  std::string line;
  line.reserve(1024);
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    line += FieldCsvText(r, f);
    line += ',';
  }
  line += FormatNumber(extras.alb_age_limit);
  // The commas around the flag close the age limit's cell and open IGG_INDEX's, which stays empty
  // without an index.
  line += extras.alb_q_elevated ? ",true," : ",false,";
  if (extras.igg_index) line += FormatFixed(*extras.igg_index, 2);
  if (extras.interpreted)
    for (const std::string& text : InterpretedTexts(*extras.interpreted, /*json=*/false))
      line += "," + text;
  out << line << '\n';
}

// One JSON object per line; without extras, only the fields are written.
void WriteJsonCase(std::ostream& out, const Record& r, const EvalExtras* extras) {
  std::string line;
  line.reserve(4096);
  line += '{';
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (f) line += ',';
    line += '"';
    line += kFields[f].name;
    line += "\":";
    line += FieldJsonText(r, f);
  }
  if (extras) {
    line += ",\"ALB_AGE_LIMIT\":";
    line += FormatNumber(extras->alb_age_limit);
    line += extras->alb_q_elevated ? ",\"ALB_Q_ELEVATED\":true" : ",\"ALB_Q_ELEVATED\":false";
    line += ",\"IGG_INDEX\":";
    line += extras->igg_index ? FormatFixed(*extras->igg_index, 2) : "null";
    if (extras->interpreted) {
      const std::vector<std::string> texts = InterpretedTexts(*extras->interpreted, /*json=*/true);
      for (std::size_t i = 0; i < texts.size(); ++i)
        line += ",\"" + std::string(kInterpretedColumns[i]) + "\":" + texts[i];
    }
  }
  line += "}\n";
  out << line;
}

// A header error is written to err and ends the run with header_ok false and nothing on out. Each
// bad row is written to err and counted as rejected while reading goes on; each good row is
// evaluated, written and counted as written.
EvalSummary EvaluateCsv(std::istream& in, std::ostream& out, std::ostream& err, bool json,
                        const CsvReadOptions& options) {
  EvalSummary summary;
  CaseCsvReader reader(in, options);
  if (Status s = reader.ReadHeader(); !s.ok()) {
    err << s.error().message << '\n';
    return summary;
  }
  summary.header_ok = true;
  if (!json) WriteCsvHeader(out);
  Record r;
  std::string error;
  while (true) {
    const CaseCsvReader::Next next = reader.ReadCase(&r, &error);
    if (next == CaseCsvReader::Next::kEnd) break;
    if (next == CaseCsvReader::Next::kError) {
      err << error << '\n';
      ++summary.rejected;
      continue;
    }
    const EvalExtras extras = ExtrasOf(r, EvaluateCase(r));
    if (json)
      WriteJsonCase(out, r, &extras);
    else
      WriteCsvCase(out, r, extras);
    ++summary.written;
  }
  return summary;
}

}  // namespace vantora
