#include "report/html_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "antibody/antibody_index.h"
#include "core/entry.h"
#include "core/field_table.h"
#include "core/lab_fields.h"
#include "core/text.h"
#include "diagrams/record_diagrams.h"
#include "report/html_text.h"

namespace vantora {

namespace {

constexpr std::size_t kName = FieldIndex("NAME");
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kKind = FieldIndex("Satzart");
constexpr std::size_t kBirth = FieldIndex("Geburtsdatum");
constexpr std::size_t kRemarks[] = {FieldIndex("BEM_1"), FieldIndex("BEM_2"), FieldIndex("BEM_3")};
constexpr std::size_t kCellCount = FieldIndex("Cell_Count");
constexpr std::size_t kTotalProtein = FieldIndex("TP");
constexpr std::size_t kLactat = FieldIndex("Lactat");

// One row of the quotient table.
struct AnalyteRow {
  const char* label;  // HTML
  std::size_t c, s, q;
  const char* serum_unit;
  IGX_art art;  // I_None for albumin and FLC-kappa
};
constexpr AnalyteRow kAnalyteRows[] = {
    {"Albumin", FieldIndex("ALB_C"), FieldIndex("ALB_S"), FieldIndex("ALB_Q"), "g/l", I_None},
    {"IgG", FieldIndex("IGG_C"), FieldIndex("IGG_S"), FieldIndex("IGG_Q"), "g/l", I_IgG},
    {"IgA", FieldIndex("IGA_C"), FieldIndex("IGA_S"), FieldIndex("IGA_Q"), "g/l", I_IgA},
    {"IgM", FieldIndex("IGM_C"), FieldIndex("IGM_S"), FieldIndex("IGM_Q"), "g/l", i_IgM},
    {"FLC κ", FieldIndex("FLCK_C"), FieldIndex("FLCK_S"), FieldIndex("FLCK_Q"), "mg/l", I_None},
};
constexpr std::size_t kFlckRow = 4;

// How a diagram sits on the page: the document's viewport (its width and height attributes, in
// viewBox units where the two agree) and the part of it that is shown. The FLC-kappa document
// puts its 12000 x 22000 viewBox into a 220 x 220 mm square, centred with 5000 units free on
// either side, and its base drawing paints only x 700..11000, y 6800..21000 of the viewBox
// (frame, scales, labels): the page shows that part and leaves the empty margins out.
struct DiagramView {
  const char* css_class;
  double viewport_w, viewport_h;  // whole viewport
  double x, y, w, h;              // shown part, in viewport units
};
constexpr DiagramView kIgView = {"ig", 1200, 3400, 0, 0, 1200, 3400};
constexpr DiagramView kFlckView = {"flck", 22000,       22000,       5000 + 700,
                                   6800,   11000 - 700, 21000 - 6800};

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
.formula { color: #1b1f24; }
figure { margin: 0 0 2.5mm; }
figcaption { margin-top: 1mm; font-size: 7pt; color: #66707a; text-align: center; }
.diagram { position: relative; overflow: hidden; width: 100%; }
.diagram > svg { position: absolute; display: block; }
footer { display: flex; justify-content: space-between; gap: 4mm; margin-top: 2mm; padding-top: 1.2mm;
         border-top: .6pt solid #c5cbd3; font-size: 6.8pt; color: #7a838d; }
footer .note { text-align: center; }
p.empty { margin-top: 20mm; text-align: center; color: #66707a; font-size: 11pt; }
)css";

const std::string& Style() {
  static const std::string style = kStyle + DiagramCss(kIgView) + DiagramCss(kFlckView);
  return style;
}

// Numbers the sources of one page in the order they are first cited.
class Citations {
 public:
  int Number(SourceId id) {
    auto it = std::find(order_.begin(), order_.end(), id);
    if (it == order_.end()) it = order_.insert(order_.end(), id);
    return static_cast<int>(it - order_.begin()) + 1;
  }
  const std::vector<SourceId>& order() const { return order_; }

 private:
  std::vector<SourceId> order_;
};

void Append(std::string* out, std::string_view text) { out->append(text); }
void AppendEscaped(std::string* out, std::string_view text) { AppendHtmlEscaped(out, text); }

void AppendCites(std::string* out, Citations* cites, const std::vector<SourceId>& ids) {
  if (ids.empty()) return;
  // A word joiner keeps the citation on the line of the word before it.
  Append(out, "\u2060<sup class=\"cite\">[");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) Append(out, ", ");
    Append(out, std::to_string(cites->Number(ids[i])));
  }
  Append(out, "]</sup>");
}

std::optional<double> Entered(const Record& r, std::size_t field) {
  const double v = r.Float(field);
  if (!IsEntered(v)) return std::nullopt;
  return v;
}

constexpr char kDash[] = "<span class=\"none\">—</span>";

// A number cell with its unit, or a dash when there is no number.
void AppendValueCell(std::string* out, const std::string& number, const char* unit,
                     const char* cls = nullptr) {
  Append(out, cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>"));
  if (number.empty()) {
    Append(out, kDash);
  } else {
    Append(out, number);
    if (unit && *unit) {
      Append(out, " <span class=\"u\">");
      Append(out, unit);
      Append(out, "</span>");
    }
  }
  Append(out, "</td>");
}

std::string EnteredText(const Record& r, std::size_t field) {
  const std::optional<double> v = Entered(r, field);
  return v ? FormatShortest(*v) : std::string();
}

void AppendHeader(std::string* out, const Record& r) {
  Append(out,
         "<header class=\"case\"><div><div class=\"brand\">Vantora 2 · CSF protein analysis"
         "</div><h1>");
  const std::string_view name = r.Text(kName);
  if (name.empty())
    Append(out, "Case without name");
  else
    AppendEscaped(out, name);
  Append(out, "</h1>");
  std::string remarks;
  for (std::size_t f : kRemarks) {
    const std::string_view text = r.Text(f);
    if (text.empty()) continue;
    if (!remarks.empty()) remarks += " · ";
    AppendHtmlEscaped(&remarks, text);
  }
  if (!remarks.empty()) {
    Append(out, "<div class=\"remarks\">");
    Append(out, remarks);
    Append(out, "</div>");
  }
  Append(out, "</div><dl class=\"meta\">");
  auto meta = [out](const char* label, const std::string& value) {
    Append(out, "<div><dt>");
    Append(out, label);
    Append(out, "</dt><dd>");
    AppendEscaped(out, value);
    Append(out, "</dd></div>");
  };
  if (const std::string no = CaseNumberText(r); !no.empty()) meta("Case no.", no);
  if (const double age = AgeYearsOf(r); age > 0) meta("Age", AgeForText(age) + " years");
  if (const std::optional<Date> born = r.DateValue(kBirth)) meta("Born", FormatDate(*born));
  Append(out, "</dl></header>");
}

void AppendFacts(std::string* out, const Record& r) {
  Append(out, "<dl class=\"facts\">");
  auto fact = [out](const char* label, const std::string& value, const char* unit, bool above) {
    Append(out, "<div><dt>");
    Append(out, label);
    Append(out, above ? "</dt><dd class=\"above\">" : "</dt><dd>");
    if (value.empty()) {
      Append(out, kDash);
    } else {
      Append(out, value);
      Append(out, " <span class=\"u\">");
      Append(out, unit);
      Append(out, "</span>");
    }
    Append(out, "</dd></div>");
  };
  const std::int32_t cells = r.Int(kCellCount);
  fact("Cell count", cells > 0 ? std::to_string(cells) : "", "/µl", cells > kCellCountHintAbove);
  const std::int32_t tp = r.Int(kTotalProtein);
  fact("Total protein", tp > 0 ? std::to_string(tp) : "", "mg/l", false);
  const std::optional<double> lactate = Entered(r, kLactat);
  fact("Lactate", lactate ? FormatShortest(*lactate) : "", "mmol/l",
       lactate && *lactate > kLactateHintAbove);
  Append(out, "</dl>");
}

const IgSynthesis* FindIg(const Interpretation& in, IGX_art art) {
  for (const IgSynthesis& ig : in.ig)
    if (ig.art == art) return &ig;
  return nullptr;
}

void AppendQuotientTable(std::string* out, const Record& r, const Interpretation& in,
                         Citations* cites) {
  Append(out,
         "<h2>Quotients and intrathecal synthesis</h2><table class=\"values\"><thead><tr>"
         "<th></th><th>CSF</th><th>Serum</th><th>Q ×10⁻³</th><th>QLim ×10⁻³</th>"
         "<th>Intrathecal fraction</th><th>Locally produced</th></tr></thead><tbody>");
  for (std::size_t i = 0; i < std::size(kAnalyteRows); ++i) {
    const AnalyteRow& row = kAnalyteRows[i];
    Append(out, "<tr><td>");
    Append(out, row.label);
    Append(out, "</td>");
    AppendValueCell(out, EnteredText(r, row.c), "mg/l");
    AppendValueCell(out, EnteredText(r, row.s), row.serum_unit);
    const std::optional<double> q = Entered(r, row.q);
    std::string lim, fraction, local;
    bool above = false;
    const char* lim_unit = nullptr;
    if (i == 0) {
      if (in.albumin && in.albumin->age_entered) {
        lim = FormatFixed(in.albumin->age_limit, 2);
        lim_unit = "age";
        above = in.albumin->above_limit;
      }
    } else if (i == kFlckRow) {
      if (in.kappa) {
        lim = FormatFixed(in.kappa->q_lim, 2);
        fraction = FormatFixed(in.kappa->fraction_pct, 1);
        above = in.kappa->above_limit();
      }
    } else if (const IgSynthesis* ig = FindIg(in, row.art)) {
      lim = FormatFixed(ig->q_lim, 2);
      fraction = FormatFixed(ig->fraction_pct, 1);
      if (ig->local_mg_l) local = FormatFixed(*ig->local_mg_l, 1);
      above = ig->above_limit();
    }
    AppendValueCell(out, q ? FormatFixed(*q, 1) : "", nullptr, above ? "above" : nullptr);
    AppendValueCell(out, lim, lim_unit);
    AppendValueCell(out, fraction, "%", above && !fraction.empty() ? "above" : nullptr);
    AppendValueCell(out, local, "mg/l");
    Append(out, "</tr>");
  }
  Append(out, "</tbody></table>");

  // The albumin verdict and the kappa index, each with its badge.
  Append(out, "<ul class=\"verdicts\">");
  auto verdict = [out, cites](const char* badge_class, const char* badge, const std::string& text,
                              std::vector<SourceId> sources) {
    Append(out, "<li><span class=\"badge ");
    Append(out, badge_class);
    Append(out, "\">");
    Append(out, badge);
    Append(out, "</span><span>");
    AppendEscaped(out, text);
    AppendCites(out, cites, sources);
    Append(out, "</span></li>");
  };
  const std::string albumin = AlbuminVerdictText(in.albumin);
  if (!in.albumin) {
    verdict("open", "not entered", albumin, {});
  } else if (!in.albumin->age_entered) {
    verdict("open", "no age", albumin, {});
  } else if (in.albumin->above_limit) {
    verdict("high", "elevated", albumin, {SourceId::kAlbuminAgeLimit});
  } else {
    verdict("ok", "normal", albumin, {SourceId::kAlbuminAgeLimit});
  }
  Append(out, "</ul>");
}

constexpr std::size_t kRowsInOneTable = 7;

void AppendAntibodyTable(std::string* out, const Record& r) {
  Append(out, "<h2>Antibody indices</h2>");
  std::vector<std::string> table_rows;
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g) {
    const std::size_t qspec = PathogenFieldIndex(g, PathogenField::kQSpec);
    const std::size_t ai = PathogenFieldIndex(g, PathogenField::kAI);
    const bool has_index = !r.IsNull(ai);
    if (!IsEntered(r.Float(qspec)) && !has_index) continue;
    const bool p = r.Bool(PathogenFieldIndex(g, PathogenField::kP));
    std::string& rows = table_rows.emplace_back();
    Append(&rows, "<tr><td>");
    AppendHtmlEscaped(&rows, kPathogenGroups[g].label);
    Append(&rows, "</td><td>");
    Append(&rows, kPathogenGroups[g].basis == IgBasis::kIgG ? "IgG" : "IgM");
    Append(&rows, "</td>");
    AppendValueCell(&rows, IsEntered(r.Float(qspec)) ? FormatFixed(r.Float(qspec), 1) : "",
                    nullptr);
    AppendValueCell(&rows, has_index ? FormatFixed(r.Float(ai), 2) : "", nullptr,
                    p ? "above" : nullptr);
    constexpr struct {
      PathogenField field;
      const char* cls;
    } kFlags[] = {{PathogenField::kN, "n"}, {PathogenField::kB, "b"}, {PathogenField::kP, "p"}};
    for (const auto& flag : kFlags) {
      const bool on = r.Bool(PathogenFieldIndex(g, flag.field));
      Append(&rows, "<td class=\"flag ");
      Append(&rows, flag.cls);
      Append(&rows, on ? " on\">●</td>" : "\"></td>");
    }
    Append(&rows, "</tr>");
  }
  if (table_rows.empty()) {
    Append(out, "<p class=\"none\">No specific antibody quotients entered.</p>");
    return;
  }
  // Up to seven rows make one table; more go into two side by side, so that a case with all
  // fourteen rows still fits its page.
  const std::size_t per_table =
      table_rows.size() > kRowsInOneTable ? (table_rows.size() + 1) / 2 : table_rows.size();
  Append(out, "<div class=\"antibodies\">");
  for (std::size_t first = 0; first < table_rows.size(); first += per_table) {
    Append(out,
           "<table class=\"flags\"><thead><tr><th>Antibody</th><th>Class</th>"
           "<th>QSpec ×10⁻³</th><th>AI</th><th class=\"flag\">n</th><th class=\"flag\">b</th>"
           "<th class=\"flag\">p</th></tr></thead><tbody>");
    for (std::size_t i = first; i < std::min(first + per_table, table_rows.size()); ++i)
      Append(out, table_rows[i]);
    Append(out, "</tbody></table>");
  }
  Append(out, "</div>");
}

void AppendSummary(std::string* out, const Interpretation& in, Citations* cites) {
  Append(out, "<h2>Interpretation summary</h2>");
  const std::vector<SummaryLine> lines = SummaryLines(in);
  if (lines.empty()) {
    Append(out, "<p class=\"none\">Not enough values entered for an interpretation.</p>");
    return;
  }
  Append(out, "<ul class=\"summary\">");
  for (const SummaryLine& line : lines) {
    // A hint's text is one flex item beside its label, so that it wraps under itself.
    Append(out, line.hint ? "<li class=\"hint\"><span class=\"hint-label\">Hint</span><span>"
                          : "<li><span>");
    AppendEscaped(out, line.text);
    AppendCites(out, cites, line.sources);
    Append(out, "</span></li>");
  }
  Append(out, "</ul>");
}

void AppendSources(std::string* out, const Citations& cites) {
  if (cites.order().empty()) return;
  Append(out, "<h2>Sources</h2><ol class=\"sources\">");
  for (SourceId id : cites.order()) {
    const Source& s = SourceOf(id);
    Append(out, "<li><span class=\"formula\">");
    AppendEscaped(out, s.formula);
    Append(out, "</span> — ");
    AppendEscaped(out, s.origin);
    if (s.year > 0) {
      Append(out, ", ");
      Append(out, std::to_string(s.year));
    } else {
      Append(out, ", threshold in common clinical use");
    }
    Append(out, ".</li>");
  }
  Append(out, "</ol>");
}

void AppendFooter(std::string* out, const std::string& printed_on, std::size_t case_number) {
  Append(out, "<footer><span>Vantora 2");
  if (!printed_on.empty()) {
    Append(out, " · printed ");
    AppendEscaped(out, printed_on);
  }
  Append(out,
         "</span><span class=\"note\">Derived values and hints support the medical assessment; "
         "they do not replace it.</span><span>Case ");
  Append(out, std::to_string(case_number));
  Append(out, "</span></footer>");
}

void AppendFigureStart(std::string* out, const DiagramView& view) {
  Append(out, "<figure><div class=\"diagram ");
  Append(out, view.css_class);
  Append(out, "\">");
}

void AppendFigureEnd(std::string* out, const char* caption) {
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
  out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"generator\" content=\"Vantora 2\">\n"
          "<title>Vantora 2 · CSF protein report</title>\n<style>"
       << Style() << "</style>\n</head>\n<body>\n";
}

void ReportWriter::AddCase(const Record& r) {
  WriteHead();
  ++cases_;
  const Interpretation in = Interpret(r, options_.interpretation);
  Citations cites;

  page_.clear();
  Append(&page_, "<section class=\"page\">");
  AppendHeader(&page_, r);
  Append(&page_, "<div class=\"content\"><div class=\"main\">");
  AppendFacts(&page_, r);
  AppendQuotientTable(&page_, r, in, &cites);
  AppendAntibodyTable(&page_, r);
  AppendSummary(&page_, in, &cites);
  AppendSources(&page_, cites);
  Append(&page_, "</div><aside class=\"figures\">");
  AppendFigureStart(&page_, kIgView);
  out_ << page_;

  // The diagrams go to the stream straight from their documents.
  const std::string ig = IgDocumentOf(r);
  const std::string_view ig_svg = InlineSvgElement(ig);
  out_.write(ig_svg.data(), static_cast<std::streamsize>(ig_svg.size()));
  page_.clear();
  AppendFigureEnd(&page_, "Ig quotient diagram: QIgG, QIgA and QIgM over QAlb (×10⁻³)");
  AppendFigureStart(&page_, kFlckView);
  out_ << page_;

  const std::string flck = FlckDocumentOf(r, flck_);
  const std::string_view flck_svg = InlineSvgElement(flck);
  out_.write(flck_svg.data(), static_cast<std::streamsize>(flck_svg.size()));
  page_.clear();
  AppendFigureEnd(&page_, "FLC-κ quotient diagram: Qκ over QAlb (×10⁻³)");
  Append(&page_, "</aside></div>");
  AppendFooter(&page_, options_.printed_on, cases_);
  Append(&page_, "</section>\n");
  out_ << page_;
}

Status ReportWriter::Finish() {
  WriteHead();
  if (cases_ == 0) {
    out_ << "<section class=\"page\"><header class=\"case\"><div><div class=\"brand\">Vantora 2 · "
            "CSF protein analysis</div><h1>CSF protein report</h1></div></header>"
            "<p class=\"empty\">The report holds no case.</p></section>\n";
  }
  out_ << "</body>\n</html>\n";
  out_.flush();
  if (!out_) return Error{ErrorCode::kIo, "Writing the report failed."};
  return OkStatus();
}

std::string CaseNumberText(const Record& r) {
  // The working record of the own-entry view (kind 3) holds the number it was opened with; saving
  // it to the archive hands out the next free one, so that number is not yet its case number.
  constexpr std::int32_t kWorkingRecord = 3;
  if (r.Int(kKind) == kWorkingRecord) return std::string(kNotArchived);
  return r.IsNull(kCaseNo) ? std::string() : std::to_string(r.Int(kCaseNo));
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
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    return Error{ErrorCode::kIo, "Cannot write the report to '" + file.string() + "'."};
  }
  ReportWriter writer(out, options);
  for (const Record& r : cases) writer.AddCase(r);
  if (Status s = writer.Finish(); !s.ok()) {
    return Error{ErrorCode::kIo, "Writing the report to '" + file.string() + "' failed."};
  }
  out.close();
  if (!out) return Error{ErrorCode::kIo, "Writing the report to '" + file.string() + "' failed."};
  return OkStatus();
}

}  // namespace vantora
