// The base drawings of the two diagrams: SVG header, frames, ticks and scale labels (and the
// three reference curves of the FLC-kappa diagram), without the closing tag.
//
// Plain ASCII, CR LF after every line (the last included), no byte order mark. DIAGRAM is
// 31,925 bytes in 249 lines, FLCK 19,208 bytes in 93 lines. The same bytes are checked in as
// resources/DIAGRAM and resources/FLCK; a test keeps the two in step.
#pragma once

#include <string>
#include <string_view>

namespace vantora {

// Writes the base drawings from their rules.
std::string GenerateDiagramBaseDrawing();
std::string GenerateFlckBaseDrawing();

// The base drawings, written once per process on first use and constant afterwards.
std::string_view DiagramBaseDrawing();
std::string_view FlckBaseDrawing();

// The document the Ig view holds before the first drawing: the base drawing with the six titles
// anchored at their end, and a lone "80%" label.
std::string InitialIgDocument();

}  // namespace vantora
