// Diagram export: the Ig or FLC-kappa diagram of a stored record as an SVG or PNG file at a
// chosen width, drawn as the work page draws it (record_diagrams.h). For "Export diagram…".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/record.h"
#include "core/result.h"
#include "core/rule_sets.h"

namespace vantora {

enum class DiagramKind : std::uint8_t { kIg, kFlck };
enum class DiagramFormat : std::uint8_t { kSvg, kPng };

// The diagram's document for the record. The age line stands at the limit of the rules the case
// records, else of the laboratory's current choice `lab`.
std::string DiagramDocumentOf(const Record& r, DiagramKind kind,
                              const RuleSet& lab = DefaultRuleSet());

// The document with its root width and height set to `width_px` pixels and the height that
// keeps its proportions (Ig 120 x 340 mm, FLC-kappa 220 x 220 mm); the drawing is unchanged.
// Errors: a width outside 1..kMaxRenderSide, a document without a usable size.
Result<std::string> SvgAtWidth(std::string_view document, int width_px);

// Writes the record's diagram to `file`: SVG at `width_px` (0 keeps the document's own size of
// millimetres), or PNG `width_px` wide (1..kMaxRenderSide) on white. Errors: the width, the
// renderer, the file cannot be written. `lab` as for DiagramDocumentOf.
Status ExportDiagram(const Record& r, DiagramKind kind, DiagramFormat format, int width_px,
                     const std::filesystem::path& file, const RuleSet& lab = DefaultRuleSet());

}  // namespace vantora
