#include "report/report_diagrams.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/field_table.h"
#include "core/record.h"

namespace vantora {

namespace {

// Where the root element's start tag lies, and the end of each whole child element of the root
// (comments and processing instructions count as children). A light scan of the markup:
// comments, processing instructions, the DOCTYPE, CDATA and quoted attribute values are stepped
// over; an internal DTD subset (which may define entities) makes it give up.
struct TopLevel {
  std::size_t root_start = 0;
  std::size_t root_open_end = 0;  // just after the root's start tag
  std::vector<std::size_t> child_ends;
};

std::optional<TopLevel> ScanTopLevel(std::string_view doc) {
  TopLevel top;
  int depth = 0;
  std::size_t i = 0;
  auto skip_past = [&](std::string_view end) {
    const std::size_t at = doc.find(end, i);
    if (at == std::string_view::npos) return false;
    i = at + end.size();
    return true;
  };
  while (true) {
    const std::size_t lt = doc.find('<', i);
    if (lt == std::string_view::npos) return std::nullopt;  // the root never ends
    i = lt;
    const std::string_view rest = doc.substr(i);
    if (rest.starts_with("<?")) {
      if (!skip_past("?>")) return std::nullopt;
      if (depth == 1) top.child_ends.push_back(i);
    } else if (rest.starts_with("<!--")) {
      if (!skip_past("-->")) return std::nullopt;
      if (depth == 1) top.child_ends.push_back(i);
    } else if (rest.starts_with("<![CDATA[")) {
      if (!skip_past("]]>")) return std::nullopt;
    } else if (rest.starts_with("<!")) {
      const std::size_t gt = doc.find('>', i);
      if (gt == std::string_view::npos || doc.substr(i, gt - i).find('[') != std::string::npos)
        return std::nullopt;
      i = gt + 1;
    } else if (rest.starts_with("</")) {
      const std::size_t gt = doc.find('>', i);
      if (gt == std::string_view::npos) return std::nullopt;
      i = gt + 1;
      if (--depth < 1) return top;  // the root ends
      if (depth == 1) top.child_ends.push_back(i);
    } else {
      char quote = 0;
      std::size_t j = i + 1;
      for (; j < doc.size(); ++j) {
        const char c = doc[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (j >= doc.size()) return std::nullopt;
      const bool empty = doc[j - 1] == '/';
      if (depth == 0) {
        if (empty) return std::nullopt;
        top.root_start = i;
        top.root_open_end = j + 1;
        depth = 1;
      } else if (empty) {
        if (depth == 1) top.child_ends.push_back(j + 1);
      } else {
        ++depth;
      }
      i = j + 1;
    }
  }
}

bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Two documents that differ in every case value: an empty record (no age: the age line is
// three ticks; no case point) and one with an age and quotients.
std::string ReferenceDocument(DiagramKind kind, bool with_values) {
  Record r;
  if (with_values) {
    r.SetInt(FieldIndex("AGE"), 45);
    for (const char* q : {"ALB_Q", "IGG_Q", "IGA_Q", "IGM_Q", "FLCK_Q"})
      r.SetFloat(*FindField(q), 5);
  }
  return DiagramDocumentOf(r, kind);
}

// --- Joining runs of line segments -----------------------------------------------------------

// A whole number at the front of `s` (after blanks), consumed.
bool TakeInt(std::string_view& s, long long* v) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return true;
}

bool TakeChar(std::string_view& s, char c) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// A single line segment "M x1,y1 L x2,y2" with whole numbers.
struct Segment {
  long long x1, y1, x2, y2;
};
std::optional<Segment> ParseSegment(std::string_view d) {
  Segment s;
  if (!TakeChar(d, 'M') || !TakeInt(d, &s.x1) || !TakeChar(d, ',') || !TakeInt(d, &s.y1) ||
      !TakeChar(d, 'L') || !TakeInt(d, &s.x2) || !TakeChar(d, ',') || !TakeInt(d, &s.y2))
    return std::nullopt;
  while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
  if (!d.empty()) return std::nullopt;
  return s;
}

// A `<path .../>` element that is one line segment of fill none: the element split around the
// value of its d attribute.
struct LineElement {
  std::string_view before_d;  // "<path ... d=\""
  std::string_view after_d;   // "\" .../>"
  Segment segment;
};
std::optional<LineElement> ParseLineElement(std::string_view element) {
  if (!element.starts_with("<path ") || !element.ends_with("/>") ||
      !Contains(element, " fill=\"none\""))
    return std::nullopt;
  const std::size_t d_at = element.find(" d=\"");
  if (d_at == std::string_view::npos) return std::nullopt;
  const std::size_t value = d_at + 4;
  const std::size_t end = element.find('"', value);
  if (end == std::string_view::npos) return std::nullopt;
  const std::optional<Segment> segment = ParseSegment(element.substr(value, end - value));
  if (!segment) return std::nullopt;
  // A second d attribute, or a quote character in another one, would make the split unsafe.
  if (Contains(element.substr(end + 1), " d=\"")) return std::nullopt;
  return LineElement{element.substr(0, value), element.substr(end), *segment};
}

void AppendNumber(std::string* out, long long v) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, end);
}

// The segment as a subpath from the pen position (px, py); `first` starts with an absolute move.
void AppendSubpath(std::string* out, const Segment& s, bool first, long long px, long long py) {
  if (first) {
    *out += 'M';
    AppendNumber(out, s.x1);
    *out += ',';
    AppendNumber(out, s.y1);
  } else {
    *out += 'm';
    AppendNumber(out, s.x1 - px);
    *out += ',';
    AppendNumber(out, s.y1 - py);
  }
  const long long dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  if (dx == 0) {
    *out += 'v';
    AppendNumber(out, dy);
  } else if (dy == 0) {
    *out += 'h';
    AppendNumber(out, dx);
  } else {
    *out += 'l';
    AppendNumber(out, dx);
    *out += ',';
    AppendNumber(out, dy);
  }
}

}  // namespace

const DiagramView& ViewOf(DiagramKind kind) {
  return kind == DiagramKind::kIg ? kIgView : kFlckView;
}

SharedDiagram::SharedDiagram(DiagramKind kind) : kind_(kind) {
  const std::string a = ReferenceDocument(kind, false);
  const std::string b = ReferenceDocument(kind, true);
  const std::size_t common = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  const std::optional<TopLevel> top = ScanTopLevel(a);
  if (!top) return;  // no shared part: every document is drawn whole
  std::size_t end = top->root_open_end;
  for (std::size_t child_end : top->child_ends)
    if (child_end <= common) end = child_end;
  prefix_ = a.substr(0, end);
  root_start_ = top->root_start;
  lead_start_ = top->root_open_end;
}

const SharedDiagram& SharedDiagramOf(DiagramKind kind) {
  static const SharedDiagram ig(DiagramKind::kIg);
  static const SharedDiagram flck(DiagramKind::kFlck);
  return kind == DiagramKind::kIg ? ig : flck;
}

std::string_view SharedDiagram::root_tag() const {
  return std::string_view(prefix_).substr(root_start_, lead_start_ - root_start_);
}

std::string_view SharedDiagram::lead() const {
  return std::string_view(prefix_).substr(lead_start_);
}

std::optional<DiagramParts> SharedDiagram::Split(std::string_view document) const {
  if (prefix_.empty() || !document.starts_with(prefix_)) return std::nullopt;
  const std::size_t close = document.rfind("</svg>");
  if (close == std::string_view::npos || close < prefix_.size()) return std::nullopt;
  const std::string_view body = document.substr(prefix_.size(), close - prefix_.size());
  if (Contains(body, "url(") || Contains(body, "href") || Contains(body, "<style") ||
      Contains(body, "</svg"))
    return std::nullopt;
  return DiagramParts{root_tag(), body};
}

std::string JoinLineRuns(std::string_view elements, std::size_t max_subpaths) {
  std::string out;
  out.reserve(elements.size() / 4);
  std::size_t i = 0;
  // The run being joined: its element's text around d, and the pen position after it.
  std::optional<LineElement> run;
  std::size_t subpaths = 0;
  std::string d;
  long long px = 0, py = 0;
  std::size_t pending_space = 0, pending_len = 0;  // white space after the run, not yet written
  auto close_run = [&] {
    if (!run) return;
    out.append(run->before_d);
    out += d;
    out.append(run->after_d);
    out.append(elements.substr(pending_space, pending_len));
    run.reset();
    pending_len = 0;
  };
  while (i < elements.size()) {
    const std::size_t lt = elements.find('<', i);
    const std::size_t text_end = lt == std::string_view::npos ? elements.size() : lt;
    if (text_end > i) {
      // Text between elements: white space is kept after the run, anything else ends it.
      const std::string_view text = elements.substr(i, text_end - i);
      if (run && text.find_first_not_of(" \r\n\t") == std::string_view::npos) {
        if (pending_len == 0) pending_space = i;
        pending_len = text_end - pending_space;
      } else {
        close_run();
        out.append(text);
      }
      i = text_end;
      continue;
    }
    std::size_t gt = elements.find('>', i);
    if (!elements.substr(i).starts_with("<path ") || gt == std::string_view::npos) {
      // Not a line element: copied up to the next element start, as it is.
      close_run();
      const std::size_t next = elements.find('<', i + 1);
      const std::size_t end = next == std::string_view::npos ? elements.size() : next;
      out.append(elements.substr(i, end - i));
      i = end;
      continue;
    }
    // A path's attribute values hold no '>' in these documents; one that did would not parse as
    // a segment below and be copied as it is.
    const std::string_view element = elements.substr(i, gt + 1 - i);
    std::optional<LineElement> line = ParseLineElement(element);
    if (line && run && line->before_d == run->before_d && line->after_d == run->after_d &&
        subpaths < max_subpaths) {
      AppendSubpath(&d, line->segment, false, px, py);
      ++subpaths;
      pending_len = 0;  // the white space between joined elements goes
    } else {
      close_run();
      if (line) {
        run = line;
        subpaths = 1;
        d.clear();
        AppendSubpath(&d, line->segment, true, 0, 0);
      } else {
        out.append(element);
      }
    }
    if (line) {
      px = line->segment.x2;
      py = line->segment.y2;
    }
    i = gt + 1;
  }
  close_run();
  return out;
}

}  // namespace vantora
