// The program's one text and number toolkit: trimming, comparing names, reading numbers the
// way the program reads them, and writing numbers as the program shows them (on the pages, in
// the diagrams' box texts, in reports, interpretation texts and every export that prints a
// rounded value). Every module uses these; none keeps its own copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantora {

// --- Text ----------------------------------------------------------------------------------------

// The text without leading and trailing white space (blank, tab, CR, LF, form feed, vertical
// tab). Other control characters stay: they are data, and a message shows them escaped.
std::string_view TrimSpace(std::string_view text);

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when there is none: no
// overlong forms, no surrogates, nothing above U+10FFFF, nothing cut off; 0 for an empty `s`.
std::size_t Utf8SequenceLength(std::string_view s);

// The backslash escape that messages and JSON share for a control character or a backslash;
// "" for any other character.
std::string_view CommonEscape(unsigned char c);

// The most characters of a value a message quotes.
inline constexpr std::size_t kShownCellChars = 40;

// A count with its noun for a message: Counted(1, "case", "cases") is "1 case", with 2 "2 cases".
std::string Counted(std::size_t n, std::string_view one, std::string_view many);

// A value's text for a message: in single quotes, at most kShownCellChars characters (then
// "..." and its length), NUL, control characters, backslashes and bytes that are no UTF-8
// written as escapes (\0, \n, \x1b), so that a message is one short printable line.
std::string CellForMessage(std::string_view text);

// Compares two names without regard to ASCII case ("Alb_Q" equals "ALB_Q").
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// --- Reading numbers -----------------------------------------------------------------------------

// A decimal number written with `separator` as decimal mark: optional sign, digits with at most
// one mark, optional exponent (e or E). Grouping, "inf", "nan", hex and numbers beyond the range
// of a double are not numbers. Surrounding blanks are ignored. nullopt when not a number.
std::optional<double> ParseDecimal(std::string_view text, char separator = '.');

// A whole number in the 32-bit range (optional sign, digits, blanks around ignored).
std::optional<std::int32_t> ParseWhole32(std::string_view text);

// --- Writing numbers -----------------------------------------------------------------------------

// `v` with `decimals` places (0 to 6) and '.' as separator. The number is taken as its shortest
// decimal text (what was typed: 2.675 is "2.675", not the binary value just below it) and a
// half is rounded away from zero, as by hand: 4.25 shows 4.3, 2.675 with two places 2.68, an
// index 1.4999999999999998 with two places 1.50. "" for a non-finite value; never "-0.0".
//
// Every rounded number a user reads goes through here, so a quotient reads the same on the
// page, in its diagram, in the report and in an export, and a decision taken on the printed
// value (see ShownValue) agrees with the text.
std::string FormatFixed(double v, int decimals);

// The value a reader sees when `v` is printed with `decimals` places: FormatFixed read back.
double ShownValue(double v, int decimals);

// The shortest text that reads back as `v`, in plain decimals from 1e-9 to 1e21 ("0.93", "6",
// "200000"), with an exponent beyond ("1e+300"); "" for a non-finite value.
std::string FormatShortest(double v);

}  // namespace vantora
