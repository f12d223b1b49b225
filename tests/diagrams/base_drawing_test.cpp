// The base drawings DIAGRAM and FLCK: byte-exact, CR LF, and the same as the checked-in
// resources. VANTORA_UPDATE_GOLDEN=1 rewrites resources/DIAGRAM and resources/FLCK from the code.
#include "diagrams/base_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

using testing_support::CountOf;
using testing_support::SplitCrLf;

struct DrawingCase {
  const char* name;
  std::string (*generate)();
  std::string_view (*served)();
  std::size_t bytes;
  std::size_t lines;
  const char* sha256;  // pinned when the drawings were first written; any byte change shows
};

const DrawingCase kDrawings[] = {
    {"DIAGRAM", GenerateDiagramBaseDrawing, DiagramBaseDrawing, 31'925, 249,
     "0a412e370f741127d4b9ede42c759f486bb3f8fcc70d18de400fa01441336ac0"},
    {"FLCK", GenerateFlckBaseDrawing, FlckBaseDrawing, 19'208, 93,
     "9192eee15d52964c772581c2d2b2cfb51d5c2e76478dae2e552c28cd58a0d532"},
};

class BaseDrawing : public testing::TestWithParam<DrawingCase> {};

TEST_P(BaseDrawing, SizeLinesAndHashArePinned) {
  const DrawingCase& c = GetParam();
  const std::string text = c.generate();
  EXPECT_EQ(text.size(), c.bytes);
  EXPECT_EQ(CountOf(text, "\r\n"), c.lines);
  EXPECT_EQ(testing_support::Sha256Hex(text), c.sha256);
}

TEST_P(BaseDrawing, IsPlainAsciiWithCrLfAfterEveryLineAndNoClosingTag) {
  const std::string text = GetParam().generate();
  EXPECT_EQ(CountOf(text, "\r"), CountOf(text, "\r\n"));  // no lone CR
  EXPECT_EQ(CountOf(text, "\n"), CountOf(text, "\r\n"));  // no lone LF
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << "no byte order mark, the declaration first";
  for (const char ch : text) ASSERT_LT(static_cast<unsigned char>(ch), 0x80);
  EXPECT_EQ(text.find("</svg>"), std::string::npos);
}

TEST_P(BaseDrawing, ServedTextIsTheGeneratedOne) {
  EXPECT_EQ(GetParam().served(), GetParam().generate());
}

TEST_P(BaseDrawing, CheckedInResourceMatchesTheCode) {
  const DrawingCase& c = GetParam();
  const auto path = testing_support::SourceDir() / "resources" / c.name;
  const std::string text = c.generate();
  if (testing_support::UpdatingGoldenFiles()) {
    ASSERT_TRUE(testing_support::WriteFile(path, text));
  }
  const auto stored = testing_support::ReadFile(path);
  ASSERT_TRUE(stored.has_value()) << "missing " << path;
  EXPECT_TRUE(*stored == text) << path << " differs from the generated drawing";
}

INSTANTIATE_TEST_SUITE_P(Diagrams, BaseDrawing, testing::ValuesIn(kDrawings),
                         [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  int line;  // 1-based
  const char* text;
};

// Lines worked out by hand from the drawing rules: the first IgG y tick at 0.5 (y 1044), the
// IgA scale notes at (210, 1230) and (720, 2150), the last IgM x tick at QAlb 150.
const LineCase kDiagramLines[] = {
    {"Declaration", 1, R"~(<?xml version="1.0" encoding="UTF-8"?>)~"},
    {"DocType", 2,
     R"~(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" )~"
     R"~("http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)~"},
    {"Root", 3,
     R"~(<svg width="120mm" height="340mm" viewBox="0 0 1200 3400" version="1.1" )~"
     R"~(xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~"
     R"~(stroke-width="1" stroke-linejoin="miter" xml:space="preserve">)~"},
    {"ClipIgGIndentedFour", 5, R"~(    <clipPath ID="clipIgG" >)~"},
    {"ClipIgAIndentedThree", 8, R"~(   <clipPath ID="clipIgA" >)~"},
    {"ClipRectIgM", 12, R"~(    <rect x="50" y="2250" width="1100" height="1100"/>)~"},
    {"FrameStroke", 16,
     R"~(stroke="black" stroke-dasharray="1" stroke-width="10"  fill="white" />)~"},
    {"Use", 21, R"~(<use clip-path="url(clipIgG)"    />)~"},
    {"IgANoteTop", 27,
     R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
     R"~(sans-serif" font-size="50px" font-weight="normal" font-stretch="ultra-condensed">)~"
     R"~(<tspan class="TextPosition" x="210" y="1230" text-anchor="start" ><tspan )~"
     R"~(fill="rgb(0,0,0)" stroke="none">x 10<tspan font-size="35px"  font-weight="60" )~"
     R"~(dx="+5"   dy="-20" >-3</tspan></tspan></tspan></tspan></text> )~"},
    {"IgANoteBottomAt2150", 28, nullptr},
    {"FirstIgGYTick", 34,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="8" stroke-linejoin="round" )~"
     R"~(d="M 50,1044 L 80,1044"/>)~"},
    {"MinorYTick", 35,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="4" stroke-linejoin="round" )~"
     R"~(d="M 50,1016 L 70,1016"/>)~"},
    {"FirstYLabelKeepsItsComma", 125,
     R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
     R"~(sans-serif" font-size="50px" font-weight="40"><tspan class="TextPosition" x="110" )~"
     R"~(y="1044" text-anchor="start" ><tspan fill="rgb(0,0,0)" stroke="none">0,5</tspan>)~"
     R"~(</tspan></tspan></text> )~"},
    {"LastIgMXTick", 225,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="10" stroke-linejoin="round" )~"
     R"~(d="M 1150,3350 L 1150,3310"/>)~"},
    {"XLabel2", 227,
     R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
     R"~(sans-serif" font-size="50px" font-weight="40"><tspan class="TextPosition" x="140" )~"
     R"~(y="1100" text-anchor="middle" ><tspan fill="rgb(0,0,0)" stroke="none">2</tspan>)~"
     R"~(</tspan></tspan></text> )~"},
    {"LastLineEmpty", 249, ""},
};

TEST(DiagramBaseDrawing, CharacteristicLines) {
  const std::vector<std::string> lines = SplitCrLf(GenerateDiagramBaseDrawing());
  ASSERT_EQ(lines.size(), 249u);
  for (const LineCase& c : kDiagramLines) {
    SCOPED_TRACE(c.name);
    if (c.text) {
      EXPECT_EQ(lines[c.line - 1], c.text);
    }
  }
  EXPECT_NE(lines[27].find(R"~(x="720" y="2150")~"), std::string::npos);
  // Empty lines where the drawing separates its groups.
  for (int empty : {22,  23,  26,  29,  32,  33,  62,  91,  120, 121, 122, 123,
                    124, 134, 144, 154, 178, 202, 226, 233, 234, 241, 248, 249}) {
    EXPECT_EQ(lines[empty - 1], "") << "line " << empty;
  }
}

const LineCase kFlckLines[] = {
    {"Frame", 4,
     R"~(<polyline points="2000,7182 10511,7182 10511,20000 2000,20000 2000,7182" )~"
     R"~(style="fill:white;stroke:black;stroke-width:5;opacity:1.0" />)~"},
    {"TitleKappa", 8,
     R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
     R"~(sans-serif" font-size="900px" font-weight="600"><tspan class="TextPosition" x="2500" )~"
     R"~(y="8123" text-anchor="start" ><tspan fill="rgb(0,0,0)" stroke="none">Q<tspan )~"
     R"~(font-size="400px"  font-weight="200" dx="+50">Kappa</tspan></tspan></tspan></tspan>)~"
     R"~(</text> )~"},
    {"YAxis", 13,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="80" stroke-linejoin="round" )~"
     R"~(d="M 2000,7182 L 2000,20000"/>)~"},
    {"XAxisWithoutBlankAfterM", 14,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="80" stroke-linejoin="round" )~"
     R"~(d="M2000,20000 L 10511,20000"/>)~"},
    {"YTickOf2At19905", 15,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="80" stroke-linejoin="round" )~"
     R"~(d="M 2000,19905 L 1800,19905"/>)~"},
    {"YLabel2", 16,
     R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
     R"~(sans-serif" font-size="300px" font-weight="400"><tspan class="TextPosition" x="1500" )~"
     R"~(y="19905" text-anchor="end" ><tspan fill="rgb(0,0,0)" stroke="none">2</tspan>)~"
     R"~(</tspan></tspan></text> )~"},
    {"MajorYTickOf10At16941", 25,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="80" stroke-linejoin="round" )~"
     R"~(d="M 2000,16941 L 1700,16941"/>)~"},
    {"YTickOf2000At7182", 53,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="80" stroke-linejoin="round" )~"
     R"~(d="M 2000,7182 L 1700,7182"/>)~"},
    {"XTickOf1_5At2689", 55,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="80" stroke-linejoin="round" )~"
     R"~(d="M 2689,20000 L 2689,20200"/>)~"},
    {"XLabel1", 56,
     R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
     R"~(sans-serif" font-size="300px" font-weight="400"><tspan class="TextPosition" x="2000" )~"
     R"~(y="20700"><tspan fill="rgb(0,0,0)" stroke="none">1</tspan></tspan></tspan></text> )~"},
    {"XScaleNote", 73,
     R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation Sans, )~"
     R"~(sans-serif" font-size="250px" font-weight="400"><tspan class="TextPosition" x="7500" )~"
     R"~(y="20650"><tspan fill="rgb(0,0,0)" stroke="none">x10<tspan font-size="150px" )~"
     R"~(dy="-100">-3</tspan></tspan></tspan></tspan></text> )~"},
    {"XTickOf150At10511", 85,
     R"~(<path fill="none" stroke="rgb(0,0,0)" stroke-width="80" stroke-linejoin="round" )~"
     R"~(d="M 10511,20000 L 10511,20300"/>)~"},
};

TEST(FlckBaseDrawing, CharacteristicLines) {
  const std::vector<std::string> lines = SplitCrLf(GenerateFlckBaseDrawing());
  ASSERT_EQ(lines.size(), 93u);
  for (const LineCase& c : kFlckLines) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines[c.line - 1], c.text);
  }
  for (int empty : {5, 6, 7, 10, 11, 12, 86, 87, 88, 92, 93}) {
    EXPECT_EQ(lines[empty - 1], "") << "line " << empty;
  }
}

struct CurveCase {
  const char* name;
  int line;
  const char* head;
  const char* first_point;  // QAlb 1, written twice
  const char* last_point;   // QAlb 150
};

// Reference curves Q = a * sqrt(QAlb^2 + 33) - c: upper (3.27, 8.2), mean (1.95, 4.85) dashed,
// lower (0.78, 2.0) thin.
const CurveCase kCurves[] = {
    {"Upper", 89,
     R"~(<path fill="none" stroke=" rgb(0,0,0) " stroke-width="80" stroke-linejoin="round"  )~"
     R"~(stroke-dasharray="" d="M )~",
     "2000,16788", "10511,9801"},
    {"Mean", 90,
     R"~(<path fill="none" stroke=" rgb(0,0,0) " stroke-width="80" stroke-linejoin="round"  )~"
     R"~(stroke-dasharray="100,250" d="M )~",
     "2000,17729", "10511,10753"},
    {"Lower", 91,
     R"~(<path fill="none" stroke=" rgb(0,0,0) " stroke-width="40" stroke-linejoin="round"  )~"
     R"~(stroke-dasharray="" d="M )~",
     "2000,19460", "10511,12442"},
};

TEST(FlckBaseDrawing, ReferenceCurves) {
  const std::vector<std::string> lines = SplitCrLf(GenerateFlckBaseDrawing());
  for (const CurveCase& c : kCurves) {
    SCOPED_TRACE(c.name);
    const std::string& line = lines[c.line - 1];
    const std::string head = c.head;
    ASSERT_EQ(line.rfind(head, 0), 0u);
    // " x,y " for QAlb 1, "  L ", then a blank and " x,y " for each QAlb 1 to 150, then " "/>.
    const std::string first = std::string(" ") + c.first_point + " ";
    EXPECT_EQ(line.substr(head.size(), 2 * first.size() + 5), first + "  L " + " " + first);
    const std::string tail = std::string(" ") + c.last_point + "  \"/>";
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    const std::string points = line.substr(head.size());
    EXPECT_EQ(CountOf(points, ","), 151u);    // QAlb 1 opening the path, then QAlb 1 to 150
    EXPECT_EQ(CountOf(points, "   "), 151u);  // around the L, and between the 150 line points
  }
}

TEST(InitialIgDocument, BaseDrawingWithEndAnchoredTitlesAndOneLabel) {
  const std::vector<std::string> base = SplitCrLf(GenerateDiagramBaseDrawing());
  const std::string doc = InitialIgDocument();
  EXPECT_EQ(doc.substr(doc.size() - 10), "</svg>\r\n\r\n");
  const std::vector<std::string> lines = SplitCrLf(doc);
  ASSERT_EQ(lines.size(), 32u + 9 + 216 + 1 + 3 + 2);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(lines[i], base[i]) << "line " << i + 1;
  EXPECT_EQ(lines[32],
            R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation )~"
            R"~(Sans, sans-serif" font-size="120px" font-weight="100"><tspan )~"
            R"~(class="TextPosition" x="450" y="300" text-anchor="end" ><tspan )~"
            R"~(fill="rgb(0,0,0)" stroke="none">Q<tspan font-size="60px"  font-weight="60" )~"
            R"~(dx="-5">IgG</tspan></tspan></tspan></tspan></text> )~");
  EXPECT_NE(lines[33].find(R"~(x="1082" y="985" text-anchor="end")~"), std::string::npos);
  EXPECT_EQ(lines[34], " ");
  EXPECT_EQ(lines[35], "");
  EXPECT_NE(lines[36].find(R"~(x="450" y="1400")~"), std::string::npos);
  EXPECT_EQ(lines[38], "");
  EXPECT_NE(lines[40].find(R"~(x="1082" y="3185")~"), std::string::npos);
  for (int i = 32; i < 248; ++i) EXPECT_EQ(lines[i + 9], base[i]) << "base line " << i + 1;
  EXPECT_EQ(lines[257],
            R"~(<text class="TextShape"><tspan class="TextParagraph" font-family="Liberation )~"
            R"~(Sans, sans-serif" font-size="50px" font-weight="40"><tspan )~"
            R"~(class="TextPosition" x="500" y="140" text-anchor="start" ><tspan )~"
            R"~(fill="rgb(0,0,0)" stroke="none">80%</tspan></tspan></tspan></text>)~");
  EXPECT_EQ(lines[258], "");
  EXPECT_EQ(lines[261], "</svg>");
  EXPECT_EQ(lines[262], "");
}

}  // namespace
}  // namespace vantora
