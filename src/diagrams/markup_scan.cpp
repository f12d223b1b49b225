#include "diagrams/markup_scan.h"

namespace vantora {

namespace {

// The end of the start tag at `i` ('>' outside quoted attribute values), or npos.
std::size_t StartTagEnd(std::string_view doc, std::size_t i) {
  char quote = 0;
  for (std::size_t j = i + 1; j < doc.size(); ++j) {
    const char c = doc[j];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return j;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<MarkupTopLevel> ScanMarkupTopLevel(std::string_view doc, std::size_t limit) {
  MarkupTopLevel top;
  int depth = 0;
  std::size_t i = 0;
  const auto skip_past = [&](std::string_view end) {
    const std::size_t at = doc.find(end, i);
    if (at == std::string_view::npos) return false;
    i = at + end.size();
    return true;
  };
  const auto child_ended = [&](bool element) {
    if (depth == 1) top.children.push_back({i, element});
  };
  while (true) {
    const std::size_t lt = doc.find('<', i);
    if (lt == std::string_view::npos || lt >= limit) break;
    i = lt;
    const std::string_view rest = doc.substr(i);
    if (rest.starts_with("<?") || rest.starts_with("<!--")) {
      if (!skip_past(rest.starts_with("<?") ? "?>" : "-->")) return std::nullopt;
      child_ended(false);
    } else if (rest.starts_with("<![CDATA[")) {
      if (!skip_past("]]>")) return std::nullopt;
    } else if (rest.starts_with("<!")) {
      const std::size_t gt = doc.find('>', i);
      if (gt == std::string_view::npos || doc.substr(i, gt - i).find('[') != std::string_view::npos)
        return std::nullopt;
      i = gt + 1;
    } else if (rest.starts_with("</")) {
      const std::size_t gt = doc.find('>', i);
      if (gt == std::string_view::npos) return std::nullopt;
      i = gt + 1;
      if (--depth < 1) {
        top.root_closed = true;
        break;
      }
      child_ended(true);
    } else {
      const std::size_t gt = StartTagEnd(doc, i);
      if (gt == std::string_view::npos) return std::nullopt;
      const bool empty = doc[gt - 1] == '/';
      const std::size_t start = i;
      i = gt + 1;
      if (depth == 0) {
        if (empty) return std::nullopt;
        top.root_start = start;
        top.root_open_end = i;
        depth = 1;
      } else if (empty) {
        child_ended(true);
      } else {
        ++depth;
      }
    }
  }
  if (top.root_open_end == 0) return std::nullopt;
  return top;
}

}  // namespace vantora
