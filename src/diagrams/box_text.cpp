#include "diagrams/box_text.h"

namespace vantora {

double ReadBoxNumber(std::string_view text, const NumberLocale& locale) {
  return ParseDecimal(text, locale.decimal_separator).value_or(0);
}

}  // namespace vantora
