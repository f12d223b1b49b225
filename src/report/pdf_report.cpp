#include "report/pdf_report.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/output_file.h"
#include "diagrams/FLCK_Grafik.h"
#include "diagrams/record_diagrams.h"
#include "report/report_diagrams.h"

namespace vantora {

namespace {

// --- Owners of the C libraries' objects ---------------------------------------------------

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Layout = std::shared_ptr<PangoLayout>;
using SvgHandle = std::shared_ptr<RsvgHandle>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using Context = std::unique_ptr<cairo_t, CairoDestroy>;

Error SvgError(const char* what, GError* error) {
  std::string message = what;
  if (error) {
    message += ": ";
    message += error->message;
    g_error_free(error);
  }
  return Error{ErrorCode::kInvalidInput, std::move(message)};
}

Result<SvgHandle> LoadSvg(std::string_view svg) {
  GError* error = nullptr;
  RsvgHandle* h =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!h) return SvgError("the diagram document could not be read", error);
  rsvg_handle_set_dpi(h, 96);
  return SvgHandle(h, GObjectUnref());
}

// --- Page geometry, in points ------------------------------------------------------------------

// The key under which a document's text context keeps its count of letters no font has.
constexpr char kMissingKey[] = "vantora-missing-glyphs";
constexpr double kMm = 72 / 25.4;
constexpr double kMargin = 12 * kMm;
constexpr double kContentW = kPageWidthPt - 2 * kMargin;
constexpr double kFigureW = 50 * kMm;    // the diagrams' column on a case's first page
constexpr double kFigureGap = 6 * kMm;   // between the main column and the diagrams
constexpr double kHeadingKeep = 26;      // room a heading needs below it, or it moves on
constexpr double kBlockGap = 2.2 * kMm;  // above a section

// Line segments joined into one path of the case's diagram part. librsvg measures each path's
// extents through cairo, which costs more than in proportion to its subpaths: some 30 a path is
// fastest to read, to measure and to write (a case's age shading takes some 70 paths).
constexpr std::size_t kSubpathsPerPath = 32;

// --- Colours and type --------------------------------------------------------------------------

struct Rgb {
  double r, g, b;
};
constexpr Rgb Hex(unsigned v) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}
// The HTML report's palette.
constexpr Rgb kInk = Hex(0x1b1f24);
constexpr Rgb kAccent = Hex(0x1f4e79);
constexpr Rgb kMuted = Hex(0x66707a);
constexpr Rgb kSoft = Hex(0x525a63);
constexpr Rgb kUnit = Hex(0x7a838d);
constexpr Rgb kFaint = Hex(0x9aa2ab);
constexpr Rgb kRule = Hex(0x8d96a0);
constexpr Rgb kHairline = Hex(0xe1e5ea);
constexpr Rgb kDivider = Hex(0xc5cbd3);
constexpr Rgb kPanel = Hex(0xf3f5f8);
constexpr Rgb kRed = Hex(0xb3261e);
constexpr Rgb kAmber = Hex(0x7a4f00);
constexpr Rgb kOkBg = Hex(0xe3f1e6), kOkFg = Hex(0x24613a);
constexpr Rgb kHighBg = Hex(0xfbe4e2), kHighFg = Hex(0x9c2119);
constexpr Rgb kOpenBg = Hex(0xeceff2), kOpenFg = Hex(0x59626c);
constexpr Rgb kHintBg = Hex(0xfff1d6);

struct Font {
  double size = 8.3;  // points
  bool bold = false;
};
constexpr Font kBody{8.3};
constexpr Font kBodyBold{8.3, true};
constexpr Font kSmall{7};
constexpr Font kSmallBold{7, true};
constexpr Font kTiny{6.6};
constexpr Font kTinyBold{6.6, true};
constexpr Font kTableHead{7.2, true};
constexpr Font kHeading{9.2, true};

constexpr char kFamily[] = "Liberation Sans";

// Record text as Pango takes it: valid UTF-8 (a broken sequence becomes U+FFFD), CR LF and a
// lone CR as a line break, a tab as a blank, other control characters and the bidirectional
// controls dropped.
std::string Clean(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      bytes += '\n';
    } else if (c == '\t') {
      bytes += ' ';
    } else if ((c < 0x20 && c != '\n') || c == 0x7F) {
      continue;
    } else {
      bytes += static_cast<char>(c);
    }
  }
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  // The bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069)
  // go: a value must read as it was typed, never reordered by a character no one sees.
  std::string kept;
  kept.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = [&out](std::size_t k) { return static_cast<unsigned char>(out[k]); };
    if (i + 2 < out.size() && b(i) == 0xE2 &&
        ((b(i + 1) == 0x80 && b(i + 2) >= 0xAA && b(i + 2) <= 0xAE) ||
         (b(i + 1) == 0x81 && b(i + 2) >= 0xA6 && b(i + 2) <= 0xA9))) {
      i += 2;
      continue;
    }
    kept += out[i];
  }
  return kept;
}

std::string Upper(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A text of runs in several fonts and colours, laid out as plain text with attributes.
class Rich {
 public:
  Rich() = default;
  Rich(std::string_view text, Font font, Rgb colour = kInk) { Add(text, font, colour); }

  Rich& Add(std::string_view text, Font font, Rgb colour = kInk, bool superscript = false) {
    const std::string clean = Clean(text);
    if (clean.empty()) return *this;
    runs_.push_back({text_.size(), text_.size() + clean.size(), font, colour, superscript});
    text_ += clean;
    return *this;
  }
  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }

  // The bytes [from, to) with their runs; line breaks at the end are left out.
  Rich Slice(std::size_t from, std::size_t to) const {
    while (to > from && text_[to - 1] == '\n') --to;
    Rich out;
    out.text_ = text_.substr(from, to - from);
    for (const Run& run : runs_) {
      const std::size_t a = std::max(run.start, from), b = std::min(run.end, to);
      if (a < b) out.runs_.push_back({a - from, b - from, run.font, run.colour, run.superscript});
    }
    return out;
  }

  Layout Lay(PangoContext* context, double width, PangoAlignment align) const {
    PangoLayout* layout = pango_layout_new(context);
    // Left stays left for a paragraph in Arabic or Hebrew too: the page's columns do not turn.
    pango_layout_set_auto_dir(layout, FALSE);
    pango_layout_set_text(layout, text_.data(), static_cast<int>(text_.size()));
    PangoFontDescription* base = Description(runs_.empty() ? kBody : runs_.front().font);
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);
    PangoAttrList* attrs = pango_attr_list_new();
    for (const Run& run : runs_) {
      Font font = run.font;
      if (run.superscript) font.size *= 0.75;
      PangoFontDescription* desc = Description(font);
      Insert(attrs, pango_attr_font_desc_new(desc), run);
      pango_font_description_free(desc);
      auto channel = [](double v) { return static_cast<guint16>(std::lround(v * 65535)); };
      Insert(attrs,
             pango_attr_foreground_new(channel(run.colour.r), channel(run.colour.g),
                                       channel(run.colour.b)),
             run);
      if (run.superscript)
        Insert(attrs, pango_attr_rise_new(static_cast<int>(run.font.size * 0.35 * PANGO_SCALE)),
               run);
    }
    // A word broken at the line's end gets no hyphen: names, sample numbers and signers are
    // printed as they are, and a hyphen is part of many names.
    PangoAttribute* no_hyphens = pango_attr_insert_hyphens_new(FALSE);
    no_hyphens->start_index = 0;
    no_hyphens->end_index = PANGO_ATTR_INDEX_TO_TEXT_END;
    pango_attr_list_insert(attrs, no_hyphens);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (width > 0) {
      pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout, align);
    // Letters no installed font has print as boxes: the document counts them (ReportArt).
    if (const int missing = pango_layout_get_unknown_glyphs_count(layout); missing > 0)
      if (auto* count = static_cast<int*>(g_object_get_data(G_OBJECT(context), kMissingKey)))
        *count += missing;
    return Layout(layout, GObjectUnref());
  }

 private:
  struct Run {
    std::size_t start, end;
    Font font;
    Rgb colour;
    bool superscript;
  };
  static PangoFontDescription* Description(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFamily);
    pango_font_description_set_size(desc, static_cast<gint>(font.size * PANGO_SCALE));
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return desc;
  }
  static void Insert(PangoAttrList* list, PangoAttribute* attr, const Run& run) {
    attr->start_index = static_cast<guint>(run.start);
    attr->end_index = static_cast<guint>(run.end);
    pango_attr_list_insert(list, attr);
  }
  std::string text_;
  std::vector<Run> runs_;
};

struct Size {
  double w = 0, h = 0;
};
Size SizeOf(const Layout& layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

// --- Drawing primitives ------------------------------------------------------------------------

// One thing a page draws; false when it could not be drawn (a diagram librsvg refused).
using Op = std::function<bool(cairo_t*)>;

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

Op TextOp(Layout layout, double x, double y) {
  return [layout = std::move(layout), x, y](cairo_t* cr) {
    SetColour(cr, kInk);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout.get());
    return true;
  };
}

Op RectOp(double x, double y, double w, double h, Rgb fill, double radius = 0) {
  return [=](cairo_t* cr) {
    cairo_new_path(cr);
    if (radius > 0) {
      const double r = std::min({radius, w / 2, h / 2});
      cairo_new_sub_path(cr);
      cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
      cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
      cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
      cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
    } else {
      cairo_rectangle(cr, x, y, w, h);
    }
    SetColour(cr, fill);
    cairo_fill(cr);
    return true;
  };
}

Op LineOp(double x1, double y1, double x2, double y2, double width, Rgb colour) {
  return [=](cairo_t* cr) {
    cairo_new_path(cr);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_set_line_width(cr, width);
    SetColour(cr, colour);
    cairo_stroke(cr);
    return true;
  };
}

Op FrameOp(double x, double y, double w, double h, double width, Rgb colour) {
  return [=](cairo_t* cr) {
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_line_width(cr, width);
    SetColour(cr, colour);
    cairo_stroke(cr);
    return true;
  };
}

// Something placed in the flow: its height, and how to draw it at a given top left corner.
struct Placed {
  double height = 0;
  std::function<void(std::vector<Op>*, double x, double y)> emit;
};

}  // namespace

// --- What every page of a document shares ----------------------------------------------------

// The fonts' context and the recordings of the diagrams' shared parts, made once per document.
struct ReportArt {
  std::unique_ptr<PangoContext, GObjectUnref> pango;
  int missing_glyphs = 0;  // letters laid out that no font has, so far
  Surface lead[2];         // by DiagramKind: the shared part, recorded in viewport units
  Surface logo;
  TFLCKForm flck;
  ReportModelOptions options;

  static Result<std::shared_ptr<ReportArt>> Make(const ReportModelOptions& options);
  cairo_surface_t* Lead(DiagramKind kind) const { return lead[static_cast<int>(kind)].get(); }
};

namespace {

// The shared part of a kind of diagram, drawn into a recording in viewport units; null when the
// kind has none. Recorded once per thread (a recording is drawn by one thread at a time) and
// kept: every document of the thread paints the same one.
Result<cairo_surface_t*> LeadRecording(DiagramKind kind) {
  thread_local Surface recordings[2];
  thread_local bool made[2] = {false, false};
  const int k = static_cast<int>(kind);
  if (made[k]) return recordings[k].get();
  const SharedDiagram& shared = SharedDiagramOf(kind);
  if (!shared.lead().empty()) {
    const DiagramView& view = ViewOf(kind);
    std::string document(shared.root_tag());
    document += shared.lead();
    document += "</svg>";
    Result<SvgHandle> handle = LoadSvg(document);
    if (!handle.ok()) return handle.error();
    const cairo_rectangle_t extents{0, 0, view.viewport_w, view.viewport_h};
    Surface recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    Context cr(cairo_create(recording.get()));
    const RsvgRectangle viewport{0, 0, view.viewport_w, view.viewport_h};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(handle.value().get(), cr.get(), &viewport, &error))
      return SvgError("the diagram could not be drawn", error);
    recordings[k] = std::move(recording);
  }
  made[k] = true;
  return recordings[k].get();
}

}  // namespace

Result<std::shared_ptr<ReportArt>> ReportArt::Make(const ReportModelOptions& options) {
  auto art = std::make_shared<ReportArt>();
  art->options = options;
  // Text is laid out at 72 units an inch (one unit a point) without hinting, so that a page
  // breaks the same on paper, in the PDF and in a preview at any resolution.
  art->pango.reset(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  pango_cairo_context_set_resolution(art->pango.get(), 72);
  cairo_font_options_t* fonts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fonts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fonts, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(art->pango.get(), fonts);
  cairo_font_options_destroy(fonts);
  pango_context_set_round_glyph_positions(art->pango.get(), FALSE);
  g_object_set_data(G_OBJECT(art->pango.get()), kMissingKey, &art->missing_glyphs);

  for (const DiagramKind kind : {DiagramKind::kIg, DiagramKind::kFlck}) {
    Result<cairo_surface_t*> lead = LeadRecording(kind);
    if (!lead.ok()) return lead.error();
    if (lead.value())
      art->lead[static_cast<int>(kind)].reset(cairo_surface_reference(lead.value()));
  }
  if (!options.lab.logo.empty()) {
    Surface logo(cairo_image_surface_create_from_png(options.lab.logo.c_str()));
    // The settings reader checked the picture; one that went away since is left out.
    if (cairo_surface_status(logo.get()) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(logo.get()) > 0)
      art->logo = std::move(logo);
  }
  return art;
}

struct ReportPage {
  std::vector<Op> ops;
  ReportPages::PageInfo info;
};

struct ReportPages::Impl {
  std::shared_ptr<ReportArt> art;
  std::vector<ReportPage> pages;
};

ReportPages::ReportPages() : impl_(std::make_shared<Impl>()) {}
ReportPages::ReportPages(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
ReportPages::~ReportPages() = default;
ReportPages::ReportPages(ReportPages&&) noexcept = default;
ReportPages& ReportPages::operator=(ReportPages&&) noexcept = default;
std::size_t ReportPages::size() const { return impl_ ? impl_->pages.size() : 0; }
ReportPages::PageInfo ReportPages::Info(std::size_t page) const {
  return page < size() ? impl_->pages[page].info : PageInfo{};
}

// --- Laying out one case --------------------------------------------------------------------

namespace {

// A diagram on the page: the recorded shared part and the case's own part on top, clipped to
// the shown part of the viewport.
struct DiagramPicture {
  DiagramKind kind;
  SvgHandle handle;     // the case's part, or the whole document when it did not split
  bool shared = false;  // whether the recorded shared part goes below
};

Op DiagramOp(std::shared_ptr<ReportArt> art, DiagramPicture picture, double x, double y, double w) {
  return [art = std::move(art), picture = std::move(picture), x, y, w](cairo_t* cr) {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;  // said by the page
    const DiagramView& view = ViewOf(picture.kind);
    const double s = w / view.w;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, view.h * s);
    cairo_clip(cr);
    cairo_translate(cr, x - view.x * s, y - view.y * s);
    cairo_scale(cr, s, s);
    if (picture.shared) {
      cairo_set_source_surface(cr, art->Lead(picture.kind), 0, 0);
      cairo_paint(cr);
    }
    const RsvgRectangle viewport{0, 0, view.viewport_w, view.viewport_h};
    GError* error = nullptr;
    const bool ok = rsvg_handle_render_document(picture.handle.get(), cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_restore(cr);
    return ok;
  };
}

Result<DiagramPicture> PictureOf(const ReportArt& art, DiagramKind kind,
                                 std::string_view document) {
  DiagramPicture picture{kind, nullptr, false};
  const std::optional<DiagramParts> parts =
      art.Lead(kind) ? SharedDiagramOf(kind).Split(document) : std::nullopt;
  Result<SvgHandle> handle = Error{};
  if (parts) {
    std::string own(parts->root_tag);
    own += JoinLineRuns(parts->case_body, kSubpathsPerPath);
    own += "</svg>";
    handle = LoadSvg(own);
    picture.shared = true;
  } else {
    handle = LoadSvg(document);
  }
  if (!handle.ok()) return handle.error();
  picture.handle = std::move(handle).value();
  return picture;
}

// A table: a header row repeated on each page it spans, then rows that are never split.
struct Table {
  std::vector<Rich> header;  // empty: no header row
  std::vector<std::vector<Rich>> rows;
  std::vector<PangoAlignment> align;
  // The column that takes the room to spare; none: every column in proportion to its width.
  std::optional<std::size_t> stretch;
};

// The natural width of each column (its widest cell on one line) and its least width (the
// widest body cell, and the longest word of its header).
struct ColumnNeeds {
  std::vector<double> natural, least;
};

constexpr double kCellPad = 1.2 * kMm, kCellVPad = 0.35 * kMm;

// The widths at a given table width: the natural ones with the room to spare shared out in
// their proportion, else the least ones and the rest shared by what each still wants.
std::vector<double> ColumnWidthsAt(const Table& t, const ColumnNeeds& needs, double width) {
  const std::size_t columns = t.align.size();
  std::vector<double> w(columns);
  double pads = 0, sum_natural = 0, sum_least = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    pads += c == 0 ? kCellPad : 2 * kCellPad;
    sum_natural += needs.natural[c];
    sum_least += needs.least[c];
  }
  const double inner = std::max(1.0, width - pads);
  for (std::size_t c = 0; c < columns; ++c) {
    const double natural = needs.natural[c], least = needs.least[c];
    if (sum_natural <= inner && t.stretch)
      w[c] = natural + (c == *t.stretch ? inner - sum_natural : 0);
    else if (sum_natural <= inner)
      w[c] = natural +
             (inner - sum_natural) * (sum_natural > 0 ? natural / sum_natural : 1.0 / columns);
    else if (sum_least < inner && sum_natural > sum_least)
      w[c] = least + (inner - sum_least) * (natural - least) / (sum_natural - sum_least);
    else
      w[c] = inner * (sum_natural > 0 ? natural / sum_natural : 1.0 / columns);
  }
  return w;
}

class CaseLayouter {
 public:
  CaseLayouter(std::shared_ptr<ReportArt> art, const ReportModel& m, std::size_t case_index,
               std::vector<DiagramPicture> pictures)
      : art_(std::move(art)), m_(m), case_index_(case_index), pictures_(std::move(pictures)) {}

  std::vector<ReportPage> Run();

 private:
  PangoContext* pango() const { return art_->pango.get(); }
  Layout Lay(const Rich& text, double width, PangoAlignment align = PANGO_ALIGN_LEFT) const {
    return text.Lay(pango(), width, align);
  }

  // The parts of every page.
  void LayOutHeader();
  double LayOutPatient(double x, double width);  // the bottom of what it laid out
  double LayOutLab(double width);
  double LayOutBanner(double top);
  void LayOutFooter();
  void NewPage();
  void AddFigures();
  void AddFooters();

  // The flow of the main column.
  double room() const { return bottom_ - y_; }
  void Emit(const Placed& p);
  void Gap(double g) {
    if (!at_top_) y_ += g;
  }
  void Block(const std::function<Placed(double width)>& measure);
  void Heading(std::string_view text);
  void Paragraph(Rich text, double indent = 0);
  void AddTable(const Table& table);
  ColumnNeeds MeasureColumns(const Table& t) const;
  // One row of the table at `width`; `strong`: the rule below it is the heavy one.
  Placed PlaceRow(const Table& t, const ColumnNeeds& needs, const std::vector<Rich>& cells,
                  bool strong, double width) const;

  // The sections.
  void Sample();
  void Facts();
  void Quotients();
  void Antibodies();
  void Summary();
  void SummaryBlock(const SummaryItem& item);
  void Sources();
  void TextSection(const char* heading, const std::string& text);
  void Methods();
  void Validation();

  double LongestWord(const Rich& text) const;
  Placed TextBlock(const Rich& text, double width, double indent = 0,
                   PangoAlignment align = PANGO_ALIGN_LEFT) const;
  Placed Badge(const Rich& text, Rgb bg, double min_width) const;

  std::shared_ptr<ReportArt> art_;
  const ReportModel& m_;
  std::size_t case_index_;
  std::vector<DiagramPicture> pictures_;

  std::vector<ReportPage> pages_;
  std::vector<Op> header_;  // drawn on every page
  double header_bottom_ = 0;
  double footer_top_ = 0;
  Layout footer_left_, footer_note_;
  double x_ = 0, y_ = 0, width_ = 0, bottom_ = 0;
  bool at_top_ = true;
};

// The width of the widest word of a one-font text: the least width it wraps into.
double CaseLayouter::LongestWord(const Rich& text) const {
  double widest = 0;
  const std::string& all = text.text();
  for (std::size_t at = 0; at <= all.size();) {
    const std::size_t end = std::min(all.find(' ', at), all.size());
    if (end > at) widest = std::max(widest, SizeOf(Lay(text.Slice(at, end), 0)).w);
    at = end + 1;
  }
  return widest;
}

Placed CaseLayouter::TextBlock(const Rich& text, double width, double indent,
                               PangoAlignment align) const {
  Layout layout = Lay(text, width - indent, align);
  const double h = SizeOf(layout).h;
  return {h, [layout, indent](std::vector<Op>* ops, double x, double y) {
            ops->push_back(TextOp(layout, x + indent, y));
          }};
}

// A label on a rounded ground, at least `min_width` wide, its text centred.
Placed CaseLayouter::Badge(const Rich& text, Rgb bg, double min_width) const {
  Layout layout = Lay(text, 0);
  const Size size = SizeOf(layout);
  const double pad = 1.4 * kMm, w = std::max(min_width, size.w + 2 * pad), h = size.h + 1;
  return {h, [=](std::vector<Op>* ops, double x, double y) {
            ops->push_back(RectOp(x, y, w, h, bg, 0.8 * kMm));
            ops->push_back(TextOp(layout, x + (w - size.w) / 2, y + 0.5));
          }};
}

// "Label value" after the items before it on one line; nothing for an empty value.
void AddItem(Rich& line, const char* label, const std::string& value) {
  if (value.empty()) return;
  if (!line.empty()) line.Add("   ", kSmall);
  line.Add(std::string(label) + " ", kSmall, kMuted).Add(value, kSmallBold);
}

void CaseLayouter::LayOutHeader() {
  // The patient on the right, the laboratory on the left, a rule below both.
  const double right_w = 0.42 * kContentW;
  const double ry = LayOutPatient(kMargin + kContentW - right_w, right_w);
  const double ly = LayOutLab(kContentW - right_w - 6 * kMm);
  double bottom = std::max({header_bottom_, ly, ry}) + 1.6 * kMm;
  header_.push_back(LineOp(kMargin, bottom, kMargin + kContentW, bottom, 1.4, kAccent));
  bottom += 1.4 / 2 + 1.6 * kMm;
  header_bottom_ = LayOutBanner(bottom);
}

double CaseLayouter::LayOutPatient(double x, double width) {
  Rich who;
  who.Add(m_.title, {13, true});
  Rich lines;
  AddItem(lines, "Born", m_.born);
  AddItem(lines, "Age", m_.age);
  AddItem(lines, "Sex", m_.sex);
  Rich lines2;
  AddItem(lines2, "Sample no.", m_.sample_no);
  // The collection time and the requester on every page: a page that comes loose still names
  // its sample.
  AddItem(lines2, "Puncture", m_.puncture_at.empty() ? m_.puncture_date : m_.puncture_at);
  AddItem(lines2, "Case no.", m_.case_number);
  Rich lines3;
  AddItem(lines3, "Requested by", m_.requester);
  double y = kMargin;
  for (const Rich* text : {&who, &lines, &lines2, &lines3}) {
    if (text->empty()) continue;
    Layout layout = Lay(*text, width, PANGO_ALIGN_RIGHT);
    header_.push_back(TextOp(layout, x, y));
    y += SizeOf(layout).h + 0.6;
  }
  if (!m_.remarks.empty()) {
    Layout layout = Lay(Rich(m_.remarks, kSmall, kSoft), width, PANGO_ALIGN_RIGHT);
    header_.push_back(TextOp(layout, x, y));
    y += SizeOf(layout).h;
  }
  return y;
}

// The laboratory: its logo, then its name and lines.
double CaseLayouter::LayOutLab(double width) {
  const double top = kMargin;
  double x = kMargin;
  if (cairo_surface_t* logo = art_->logo.get()) {
    const double iw = cairo_image_surface_get_width(logo);
    const double ih = cairo_image_surface_get_height(logo);
    const double scale = std::min(14 * kMm / ih, 36 * kMm / iw);
    const double w = iw * scale, h = ih * scale;
    std::shared_ptr<ReportArt> art = art_;
    header_.push_back([art, x, y = top, scale](cairo_t* cr) {
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, art->logo.get(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
      return true;
    });
    x += w + 3 * kMm;
    header_bottom_ = std::max(header_bottom_, top + h);
  }
  Rich lab;
  if (!m_.lab_name.empty()) lab.Add(m_.lab_name, {10, true});
  Rich lab_lines;
  for (const std::string& line : m_.lab_address) {
    if (!lab_lines.empty()) lab_lines.Add("\n", kSmall);
    lab_lines.Add(line, kSmall, kSoft);
  }
  for (const std::string* line : {&m_.lab_contact, &m_.lab_accreditation}) {
    if (line->empty()) continue;
    if (!lab_lines.empty()) lab_lines.Add("\n", kSmall);
    lab_lines.Add(*line, kSmall, kSoft);
  }
  if (lab.empty() && lab_lines.empty()) lab.Add(Upper(kBrand), kSmallBold, kAccent);
  double y = top;
  for (const Rich* text : {&lab, &lab_lines}) {
    if (text->empty()) continue;
    Layout layout = Lay(*text, width - (x - kMargin));
    header_.push_back(TextOp(layout, x, y));
    y += SizeOf(layout).h + 0.6;
  }
  return y;
}

// The banner of a draft or an amended report, on every page.
double CaseLayouter::LayOutBanner(double top) {
  if (m_.banner.empty()) return top;
  const bool amended = m_.state == ReportState::kAmended;
  const Rgb colour = amended ? kAmber : kRed;
  Layout layout = Lay(Rich(m_.banner, {amended ? 9.5 : 11, true}, colour), kContentW - 8 * kMm,
                      PANGO_ALIGN_CENTER);
  const double h = SizeOf(layout).h + 1.6 * kMm;
  header_.push_back(FrameOp(kMargin + 0.6, top + 0.6, kContentW - 1.2, h - 1.2, 1.2, colour));
  header_.push_back(TextOp(layout, kMargin + 4 * kMm, top + 0.8 * kMm));
  return top + h + 1.6 * kMm;
}

void CaseLayouter::LayOutFooter() {
  Rich left("Vantora 2", kSmall, kUnit);
  if (!m_.printed_on.empty()) left.Add(" · printed " + m_.printed_on, kSmall, kUnit);
  footer_left_ = Lay(left, 0.25 * kContentW);
  footer_note_ = Lay(Rich(kDisclaimer, kSmall, kUnit), 0.5 * kContentW, PANGO_ALIGN_CENTER);
  const double h = std::max(SizeOf(footer_left_).h, SizeOf(footer_note_).h);
  footer_top_ = kPageHeightPt - kMargin - h - 1.2 * kMm;
}

void CaseLayouter::NewPage() {
  ReportPage& page = pages_.emplace_back();
  page.info.case_index = case_index_;
  page.ops = header_;
  const bool first = pages_.size() == 1;
  x_ = kMargin;
  y_ = header_bottom_;
  width_ = first ? kContentW - kFigureW - kFigureGap : kContentW;
  bottom_ = footer_top_ - 2 * kMm;
  at_top_ = true;
  if (first) AddFigures();
}

void CaseLayouter::AddFigures() {
  std::vector<Op>& ops = pages_.back().ops;
  const double col_x = kMargin + kContentW - kFigureW;
  const double top = header_bottom_ + 2.5 * kMm;
  const double gap = 1 * kMm, after = 2.5 * kMm;
  const std::string_view captions[] = {kIgCaption, kFlckCaption};
  std::vector<Layout> caption_layouts;
  double fixed = 0, drawings = 0;
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    caption_layouts.push_back(Lay(Rich(captions[i], kSmall, kMuted), kFigureW, PANGO_ALIGN_CENTER));
    fixed += gap + SizeOf(caption_layouts.back()).h + after;
    const DiagramView& view = ViewOf(pictures_[i].kind);
    drawings += kFigureW * view.h / view.w;
  }
  // The column holds both diagrams at the full width when the page has room, smaller otherwise.
  const double room = bottom_ - top;
  const double scale = drawings > 0 ? std::min(1.0, (room - fixed) / drawings) : 1;
  const double w = kFigureW * scale;
  double y = top;
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    const DiagramView& view = ViewOf(pictures_[i].kind);
    ops.push_back(DiagramOp(art_, pictures_[i], col_x + (kFigureW - w) / 2, y, w));
    y += w * view.h / view.w + gap;
    ops.push_back(TextOp(caption_layouts[i], col_x, y));
    y += SizeOf(caption_layouts[i]).h + after;
  }
}

void CaseLayouter::AddFooters() {
  const int count = static_cast<int>(pages_.size());
  for (int i = 0; i < count; ++i) {
    ReportPage& page = pages_[static_cast<std::size_t>(i)];
    page.info.number = i + 1;
    page.info.count = count;
    std::string where = m_.case_number.empty() ? "" : "Case no. " + m_.case_number + " · ";
    where += "page " + std::to_string(i + 1) + " of " + std::to_string(count);
    Layout right = Lay(Rich(where, kSmall, kUnit), 0.25 * kContentW, PANGO_ALIGN_RIGHT);
    const double y = footer_top_ + 1.2 * kMm;
    page.ops.push_back(
        LineOp(kMargin, footer_top_, kMargin + kContentW, footer_top_, 0.6, kDivider));
    page.ops.push_back(TextOp(footer_left_, kMargin, y));
    page.ops.push_back(TextOp(footer_note_, kMargin + 0.25 * kContentW, y));
    page.ops.push_back(TextOp(right, kMargin + 0.75 * kContentW, y));
  }
}

void CaseLayouter::Emit(const Placed& p) {
  p.emit(&pages_.back().ops, x_, y_);
  y_ += p.height;
  at_top_ = false;
}

void CaseLayouter::Block(const std::function<Placed(double)>& measure) {
  Placed p = measure(width_);
  if (p.height > room() && !at_top_) {
    NewPage();
    p = measure(width_);
  }
  Emit(p);
}

void CaseLayouter::Heading(std::string_view text) {
  Gap(kBlockGap);
  auto measure = [this, text](double width) {
    Layout layout = Lay(Rich(text, kHeading, kAccent), width);
    const double h = SizeOf(layout).h;
    return Placed{h + 0.5 * kMm + 0.6 + 1 * kMm,
                  [layout, h, width](std::vector<Op>* ops, double x, double y) {
                    ops->push_back(TextOp(layout, x, y));
                    const double line_y = y + h + 0.5 * kMm;
                    ops->push_back(LineOp(x, line_y, x + width, line_y, 0.6, kDivider));
                  }};
  };
  Placed p = measure(width_);
  if (p.height + kHeadingKeep > room() && !at_top_) {
    NewPage();
    p = measure(width_);
  }
  Emit(p);
}

void CaseLayouter::Paragraph(Rich text, double indent) {
  while (!text.empty()) {
    Layout layout = Lay(text, width_ - indent);
    const double h = SizeOf(layout).h;
    if (h <= room()) {
      Emit({h, [layout, indent](std::vector<Op>* ops, double x, double y) {
              ops->push_back(TextOp(layout, x + indent, y));
            }});
      return;
    }
    // The lines that fit here; the rest goes on at the next page's width.
    std::size_t fit = 0, split = text.text().size();
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
      int y0 = 0, y1 = 0;
      pango_layout_iter_get_line_yrange(iter, &y0, &y1);
      if (y1 / double(PANGO_SCALE) > room()) {
        split = static_cast<std::size_t>(pango_layout_iter_get_line_readonly(iter)->start_index);
        break;
      }
      ++fit;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    if (fit == 0) {
      if (at_top_) {  // not even one line fits an empty page: it runs over
        Emit({h, [layout, indent](std::vector<Op>* ops, double x, double y) {
                ops->push_back(TextOp(layout, x + indent, y));
              }});
        return;
      }
      NewPage();
      continue;
    }
    const Rich head = text.Slice(0, split);
    Layout first = Lay(head, width_ - indent);
    Emit({SizeOf(first).h, [first, indent](std::vector<Op>* ops, double x, double y) {
            ops->push_back(TextOp(first, x + indent, y));
          }});
    text = text.Slice(split, text.text().size());
    NewPage();
  }
}

ColumnNeeds CaseLayouter::MeasureColumns(const Table& t) const {
  const std::size_t columns = t.align.size();
  ColumnNeeds needs{std::vector<double>(columns, 0), std::vector<double>(columns, 0)};
  for (std::size_t c = 0; c < columns; ++c) {
    if (!t.header.empty()) {
      needs.natural[c] = SizeOf(Lay(t.header[c], 0)).w;
      needs.least[c] = LongestWord(t.header[c]);
    }
    for (const auto& row : t.rows) {
      const double w = SizeOf(Lay(row[c], 0)).w;
      needs.natural[c] = std::max(needs.natural[c], w);
      needs.least[c] = std::max(needs.least[c], w);
    }
  }
  return needs;
}

Placed CaseLayouter::PlaceRow(const Table& t, const ColumnNeeds& needs,
                              const std::vector<Rich>& cells, bool strong, double width) const {
  const std::size_t columns = t.align.size();
  const std::vector<double> w = ColumnWidthsAt(t, needs, width);
  std::vector<Layout> layouts;
  double h = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    layouts.push_back(Lay(cells[c], std::max(1.0, w[c]), t.align[c]));
    h = std::max(h, SizeOf(layouts.back()).h);
  }
  const double row_h = h + 2 * kCellVPad;
  return Placed{row_h, [=](std::vector<Op>* ops, double x, double y) {
                  double cx = x;
                  for (std::size_t c = 0; c < columns; ++c) {
                    ops->push_back(TextOp(layouts[c], cx + (c == 0 ? 0 : kCellPad), y + kCellVPad));
                    cx += w[c] + (c == 0 ? kCellPad : 2 * kCellPad);
                  }
                  ops->push_back(LineOp(x, y + row_h, x + width, y + row_h, strong ? 0.8 : 0.4,
                                        strong ? kRule : kHairline));
                }};
}

void CaseLayouter::AddTable(const Table& t) {
  const ColumnNeeds needs = MeasureColumns(t);
  const auto place = [&](const std::vector<Rich>& cells, bool strong) {
    return PlaceRow(t, needs, cells, strong, width_);
  };
  bool header_here = false;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const bool last = i + 1 == t.rows.size();
    Placed head = t.header.empty() ? Placed{} : place(t.header, true);
    Placed body = place(t.rows[i], last);
    const double need = body.height + (header_here ? 0 : head.height);
    if (need > room() && !at_top_) {
      NewPage();
      header_here = false;
      head = t.header.empty() ? Placed{} : place(t.header, true);
      body = place(t.rows[i], last);
    }
    if (!header_here && !t.header.empty()) Emit(head);
    header_here = true;
    Emit(body);
  }
}

void CaseLayouter::Sample() {
  if (!m_.sample.empty()) {
    Block([this](double width) {
      // Label over value, side by side, on as many lines as the width asks.
      struct Item {
        Layout label, value;
        double w, h;
      };
      std::vector<Item> items;
      for (const LabelledText& t : m_.sample) {
        Item item{Lay(Rich(Upper(t.label), kTiny, kMuted), 0), Lay(Rich(t.text, kBodyBold), width),
                  0, 0};
        const Size l = SizeOf(item.label), v = SizeOf(item.value);
        item.w = std::min(width, std::max(l.w, v.w));
        item.h = l.h + v.h;
        items.push_back(item);
      }
      const double gap = 5 * kMm;
      std::vector<std::pair<double, double>> at;  // x, y of each item
      double cx = 0, cy = 0, line_h = 0;
      for (const Item& item : items) {
        if (cx > 0 && cx + item.w > width) {
          cx = 0;
          cy += line_h + 0.5 * kMm;
          line_h = 0;
        }
        at.emplace_back(cx, cy);
        cx += item.w + gap;
        line_h = std::max(line_h, item.h);
      }
      return Placed{cy + line_h, [items, at](std::vector<Op>* ops, double x, double y) {
                      for (std::size_t i = 0; i < items.size(); ++i) {
                        const double ix = x + at[i].first, iy = y + at[i].second;
                        ops->push_back(TextOp(items[i].label, ix, iy));
                        ops->push_back(TextOp(items[i].value, ix, iy + SizeOf(items[i].label).h));
                      }
                    }};
    });
  }
  if (!m_.question.empty()) {
    Gap(1 * kMm);
    Rich question;
    question.Add("CLINICAL QUESTION  ", kTiny, kMuted).Add(m_.question, kBody);
    Paragraph(std::move(question));
  }
}

void CaseLayouter::Facts() {
  Gap(1.5 * kMm);
  Block([this](double width) {
    // One box per value: label, value with unit and flag, the laboratory's interval.
    const std::size_t n = m_.facts.size();
    const double gap = 2 * kMm, pad = 1.6 * kMm;
    const double box_w = (width - gap * static_cast<double>(n - 1)) / static_cast<double>(n);
    struct Box {
      Layout label, value, interval;
    };
    std::vector<Box> boxes;
    double h = 0;
    for (const ReportFact& f : m_.facts) {
      Rich value;
      if (f.value.empty()) {
        value.Add("—", {9.6}, kFaint);
      } else {
        value.Add(f.value, {9.6, true}, f.marked ? kRed : kInk);
        if (!f.unit.empty()) value.Add(" " + f.unit, kSmall, kUnit);
        if (!f.flag.empty()) value.Add(" " + f.flag, kSmallBold, kRed);
      }
      const double inner = box_w - 2 * pad;
      Box box{Lay(Rich(Upper(f.label), kTiny, kMuted), inner), Lay(value, inner),
              f.interval.empty() ? nullptr : Lay(Rich("ref. " + f.interval, kTiny, kUnit), inner)};
      double bh = SizeOf(box.label).h + SizeOf(box.value).h;
      if (box.interval) bh += SizeOf(box.interval).h;
      h = std::max(h, bh);
      boxes.push_back(box);
    }
    const double box_h = h + 2 * (0.8 * kMm);
    return Placed{box_h, [=](std::vector<Op>* ops, double x, double y) {
                    double bx = x;
                    for (const Box& box : boxes) {
                      ops->push_back(RectOp(bx, y, box_w, box_h, kPanel, 1.2 * kMm));
                      double ty = y + 0.8 * kMm;
                      ops->push_back(TextOp(box.label, bx + pad, ty));
                      ty += SizeOf(box.label).h;
                      ops->push_back(TextOp(box.value, bx + pad, ty));
                      ty += SizeOf(box.value).h;
                      if (box.interval) ops->push_back(TextOp(box.interval, bx + pad, ty));
                      bx += box_w + gap;
                    }
                  }};
  });
}

// A number with its unit in small grey, or a faint dash.
Rich ValueText(const std::string& number, std::string_view unit, bool above = false) {
  Rich r;
  if (number.empty()) return Rich("—", kBody, kFaint);
  r.Add(number, above ? kBodyBold : kBody, above ? kRed : kInk);
  if (!unit.empty()) r.Add(" " + std::string(unit), kSmall, kUnit);
  return r;
}

// A sentence of the interpretation with its units kept whole: no line break after the slash of
// "mg/l" or "/µl" (a word joiner follows it).
std::string UnitsKeptWhole(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '/' || i + 1 == text.size()) continue;
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (std::isalpha(next) || text.substr(i + 1).starts_with("µ")) out += "\u2060";
  }
  return out;
}

Rich Cites(Rich text, const std::vector<int>& numbers) {
  if (numbers.empty()) return text;
  std::string cite = "\u2060[";  // a word joiner keeps it on the line of the word before
  for (std::size_t i = 0; i < numbers.size(); ++i)
    cite += (i ? ",\u00A0" : "") + std::to_string(numbers[i]);  // no break inside
  cite += "]";
  text.Add(cite, {8.3}, kMuted, true);
  return text;
}

void CaseLayouter::Quotients() {
  Heading("Quotients and intrathecal synthesis");
  Table t;
  for (const char* h :
       {"", "CSF", "Serum", "Q ×10⁻³", "QLim ×10⁻³", "Intrathecal fraction", "Locally produced"})
    t.header.push_back(Rich(h, kTableHead, kMuted));
  t.align = {PANGO_ALIGN_LEFT,  PANGO_ALIGN_RIGHT, PANGO_ALIGN_RIGHT, PANGO_ALIGN_RIGHT,
             PANGO_ALIGN_RIGHT, PANGO_ALIGN_RIGHT, PANGO_ALIGN_RIGHT};
  for (const QuotientRow& row : m_.quotients) {
    t.rows.push_back({Rich(row.label, kBodyBold), ValueText(row.csf, row.csf_unit),
                      ValueText(row.serum, row.serum_unit), ValueText(row.q, "", row.q_above),
                      ValueText(row.lim, row.lim_unit),
                      ValueText(row.fraction, "%", row.fraction_above),
                      ValueText(row.local, "mg/l")});
  }
  AddTable(t);

  // The albumin verdict with its badge.
  Gap(1.6 * kMm);
  Block([this](double width) {
    Rgb bg = kOpenBg, fg = kOpenFg;
    if (m_.albumin.badge == VerdictBadge::kOk) bg = kOkBg, fg = kOkFg;
    if (m_.albumin.badge == VerdictBadge::kHigh) bg = kHighBg, fg = kHighFg;
    const Placed badge = Badge(Rich(Upper(m_.albumin.badge_text), {6.8, true}, fg), bg, 17 * kMm);
    const double indent = 17 * kMm + 2 * kMm;
    const Placed text = TextBlock(
        Cites(Rich(UnitsKeptWhole(m_.albumin.text), kBody), m_.albumin.cites), width, indent);
    return Placed{std::max(badge.height, text.height),
                  [badge, text](std::vector<Op>* ops, double x, double y) {
                    badge.emit(ops, x, y + 0.5);
                    text.emit(ops, x, y);
                  }};
  });
}

void CaseLayouter::Antibodies() {
  Heading("Antibody indices");
  if (m_.antibodies.empty()) {
    Paragraph(Rich(kNoAntibodies, kBody, kFaint));
    return;
  }
  Table t;
  for (const char* h : {"Antibody", "Class", "QSpec ×10⁻³", "AI", "n", "b", "p"})
    t.header.push_back(Rich(h, kTableHead, kMuted));
  t.align = {PANGO_ALIGN_LEFT,   PANGO_ALIGN_RIGHT,  PANGO_ALIGN_RIGHT, PANGO_ALIGN_RIGHT,
             PANGO_ALIGN_CENTER, PANGO_ALIGN_CENTER, PANGO_ALIGN_CENTER};
  for (const AntibodyRow& row : m_.antibodies) {
    auto flag = [](bool on, bool red) {
      return on ? Rich("●", kBodyBold, red ? kRed : kInk) : Rich(" ", kBody);
    };
    t.rows.push_back({Rich(row.label, kBodyBold), Rich(row.ig_class, kBody),
                      ValueText(row.qspec, ""), ValueText(row.index, "", row.p), flag(row.n, false),
                      flag(row.b, false), flag(row.p, true)});
  }
  AddTable(t);
}

void CaseLayouter::Summary() {
  Heading("Interpretation summary");
  if (m_.summary.empty()) {
    Paragraph(Rich(kNoInterpretation, kBody, kFaint));
  } else {
    for (const SummaryItem& item : m_.summary) SummaryBlock(item);
  }
  if (m_.plausibility.empty()) return;
  Heading(kPlausibilityHeading);
  for (const std::string& hint : m_.plausibility) SummaryBlock({hint, true, {}});
}

void CaseLayouter::SummaryBlock(const SummaryItem& item) {
  Block([this, item](double width) {
    const Rich text = Cites(Rich(UnitsKeptWhole(item.text), kBody), item.cites);
    if (!item.hint) {
      const Placed bullet = TextBlock(Rich("•", kBody), width);
      const Placed body = TextBlock(text, width, 4.2 * kMm);
      return Placed{body.height + 0.7, [bullet, body](std::vector<Op>* ops, double x, double y) {
                      bullet.emit(ops, x + 1.2 * kMm, y);
                      body.emit(ops, x, y);
                    }};
    }
    const Placed label = Badge(Rich("HINT", {6.8, true}, kAmber), kHintBg, 0);
    const double indent = 10 * kMm;
    const Placed body = TextBlock(text, width, indent);
    return Placed{std::max(label.height, body.height) + 0.7,
                  [label, body](std::vector<Op>* ops, double x, double y) {
                    label.emit(ops, x, y + 0.8);
                    body.emit(ops, x, y);
                  }};
  });
}

void CaseLayouter::Sources() {
  if (m_.sources.empty() && m_.rules.empty()) return;
  Heading("Sources");
  for (const SourceItem& s : m_.sources) {
    Block([this, &s](double width) {
      const Placed number = TextBlock(Rich(std::to_string(s.number) + ".", kSmall, kSoft), width);
      Rich text(s.formula, kSmall);
      text.Add(" — " + s.origin, kSmall, kSoft);
      const Placed body = TextBlock(text, width, 4.6 * kMm);
      return Placed{body.height + 0.4, [number, body](std::vector<Op>* ops, double x, double y) {
                      number.emit(ops, x, y);
                      body.emit(ops, x, y);
                    }};
    });
  }
  if (!m_.rules.empty()) Paragraph(Rich(m_.rules, kSmall, kSoft));
  if (!m_.rules_note.empty()) Paragraph(Rich(m_.rules_note, kSmall, kAmber));
}

void CaseLayouter::TextSection(const char* heading, const std::string& text) {
  if (text.empty()) return;
  Heading(heading);
  Paragraph(Rich(text, kBody));
}

void CaseLayouter::Methods() {
  if (m_.methods.empty()) return;
  Heading("Methods");
  Table t;
  t.align = {PANGO_ALIGN_LEFT, PANGO_ALIGN_LEFT};
  t.stretch = 1;
  for (const MethodNote& note : m_.methods)
    t.rows.push_back({Rich(note.analyte, kSmallBold, kSoft), Rich(note.note, kSmall, kSoft)});
  AddTable(t);
}

void CaseLayouter::Validation() {
  Heading("Validation");
  if (m_.validation.empty()) Paragraph(Rich(kNoValidation, kBody));
  for (const std::string& line : m_.validation) Paragraph(Rich(line, kBody));
  std::string state = "Status: " + m_.status_text;
  if (m_.version > 0) state += " · version " + std::to_string(m_.version);
  Paragraph(Rich(state, kBody, kMuted));
}

std::vector<ReportPage> CaseLayouter::Run() {
  LayOutHeader();
  LayOutFooter();
  NewPage();
  Sample();
  Facts();
  Quotients();
  Antibodies();
  Summary();
  Sources();
  TextSection("Oligoclonal bands", m_.ocb_text);
  TextSection("Comment", m_.comment);
  Methods();
  Validation();
  AddFooters();
  return std::move(pages_);
}

// The only page of a report without a case.
ReportPage EmptyPage(const ReportArt& art) {
  ReportPage page;
  Layout brand = Rich(Upper(kBrand), kSmallBold, kAccent).Lay(art.pango.get(), 0, PANGO_ALIGN_LEFT);
  Layout title =
      Rich("CSF protein report", {15, true}).Lay(art.pango.get(), kContentW, PANGO_ALIGN_LEFT);
  Layout note = Rich(kNoCase, {11}, kMuted).Lay(art.pango.get(), kContentW, PANGO_ALIGN_CENTER);
  double y = kMargin;
  page.ops.push_back(TextOp(brand, kMargin, y));
  y += SizeOf(brand).h;
  page.ops.push_back(TextOp(title, kMargin, y));
  y += SizeOf(title).h + 1.6 * kMm;
  page.ops.push_back(LineOp(kMargin, y, kMargin + kContentW, y, 1.4, kAccent));
  page.ops.push_back(TextOp(note, kMargin, y + 20 * kMm));
  return page;
}

Result<std::vector<ReportPage>> LayOutCase(const std::shared_ptr<ReportArt>& art, const Record& r,
                                           std::size_t case_index, std::string_view amends = {}) {
  const ReportModel m = amends.empty() ? BuildReportModel(r, art->options)
                                       : BuildReportModel(r, WithAmends(art->options, amends));
  std::vector<DiagramPicture> pictures;
  for (const DiagramKind kind : {DiagramKind::kIg, DiagramKind::kFlck}) {
    const std::string document = kind == DiagramKind::kIg ? IgDocumentOf(r, art->options.lab.rules)
                                                          : FlckDocumentOf(r, art->flck);
    Result<DiagramPicture> picture = PictureOf(*art, kind, document);
    if (!picture.ok()) return picture.error();
    pictures.push_back(std::move(picture).value());
  }
  return CaseLayouter(art, m, case_index, std::move(pictures)).Run();
}

Error CairoError(cairo_t* cr) {
  return Error{ErrorCode::kInternal, std::string("the report page could not be drawn: ") +
                                         cairo_status_to_string(cairo_status(cr))};
}

Status DrawPage(const ReportPage& page, cairo_t* cr) {
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return CairoError(cr);
  cairo_save(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  bool drawn = true;
  for (const Op& op : page.ops) drawn = op(cr) && drawn;
  cairo_restore(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return CairoError(cr);
  if (!drawn) return Error{ErrorCode::kInternal, "a diagram of the report could not be drawn"};
  return OkStatus();
}

}  // namespace

// Makes ReportPages from laid-out pages.
class ReportLayouter {
 public:
  static ReportPages Make(std::shared_ptr<ReportPages::Impl> impl) {
    return ReportPages(std::move(impl));
  }
  static const ReportPages::Impl& Of(const ReportPages& pages) { return *pages.impl_; }
};

Result<ReportPages> LayoutReport(std::span<const Record> cases, const ReportModelOptions& options) {
  Result<std::shared_ptr<ReportArt>> art = ReportArt::Make(options);
  if (!art.ok()) return art.error();
  auto impl = std::make_shared<ReportPages::Impl>();
  impl->art = art.value();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Result<std::vector<ReportPage>> pages = LayOutCase(impl->art, cases[i], i);
    if (!pages.ok()) return pages.error();
    for (ReportPage& page : pages.value()) impl->pages.push_back(std::move(page));
  }
  if (cases.empty()) impl->pages.push_back(EmptyPage(*impl->art));
  return ReportLayouter::Make(std::move(impl));
}

Status RenderPage(const ReportPages& pages, std::size_t page, cairo_t* cr) {
  if (page >= pages.size()) {
    return Error{ErrorCode::kInvalidInput, "the report has no page " + std::to_string(page + 1) +
                                               "; it has " + std::to_string(pages.size())};
  }
  return DrawPage(ReportLayouter::Of(pages).pages[page], cr);
}

Result<RgbaImage> RenderPageImage(const ReportPages& pages, std::size_t page, double dpi) {
  const double scale = dpi / 72;
  const double w = std::ceil(kPageWidthPt * scale), h = std::ceil(kPageHeightPt * scale);
  if (!(dpi > 0) || h > kMaxRenderSide) {
    return Error{ErrorCode::kInvalidInput, "a page at " + std::to_string(static_cast<int>(dpi)) +
                                               " dots per inch would be larger than " +
                                               std::to_string(kMaxRenderSide) + " pixels"};
  }
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, iw, ih));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return Error{ErrorCode::kInternal, "no memory for an image of that size"};
  Context cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), scale, scale);
  if (Status s = RenderPage(pages, page, cr.get()); !s.ok()) return s.error();
  cairo_surface_flush(surface.get());
  RgbaImage image;
  image.width = iw;
  image.height = ih;
  image.pixels.resize(static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih) * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < ih; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * iw * 4;
    for (int x = 0; x < iw; ++x) {
      out[4 * x] = static_cast<std::uint8_t>(row[x] >> 16);
      out[4 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
      out[4 * x + 2] = static_cast<std::uint8_t>(row[x]);
      out[4 * x + 3] = 255;
    }
  }
  return image;
}

// --- The PDF --------------------------------------------------------------------------------

struct PdfReportWriter::Impl {
  std::ostream& out;
  ReportModelOptions options;
  std::shared_ptr<ReportArt> art;
  Surface surface;
  Context cr;
  std::size_t cases = 0;
  std::size_t cases_missing_letters = 0;
  std::optional<Error> failed;
  bool stream_failed = false;

  Impl(std::ostream& o, ReportModelOptions opts) : out(o), options(std::move(opts)) {}

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    Impl* self = static_cast<Impl*>(closure);
    self->out.write(reinterpret_cast<const char*>(data), length);
    if (!self->out) {
      self->stream_failed = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  Status Start() {
    if (failed) return *failed;
    if (surface) return OkStatus();
    Result<std::shared_ptr<ReportArt>> made = ReportArt::Make(options);
    if (!made.ok()) return Fail(made.error());
    art = made.value();
    surface.reset(
        cairo_pdf_surface_create_for_stream(&Impl::Write, this, kPageWidthPt, kPageHeightPt));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, "CSF protein report");
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Vantora 2");
    cr.reset(cairo_create(surface.get()));
    return OkStatus();
  }

  Status Fail(Error e) {
    failed = e;
    return e;
  }

  Status Draw(const std::vector<ReportPage>& pages) {
    for (const ReportPage& page : pages) {
      Status s = DrawPage(page, cr.get());
      // A stream that took no more bytes is the reason, not the page.
      if (stream_failed) return Fail(Error{ErrorCode::kIo, "Writing the PDF report failed."});
      if (!s.ok()) return Fail(s.error());
      cairo_show_page(cr.get());
    }
    if (stream_failed) return Fail(Error{ErrorCode::kIo, "Writing the PDF report failed."});
    return OkStatus();
  }
};

PdfReportWriter::PdfReportWriter(std::ostream& out, ReportModelOptions options)
    : impl_(std::make_unique<Impl>(out, std::move(options))) {}

PdfReportWriter::~PdfReportWriter() {
  // A writer given up before Finish still lets cairo go; what it wrote is incomplete.
  impl_->cr.reset();
  if (impl_->surface) cairo_surface_finish(impl_->surface.get());
}

std::size_t PdfReportWriter::cases() const { return impl_->cases; }

Status PdfReportWriter::AddCase(const Record& r, std::string_view amends) {
  if (Status s = impl_->Start(); !s.ok()) return s;
  const int missing_before = impl_->art->missing_glyphs;
  Result<std::vector<ReportPage>> pages = LayOutCase(impl_->art, r, impl_->cases, amends);
  if (!pages.ok()) return impl_->Fail(pages.error());
  ++impl_->cases;
  if (impl_->art->missing_glyphs > missing_before) ++impl_->cases_missing_letters;
  return impl_->Draw(pages.value());
}

std::size_t PdfReportWriter::cases_missing_letters() const { return impl_->cases_missing_letters; }

Status PdfReportWriter::Finish() {
  if (Status s = impl_->Start(); !s.ok()) return s;
  if (impl_->cases == 0) {
    if (Status s = impl_->Draw({EmptyPage(*impl_->art)}); !s.ok()) return s;
  }
  impl_->cr.reset();
  cairo_surface_finish(impl_->surface.get());
  const cairo_status_t status = cairo_surface_status(impl_->surface.get());
  impl_->out.flush();
  if (impl_->stream_failed || !impl_->out || status != CAIRO_STATUS_SUCCESS)
    return impl_->Fail(Error{ErrorCode::kIo, "Writing the PDF report failed."});
  return OkStatus();
}

Status WritePdfReport(const std::filesystem::path& file, std::span<const Record> cases,
                      const ReportModelOptions& options, std::size_t* cases_missing_letters) {
  Result<OutputFile> output = OutputFile::Create(file.string());
  if (!output.ok()) return output.error();
  PdfReportWriter writer(output.value().stream(), options);
  for (const Record& r : cases)
    if (Status s = writer.AddCase(r); !s.ok()) return s;  // the name is left as it was
  if (Status s = writer.Finish(); !s.ok())
    return Error{s.error().code, "Writing the PDF report to '" + file.string() +
                                     "' failed; nothing was changed under that name."};
  if (cases_missing_letters) *cases_missing_letters = writer.cases_missing_letters();
  return output.value().Commit();
}

}  // namespace vantora
