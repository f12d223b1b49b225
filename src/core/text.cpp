#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace vantora {

namespace {

// The shortest round-trip digits of |v| and the power of ten of the first one:
// |v| = 0.d1 d2 d3 … × 10^point.
struct Digits {
  std::string digits;
  int point = 0;
  bool negative = false;
};

Digits ShortestDigits(double v) {
  char buf[40];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(end - buf));
  Digits d;
  if (!s.empty() && s.front() == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  d.digits.push_back(s[0]);
  if (s.size() > 1 && s[1] == '.') d.digits.append(s.substr(2, e - 2));
  int exponent = 0;
  std::string_view exp_text = s.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  d.point = exponent + 1;
  return d;
}

// Adds one to a string of decimal digits.
void Increment(std::string& n) {
  for (std::size_t i = n.size(); i-- > 0;) {
    if (n[i] != '9') {
      ++n[i];
      return;
    }
    n[i] = '0';
  }
  n.insert(n.begin(), '1');
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> ParseDecimal(std::string_view text, char separator) {
  text = TrimSpace(text);
  // Checked here rather than left to from_chars, which would also take "inf", "nan" and hex.
  std::string plain;
  plain.reserve(text.size());
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  int digits = 0;
  bool seen_separator = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      plain += c;
      ++digits;
    } else if (c == separator && !seen_separator) {
      plain += '.';
      seen_separator = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    int exponent_digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++exponent_digits) plain += text[i];
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) return std::nullopt;
  return v;
}

std::optional<std::int32_t> ParseWhole32(std::string_view text) {
  text = TrimSpace(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;  // "+-5"
  }
  std::int32_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string FormatFixed(double v, int decimals) {
  if (!std::isfinite(v)) return "";
  decimals = std::clamp(decimals, 0, 6);
  const Digits d = ShortestDigits(v);
  // The whole number |v| × 10^decimals, rounded: the digits up to `keep`, one more when the
  // first dropped digit is 5 or above (a shortest text has no digits after a "5" of a half).
  std::string n;
  const int keep = d.point + decimals;
  if (keep >= 0) {
    const auto k = static_cast<std::size_t>(keep);
    n = d.digits.substr(0, std::min(k, d.digits.size()));
    n.resize(k, '0');
    if (k < d.digits.size() && d.digits[k] >= '5') Increment(n);
  }
  const std::size_t first = n.find_first_not_of('0');
  const bool zero = first == std::string::npos;
  n.erase(0, zero ? n.size() : first);
  if (n.size() < static_cast<std::size_t>(decimals) + 1) n.insert(0, decimals + 1 - n.size(), '0');
  if (decimals > 0) n.insert(n.size() - static_cast<std::size_t>(decimals), 1, '.');
  if (d.negative && !zero) n.insert(0, 1, '-');
  return n;
}

double ShownValue(double v, int decimals) {
  const std::string text = FormatFixed(v, decimals);
  double shown = v;
  std::from_chars(text.data(), text.data() + text.size(), shown);
  return shown;
}

std::string FormatShortest(double v) {
  if (!std::isfinite(v)) return "";
  // Plain decimals over the whole range of measured values: 200000, not 2e+05 (an HL7 number
  // has no exponent, and a reader should not need one). Only a number no measurement gives is
  // written with an exponent, rather than in hundreds of digits.
  const double size = std::fabs(v);
  const bool plain = v == 0 || (size >= 1e-9 && size < 1e21);
  char buf[64];
  const auto [end, ec] = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                               : std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::size_t Utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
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

std::string_view CommonEscape(unsigned char c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\\':
      return "\\\\";
    default:
      return "";
  }
}

std::string Counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + ' ' + std::string(n == 1 ? one : many);
}

std::string CellForMessage(std::string_view text) {
  std::string out = "'";
  std::size_t shown = 0;
  for (std::size_t i = 0; i < text.size(); ++shown) {
    if (shown == kShownCellChars) {
      out += "...' (" + std::to_string(text.size()) + " bytes)";
      return out;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (const std::string_view e = CommonEscape(c); !e.empty()) {
        out += e;
      } else if (c == '\0') {
        out += "\\0";
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
      }
      ++i;
      continue;
    }
    // A whole UTF-8 sequence is one character; a byte that starts none is shown as \xNN.
    if (const std::size_t len = Utf8SequenceLength(text.substr(i)); len > 0) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
    }
  }
  out += "'";
  return out;
}

}  // namespace vantora
