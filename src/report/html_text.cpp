#include "report/html_text.h"

#include <charconv>
#include <cmath>

#include "core/text.h"

namespace vantora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

void AppendHtmlEscaped(std::string* out, std::string_view text) {
  while (!text.empty()) {
    const char c = text.front();
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      case '\'':
        *out += "&#39;";
        break;
      default: {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
          if (c == '\t' || c == '\n' || c == '\r') *out += c;
          break;
        }
        const std::size_t n = Utf8SequenceLength(text);
        if (n == 0) {
          *out += kReplacement;
          break;
        }
        out->append(text.data(), n);
        text.remove_prefix(n);
        continue;
      }
    }
    text.remove_prefix(1);
  }
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendHtmlEscaped(&out, text);
  return out;
}

std::string_view InlineSvgElement(std::string_view document) {
  // The root element is the first "<svg" followed by white space or '>': a comment or DOCTYPE
  // naming svg never starts with "<svg".
  std::size_t at = 0;
  for (;;) {
    at = document.find("<svg", at);
    if (at == std::string_view::npos) return {};
    const std::size_t next = at + 4;
    if (next < document.size() &&
        (document[next] == ' ' || document[next] == '>' || document[next] == '\r' ||
         document[next] == '\n' || document[next] == '\t')) {
      break;
    }
    at = next;
  }
  std::string_view svg = document.substr(at);
  while (!svg.empty() &&
         (svg.back() == ' ' || svg.back() == '\r' || svg.back() == '\n' || svg.back() == '\t')) {
    svg.remove_suffix(1);
  }
  return svg;
}

}  // namespace vantora
