// Reading the texts that the page's boxes display, as the diagram pages do before drawing.
//
// The boxes show numbers in the user's locale; the locale enters here only as its decimal
// separator, so nothing below the shell needs the toolkit's locale.
#pragma once

#include <optional>
#include <string_view>

#include "core/text.h"

namespace vantora {

struct NumberLocale {
  char decimal_separator = '.';
};

// ParseDecimal with the locale's separator.
inline std::optional<double> ParseDecimal(std::string_view text, const NumberLocale& locale) {
  return ParseDecimal(text, locale.decimal_separator);
}

// A box's number as the diagrams read it: text that is not a number gives 0.
double ReadBoxNumber(std::string_view text, const NumberLocale& locale);

}  // namespace vantora
