// The Ig quotient diagram: its six builders, Zeichne_Kurven and the page builder.
#include "diagrams/ig_diagram.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/field_table.h"
#include "core/rule_sets.h"
#include "diagrams/base_drawing.h"
#include "diagrams/geometry.h"
#include "diagrams/record_diagrams.h"
#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

using testing_support::CountOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Point {
  long long x, y;
  bool operator==(const Point&) const = default;
};

// The points of every path in `text`, one list per path, read from d="M x,y L x,y x,y ... "/>.
// Fails the test when a list is not written exactly as "x,y L " followed by "x,y " pieces.
std::vector<std::vector<Point>> PathPoints(std::string_view text) {
  std::vector<std::vector<Point>> paths;
  constexpr std::string_view kOpen = R"~(d="M )~";
  for (std::size_t at = text.find(kOpen); at != std::string_view::npos; at = text.find(kOpen, at)) {
    at += kOpen.size();
    const std::size_t end = text.find(R"~("/>)~", at);
    const std::string_view d = text.substr(at, end - at);
    std::vector<Point> points;
    std::string rewritten;
    for (std::size_t i = 0; i < d.size();) {
      Point p{};
      auto r = std::from_chars(d.data() + i, d.data() + d.size(), p.x);
      r = std::from_chars(r.ptr + 1, d.data() + d.size(), p.y);
      i = static_cast<std::size_t>(r.ptr - d.data()) + 1;
      if (points.empty()) i += 2;  // "L "
      points.push_back(p);
      rewritten +=
          std::to_string(p.x) + "," + std::to_string(p.y) + (points.size() == 1 ? " L " : " ");
    }
    EXPECT_EQ(rewritten, d) << "point list not written as \"x,y L x,y \"";
    paths.push_back(std::move(points));
    at = end;
  }
  return paths;
}

// ---- Zeichne_Grenzkurve and Zeichne_Untergrenze ---------------------------------------------

struct CurveCase {
  const char* name;
  int kurve;  // -1: the lower curve
  IGX_art panel;
  const char* width;
  std::size_t points;
  Point first, last;
};

// Worked out by hand (q accumulated in double from 1.6, 0.1 in IgM; samples above 150 left out;
// the first point always written): the IgG limit curve begins at (63, 935), QLim 1.021 at
// q 1.6; the factor-5 curve leaves the scale after q 33.9 at (794, 170). Lower curves from 2.5,
// 5.5 and 22 while q < 150.
const CurveCase kCurveCases[] = {
    {"IgGLimit", 0, I_IgG, "10", 1486, {63, 935}, {1150, 182}},
    {"IgGTimes1_2", 2, I_IgG, "3", 1347, {63, 907}, {1127, 169}},
    {"IgG40Percent", 4, I_IgG, "3", 970, {63, 856}, {1049, 169}},
    {"IgG60Percent", 6, I_IgG, "3", 647, {63, 794}, {954, 169}},
    {"IgG80Percent", 8, I_IgG, "3", 324, {63, 688}, {794, 170}},
    {"IgALimit", 0, I_IgA, "10", 1486, {63, 2074}, {1150, 1313}},
    {"IgA80Percent", 8, I_IgA, "3", 412, {63, 1827}, {849, 1269}},
    {"IgMLimitFrom0_1", 0, i_IgM, "10", 1501, {47, 3323}, {1150, 2441}},
    {"IgM60Percent", 6, i_IgM, "3", 995, {47, 3217}, {1052, 2369}},
    {"UnknownKurveIsFactorOneThin", 3, I_IgG, "3", 1486, {63, 935}, {1150, 182}},
    {"CeaUsesIgAUpperCurveAtOffsetZero", 0, I_CEA, "10", 1486, {63, -126}, {1150, -887}},
    {"OtherPanelUsesIgMCurveFrom1_6", 0, I_None, "10", 1486, {63, 14}, {1150, -859}},
    {"IgGLower", -1, I_IgG, "3", 1477, {169, 1005}, {1150, 340}},
    {"IgALower", -1, I_IgA, "3", 1447, {358, 2165}, {1150, 1549}},
    {"IgMLower", -1, i_IgM, "3", 1282, {690, 3280}, {1150, 2884}},
};

class Curve : public testing::TestWithParam<CurveCase> {};

TEST_P(Curve, SamplesFirstAndLastPoint) {
  const CurveCase& c = GetParam();
  const std::string text =
      c.kurve < 0 ? Zeichne_Untergrenze(c.panel) : Zeichne_Grenzkurve(c.kurve, c.panel);
  const std::string head =
      std::string(R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width=")~") + c.width +
      R"~(" stroke-linejoin="round" d="M )~";
  EXPECT_EQ(text.rfind(head, 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 4), R"~( "/>)~");
  const auto paths = PathPoints(text);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].size(), c.points);
  EXPECT_EQ(paths[0].front(), c.first);
  EXPECT_EQ(paths[0].back(), c.last);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, Curve, testing::ValuesIn(kCurveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Curve, IgMCurvesBeginWithAVerticalRunOnTheLeftEdge) {
  // Every sample below q = 1.5 lands on the x clamp.
  const auto paths = PathPoints(Zeichne_Grenzkurve(0, i_IgM));
  for (int i = 0; i < 14; ++i) EXPECT_EQ(paths[0][i].x, 47) << i;
  EXPECT_GT(paths[0][15].x, 47);
}

// ---- Zeichne_Alterslinie --------------------------------------------------------------------

struct AgeCase {
  const char* name;
  IGX_art panel;
  double age;
  std::size_t lines;
  Point first_low, first_high;
  long long second_x;  // 0 when there are only the three ticks
  Point last_low, last_high;
};

// Age limit altersfaktor(age): 40 years give 6.667 (first line at x 404), below 5 years 4
// (x 282), below 0.05 years 28. Lines every 0.2 of QAlb to 150; in IgM the lower end stops at
// y 3240. Without an age, three ticks hang 50 units down from the upper curve at QAlb 4, 5, 6.5.
const AgeCase kAgeCases[] = {
    {"Age40IgG", I_IgG, 40, 717, {404, 836}, {404, 694}, 411, {1150, 340}, {1150, 182}},
    {"Age40IgA", I_IgA, 40, 717, {404, 2130}, {404, 1858}, 411, {1150, 1549}, {1150, 1314}},
    {"Age40IgMStopsAt3240",
     i_IgM,
     40,
     717,
     {404, 3240},
     {404, 3077},
     411,
     {1150, 2884},
     {1150, 2442}},
    {"Age4IgG", I_IgG, 4, 731, {282, 923}, {282, 788}, 294, {1150, 340}, {1150, 182}},
    {"NewbornIgG", I_IgG, 0.001, 611, {748, 602}, {748, 448}, 750, {1150, 340}, {1150, 182}},
    {"Age90IgM", i_IgM, 90, 701, {501, 3240}, {501, 2978}, 506, {1150, 2884}, {1150, 2441}},
    {"NoAgeIgGTicks", I_IgG, 0, 3, {282, 788}, {282, 838}, 0, {398, 699}, {398, 749}},
    {"NoAgeIgMTicks", i_IgM, 0, 3, {282, 3190}, {282, 3240}, 0, {398, 3083}, {398, 3133}},
    {"AgeAtThresholdIsNoAge", I_IgG, 0.0001, 3, {282, 788}, {282, 838}, 0, {398, 699}, {398, 749}},
    {"NaNAgeIsNoAge", I_IgG, kNaN, 3, {282, 788}, {282, 838}, 0, {398, 699}, {398, 749}},
    {"NegativeAgeIsNoAge", I_IgA, -5, 3, {282, 1956}, {282, 2006}, 0, {398, 1863}, {398, 1913}},
};

class AgeLine : public testing::TestWithParam<AgeCase> {};

TEST_P(AgeLine, LinesAndTheirEnds) {
  const AgeCase& c = GetParam();
  const std::string text = Zeichne_Alterslinie(c.panel, c.age);
  EXPECT_EQ(CountOf(text, "\r"), c.lines) << "each line ends with a lone CR";
  EXPECT_EQ(CountOf(text, "\n"), 0u);
  const auto paths = PathPoints(text);
  ASSERT_EQ(paths.size(), c.lines);
  for (const auto& p : paths) ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(paths.front()[0], c.first_low);
  EXPECT_EQ(paths.front()[1], c.first_high);
  EXPECT_EQ(paths.back()[0], c.last_low);
  EXPECT_EQ(paths.back()[1], c.last_high);
  if (c.second_x != 0) {
    EXPECT_EQ(paths[1][0].x, c.second_x);
    EXPECT_EQ(text.rfind(R"~(<path fill="none" stroke="black" stroke-width="6" )~", 0), 0u);
    EXPECT_EQ(CountOf(text, R"~(stroke="lightgrey" stroke-width="4")~"), c.lines - 1);
  } else {
    EXPECT_EQ(CountOf(text, R"~(stroke="black" stroke-width="3")~"), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Diagrams, AgeLine, testing::ValuesIn(kAgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgeLine, AnAgeBeyondTheScaleDrawsNothing) {
  EXPECT_EQ(Zeichne_Alterslinie(I_IgG, kInf), "");
  EXPECT_EQ(Zeichne_Alterslinie(I_IgG, 3000), "");  // limit 204 lies right of the frame
}

TEST(AgeLine, WorkingAgeLeftBehind) {
  EXPECT_EQ(AgeQalbOfDrawing(40), 40);
  EXPECT_EQ(AgeQalbOfDrawing(8), 8);
  EXPECT_EQ(AgeQalbOfDrawing(3), 8);
  EXPECT_EQ(AgeQalbOfDrawing(0), 8);
  EXPECT_EQ(AgeQalbOfDrawing(kNaN), 8);
}

// ---- Zeichne_Prozente and Zeichne_Achsentitel -----------------------------------------------

TEST(PercentLabels, FixedTextsPerPanel) {
  const std::string igg = Zeichne_Prozente(I_IgG);
  EXPECT_EQ(igg.substr(0, igg.find('\r')),
            R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation )~"
            R"~(Sans, sans-serif" font-size="35px" font-weight="40"><tspan class="TextPosition" )~"
            R"~(x="780" y="140" text-anchor="start" ><tspan fill="rgb(0,0,0)" stroke="none">80%)~"
            R"~(</tspan></tspan></tspan></text>)~");
  struct {
    IGX_art panel;
    std::size_t labels;
    const char* last;
  } const cases[] = {{I_IgG, 3, R"~(x="1040" y="140" text-anchor="start" >)~"},
                     {I_IgA, 3, R"~(x="1070" y="1240" text-anchor="start" >)~"},
                     {i_IgM, 2, R"~(x="1040" y="2340" text-anchor="start" >)~"}};
  for (const auto& c : cases) {
    const std::string text = Zeichne_Prozente(c.panel);
    EXPECT_EQ(CountOf(text, "%</tspan></tspan></tspan></text>\r"), c.labels);
    EXPECT_EQ(CountOf(text, "\r"), c.labels);
    EXPECT_NE(text.find(c.last), std::string::npos);
  }
  EXPECT_EQ(CountOf(Zeichne_Prozente(i_IgM), ">40%"), 0u);
  for (const IGX_art other : {I_None, I_Alb, I_CEA}) EXPECT_EQ(Zeichne_Prozente(other), "");
}

TEST(AxisTitles, SixTitlesOneAfterAnother) {
  const std::string text = Zeichne_Achsentitel();
  EXPECT_EQ(CountOf(text, "<text "), 6u);
  EXPECT_EQ(CountOf(text, "\r"), 0u);
  EXPECT_EQ(text.substr(0, text.find("</text>") + 7),
            R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation )~"
            R"~(Sans, sans-serif" font-size="120px" font-weight="100"><tspan )~"
            R"~(class="TextPosition" x="213" y="300" text-anchor="start" ><tspan )~"
            R"~(fill="rgb(0,0,0)" stroke="none">Q<tspan font-size="60px"  font-weight="60" )~"
            R"~(dx="-5">IgG</tspan></tspan></tspan></tspan></text>)~");
  std::size_t at = 0;
  for (const char* piece : {R"(x="213" y="300")", R"(>IgG<)", R"(x="887" y="985")", R"(>Alb<)",
                            R"(x="213" y="1400")", R"(>IgA<)", R"(x="887" y="2085")", R"(>Alb<)",
                            R"(x="213" y="2500")", R"(>IgM<)", R"(x="887" y="3185")", R"(>Alb<)"}) {
    at = text.find(piece, at);
    ASSERT_NE(at, std::string::npos) << piece << " missing or out of order";
  }
}

// ---- Zeichne_Punkt --------------------------------------------------------------------------

struct PointCase {
  const char* name;
  IGX_art panel;
  double q_alb, q_ig;
  std::int32_t size, type;
  const char* drop;    // the drop line's points, "" for no text at all
  const char* marker;  // the filled marker's points, "circle:cx,cy,r", or "" for none
};

// QAlb 8.0 maps to x 448, QIgG 10.0 to y 585 (worked example); half the size is the offset.
const PointCase kPointCases[] = {
    {"Square", I_IgG, 8, 10, 50, 0, "120,585 L 448,585 448,1040 ",
     "423,560 L 473,560 473,610 423,610 423,560 "},
    {"Circle", I_IgG, 8, 10, 50, 3, "120,585 L 448,585 448,1040 ", "circle:448,585,25"},
    {"Triangle", I_IgG, 8, 10, 50, 4, "120,585 L 448,585 448,1040 ",
     "448,560 L 473,610 423,610 448,560 "},
    {"OddSizeDrawsLikeEvenBelow", I_IgG, 8, 10, 51, 0, "120,585 L 448,585 448,1040 ",
     "423,560 L 473,560 473,610 423,610 423,560 "},
    {"OtherTypeIsSquare", I_IgG, 8, 10, 50, 7, "120,585 L 448,585 448,1040 ",
     "423,560 L 473,560 473,610 423,610 423,560 "},
    {"IgADropsTo2140", I_IgA, 8, 5, 50, 0, "120,1791 L 448,1791 448,2140 ",
     "423,1766 L 473,1766 473,1816 423,1816 423,1766 "},
    {"IgMDropsTo3240", i_IgM, 8, 3, 50, 0, "120,2969 L 448,2969 448,3240 ",
     "423,2944 L 473,2944 473,2994 423,2994 423,2944 "},
    {"CeaDropsTo2140", I_CEA, 8, 10, 50, 0, "120,-515 L 448,-515 448,2140 ",
     "423,-540 L 473,-540 473,-490 423,-490 423,-540 "},
    {"EmptyBoxesSitAtTheCorner", I_IgG, 0, 0, 50, 0, "120,1123 L 47,1123 47,1040 ",
     "22,1098 L 72,1098 72,1148 22,1148 22,1098 "},
    {"NaNSitsAtTheCorner", I_IgG, kNaN, kNaN, 50, 0, "120,1123 L 47,1123 47,1040 ",
     "22,1098 L 72,1098 72,1148 22,1148 22,1098 "},
    {"AboveTheScaleNotClipped", I_IgG, 1000, 1'000'000, 50, 0, "120,-1182 L 1604,-1182 1604,1040 ",
     "1579,-1207 L 1629,-1207 1629,-1157 1579,-1157 1579,-1207 "},
    {"ZeroSizeDrawsOnlyTheDropLines", I_IgG, 8, 10, 0, 0, "120,585 L 448,585 448,1040 ", ""},
    {"NegativeSizeDrawsOnlyTheDropLines", I_IgG, 8, 10, -20, 3, "120,585 L 448,585 448,1040 ", ""},
    {"SizeOneIsAPointSquare", I_IgG, 8, 10, 1, 0, "120,585 L 448,585 448,1040 ",
     "448,585 L 448,585 448,585 448,585 448,585 "},
    {"NoPanelNoText", I_None, 8, 10, 50, 0, "", ""},
    {"AlbuminIsNoPanel", I_Alb, 8, 10, 50, 0, "", ""},
};

constexpr char kDrop[] =
    R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="10" stroke-linejoin="round" d="M )~";
constexpr char kFilled[] =
    R"~(<path fill="black" stroke="rgb(0,0,0)" stroke-width="10" stroke-linejoin="round" d="M )~";

std::string Expected(const PointCase& c) {
  if (*c.drop == '\0') return "";
  std::string out = std::string(kDrop) + c.drop + "\"/>";
  const std::string marker = c.marker;
  if (marker.rfind("circle:", 0) == 0) {
    const std::string v = marker.substr(7);
    const std::size_t c1 = v.find(','), c2 = v.find(',', c1 + 1);
    out += "<circle cx =\"" + v.substr(0, c1) + "\" cy =\"" + v.substr(c1 + 1, c2 - c1 - 1) +
           "\" r=\"" + v.substr(c2 + 1) + " \"/>";
  } else if (!marker.empty()) {
    out += std::string(kFilled) + marker + "\"/>";
  }
  return out;
}

class CasePoint : public testing::TestWithParam<PointCase> {};

TEST_P(CasePoint, DropLinesThenMarker) {
  const PointCase& c = GetParam();
  EXPECT_EQ(Zeichne_Punkt(c.panel, c.q_alb, c.q_ig, c.size, c.type), Expected(c));
}

INSTANTIATE_TEST_SUITE_P(Diagrams, CasePoint, testing::ValuesIn(kPointCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CasePoint, InfiniteQuotientsAreHeldNotUndefined) {
  const std::string text = Zeichne_Punkt(I_IgG, kInf, kInf, 50, 0);
  EXPECT_NE(text.find("1000000000000000,"), std::string::npos);
  EXPECT_NE(text.find(",-1000000000000000 "), std::string::npos);
  EXPECT_EQ(PathPoints(text).size(), 2u);
}

// ---- Zeichne_Kurven -------------------------------------------------------------------------

// The block the builders give one by one, each fragment followed by CR LF.
std::string BlockFromBuilders(double age, double q_alb, double q_igg, double q_iga, double q_igm,
                              std::int32_t size, std::int32_t type) {
  std::string block = Zeichne_Achsentitel() + "\r\n";
  for (const IGX_art panel : {I_IgG, I_IgA, i_IgM}) {
    for (const int kurve : {0, 2, 4, 6, 8}) block += Zeichne_Grenzkurve(kurve, panel) + "\r\n";
    block += Zeichne_Untergrenze(panel) + "\r\n";
  }
  for (const IGX_art panel : {I_IgG, I_IgA, i_IgM})
    block += Zeichne_Alterslinie(panel, age) + "\r\n";
  for (const IGX_art panel : {I_IgG, I_IgA, i_IgM}) block += Zeichne_Prozente(panel) + "\r\n";
  block += Zeichne_Punkt(I_IgG, q_alb, q_igg, size, type) + "\r\n";
  block += Zeichne_Punkt(I_IgA, q_alb, q_iga, size, type) + "\r\n";
  block += Zeichne_Punkt(i_IgM, q_alb, q_igm, size, type) + "\r\n";
  return block;
}

TEST(ZeichneKurven, ReferenceCaseSizeAndLineEnds) {
  // QAlb 8.0, QIgG 10.0, QIgA 5.0, QIgM 3.0, age 40, a square of 50.
  const std::string block = Zeichne_Kurven(40, 8.0, 10.0, 5.0, 3.0, 0, 50, 0);
  EXPECT_EQ(block.size(), 421'695u);
  EXPECT_EQ(CountOf(block, "\r"), 2'187u);
  EXPECT_EQ(CountOf(block, "\r\n"), 28u);  // one after each fragment
  EXPECT_EQ(CountOf(block, "\"/>\r") - CountOf(block, "\"/>\r\n"), 2'151u);  // age lines
  EXPECT_EQ(CountOf(block, "stroke-linejoin=\"round\" d=\"M 404,"), 3u);
  EXPECT_EQ(CountOf(block, "%</tspan></tspan></tspan></text>\r"), 8u);
  EXPECT_EQ(block.substr(block.size() - 2), "\r\n");
}

struct BlockCase {
  const char* name;
  double age, q_alb, q_igg, q_iga, q_igm;
  std::int32_t size, type;
};

const BlockCase kBlockCases[] = {
    {"Reference", 40, 8.0, 10.0, 5.0, 3.0, 50, 0},
    {"EmptyCase", 0, 0, 0, 0, 0, 50, 0},
    {"InfantCircle", 0.3, 20, 30, 2, 1, 30, 3},
    {"OldTriangle", 90, 150, 170, 200, 500, 80, 4},
    {"NaNEverywhere", kNaN, kNaN, kNaN, kNaN, kNaN, 50, 0},
    {"InfinitiesAndNegatives", kInf, kInf, -kInf, -1, kInf, -5, 3},
};

class Block : public testing::TestWithParam<BlockCase> {};

// The curves are built once per process and copied into each block: the copy must be exactly
// what the builders give.
TEST_P(Block, IsTheBuildersFragmentsEachEndedWithCrLf) {
  const BlockCase& c = GetParam();
  const std::string block =
      Zeichne_Kurven(c.age, c.q_alb, c.q_igg, c.q_iga, c.q_igm, 77, c.size, c.type);
  EXPECT_EQ(block, BlockFromBuilders(c.age, c.q_alb, c.q_igg, c.q_iga, c.q_igm, c.size, c.type));
  EXPECT_EQ(CountOf(block, "\r\n"), 28u);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, Block, testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZeichneKurven, TheFifthQuotientIsNotDrawn) {
  EXPECT_EQ(Zeichne_Kurven(40, 8, 10, 5, 3, 0, 50, 0), Zeichne_Kurven(40, 8, 10, 5, 3, 123, 50, 0));
}

// ---- Show_IgDiagram -------------------------------------------------------------------------

TEST(ShowIgDiagram, DocumentIsBaseBlockAndClosingEntries) {
  const IgDrawing d = Show_IgDiagram({"8.0", "10.0", "5.0", "3.0", "", "40", "", ""}, {'.'});
  const std::string block = Zeichne_Kurven(40, 8, 10, 5, 3, 0, 50, 0);
  EXPECT_EQ(d.document, std::string(DiagramBaseDrawing()) + block + "\r\n</svg>  \r\n\r\n");
  EXPECT_EQ(d.age_qalb, 40);
}

struct ReadCase {
  const char* name;
  IgBoxTexts boxes;
  char separator;
  IgReading want;
};

const ReadCase kReadCases[] = {
    {"English",
     {"8.0", "10.0", "5.0", "3.0", "12.5", "40", "", ""},
     '.',
     {8, 10, 5, 3, 12.5, 50, 0, 40}},
    {"German",
     {"8,0", "10,0", "5,0", "3,0", "12,5", "40", "", ""},
     ',',
     {8, 10, 5, 3, 12.5, 50, 0, 40}},
    {"WrongSeparatorReadsAsZero",
     {"8.0", "10,0", "", "", "", "", "", ""},
     ',',
     {0, 10, 0, 0, 0, 50, 0, 0}},
    {"EmptyBoxes", {"", "", "", "", "", "", "", ""}, '.', {0, 0, 0, 0, 0, 50, 0, 0}},
    {"MarkerSettings", {"", "", "", "", "", "", " 3 ", "30"}, '.', {0, 0, 0, 0, 0, 30, 3, 0}},
    {"UnreadableMarkerSettings",
     {"", "", "", "", "", "", "x", "big"},
     '.',
     {0, 0, 0, 0, 0, 50, 0, 0}},
    {"NegativeSizeTakenAsIs",
     {"", "", "", "", "", "", "-1", "-8"},
     '.',
     {0, 0, 0, 0, 0, -8, -1, 0}},
};

class ReadBoxes : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadBoxes, NumbersWithTheLocaleSettingsWithDefaults) {
  const ReadCase& c = GetParam();
  const IgReading r = ReadIgBoxes(c.boxes, {c.separator});
  EXPECT_EQ(r.qal_a, c.want.qal_a);
  EXPECT_EQ(r.QG_a, c.want.QG_a);
  EXPECT_EQ(r.QA_a, c.want.QA_a);
  EXPECT_EQ(r.qm_a, c.want.qm_a);
  EXPECT_EQ(r.qc_a, c.want.qc_a);
  EXPECT_EQ(r.pgr_a, c.want.pgr_a);
  EXPECT_EQ(r.Ptyp_a, c.want.Ptyp_a);
  EXPECT_EQ(r.age, c.want.age);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, ReadBoxes, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShowIgDiagram, LocaleDoesNotChangeTheDocument) {
  const IgDrawing english = Show_IgDiagram({"8.0", "10.0", "5.0", "3.0", "", "40", "", ""}, {'.'});
  const IgDrawing german = Show_IgDiagram({"8,0", "10,0", "5,0", "3,0", "", "40", "", ""}, {','});
  EXPECT_EQ(english.document, german.document);
}

TEST(ShowIgDiagram, EmptyBoxesDrawTicksAndCornerPoints) {
  const IgDrawing d = Show_IgDiagram({}, {'.'});
  EXPECT_EQ(d.age_qalb, 8);
  EXPECT_EQ(CountOf(d.document, R"~(stroke="black" stroke-width="3")~"), 9u);
  EXPECT_NE(d.document.find(R"~(d="M 120,1123 L 47,1123 47,1040 "/>)~"), std::string::npos);
  EXPECT_EQ(d.document.substr(d.document.size() - 14), "\r\n</svg>  \r\n\r\n");
}

// ---- The age line under a laboratory's rules ---------------------------------------------------

RuleSet Rules(std::string_view text) {
  Result<RuleSet> rules = ParseRuleSetText(text);
  EXPECT_TRUE(rules.ok()) << rules.error().message;
  return rules.ok() ? rules.value() : RuleSet();
}

struct RuleLineCase {
  const char* name;
  const char* rules;
  double age;
  double default_age;  // an age whose limit under the program's rule is the same
};
// The limits by hand: 60/25 + 8 = 10.4 = 4 + 96/15; 6.8 = 4 + 42/15; 10.2 = 4 + 93/15; the month
// table gives 5 in the fourth month (0.3 years), as the program's steps at 0.55 years, and 28 in
// the first month (0.05 years), as the steps at 0.01 years.
const RuleLineCase kRuleLineCases[] = {
    {"Rule2016At60", "albumin=2016", 60, 96},
    {"Rule1993At30", "albumin=1993", 30, 42},
    {"Rule1993At45", "albumin=1993", 45, 93},
    {"MonthsInTheFourthMonth", "infant=months", 0.3, 0.55},
    {"MonthsInTheFirstMonth", "infant=months", 0.05, 0.01},
};

class AgeLineUnderRules : public testing::TestWithParam<RuleLineCase> {};
TEST_P(AgeLineUnderRules, StandsAtTheChosenLimit) {
  const RuleLineCase& c = GetParam();
  const RuleSet rules = Rules(c.rules);
  for (const IGX_art panel : {I_IgG, I_IgA, i_IgM})
    EXPECT_EQ(Zeichne_Alterslinie(panel, c.age, rules), Zeichne_Alterslinie(panel, c.default_age))
        << panel;
  // The page builder and the record's document draw it there too; nothing else changes.
  const std::string age = std::to_string(c.age), default_age = std::to_string(c.default_age);
  EXPECT_EQ(Show_IgDiagram({"8.0", "10.0", "5.0", "3.0", "", age, "", ""}, {'.'}, rules).document,
            Show_IgDiagram({"8.0", "10.0", "5.0", "3.0", "", default_age, "", ""}, {'.'}).document);
}
INSTANTIATE_TEST_SUITE_P(Diagrams, AgeLineUnderRules, testing::ValuesIn(kRuleLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgeLineUnderRules, TheLowestLimitOfAnyRule) {
  // The month table's 3.5 from 4 months to 5 years lies left of every limit of the program.
  const std::string text = Zeichne_Alterslinie(I_IgG, 1, Rules("infant=months"));
  const auto paths = PathPoints(text);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front()[0].x, Coordinate(wert_dot_x(3.5, I_IgG)));
  EXPECT_LT(paths.front()[0].x, 282);  // the program's 4 below 5 years
  EXPECT_EQ(text.rfind(R"~(<path fill="none" stroke="black" stroke-width="6" )~", 0), 0u);
  EXPECT_EQ(paths.back()[0].x, 1150);
  // Without an age every rule draws the three ticks.
  EXPECT_EQ(Zeichne_Alterslinie(I_IgG, 0, Rules("albumin=2016 infant=months")),
            Zeichne_Alterslinie(I_IgG, 0));
}

TEST(AgeLineUnderRules, ARecordIsDrawnUnderItsOwnRules) {
  Record own;
  own.SetInt(FieldIndex("AGE"), 60);
  own.SetFloat(FieldIndex("ALB_Q"), 8);
  Record same_limit = own;
  same_limit.SetInt(FieldIndex("AGE"), 96);
  own.SetText(FieldIndex("RULES"), RuleSetText(Rules("albumin=2016")));
  EXPECT_EQ(IgDocumentOf(own), IgDocumentOf(same_limit));
  // An archived case without rules was evaluated with the defaults, whatever the lab chose now;
  // the working record is evaluated with the lab's choice.
  Record archived = same_limit;
  archived.SetInt(FieldIndex("AGE"), 60);
  archived.SetInt(FieldIndex("Satzart"), 1);
  EXPECT_EQ(IgDocumentOf(archived, Rules("albumin=2016")), IgDocumentOf(archived));
  Record working = archived;
  working.SetInt(FieldIndex("Satzart"), 3);
  EXPECT_EQ(IgDocumentOf(working, Rules("albumin=2016")), IgDocumentOf(own));
}

}  // namespace
}  // namespace vantora
