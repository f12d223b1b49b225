// Diagram export: SVG at a chosen width, PNG through the renderer.
#include "report/diagram_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "core/field_table.h"
#include "diagrams/render.h"

namespace vantora {
namespace {

Record ReferenceCase() {
  Record r;
  r.SetFloat(FieldIndex("ALB_Q"), 8);
  r.SetFloat(FieldIndex("IGG_Q"), 10);
  r.SetFloat(FieldIndex("FLCK_Q"), 10);
  r.SetInt(FieldIndex("AGE"), 40);
  return r;
}

std::string RootTag(const std::string& document) {
  const std::size_t at = document.find("<svg");
  return document.substr(at, document.find('>', at) - at + 1);
}

struct SizeCase {
  const char* name;
  DiagramKind kind;
  int width;
  const char* width_attr;
  const char* height_attr;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// Ig 120 x 340 mm: 600 px wide is 1700 px high; FLC-kappa is square.
constexpr SizeCase kSizeCases[] = {
    {"Ig600", DiagramKind::kIg, 600, "width=\"600\"", "height=\"1700\""},
    {"IgOnePixel", DiagramKind::kIg, 1, "width=\"1\"", "height=\"3\""},
    {"Flck500", DiagramKind::kFlck, 500, "width=\"500\"", "height=\"500\""},
};

class SvgAtWidthTest : public testing::TestWithParam<SizeCase> {};
TEST_P(SvgAtWidthTest, OnlyTheRootSizeChanges) {
  const SizeCase& c = GetParam();
  const std::string document = DiagramDocumentOf(ReferenceCase(), c.kind);
  const Result<std::string> sized = SvgAtWidth(document, c.width);
  ASSERT_TRUE(sized.ok()) << sized.error().message;
  const std::string root = RootTag(sized.value());
  EXPECT_NE(root.find(std::string(" ") + c.width_attr), std::string::npos) << root;
  EXPECT_NE(root.find(std::string(" ") + c.height_attr), std::string::npos) << root;
  // stroke-width of the root and everything after the root tag stay as they were.
  EXPECT_EQ(root.find("stroke-width=\"") == std::string::npos,
            RootTag(document).find("stroke-width=\"") == std::string::npos);
  const std::string after_root = document.substr(document.find('>', document.find("<svg")));
  EXPECT_TRUE(sized.value().ends_with(after_root));
  EXPECT_EQ(sized.value().size() - root.size(), document.size() - RootTag(document).size());
}
INSTANTIATE_TEST_SUITE_P(Report, SvgAtWidthTest, testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ExportTest : public testing::Test {
 protected:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("vantora_export_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ExportTest, SvgAtItsOwnSizeIsTheDocument) {
  const Record r = ReferenceCase();
  ASSERT_TRUE(ExportDiagram(r, DiagramKind::kIg, DiagramFormat::kSvg, 0, dir_ / "ig.svg").ok());
  EXPECT_TRUE(Read("ig.svg") == DiagramDocumentOf(r, DiagramKind::kIg));
}

TEST_F(ExportTest, PngHasTheChosenWidth) {
  const Record r = ReferenceCase();
  ASSERT_TRUE(
      ExportDiagram(r, DiagramKind::kFlck, DiagramFormat::kPng, 300, dir_ / "flck.png").ok());
  const std::string png = Read("flck.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // IHDR: width and height as big-endian 32-bit numbers at bytes 16 and 20.
  auto be32 = [&png](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  EXPECT_EQ(be32(16), 300u);
  EXPECT_EQ(be32(20), 300u);
}

struct ErrorCase {
  const char* name;
  DiagramFormat format;
  int width;
  const char* file;
  ErrorCode code;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

constexpr ErrorCase kErrorCases[] = {
    {"PngWidthZero", DiagramFormat::kPng, 0, "a.png", ErrorCode::kInvalidInput},
    {"PngTooWide", DiagramFormat::kPng, kMaxRenderSide + 1, "a.png", ErrorCode::kInvalidInput},
    {"SvgNegativeWidth", DiagramFormat::kSvg, -1, "a.svg", ErrorCode::kInvalidInput},
    {"SvgIntoMissingFolder", DiagramFormat::kSvg, 0, "missing/a.svg", ErrorCode::kIo},
    {"PngIntoMissingFolder", DiagramFormat::kPng, 10, "missing/a.png", ErrorCode::kIo},
};

class ExportErrorTest : public ExportTest, public testing::WithParamInterface<ErrorCase> {};
TEST_P(ExportErrorTest, SaysWhy) {
  const ErrorCase& c = GetParam();
  const Status s =
      ExportDiagram(ReferenceCase(), DiagramKind::kIg, c.format, c.width, dir_ / c.file);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, c.code);
  EXPECT_FALSE(s.error().message.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / c.file));
}
INSTANTIATE_TEST_SUITE_P(Report, ExportErrorTest, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantora
