// Text pieces of the printable report: escaping for HTML and the inline form of a diagram.
#pragma once

#include <string>
#include <string_view>

namespace vantora {

// Appends `text` to *out with & < > " ' written as character references. Invalid UTF-8 becomes
// U+FFFD, and control characters other than tab, LF and CR are dropped, so any record text is
// safe inside an element or a quoted attribute.
void AppendHtmlEscaped(std::string* out, std::string_view text);
std::string HtmlEscape(std::string_view text);

// The `<svg ...>...</svg>` element of a diagram document, for inline use in HTML: the XML
// declaration, DOCTYPE and anything else before the root element are left out, and so is the
// white space after it; the drawing itself is untouched. Empty when the text holds no <svg.
std::string_view InlineSvgElement(std::string_view document);

}  // namespace vantora
