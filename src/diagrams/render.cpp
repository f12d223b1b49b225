#include "diagrams/render.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "diagrams/markup_scan.h"
#include "diagrams/plain_strokes.h"

#if defined(__SANITIZE_ADDRESS__)
// System libraries that keep memory to the end of the process on purpose, for every program of
// the test build (one list per program, so it lives here, where both programs link): fontconfig
// keeps its font caches; libdbus-1 keeps its connection to the session bus, which Qt opens for
// the desktop's services. Without this, LeakSanitizer reports them at every exit and fails the
// program. Our own leaks never run through these libraries and are still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace vantora {

namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Handle = std::unique_ptr<RsvgHandle, GObjectUnref>;
using Surface = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;
using Context = std::unique_ptr<cairo_t, CairoDestroy>;

Error RenderError(std::string what, GError* error) {
  if (error) {
    what += ": ";
    what += error->message;
    g_error_free(error);
  }
  return Error{ErrorCode::kInvalidInput, std::move(what)};
}

Error NoMemory() { return Error{ErrorCode::kInternal, "no memory for an image of that size"}; }

Result<Handle> Load(std::string_view svg) {
  GError* error = nullptr;
  Handle handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (!handle) return RenderError("the diagram document could not be read", error);
  rsvg_handle_set_dpi(handle.get(), 96);
  return handle;
}

Result<SvgPixelSize> SizeOf(RsvgHandle* handle) {
  SvgPixelSize size;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &size.width, &size.height) ||
      !(size.width > 0) || !(size.height > 0)) {
    return Error{ErrorCode::kInvalidInput, "the diagram document has no usable width and height"};
  }
  return size;
}

bool SideOk(int side) { return side >= 1 && side <= kMaxRenderSide; }

Error SizeError() {
  return Error{ErrorCode::kInvalidInput, "the image size must be between 1 and " +
                                             std::to_string(kMaxRenderSide) +
                                             " pixels on each side"};
}

// --- What a document draws, and where a picture of it lies ---------------------------------

bool IsEmpty(const RsvgRectangle& r) { return !(r.width > 0) || !(r.height > 0); }

RsvgRectangle Union(const RsvgRectangle& a, const RsvgRectangle& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width);
  const double y1 = std::max(a.y + a.height, b.y + b.height);
  return RsvgRectangle{x0, y0, x1 - x0, y1 - y0};
}

// The box around everything the document draws, in its own CSS pixels. Strokes count along
// their middle line, which the margin of the frame covers. Empty when it draws nothing.
RsvgRectangle DrawnBox(RsvgHandle* handle, const SvgPixelSize& size) {
  const RsvgRectangle viewport{0, 0, size.width, size.height};
  RsvgRectangle ink{}, logical{};
  if (!rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, nullptr))
    return RsvgRectangle{};
  return logical;
}

// Where the document goes in a picture: its size and the viewport that librsvg fits the whole
// document into (partly outside the picture when only the drawing is shown).
struct Placement {
  int width = 0, height = 0;
  RsvgRectangle viewport{};
  bool operator==(const Placement& o) const {
    return width == o.width && height == o.height && viewport.x == o.viewport.x &&
           viewport.y == o.viewport.y && viewport.width == o.viewport.width &&
           viewport.height == o.viewport.height;
  }
};

Placement InBox(int width, int height) {
  return Placement{width, height, RsvgRectangle{0, 0, double(width), double(height)}};
}

// The margin around the drawing, as a share of its width on each side: room for the half of a
// frame line that lies outside its middle line. At 5 % the Ig panels' margins are kept whole,
// so an Ig picture is its document box, as before.
constexpr double kDrawingMargin = 0.05;

// The part of the document a picture shows: the drawn box with its margin, within the
// document's box (nothing outside that is ever shown); the document's box when nothing is drawn.
RsvgRectangle FrameBox(const SvgPixelSize& doc, const RsvgRectangle& drawn) {
  const RsvgRectangle whole{0, 0, doc.width, doc.height};
  if (IsEmpty(drawn)) return whole;
  const double m = kDrawingMargin * drawn.width;
  const double x0 = std::max(0.0, drawn.x - m), y0 = std::max(0.0, drawn.y - m);
  const double x1 = std::min(doc.width, drawn.x + drawn.width + m);
  const double y1 = std::min(doc.height, drawn.y + drawn.height + m);
  if (!(x1 > x0) || !(y1 > y0)) return whole;
  return RsvgRectangle{x0, y0, x1 - x0, y1 - y0};
}

bool IsWhole(const SvgPixelSize& doc, const RsvgRectangle& box) {
  return box.x == 0 && box.y == 0 && box.width == doc.width && box.height == doc.height;
}

Result<Placement> ToWidth(const SvgPixelSize& doc, const RsvgRectangle& drawn, int width) {
  if (!SideOk(width)) return SizeError();
  const RsvgRectangle box = FrameBox(doc, drawn);
  const double scale = width / box.width;
  const double h = std::round(box.height * scale);
  if (h > kMaxRenderSide) {
    return Error{ErrorCode::kInvalidInput,
                 "a picture " + std::to_string(width) + " pixels wide would be " +
                     std::to_string(static_cast<long long>(h)) + " pixels high, more than the " +
                     std::to_string(kMaxRenderSide) + " a side may have; choose a smaller width"};
  }
  Placement p;
  p.width = width;
  p.height = h < 1 ? 1 : static_cast<int>(h);
  p.viewport = RsvgRectangle{-box.x * scale, -box.y * scale, doc.width * scale, doc.height * scale};
  return p;
}

// --- Drawing into the final buffer ---------------------------------------------------------

// Pixels as cairo draws them: premultiplied ARGB in native-endian 32-bit words, no padding
// (a row of ARGB32 is always a multiple of 4 bytes, so cairo's stride is width * 4).
std::size_t ByteCount(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

bool Allocate(std::vector<std::uint8_t>& pixels, std::size_t bytes) {
  try {
    pixels.resize(bytes);
  } catch (const std::bad_alloc&) {
    pixels = {};
    return false;
  }
  return true;
}

void Paint(std::vector<std::uint8_t>& pixels, Background background) {
  // Opaque white is 0xFFFFFFFF premultiplied or not, transparent is all zero.
  std::memset(pixels.data(), background == Background::kWhite ? 0xFF : 0x00, pixels.size());
}

// Draws the document into `pixels` (width x height, premultiplied ARGB32) over what they hold.
Status DrawOnto(RsvgHandle* handle, std::vector<std::uint8_t>& pixels, const Placement& p) {
  Surface surface(cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, p.width,
                                                      p.height, p.width * 4));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return NoMemory();
  Context cr(cairo_create(surface.get()));
  GError* error = nullptr;
  if (!rsvg_handle_render_document(handle, cr.get(), &p.viewport, &error))
    return RenderError("the diagram could not be drawn", error);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    return Error{ErrorCode::kInternal, std::string("the diagram could not be drawn: ") +
                                           cairo_status_to_string(cairo_status(cr.get()))};
  }
  cairo_surface_flush(surface.get());
  return OkStatus();
}

// Paints a run of plain strokes into `pixels` as DrawOnto paints a document of them.
Status DrawPlain(const PlainStrokes& strokes, const PlainViewBox& view_box,
                 std::vector<std::uint8_t>& pixels, const Placement& p) {
  Surface surface(cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, p.width,
                                                      p.height, p.width * 4));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return NoMemory();
  Context cr(cairo_create(surface.get()));
  const double viewport[4] = {p.viewport.x, p.viewport.y, p.viewport.width, p.viewport.height};
  strokes.Draw(cr.get(), viewport, view_box);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    return Error{ErrorCode::kInternal, std::string("the diagram could not be drawn: ") +
                                           cairo_status_to_string(cairo_status(cr.get()))};
  }
  cairo_surface_flush(surface.get());
  return OkStatus();
}

// Turns cairo's premultiplied native-endian ARGB words into straight RGBA bytes, in place.
void ToStraightRgba(std::vector<std::uint8_t>& pixels) {
  std::uint8_t* p = pixels.data();
  const std::uint8_t* end = p + pixels.size();
  if constexpr (std::endian::native == std::endian::little) {
    // The bytes of a word are B, G, R, A: an opaque pixel only swaps R and B, and a clear one
    // is all zero either way. Most pixels of a diagram are one or the other, so every pixel is
    // swapped in a loop without branches, and only the few partly covered ones are divided.
    // Whole words and a word-wide flag, so that the compiler can vectorise the loop.
    std::uint32_t partly = 0;
    for (std::uint8_t* q = p; q != end; q += 4) {
      std::uint32_t v;
      std::memcpy(&v, q, 4);
      partly |= (v >> 24) - 1u < 254u;  // alpha 1 to 254
      v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
      std::memcpy(q, &v, 4);
    }
    if (!partly) return;
    for (; p != end; p += 4) {
      const unsigned a = p[3];
      if (a == 0 || a == 255) continue;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] * 255u + a / 2) / a);
    }
    return;
  }
  for (; p != end; p += 4) {
    std::uint32_t argb;
    std::memcpy(&argb, p, 4);
    const unsigned a = argb >> 24;
    unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (a != 0 && a != 255) {
      r = (r * 255 + a / 2) / a;
      g = (g * 255 + a / 2) / a;
      b = (b * 255 + a / 2) / a;
    }
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    p[3] = static_cast<std::uint8_t>(a);
  }
}

// Draws a whole document into `image`, reusing its buffer.
Status DrawImage(RsvgHandle* handle, const Placement& p, Background background, RgbaImage& image) {
  if (!SideOk(p.width) || !SideOk(p.height)) return SizeError();
  if (!Allocate(image.pixels, ByteCount(p.width, p.height))) return NoMemory();
  image.width = p.width;
  image.height = p.height;
  Paint(image.pixels, background);
  if (Status s = DrawOnto(handle, image.pixels, p); !s.ok()) return s;
  ToStraightRgba(image.pixels);
  return OkStatus();
}

// --- Documents that share their first elements ---------------------------------------------

// Where a document splits into the leading part it shares with another and the rest.
struct Split {
  std::size_t root_open_end = 0;  // just after the root element's start tag
  std::size_t boundary = 0;       // just after the last whole child of the root before the limit
};

std::optional<Split> FindSplit(std::string_view doc, std::size_t limit) {
  const std::optional<MarkupTopLevel> top = ScanMarkupTopLevel(doc, limit);
  if (!top) return std::nullopt;
  Split s{top->root_open_end, top->root_open_end};
  for (const MarkupChild& child : top->children)
    if (child.element && child.end <= limit) s.boundary = child.end;
  return s;
}

bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Whether every "#name" the leading part refers to is an id of the leading part itself.
bool ReferencesStayInside(std::string_view lead) {
  for (std::string_view opener : {"url(#", "href=\"#", "href='#"}) {
    for (std::size_t at = lead.find(opener); at != std::string_view::npos;
         at = lead.find(opener, at + 1)) {
      const std::size_t start = at + opener.size();
      const std::size_t end = lead.find_first_of(")\"' ", start);
      if (end == std::string_view::npos) return false;
      const std::string name(lead.substr(start, end - start));
      if (!Contains(lead, "id=\"" + name + "\"") && !Contains(lead, "id='" + name + "'"))
        return false;
    }
  }
  return true;
}

// Whether drawing the rest of the document over a drawing of its leading part gives the same
// pixels as drawing it whole. It does when the elements are painted one after another onto the
// page: not when the root composes its content as a group (opacity, filter, mask, clip), when a
// style sheet may reach across the split, or when elements refer to each other across it.
bool RestIsSeparable(std::string_view doc, std::size_t root_open_end, std::size_t boundary) {
  const std::size_t root_start = doc.rfind("<svg", root_open_end);
  if (root_start == std::string_view::npos) return false;
  const std::string_view root = doc.substr(root_start, root_open_end - root_start);
  for (std::string_view group : {"opacity", "filter", "mask", "clip", "isolation", "blend"})
    if (Contains(root, group)) return false;
  const std::string_view rest = doc.substr(boundary);
  return !Contains(rest, "url(") && !Contains(rest, "href") && !Contains(rest, "<style");
}

// A leading part is worth keeping when reading and drawing it once saves real work.
constexpr std::size_t kMinSharedBytes = 4096;

}  // namespace

Result<SvgPixelSize> DocumentPixelSize(std::string_view svg) {
  Result<Handle> handle = Load(svg);
  if (!handle.ok()) return handle.error();
  return SizeOf(handle.value().get());
}

Result<RgbaImage> RenderSvg(std::string_view svg, int width, int height, Background background) {
  if (!SideOk(width) || !SideOk(height)) return SizeError();
  Result<Handle> handle = Load(svg);
  if (!handle.ok()) return handle.error();
  RgbaImage image;
  if (Status s = DrawImage(handle.value().get(), InBox(width, height), background, image); !s.ok())
    return s.error();
  return image;
}

Result<RgbaImage> RenderSvgToWidth(std::string_view svg, int width, Background background,
                                   Frame frame) {
  Result<Handle> handle = Load(svg);
  if (!handle.ok()) return handle.error();
  Result<SvgPixelSize> size = SizeOf(handle.value().get());
  if (!size.ok()) return size.error();
  const RsvgRectangle drawn =
      frame == Frame::kDrawing ? DrawnBox(handle.value().get(), size.value()) : RsvgRectangle{};
  Result<Placement> place = ToWidth(size.value(), drawn, width);
  if (!place.ok()) return place.error();
  RgbaImage image;
  if (Status s = DrawImage(handle.value().get(), place.value(), background, image); !s.ok())
    return s.error();
  return image;
}

// The leading part that documents share, read once and drawn once per placement.
struct SharedLead {
  std::string text;  // the leading part as the documents begin with it
  std::size_t root_open_end = 0;
  Handle handle;  // the leading part, closed with "</svg>"
  std::optional<RsvgRectangle> drawn;
  std::vector<std::uint8_t> pixels;  // its last drawing, premultiplied ARGB32
  bool has_pixels = false;
  Placement placement;
  Background background = Background::kWhite;
};

// A part of what follows the shared lead: elements librsvg draws, or a run of plain strokes.
struct RestPart {
  Handle handle;  // null for a run of plain strokes
  PlainStrokes strokes;
};

struct DiagramRenderer::State {
  std::string document;  // the text that was read
  bool has_document = false;
  // The whole document; when `layered`, only what follows `lead`, read when its drawn box is
  // asked for.
  Handle handle;
  bool layered = false;
  std::vector<RestPart> rest;  // when `layered`: what follows `lead`, in painting order
  PlainViewBox view_box;       // of the root, for the plain strokes in `rest`
  std::unique_ptr<SharedLead> lead;
  std::optional<RsvgRectangle> drawn;  // of the document, once asked for
  bool has_image = false;
  Placement placement;
  Background background = Background::kWhite;
  RgbaImage image;

  Status Read(std::string_view svg);
  Status ReadAfterLead(std::string_view svg);
  bool SplitRest(std::string_view svg);
  Result<SvgPixelSize> Size() { return SizeOf(layered ? lead->handle.get() : handle.get()); }
  RsvgRectangle Drawn(const SvgPixelSize& size);
  Result<const RgbaImage*> Draw(const Placement& p, Background background);
};

// The document made of `svg`'s prolog and root tag with `elements` in the root.
static std::string WithRoot(std::string_view svg, std::size_t root_open_end,
                            std::string_view elements) {
  std::string text(svg.substr(0, root_open_end));
  text.append(elements);
  text.append("</svg>");
  return text;
}

// Fewer plain strokes than this in a row are left to librsvg with the elements around them:
// reading one more piece costs about what librsvg spends on that many strokes.
constexpr std::size_t kMinPlainRun = 32;

// Splits what follows the lead into runs of plain strokes and the pieces between them, each
// piece read by librsvg as a document of its own with the same root. False, with nothing
// kept, when the root or the markup does not allow it or no run is long enough.
bool DiagramRenderer::State::SplitRest(std::string_view svg) {
  const std::optional<MarkupTopLevel> top = ScanMarkupTopLevel(svg);
  if (!top || !top->root_closed || top->root_open_end != lead->root_open_end) return false;
  const std::optional<PlainViewBox> box =
      PlainRootViewBox(svg.substr(top->root_start, top->root_open_end - top->root_start));
  if (!box) return false;
  std::vector<RestPart> parts;
  std::size_t piece_from = lead->text.size();  // where the elements not yet drawn begin
  const auto add_piece = [&](std::size_t end) {
    const std::string_view piece = svg.substr(piece_from, end - piece_from);
    if (piece.find('<') == std::string_view::npos) return true;
    Result<Handle> h = Load(WithRoot(svg, top->root_open_end, piece));
    if (!h.ok()) return false;
    parts.push_back(RestPart{std::move(h).value(), {}});
    return true;
  };
  // The plain strokes in a row so far: where the first starts and the last ends. A run long
  // enough becomes a part of its own when it ends; a shorter one stays with the piece around it.
  RestPart run;
  std::size_t run_start = 0, run_end = 0;
  const auto end_run = [&] {
    if (run.strokes.size() >= kMinPlainRun) {
      if (!add_piece(run_start)) return false;
      parts.push_back(std::move(run));
      piece_from = run_end;
    }
    run = RestPart{};
    return true;
  };
  std::size_t from = top->root_open_end, last_end = lead->text.size();
  for (const MarkupChild& c : top->children) {
    if (c.end > lead->text.size()) {
      const std::size_t start = std::min(svg.find_first_not_of(" \t\r\n", from), c.end);
      if (c.element && start < c.end && svg[start] == '<' &&
          run.strokes.Add(svg.substr(start, c.end - start))) {
        if (run.strokes.size() == 1) run_start = start;
        run_end = c.end;
      } else if (!end_run()) {
        return false;
      }
      last_end = c.end;
    }
    from = c.end;
  }
  if (!end_run()) return false;
  if (parts.empty() || !add_piece(last_end)) return false;
  rest = std::move(parts);
  view_box = *box;
  return true;
}

// Reads the part of `svg` after the shared lead: in pieces with runs of plain strokes between
// them where it splits so, else whole, with its prolog and root tag.
Status DiagramRenderer::State::ReadAfterLead(std::string_view svg) {
  layered = true;
  rest.clear();
  if (SplitRest(svg)) return OkStatus();
  std::string text(svg.substr(0, lead->root_open_end));
  text.append(svg.substr(lead->text.size()));
  Result<Handle> h = Load(text);
  if (!h.ok()) return h.error();
  rest.push_back(RestPart{std::move(h).value(), {}});
  return OkStatus();
}

// The leading part `svg` shares with `other`, cut back to whole elements; nullopt when it is
// too small to be worth keeping or cannot be drawn apart from the rest.
static std::optional<Split> SharedSplit(std::string_view svg, std::string_view other) {
  const std::size_t common =
      std::mismatch(other.begin(), other.end(), svg.begin(), svg.end()).first - other.begin();
  if (common < kMinSharedBytes) return std::nullopt;
  const std::optional<Split> split = FindSplit(svg, common);
  if (!split || split->boundary - split->root_open_end < kMinSharedBytes ||
      split->boundary < svg.size() / 8)
    return std::nullopt;
  const std::string_view lead = svg.substr(0, split->boundary);
  if (!ReferencesStayInside(lead) || Contains(lead, "<style") ||
      !RestIsSeparable(svg, split->root_open_end, split->boundary))
    return std::nullopt;
  return split;
}

Status DiagramRenderer::State::Read(std::string_view svg) {
  const std::string previous = std::move(document);
  document.clear();
  has_document = false;
  handle.reset();
  layered = false;
  rest.clear();
  drawn.reset();
  has_image = false;

  Status read = OkStatus();
  if (lead && svg.starts_with(lead->text) &&
      RestIsSeparable(svg, lead->root_open_end, lead->text.size())) {
    read = ReadAfterLead(svg);
  } else {
    // A new lead: what this document shares with the lead before (which only ever shrinks it,
    // so two cases that happen to agree further do not make every later one start anew), else
    // with the document before.
    std::optional<Split> split;
    if (lead) split = SharedSplit(svg, lead->text);
    if (!split) split = SharedSplit(svg, previous);
    if (split) {
      auto shared = std::make_unique<SharedLead>();
      shared->text.assign(svg.substr(0, split->boundary));
      shared->root_open_end = split->root_open_end;
      Result<Handle> h = Load(shared->text + "</svg>");
      if (h.ok()) {
        shared->handle = std::move(h).value();
        lead = std::move(shared);
        read = ReadAfterLead(svg);
      } else {
        read = h.error();
      }
    } else {
      Result<Handle> h = Load(svg);
      if (h.ok())
        handle = std::move(h).value();
      else
        read = h.error();
    }
  }
  if (!read.ok()) {
    handle.reset();
    layered = false;
    rest.clear();
    return read;
  }
  document.assign(svg);
  has_document = true;
  return OkStatus();
}

RsvgRectangle DiagramRenderer::State::Drawn(const SvgPixelSize& size) {
  if (drawn) return *drawn;
  if (!layered) {
    drawn = DrawnBox(handle.get(), size);
    return *drawn;
  }
  if (!lead->drawn) lead->drawn = DrawnBox(lead->handle.get(), size);
  // When the shared part's frame is the whole document box already, what follows cannot widen
  // it: the box of the rest is not asked for (it costs as much as reading the rest).
  if (IsWhole(size, FrameBox(size, *lead->drawn))) {
    drawn = *lead->drawn;
    return *drawn;
  }
  if (!handle && rest.size() == 1 && rest[0].handle) {
    drawn = Union(*lead->drawn, DrawnBox(rest[0].handle.get(), size));
    return *drawn;
  }
  if (!handle) {
    // Read in pieces, so it reads whole; should it not, the shared part's box stands for all.
    std::string text(std::string_view(document).substr(0, lead->root_open_end));
    text.append(std::string_view(document).substr(lead->text.size()));
    if (Result<Handle> h = Load(text); h.ok()) handle = std::move(h).value();
  }
  drawn = handle ? Union(*lead->drawn, DrawnBox(handle.get(), size)) : *lead->drawn;
  return *drawn;
}

Result<const RgbaImage*> DiagramRenderer::State::Draw(const Placement& p, Background bg) {
  if (has_image && placement == p && background == bg) return &image;
  has_image = false;
  if (!SideOk(p.width) || !SideOk(p.height)) return SizeError();
  if (!layered) {
    if (Status s = DrawImage(handle.get(), p, bg, image); !s.ok()) return s.error();
  } else {
    SharedLead& l = *lead;
    if (!l.has_pixels || !(l.placement == p) || l.background != bg) {
      l.has_pixels = false;
      if (!Allocate(l.pixels, ByteCount(p.width, p.height))) return NoMemory();
      Paint(l.pixels, bg);
      if (Status s = DrawOnto(l.handle.get(), l.pixels, p); !s.ok()) return s.error();
      l.has_pixels = true;
      l.placement = p;
      l.background = bg;
    }
    if (!Allocate(image.pixels, l.pixels.size())) return NoMemory();
    image.width = p.width;
    image.height = p.height;
    std::memcpy(image.pixels.data(), l.pixels.data(), l.pixels.size());
    for (const RestPart& part : rest) {
      Status s = part.handle ? DrawOnto(part.handle.get(), image.pixels, p)
                             : DrawPlain(part.strokes, view_box, image.pixels, p);
      if (!s.ok()) return s.error();
    }
    ToStraightRgba(image.pixels);
  }
  has_image = true;
  placement = p;
  background = bg;
  return &image;
}

DiagramRenderer::DiagramRenderer() : state_(std::make_unique<State>()) {}
DiagramRenderer::~DiagramRenderer() = default;
DiagramRenderer::DiagramRenderer(DiagramRenderer&&) noexcept = default;
DiagramRenderer& DiagramRenderer::operator=(DiagramRenderer&&) noexcept = default;

Result<const RgbaImage*> DiagramRenderer::Render(std::string_view svg, int width, int height,
                                                 Background background) {
  if (!state_) state_ = std::make_unique<State>();  // after a move
  State& s = *state_;
  if (!(s.has_document && s.document == svg)) {
    if (Status read = s.Read(svg); !read.ok()) return read.error();
  }
  return s.Draw(InBox(width, height), background);
}

Result<const RgbaImage*> DiagramRenderer::RenderToWidth(std::string_view svg, int width,
                                                        Frame frame, Background background) {
  if (!state_) state_ = std::make_unique<State>();
  State& s = *state_;
  if (!(s.has_document && s.document == svg)) {
    if (Status read = s.Read(svg); !read.ok()) return read.error();
  }
  Result<SvgPixelSize> size = s.Size();
  if (!size.ok()) return size.error();
  const RsvgRectangle drawn = frame == Frame::kDrawing ? s.Drawn(size.value()) : RsvgRectangle{};
  Result<Placement> place = ToWidth(size.value(), drawn, width);
  if (!place.ok()) return place.error();
  return s.Draw(place.value(), background);
}

// --- PNG ------------------------------------------------------------------------------------

namespace {

enum class PngColors { kGrey, kRgb, kRgba };

PngColors ColorsOf(const RgbaImage& image) {
  // Without branches or early exits, so that the loop runs as fast as memory does: the AND of
  // all pixels has alpha 255 only when each has; R, G and B differ somewhere when the OR of
  // their differences is not 0.
  const std::uint8_t* p = image.pixels.data();
  const std::uint8_t* end = p + image.pixels.size();
  constexpr bool kLittle = std::endian::native == std::endian::little;
  constexpr int kColourShift = kLittle ? 0 : 8;  // where R^G and G^B lie in v ^ (v >> 8)
  std::uint32_t all = 0xFFFFFFFFu, differ = 0;
  for (; p != end; p += 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    all &= v;
    differ |= ((v ^ (v >> 8)) >> kColourShift) & 0xFFFFu;
  }
  const bool opaque = kLittle ? (all >> 24) == 0xFF : (all & 0xFF) == 0xFF;
  if (!opaque) return PngColors::kRgba;
  return differ == 0 ? PngColors::kGrey : PngColors::kRgb;
}

struct PngSink {
  std::string* out;
  bool failed = false;
};

void AppendPngBytes(png_structp png, png_bytep data, png_size_t size) {
  PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->append(reinterpret_cast<const char*>(data), size);
  } catch (...) {
    sink->failed = true;
  }
  // Leaves through libpng's error jump, with no C++ object of this frame alive.
  if (sink->failed) png_error(png, "no memory for the picture");
}

void FlushNothing(png_structp) {}

// libpng reports errors by a long jump back here; the frame holds only plain data for it.
bool EncodeRows(png_structp png, png_infop info, const RgbaImage& image, PngColors colors,
                std::uint8_t* grey_row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, 1);
  // Line drawings compress better unfiltered, and the filter search costs time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  const int type = colors == PngColors::kGrey  ? PNG_COLOR_TYPE_GRAY
                   : colors == PngColors::kRgb ? PNG_COLOR_TYPE_RGB
                                               : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  if (colors == PngColors::kRgb) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the alpha
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + stride * static_cast<std::size_t>(y);
    if (colors == PngColors::kGrey) {
      for (int x = 0; x < image.width; ++x) grey_row[x] = row[4 * x];
      png_write_row(png, grey_row);
    } else {
      png_write_row(png, const_cast<std::uint8_t*>(row));
    }
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Result<std::string> EncodePng(const RgbaImage& image) {
  if (!SideOk(image.width) || !SideOk(image.height) ||
      image.pixels.size() != ByteCount(image.width, image.height)) {
    return Error{ErrorCode::kInternal, "the image to write is empty or malformed"};
  }
  const PngColors colors = ColorsOf(image);
  std::string out;
  std::vector<std::uint8_t> grey_row;
  try {
    out.reserve(image.pixels.size() / 32);
    if (colors == PngColors::kGrey) grey_row.resize(static_cast<std::size_t>(image.width));
  } catch (const std::bad_alloc&) {
    return NoMemory();
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return NoMemory();
  }
  PngSink sink{&out};
  png_set_write_fn(png, &sink, AppendPngBytes, FlushNothing);
  const bool ok = EncodeRows(png, info, image, colors, grey_row.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) return Error{ErrorCode::kInternal, "the picture could not be encoded as PNG"};
  return out;
}

Status WritePng(const RgbaImage& image, const std::string& path) {
  Result<std::string> png = EncodePng(image);
  if (!png.ok()) return png.error();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(png.value().data(), static_cast<std::streamsize>(png.value().size()));
  out.close();
  if (!out) return Error{ErrorCode::kIo, "cannot write the picture '" + path + "'"};
  return OkStatus();
}

}  // namespace vantora
