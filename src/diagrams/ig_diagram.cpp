#include "diagrams/ig_diagram.h"

#include <vector>

#include "core/limits.h"
#include "diagrams/base_drawing.h"
#include "diagrams/geometry.h"
#include "diagrams/svg_text.h"

namespace vantora {

namespace {

using svg::PointList;

using CurveFunction = double (*)(double);

std::int64_t X(double q) { return Coordinate(wert_dot_x(q, I_None)); }
std::int64_t Y(double q, IGX_art IGX) { return Coordinate(wert_dot_y(q, IGX)); }

void AppendAchsentitel(std::string& out) {
  // Ig titles stand at QAlb 3, the albumin titles at QAlb 50.
  const std::int64_t ig_x = X(3);
  const std::int64_t alb_x = X(50);
  svg::AppendAxisTitle(out, ig_x, R"~(" y="300)~", "IgG");
  svg::AppendAxisTitle(out, alb_x, R"~(" y="985)~", "Alb");
  svg::AppendAxisTitle(out, ig_x, R"~(" y="1400)~", "IgA");
  svg::AppendAxisTitle(out, alb_x, R"~(" y="2085)~", "Alb");
  svg::AppendAxisTitle(out, ig_x, R"~(" y="2500)~", "IgM");
  svg::AppendAxisTitle(out, alb_x, R"~(" y="3185)~", "Alb");
}

double CurveFactor(int Kurve) {
  switch (Kurve) {
    case 2:
      return 1.2;
    case 4:
      return 1 / 0.6;  // 40 % intrathecal fraction: Q = QLim / (1 - 0.4)
    case 6:
      return 2.5;
    case 8:
      return 5;
    default:
      return 1;
  }
}

CurveFunction UpperCurve(IGX_art IGX) {
  switch (IGX) {
    case I_IgG:
      return FIgGu;
    case I_IgA:
      return FIgAu;
    case I_CEA:
      return FCEAu;
    default:
      return FIgMu;
  }
}

// One sample of a panel's upper curve: x of the accumulated QAlb and the curve value there.
// The upper curve and its four multiples share the samples of their panel.
struct Sample {
  std::int64_t x;
  double f;
};

void SampleUpperCurve(IGX_art IGX, std::vector<Sample>& samples) {
  const CurveFunction f = UpperCurve(IGX);
  samples.clear();
  double q = IGX == i_IgM ? 0.1 : 1.6;
  samples.push_back({X(q), f(q)});
  // The step accumulates in double: the running value passes 150 at about 150.1, which is the
  // last sample. A wider running value lands just above 150 one step earlier.
  while (q <= 150) {
    q += 0.1;
    samples.push_back({X(q), f(q)});
  }
}

void AppendGrenzkurve(std::string& out, int Kurve, IGX_art IGX,
                      const std::vector<Sample>& samples) {
  const double factor = CurveFactor(Kurve);
  svg::AppendPlainCurveHead(out, Kurve == 0 ? "10" : "3");
  PointList points(out);
  // The first point is written whatever its value; later ones above the scale are left out.
  points.Add(samples[0].x, Y(factor * samples[0].f, IGX));
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const double v = factor * samples[i].f;
    if (v > 150) continue;
    points.Add(samples[i].x, Y(v, IGX));
  }
  points.Close();
}

void AppendUntergrenze(std::string& out, IGX_art IGX) {
  CurveFunction f = FIgMl;
  double q = 22;
  if (IGX == I_IgG) {
    f = FIgGl;
    q = 2.5;
  } else if (IGX == I_IgA || IGX == I_CEA) {
    f = FIgAl;
    q = 5.5;
  }
  svg::AppendPlainCurveHead(out, "3");
  PointList points(out);
  points.Add(X(q), Y(f(q), IGX));
  while (q < 150) {
    q += 0.1;
    points.Add(X(q), Y(f(q), IGX));
  }
  points.Close();
}

void AppendVerticalLine(std::string& out, std::string_view colour, std::string_view width,
                        std::int64_t x, std::int64_t y1, std::int64_t y2) {
  svg::AppendColouredPathHead(out, colour, width);
  PointList points(out);
  points.Add(x, y1);
  points.Add(x, y2);
  points.Close();
  out += svg::kCr;
}

void AppendAlterslinie(std::string& out, IGX_art IGX, double Alter, const RuleSet& rules) {
  CurveFunction lower = FIgGl;
  CurveFunction upper = FIgGu;
  if (IGX == I_IgA) {
    lower = FIgAl;
    upper = FIgAu;
  } else if (IGX == i_IgM) {
    lower = FIgMl;
    upper = FIgMu;
  }
  if (Alter > 0.0001) {  // a NaN is no age
    double q = AlbuminAgeLimit(Alter, rules);
    double x = wert_dot_x(q, IGX);
    const double x_end = wert_dot_x(150, IGX);
    bool first = true;
    while (x <= x_end) {
      double y_lower = wert_dot_y(lower(q), IGX);
      const double y_upper = wert_dot_y(upper(q), IGX);
      // The IgM lower curve runs below the panel's drop-line level; the shading stops there.
      if (IGX == i_IgM && y_lower > 3240) y_lower = 3240;
      AppendVerticalLine(out, first ? "black" : "lightgrey", first ? "6" : "4", Coordinate(x),
                         Coordinate(y_lower), Coordinate(y_upper));
      first = false;
      q += 0.2;
      x = wert_dot_x(q, IGX);
    }
    return;
  }
  for (const double q : {4.0, 5.0, 6.5}) {
    const double y_upper = wert_dot_y(upper(q), IGX);
    // The tick hangs 50 units down from the curve; the 50 is added before rounding.
    AppendVerticalLine(out, "black", "3", X(q), Coordinate(y_upper),
                       Coordinate(static_cast<long double>(y_upper) + 50));
  }
}

struct PercentLabel {
  std::string_view x;
  std::string_view digits;
};

void AppendProzente(std::string& out, IGX_art IGX) {
  static constexpr PercentLabel kIgG[] = {{"780", "80"}, {"920", "60"}, {"1040", "40"}};
  static constexpr PercentLabel kIgA[] = {{"800", "80"}, {"960", "60"}, {"1070", "40"}};
  static constexpr PercentLabel kIgM[] = {{"900", "80"}, {"1040", "60"}};
  auto append = [&out](std::string_view y_piece, const auto& labels) {
    for (const PercentLabel& l : labels) {
      svg::AppendPercentLabel(out, l.x, y_piece, l.digits);
      out += svg::kCr;
    }
  };
  switch (IGX) {
    case I_IgG:
      append(R"~(" y="140")~", kIgG);
      break;
    case I_IgA:
      append(R"~(" y="1240")~", kIgA);
      break;
    case i_IgM:
      append(R"~(" y="2340")~", kIgM);
      break;
    default:
      break;
  }
}

void AppendPunkt(std::string& out, IGX_art IGX, double Wert_x, double Wert_y, std::int32_t pgr,
                 std::int32_t Ptyp) {
  std::int64_t drop_end = 0;
  switch (IGX) {
    case I_IgG:
      drop_end = 1040;
      break;
    case I_IgA:
    case I_CEA:
      drop_end = 2140;
      break;
    case i_IgM:
      drop_end = 3240;
      break;
    default:
      return;
  }
  const std::int64_t px = X(Wert_x);
  const std::int64_t py = Y(Wert_y, IGX);
  const std::int64_t h = pgr / 2;  // truncates: an odd size draws like the even size below it
  const std::int64_t x1 = px - h, x2 = px + h, y1 = py - h, y2 = py + h;

  svg::AppendDropLineHead(out);
  {
    PointList points(out);
    points.Add(120, py);
    points.Add(px, py);
    points.Add(px, drop_end);
    points.Close();
  }

  // A marker of no size would be a degenerate shape (a circle of radius 0 or below, a square
  // turned inside out); the drop lines alone show where the case lies.
  if (pgr <= 0) return;
  if (Ptyp == 3) {
    svg::AppendCircleMarker(out, px, py, h);
    return;
  }
  svg::AppendFilledMarkerHead(out, R"~("black")~");
  PointList points(out);
  if (Ptyp == 4) {
    points.Add(px, y1);
    points.Add(x2, y2);
    points.Add(x1, y2);
    points.Add(px, y1);
  } else {
    points.Add(x1, y1);
    points.Add(x2, y1);
    points.Add(x2, y2);
    points.Add(x1, y2);
    points.Add(x1, y1);
  }
  points.Close();
}

constexpr IGX_art kPanels[] = {I_IgG, I_IgA, i_IgM};

// The fragments of the block that do not depend on the case, each followed by CR LF as in the
// block: the titles and the 18 curves (fragments 1 to 19), the percent labels (25 to 27).
struct FixedFragments {
  std::string titles_and_curves;
  std::string percent_labels;
};

FixedFragments BuildFixedFragments() {
  FixedFragments f;
  std::string& out = f.titles_and_curves;
  out.reserve(260'000);
  AppendAchsentitel(out);
  out += svg::kCrLf;
  std::vector<Sample> samples;
  samples.reserve(1502);  // 1500 steps from 0.1 in the IgM panel, and the first point
  for (const IGX_art panel : kPanels) {
    SampleUpperCurve(panel, samples);
    for (const int kurve : {0, 2, 4, 6, 8}) {
      AppendGrenzkurve(out, kurve, panel, samples);
      out += svg::kCrLf;
    }
    AppendUntergrenze(out, panel);
    out += svg::kCrLf;
  }
  for (const IGX_art panel : kPanels) {
    AppendProzente(f.percent_labels, panel);
    f.percent_labels += svg::kCrLf;
  }
  return f;
}

// Built once per process, on first use, and copied into every drawing: the curves alone are
// some 26,000 points, which would otherwise be recomputed at every page switch.
const FixedFragments& Fixed() {
  static const FixedFragments fixed = BuildFixedFragments();
  return fixed;
}

template <class Fn, class... Args>
std::string Build(Fn fn, Args... args) {
  std::string out;
  fn(out, args...);
  return out;
}

}  // namespace

std::string Zeichne_Achsentitel() { return Build(AppendAchsentitel); }
std::string Zeichne_Grenzkurve(int Kurve, IGX_art IGX) {
  std::vector<Sample> samples;
  SampleUpperCurve(IGX, samples);
  std::string out;
  AppendGrenzkurve(out, Kurve, IGX, samples);
  return out;
}
std::string Zeichne_Untergrenze(IGX_art IGX) { return Build(AppendUntergrenze, IGX); }
std::string Zeichne_Alterslinie(IGX_art IGX, double Alter, const RuleSet& rules) {
  std::string out;
  AppendAlterslinie(out, IGX, Alter, rules);
  return out;
}
std::string Zeichne_Prozente(IGX_art IGX) { return Build(AppendProzente, IGX); }
std::string Zeichne_Punkt(IGX_art IGX, double Wert_x, double Wert_y, std::int32_t pgr,
                          std::int32_t Ptyp) {
  return Build(AppendPunkt, IGX, Wert_x, Wert_y, pgr, Ptyp);
}

namespace {

// Largest block there is, less the case point: at the lowest limit of any rule (3.5, infants of
// the month table) the age lines of a panel come to at most 734 lines of some 110 characters.
std::size_t BlockCapacity() {
  const FixedFragments& fixed = Fixed();
  return fixed.titles_and_curves.size() + 3 * 81'000 + fixed.percent_labels.size();
}

void AppendZeichneKurven(std::string& out, double Alter, double qal_b, double QG_b, double QA_b,
                         double qm_b, std::int32_t pgr_b, std::int32_t Ptyp_b,
                         const RuleSet& rules) {
  const FixedFragments& fixed = Fixed();
  out += fixed.titles_and_curves;
  for (const IGX_art panel : kPanels) {
    AppendAlterslinie(out, panel, Alter, rules);
    out += svg::kCrLf;
  }
  out += fixed.percent_labels;
  AppendPunkt(out, I_IgG, qal_b, QG_b, pgr_b, Ptyp_b);
  out += svg::kCrLf;
  AppendPunkt(out, I_IgA, qal_b, QA_b, pgr_b, Ptyp_b);
  out += svg::kCrLf;
  AppendPunkt(out, i_IgM, qal_b, qm_b, pgr_b, Ptyp_b);
  out += svg::kCrLf;
}

}  // namespace

std::string Zeichne_Kurven(double Alter, double qal_b, double QG_b, double QA_b, double qm_b,
                           double /*qc_b*/, std::int32_t pgr_b, std::int32_t Ptyp_b,
                           const RuleSet& rules) {
  std::string out;
  out.reserve(BlockCapacity() + 2'000);  // one allocation; the points take a few hundred
  AppendZeichneKurven(out, Alter, qal_b, QG_b, QA_b, qm_b, pgr_b, Ptyp_b, rules);
  return out;
}

double AgeQalbOfDrawing(double Alter) { return Alter >= 8 ? Alter : 8; }

IgReading ReadIgBoxes(const IgBoxTexts& boxes, const NumberLocale& locale) {
  IgReading r;
  r.qal_a = ReadBoxNumber(boxes.Alb_Q, locale);
  r.QG_a = ReadBoxNumber(boxes.IgG_Q, locale);
  r.QA_a = ReadBoxNumber(boxes.IgA_Q, locale);
  r.qm_a = ReadBoxNumber(boxes.IgM_Q, locale);
  r.qc_a = ReadBoxNumber(boxes.FLCK_Q, locale);
  r.Ptyp_a = ParseWhole32(boxes.EdtPointType).value_or(0);
  r.pgr_a = ParseWhole32(boxes.EdtPointSize).value_or(50);
  r.age = ReadBoxNumber(boxes.Alter, locale);
  return r;
}

IgDrawing Show_IgDiagram(const IgBoxTexts& boxes, const NumberLocale& locale,
                         const RuleSet& rules) {
  IgDrawing d;
  d.reading = ReadIgBoxes(boxes, locale);
  const IgReading& r = d.reading;
  d.age_qalb = AgeQalbOfDrawing(r.age);
  // The base drawing's entries joined with CR LF are its own text: it ends with CR LF. The
  // block follows as one entry, then "</svg>  " and an empty entry. qc_a is not drawn.
  const std::string_view base = DiagramBaseDrawing();
  static constexpr std::string_view kClosing = "\r\n</svg>  \r\n\r\n";
  d.document.reserve(base.size() + BlockCapacity() + 2'000 + kClosing.size());
  d.document += base;
  AppendZeichneKurven(d.document, r.age, r.qal_a, r.QG_a, r.QA_a, r.qm_a, r.pgr_a, r.Ptyp_a, rules);
  d.document += kClosing;
  return d;
}

}  // namespace vantora
