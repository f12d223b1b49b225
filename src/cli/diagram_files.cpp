#include "cli/diagram_files.h"

#include "cli/case_csv.h"
#include "diagrams/record_diagrams.h"

namespace vantora {

namespace {

// A field's value as plain text: a text as it is, everything else as the CSV output writes it.
std::string PlainValue(const Record& r, std::size_t field) {
  if (kFields[field].type == FieldType::kText) return std::string(r.Text(field));
  return FieldCsvText(r, field);
}

bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string SafeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80 && c < 0xC0 && !out.empty() && out.back() == '_') continue;  // rest of a letter
    out += IsNameChar(c) && !(out.empty() && c == '.') ? static_cast<char>(c) : '_';
  }
  return out.empty() ? "_" : out;
}

}  // namespace

Result<NamePattern> NamePattern::Parse(std::string_view text) {
  NamePattern p;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      p.parts_.push_back(Part{Piece::kText, std::string(text.substr(at)), 0});
      break;
    }
    if (open > at)
      p.parts_.push_back(Part{Piece::kText, std::string(text.substr(at, open - at)), 0});
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos)
      return Error{ErrorCode::kInvalidInput,
                   "the output name '" + std::string(text) + "' has a '{' without its '}'"};
    const std::string_view name = text.substr(open + 1, close - open - 1);
    Part part;
    if (EqualsIgnoringCase(name, "LINE")) {
      part.piece = Piece::kLine;
    } else if (EqualsIgnoringCase(name, "N")) {
      part.piece = Piece::kN;
    } else if (std::optional<std::size_t> field = FindField(name)) {
      part.piece = Piece::kField;
      part.field = *field;
    } else {
      return Error{ErrorCode::kInvalidInput, "the output name '" + std::string(text) + "' holds {" +
                                                 std::string(name) +
                                                 "}, which is no field name, nor LINE or N"};
    }
    p.parts_.push_back(std::move(part));
    ++p.placeholders_;
    at = close + 1;
  }
  return p;
}

std::string NamePattern::NameFor(const Record& r, std::size_t line, std::size_t n) const {
  std::string name;
  for (const Part& part : parts_) {
    switch (part.piece) {
      case Piece::kText:
        name += part.text;
        break;
      case Piece::kField:
        name += SafeValue(PlainValue(r, part.field));
        break;
      case Piece::kLine:
        name += std::to_string(line);
        break;
      case Piece::kN:
        name += std::to_string(n);
        break;
    }
  }
  return name;
}

DiagramDrawer::DiagramDrawer(DiagramKind kind, int png_width) : kind_(kind), width_(png_width) {}

std::string DiagramDrawer::Document(const Record& r) const {
  return kind_ == DiagramKind::kIg ? IgDocumentOf(r) : FlckDocumentOf(r, flck_form_);
}

Result<std::string> DiagramDrawer::Png(std::string_view document) {
  Result<const RgbaImage*> image = renderer_.RenderToWidth(document, width_, Frame::kDrawing);
  if (!image.ok()) return image.error();
  return EncodePng(*image.value());
}

}  // namespace vantora
