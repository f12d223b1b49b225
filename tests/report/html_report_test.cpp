// The printable report: document structure, what a page shows, escaping and writing.
#include "report/html_report.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "antibody/recalc.h"
#include "core/field_table.h"
#include "diagrams/record_diagrams.h"
#include "diagrams/render.h"
#include "report/html_text.h"

namespace vantora {
namespace {

struct FieldSet {
  const char* field;
  double value;
};

// A record as stored: the given fields, then the recalculation of a store.
Record Evaluated(const std::vector<FieldSet>& fields, const char* name = "") {
  Record r;
  r.SetText(FieldIndex("NAME"), name);
  for (const FieldSet& f : fields) {
    const std::size_t i = *FindField(f.field);
    if (kFields[i].type == FieldType::kInt32)
      r.SetInt(i, static_cast<std::int32_t>(f.value));
    else
      r.SetFloat(i, f.value);
  }
  EntryState st;
  recalc_Datensatz(st, r, EditState::kInsert);
  return r;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool Contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// The worked example: albumin 220 / 45 (QAlb 4.8), IgG 25 / 12 (QIgG 2.1, limit 3.31), age 45,
// measles QSpec 2.8 (AI 1.33, n).
const std::vector<FieldSet> kWorkedExample = {{"AGE", 45},   {"ALB_C", 220},
                                              {"ALB_S", 45}, {"IGG_C", 25},
                                              {"IGG_S", 12}, {"MEASLES_QSpec", 2.8}};

TEST(Report, DocumentIsSelfContainedWithOnePagePerCase) {
  const Record cases[] = {Evaluated(kWorkedExample, "A"), Evaluated({}, "B")};
  const std::string html = BuildReport(cases);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_TRUE(Contains(html, "<meta charset=\"utf-8\">"));
  EXPECT_TRUE(Contains(html, "@page { size: A4;"));
  EXPECT_TRUE(Contains(html, "break-after: page"));
  EXPECT_EQ(CountOf(html, "<section class=\"page\">"), 2u);
  EXPECT_EQ(CountOf(html, "</section>"), 2u);
  // The diagrams' shared parts once, hidden, at the top; two diagrams a page that use them.
  EXPECT_EQ(CountOf(html, "<svg style=\"display:none\""), 1u);
  EXPECT_LT(html.find("<svg style=\"display:none\""), html.find("<section class=\"page\">"));
  EXPECT_EQ(CountOf(html, "<symbol id=\"vantora-ig-base\""), 1u);
  EXPECT_EQ(CountOf(html, "<symbol id=\"vantora-flck-base\""), 1u);
  EXPECT_EQ(CountOf(html, "<use href=\"#vantora-ig-base\"/>"), 2u);
  EXPECT_EQ(CountOf(html, "<use href=\"#vantora-flck-base\"/>"), 2u);
  EXPECT_EQ(CountOf(html, "<svg "), 1u + 2 * 2);
  // Inline SVG in HTML: no XML prolog, no DOCTYPE of SVG; nothing from outside.
  EXPECT_FALSE(Contains(html, "<?xml"));
  EXPECT_FALSE(Contains(html, "<!DOCTYPE svg"));
  for (const char* outside : {"<script", "<link", "<img", "<iframe", "url(http", "@import"})
    EXPECT_FALSE(Contains(html, outside)) << outside;
  EXPECT_TRUE(html.ends_with("</body>\n</html>\n"));
}

// The page's <svg> of one diagram with the symbol it uses put in its place: the document the
// browser draws.
std::string ExpandedDiagram(const std::string& html, const char* css_class, const char* symbol) {
  const std::string open = "<div class=\"diagram " + std::string(css_class) + "\">";
  const std::size_t start = html.find(open);
  if (start == std::string::npos) return "";
  const std::size_t svg = start + open.size();
  std::string page_svg = html.substr(svg, html.find("</svg>", svg) + 6 - svg);
  const std::string def = "<symbol id=\"" + std::string(symbol) + "\" overflow=\"visible\">";
  const std::size_t body = html.find(def) + def.size();
  const std::string shared = html.substr(body, html.find("</symbol>", body) - body);
  const std::string use = "<use href=\"#" + std::string(symbol) + "\"/>";
  const std::size_t at = page_svg.find(use);
  if (at == std::string::npos) return "";
  page_svg.replace(at, use.size(), shared);
  return page_svg;
}

// Pixels of two pictures of one size that differ by more than a shade of anti-aliasing.
std::size_t PixelsApart(const RgbaImage& a, const RgbaImage& b) {
  std::size_t apart = 0;
  for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
    int most = 0;
    for (std::size_t k = 0; k < 3; ++k)
      most = std::max(most, std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k])));
    apart += most > 64;
  }
  return apart;
}

TEST(Report, DiagramsDrawAsTheWorkPagesDrawThem) {
  // Without an age (ticks), an infant, an adult: the shared part and the case's own part on
  // top give the work page's picture.
  for (const std::vector<FieldSet>& fields :
       {std::vector<FieldSet>{{"ALB_Q", 6}}, std::vector<FieldSet>{{"AGE", 2}, {"ALB_Q", 9}},
        kWorkedExample}) {
    const Record r = Evaluated(fields, "A");
    const std::string html = BuildReport({&r, 1});
    const struct {
      const char* css_class;
      const char* symbol;
      std::string document;
    } diagrams[] = {{"ig", "vantora-ig-base", IgDocumentOf(r)},
                    {"flck", "vantora-flck-base", FlckDocumentOf(r, TFLCKForm())}};
    for (const auto& d : diagrams) {
      SCOPED_TRACE(d.css_class);
      const std::string page_svg = ExpandedDiagram(html, d.css_class, d.symbol);
      ASSERT_FALSE(page_svg.empty());
      EXPECT_LT(page_svg.size(), d.document.size());
      // The root element as the work page has it: size, viewBox and inherited attributes.
      EXPECT_EQ(page_svg.substr(0, page_svg.find('>')),
                std::string(InlineSvgElement(d.document)).substr(0, page_svg.find('>')));
      const Result<RgbaImage> want = RenderSvg(d.document, 360, 1020);
      const Result<RgbaImage> got = RenderSvg(page_svg, 360, 1020);
      ASSERT_TRUE(want.ok() && got.ok());
      EXPECT_LT(PixelsApart(want.value(), got.value()), 360u * 1020 / 2000);
    }
  }
}

struct PageCase {
  const char* name;
  std::vector<FieldSet> fields;
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// Numbers by hand: QLim(IgG) at QAlb 4.8 = 0.93 sqrt(29.04) - 1.7 = 3.31; IgG 100 / 10 gives
// QIgG 10.0, IF (1 - 3.31/10) = 66.9 %, (10.0 - 3.31) x 10 g/l = 66.9 mg/l; age limit at 45
// is 7; QAlb 9.0 lies above the age limit 6.67 of 40 years.
const PageCase kPageCases[] = {
    {"WorkedExample",
     kWorkedExample,
     {"<td>4.8</td>", "<td>2.1</td>", "<td>3.31</td>", "7.00 <span class=\"u\">age</span>",
      "within the upper limit for age 45", "<td>MEASLES</td>", "<td>1.33</td>",
      "<td class=\"flag n on\">●</td>", "MRZ reaction incomplete", "45 years",
      // Its only hint: no puncture date, in a list of its own below the summary.
      "<h2>Plausibility</h2><ul class=\"summary\"><li class=\"hint\"><span "
      "class=\"hint-label\">Hint</span><span>The date and time of the puncture are "
      "missing.</span></li></ul>"},
     {"Hint</span><span>Lactate", "badge high"}},
    {"IntrathecalIgG",
     {{"AGE", 45}, {"ALB_C", 220}, {"ALB_S", 45}, {"IGG_C", 100}, {"IGG_S", 10}},
     {"<td class=\"above\">10.0</td>", "66.9 <span class=\"u\">%</span>",
      "66.9 <span class=\"u\">mg/l</span>", "Intrathecal IgG synthesis: IF 66.9 %",
      // The rules the case is evaluated with, below its sources.
      "</ol><p class=\"rules\">Reference rules: albumin=1994 infant=steps kappa=6.1 "
      "igg_index=0.7 ai=1.5.</p>"},
     {"<p class=\"rules-note\">"}},
    {"BarrierDysfunctionAndHints",
     {{"AGE", 40}, {"ALB_Q", 9}, {"Lactat", 4.2}, {"Cell_Count", 12}},
     {"<td class=\"above\">9.0</td>", "class=\"badge high\">elevated",
      "blood-CSF barrier dysfunction", "<span class=\"hint-label\">Hint</span>",
      "Lactate 4.2 mmol/l", "<dd class=\"above\">12"},
     {"normal barrier function"}},
    {"NoAgeNoAgeLimit",
     {{"ALB_Q", 20}},
     {"no age entered, the age limit is not applied"},
     {"elevated", "<span class=\"u\">age</span>"}},
    {"Kappa",
     {{"ALB_Q", 8}, {"FLCK_Q", 30}},
     {"<td>24.01</td>", "20.0 <span class=\"u\">%</span>", "κ index 3.75, below the cut-off 6.1",
      "QLim(κ) = 3.27·√(QAlb² + 33) − 8.2</span> — hyperbolic reference range of free light "
      "chain κ, 2019."},
     {}},
    {"EmptyRecord",
     {},
     {"Case without name", "No specific antibody quotients entered.",
      "Not enough values entered for an interpretation.", "Albumin quotient: no value entered."},
     {"<h2>Sources</h2>", "<dt>Age</dt>", "<h2>Plausibility</h2>"}},
};

class ReportPage : public testing::TestWithParam<PageCase> {};
TEST_P(ReportPage, Shows) {
  const Record r = Evaluated(GetParam().fields);
  const std::string html = BuildReport({&r, 1});
  for (const std::string& s : GetParam().shown) EXPECT_TRUE(Contains(html, s)) << s;
  for (const std::string& s : GetParam().not_shown) EXPECT_FALSE(Contains(html, s)) << s;
}
INSTANTIATE_TEST_SUITE_P(Report, ReportPage, testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Report, SourcesAreNumberedInTheOrderOfFirstCitation) {
  const Record r = Evaluated({{"AGE", 40}, {"ALB_Q", 9}, {"IGG_Q", 10}, {"IGG_S", 10}});
  const std::string html = BuildReport({&r, 1});
  // The albumin verdict cites first, then the IgG line its three sources.
  EXPECT_TRUE(Contains(html, "barrier dysfunction.\u2060<sup class=\"cite\">[1]</sup>"));
  EXPECT_TRUE(Contains(html, "mg/l.\u2060<sup class=\"cite\">[2, 3, 4]</sup>"));
  const std::size_t list = html.find("<ol class=\"sources\">");
  ASSERT_NE(list, std::string::npos);
  EXPECT_EQ(html.find("<li><span class=\"formula\">QAlb(lim) = 4 + age/15", list),
            list + std::string("<ol class=\"sources\">").size());
}

TEST(Report, RecordTextIsEscaped) {
  Record r = Evaluated({}, "<script>alert(\"x\")</script> & Co");
  r.SetText(FieldIndex("BEM_1"), "<img src=x onerror=y>");
  for (const char* field : {"REQUESTER", "QUESTION", "REPORT_COMMENT", "SAMPLE_NO", "VALIDATED_BY"})
    r.SetText(*FindField(field), std::string("<script>") + field + "</script>");
  ReportOptions options;
  options.lab.name = "<script>lab</script>";
  options.lab.address = "Street <1>\nTown & \"Co\"";
  options.lab.method_notes["albumin"] = "<script>note</script>";
  const std::string html = BuildReport({&r, 1}, options);
  EXPECT_TRUE(
      Contains(html, "<h1>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; Co</h1>"));
  EXPECT_TRUE(Contains(html, "&lt;img src=x onerror=y&gt;"));
  for (const char* text :
       {"&lt;script&gt;REQUESTER&lt;/script&gt;", "&lt;script&gt;QUESTION&lt;/script&gt;",
        "&lt;script&gt;REPORT_COMMENT&lt;/script&gt;", "&lt;script&gt;SAMPLE_NO&lt;/script&gt;",
        "Validated by &lt;script&gt;VALIDATED_BY&lt;/script&gt;",
        "&lt;script&gt;lab&lt;/script&gt;", "Street &lt;1&gt; · Town &amp; &quot;Co&quot;",
        "&lt;script&gt;note&lt;/script&gt;"})
    EXPECT_TRUE(Contains(html, text)) << text;
  EXPECT_FALSE(Contains(html, "<script"));
  EXPECT_FALSE(Contains(html, "<img"));
}

TEST(Report, LaboratoryRequestAndReportBlocks) {
  Record r = Evaluated(kWorkedExample, "A");
  r.SetText(FieldIndex("SAMPLE_NO"), "S-7");
  r.SetText(FieldIndex("PUNCTURE_AT"), "2025-03-14 09:30");
  r.SetText(FieldIndex("REPORT_COMMENT"), "First line\nsecond line");
  r.SetInt(FieldIndex("OCB_TYPE"), 2);
  r.SetText(FieldIndex("REPORT_STATUS"), "released");
  r.SetText(FieldIndex("VALIDATED_BY"), "Dr. A");
  r.SetText(FieldIndex("RELEASED_BY"), "Dr. B");
  r.SetInt(FieldIndex("VERSION"), 3);
  ReportOptions options;
  options.lab.name = "Neuro Lab";
  const std::string html = BuildReport({&r, 1}, options);
  for (const char* shown :
       {"<div class=\"lab-name\">Neuro Lab</div>", "<dt>Sample no.</dt><dd>S-7</dd>",
        "<dt>Puncture</dt><dd>2025-03-14 09:30</dd>", "<dd class=\"ref\">150 – 450 mg/l</dd>",
        "<p class=\"text\">First line\nsecond line</p>",
        "Type 2: oligoclonal bands in CSF only (intrathecal synthesis)",
        "<li>Released by Dr. B</li>", "Status: released · version 3"})
    EXPECT_TRUE(Contains(html, shown)) << shown;
  EXPECT_FALSE(Contains(html, "class=\"banner")) << "a released report has no banner";
  r.SetText(FieldIndex("REPORT_STATUS"), "");
  EXPECT_TRUE(Contains(BuildReport({&r, 1}, options), "<div class=\"banner\">DRAFT</div>"));
}

TEST(Report, ManyAntibodyRowsGoIntoTwoTables) {
  // Seven rows fit one table; the eighth splits them four and four.
  for (const std::size_t rows : {7u, 8u}) {
    SCOPED_TRACE(rows);
    Record r = Evaluated({{"IGG_Q", 5}, {"IGM_Q", 1}});
    for (std::size_t g = 0; g < rows; ++g)
      r.SetFloat(PathogenFieldIndex(g, PathogenField::kQSpec), 1.5);
    const std::string html = BuildReport({&r, 1});
    EXPECT_EQ(CountOf(html, "<table class=\"flags\">"), rows == 7 ? 1u : 2u);
    EXPECT_EQ(CountOf(html, "<td class=\"flag n"), rows);
  }
}

TEST(Report, KappaCutoffAndFooterFromTheOptions) {
  const Record r = Evaluated({{"ALB_Q", 5}, {"FLCK_Q", 30}});  // index 6.0
  ReportOptions options;
  options.printed_on = "2025-03-14 <x>";
  EXPECT_TRUE(Contains(BuildReport({&r, 1}, options), "below the cut-off 6.1"));
  options.interpretation.kappa_index_cutoff = 5.8;
  const std::string html = BuildReport({&r, 1}, options);
  EXPECT_TRUE(Contains(html, "κ index 6.00, at or above the cut-off 5.8"));
  EXPECT_TRUE(Contains(html, "printed 2025-03-14 &lt;x&gt;"));
  EXPECT_TRUE(Contains(html, "<span>Case 1</span>"));
}

TEST(Report, NoCaseSaysSo) {
  const std::string html = BuildReport({});
  EXPECT_EQ(CountOf(html, "<section class=\"page\">"), 1u);
  EXPECT_TRUE(Contains(html, "The report holds no case."));
}

// A stream whose every write fails, like a full disk.
struct FailingBuffer : std::streambuf {
  int overflow(int) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(ReportWriter, StreamFailureIsReported) {
  FailingBuffer buffer;
  std::ostream out(&buffer);
  ReportWriter writer(out);
  writer.AddCase(Evaluated(kWorkedExample));
  EXPECT_EQ(writer.cases(), 1u);
  const Status s = writer.Finish();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kIo);
}

TEST(WriteReportFile, WritesAndNamesTheFileOnError) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vantora_report_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Record r = Evaluated(kWorkedExample);
  ASSERT_TRUE(WriteReportFile(dir / "r.html", {&r, 1}).ok());
  EXPECT_EQ(std::filesystem::file_size(dir / "r.html"), BuildReport({&r, 1}).size());
  const Status s = WriteReportFile(dir / "missing" / "r.html", {&r, 1});
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(Contains(s.error().message, "missing/r.html")) << s.error().message;

  // Stopped half-way (ulimit -f, a full disk): the report written before stays, whole.
  const std::string before = BuildReport({&r, 1});
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 10'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Status cut = WriteReportFile(dir / "r.html", {&r, 1});
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(std::filesystem::file_size(dir / "r.html"), before.size());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantora
