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

// Renders the document `width` pixels wide, as high as its aspect ratio asks (at least 1).
Result<RgbaImage> RenderSvgToWidth(std::string_view svg, int width,
                                   Background background = Background::kWhite);

// Renders for one view. Keeps the last document it read and the last image: the same document
// at the same size again costs a comparison of the texts, at a new size only the drawing. Reading
// an Ig document takes about as long as drawing it (some 15 and 25 ms at 600 x 1700).
class DiagramRenderer {
 public:
  DiagramRenderer();
  ~DiagramRenderer();
  DiagramRenderer(DiagramRenderer&&) noexcept;
  DiagramRenderer& operator=(DiagramRenderer&&) noexcept;

  // As RenderSvg. The image stays valid until the next call or the renderer's end.
  Result<const RgbaImage*> Render(std::string_view svg, int width, int height,
                                  Background background = Background::kWhite);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes the image as a PNG file. Errors: the file cannot be written.
Status WritePng(const RgbaImage& image, const std::string& path);

}  // namespace vantora
