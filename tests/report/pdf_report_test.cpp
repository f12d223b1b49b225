// The PDF report, read back as a person or a program would: its text with pdftotext, its first
// page as pixels with pdftoppm (poppler-utils, installed by scripts/install-deps).
#include "report/pdf_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "antibody/recalc.h"
#include "core/field_table.h"
#include "stored_case.h"
#include "support/temp_dir.h"

namespace vantora {
namespace {

using test_support::FilesStartingWith;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

using report_test::Cell;
using report_test::Stored;

// A typical case with its identity: name, date of birth, sample number, puncture.
std::vector<Cell> TypicalCase(std::vector<Cell> more = {}) {
  std::vector<Cell> cells = {{"NAME", "Doe, Jane"},
                             {"CSF_ITEM_ID", "101"},
                             {"Geburtsdatum", "1980-05-17"},
                             {"SAMPLE_NO", "S-2025-0042"},
                             {"PUNCTURE_AT", "2025-03-14 09:30"},
                             {"Cell_Count", "9"},
                             {"TP", "520"},
                             {"ALB_C", "220"},
                             {"ALB_S", "40"},
                             {"IGG_C", "62"},
                             {"IGG_S", "11.2"},
                             {"FLCK_C", "1.2"},
                             {"FLCK_S", "14.2"}};
  cells.insert(cells.end(), more.begin(), more.end());
  return cells;
}

// The longest comment a record holds, in sentences.
std::string LongComment() {
  std::string text;
  while (text.size() < 1900)
    text += "The findings are compatible with a chronic inflammatory process of the CNS. ";
  return text;
}

int Shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class PdfReport : public testing::Test {
 protected:
  TempDir dir_;

  void SetUp() override {
    ASSERT_EQ(Shell("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null"), 0)
        << "poppler-utils are missing: run scripts/install-deps";
  }

  std::filesystem::path Write(std::span<const Record> cases, const ReportModelOptions& options = {},
                              const char* name = "report.pdf") {
    const std::filesystem::path file = dir_ / name;
    const Status s = WritePdfReport(file, cases, options);
    EXPECT_TRUE(s.ok()) << s.error().message;
    return file;
  }

  // The text of each page, as `pdftotext -layout` gives it.
  std::vector<std::string> Pages(const std::filesystem::path& pdf) {
    const std::filesystem::path txt = dir_ / "report.txt";
    EXPECT_EQ(Shell("pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'"), 0);
    std::vector<std::string> pages;
    std::istringstream in(ReadBytes(txt));
    std::string page;
    while (std::getline(in, page, '\f'))
      if (!page.empty()) pages.push_back(page);
    return pages;
  }
};

bool Contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

TEST_F(PdfReport, EveryPageCarriesThePatientAndItsPageOfAll) {
  // A long comment and every antibody row: more than one page.
  Record r =
      Stored(TypicalCase({{"REPORT_COMMENT", LongComment()}, {"REQUESTER", "Neurology ward 3"}}));
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g)
    r.SetFloat(PathogenFieldIndex(g, PathogenField::kQSpec), 2.5);
  const Result<ReportPages> laid_out = LayoutReport({&r, 1}, {});
  ASSERT_TRUE(laid_out.ok());
  ASSERT_EQ(laid_out.value().size(), 2u) << "the case should need two pages";

  const std::vector<std::string> pages = Pages(Write({&r, 1}));
  ASSERT_EQ(pages.size(), 2u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i + 1);
    for (const char* identity : {"Doe, Jane", "1980-05-17", "S-2025-0042", "2025-03-14 09:30",
                                 "Neurology ward 3", "DRAFT"})
      EXPECT_TRUE(Contains(pages[i], identity)) << identity << "\n" << pages[i];
    EXPECT_TRUE(Contains(pages[i], "page " + std::to_string(i + 1) + " of 2")) << pages[i];
  }
  // The comment's end comes on the second page, after the findings of the first.
  EXPECT_TRUE(Contains(pages[0], "Quotients and intrathecal synthesis"));
  EXPECT_TRUE(Contains(pages[1], "Validation"));
}

TEST_F(PdfReport, PlausibilityHintsFollowTheSummary) {
  const Record r = Stored(TypicalCase({{"CSF_ERY", "900"}}));
  std::string text;
  for (const std::string& page : Pages(Write({&r, 1}))) text += page;
  const std::size_t summary = text.find("Interpretation summary");
  const std::size_t hints = text.find("Plausibility");
  ASSERT_NE(hints, std::string::npos) << text;
  EXPECT_LT(summary, hints);
  EXPECT_TRUE(Contains(text.substr(hints), "900 erythrocytes per µl")) << text;
}

TEST_F(PdfReport, EachCaseOfABatchStartsOnANewPage) {
  const Record cases[] = {Stored(TypicalCase()), Stored({{"NAME", "Roe, Richard"}})};
  const std::vector<std::string> pages = Pages(Write(cases));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(Contains(pages[0], "Doe, Jane"));
  EXPECT_FALSE(Contains(pages[0], "Roe, Richard"));
  EXPECT_TRUE(Contains(pages[1], "Roe, Richard"));
  for (const std::string& page : pages) EXPECT_TRUE(Contains(page, "page 1 of 1")) << page;
}

struct BannerCase {
  const char* status;
  const char* shown;      // "" for none
  const char* not_shown;  // ""
};
class PdfBanner : public PdfReport, public testing::WithParamInterface<BannerCase> {};
TEST_P(PdfBanner, FollowsTheStatus) {
  ReportModelOptions options;
  options.amends = "2025-03-14 10:00, version 1";
  const Record r = Stored(TypicalCase({{"REPORT_STATUS", GetParam().status},
                                       {"VALIDATED_BY", "Dr. A"},
                                       {"RELEASED_BY", "Prof. B"}}));
  const std::vector<std::string> pages = Pages(Write({&r, 1}, options));
  ASSERT_EQ(pages.size(), 1u);
  if (*GetParam().shown) {
    EXPECT_TRUE(Contains(pages[0], GetParam().shown)) << pages[0];
  }
  if (*GetParam().not_shown) {
    EXPECT_FALSE(Contains(pages[0], GetParam().not_shown)) << pages[0];
  }
}
INSTANTIATE_TEST_SUITE_P(
    Report, PdfBanner,
    testing::Values(BannerCase{"", "DRAFT", "AMENDED"}, BannerCase{"validated", "DRAFT", ""},
                    BannerCase{"released", "Status: released", "DRAFT"},
                    BannerCase{"amended",
                               "AMENDED — replaces the report of 2025-03-14 10:00, version 1",
                               "DRAFT"}),
    [](const auto& info) { return std::string(*info.param.status ? info.param.status : "none"); });

TEST_F(PdfReport, RecordTextComesOutLiterally) {
  // Text that would be markup to Pango or HTML is data here.
  const Record r =
      Stored(TypicalCase({{"NAME", "<b>Doe</b> & \"Jane\""},
                          {"REQUESTER", "<span foreground=\"red\">Dr. X</span>"},
                          {"REPORT_COMMENT", "Seen <i>twice</i> & 'twice' \"again\""}}));
  ReportModelOptions options;
  options.lab.name = "Lab <u>&</u>";
  const std::vector<std::string> pages = Pages(Write({&r, 1}, options));
  ASSERT_EQ(pages.size(), 1u);
  for (const char* literal : {"<b>Doe</b> & \"Jane\"", "<span foreground=\"red\">Dr. X</span>",
                              "Seen <i>twice</i> & 'twice' \"again\"", "Lab <u>&</u>"})
    EXPECT_TRUE(Contains(pages[0], literal)) << literal << "\n" << pages[0];
}

// A name too long for its line is broken without a hyphen: a hyphen would change the name.
TEST_F(PdfReport, ALongNameIsBrokenWithoutAnAddedHyphen) {
  const Record r =
      Stored(TypicalCase({{"NAME", "Wolfeschlegelsteinhausenbergerdorffwolfeschlegelstein, Max"}}));
  std::string text;
  for (const std::string& page : Pages(Write({&r, 1}))) text += page;
  EXPECT_FALSE(std::regex_search(text, std::regex("[a-z]-\\s*\\n"))) << text;
}

// A right-to-left override cannot turn a value around on paper, and a name with a line break
// stays on the header's one line.
TEST_F(PdfReport, ValuesReadAsTyped) {
  const Record r = Stored(
      TypicalCase({{"NAME", "Doe,\nJane"}, {"REPORT_COMMENT", "Sample \u202Eevil\u202C handled"}}));
  const std::vector<std::string> pages = Pages(Write({&r, 1}));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(Contains(pages[0], "Sample evil handled")) << pages[0];
  EXPECT_TRUE(Contains(pages[0], "Doe, Jane")) << pages[0];
}

// The first page at 50 dots per inch, as grey levels.
struct Grey {
  int width = 0, height = 0;
  std::vector<unsigned char> level;
  // Share of pixels darker than mid grey in the rectangle, given in millimetres.
  double DarkShare(double x0, double y0, double x1, double y1) const {
    const double px = 50 / 25.4;
    std::size_t dark = 0, all = 0;
    for (int y = int(y0 * px); y < int(y1 * px) && y < height; ++y) {
      for (int x = int(x0 * px); x < int(x1 * px) && x < width; ++x) {
        dark += level[static_cast<std::size_t>(y) * width + x] < 128;
        ++all;
      }
    }
    return all ? double(dark) / all : 0;
  }
};

Grey FirstPage(const std::filesystem::path& pdf, const std::filesystem::path& dir) {
  const std::filesystem::path stem = dir / "page";
  Grey g;
  if (Shell("pdftoppm -r 50 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + stem.string() +
            "'") != 0)
    return g;
  // P6, width, height, 255, then RGB bytes.
  const std::string ppm = ReadBytes(stem.string() + ".ppm");
  std::istringstream in(ppm);
  std::string magic;
  int max = 0;
  in >> magic >> g.width >> g.height >> max;
  in.get();
  const std::size_t start = static_cast<std::size_t>(in.tellg());
  if (magic != "P6" || ppm.size() < start + std::size_t(g.width) * g.height * 3) return Grey{};
  for (std::size_t i = 0; i < std::size_t(g.width) * g.height; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + start + 3 * i);
    g.level.push_back(static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3));
  }
  return g;
}

TEST_F(PdfReport, DiagramsAreDrawnInTheirColumn) {
  const Record r = Stored(TypicalCase({{"AGE", "45"}}));
  const Grey page = FirstPage(Write({&r, 1}), dir_.path());
  ASSERT_EQ(page.width, 414);  // 210 mm and 297 mm at 50 dots per inch, rounded up
  ASSERT_EQ(page.height, 585);
  // The diagrams' column is the right 50 mm of the text area (12 mm margins); the Ig diagram
  // fills it from below the header down, the FLC-kappa diagram below it.
  EXPECT_GT(page.DarkShare(148, 60, 198, 170), 0.03) << "Ig diagram";
  EXPECT_GT(page.DarkShare(148, 215, 198, 260), 0.03) << "FLC-kappa diagram";
  EXPECT_EQ(page.DarkShare(0, 0, 10, 297), 0) << "the left margin";
}

TEST_F(PdfReport, SharedDrawingIsWrittenOncePerDocument) {
  std::vector<Record> cases;
  for (int age = 20; age < 40; ++age)
    cases.push_back(Stored(TypicalCase({{"AGE", std::to_string(age)}})));
  const auto one = std::filesystem::file_size(Write({cases.data(), 1}, {}, "one.pdf"));
  const auto all = std::filesystem::file_size(Write(cases, {}, "all.pdf"));
  // The first case carries the shared drawings and the fonts (some 150 kB); each further case
  // only its own part (some 25 kB). A shared drawing written again on each page would add
  // its own bytes to every case again.
  const double per_case = double(all - one) / double(cases.size() - 1);
  EXPECT_LT(per_case, 0.3 * double(one))
      << "one case " << one << " bytes, each further " << per_case;
}

TEST_F(PdfReport, ReplacesTheFileKeepingItsPermissions) {
  const Record r = Stored(TypicalCase());
  WriteBytes(dir_ / "report.pdf", "the old report");
  ::chmod((dir_ / "report.pdf").c_str(), 0640);
  const std::filesystem::path file = Write({&r, 1});
  EXPECT_EQ(ReadBytes(file).rfind("%PDF-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(FilesStartingWith(dir_.path(), ".report.pdf").empty()) << "no temporary file left";
  // A device is written into, not replaced.
  EXPECT_TRUE(WritePdfReport("/dev/null", {&r, 1}, {}).ok());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_TRUE(FilesStartingWith("/dev", ".null").empty());
}

TEST_F(PdfReport, UnwritableTargetLeavesNothing) {
  const Record r = Stored(TypicalCase());
  WriteBytes(dir_ / "a-file", "not a folder");
  std::filesystem::create_directory(dir_ / "locked");
  WriteBytes(dir_ / "locked" / "report.pdf", "the old report");
  const bool locked = dir_.MakeImmutable(dir_ / "locked");
  struct Target {
    const char* name;
    const char* keeps;  // the old content that must stay; "" when nothing may appear
  };
  std::vector<Target> targets = {{"missing/report.pdf", ""}, {"a-file/report.pdf", ""}};
  if (locked) targets.push_back({"locked/report.pdf", "the old report"});
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    const std::filesystem::path file = dir_ / t.name;
    const Status s = WritePdfReport(file, {&r, 1}, {});
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(Contains(s.error().message, t.name)) << s.error().message;
    if (*t.keeps) {
      EXPECT_EQ(ReadBytes(file), t.keeps);
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  if (locked) {
    EXPECT_EQ(FilesStartingWith(dir_ / "locked", ".").size(), 0u);
  }
}

// A stream whose every write fails, like a full disk.
struct FailingBuffer : std::streambuf {
  int overflow(int) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(PdfReportWriter, StreamFailureIsReported) {
  FailingBuffer buffer;
  std::ostream out(&buffer);
  PdfReportWriter writer(out);
  // The document's first bytes go out with the first case: the failure shows there or at the
  // end, and the end says it again.
  const Status added = writer.AddCase(Stored(TypicalCase()));
  if (!added.ok()) {
    EXPECT_EQ(added.error().code, ErrorCode::kIo);
  }
  const Status s = writer.Finish();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kIo);
}

TEST(ReportPreview, PagesAsImages) {
  const Record r = Stored(TypicalCase({{"REPORT_COMMENT", LongComment()}}));
  const Result<ReportPages> pages = LayoutReport({&r, 1}, {});
  ASSERT_TRUE(pages.ok());
  ASSERT_GE(pages.value().size(), 1u);
  EXPECT_EQ(pages.value().Info(0).number, 1);
  EXPECT_EQ(pages.value().Info(0).count, static_cast<int>(pages.value().size()));
  const Result<RgbaImage> image = RenderPageImage(pages.value(), 0, 36);
  ASSERT_TRUE(image.ok()) << image.error().message;
  EXPECT_EQ(image.value().width, 298);  // 210 mm at 36 dots per inch, rounded up
  EXPECT_EQ(image.value().height, 421);
  const std::uint8_t* corner = image.value().At(0, 0);
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 3 * 255) << "a white page";
  EXPECT_FALSE(RenderPageImage(pages.value(), pages.value().size(), 36).ok());

  // A report without a case still has its page, which says so.
  const Result<ReportPages> empty = LayoutReport({}, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().size(), 1u);
}

}  // namespace
}  // namespace vantora
