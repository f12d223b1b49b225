// The report in a real browser: headless Chromium draws a report of two cases on screen and
// prints it to PDF. On screen the page must show its style and both diagrams; in print each case
// starts on an A4 page of its own (a case with many findings and sources goes on over a second).
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What Chromium needs to run headless and alone: no sandbox (tests may run as root), no GPU,
// no network of its own, a throw-away profile.
constexpr char kChromiumFlags[] =
    " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
    " --disable-background-networking --disable-component-update --disable-sync";

// The report of two cases: a typical one with antibody rows and one with many hints.
constexpr char kTwoCases[] =
    "NAME,CSF_ITEM_ID,AGE,Cell_Count,TP,Lactat,ALB_C,ALB_S,IGG_C,IGG_S,IGA_C,IGA_S,IGM_C,IGM_S,"
    "FLCK_C,FLCK_S,MEASLES_QSpec,RUBELLA_QSpec,VZV_QSpec,HSV_QSpec,EBV_QSpec\n"
    "Demo case A,101,34,9,520,2.1,220,40,62,11.2,4.1,2.3,0.9,1.2,1.2,14.2,21,18,14,9,6\n"
    "Demo case B,102,67,180,2900,6.2,1900,38,210,12.5,48,2.6,9,1.1,8.2,16,,,,,\n";

class BrowserCheck : public testing::Test {
 protected:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("vantora_browser_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  // Writes the two cases and makes report.html with vantora-cli.
  void MakeReport() {
    std::ofstream(dir_ / "cases.csv") << kTwoCases;
    ASSERT_EQ(Run(std::string(VANTORA_CLI) + " report " + (dir_ / "cases.csv").string() + " -o " +
                  (dir_ / "report.html").string()),
              0);
  }

  // Runs Chromium on the report with `action` (--screenshot=... or --print-to-pdf=...).
  int Chromium(const std::string& action) {
    return Run("timeout 120 chromium" + std::string(kChromiumFlags) +
               " --user-data-dir=" + (dir_ / "profile").string() + " " + action + " file://" +
               (dir_ / "report.html").string() + " >" + (dir_ / "chromium.log").string() + " 2>&1");
  }
  std::string Log() const {
    std::ifstream in(dir_ / "chromium.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Share of pixels in a rectangle (fractions of the image) darker than light grey.
double InkShare(cairo_surface_t* image, double x0, double y0, double x1, double y1) {
  const int w = cairo_image_surface_get_width(image);
  const int h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::size_t ink = 0, all = 0;
  for (int y = static_cast<int>(y0 * h); y < static_cast<int>(y1 * h); ++y) {
    for (int x = static_cast<int>(x0 * w); x < static_cast<int>(x1 * w); ++x) {
      const auto* px = reinterpret_cast<const std::uint32_t*>(data + y * stride) + x;
      const int r = (*px >> 16) & 0xFF, g = (*px >> 8) & 0xFF, b = *px & 0xFF;
      ink += (r + g + b) / 3 < 160;
      ++all;
    }
  }
  return all ? static_cast<double>(ink) / all : 0;
}

TEST_F(BrowserCheck, ScreenShowsStyledPageWithDiagrams) {
  ASSERT_EQ(Run("command -v chromium >/dev/null"), 0)
      << "chromium is missing: run scripts/install-deps";
  MakeReport();
  const std::filesystem::path png = dir_ / "report.png";
  ASSERT_EQ(Chromium("--window-size=1240,1754 --screenshot=" + png.string()), 0) << Log();
  ASSERT_TRUE(std::filesystem::exists(png)) << Log();

  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 1240);
  cairo_surface_flush(image);
  // The grey desk around the sheet: the style sheet is applied.
  const auto* corner = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
  EXPECT_EQ(*corner & 0xFFFFFF, 0xDFE2E6u) << std::hex << *corner;
  // Left of the sheet there is no ink; the text column and the Ig diagram carry plenty. The
  // sheet (210 mm = 794 px) sits in the middle of the window; the diagrams on its right.
  EXPECT_LT(InkShare(image, 0.0, 0.0, 0.15, 1.0), 0.001);
  EXPECT_GT(InkShare(image, 0.22, 0.05, 0.55, 0.45), 0.02) << "text column";
  EXPECT_GT(InkShare(image, 0.64, 0.12, 0.77, 0.36), 0.03) << "Ig diagram";
  EXPECT_GT(InkShare(image, 0.64, 0.42, 0.77, 0.55), 0.02) << "FLC-kappa diagram";
  cairo_surface_destroy(image);
}

TEST_F(BrowserCheck, PrintGivesEachCaseItsOwnA4Pages) {
  ASSERT_EQ(Run("command -v chromium >/dev/null"), 0)
      << "chromium is missing: run scripts/install-deps";
  MakeReport();
  const std::filesystem::path pdf = dir_ / "report.pdf";
  ASSERT_EQ(Chromium("--no-pdf-header-footer --print-to-pdf=" + pdf.string()), 0) << Log();
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(bytes.rfind("%PDF", 0), 0u) << Log();
  // A4 is 595 x 842 points (Letter would be 612 x 792).
  const std::size_t box = bytes.find("/MediaBox [0 0 ");
  ASSERT_NE(box, std::string::npos);
  double width = 0, height = 0;
  std::istringstream(bytes.substr(box + 15, 40)) >> width >> height;
  EXPECT_NEAR(width, 595, 1);
  EXPECT_NEAR(height, 842, 1);
  // The pages' text, page by page: each case begins a page, and no page holds two cases.
  ASSERT_EQ(Run("pdftotext -layout " + pdf.string() + " " + (dir_ / "report.txt").string()), 0);
  std::ifstream text_file(dir_ / "report.txt");
  const std::string text(std::istreambuf_iterator<char>(text_file), {});
  std::vector<std::string> pages;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\f', start);
    pages.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos)
    pages.pop_back();
  ASSERT_GE(pages.size(), 2u);
  EXPECT_LE(pages.size(), 4u);
  std::vector<std::size_t> a, b;  // the pages that name each case in their header
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].find("Demo case A") != std::string::npos) a.push_back(i);
    if (pages[i].find("Demo case B") != std::string::npos) b.push_back(i);
  }
  EXPECT_EQ(a, std::vector<std::size_t>{0});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_GE(b[0], 1u);
  EXPECT_NE(pages[b[0]].find("CASE NO."), std::string::npos) << "case B starts its own page";
  EXPECT_NE(pages.back().find("Case 2"), std::string::npos) << "the footer closes case B";
}

}  // namespace
