#include "diagrams/case_picture.h"

#include <charconv>

#include "diagrams/base_drawing.h"
#include "diagrams/geometry.h"
#include "diagrams/ig_diagram.h"
#include "diagrams/svg_text.h"

namespace vantora {

namespace {

constexpr std::int32_t kPointSize = 50;
constexpr std::int32_t kSquare = 0;
constexpr std::int32_t kCircle = 3;
constexpr IGX_art kPanels[] = {I_IgG, I_IgA, i_IgM};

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

// The legend sits below the reference band of the IgG panel, where no curve runs.
constexpr std::int64_t kLegendX = 640;
constexpr std::int64_t kLegendY = 760;
constexpr std::int64_t kLegendStep = 62;

void AppendLabel(std::string& doc, std::int64_t x, std::int64_t y, int size,
                 std::string_view text) {
  doc += "<text x=\"";
  svg::AppendInt(doc, x);
  doc += "\" y=\"";
  svg::AppendInt(doc, y);
  doc += "\" font-family=\"Liberation Sans\" font-size=\"";
  svg::AppendInt(doc, size);
  doc += "\" font-weight=\"bold\" fill=\"#1040a0\">";
  doc += EscapeText(text);
  doc += "</text>\r\n";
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

std::string CasePictureDocument(const std::vector<CasePoint>& points) {
  std::string doc(DiagramBaseDrawing());
  if (!points.empty()) {
    const CasePoint& first = points.front();
    doc += Zeichne_Kurven(first.age, first.q_alb, first.q_igg, first.q_iga, first.q_igm, 0,
                          kPointSize, kSquare);
    for (std::size_t i = 1; i < points.size(); ++i)
      for (IGX_art panel : kPanels)
        doc += Zeichne_Punkt(panel, points[i].q_alb, PanelQuotient(points[i], panel), kPointSize,
                             kCircle);
    // Each point carries its number in every panel; the legend in the IgG panel names them.
    for (std::size_t i = 0; i < points.size(); ++i) {
      const CasePoint& p = points[i];
      for (IGX_art panel : kPanels) {
        AppendLabel(doc, Coordinate(wert_dot_x(p.q_alb, panel)) + 30,
                    Coordinate(wert_dot_y(PanelQuotient(p, panel), panel)) - 30, 56,
                    std::to_string(i + 1));
      }
      if (!p.label.empty())
        AppendLabel(doc, kLegendX, kLegendY + static_cast<std::int64_t>(i) * kLegendStep, 52,
                    std::to_string(i + 1) + "  " + p.label);
    }
  }
  doc += "</svg>\r\n";
  return doc;
}

}  // namespace vantora
