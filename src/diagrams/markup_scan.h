// The top level of an SVG (XML) document, found by a light scan of its markup: where the root
// element's start tag lies and where each whole child of the root ends. Comments, processing
// instructions, the DOCTYPE, CDATA and quoted attribute values are stepped over; anything the
// scan does not follow (an internal DTD subset, which may define entities) makes it give up.
// Used to split documents that share their first elements into the shared part and the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vantora {

struct MarkupChild {
  std::size_t end = 0;   // just after it
  bool element = false;  // false: a comment or processing instruction
};

struct MarkupTopLevel {
  std::size_t root_start = 0;
  std::size_t root_open_end = 0;  // just after the root's start tag
  std::vector<MarkupChild> children;
  bool root_closed = false;  // the root's end tag was reached
};

// Scans `doc` up to the first markup that starts at or after `limit`, or to the root's end.
// nullopt for markup left open, an internal DTD subset, a root that is an empty element, or no
// root before `limit`.
std::optional<MarkupTopLevel> ScanMarkupTopLevel(std::string_view doc,
                                                 std::size_t limit = std::string_view::npos);

}  // namespace vantora
