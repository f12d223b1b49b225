#include "report/html_text.h"

#include <charconv>
#include <cmath>

namespace vantora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not valid (overlong
// forms, surrogates and values above U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view s) {
  const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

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
