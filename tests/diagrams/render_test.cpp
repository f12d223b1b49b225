// The renderer: both diagrams draw without error, and their labels (nested tspan elements)
// really put ink on the page.
#include "diagrams/render.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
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

// Diagrams of other cases: other ages, quotients and points over the same base drawing.
std::string IgDocument(const char* alb_q, const char* igg_q, const char* age) {
  return Show_IgDiagram({alb_q, igg_q, "5.0", "3.0", "", age, "", ""}, {'.'}).document;
}
std::string FlckDocument(const char* flck_q, const char* alb_q) {
  static const TFLCKForm form;
  return Show_FLCKDiagram(form, {flck_q, alb_q}, {'.'}, 50, 0);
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

// A run of diagrams through one renderer shares their common first part; each picture must
// still be the one the whole document gives.
TEST(DiagramRenderer, SharedLeadingPartGivesTheSamePixels) {
  struct Step {
    const char* name;
    std::string doc;
  };
  const Step kSteps[] = {
      {"IgFirst", IgDocument("8.0", "10.0", "40")},
      // Of the same age: the two share their age lines as well.
      {"IgSameAge", IgDocument("8.0", "12.0", "40")},
      {"IgOtherAgeShrinksTheSharedPart", IgDocument("4.8", "2.1", "45")},
      {"IgThirdReusesIt", IgDocument("20.0", "30.0", "3")},
      {"IgWithoutAge", IgDocument("6.0", "4.0", "")},
      {"FlckAfterIg", ReferenceFlckDocument()},
      {"FlckSecond", FlckDocument("50.0", "12.0")},
      {"FlckThird", FlckDocument("5000.0", "400.0")},
      {"IgAgainAfterFlck", IgDocument("8.0", "10.0", "40")},
  };
  DiagramRenderer renderer;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    for (const Frame frame : {Frame::kDocument, Frame::kDrawing}) {
      const Result<const RgbaImage*> shared = renderer.RenderToWidth(step.doc, 150, frame);
      ASSERT_TRUE(shared.ok()) << shared.error().message;
      const Result<RgbaImage> whole = RenderSvgToWidth(step.doc, 150, Background::kWhite, frame);
      ASSERT_TRUE(whole.ok()) << whole.error().message;
      EXPECT_EQ(shared.value()->height, whole.value().height);
      EXPECT_TRUE(shared.value()->pixels == whole.value().pixels);
    }
    const Result<const RgbaImage*> boxed =
        renderer.Render(step.doc, 70, 90, Background::kTransparent);
    ASSERT_TRUE(boxed.ok());
    EXPECT_TRUE(boxed.value()->pixels ==
                RenderSvg(step.doc, 70, 90, Background::kTransparent).value().pixels);
  }
}

// The leftmost and rightmost columns that hold ink, as shares of the width.
std::pair<double, double> InkColumns(const RgbaImage& image) {
  int left = image.width, right = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      if (p[0] + p[1] + p[2] < 3 * 128) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return {double(left) / image.width, double(right + 1) / image.width};
}

TEST(Render, DrawingFrameFillsTheWidthWithTheDrawing) {
  struct Case {
    const char* name;
    std::string doc;
    double min_aspect, max_aspect;  // height over width of the picture
  };
  const Case kCases[] = {
      // The FLC-kappa plot, its scales and titles: about 9,900 x 13,700 of the 12,000 x 22,000
      // view box; the top third of the view box is empty.
      {"Flck", ReferenceFlckDocument(), 1.25, 1.5},
      // A point far above the plot stays in the picture, which grows upwards.
      {"FlckPointAbovePlot", FlckDocument("5000.0", "400.0"), 1.25, 1.6},
      // The Ig panels fill their view box nearly to its edges already.
      {"Ig", ReferenceIgDocument(), 2.7, 3.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result<RgbaImage> image =
        RenderSvgToWidth(c.doc, 400, Background::kWhite, Frame::kDrawing);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image.value().width, 400);
    const double aspect = double(image.value().height) / image.value().width;
    EXPECT_GE(aspect, c.min_aspect);
    EXPECT_LE(aspect, c.max_aspect);
    const auto [left, right] = InkColumns(image.value());
    EXPECT_LT(left, 0.05);
    EXPECT_GT(right, 0.95);
  }
  // The document frame leaves the FLC-kappa drawing a narrow strip in the middle of a square.
  const Result<RgbaImage> square = RenderSvgToWidth(ReferenceFlckDocument(), 400);
  ASSERT_TRUE(square.ok());
  EXPECT_EQ(square.value().height, 400);
  EXPECT_GT(InkColumns(square.value()).first, 0.2);
}

struct CairoSurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// Reads PNG bytes back through cairo: straight RGBA, and the PNG colour type from the header.
struct DecodedPng {
  int colour_type = -1;
  RgbaImage image;
};
DecodedPng Decode(const std::string& png) {
  DecodedPng d;
  if (png.size() < 26) return d;
  d.colour_type = static_cast<unsigned char>(png[25]);
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&png};
  std::unique_ptr<cairo_surface_t, CairoSurfaceFree> s(cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return d;
  d.image.width = cairo_image_surface_get_width(s.get());
  d.image.height = cairo_image_surface_get_height(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  const unsigned char* data = cairo_image_surface_get_data(s.get());
  const bool alpha = cairo_image_surface_get_format(s.get()) == CAIRO_FORMAT_ARGB32;
  for (int y = 0; y < d.image.height; ++y) {
    for (int x = 0; x < d.image.width; ++x) {
      std::uint32_t argb;
      std::memcpy(&argb, data + y * stride + 4 * x, 4);
      const unsigned a = alpha ? argb >> 24 : 255;
      unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
      if (a != 0 && a != 255) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
      }
      d.image.pixels.insert(d.image.pixels.end(),
                            {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)});
    }
  }
  return d;
}

RgbaImage Filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage image{w, h, {}};
  for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
  return image;
}

TEST(EncodePng, TakesTheSmallestColourTypeThatHoldsThePixels) {
  constexpr int kGrey = 0, kRgb = 2, kRgba = 6;  // PNG colour types
  RgbaImage one_red = Filled(5, 3, 200, 200, 200, 255);
  one_red.pixels[4 * 7] = 255;
  RgbaImage one_clear = Filled(5, 3, 0, 0, 0, 255);
  one_clear.pixels[4 * 14 + 3] = 0;
  struct Case {
    const char* name;
    RgbaImage image;
    int colour_type;
  };
  const Case kCases[] = {
      {"IgDiagram", RenderSvgToWidth(ReferenceIgDocument(), 120).value(), kGrey},
      {"GreyPlane", Filled(4, 4, 7, 7, 7, 255), kGrey},
      {"OneColouredPixel", one_red, kRgb},
      {"OneClearPixel", one_clear, kRgba},
      {"TransparentDiagram",
       RenderSvg(ReferenceFlckDocument(), 40, 40, Background::kTransparent).value(), kRgba},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> png = EncodePng(c.image);
    ASSERT_TRUE(png.ok()) << png.error().message;
    const DecodedPng back = Decode(png.value());
    EXPECT_EQ(back.colour_type, c.colour_type);
    EXPECT_EQ(back.image.width, c.image.width);
    EXPECT_EQ(back.image.height, c.image.height);
    // Lossless, but where nothing shows: a clear pixel's colour is not kept.
    ASSERT_EQ(back.image.pixels.size(), c.image.pixels.size());
    for (std::size_t i = 0; i < c.image.pixels.size(); i += 4) {
      if (c.image.pixels[i + 3] == 0) continue;
      ASSERT_TRUE(std::equal(c.image.pixels.begin() + i, c.image.pixels.begin() + i + 4,
                             back.image.pixels.begin() + i))
          << "pixel " << i / 4;
    }
  }
  EXPECT_FALSE(EncodePng(RgbaImage{}).ok());
  EXPECT_FALSE(EncodePng(RgbaImage{2, 2, {1, 2, 3}}).ok());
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
