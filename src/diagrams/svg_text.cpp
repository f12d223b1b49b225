/*
 * Writes SVG fragments into one growing string. Integers go through std::to_chars. Each path is a
 * fixed head ending in d="M , then the points from PointList, then kPathEnd written by Close().
 * Text labels join literal markup with pieces from the caller that carry their own quotes where
 * noted.
 */
#include "diagrams/svg_text.h"

#include <charconv>

namespace vantora::svg {

// An int64 needs at most 20 characters (its minimum, with the sign), so the 24-byte buffer always
// suffices and the error code of the result is not checked.
void AppendInt(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Each point is written into buf_. When fewer than 48 bytes remain, the buffer is first appended
// to out_. After the head's "M ", Add(10,20) then Add(30,40) gives "M 10,20 L 30,40 ": only the
// first point is followed by "L ".
void PointList::Add(std::int64_t x, std::int64_t y) {
  // Two numbers of at most 20 characters, the comma, the blank and " L " fit in 48.
  if (sizeof buf_ - used_ < 48) Flush();
  char* p = buf_ + used_;
  p = std::to_chars(p, p + 20, x).ptr;
  *p++ = ',';
  p = std::to_chars(p, p + 20, y).ptr;
  *p++ = ' ';
  if (first_) {
    *p++ = 'L';
    *p++ = ' ';
    first_ = false;
  }
  used_ = static_cast<std::size_t>(p - buf_);
}

// Flush empties the buffer before kPathEnd goes out, so the destructor's later Flush appends
// nothing a second time.
void PointList::Close() {
  Flush();
  out_ += kPathEnd;
}

void PointList::Flush() {
  out_.append(buf_, used_);
  used_ = 0;
}

void AppendPlainCurveHead(std::string& out, std::string_view width) {
  out += R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width=")~";
  out += width;
  out += R"~(" stroke-linejoin="round" d="M )~";
}

void AppendDropLineHead(std::string& out) {
  out +=
      R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="10" stroke-linejoin="round" d="M )~";
}

void AppendColouredPathHead(std::string& out, std::string_view colour, std::string_view width) {
  out += R"~(<path fill="none" stroke=")~";
  out += colour;
  out += R"~(" stroke-width=")~";
  out += width;
  out += R"~(" stroke-linejoin="round" d="M )~";
}

void AppendFilledMarkerHead(std::string& out, std::string_view fill) {
  out += "<path fill=";
  out += fill;
  out += R"~( stroke="rgb(0,0,0)" stroke-width="10" stroke-linejoin="round" d="M )~";
}

void AppendCircleMarker(std::string& out, std::int64_t cx, std::int64_t cy, std::int64_t r) {
  out += R"~(<circle cx =")~";
  AppendInt(out, cx);
  out += R"~(" cy =")~";
  AppendInt(out, cy);
  out += R"~(" r=")~";
  AppendInt(out, r);
  out += R"~( "/>)~";
}

// y_piece must close the quote of x and leave the quote of y open, because the next literal starts
// with that closing quote.
void AppendAxisTitle(std::string& out, std::int64_t x, std::string_view y_piece,
                     std::string_view sub, std::string_view anchor) {
  out += R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
         R"~(sans-serif" font-size="120px" font-weight="100"><tspan class="TextPosition" x=")~";
  AppendInt(out, x);
  out += y_piece;
  out += R"~(" text-anchor=")~";
  out += anchor;
  out += R"~(" ><tspan fill="rgb(0,0,0)" stroke="none">Q<tspan font-size="60px"  )~"
         R"~(font-weight="60" dx="-5">)~";
  out += sub;
  out += "</tspan></tspan></tspan></tspan></text>";
}

// Here y_piece must also supply the closing quote of y, since the literal after it starts with a
// blank.
void AppendPercentLabel(std::string& out, std::string_view x, std::string_view y_piece,
                        std::string_view digits) {
  out += R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
         R"~(sans-serif" font-size="35px" font-weight="40"><tspan class="TextPosition" x=")~";
  out += x;
  out += y_piece;
  out += R"~( text-anchor="start" ><tspan fill="rgb(0,0,0)" stroke="none">)~";
  out += digits;
  out += "%</tspan></tspan></tspan></text>";
}

}  // namespace vantora::svg
