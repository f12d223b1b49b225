#include "report/diagram_export.h"

#include <cmath>
#include <fstream>

#include "diagrams/record_diagrams.h"
#include "diagrams/render.h"

namespace vantora {

namespace {

Error WidthError(int width_px) {
  return Error{ErrorCode::kInvalidInput, "The width must be from 1 to " +
                                             std::to_string(kMaxRenderSide) + " pixels, not " +
                                             std::to_string(width_px) + "."};
}

// Replaces the value of attribute `name` in the tag text `tag`; false when it is not there. The
// attribute must follow white space, so "stroke-width" is never taken for "width".
bool SetAttribute(std::string* tag, std::string_view name, const std::string& value) {
  for (std::size_t at = tag->find(name); at != std::string::npos; at = tag->find(name, at + 1)) {
    const char before = at > 0 ? (*tag)[at - 1] : '<';
    const std::size_t value_at = at + name.size() + 2;  // after name="
    if ((before != ' ' && before != '\r' && before != '\n' && before != '\t') ||
        tag->compare(at + name.size(), 2, "=\"") != 0) {
      continue;
    }
    const std::size_t end = tag->find('"', value_at);
    if (end == std::string::npos) return false;
    tag->replace(value_at, end - value_at, value);
    return true;
  }
  return false;
}

}  // namespace

std::string DiagramDocumentOf(const Record& r, DiagramKind kind, const RuleSet& lab) {
  return kind == DiagramKind::kIg ? IgDocumentOf(r, lab) : FlckDocumentOf(r, TFLCKForm());
}

Result<std::string> SvgAtWidth(std::string_view document, int width_px) {
  if (width_px < 1 || width_px > kMaxRenderSide) return WidthError(width_px);
  Result<SvgPixelSize> size = DocumentPixelSize(document);
  if (!size.ok()) return size.error();
  const SvgPixelSize& px = size.value();
  const long height_px = std::lround(width_px * px.height / px.width);
  const std::size_t start = document.find("<svg");
  const std::size_t end = start == std::string_view::npos ? start : document.find('>', start);
  if (end == std::string_view::npos)
    return Error{ErrorCode::kInvalidInput, "The diagram has no SVG root element."};
  std::string tag(document.substr(start, end - start));
  if (!SetAttribute(&tag, "width", std::to_string(width_px)) ||
      !SetAttribute(&tag, "height", std::to_string(std::max(1L, height_px)))) {
    return Error{ErrorCode::kInvalidInput, "The diagram has no width and height to set."};
  }
  std::string out(document.substr(0, start));
  out += tag;
  out.append(document.substr(end));
  return out;
}

Status ExportDiagram(const Record& r, DiagramKind kind, DiagramFormat format, int width_px,
                     const std::filesystem::path& file, const RuleSet& lab) {
  const std::string document = DiagramDocumentOf(r, kind, lab);
  if (format == DiagramFormat::kPng) {
    if (width_px < 1 || width_px > kMaxRenderSide) return WidthError(width_px);
    Result<RgbaImage> image = RenderSvgToWidth(document, width_px);
    if (!image.ok()) return image.error();
    return WritePng(image.value(), file.string());
  }
  std::string text = document;
  if (width_px != 0) {
    Result<std::string> sized = SvgAtWidth(document, width_px);
    if (!sized.ok()) return sized.error();
    text = std::move(sized).value();
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return Error{ErrorCode::kIo, "Cannot write the diagram to '" + file.string() + "'."};
  return OkStatus();
}

}  // namespace vantora
