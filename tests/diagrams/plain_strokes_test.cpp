// Plain strokes drawn without librsvg must give librsvg's pixels exactly, and only elements and
// roots whose meaning the shortcut keeps may take it.
#include "diagrams/plain_strokes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diagrams/ig_diagram.h"
#include "diagrams/render.h"
#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

constexpr std::string_view kPlain =
    R"x(<path fill="none" stroke="lightgrey" stroke-width="4" stroke-linejoin="round" d="M 1110,2913 L 1110,2469 "/>)x";

struct ElementCase {
  const char* name;
  std::string element;
  bool plain;
};

const ElementCase kElements[] = {
    {"AgeAreaLine", std::string(kPlain), true},
    {"PolylineWithoutTrailingBlank",
     R"x(<path fill="none" stroke="rgb(0,0,0)" stroke-width="10" stroke-linejoin="round" d="M 120,725 L 433,725 433,104"/>)x",
     true},
    {"BlackNegativeCoordinates",
     R"x(<path fill="none" stroke="black" stroke-width="6" stroke-linejoin="round" d="M -4,8 L 404,-694 "/>)x",
     true},
    {"DecimalCoordinate",
     R"x(<path fill="none" stroke="black" stroke-width="6" stroke-linejoin="round" d="M 4.5,8 L 404,694 "/>)x",
     false},
    {"DecimalWidth",
     R"x(<path fill="none" stroke="black" stroke-width="6.5" stroke-linejoin="round" d="M 4,8 L 404,694 "/>)x",
     false},
    {"OnlyAMove",
     R"x(<path fill="none" stroke="black" stroke-width="6" stroke-linejoin="round" d="M 4,8 L "/>)x",
     false},
    {"RelativeLine",
     R"x(<path fill="none" stroke="black" stroke-width="6" stroke-linejoin="round" d="M 4,8 l 404,694 "/>)x",
     false},
    {"SecondMove",
     R"x(<path fill="none" stroke="black" stroke-width="6" stroke-linejoin="round" d="M 4,8 L 9,9 M 404,694 "/>)x",
     false},
    {"Filled",
     R"x(<path fill="black" stroke="black" stroke-width="6" stroke-linejoin="round" d="M 4,8 L 404,694 "/>)x",
     false},
    {"Dashed",
     R"x(<path fill="none" stroke="black" stroke-width="6" stroke-linejoin="round" stroke-dasharray="3" d="M 4,8 L 404,694 "/>)x",
     false},
    {"MiterJoin",
     R"x(<path fill="none" stroke="black" stroke-width="6" stroke-linejoin="miter" d="M 4,8 L 404,694 "/>)x",
     false},
    {"OtherColourName",
     R"x(<path fill="none" stroke="red" stroke-width="6" stroke-linejoin="round" d="M 4,8 L 404,694 "/>)x",
     false},
    {"ColourOutOfRange",
     R"x(<path fill="none" stroke="rgb(0,256,0)" stroke-width="6" stroke-linejoin="round" d="M 4,8 L 404,694 "/>)x",
     false},
    {"ZeroWidth",
     R"x(<path fill="none" stroke="black" stroke-width="0" stroke-linejoin="round" d="M 4,8 L 404,694 "/>)x",
     false},
    {"HugeCoordinate",
     R"x(<path fill="none" stroke="black" stroke-width="6" stroke-linejoin="round" d="M 123456789,8 L 4,6 "/>)x",
     false},
    {"NotClosedHere",
     R"x(<path fill="none" stroke="black" stroke-width="6" stroke-linejoin="round" d="M 4,8 L 404,694 ">)x",
     false},
    {"Text", R"x(<text x="1" y="2">M 4,8 L 404,694</text>)x", false},
};

class PlainStrokeElement : public testing::TestWithParam<ElementCase> {};

TEST_P(PlainStrokeElement, IsTakenOnlyInItsExactForm) {
  PlainStrokes strokes;
  EXPECT_EQ(strokes.Add(GetParam().element), GetParam().plain);
  EXPECT_EQ(strokes.size(), GetParam().plain ? 1u : 0u);
  // A refused element leaves nothing behind: the next one is kept on its own.
  EXPECT_TRUE(strokes.Add(kPlain));
}

INSTANTIATE_TEST_SUITE_P(Diagrams, PlainStrokeElement, testing::ValuesIn(kElements),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr std::string_view kIgRoot =
    R"x(<svg width="120mm" height="340mm" viewBox="0 0 1200 3400" version="1.1" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" stroke-width="1" stroke-linejoin="miter" xml:space="preserve">)x";

struct RootCase {
  const char* name;
  std::string tag;
  double width;  // 0: refused
  double height;
};

const RootCase kRoots[] = {
    {"IgDiagram", std::string(kIgRoot), 1200, 3400},
    {"Minimal", R"x(<svg viewBox='0 0 10 20'>)x", 10, 20},
    {"NoViewBox", R"x(<svg width="120mm" height="340mm">)x", 0, 0},
    {"ViewBoxOffset", R"x(<svg viewBox="5 0 1200 3400">)x", 0, 0},
    {"ViewBoxDecimal", R"x(<svg viewBox="0 0 1200.5 3400">)x", 0, 0},
    {"ViewBoxEmpty", R"x(<svg viewBox="0 0 0 3400">)x", 0, 0},
    {"AspectRatio", R"x(<svg viewBox="0 0 10 20" preserveAspectRatio="none">)x", 0, 0},
    {"InheritedOpacity", R"x(<svg viewBox="0 0 10 20" stroke-opacity="0.5">)x", 0, 0},
    {"Style", R"x(<svg viewBox="0 0 10 20" style="stroke-linecap:square">)x", 0, 0},
    {"Class", R"x(<svg viewBox="0 0 10 20" class="a">)x", 0, 0},
    {"Transform", R"x(<svg viewBox="0 0 10 20" transform="scale(2)">)x", 0, 0},
    {"Unquoted", R"x(<svg viewBox=0>)x", 0, 0},
    {"NotSvg", R"x(<g viewBox="0 0 10 20">)x", 0, 0},
};

class PlainRoot : public testing::TestWithParam<RootCase> {};

TEST_P(PlainRoot, KeepsPlainStrokesOnlyWithoutWhatTheyWouldInherit) {
  const std::optional<PlainViewBox> box = PlainRootViewBox(GetParam().tag);
  if (GetParam().width == 0) {
    EXPECT_FALSE(box.has_value());
    return;
  }
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->width, GetParam().width);
  EXPECT_EQ(box->height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Diagrams, PlainRoot, testing::ValuesIn(kRoots),
                         [](const auto& info) { return std::string(info.param.name); });

// Every plain stroke of an Ig diagram of a three-year-old (the longest age area).
std::string IgPlainElements() {
  const std::string doc =
      Show_IgDiagram({"8.0", "10.0", "5.0", "3.0", "", "3", "", ""}, {'.'}).document;
  std::string elements;
  PlainStrokes probe;
  for (std::size_t at = doc.find("<path"); at != std::string::npos; at = doc.find("<path", at)) {
    const std::size_t end = doc.find("/>", at) + 2;
    const std::string_view element = std::string_view(doc).substr(at, end - at);
    if (probe.Add(element)) elements.append(element).append("\n");
    at = end;
  }
  return elements;
}

std::string ColouredElements() {
  return R"x(<path fill="none" stroke="rgb(200,30,40)" stroke-width="17" stroke-linejoin="round" d="M -20,30 L 700,1500 40,2900 1190,3390 "/>
<path fill="none" stroke="rgb(0,128,255)" stroke-width="1" stroke-linejoin="round" d="M 10,10 L 1190,3000"/>
<path fill="none" stroke="rgb(1,2,3)" stroke-width="3" stroke-linejoin="round" d="M 600,100 L 600,100 601,100 900,1700 "/>
<path fill="none" stroke="black" stroke-width="40" stroke-linejoin="round" d="M 100,3000 L 1100,3100 100,3200 "/>
)x";
}

struct PictureCase {
  const char* name;
  std::string elements;
  int width, height;  // the picture; the drawing is fitted into it, centred
};

class PlainStrokePicture : public testing::TestWithParam<PictureCase> {};

TEST_P(PlainStrokePicture, IsLibrsvgsPictureExactly) {
  const PictureCase& c = GetParam();
  const std::string doc =
      "<?xml version=\"1.0\"?>\n" + std::string(kIgRoot) + "\n" + c.elements + "</svg>";
  const Result<RgbaImage> librsvg = RenderSvg(doc, c.width, c.height);
  ASSERT_TRUE(librsvg.ok()) << librsvg.error().message;

  PlainStrokes strokes;
  for (std::size_t at = 0, end; (end = c.elements.find('\n', at)) != std::string::npos;
       at = end + 1)
    ASSERT_TRUE(strokes.Add(std::string_view(c.elements).substr(at, end - at)));
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height * 4, 0xFF);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 c.width, c.height, c.width * 4);
  cairo_t* cr = cairo_create(surface);
  const double viewport[4] = {0, 0, double(c.width), double(c.height)};
  strokes.Draw(cr, viewport, *PlainRootViewBox(kIgRoot));
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);

  // On white every pixel is opaque: cairo's words hold B, G, R, A on this machine's order.
  ASSERT_EQ(librsvg.value().pixels.size(), pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    std::uint32_t word;
    std::memcpy(&word, pixels.data() + i, 4);
    const std::uint8_t rgba[4] = {std::uint8_t(word >> 16), std::uint8_t(word >> 8),
                                  std::uint8_t(word), std::uint8_t(word >> 24)};
    differing += std::memcmp(rgba, librsvg.value().pixels.data() + i, 4) != 0;
  }
  EXPECT_EQ(differing, 0u);
}

const PictureCase kPictures[] = {
    {"IgAgeAreaAt800", IgPlainElements(), 800, 2267},
    {"IgAgeAreaNarrowAndCentred", IgPlainElements(), 333, 700},
    {"IgAgeAreaWideAndCentred", IgPlainElements(), 1234, 2000},
    {"ColouredAndThick", ColouredElements(), 517, 1466},
    {"ColouredSmall", ColouredElements(), 61, 150},
};

INSTANTIATE_TEST_SUITE_P(Diagrams, PlainStrokePicture, testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the renderer: documents that share their base drawing are drawn partly as plain
// strokes, and each picture is still the whole document's, at any size and on any background.
TEST(DiagramRendererPlainStrokes, GiveTheWholeDocumentsPixels) {
  const char* const kAges[] = {"40", "3", "45", "90", "0", "120"};
  DiagramRenderer renderer;
  for (const char* age : kAges) {
    SCOPED_TRACE(age);
    const std::string doc =
        Show_IgDiagram({"8.0", "10.0", "5.0", "3.0", "", age, "", ""}, {'.'}).document;
    for (const int width : {800, 333}) {
      const Result<const RgbaImage*> run = renderer.RenderToWidth(doc, width, Frame::kDrawing);
      ASSERT_TRUE(run.ok()) << run.error().message;
      const Result<RgbaImage> whole =
          RenderSvgToWidth(doc, width, Background::kWhite, Frame::kDrawing);
      ASSERT_TRUE(whole.ok());
      EXPECT_TRUE(run.value()->pixels == whole.value().pixels) << width;
    }
    const Result<const RgbaImage*> clear = renderer.Render(doc, 301, 700, Background::kTransparent);
    ASSERT_TRUE(clear.ok());
    EXPECT_TRUE(clear.value()->pixels ==
                RenderSvg(doc, 301, 700, Background::kTransparent).value().pixels);
  }
}

}  // namespace
}  // namespace vantora
