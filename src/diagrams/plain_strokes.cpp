#include "diagrams/plain_strokes.h"

#include <algorithm>
#include <charconv>

namespace vantora {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Takes `prefix` off the front of `text`.
bool Eat(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A whole number of at most seven digits, with an optional minus: small enough that every
// reader of it, librsvg's included, gets the same double.
bool EatWhole(std::string_view& text, long& value) {
  std::size_t digits = text.starts_with('-') ? 1 : 0;
  const std::size_t sign = digits;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == sign || digits - sign > 7) return false;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return true;
}

bool EatByte(std::string_view& text, std::uint8_t& value) {
  long v = 0;
  if (!EatWhole(text, v) || v < 0 || v > 255) return false;
  value = static_cast<std::uint8_t>(v);
  return true;
}

// black, lightgrey or rgb(r,g,b), up to the closing quote.
bool EatColour(std::string_view& text, std::uint8_t rgb[3]) {
  if (Eat(text, "black\"")) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return true;
  }
  if (Eat(text, "lightgrey\"")) {
    rgb[0] = rgb[1] = rgb[2] = 211;
    return true;
  }
  return Eat(text, "rgb(") && EatByte(text, rgb[0]) && Eat(text, ",") && EatByte(text, rgb[1]) &&
         Eat(text, ",") && EatByte(text, rgb[2]) && Eat(text, ")\"");
}

bool EatPoint(std::string_view& text, std::vector<double>& points) {
  long x = 0, y = 0;
  if (!EatWhole(text, x) || !Eat(text, ",") || !EatWhole(text, y)) return false;
  points.push_back(static_cast<double>(x));
  points.push_back(static_cast<double>(y));
  return true;
}

// The attributes of a start tag, name by name; false when the tag is not well formed.
template <typename Visit>
bool ForEachAttribute(std::string_view tag, Visit visit) {
  std::size_t i = tag.find_first_of(" \t\r\n");
  if (i == std::string_view::npos) return false;
  while (true) {
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size()) return false;
    if (tag[i] == '>') return i + 1 == tag.size();
    const std::size_t eq = tag.find('=', i);
    if (eq == std::string_view::npos || eq + 1 >= tag.size()) return false;
    const char quote = tag[eq + 1];
    if (quote != '"' && quote != '\'') return false;
    const std::size_t close = tag.find(quote, eq + 2);
    if (close == std::string_view::npos) return false;
    if (!visit(tag.substr(i, eq - i), tag.substr(eq + 2, close - eq - 2))) return false;
    i = close + 1;
  }
}

}  // namespace

std::optional<PlainViewBox> PlainRootViewBox(std::string_view root_tag) {
  static constexpr std::string_view kHarmless[] = {"width",           "height",      "version",
                                                   "xmlns",           "xmlns:xlink", "xml:space",
                                                   "stroke-linejoin", "stroke-width"};
  std::optional<PlainViewBox> box;
  const bool ok =
      root_tag.starts_with("<svg") &&
      ForEachAttribute(root_tag, [&](std::string_view name, std::string_view value) {
        if (name == "viewBox") {
          long w = 0, h = 0;
          if (!Eat(value, "0 0 ") || !EatWhole(value, w) || !Eat(value, " ") ||
              !EatWhole(value, h) || !value.empty() || w <= 0 || h <= 0)
            return false;
          box = PlainViewBox{double(w), double(h)};
          return true;
        }
        return std::find(std::begin(kHarmless), std::end(kHarmless), name) != std::end(kHarmless);
      });
  if (!ok) return std::nullopt;
  return box;
}

bool PlainStrokes::Add(std::string_view element) {
  Stroke s;
  std::uint8_t rgb[3];
  long width = 0;
  if (!Eat(element, "<path fill=\"none\" stroke=\"") || !EatColour(element, rgb) ||
      !Eat(element, " stroke-width=\"") || !EatWhole(element, width) || width <= 0 ||
      !Eat(element, "\" stroke-linejoin=\"round\" d=\"M "))
    return false;
  s.red = rgb[0];
  s.green = rgb[1];
  s.blue = rgb[2];
  s.width = static_cast<double>(width);
  s.first = points_.size();
  bool ok = EatPoint(element, points_) && Eat(element, " L");
  while (ok && Eat(element, " ")) {
    if (element.starts_with('"')) break;  // a blank before the closing quote
    ok = EatPoint(element, points_);
  }
  s.count = (points_.size() - s.first) / 2;
  if (!ok || s.count < 2 || element != "\"/>") {
    points_.resize(s.first);
    return false;
  }
  strokes_.push_back(s);
  return true;
}

void PlainStrokes::Draw(cairo_t* cr, const double viewport[4], const PlainViewBox& view_box) const {
  // The root's viewport: its origin, a clip to it, and the viewBox fitted into it centred with
  // its proportions kept, computed in the order librsvg computes them.
  const double vp_width = viewport[2], vp_height = viewport[3];
  cairo_translate(cr, viewport[0], viewport[1]);
  cairo_rectangle(cr, 0, 0, vp_width, vp_height);
  cairo_clip(cr);
  const double factor = std::min(vp_width / view_box.width, vp_height / view_box.height);
  const double w = view_box.width * factor, h = view_box.height * factor;
  const double x0 = 0.0 + (vp_width - w) / 2.0, y0 = 0.0 + (vp_height - h) / 2.0;
  const double x1 = x0 + w, y1 = y0 + h;
  cairo_matrix_t to_view_box;
  cairo_matrix_init(&to_view_box, (x1 - x0) / view_box.width, 0, 0, (y1 - y0) / view_box.height, x0,
                    y0);
  cairo_transform(cr, &to_view_box);

  cairo_set_miter_limit(cr, 4.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  for (const Stroke& s : strokes_) {
    const double* p = points_.data() + s.first;
    cairo_new_path(cr);
    cairo_move_to(cr, p[0], p[1]);
    for (std::size_t k = 1; k < s.count; ++k) cairo_line_to(cr, p[2 * k], p[2 * k + 1]);
    cairo_set_line_width(cr, s.width);
    cairo_set_source_rgba(cr, s.red / 255.0, s.green / 255.0, s.blue / 255.0, 1.0);
    cairo_stroke(cr);
  }
}

}  // namespace vantora
