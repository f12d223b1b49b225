// The diagram files of `vantora-cli svg`: output names that name one file per case, and the
// documents and pictures of evaluated cases, drawn by one renderer for the whole run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "core/result.h"
#include "diagrams/FLCK_Grafik.h"
#include "diagrams/render.h"
#include "report/diagram_export.h"

namespace vantora {

// An output name that may hold placeholders, each replaced for a case: {FIELD} by the case's
// value of that field (any field name, in any case), {LINE} by the input line of its row, {N}
// by its number among the input's rows (1 for the first). A substituted value keeps only A-Z,
// a-z, 0-9, '-', '_' and '.' (not as its first character); any other character becomes '_'
// (one for each letter such as 'ü') and an empty value is "_". So a value never leads out of
// the folder the name gives, never hides its file and never needs quoting in a shell. Values
// are short: texts hold 50 characters at most.
class NamePattern {
 public:
  // Errors: a '{' without its '}', an unknown name in braces.
  static Result<NamePattern> Parse(std::string_view text);

  bool HasPlaceholders() const { return placeholders_ > 0; }
  std::string NameFor(const Record& r, std::size_t line, std::size_t n) const;

 private:
  enum class Piece : unsigned char { kText, kField, kLine, kN };
  struct Part {
    Piece piece = Piece::kText;
    std::string text;       // kText
    std::size_t field = 0;  // kField
  };
  std::vector<Part> parts_;
  std::size_t placeholders_ = 0;
};

// Draws the diagram of one kind for a run of cases. The renderer it keeps reads and draws the
// part all diagrams share (base drawing, fixed curves) once for the run.
class DiagramDrawer {
 public:
  DiagramDrawer(DiagramKind kind, int png_width);

  // The document of an evaluated case, as the program shows it.
  std::string Document(const Record& r) const;
  // The document's picture as PNG bytes: png_width pixels wide, the drawing filling the width,
  // as high as the drawing asks, on white.
  Result<std::string> Png(std::string_view document);

 private:
  DiagramKind kind_;
  int width_;
  TFLCKForm flck_form_;
  DiagramRenderer renderer_;
};

}  // namespace vantora
