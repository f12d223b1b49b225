#include "diagrams/render.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its font caches for the life of the process and never frees them. Without
// this, LeakSanitizer reports them when any program that drew text exits, and fails it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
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

// Cairo keeps premultiplied ARGB in native-endian 32-bit words; we hand out straight RGBA bytes.
void CopyPixels(cairo_surface_t* surface, RgbaImage& image) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < image.height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < image.width; ++x, out += 4) {
      const std::uint32_t argb = row[x];
      const unsigned a = argb >> 24;
      unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
      if (a != 0 && a != 255) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
      }
      out[0] = static_cast<std::uint8_t>(r);
      out[1] = static_cast<std::uint8_t>(g);
      out[2] = static_cast<std::uint8_t>(b);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
}

bool SideOk(int side) { return side >= 1 && side <= kMaxRenderSide; }

Result<RgbaImage> Draw(RsvgHandle* handle, int width, int height, Background background) {
  if (!SideOk(width) || !SideOk(height)) {
    return Error{ErrorCode::kInvalidInput, "the image size must be between 1 and " +
                                               std::to_string(kMaxRenderSide) +
                                               " pixels on each side"};
  }
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return Error{ErrorCode::kInternal, "no memory for an image of that size"};
  }
  Context cr(cairo_create(surface.get()));
  if (background == Background::kWhite) {
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
  }
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  GError* error = nullptr;
  if (!rsvg_handle_render_document(handle, cr.get(), &viewport, &error)) {
    return RenderError("the diagram could not be drawn", error);
  }
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    return Error{ErrorCode::kInternal, std::string("the diagram could not be drawn: ") +
                                           cairo_status_to_string(cairo_status(cr.get()))};
  }
  RgbaImage image;
  image.width = width;
  image.height = height;
  CopyPixels(surface.get(), image);
  return image;
}

}  // namespace

Result<SvgPixelSize> DocumentPixelSize(std::string_view svg) {
  Result<Handle> handle = Load(svg);
  if (!handle.ok()) return handle.error();
  return SizeOf(handle.value().get());
}

Result<RgbaImage> RenderSvg(std::string_view svg, int width, int height, Background background) {
  Result<Handle> handle = Load(svg);
  if (!handle.ok()) return handle.error();
  return Draw(handle.value().get(), width, height, background);
}

Result<RgbaImage> RenderSvgToWidth(std::string_view svg, int width, Background background) {
  Result<Handle> handle = Load(svg);
  if (!handle.ok()) return handle.error();
  Result<SvgPixelSize> size = SizeOf(handle.value().get());
  if (!size.ok()) return size.error();
  if (!SideOk(width)) return Draw(handle.value().get(), width, 1, background);  // reports it
  const double h = std::round(width * size.value().height / size.value().width);
  const int height = h < 1 ? 1 : (h > kMaxRenderSide ? kMaxRenderSide + 1 : static_cast<int>(h));
  return Draw(handle.value().get(), width, height, background);
}

struct DiagramRenderer::State {
  std::string document;  // the text the handle was read from
  Handle handle;
  bool has_image = false;
  int width = 0, height = 0;
  Background background = Background::kWhite;
  RgbaImage image;
};

DiagramRenderer::DiagramRenderer() : state_(std::make_unique<State>()) {}
DiagramRenderer::~DiagramRenderer() = default;
DiagramRenderer::DiagramRenderer(DiagramRenderer&&) noexcept = default;
DiagramRenderer& DiagramRenderer::operator=(DiagramRenderer&&) noexcept = default;

Result<const RgbaImage*> DiagramRenderer::Render(std::string_view svg, int width, int height,
                                                 Background background) {
  if (!state_) state_ = std::make_unique<State>();  // after a move
  State& s = *state_;
  const bool same_document = s.handle && s.document == svg;
  if (same_document && s.has_image && s.width == width && s.height == height &&
      s.background == background) {
    return &s.image;
  }
  if (!same_document) {
    s.has_image = false;
    s.handle.reset();
    s.document.clear();
    Result<Handle> handle = Load(svg);
    if (!handle.ok()) return handle.error();
    s.handle = std::move(handle).value();
    s.document.assign(svg);
  }
  Result<RgbaImage> image = Draw(s.handle.get(), width, height, background);
  if (!image.ok()) {
    s.has_image = false;
    return image.error();
  }
  s.image = std::move(image).value();
  s.has_image = true;
  s.width = width;
  s.height = height;
  s.background = background;
  return &s.image;
}

Status WritePng(const RgbaImage& image, const std::string& path) {
  if (!SideOk(image.width) || !SideOk(image.height) ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return Error{ErrorCode::kInternal, "the image to write is empty or malformed"};
  }
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return Error{ErrorCode::kInternal, "no memory for an image of that size"};
  }
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const std::uint8_t* in = image.pixels.data();
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < image.width; ++x, in += 4) {
      const unsigned a = in[3];
      const unsigned r = (in[0] * a + 127) / 255, g = (in[1] * a + 127) / 255,
                     b = (in[2] * a + 127) / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    return Error{ErrorCode::kIo,
                 "cannot write the picture '" + path + "': " + cairo_status_to_string(status)};
  }
  return OkStatus();
}

}  // namespace vantora
