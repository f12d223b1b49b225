// The texts of the generated SVG fragments and how numbers and point lists are written in them.
//
// Generated fragments carry integers only (plain decimal, '-' for negatives, no grouping), so a
// document never depends on the user's decimal separator. Every function appends to `out`; a
// document is built by appending pieces to one growing text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantora::svg {

// Line end between the entries of a document (and after the last one).
inline constexpr std::string_view kCrLf = "\r\n";
// Line end inside a generated block: a single CR, ordinary XML white space.
inline constexpr char kCr = '\r';

// Closes every path of the Ig diagram directly after its last point.
inline constexpr std::string_view kPathEnd = "\"/>";

// Appends v in plain decimal.
void AppendInt(std::string& out, std::int64_t v);

// Writes the points of a path's d attribute: the first as "x,y L ", every further one "x,y ".
// Close() writes what is buffered and the path's end. Points are gathered in a small buffer
// first: the curves of one drawing hold some 26,000 of them.
class PointList {
 public:
  explicit PointList(std::string& out) : out_(out) {}
  PointList(const PointList&) = delete;
  PointList& operator=(const PointList&) = delete;
  ~PointList() { Flush(); }

  void Add(std::int64_t x, std::int64_t y);
  // Writes the buffered points and kPathEnd.
  void Close();

 private:
  void Flush();

  std::string& out_;
  bool first_ = true;
  std::size_t used_ = 0;
  char buf_[4096];
};

// Heads of the Ig diagram's paths, each ending with d="M ; a point list and kPathEnd follow.
void AppendPlainCurveHead(std::string& out, std::string_view width);
void AppendDropLineHead(std::string& out);
void AppendColouredPathHead(std::string& out, std::string_view colour, std::string_view width);
// `fill` carries its own double quotes: "\"black\"" or "\"white\"".
void AppendFilledMarkerHead(std::string& out, std::string_view fill);

// The circle marker, written with blanks before the equals signs of cx and cy and after the
// radius, and no fill (black by default).
void AppendCircleMarker(std::string& out, std::int64_t cx, std::int64_t cy, std::int64_t r);

// An axis title "Q" with subscript `sub` at x. `y_piece` is the text between the x value and the
// anchor, e.g. "\" y=\"300". `anchor` is "start" for the generated titles.
void AppendAxisTitle(std::string& out, std::int64_t x, std::string_view y_piece,
                     std::string_view sub, std::string_view anchor = "start");

// A percent label: `x` is fixed text, `y_piece` e.g. "\" y=\"140\"", `digits` e.g. "80".
void AppendPercentLabel(std::string& out, std::string_view x, std::string_view y_piece,
                        std::string_view digits);

}  // namespace vantora::svg
