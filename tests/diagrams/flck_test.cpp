// The FLC-kappa builder: scale values, ShowPoint's markers and the page document.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "diagrams/FLCK_Grafik.h"
#include "diagrams/base_drawing.h"
#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

constexpr char kBlack[] = "fill:black;stroke:black;stroke-width:5;opacity:1.0";
constexpr char kWhite[] = "fill:white;stroke:black;stroke-width:5;opacity:1.0";

// QAlb 8.0 at x 5532, QKappa 10.0 at y 16941 (worked example).
constexpr char kDropLines[] =
    R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="20" stroke-linejoin="round" )~"
    R"~(d="M 5532,16941 L 5532,20000"/>)~"
    R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="20" stroke-linejoin="round" )~"
    R"~(d="M 5532,16941 L 2000,16941"/>)~";

struct MarkerCase {
  const char* name;
  std::int64_t size;
  std::int32_t kind;
  const char* color;
  bool lines;
  std::string marker;  // what follows the drop lines
};

// Marker size 500 (point size setting 50): h = 250, x1 = 5282, y1 = 16691.
const MarkerCase kMarkerCases[] = {
    {"CircleAsRoundedRect", 500, 0, kBlack, true,
     R"~(<rect x="5282" y="16691" rx="5782" ry="17191" width="500" height="500" style=")~" +
         std::string(kBlack) + R"~("/>)~"},
    {"CircleTakesTheGivenStyle", 500, 0, "fill:red", true,
     R"~(<rect x="5282" y="16691" rx="5782" ry="17191" width="500" height="500" )~"
     R"~(style="fill:red"/>)~"},
    {"WhiteCircle", 500, 1, "fill:red", true,
     R"~(<rect x="5282" y="16691" rx="5782" ry="17191" width="500" height="500" style=")~" +
         std::string(kWhite) + R"~("/>)~"},
    {"TriangleUp", 500, 2, kBlack, true,
     R"~(<polygon points="5532,16441 5282,16941 5782,16941"  class="triangle" style=")~" +
         std::string(kBlack) + R"~("/>)~"},
    {"TriangleUpIgnoresTheGivenStyle", 500, 2, "fill:red", true,
     R"~(<polygon points="5532,16441 5282,16941 5782,16941"  class="triangle" style=")~" +
         std::string(kBlack) + R"~("/>)~"},
    {"TriangleDown", 500, 3, kBlack, true,
     R"~(<polygon points="5532,16941 5282,16441 5782,16441"  class="triangle" style=")~" +
         std::string(kBlack) + R"~("/>)~"},
    {"WhiteTriangleUp", 500, 4, kBlack, true,
     R"~(<polygon points="5532,16441 5282,16941 5782,16941" style=")~" + std::string(kWhite) +
         R"~("  class="triangle" />)~"},
    {"WhiteTriangleDown", 500, 5, kBlack, true,
     R"~(<polygon points="5532,16941 5282,16441 5782,16441" style=")~" + std::string(kWhite) +
         R"~("  class="triangle" />)~"},
    {"Square", 500, 6, "fill:blue", true,
     R"~(<polyline points="5282,16441 5782,16441 5782,16941 5282,16941 5282,16441" )~"
     R"~(style="fill:blue" />)~"},
    {"WhiteSquare", 500, 7, kBlack, true,
     R"~(<polyline points="5282,16441 5782,16441 5782,16941 5282,16941 5282,16441" style=")~" +
         std::string(kWhite) + R"~(" />)~"},
    {"KindOutsideRangeDrawsOnlyLines", 500, 8, kBlack, true, ""},
    {"NegativeKindDrawsOnlyLines", 500, -1, kBlack, true, ""},
    {"OddSizeHalvesDown", 501, 0, kBlack, true,
     R"~(<rect x="5282" y="16691" rx="5782" ry="17191" width="501" height="501" style=")~" +
         std::string(kBlack) + R"~("/>)~"},
    // Before the Ig diagram has been drawn the size is 0: no degenerate marker.
    {"ZeroSizeDrawsOnlyLines", 0, 0, kBlack, true, ""},
    {"NegativeSizeDrawsOnlyLines", -100, 6, kBlack, true, ""},
};

class Marker : public testing::TestWithParam<MarkerCase> {};

TEST_P(Marker, DropLinesThenMarker) {
  const MarkerCase& c = GetParam();
  const TFLCKForm form;
  EXPECT_EQ(form.ShowPoint(10.0, 8.0, c.size, c.kind, c.color, c.lines),
            std::string(kDropLines) + c.marker);
  EXPECT_EQ(form.ShowPoint(10.0, 8.0, c.size, c.kind, c.color, false), c.marker);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, Marker, testing::ValuesIn(kMarkerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TFLCKForm, ScaleValuesExistFromTheStart) {
  const TFLCKForm form;
  EXPECT_NEAR(form.scale().y_scale, 4241.10051, 1e-5);
  EXPECT_NEAR(form.scale().x_scale, 3911.29191, 1e-5);
  EXPECT_EQ(form.scale().y_shift, 1182);
}

TEST(TFLCKForm, ValuesOutsideTheScaleAreWrittenAsTheyAre) {
  const TFLCKForm form;
  // QAlb 0.5 lies left of the frame (x 823), QKappa 5000 above it.
  const std::string text = form.ShowPoint(5000, 0.5, 0, 0, kBlack, true);
  EXPECT_NE(text.find(R"~(d="M 823,)~"), std::string::npos);
  EXPECT_NE(text.find(" L 2000,"), std::string::npos);
  // Infinite quotients are held in range instead of overflowing.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_NE(
      form.ShowPoint(inf, inf, 500, 0, kBlack, true).find("M 1000000000002000,-999999999978818 "),
      std::string::npos);
}

struct PageCase {
  const char* name;
  FlckBoxTexts boxes;
  char separator;
  std::int32_t pgr, ptyp;
  std::string entry;  // the case point entry, or empty for none
};

const TFLCKForm& Form() {
  static const TFLCKForm form;
  return form;
}

const PageCase kPageCases[] = {
    {"CasePoint", {"10.0", "8.0"}, '.', 50, 0, Form().ShowPoint(10.0, 8.0, 500, 0, kBlack, true)},
    {"GermanLocale",
     {"10,0", "8,0"},
     ',',
     50,
     2,
     Form().ShowPoint(10.0, 8.0, 500, 2, kBlack, true)},
    {"BeforeTheIgDiagramWasDrawn", {"10.0", "8.0"}, '.', 0, 0, kDropLines},
    {"KappaBelowThreshold", {"0.009", "8.0"}, '.', 50, 0, ""},
    {"KappaAtThreshold",
     {"0.01", "8.0"},
     '.',
     50,
     0,
     Form().ShowPoint(0.01, 8.0, 500, 0, kBlack, true)},
    {"AlbuminZero", {"10.0", "0"}, '.', 50, 0, ""},
    {"EmptyBoxes", {"", ""}, '.', 50, 0, ""},
    {"UnreadableText", {"ten", "8.0"}, '.', 50, 0, ""},
    {"NegativeQuotient", {"-10", "8.0"}, '.', 50, 0, ""},
    {"LargestPointSizeDoesNotOverflow",
     {"10.0", "8.0"},
     '.',
     2147483647,
     0,
     Form().ShowPoint(10.0, 8.0, 21474836470, 0, kBlack, true)},
};

class FlckPage : public testing::TestWithParam<PageCase> {};

TEST_P(FlckPage, BaseDrawingPointAndClosingTag) {
  const PageCase& c = GetParam();
  const std::string doc = Show_FLCKDiagram(Form(), c.boxes, {c.separator}, c.pgr, c.ptyp);
  const std::string want =
      std::string(FlckBaseDrawing()) + (c.entry.empty() ? "" : c.entry + "\r\n") + "</svg>\r\n";
  EXPECT_EQ(doc, want);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, FlckPage, testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantora
