// Reading the texts that the page's boxes display, as the diagram pages do before drawing.
//
// The boxes show numbers in the user's locale; the locale enters here only as its decimal
// separator, so nothing below the shell needs the toolkit's locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantora {

struct NumberLocale {
  char decimal_separator = '.';
};

// The text without leading and trailing blanks and control characters (anything up to ' ').
std::string_view TrimBoxText(std::string_view text);

// A decimal number written with the locale's separator: optional sign, digits with at most one
// separator, optional exponent (e or E). Grouping, "inf", "nan" and numbers beyond the range of
// a double are not numbers. Surrounding blanks are ignored. nullopt when not a number.
std::optional<double> ParseDecimal(std::string_view text, const NumberLocale& locale);

// A box's number as the diagrams read it: text that is not a number gives 0.
double ReadBoxNumber(std::string_view text, const NumberLocale& locale);

// A whole number in the 32-bit range (optional sign, digits, blanks around ignored).
std::optional<std::int32_t> ParseWhole32(std::string_view text);

}  // namespace vantora
