// Turns a diagram document into pixels, with librsvg and cairo. The shell (which converts the
// image to a QImage) and `vantora-cli svg --png` both draw through here; the document text is
// rendered as it is, never rewritten for display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vantora {

// 8-bit RGBA pixels with straight (not premultiplied) alpha; rows top to bottom, 4 bytes a
// pixel, no padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* At(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// What lies under the drawing where the document paints nothing.
enum class Background { kWhite, kTransparent };

// Which part of a document a picture of a given width shows.
enum class Frame : std::uint8_t {
  // The document's own box, from its width and height attributes (FLC-kappa: a 220 mm square
  // whose drawing takes only the middle 120 mm).
  kDocument,
  // What the document draws, with a narrow white margin: the picture takes the drawing's own
  // proportions, so the drawing fills the width. A case point drawn outside the plot stays in.
  kDrawing,
};

// Largest width or height we render, in pixels.
inline constexpr int kMaxRenderSide = 16384;

// Width and height of a document in CSS pixels (96 per inch), from its width and height
// attributes. Errors: text that is not a usable SVG document.
struct SvgPixelSize {
  double width = 0;
  double height = 0;
};
Result<SvgPixelSize> DocumentPixelSize(std::string_view svg);

// Renders the document scaled into width x height pixels, aspect ratio kept and centred.
// Errors: a size outside 1..kMaxRenderSide, a document librsvg cannot read or draw.
Result<RgbaImage> RenderSvg(std::string_view svg, int width, int height,
                            Background background = Background::kWhite);

// Renders `frame` of the document `width` pixels wide, as high as its proportions ask (at least
// 1).
Result<RgbaImage> RenderSvgToWidth(std::string_view svg, int width,
                                   Background background = Background::kWhite,
                                   Frame frame = Frame::kDocument);

// Renders for one view, or for a run of pictures. Keeps the last document it read and the last
// image: the same document at the same size again costs a comparison of the texts, at a new
// size only the drawing. Documents that begin with the same elements (every Ig diagram begins
// with the base drawing and the fixed curves, about half of it) share that part: it is read
// and drawn once per size, and each new document costs only the elements after it. Of those,
// long runs of plain strokes (the age area's lines) are painted straight with cairo, as
// librsvg would paint them (plain_strokes.h). The picture is the same, pixel for pixel, as
// drawing the whole document.
class DiagramRenderer {
 public:
  DiagramRenderer();
  ~DiagramRenderer();
  DiagramRenderer(DiagramRenderer&&) noexcept;
  DiagramRenderer& operator=(DiagramRenderer&&) noexcept;

  // As RenderSvg. The image stays valid until the next call or the renderer's end.
  Result<const RgbaImage*> Render(std::string_view svg, int width, int height,
                                  Background background = Background::kWhite);
  // As RenderSvgToWidth.
  Result<const RgbaImage*> RenderToWidth(std::string_view svg, int width, Frame frame,
                                         Background background = Background::kWhite);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The image as a PNG file's bytes: 8-bit grey when every pixel is an opaque grey (as our
// diagrams are), RGB when opaque, RGBA otherwise; compressed at zlib's fastest level, since
// line drawings on white shrink about as well there as at its default and five times faster.
// Errors: an empty or malformed image.
Result<std::string> EncodePng(const RgbaImage& image);

// Writes the image as a PNG file. Errors: the file cannot be written.
Status WritePng(const RgbaImage& image, const std::string& path);

}  // namespace vantora
