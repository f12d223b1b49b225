#include "report/html_report.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/output_file.h"
#include "diagrams/record_diagrams.h"
#include "report/html_text.h"

namespace vantora {

namespace {

// The wrapper keeps the aspect ratio of the shown part and clips the rest; the drawing inside
// is placed and scaled by CSS alone.
std::string DiagramCss(const DiagramView& v) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                ".diagram.%s{aspect-ratio:%g/%g}"
                ".diagram.%s>svg{left:%.4f%%;top:%.4f%%;width:%.4f%%;height:%.4f%%}\n",
                v.css_class, v.w, v.h, v.css_class, -100 * v.x / v.w, -100 * v.y / v.h,
                100 * v.viewport_w / v.w, 100 * v.viewport_h / v.h);
  return buf;
}

constexpr char kStyle[] = R"css(
@page { size: A4; margin: 12mm; }
* { box-sizing: border-box; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { margin: 0; color: #1b1f24; font: 8.3pt/1.3 "Liberation Sans", sans-serif; }
.page { width: 186mm; min-height: 271mm; display: flex; flex-direction: column; break-after: page; }
.page:last-child { break-after: auto; }
@media screen {
  body { background: #dfe2e6; padding: 8mm 0; }
  .page { width: 210mm; min-height: 297mm; padding: 12mm; margin: 0 auto 8mm; background: #fff;
          box-shadow: 0 1px 3px rgba(0,0,0,.18), 0 4px 14px rgba(0,0,0,.10); }
}
header.case { display: flex; justify-content: space-between; align-items: flex-end; gap: 6mm;
              padding-bottom: 2.2mm; border-bottom: 1.4pt solid #1f4e79; }
.brand { font-size: 7.4pt; font-weight: bold; letter-spacing: .08em; text-transform: uppercase;
         color: #1f4e79; }
h1 { margin: .6mm 0 0; font-size: 15pt; line-height: 1.2; overflow-wrap: anywhere; }
.remarks { margin-top: .6mm; color: #525a63; overflow-wrap: anywhere; }
dl.meta { display: flex; gap: 5mm; margin: 0; text-align: right; }
dl.meta dt { font-size: 7pt; color: #66707a; text-transform: uppercase; letter-spacing: .05em;
             white-space: nowrap; }
dl.meta dd { margin: 0; font-size: 10pt; font-weight: bold; white-space: nowrap; }
.content { flex: 1; min-height: 0; display: flex; gap: 6mm; padding-top: 1mm; }
.main { flex: 1; min-width: 0; }
.figures { flex: none; width: 50mm; padding-top: 2.5mm; }
h2 { margin: 3.2mm 0 1mm; padding-bottom: .5mm; border-bottom: .6pt solid #c5cbd3;
     font-size: 9.2pt; color: #1f4e79; }
.facts { display: flex; gap: 2mm; margin: 0; }
.facts div { flex: 1; padding: .8mm 2mm; background: #f3f5f8; border-radius: 1.2mm; }
.facts dt { font-size: 7pt; color: #66707a; text-transform: uppercase; letter-spacing: .05em; }
.facts dd { margin: 0; font-size: 9.6pt; font-weight: bold; }
table { width: 100%; border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: .3mm 1.2mm; text-align: right; white-space: nowrap; }
th { font-size: 7.2pt; font-weight: bold; color: #66707a; border-bottom: .8pt solid #8d96a0;
     vertical-align: bottom; }
td { border-bottom: .4pt solid #e1e5ea; }
th:first-child, td:first-child { text-align: left; padding-left: 0; }
td:first-child { font-weight: bold; }
tbody tr:last-child td { border-bottom: .8pt solid #8d96a0; }
.u { color: #7a838d; font-size: 7pt; }
.none { color: #9aa2ab; }
.above { color: #b3261e; font-weight: bold; }
.antibodies { display: flex; gap: 5mm; align-items: flex-start; }
.flags td.flag, .flags th.flag { text-align: center; width: 5.5mm; padding-left: 0; padding-right: 0; }
.flags td.flag.on { color: #1b1f24; font-weight: bold; }
.flags td.flag.on.p { color: #b3261e; }
.verdicts { margin: 1.6mm 0 0; padding: 0; list-style: none; }
.verdicts li { margin: .5mm 0; display: flex; align-items: baseline; gap: 2mm; }
.badge { flex: none; min-width: 17mm; padding: .2mm 1.4mm; border-radius: .8mm; text-align: center;
         font-size: 6.8pt; font-weight: bold; text-transform: uppercase; letter-spacing: .04em; }
.badge.ok { background: #e3f1e6; color: #24613a; }
.badge.high { background: #fbe4e2; color: #9c2119; }
.badge.open { background: #eceff2; color: #59626c; }
ul.summary { margin: 0; padding-left: 4.2mm; }
ul.summary li { margin: .35mm 0; }
ul.summary li.hint { list-style: none; margin-left: -4.2mm; display: flex; align-items: baseline; }
.hint-label { flex: none; margin-right: 1.2mm; padding: 0 1.2mm; border-radius: .8mm;
              background: #fff1d6; color: #7a4f00; font-size: 6.8pt; font-weight: bold;
              text-transform: uppercase; letter-spacing: .04em; }
sup.cite { font-size: 6.2pt; color: #66707a; margin-left: .4mm; white-space: nowrap; }
ol.sources { margin: 0; padding-left: 4.6mm; font-size: 7pt; color: #525a63; }
ol.sources li { margin: .15mm 0; }
p.rules { margin: .6mm 0 0; font-size: 7pt; color: #525a63; }
p.rules-note { margin: .6mm 0 0; font-size: 7.5pt; color: #8a5a00; }
.formula { color: #1b1f24; }
figure { margin: 0 0 2.5mm; }
figcaption { margin-top: 1mm; font-size: 7pt; color: #66707a; text-align: center; }
.diagram { position: relative; overflow: hidden; width: 100%; }
.diagram > svg { position: absolute; display: block; }
footer { display: flex; justify-content: space-between; gap: 4mm; margin-top: 2mm; padding-top: 1.2mm;
         border-top: .6pt solid #c5cbd3; font-size: 6.8pt; color: #7a838d; }
footer .note { text-align: center; }
.lab { display: flex; align-items: center; gap: 4mm; padding-bottom: 1.6mm; margin-bottom: 1.8mm;
       border-bottom: .6pt solid #c5cbd3; font-size: 7pt; color: #525a63; }
.lab .logo { flex: none; height: 11mm; max-width: 40mm; background: center / contain no-repeat; }
.lab-name { font-size: 9.6pt; font-weight: bold; color: #1b1f24; }
.lab-lines { overflow-wrap: anywhere; }
.banner { margin-top: 1.6mm; padding: .7mm 2mm; border: 1.2pt solid #b3261e; border-radius: 1mm;
          color: #b3261e; font-size: 9pt; font-weight: bold; letter-spacing: .14em; text-align: center; }
.banner.amended { border-color: #7a4f00; color: #7a4f00; letter-spacing: .04em; }
.facts dd.ref { font-size: 6.6pt; font-weight: normal; color: #7a838d; }
.hl { margin-left: .8mm; color: #b3261e; font-size: 7pt; font-weight: bold; }
dl.sample { display: flex; flex-wrap: wrap; gap: .4mm 5mm; margin: 1.4mm 0 0; }
dl.sample dt { font-size: 6.6pt; color: #66707a; text-transform: uppercase; letter-spacing: .05em; }
dl.sample dd { margin: 0; font-weight: bold; overflow-wrap: anywhere; }
p.question { margin: .8mm 0 0; white-space: pre-wrap; overflow-wrap: anywhere; }
p.question b { font-size: 6.6pt; color: #66707a; text-transform: uppercase; letter-spacing: .05em; }
p.text { margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; }
dl.methods { display: grid; grid-template-columns: max-content 1fr; gap: .2mm 3mm; margin: 0;
             font-size: 7pt; color: #525a63; }
dl.methods dt { font-weight: bold; }
dl.methods dd { margin: 0; overflow-wrap: anywhere; }
.validation { margin: 0; padding: 0; list-style: none; }
.validation li { margin: .3mm 0; overflow-wrap: anywhere; }
.validation .state { color: #66707a; }
p.empty { margin-top: 20mm; text-align: center; color: #66707a; font-size: 11pt; }
)css";

// The ids of the diagrams' shared parts, defined once at the top of the body.
constexpr char kIgSymbol[] = "vantora-ig-base";
constexpr char kFlckSymbol[] = "vantora-flck-base";

const char* SymbolOf(DiagramKind kind) {
  return kind == DiagramKind::kIg ? kIgSymbol : kFlckSymbol;
}

void Append(std::string* out, std::string_view text) { out->append(text); }
void AppendEscaped(std::string* out, std::string_view text) { AppendHtmlEscaped(out, text); }

// The laboratory's logo as a CSS rule with the picture embedded, or "" when there is none or
// it cannot be read. It stands once in the style sheet however many pages show it.
std::string LogoCss(const std::filesystem::path& logo) {
  if (logo.empty()) return "";
  std::ifstream in(logo, std::ios::binary);
  const std::string png(std::istreambuf_iterator<char>(in), {});
  // The PNG signature, then the IHDR chunk with width and height as big-endian numbers.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0)
    return "";
  auto be32 = [&png](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(png[at + k]);
    return v;
  };
  const std::uint32_t w = be32(16), h = be32(20);
  if (w == 0 || h == 0) return "";
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string css = ".lab .logo{aspect-ratio:" + std::to_string(w) + "/" + std::to_string(h) +
                    ";background-image:url(data:image/png;base64,";
  for (std::size_t i = 0; i < png.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, png.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(png[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) css += k <= n ? kDigits[(v >> (18 - 6 * k)) & 0x3F] : '=';
  }
  css += ")}\n";
  return css;
}

void AppendCites(std::string* out, const std::vector<int>& numbers) {
  if (numbers.empty()) return;
  // A word joiner keeps the citation on the line of the word before it.
  Append(out, "\u2060<sup class=\"cite\">[");
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) Append(out, ", ");
    Append(out, std::to_string(numbers[i]));
  }
  Append(out, "]</sup>");
}

constexpr char kDash[] = "<span class=\"none\">—</span>";

// A number cell with its unit, or a dash when there is no number.
void AppendValueCell(std::string* out, const std::string& number, std::string_view unit,
                     bool above = false) {
  Append(out, above ? "<td class=\"above\">" : "<td>");
  if (number.empty()) {
    Append(out, kDash);
  } else {
    Append(out, number);
    if (!unit.empty()) {
      Append(out, " <span class=\"u\">");
      Append(out, unit);
      Append(out, "</span>");
    }
  }
  Append(out, "</td>");
}

void AppendLab(std::string* out, const ReportModel& m, bool has_logo) {
  std::string lines;
  for (const std::string& part : m.lab_address) {
    if (!lines.empty()) lines += " · ";
    AppendHtmlEscaped(&lines, part);
  }
  for (const std::string* part : {&m.lab_contact, &m.lab_accreditation}) {
    if (part->empty()) continue;
    if (!lines.empty()) lines += " · ";
    AppendHtmlEscaped(&lines, *part);
  }
  if (m.lab_name.empty() && lines.empty() && !has_logo) return;
  Append(out, "<div class=\"lab\">");
  if (has_logo) Append(out, "<div class=\"logo\"></div>");
  Append(out, "<div>");
  if (!m.lab_name.empty()) {
    Append(out, "<div class=\"lab-name\">");
    AppendEscaped(out, m.lab_name);
    Append(out, "</div>");
  }
  if (!lines.empty()) {
    Append(out, "<div class=\"lab-lines\">");
    Append(out, lines);
    Append(out, "</div>");
  }
  Append(out, "</div></div>");
}

void AppendHeader(std::string* out, const ReportModel& m) {
  Append(out, "<header class=\"case\"><div><div class=\"brand\">");
  Append(out, kBrand);
  Append(out, "</div><h1>");
  AppendEscaped(out, m.title);
  Append(out, "</h1>");
  if (!m.remarks.empty()) {
    Append(out, "<div class=\"remarks\">");
    AppendEscaped(out, m.remarks);
    Append(out, "</div>");
  }
  Append(out, "</div><dl class=\"meta\">");
  auto meta = [out](const char* label, const std::string& value) {
    if (value.empty()) return;
    Append(out, "<div><dt>");
    Append(out, label);
    Append(out, "</dt><dd>");
    AppendEscaped(out, value);
    Append(out, "</dd></div>");
  };
  meta("Case no.", m.case_number);
  meta("Age", m.age);
  meta("Born", m.born);
  Append(out, "</dl></header>");
}

void AppendBanner(std::string* out, const ReportModel& m) {
  if (m.banner.empty()) return;
  Append(out, m.state == ReportState::kAmended ? "<div class=\"banner amended\">"
                                               : "<div class=\"banner\">");
  AppendEscaped(out, m.banner);
  Append(out, "</div>");
}

void AppendSample(std::string* out, const ReportModel& m) {
  if (!m.sample.empty()) {
    Append(out, "<dl class=\"sample\">");
    for (const LabelledText& item : m.sample) {
      Append(out, "<div><dt>");
      Append(out, item.label);
      Append(out, "</dt><dd>");
      AppendEscaped(out, item.text);
      Append(out, "</dd></div>");
    }
    Append(out, "</dl>");
  }
  if (!m.question.empty()) {
    Append(out, "<p class=\"question\"><b>Clinical question</b> ");
    AppendEscaped(out, m.question);
    Append(out, "</p>");
  }
}

void AppendFacts(std::string* out, const ReportModel& m) {
  Append(out, "<dl class=\"facts\">");
  for (const ReportFact& f : m.facts) {
    Append(out, "<div><dt>");
    Append(out, f.label);
    Append(out, f.marked ? "</dt><dd class=\"above\">" : "</dt><dd>");
    if (f.value.empty()) {
      Append(out, kDash);
    } else {
      Append(out, f.value);
      if (!f.unit.empty()) {
        Append(out, " <span class=\"u\">");
        Append(out, f.unit);
        Append(out, "</span>");
      }
      if (!f.flag.empty()) {
        Append(out, "<span class=\"hl\">");
        Append(out, f.flag);
        Append(out, "</span>");
      }
    }
    Append(out, "</dd>");
    if (!f.interval.empty()) {
      Append(out, "<dd class=\"ref\">");
      AppendEscaped(out, f.interval);
      Append(out, "</dd>");
    }
    Append(out, "</div>");
  }
  Append(out, "</dl>");
}

void AppendQuotientTable(std::string* out, const ReportModel& m) {
  Append(out,
         "<h2>Quotients and intrathecal synthesis</h2><table class=\"values\"><thead><tr>"
         "<th></th><th>CSF</th><th>Serum</th><th>Q ×10⁻³</th><th>QLim ×10⁻³</th>"
         "<th>Intrathecal fraction</th><th>Locally produced</th></tr></thead><tbody>");
  for (const QuotientRow& row : m.quotients) {
    Append(out, "<tr><td>");
    AppendEscaped(out, row.label);
    Append(out, "</td>");
    AppendValueCell(out, row.csf, row.csf_unit);
    AppendValueCell(out, row.serum, row.serum_unit);
    AppendValueCell(out, row.q, "", row.q_above);
    AppendValueCell(out, row.lim, row.lim_unit);
    AppendValueCell(out, row.fraction, "%", row.fraction_above);
    AppendValueCell(out, row.local, "mg/l");
    Append(out, "</tr>");
  }
  Append(out, "</tbody></table>");

  // The albumin verdict with its badge.
  static constexpr const char* kBadgeClass[] = {"ok", "high", "open"};
  Append(out, "<ul class=\"verdicts\"><li><span class=\"badge ");
  Append(out, kBadgeClass[static_cast<int>(m.albumin.badge)]);
  Append(out, "\">");
  Append(out, m.albumin.badge_text);
  Append(out, "</span><span>");
  AppendEscaped(out, m.albumin.text);
  AppendCites(out, m.albumin.cites);
  Append(out, "</span></li></ul>");
}

constexpr std::size_t kRowsInOneTable = 7;

void AppendAntibodyTable(std::string* out, const ReportModel& m) {
  Append(out, "<h2>Antibody indices</h2>");
  if (m.antibodies.empty()) {
    Append(out, "<p class=\"none\">");
    Append(out, kNoAntibodies);
    Append(out, "</p>");
    return;
  }
  // Up to seven rows make one table; more go into two side by side, so that a case with all
  // fourteen rows still fits its page.
  const std::size_t rows = m.antibodies.size();
  const std::size_t per_table = rows > kRowsInOneTable ? (rows + 1) / 2 : rows;
  Append(out, "<div class=\"antibodies\">");
  for (std::size_t first = 0; first < rows; first += per_table) {
    Append(out,
           "<table class=\"flags\"><thead><tr><th>Antibody</th><th>Class</th>"
           "<th>QSpec ×10⁻³</th><th>AI</th><th class=\"flag\">n</th><th class=\"flag\">b</th>"
           "<th class=\"flag\">p</th></tr></thead><tbody>");
    for (std::size_t i = first; i < std::min(first + per_table, rows); ++i) {
      const AntibodyRow& row = m.antibodies[i];
      Append(out, "<tr><td>");
      AppendEscaped(out, row.label);
      Append(out, "</td><td>");
      Append(out, row.ig_class);
      Append(out, "</td>");
      AppendValueCell(out, row.qspec, "");
      AppendValueCell(out, row.index, "", row.p);
      const struct {
        bool on;
        const char* cls;
      } flags[] = {{row.n, "n"}, {row.b, "b"}, {row.p, "p"}};
      for (const auto& flag : flags) {
        Append(out, "<td class=\"flag ");
        Append(out, flag.cls);
        Append(out, flag.on ? " on\">●</td>" : "\"></td>");
      }
      Append(out, "</tr>");
    }
    Append(out, "</tbody></table>");
  }
  Append(out, "</div>");
}

void AppendSummaryItem(std::string* out, const SummaryItem& line) {
  // A hint's text is one flex item beside its label, so that it wraps under itself.
  Append(out, line.hint ? "<li class=\"hint\"><span class=\"hint-label\">Hint</span><span>"
                        : "<li><span>");
  AppendEscaped(out, line.text);
  AppendCites(out, line.cites);
  Append(out, "</span></li>");
}

void AppendSummary(std::string* out, const ReportModel& m) {
  Append(out, "<h2>Interpretation summary</h2>");
  if (m.summary.empty()) {
    Append(out, "<p class=\"none\">");
    Append(out, kNoInterpretation);
    Append(out, "</p>");
    return;
  }
  Append(out, "<ul class=\"summary\">");
  for (const SummaryItem& line : m.summary) AppendSummaryItem(out, line);
  Append(out, "</ul>");
}

void AppendPlausibility(std::string* out, const ReportModel& m) {
  if (m.plausibility.empty()) return;
  Append(out, "<h2>");
  Append(out, kPlausibilityHeading);
  Append(out, "</h2><ul class=\"summary\">");
  for (const std::string& hint : m.plausibility) AppendSummaryItem(out, {hint, true, {}});
  Append(out, "</ul>");
}

void AppendSources(std::string* out, const ReportModel& m) {
  if (m.sources.empty() && m.rules.empty()) return;
  Append(out, "<h2>Sources</h2>");
  if (!m.sources.empty()) {
    Append(out, "<ol class=\"sources\">");
    for (const SourceItem& s : m.sources) {
      Append(out, "<li><span class=\"formula\">");
      AppendEscaped(out, s.formula);
      Append(out, "</span> — ");
      AppendEscaped(out, s.origin);
      Append(out, "</li>");
    }
    Append(out, "</ol>");
  }
  if (!m.rules.empty()) {
    Append(out, "<p class=\"rules\">");
    AppendEscaped(out, m.rules);
    Append(out, "</p>");
  }
  if (!m.rules_note.empty()) {
    Append(out, "<p class=\"rules-note\">");
    AppendEscaped(out, m.rules_note);
    Append(out, "</p>");
  }
}

void AppendTextSection(std::string* out, const char* heading, const std::string& text) {
  if (text.empty()) return;
  Append(out, "<h2>");
  Append(out, heading);
  Append(out, "</h2><p class=\"text\">");
  AppendEscaped(out, text);
  Append(out, "</p>");
}

void AppendMethods(std::string* out, const ReportModel& m) {
  if (m.methods.empty()) return;
  Append(out, "<h2>Methods</h2><dl class=\"methods\">");
  for (const MethodNote& note : m.methods) {
    Append(out, "<dt>");
    AppendEscaped(out, note.analyte);
    Append(out, "</dt><dd>");
    AppendEscaped(out, note.note);
    Append(out, "</dd>");
  }
  Append(out, "</dl>");
}

void AppendValidation(std::string* out, const ReportModel& m) {
  Append(out, "<h2>Validation</h2><ul class=\"validation\">");
  if (m.validation.empty()) {
    Append(out, "<li>");
    Append(out, kNoValidation);
    Append(out, "</li>");
  }
  for (const std::string& line : m.validation) {
    Append(out, "<li>");
    AppendEscaped(out, line);
    Append(out, "</li>");
  }
  Append(out, "<li class=\"state\">Status: ");
  AppendEscaped(out, m.status_text);
  if (m.version > 0) {
    Append(out, " · version ");
    Append(out, std::to_string(m.version));
  }
  Append(out, "</li></ul>");
}

void AppendFooter(std::string* out, const std::string& printed_on, std::size_t case_number) {
  Append(out, "<footer><span>Vantora 2");
  if (!printed_on.empty()) {
    Append(out, " · printed ");
    AppendEscaped(out, printed_on);
  }
  Append(out, "</span><span class=\"note\">");
  Append(out, kDisclaimer);
  Append(out, "</span><span>Case ");
  Append(out, std::to_string(case_number));
  Append(out, "</span></footer>");
}

// One diagram: the shared part by reference and the case's own part, or the whole document
// when it does not split.
void AppendFigure(std::string* out, DiagramKind kind, std::string_view document,
                  std::string_view caption) {
  const DiagramView& view = ViewOf(kind);
  Append(out, "<figure><div class=\"diagram ");
  Append(out, view.css_class);
  Append(out, "\">");
  if (const std::optional<DiagramParts> parts = SharedDiagramOf(kind).Split(document)) {
    Append(out, parts->root_tag);
    Append(out, "<use href=\"#");
    Append(out, SymbolOf(kind));
    Append(out, "\"/>");
    Append(out, JoinLineRuns(parts->case_body));
    Append(out, "</svg>");
  } else {
    Append(out, InlineSvgElement(document));
  }
  Append(out, "</div><figcaption>");
  Append(out, caption);
  Append(out, "</figcaption></figure>");
}

}  // namespace

ReportWriter::ReportWriter(std::ostream& out, ReportOptions options)
    : out_(out), options_(std::move(options)) {}

void ReportWriter::WriteHead() {
  if (head_written_) return;
  head_written_ = true;
  const std::string logo = LogoCss(options_.lab.logo);
  has_logo_ = !logo.empty();
  out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"generator\" content=\"Vantora 2\">\n"
          "<title>Vantora 2 · CSF protein report</title>\n<style>"
       << kStyle << DiagramCss(kIgView) << DiagramCss(kFlckView) << logo
       << "</style>\n</head>\n<body>\n";
}

void ReportWriter::WriteSymbols() {
  if (symbols_written_) return;
  symbols_written_ = true;
  // The shared parts keep the coordinates of their documents: a symbol without a viewBox and
  // with overflow visible draws in the user space of the <svg> that uses it, as its own
  // elements would.
  out_ << "<svg style=\"display:none\" aria-hidden=\"true\">";
  for (const DiagramKind kind : {DiagramKind::kIg, DiagramKind::kFlck}) {
    out_ << "<symbol id=\"" << SymbolOf(kind) << "\" overflow=\"visible\">"
         << SharedDiagramOf(kind).lead() << "</symbol>";
  }
  out_ << "</svg>\n";
}

void ReportWriter::AddCase(const Record& r, std::string_view amends) {
  WriteHead();
  WriteSymbols();
  ++cases_;
  const ReportModel m = amends.empty() ? BuildReportModel(r, options_)
                                       : BuildReportModel(r, WithAmends(options_, amends));

  page_.clear();
  Append(&page_, "<section class=\"page\">");
  AppendLab(&page_, m, has_logo_);
  AppendHeader(&page_, m);
  AppendBanner(&page_, m);
  AppendSample(&page_, m);
  Append(&page_, "<div class=\"content\"><div class=\"main\">");
  AppendFacts(&page_, m);
  AppendQuotientTable(&page_, m);
  AppendAntibodyTable(&page_, m);
  AppendSummary(&page_, m);
  AppendPlausibility(&page_, m);
  AppendSources(&page_, m);
  AppendTextSection(&page_, "Oligoclonal bands", m.ocb_text);
  AppendTextSection(&page_, "Comment", m.comment);
  AppendMethods(&page_, m);
  AppendValidation(&page_, m);
  Append(&page_, "</div><aside class=\"figures\">");
  AppendFigure(&page_, DiagramKind::kIg, IgDocumentOf(r, options_.lab.rules), kIgCaption);
  AppendFigure(&page_, DiagramKind::kFlck, FlckDocumentOf(r, flck_), kFlckCaption);
  Append(&page_, "</aside></div>");
  AppendFooter(&page_, options_.printed_on, cases_);
  Append(&page_, "</section>\n");
  out_ << page_;
}

Status ReportWriter::Finish() {
  WriteHead();
  if (cases_ == 0) {
    out_ << "<section class=\"page\"><header class=\"case\"><div><div class=\"brand\">" << kBrand
         << "</div><h1>CSF protein report</h1></div></header><p class=\"empty\">" << kNoCase
         << "</p></section>\n";
  }
  out_ << "</body>\n</html>\n";
  out_.flush();
  if (!out_) return Error{ErrorCode::kIo, "Writing the report failed."};
  return OkStatus();
}

std::string BuildReport(std::span<const Record> cases, const ReportOptions& options) {
  std::ostringstream out;
  ReportWriter writer(out, options);
  for (const Record& r : cases) writer.AddCase(r);
  IgnoreError(writer.Finish(), "a string stream does not fail short of memory");
  return std::move(out).str();
}

Status WriteReportFile(const std::filesystem::path& file, std::span<const Record> cases,
                       const ReportOptions& options) {
  Result<OutputFile> output = OutputFile::Create(file.string());
  if (!output.ok()) return output.error();
  ReportWriter writer(output.value().stream(), options);
  for (const Record& r : cases) writer.AddCase(r);
  if (Status s = writer.Finish(); !s.ok())
    return Error{ErrorCode::kIo, "Writing the report to '" + file.string() +
                                     "' failed; nothing was changed under that name."};
  return output.value().Commit();
}

}  // namespace vantora
