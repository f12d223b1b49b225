/*
 * Builds the two fixed SVG base drawings as CR LF separated text from constant tables: the
 * three-panel Ig drawing and the FLC-kappa drawing with its three reference curves. Every line
 * passes through a small Lines writer, and each Write helper starts exactly one line of it.
 * DiagramBaseDrawing and FlckBaseDrawing generate their text on first use and hand out views of
 * it. InitialIgDocument splits the Ig drawing back into lines and inserts axis titles at fixed
 * line indices, so the Ig drawing's line count and order are part of what it depends on.
 */
#include "diagrams/base_drawing.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "diagrams/geometry.h"
#include "diagrams/svg_text.h"

namespace vantora {

namespace {

using svg::AppendInt;

// A text written line by line, CR LF after each line.
class Lines {
 public:
  // Starts a line; the pieces appended to the returned text form it.
  std::string& Begin() {
    // The CR LF is written before a new line rather than after the old one, so the current line
    // stays open for appending until the next Begin. The returned reference is the whole text, so
    // anything appended through an older reference after a later Begin lands on the newer line.
    if (open_) text_ += svg::kCrLf;
    open_ = true;
    return text_;
  }
  void Line(std::string_view line) { Begin() += line; }
  // Each empty line is a Line of its own: Empty(2) between lines A and B gives A, two empty lines,
  // then B.
  void Empty(int count = 1) {
    for (int i = 0; i < count; ++i) Line("");
  }
  // A writer that wrote any line ends its text with CR LF; one that wrote none returns "". The
  // text is moved out, so the writer's content is unspecified afterwards.
  std::string Finish() {
    if (open_) text_ += svg::kCrLf;
    open_ = false;
    return std::move(text_);
  }

 private:
  std::string text_;
  bool open_ = false;
};

struct Header {
  std::string_view width, height, view_box, stroke_width, line_join;
};

// Writes three lines: the XML declaration, the DOCTYPE and the opening svg tag. The header's
// values are inserted unescaped, and the closing tag is left to the caller.
void WriteHeader(Lines& lines, const Header& h) {
  lines.Line(R"~(<?xml version="1.0" encoding="UTF-8"?>)~");
  lines.Line(R"~(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" )~"
             R"~("http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)~");
  std::string& l = lines.Begin();
  l += R"~(<svg width=")~";
  l += h.width;
  l += R"~(" height=")~";
  l += h.height;
  l += R"~(" viewBox=")~";
  l += h.view_box;
  l += R"~(" version="1.1" xmlns="http://www.w3.org/2000/svg" )~"
       R"~(xmlns:xlink="http://www.w3.org/1999/xlink" stroke-width=")~";
  l += h.stroke_width;
  l += R"~(" stroke-linejoin=")~";
  l += h.line_join;
  l += R"~(" xml:space="preserve">)~";
}

// ---- Ig base drawing -------------------------------------------------------------------------

struct Panel {
  IGX_art art;
  std::string_view name;
  std::int64_t top;
  std::int64_t baseline;
};
// Each panel's baseline is its top plus 1100, matching the 1100 by 1100 clip and frame rectangles
// drawn from that top at x 50.
constexpr Panel kPanels[] = {
    {I_IgG, "IgG", 50, 1150}, {I_IgA, "IgA", 1150, 2250}, {i_IgM, "IgM", 2250, 3350}};

struct Tick {
  double value;
  bool major;
};
// There is no y tick at 4.
constexpr Tick kYTicks[] = {
    {0.5, true}, {0.6, false}, {0.7, false}, {0.8, false}, {0.9, false}, {1, true},    {2, true},
    {3, false},  {5, true},    {6, false},   {7, false},   {8, false},   {9, false},   {10, true},
    {20, true},  {30, false},  {40, false},  {50, true},   {60, false},  {70, false},  {80, false},
    {90, false}, {100, true},  {110, false}, {120, false}, {130, false}, {140, false}, {150, true}};
// The same x ticks are drawn in all three panels, each rising from that panel's baseline.
constexpr Tick kXTicks[] = {{2, true},    {3, false},   {4, false},  {5, true},    {6, false},
                            {7, false},   {8, false},   {9, false},  {10, true},   {20, true},
                            {30, false},  {40, false},  {50, true},  {60, false},  {70, false},
                            {80, false},  {90, false},  {100, true}, {110, false}, {120, false},
                            {130, false}, {140, false}, {150, true}};

struct Label {
  double value;
  std::string_view text;
};
// The first label keeps its decimal comma: it is fixed text of the drawing.
constexpr Label kYLabels[] = {{0.5, "0,5"}, {1, "1"},   {2, "2"},     {5, "5"},    {10, "10"},
                              {20, "20"},   {50, "50"}, {100, "100"}, {150, "150"}};
constexpr Label kXLabels[] = {{5, "5"}, {10, "10"}, {20, "20"}, {50, "50"}, {100, "100"}};

// One straight path from (x1, y1) to (x2, y2). The width is attribute text, so callers pass
// strings such as "8", "4" or "10".
void WriteIgTick(Lines& lines, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                 std::string_view width) {
  std::string& l = lines.Begin();
  l += R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width=")~";
  l += width;
  l += R"~(" stroke-linejoin="round" d="M )~";
  AppendInt(l, x1);
  l += ',';
  AppendInt(l, y1);
  l += " L ";
  AppendInt(l, x2);
  l += ',';
  AppendInt(l, y2);
  l += R"~("/>)~";
}

// The unit note "x 10" with a raised, smaller "-3", anchored at its start at (x, y).
void WriteScaleNote(Lines& lines, std::int64_t x, std::int64_t y) {
  std::string& l = lines.Begin();
  l += R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
       R"~(sans-serif" font-size="50px" font-weight="normal" font-stretch="ultra-condensed">)~"
       R"~(<tspan class="TextPosition" x=")~";
  AppendInt(l, x);
  l += R"~(" y=")~";
  AppendInt(l, y);
  l += R"~(" text-anchor="start" ><tspan fill="rgb(0,0,0)" stroke="none">x 10<tspan )~"
       R"~(font-size="35px"  font-weight="60" dx="+5"   dy="-20" >-3</tspan></tspan></tspan>)~"
       R"~(</tspan></text> )~";
}

void WriteScaleLabel(Lines& lines, std::int64_t x, std::int64_t y, std::string_view anchor,
                     std::string_view text) {
  std::string& l = lines.Begin();
  l += R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
       R"~(sans-serif" font-size="50px" font-weight="40"><tspan class="TextPosition" x=")~";
  AppendInt(l, x);
  l += R"~(" y=")~";
  AppendInt(l, y);
  l += R"~(" text-anchor=")~";
  l += anchor;
  l += R"~(" ><tspan fill="rgb(0,0,0)" stroke="none">)~";
  l += text;
  l += "</tspan></tspan></tspan></text> ";
}

// The x position does not depend on the panel, so I_None is passed; for y the panel is passed on
// to wert_dot_y.
std::int64_t IgX(double q) { return Coordinate(wert_dot_x(q, I_None)); }
std::int64_t IgY(double q, IGX_art panel) { return Coordinate(wert_dot_y(q, panel)); }

// ---- FLC-kappa base drawing ------------------------------------------------------------------

// The FLC-kappa drawing's ticks are the Ig drawing's path with its own width.
void WriteFlckTick(Lines& lines, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                   std::int64_t y2) {
  WriteIgTick(lines, x1, y1, x2, y2, "80");
}

// A large "Q" followed by `sub` at 400px, shifted 50 units right, as the axis title.
void WriteFlckTitle(Lines& lines, std::int64_t x, std::int64_t y, std::string_view sub) {
  std::string& l = lines.Begin();
  l += R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
       R"~(sans-serif" font-size="900px" font-weight="600"><tspan class="TextPosition" x=")~";
  AppendInt(l, x);
  l += R"~(" y=")~";
  AppendInt(l, y);
  l += R"~(" text-anchor="start" ><tspan fill="rgb(0,0,0)" stroke="none">Q<tspan )~"
       R"~(font-size="400px"  font-weight="200" dx="+50">)~";
  l += sub;
  l += "</tspan></tspan></tspan></tspan></text> ";
}

// Ends inside the opening quote of the x attribute. Each caller appends the x value itself (a
// number, or the fixed "1500" or "1000"), then the closing quote and the rest.
constexpr std::string_view kFlckTextHead =
    R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
    R"~(sans-serif" font-size="300px" font-weight="400"><tspan class="TextPosition" x=")~";
constexpr std::string_view kFlckNoteHead =
    R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
    R"~(sans-serif" font-size="250px" font-weight="400"><tspan class="TextPosition" x=")~";
constexpr std::string_view kFlckNoteTail =
    R"~(<tspan fill="rgb(0,0,0)" stroke="none">x10<tspan font-size="150px" dy="-100">-3</tspan>)~"
    R"~(</tspan></tspan></tspan></text> )~";

// The labels are right-aligned at x 1500, left of the tick ends at 1700 and 1800 and of the axis
// at 2000.
void WriteFlckYLabel(Lines& lines, std::int64_t y, std::string_view text) {
  std::string& l = lines.Begin();
  l += kFlckTextHead;
  l += R"~(1500" y=")~";
  AppendInt(l, y);
  l += R"~(" text-anchor="end" ><tspan fill="rgb(0,0,0)" stroke="none">)~";
  l += text;
  l += "</tspan></tspan></tspan></text> ";
}

void WriteFlckXLabel(Lines& lines, std::int64_t x, std::string_view text) {
  std::string& l = lines.Begin();
  l += kFlckTextHead;
  AppendInt(l, x);
  l += R"~(" y="20700"><tspan fill="rgb(0,0,0)" stroke="none">)~";
  l += text;
  l += "</tspan></tspan></tspan></text> ";
}

void WriteFlckYNote(Lines& lines, std::int64_t y) {
  std::string& l = lines.Begin();
  l += kFlckNoteHead;
  l += R"~(1000" y=")~";
  AppendInt(l, y);
  l += R"~(" text-anchor="start" >)~";
  l += kFlckNoteTail;
}

void WriteFlckXNote(Lines& lines) {
  std::string& l = lines.Begin();
  l += kFlckNoteHead;
  l += R"~(7500" y="20650">)~";
  l += kFlckNoteTail;
}

struct FlckCurve {
  double a, b, c;
  std::string_view width;
  std::string_view dash;
};
// At QAlb 1 the upper curve gives 3.27 * sqrt(1 + 33) - 8.2 = 3.27 * 5.831 - 8.2 ≈ 10.87, the mean
// 1.95 * 5.831 - 4.85 ≈ 6.52, and the lower 0.78 * 5.831 - 2.0 ≈ 2.55.
constexpr FlckCurve kFlckCurves[] = {
    {3.27, 33, 8.2, "80", ""},          // upper limit QLim
    {1.95, 33, 4.85, "80", "100,250"},  // mean
    {0.78, 33, 2.0, "40", ""},          // lower limit
};

// One path per curve, with points at whole QAlb values from 1 to 150 and QKappa = a * sqrt(QAlb² +
// b) - c. Because the first point is written twice, the path holds 151 points, and its first
// segment has zero length.
void WriteFlckCurve(Lines& lines, const FlckScale& s, const FlckCurve& c) {
  std::string& l = lines.Begin();
  l += R"~(<path fill="none" stroke=" rgb(0,0,0) " stroke-width=")~";
  l += c.width;
  l += R"~(" stroke-linejoin="round"  stroke-dasharray=")~";
  l += c.dash;
  l += R"~(" d="M )~";
  auto point = [&](double q_alb) {
    const double q = c.a * std::sqrt(q_alb * q_alb + c.b) - c.c;
    l += ' ';
    AppendInt(l, FlckX(s, q_alb));
    l += ',';
    AppendInt(l, FlckPointY(s, q));
    l += ' ';
  };
  // QAlb 1 opens the path and is drawn again as the first point of the line.
  point(1);
  l += "  L ";
  // Integer steps mean the curve is straight between neighbouring whole QAlb values, and nothing
  // is drawn past 150.
  for (int q_alb = 1; q_alb <= 150; ++q_alb) {
    l += ' ';
    point(q_alb);
  }
  l += R"~( "/>)~";
}

enum class YExtra { kNone, kLabel, kNote };
struct FlckYEntry {
  double q;
  bool major;
  YExtra extra;
  std::string_view text;
};
// The table is written in order. Major ticks reach 300 units left of the axis at 2000 (to 1700),
// minor ones 200 (to 1800). A label entry adds its text at the tick's height, and the 1500 entry
// puts the "x10-3" note there instead of a label.
constexpr FlckYEntry kFlckY[] = {
    {2, false, YExtra::kLabel, "2"},      {3, false, YExtra::kNone, ""},
    {4, false, YExtra::kNone, ""},        {5, false, YExtra::kLabel, "5"},
    {6, false, YExtra::kNone, ""},        {7, false, YExtra::kNone, ""},
    {8, false, YExtra::kNone, ""},        {9, false, YExtra::kNone, ""},
    {10, true, YExtra::kLabel, "10"},     {15, false, YExtra::kNone, ""},
    {20, true, YExtra::kLabel, "20"},     {25, false, YExtra::kNone, ""},
    {30, false, YExtra::kNone, ""},       {40, false, YExtra::kNone, ""},
    {50, true, YExtra::kLabel, "50"},     {60, false, YExtra::kNone, ""},
    {70, false, YExtra::kNone, ""},       {80, false, YExtra::kNone, ""},
    {90, false, YExtra::kNone, ""},       {100, true, YExtra::kLabel, "100"},
    {150, true, YExtra::kLabel, "150"},   {200, true, YExtra::kLabel, "200"},
    {500, true, YExtra::kLabel, "500"},   {800, true, YExtra::kLabel, "800"},
    {1000, true, YExtra::kLabel, "1000"}, {1500, true, YExtra::kNote, ""},
    {2000, true, YExtra::kLabel, "2000"},
};

enum class XKind { kMinor, kMajor, kLabel, kNote };
struct FlckXEntry {
  XKind kind;
  double q;               // QAlb of a tick
  std::int64_t label_x;   // x of a label
  std::string_view text;  // text of a label
};
// The table is written in order, so each label comes just before its tick in the output. A label's
// x is a fixed number, not derived from a QAlb; its q is unused. The single note entry writes the
// axis note at its own fixed place, 7500, 20650.
constexpr FlckXEntry kFlckX[] = {
    {XKind::kMinor, 1.5, 0, ""},    {XKind::kLabel, 0, 2000, "1"},
    {XKind::kMajor, 1, 0, ""},      {XKind::kLabel, 0, 3100, "2"},
    {XKind::kMajor, 2, 0, ""},      {XKind::kMinor, 3, 0, ""},
    {XKind::kMinor, 4, 0, ""},      {XKind::kLabel, 0, 4650, "5"},
    {XKind::kMajor, 5, 0, ""},      {XKind::kMinor, 6, 0, ""},
    {XKind::kMinor, 7, 0, ""},      {XKind::kMinor, 8, 0, ""},
    {XKind::kMinor, 9, 0, ""},      {XKind::kLabel, 0, 5750, "10"},
    {XKind::kMajor, 10, 0, ""},     {XKind::kMinor, 15, 0, ""},
    {XKind::kLabel, 0, 6880, "20"}, {XKind::kMajor, 20, 0, ""},
    {XKind::kNote, 0, 0, ""},       {XKind::kMinor, 30, 0, ""},
    {XKind::kMinor, 40, 0, ""},     {XKind::kLabel, 0, 8550, "50"},
    {XKind::kMajor, 50, 0, ""},     {XKind::kMinor, 60, 0, ""},
    {XKind::kMinor, 70, 0, ""},     {XKind::kMinor, 80, 0, ""},
    {XKind::kMinor, 90, 0, ""},     {XKind::kLabel, 0, 9500, "100"},
    {XKind::kMajor, 100, 0, ""},    {XKind::kLabel, 0, 10250, "150"},
    {XKind::kMajor, 150, 0, ""},
};

// Splits a text at each CR LF; a last line ending with CR LF adds no empty entry.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // An empty text gives no entries, and a final CR LF adds none. Empty lines inside the text, as
  // in "a\r\n\r\nb", each give an empty entry, so the indices match the lines the writer wrote.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find(svg::kCrLf);
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + svg::kCrLf.size());
  }
  return lines;
}

}  // namespace

// A 1200 by 3400 view box on a 120 mm by 340 mm page, so one unit is 0.1 mm, with the three panels
// stacked from top to bottom.
std::string GenerateDiagramBaseDrawing() {
  Lines lines;
  WriteHeader(lines, {"120mm", "340mm", "0 0 1200 3400", "1", "miter"});
  lines.Line("<defs>");
  for (const Panel& p : kPanels) {
    std::string& l = lines.Begin();
    l += p.art == I_IgG ? "    " : "   ";
    l += R"~(<clipPath ID="clip)~";
    l += p.name;
    l += R"~(" >)~";
    std::string& r = lines.Begin();
    r += R"~(    <rect x="50" y=")~";
    AppendInt(r, p.top);
    r += R"~(" width="1100" height="1100"/>)~";
    lines.Line("    </clipPath>");
  }
  lines.Line("</defs>");
  for (const Panel& p : kPanels) {
    std::string& l = lines.Begin();
    l += R"~(<rect x="50" y=")~";
    AppendInt(l, p.top);
    l += R"~(" width="1100" height="1100")~";
    // Each frame rectangle's tag is split over two lines, and both count in the line layout
    // InitialIgDocument indexes.
    lines.Line(R"~(stroke="black" stroke-dasharray="1" stroke-width="10"  fill="white" />)~");
  }
  lines.Line(R"~(<use clip-path="url(clipIgG)"    />)~");
  lines.Empty(2);

  for (const Panel& p : kPanels) {
    WriteScaleNote(lines, 210, p.top + 80);
    WriteScaleNote(lines, 720, p.top + 1000);
    lines.Empty();
  }
  // This blank line is index 32 of the finished drawing, the first line InitialIgDocument copies
  // after its titles.
  lines.Empty();

  for (const Panel& p : kPanels) {
    for (const Tick& t : kYTicks) {
      const std::int64_t y = IgY(t.value, p.art);
      // The frame's left edge is at 50: major y ticks run 30 units inward (to 80) with width 8,
      // minor ones 20 units (to 70) with width 4.
      WriteIgTick(lines, 50, y, t.major ? 80 : 70, y, t.major ? "8" : "4");
    }
    lines.Empty(p.art == i_IgM ? 5 : 1);
  }

  for (const Panel& p : kPanels) {
    for (const Label& l : kYLabels)
      WriteScaleLabel(lines, 110, IgY(l.value, p.art), "start", l.text);
    lines.Empty();
  }

  for (const Panel& p : kPanels) {
    for (const Tick& t : kXTicks) {
      const std::int64_t x = IgX(t.value);
      // The ticks rise from the baseline, 40 units for major ones and 20 for minor ones.
      WriteIgTick(lines, x, p.baseline, x, p.baseline - (t.major ? 40 : 20), t.major ? "10" : "4");
    }
    lines.Empty();
  }

  for (const Panel& p : kPanels) {
    // The x label "2" is placed at the fixed x 140, 10 units higher than the labels taken from
    // kXLabels.
    WriteScaleLabel(lines, 140, p.baseline - 50, "middle", "2");
    for (const Label& l : kXLabels)
      WriteScaleLabel(lines, IgX(l.value), p.baseline - 60, "middle", l.text);
    lines.Empty(p.art == I_IgA ? 1 : 2);
  }
  return lines.Finish();
}

// Frame from (2000, 7182) to (10511, 20000), then the titles, the axes, the y ticks and labels,
// the x ticks and labels, and last the three reference curves.
std::string GenerateFlckBaseDrawing() {
  const FlckScale s = ComputeFlckScale();
  Lines lines;
  WriteHeader(lines, {"220mm", "220mm", "0 0 12000 22000", "28.222", "round"});
  lines.Line(R"~(<polyline points="2000,7182 10511,7182 10511,20000 2000,20000 2000,7182" )~"
             R"~(style="fill:white;stroke:black;stroke-width:5;opacity:1.0" />)~");
  lines.Empty(3);
  WriteFlckTitle(lines, 2500, 8123, "Kappa");
  WriteFlckTitle(lines, 9000, 19353, "Alb");
  lines.Empty(3);
  // The left axis is drawn as one width-80 tick along the frame's whole height; the bottom axis
  // follows as a fixed path.
  WriteFlckTick(lines, 2000, 7182, 2000, 20000);
  lines.Line(R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="80" )~"
             R"~(stroke-linejoin="round" d="M2000,20000 L 10511,20000"/>)~");
  for (const FlckYEntry& e : kFlckY) {
    const std::int64_t y = FlckTickY(s, e.q);
    WriteFlckTick(lines, 2000, y, e.major ? 1700 : 1800, y);
    if (e.extra == YExtra::kLabel) WriteFlckYLabel(lines, y, e.text);
    if (e.extra == YExtra::kNote) WriteFlckYNote(lines, y);
  }
  for (const FlckXEntry& e : kFlckX) {
    switch (e.kind) {
      case XKind::kMinor:
      case XKind::kMajor: {
        const std::int64_t x = FlckX(s, e.q);
        WriteFlckTick(lines, x, 20000, x, e.kind == XKind::kMajor ? 20300 : 20200);
        break;
      }
      case XKind::kLabel:
        WriteFlckXLabel(lines, e.label_x, e.text);
        break;
      case XKind::kNote:
        WriteFlckXNote(lines);
        break;
    }
  }
  lines.Empty(3);
  for (const FlckCurve& c : kFlckCurves) WriteFlckCurve(lines, s, c);
  lines.Empty(2);
  return lines.Finish();
}

std::string_view DiagramBaseDrawing() {
  // Generated on the first call and kept for the rest of the run. The language initialises the
  // static only once, even when first calls overlap, and the returned view stays valid throughout.
  static const std::string text = GenerateDiagramBaseDrawing();
  return text;
}

std::string_view FlckBaseDrawing() {
  static const std::string text = GenerateFlckBaseDrawing();
  return text;
}

std::string InitialIgDocument() {
  // The drawing has 249 lines. Indices 0 to 31 are the header, the defs, the panel frames, the use
  // line, two blank lines and the scale notes. The indexing needs at least 248 lines; any change
  // to the drawing's line layout moves where the titles land.
  const std::vector<std::string_view> base = SplitLines(DiagramBaseDrawing());
  Lines lines;
  for (std::size_t i = 0; i < 32; ++i) lines.Line(base[i]);
  // `y_piece` is passed to AppendAxisTitle as raw attribute text that begins with a quote; each
  // title line ends with a blank.
  auto title = [&lines](std::int64_t x, std::string_view y_piece, std::string_view sub) {
    std::string& l = lines.Begin();
    svg::AppendAxisTitle(l, x, y_piece, sub, "end");
    l += ' ';
  };
  title(450, R"~(" y="300)~", "IgG");
  title(1082, R"~(" y="985)~", "Alb");
  // A line holding a single blank, then an empty line, separates the IgG titles from the IgA ones.
  lines.Line(" ");
  lines.Empty();
  title(450, R"~(" y="1400)~", "IgA");
  title(1082, R"~(" y="2085)~", "Alb");
  lines.Empty();
  title(450, R"~(" y="2500)~", "IgM");
  title(1082, R"~(" y="3185)~", "Alb");
  // The copy stops before index 248, the second of the two blank lines after the IgM x labels. Its
  // place is taken by the "80%" text and the closing lines.
  for (std::size_t i = 32; i < 248; ++i) lines.Line(base[i]);
  lines.Line(R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation )~"
             R"~(Sans, sans-serif" font-size="50px" font-weight="40"><tspan class="TextPosition" )~"
             R"~(x="500" y="140" text-anchor="start" ><tspan fill="rgb(0,0,0)" stroke="none">)~"
             R"~(80%</tspan></tspan></tspan></text>)~");
  lines.Empty(3);
  // The closing tag is followed by an empty line, so the document ends with two CR LF pairs after
  // "</svg>".
  lines.Line("</svg>");
  lines.Empty();
  return lines.Finish();
}

}  // namespace vantora
