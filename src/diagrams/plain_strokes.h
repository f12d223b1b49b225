// Plain strokes: the one kind of element that makes up most of a diagram, drawn straight onto
// a cairo surface instead of through librsvg. A diagram's age area alone is some two thousand
// short lines; librsvg reads, styles and measures each of them as an element, which costs more
// than the drawing itself. The element form is exactly
//
//   <path fill="none" stroke="COLOUR" stroke-width="N" stroke-linejoin="round" d="M x,y L x,y …"/>
//
// with COLOUR one of black, lightgrey or rgb(r,g,b), N and every coordinate a whole number, and
// one move followed by lines. Drawn with the calls librsvg makes for such an element, in the
// coordinate system it sets up for the document's root, the pixels are the same; anything
// else is left to librsvg.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantora {

// The user space a root element sets up: its viewBox, from (0, 0).
struct PlainViewBox {
  double width = 0;
  double height = 0;
};

// The viewBox of a root start tag ("<svg …>") under which plain strokes keep their meaning:
// nothing on it that strokes would inherit or that groups its content (only width, height,
// viewBox "0 0 W H" with whole numbers, version, xmlns, xmlns:xlink, xml:space and the stroke
// width and line join that every plain stroke sets for itself). nullopt otherwise.
std::optional<PlainViewBox> PlainRootViewBox(std::string_view root_tag);

// A run of plain strokes, in the order they are painted.
class PlainStrokes {
 public:
  // Adds `element` (its whole text, "<path" to "/>") when it is a plain stroke; false and
  // nothing added otherwise.
  bool Add(std::string_view element);
  std::size_t size() const { return strokes_.size(); }
  bool empty() const { return strokes_.empty(); }

  // Paints the run onto `cr`'s target, as rendering a document with this root into `viewport`
  // (device pixels) paints it.
  void Draw(cairo_t* cr, const double viewport[4], const PlainViewBox& view_box) const;

 private:
  struct Stroke {
    std::uint8_t red = 0, green = 0, blue = 0;
    double width = 0;
    std::size_t first = 0;  // index of its first x in points_
    std::size_t count = 0;  // points
  };
  std::vector<Stroke> strokes_;
  std::vector<double> points_;  // x, y, x, y …
};

}  // namespace vantora
