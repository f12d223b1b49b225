// The diagrams as the reports place them: which part of a document a page shows, and each
// document cut into the part that is the same for every case and the part that is the case's
// own, so that a report of many cases holds the shared part once.
//
// Every Ig document begins with the base drawing and the fixed limit curves (about half of its
// bytes), every FLC-kappa document with its base drawing; only the age line with its shading
// and the case point follow. The HTML report defines the shared part once as a symbol and the
// PDF report records it once and paints the recording on each page; both then draw the case's
// part on top, in the same coordinates, so a page shows exactly what the whole document shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "report/diagram_export.h"

namespace vantora {

// How a diagram sits on the page: the document's viewport (its width and height attributes, in
// viewBox units where the two agree) and the part of it that is shown. The FLC-kappa document
// puts its 12000 x 22000 viewBox into a 220 x 220 mm square, centred with 5000 units free on
// either side, and its base drawing paints only x 700..11000, y 6800..21000 of the viewBox
// (frame, scales, labels): the page shows that part and leaves the empty margins out.
struct DiagramView {
  const char* css_class;
  double viewport_w, viewport_h;  // whole viewport
  double x, y, w, h;              // shown part, in viewport units
  double width_mm, height_mm;     // the document's own size
};
inline constexpr DiagramView kIgView = {"ig", 1200, 3400, 0, 0, 1200, 3400, 120, 340};
inline constexpr DiagramView kFlckView = {"flck",      22000,        22000, 5000 + 700, 6800,
                                          11000 - 700, 21000 - 6800, 220,   220};

const DiagramView& ViewOf(DiagramKind kind);

// A document cut at the end of its shared part.
struct DiagramParts {
  std::string_view root_tag;   // the root's start tag, "<svg ...>"
  std::string_view case_body;  // the elements after the shared part, before "</svg>"
};

// The shared part of one kind of diagram, found once from two documents that differ in every
// case value (one with an age and a case point, one with neither): the elements both begin
// with, cut back to the last whole child element of the root.
class SharedDiagram {
 public:
  explicit SharedDiagram(DiagramKind kind);

  DiagramKind kind() const { return kind_; }
  // The root's start tag of the reference document: its size, viewBox and inherited
  // attributes.
  std::string_view root_tag() const;
  // The shared elements, as they stand in every document after the root's start tag.
  std::string_view lead() const;

  // The parts of `document`; nullopt when it does not begin with the shared part, or when what
  // follows refers to something by URL or name or holds a style sheet (it could then not be
  // drawn apart from the shared part): such a document is drawn whole.
  std::optional<DiagramParts> Split(std::string_view document) const;

 private:
  DiagramKind kind_;
  std::string prefix_;          // prolog, root start tag and the shared elements
  std::size_t lead_start_ = 0;  // where the shared elements begin in prefix_
  std::size_t root_start_ = 0;  // where the root's start tag begins in prefix_
};

// The shared part of each kind, found once per process on first use.
const SharedDiagram& SharedDiagramOf(DiagramKind kind);

// The elements with each run of line segments that share one style joined into one path: each
// `<path ... d="M x1,y1 L x2,y2"/>` of fill none, whole-number coordinates and the same other
// attributes as the one before it becomes a further subpath of the first (relative moves and
// lines). Strokes of one opaque colour painted one after another look the same as those
// subpaths painted at once; the Ig diagram's age shading, some 2,000 such lines, shrinks to a
// seventh. Everything else is kept as it is. A path takes at most `max_subpaths` segments and
// the next one starts a further path.
std::string JoinLineRuns(std::string_view elements,
                         std::size_t max_subpaths = static_cast<std::size_t>(-1));

}  // namespace vantora
