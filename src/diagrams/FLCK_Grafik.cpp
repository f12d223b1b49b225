#include "diagrams/FLCK_Grafik.h"

#include "diagrams/base_drawing.h"
#include "diagrams/svg_text.h"

namespace vantora {

namespace {

using svg::AppendInt;

void AppendPoint(std::string& out, std::int64_t x, std::int64_t y) {
  AppendInt(out, x);
  out += ',';
  AppendInt(out, y);
}

void AppendDropLine(std::string& out, std::int64_t px, std::int64_t py, std::int64_t x,
                    std::int64_t y) {
  out += R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="20" stroke-linejoin="round" )~"
         R"~(d="M )~";
  AppendPoint(out, px, py);
  out += " L ";
  AppendPoint(out, x, y);
  out += R"~("/>)~";
}

struct Pt {
  std::int64_t x, y;
};

// Points separated by single blanks, as the points attribute of a polygon or polyline.
template <std::size_t N>
void AppendPoints(std::string& out, const Pt (&points)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += ' ';
    AppendPoint(out, points[i].x, points[i].y);
  }
}

}  // namespace

TFLCKForm::TFLCKForm() : scale_(ComputeFlckScale()) {}

std::string TFLCKForm::ShowPoint(double QFLCK, double QALB, std::int64_t Groesse, std::int32_t Art,
                                 std::string_view Color, bool Linien) const {
  const std::int64_t h = Groesse / 2;  // truncates towards zero
  const std::int64_t px = FlckX(scale_, QALB);
  const std::int64_t py = FlckPointY(scale_, QFLCK);
  const std::int64_t x1 = px - h, x2 = px + h, y1 = py - h, y2 = py + h;
  const std::int64_t g = Groesse;

  std::string out;
  if (Linien) {
    AppendDropLine(out, px, py, px, 20000);  // down to the bottom frame edge
    AppendDropLine(out, px, py, 2000, py);   // left to the left frame edge
  }
  // A marker of no size would be a degenerate shape; the drop lines alone show the case.
  if (Groesse <= 0) return out;

  const bool white = Art == 1 || Art == 4 || Art == 5 || Art == 7;
  const std::string_view style = white ? kFlckWhiteStyle : Color;
  switch (Art) {
    case 0:
    case 1:
      // Corner radii far above half the size round the rectangle into a circle of diameter G
      // centred on the point.
      out += R"~(<rect x=")~";
      AppendInt(out, x1);
      out += R"~(" y=")~";
      AppendInt(out, y1);
      out += R"~(" rx=")~";
      AppendInt(out, x2);
      out += R"~(" ry=")~";
      AppendInt(out, y2);
      out += R"~(" width=")~";
      AppendInt(out, g);
      out += R"~(" height=")~";
      AppendInt(out, g);
      out += R"~(" style=")~";
      out += style;
      out += R"~("/>)~";
      break;
    case 2:
    case 3:
    case 4:
    case 5: {
      const bool apex_up = Art == 2 || Art == 4;
      out += R"~(<polygon points=")~";
      if (apex_up) {
        AppendPoints(out, {{x1 + h, y1 - h}, {x1, y1 + h}, {x1 + g, y1 + h}});
      } else {
        AppendPoints(out, {{x1 + h, y1 + h}, {x1, y1 - h}, {x1 + g, y1 - h}});
      }
      if (white) {
        out += R"~(" style=")~";
        out += style;
        out += R"~("  class="triangle" />)~";
      } else {
        // The filled triangles are always black: the given style is not used.
        out += R"~("  class="triangle" style="fill:black;stroke:black;stroke-width:5;)~"
               R"~(opacity:1.0"/>)~";
      }
      break;
    }
    case 6:
    case 7:
      out += R"~(<polyline points=")~";
      AppendPoints(out,
                   {{x1, y1 - h}, {x1 + g, y1 - h}, {x1 + g, y1 + h}, {x1, y1 + h}, {x1, y1 - h}});
      out += R"~(" style=")~";
      out += style;
      out += R"~(" />)~";
      break;
    default:
      break;
  }
  return out;
}

std::string Show_FLCKDiagram(const TFLCKForm& form, const FlckBoxTexts& boxes,
                             const NumberLocale& locale, std::int32_t pgr_a, std::int32_t Ptyp_a) {
  const double q_kappa = ReadBoxNumber(boxes.FLCK_Q, locale);
  const double q_alb = ReadBoxNumber(boxes.Alb_Q, locale);
  std::string doc(FlckBaseDrawing());
  if (q_kappa >= 0.01 && q_alb >= 0.01) {
    doc += form.ShowPoint(q_kappa, q_alb, std::int64_t{pgr_a} * 10, Ptyp_a, kFlckBlackStyle, true);
    doc += svg::kCrLf;
  }
  doc += "</svg>";
  doc += svg::kCrLf;
  return doc;
}

}  // namespace vantora
