#include "diagrams/case_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/limits.h"
#include "diagrams/base_drawing.h"
#include "diagrams/geometry.h"
#include "diagrams/ig_diagram.h"
#include "diagrams/svg_text.h"

namespace vantora {

namespace {

constexpr IGX_art kPanels[] = {I_IgG, I_IgA, i_IgM};
constexpr std::int64_t kPanelStep = 1100;  // the panels are stacked 1100 units apart

// The panel geometry, for the IgG panel; the others lie kPanelStep and twice that lower.
constexpr std::int64_t kPlotLeft = 205;    // right of the tick labels of the y axis
constexpr std::int64_t kPlotRight = 1145;  // the right frame
constexpr std::int64_t kPlotTop = 160;     // below the frame's top and the percent labels
constexpr std::int64_t kAxisY = 1040;      // where drop lines meet the QAlb axis

constexpr std::int64_t kMarkerHalf = 25;  // markers are 50 units wide
constexpr int kNumberSize = 56;
constexpr int kLegendSize = 52;
constexpr std::int64_t kLegendStep = 62;

std::int64_t PanelShift(IGX_art panel) {
  return panel == I_IgG ? 0 : panel == I_IgA ? kPanelStep : 2 * kPanelStep;
}

std::vector<std::string_view> SplitLine(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return cells;
}

bool ReadNumber(std::string_view t, double* out) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\r')) t.remove_suffix(1);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
  return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

double PanelQuotient(const CasePoint& p, IGX_art panel) {
  return panel == I_IgG ? p.q_igg : panel == I_IgA ? p.q_iga : p.q_igm;
}

std::string EscapeText(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Room a bold text of Liberation Sans takes, generously: digits and most letters are about 0.6
// of the font size wide, capitals and digits 0.72 high.
std::int64_t TextWidth(std::string_view text, int size) {
  return static_cast<std::int64_t>(std::ceil(0.6 * size * static_cast<double>(text.size())));
}
PictureBox TextBox(std::int64_t x, std::int64_t baseline, std::string_view text, int size) {
  return {x - 6, baseline - size * 3 / 4 - 6, x + TextWidth(text, size) + 6, baseline + 8};
}

bool Overlap(const PictureBox& a, const PictureBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
bool Crosses(const PictureLayout::Line& l, const PictureBox& b) {
  const PictureBox span{std::min(l.x0, l.x1), std::min(l.y0, l.y1), std::max(l.x0, l.x1) + 1,
                        std::max(l.y0, l.y1) + 1};
  return Overlap(span, b);
}
bool Inside(const PictureBox& b, const PictureBox& area) {
  return b.x0 >= area.x0 && b.x1 <= area.x1 && b.y0 >= area.y0 && b.y1 <= area.y1;
}

// Upper limit, its multiples and lower limit of a panel, as the diagram draws them, sampled
// densely enough to tell whether a text would sit on one of them.
struct PanelCurves {
  std::vector<std::pair<std::int64_t, std::int64_t>> points;
  double (*upper)(double);
  double (*lower)(double);
  double lower_from;
};

PanelCurves CurvesOf(IGX_art panel) {
  PanelCurves c;
  c.upper = panel == I_IgG ? FIgGu : panel == I_IgA ? FIgAu : FIgMu;
  c.lower = panel == I_IgG ? FIgGl : panel == I_IgA ? FIgAl : FIgMl;
  c.lower_from = panel == I_IgG ? 2.5 : panel == I_IgA ? 5.5 : 22;
  const double upper_from = panel == i_IgM ? 0.1 : 1.6;
  for (double factor : {1.0, 1.2, 1 / 0.6, 2.5, 5.0}) {
    for (double q = upper_from; q <= 150; q *= 1.01) {
      const double v = factor * c.upper(q);
      if (v > 150) continue;
      c.points.emplace_back(Coordinate(wert_dot_x(q, panel)), Coordinate(wert_dot_y(v, panel)));
    }
  }
  for (double q = c.lower_from; q <= 150; q *= 1.01)
    c.points.emplace_back(Coordinate(wert_dot_x(q, panel)),
                          Coordinate(wert_dot_y(c.lower(q), panel)));
  return c;
}

const PanelCurves& Curves(IGX_art panel) {
  static const PanelCurves kCurves[] = {CurvesOf(I_IgG), CurvesOf(I_IgA), CurvesOf(i_IgM)};
  return kCurves[PanelShift(panel) / kPanelStep];
}

int CurvePointsIn(const PictureBox& b, IGX_art panel) {
  int n = 0;
  for (auto [x, y] : Curves(panel).points) n += x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
  return n;
}

// Whether a box reaches into the reference band between the lower and the upper curve, where
// the age line's grey shading lies.
bool InBand(const PictureBox& b, IGX_art panel) {
  const PanelCurves& c = Curves(panel);
  for (double q = 1.6; q <= 150; q *= 1.02) {
    const std::int64_t x = Coordinate(wert_dot_x(q, panel));
    if (x < b.x0 || x >= b.x1) continue;
    const std::int64_t top = Coordinate(wert_dot_y(c.upper(q), panel));
    const std::int64_t bottom =
        q >= c.lower_from ? Coordinate(wert_dot_y(c.lower(q), panel)) : kAxisY + PanelShift(panel);
    if (b.y0 < bottom && top < b.y1) return true;
  }
  return false;
}

PictureBox PlotArea(IGX_art panel) {
  const std::int64_t dy = PanelShift(panel);
  return {kPlotLeft, kPlotTop + dy, kPlotRight, kAxisY + dy};
}

// The drop lines of a point: to the left as far as the tick labels, down to the QAlb axis, each
// ending before a text of the drawing it would run through.
void AddDropLines(PictureLayout& layout, const PictureLayout::Mark& m,
                  const std::vector<PictureBox>& texts) {
  std::int64_t left = kPlotLeft;
  std::int64_t bottom = kAxisY + PanelShift(m.panel);
  for (const PictureBox& t : texts) {
    if (t.y0 <= m.y && m.y < t.y1 && t.x1 <= m.x - kMarkerHalf) left = std::max(left, t.x1 + 4);
    if (t.x0 <= m.x && m.x < t.x1 && t.y0 >= m.y + kMarkerHalf) bottom = std::min(bottom, t.y0 - 4);
  }
  if (left < m.x - kMarkerHalf) layout.lines.push_back({left, m.y, m.x - kMarkerHalf, m.y});
  if (m.y + kMarkerHalf < bottom) layout.lines.push_back({m.x, m.y + kMarkerHalf, m.x, bottom});
}

// A line that a text could not avoid is interrupted there: the text stays clear of it.
void CutLines(std::vector<PictureLayout::Line>& lines, const PictureBox& text) {
  constexpr std::int64_t kGap = 4, kShortest = 10;
  std::vector<PictureLayout::Line> kept;
  auto keep = [&](PictureLayout::Line l) {
    if (std::max(l.x1 - l.x0, l.y1 - l.y0) >= kShortest) kept.push_back(l);
  };
  for (const PictureLayout::Line& l : lines) {
    if (!Crosses(l, text)) {
      kept.push_back(l);
    } else if (l.y0 == l.y1) {
      keep({l.x0, l.y0, text.x0 - kGap, l.y1});
      keep({text.x1 + kGap, l.y0, l.x1, l.y1});
    } else {
      keep({l.x0, l.y0, l.x1, text.y0 - kGap});
      keep({l.x0, text.y1 + kGap, l.x1, l.y1});
    }
  }
  lines = std::move(kept);
}

// Legend texts, one a labelled point: "2  day 12".
std::vector<std::pair<std::size_t, std::string>> LegendLines(const std::vector<CasePoint>& pts) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (!pts[i].label.empty()) lines.emplace_back(i, std::to_string(i + 1) + "  " + pts[i].label);
  return lines;
}

PictureBox LegendBoxAt(std::int64_t x, std::int64_t first_baseline,
                       const std::vector<std::pair<std::size_t, std::string>>& lines) {
  std::int64_t width = 0;
  for (const auto& l : lines) width = std::max(width, TextWidth(l.second, kLegendSize));
  const auto n = static_cast<std::int64_t>(lines.size());
  return {x - 16, first_baseline - kLegendSize * 3 / 4 - 14, x + width + 16,
          first_baseline + (n - 1) * kLegendStep + 20};
}

// The legend goes where it covers no point and meets as little as possible of curves, band and
// lines; among equals the first candidate wins, the IgG panel below its band first.
PictureBox PlaceLegend(const PictureLayout& layout, const std::vector<PictureBox>& texts,
                       const std::vector<std::pair<std::size_t, std::string>>& lines) {
  PictureBox best;
  long best_cost = -1;
  for (IGX_art panel : kPanels) {
    const std::int64_t dy = PanelShift(panel);
    for (std::int64_t y = 760; y >= 220; y -= 30) {
      for (std::int64_t x : {640, 560, 480, 720, 400, 320, 240, 800}) {
        const PictureBox box = LegendBoxAt(x, y + dy, lines);
        if (!Inside(box, PlotArea(panel))) continue;
        long cost = 0;
        for (const PictureLayout::Mark& m : layout.marks) cost += 1000 * Overlap(box, m.marker);
        for (const PictureBox& t : texts) cost += 300 * Overlap(box, t);
        for (const PictureLayout::Line& l : layout.lines) cost += 120 * Crosses(l, box);
        cost += 40 * InBand(box, panel) + 2 * CurvePointsIn(box, panel);
        if (best_cost < 0 || cost < best_cost) {
          best = box;
          best_cost = cost;
        }
        if (best_cost == 0) return best;
      }
    }
  }
  return best;
}

double Distance2(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  const double dx = static_cast<double>(x1 - x0), dy = static_cast<double>(y1 - y0);
  return dx * dx + dy * dy;
}

// A point's number goes beside it where it covers no marker, number, legend or line, and lies
// clearly nearer to its own point than to any other; the first of equal candidates wins.
PictureBox PlaceNumber(const PictureLayout& layout, std::size_t mark_index,
                       const std::vector<PictureBox>& placed,
                       const std::vector<PictureBox>& texts) {
  const PictureLayout::Mark& m = layout.marks[mark_index];
  const std::string text = std::to_string(m.point + 1);
  const std::int64_t w = TextWidth(text, kNumberSize);
  const std::int64_t gap = kMarkerHalf + 8;
  const std::pair<std::int64_t, std::int64_t> kOffsets[] = {{gap, -gap + 8},
                                                            {gap, 20},
                                                            {gap, gap + 40},
                                                            {-gap - w, -gap + 8},
                                                            {-w / 2, -gap - 4},
                                                            {-gap - w, gap + 40},
                                                            {-w / 2, gap + 48},
                                                            {gap + 30, -gap - 20},
                                                            {-gap - w - 30, -gap - 20},
                                                            {gap + 30, gap + 60}};
  PictureBox best;
  long best_cost = -1;
  for (auto [dx, dy] : kOffsets) {
    const PictureBox box = TextBox(m.x + dx, m.y + dy, text, kNumberSize);
    const std::int64_t cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    const double own = Distance2(cx, cy, m.x, m.y);
    long cost = 0;
    for (const PictureLayout::Mark& other : layout.marks) {
      if (other.panel != m.panel) continue;
      cost += 1000 * Overlap(box, other.marker);
      // Clearly nearer its own point: another point less than 1.4 times as far away
      // (twice the squared distance) makes the number ambiguous.
      if (other.point != m.point && Distance2(cx, cy, other.x, other.y) < 2 * own) cost += 400;
    }
    for (const PictureBox& b : placed) cost += 800 * Overlap(box, b);
    cost += 800 * Overlap(box, layout.legend);
    for (const PictureBox& t : texts) cost += 200 * Overlap(box, t);
    for (const PictureLayout::Line& l : layout.lines) cost += 100 * Crosses(l, box);
    cost += 500 * !Inside(box, PlotArea(m.panel)) + 3 * CurvePointsIn(box, m.panel);
    if (best_cost < 0 || cost < best_cost) {
      best = box;
      best_cost = cost;
    }
  }
  return best;
}

void AppendText(std::string& doc, std::int64_t x, std::int64_t y, int size, std::string_view text) {
  // A white outline under each letter keeps a text readable where a line passes close by.
  doc += "<text x=\"";
  svg::AppendInt(doc, x);
  doc += "\" y=\"";
  svg::AppendInt(doc, y);
  doc += "\" font-family=\"Liberation Sans\" font-size=\"";
  svg::AppendInt(doc, size);
  doc +=
      "\" font-weight=\"bold\" fill=\"#1040a0\" stroke=\"white\" stroke-width=\"10\" "
      "stroke-linejoin=\"round\" paint-order=\"stroke\">";
  doc += EscapeText(text);
  doc += "</text>\r\n";
}

void AppendLine(std::string& doc, const PictureLayout::Line& l) {
  doc += "<path fill=\"none\" stroke=\"rgb(60,60,60)\" stroke-width=\"4\" d=\"M ";
  svg::AppendInt(doc, l.x0);
  doc += ',';
  svg::AppendInt(doc, l.y0);
  doc += " L ";
  svg::AppendInt(doc, l.x1);
  doc += ',';
  svg::AppendInt(doc, l.y1);
  doc += "\"/>\r\n";
}

void AppendMarker(std::string& doc, const PictureLayout::Mark& m) {
  if (m.point == 0) {
    doc += "<rect x=\"";
    svg::AppendInt(doc, m.marker.x0);
    doc += "\" y=\"";
    svg::AppendInt(doc, m.marker.y0);
    doc += "\" width=\"";
    svg::AppendInt(doc, 2 * kMarkerHalf);
    doc += "\" height=\"";
    svg::AppendInt(doc, 2 * kMarkerHalf);
    doc += "\" fill=\"black\"/>\r\n";
  } else {
    doc += "<circle cx=\"";
    svg::AppendInt(doc, m.x);
    doc += "\" cy=\"";
    svg::AppendInt(doc, m.y);
    doc += "\" r=\"";
    svg::AppendInt(doc, kMarkerHalf);
    doc += "\" fill=\"black\"/>\r\n";
  }
}

}  // namespace

Result<CasePictureTable> ParseCasePictures(std::string_view csv) {
  CasePictureTable table;
  std::size_t line_no = 0;
  while (!csv.empty()) {
    std::size_t nl = csv.find('\n');
    std::string_view line = csv.substr(0, nl);
    csv = nl == std::string_view::npos ? std::string_view() : csv.substr(nl + 1);
    ++line_no;
    if (line_no == 1 || line.find_first_not_of(" \r") == std::string_view::npos) continue;
    std::vector<std::string_view> cells = SplitLine(line);
    CasePoint p;
    if (cells.size() != 7 || !ReadNumber(cells[2], &p.age) || !ReadNumber(cells[3], &p.q_alb) ||
        !ReadNumber(cells[4], &p.q_igg) || !ReadNumber(cells[5], &p.q_iga) ||
        !ReadNumber(cells[6], &p.q_igm))
      return Error{ErrorCode::kInvalidInput,
                   "case picture table, line " + std::to_string(line_no) + ": not usable"};
    p.label = std::string(cells[1]);
    table[std::string(cells[0])].push_back(std::move(p));
  }
  return table;
}

std::vector<PictureBox> FixedTextBoxes() {
  // The base drawing's "x 10-3" above the y axis and beside the QAlb axis, the percent labels of
  // the fraction lines, and the two axis titles; each panel alike.
  constexpr PictureBox kIgG[] = {{205, 92, 325, 136},
                                 {715, 1012, 830, 1054},
                                 {775, 108, 1110, 146},
                                 {208, 205, 410, 320},
                                 {882, 890, 1100, 1002}};
  std::vector<PictureBox> boxes;
  for (IGX_art panel : kPanels) {
    const std::int64_t dy = PanelShift(panel);
    for (const PictureBox& b : kIgG) boxes.push_back({b.x0, b.y0 + dy, b.x1, b.y1 + dy});
  }
  return boxes;
}

PictureLayout LayOutCasePicture(const std::vector<CasePoint>& points) {
  PictureLayout layout;
  const std::vector<PictureBox> texts = FixedTextBoxes();
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (IGX_art panel : kPanels) {
      PictureLayout::Mark m{i,
                            panel,
                            Coordinate(wert_dot_x(points[i].q_alb, panel)),
                            Coordinate(wert_dot_y(PanelQuotient(points[i], panel), panel)),
                            {},
                            {}};
      m.marker = {m.x - kMarkerHalf, m.y - kMarkerHalf, m.x + kMarkerHalf, m.y + kMarkerHalf};
      layout.marks.push_back(m);
    }
  }
  for (const PictureLayout::Mark& m : layout.marks) AddDropLines(layout, m, texts);
  const auto legend_lines = LegendLines(points);
  if (!legend_lines.empty()) {
    layout.legend = PlaceLegend(layout, texts, legend_lines);
    CutLines(layout.lines, layout.legend);
  }
  std::vector<PictureBox> placed;
  for (std::size_t i = 0; i < layout.marks.size(); ++i) {
    layout.marks[i].number = PlaceNumber(layout, i, placed, texts);
    placed.push_back(layout.marks[i].number);
  }
  for (const PictureBox& number : placed) CutLines(layout.lines, number);
  return layout;
}

std::string CasePictureDocument(const std::vector<CasePoint>& points) {
  std::string doc(DiagramBaseDrawing());
  if (!points.empty()) {
    // The Ig diagram's fixed parts, in its own order, with the age limit of the first point.
    doc += Zeichne_Achsentitel();
    doc += "\r\n";
    for (IGX_art panel : kPanels) {
      for (int kurve : {0, 2, 4, 6, 8}) doc += Zeichne_Grenzkurve(kurve, panel) + "\r\n";
      doc += Zeichne_Untergrenze(panel) + "\r\n";
    }
    for (IGX_art panel : kPanels) doc += Zeichne_Alterslinie(panel, points.front().age) + "\r\n";
    for (IGX_art panel : kPanels) doc += Zeichne_Prozente(panel) + "\r\n";

    const PictureLayout layout = LayOutCasePicture(points);
    for (const PictureLayout::Line& l : layout.lines) AppendLine(doc, l);
    for (const PictureLayout::Mark& m : layout.marks) AppendMarker(doc, m);
    for (const PictureLayout::Mark& m : layout.marks)
      AppendText(doc, m.number.x0 + 6, m.number.y1 - 8, kNumberSize, std::to_string(m.point + 1));
    if (!layout.legend.empty()) {
      doc += "<rect x=\"";
      svg::AppendInt(doc, layout.legend.x0);
      doc += "\" y=\"";
      svg::AppendInt(doc, layout.legend.y0);
      doc += "\" width=\"";
      svg::AppendInt(doc, layout.legend.x1 - layout.legend.x0);
      doc += "\" height=\"";
      svg::AppendInt(doc, layout.legend.y1 - layout.legend.y0);
      doc += "\" rx=\"10\" fill=\"white\" stroke=\"rgb(150,150,150)\" stroke-width=\"3\"/>\r\n";
      std::int64_t y = layout.legend.y0 + 14 + kLegendSize * 3 / 4;
      for (const auto& [index, text] : LegendLines(points)) {
        AppendText(doc, layout.legend.x0 + 16, y, kLegendSize, text);
        y += kLegendStep;
      }
    }
  }
  doc += "</svg>\r\n";
  return doc;
}

}  // namespace vantora
