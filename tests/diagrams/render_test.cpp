// The renderer: both diagrams draw without error, and their labels (nested tspan elements)
// really put ink on the page.
#include "diagrams/render.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diagrams/FLCK_Grafik.h"
#include "diagrams/ig_diagram.h"
#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

std::string ReferenceIgDocument() {
  return Show_IgDiagram({"8.0", "10.0", "5.0", "3.0", "", "40", "", ""}, {'.'}).document;
}

std::string ReferenceFlckDocument() {
  static const TFLCKForm form;
  return Show_FLCKDiagram(form, {"10.0", "8.0"}, {'.'}, 50, 0);
}

// The document without its text elements: what a renderer that drops the labels would show.
std::string WithoutTexts(std::string doc) {
  for (std::size_t at = doc.find("<text "); at != std::string::npos; at = doc.find("<text ", at)) {
    const std::size_t end = doc.find("</text>", at);
    doc.erase(at, end + 7 - at);
  }
  return doc;
}

struct Box {
  const char* name;
  int x0, y0, x1, y1;  // pixels, x1 and y1 excluded
};

int DarkPixels(const RgbaImage& image, const Box& b) {
  int n = 0;
  for (int y = b.y0; y < b.y1; ++y) {
    for (int x = b.x0; x < b.x1; ++x) {
      const std::uint8_t* p = image.At(x, y);
      if (p[3] > 0 && p[0] + p[1] + p[2] < 3 * 128) ++n;
    }
  }
  return n;
}

// Each label box must gain ink from the labels: at least 1/25 of its pixels, and 8.
void ExpectLabelsDrawn(const RgbaImage& full, const RgbaImage& bare, const Box (&boxes)[],
                       int count) {
  for (int i = 0; i < count; ++i) {
    const Box& b = boxes[i];
    SCOPED_TRACE(b.name);
    const int area = (b.x1 - b.x0) * (b.y1 - b.y0);
    const int gained = DarkPixels(full, b) - DarkPixels(bare, b);
    EXPECT_GE(gained, std::max(8, area / 25)) << "label region looks blank";
  }
}

// Pixel boxes at 600 x 1700 (half a user unit a pixel) around labels of the Ig document.
constexpr Box kIgLabels[] = {
    {"TitleQIgG", 106, 107, 150, 150},    {"SubscriptIgG", 150, 125, 200, 158},
    {"TitleQAlbIgG", 443, 450, 540, 493}, {"ScaleLabel100", 55, 97, 95, 116},
    {"ScaleLabel0_5", 55, 505, 90, 522},  {"XLabel10", 240, 527, 262, 545},
    {"ScaleNote", 105, 42, 165, 65},      {"Percent80", 390, 57, 420, 70},
    {"TitleQIgM", 106, 1207, 150, 1250},
};

TEST(Render, ReferenceIgDocumentDrawsItsLabels) {
  const std::string doc = ReferenceIgDocument();
  const Result<RgbaImage> full = RenderSvg(doc, 600, 1700);
  ASSERT_TRUE(full.ok()) << full.error().message;
  EXPECT_EQ(full.value().width, 600);
  EXPECT_EQ(full.value().height, 1700);
  EXPECT_EQ(full.value().pixels.size(), 600u * 1700 * 4);
  const Result<RgbaImage> bare = RenderSvg(WithoutTexts(doc), 600, 1700);
  ASSERT_TRUE(bare.ok()) << bare.error().message;
  ExpectLabelsDrawn(full.value(), bare.value(), kIgLabels, std::size(kIgLabels));
  // The case point: a black square of 50 units at (448, 585), 25 pixels at half scale.
  EXPECT_EQ(DarkPixels(full.value(), {"Square", 214, 283, 234, 302}), 20 * 19);
}

// Pixel boxes at 600 x 600: the 12000 x 22000 view box fits by height and is centred.
constexpr Box kFlckLabels[] = {
    {"TitleQKappa", 204, 195, 300, 222},
    {"YLabel2000", 160, 188, 178, 198},
    {"YLabel10", 160, 455, 178, 466},
    {"XLabel1", 186, 557, 196, 568},
};

TEST(Render, FlckDocumentDrawsItsLabels) {
  const std::string doc = ReferenceFlckDocument();
  const Result<RgbaImage> full = RenderSvg(doc, 600, 600);
  ASSERT_TRUE(full.ok()) << full.error().message;
  const Result<RgbaImage> bare = RenderSvg(WithoutTexts(doc), 600, 600);
  ASSERT_TRUE(bare.ok()) << bare.error().message;
  ExpectLabelsDrawn(full.value(), bare.value(), kFlckLabels, std::size(kFlckLabels));
}

TEST(Render, BackgroundWhiteOrTransparent) {
  const std::string doc = ReferenceFlckDocument();
  const Result<RgbaImage> white = RenderSvg(doc, 60, 60, Background::kWhite);
  const Result<RgbaImage> clear = RenderSvg(doc, 60, 60, Background::kTransparent);
  ASSERT_TRUE(white.ok() && clear.ok());
  // The top left corner lies outside the plot frame: nothing is painted there.
  const std::uint8_t* w = white.value().At(0, 0);
  EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 4 * 255);
  EXPECT_EQ(clear.value().At(0, 0)[3], 0);
}

TEST(Render, SizeFollowsTheDocumentsAspectRatio) {
  const Result<SvgPixelSize> ig = DocumentPixelSize(ReferenceIgDocument());
  ASSERT_TRUE(ig.ok());
  EXPECT_NEAR(ig.value().width, 120 / 25.4 * 96, 0.01);  // 120 mm
  EXPECT_NEAR(ig.value().height, 340 / 25.4 * 96, 0.01);
  const Result<RgbaImage> image = RenderSvgToWidth(ReferenceIgDocument(), 300);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image.value().height, 850);
  const Result<RgbaImage> square = RenderSvgToWidth(ReferenceFlckDocument(), 123);
  ASSERT_TRUE(square.ok());
  EXPECT_EQ(square.value().height, 123);
}

struct BadCase {
  const char* name;
  std::string doc;
  int width, height;
};

const BadCase kBadCases[] = {
    {"NotXml", "this is not a drawing", 100, 100},
    {"Empty", "", 100, 100},
    {"Unclosed", "<?xml version=\"1.0\"?>\r\n<svg xmlns=\"http://www.w3.org/2000/svg\">", 100, 100},
    {"ZeroWidth", ReferenceFlckDocument(), 0, 100},
    {"NegativeHeight", ReferenceFlckDocument(), 100, -1},
    {"TooLarge", ReferenceFlckDocument(), kMaxRenderSide + 1, 100},
};

class RenderError : public testing::TestWithParam<BadCase> {};

TEST_P(RenderError, IsReportedInPlainWords) {
  const BadCase& c = GetParam();
  const Result<RgbaImage> image = RenderSvg(c.doc, c.width, c.height);
  ASSERT_FALSE(image.ok());
  EXPECT_FALSE(image.error().message.empty());
  DiagramRenderer renderer;
  EXPECT_FALSE(renderer.Render(c.doc, c.width, c.height).ok());
}

INSTANTIATE_TEST_SUITE_P(Diagrams, RenderError, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiagramRenderer, KeepsTheLastImageAndTheLastDocument) {
  DiagramRenderer renderer;
  const std::string flck = ReferenceFlckDocument();
  const Result<const RgbaImage*> first = renderer.Render(flck, 80, 80);
  ASSERT_TRUE(first.ok());
  const RgbaImage copy = *first.value();
  const Result<const RgbaImage*> again = renderer.Render(flck, 80, 80);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(again.value()->pixels, copy.pixels);

  const Result<const RgbaImage*> resized = renderer.Render(flck, 40, 40);
  ASSERT_TRUE(resized.ok());
  EXPECT_EQ(resized.value()->width, 40);
  const Result<RgbaImage> direct = RenderSvg(flck, 40, 40);
  EXPECT_EQ(resized.value()->pixels, direct.value().pixels);

  // A failed document leaves no stale image behind, and the next good one draws.
  EXPECT_FALSE(renderer.Render("broken", 40, 40).ok());
  const std::string ig = ReferenceIgDocument();
  const Result<const RgbaImage*> other = renderer.Render(ig, 30, 85);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.value()->pixels, RenderSvg(ig, 30, 85).value().pixels);
}

TEST(WritePng, WritesAPngFileOrSaysWhyNot) {
  const Result<RgbaImage> image = RenderSvg(ReferenceFlckDocument(), 50, 50);
  ASSERT_TRUE(image.ok());
  const auto path = std::filesystem::temp_directory_path() / "vantora_diagrams_test.png";
  ASSERT_TRUE(WritePng(image.value(), path.string()).ok());
  const auto bytes = testing_support::ReadFile(path);
  std::filesystem::remove(path);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->substr(0, 8), "\x89PNG\r\n\x1a\n");

  const Status bad = WritePng(image.value(), "/nonexistent-dir/x/picture.png");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, ErrorCode::kIo);
  EXPECT_FALSE(WritePng(RgbaImage{}, path.string()).ok());
}

}  // namespace
}  // namespace vantora
