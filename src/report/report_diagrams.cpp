#include "report/report_diagrams.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/field_table.h"
#include "core/record.h"
#include "diagrams/markup_scan.h"

namespace vantora {

namespace {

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
  const std::optional<MarkupTopLevel> top = ScanMarkupTopLevel(a);
  if (!top || !top->root_closed) return;  // no shared part: every document is drawn whole
  std::size_t end = top->root_open_end;
  for (const MarkupChild& child : top->children)
    if (child.end <= common) end = child.end;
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

namespace {

// Joins runs of line elements that differ in nothing but their segment into one path each.
class LineRunJoiner {
 public:
  LineRunJoiner(std::string_view elements, std::size_t max_subpaths)
      : elements_(elements), max_subpaths_(max_subpaths) {
    out_.reserve(elements.size() / 4);
  }

  std::string Join() {
    while (i_ < elements_.size()) {
      const std::size_t lt = elements_.find('<', i_);
      const std::size_t text_end = lt == std::string_view::npos ? elements_.size() : lt;
      if (text_end > i_) {
        TakeText(text_end);
        continue;
      }
      const std::size_t gt = elements_.find('>', i_);
      if (!elements_.substr(i_).starts_with("<path ") || gt == std::string_view::npos) {
        // Not a line element: copied up to the next element start, as it is.
        CloseRun();
        const std::size_t next = elements_.find('<', i_ + 1);
        const std::size_t end = next == std::string_view::npos ? elements_.size() : next;
        out_.append(elements_.substr(i_, end - i_));
        i_ = end;
        continue;
      }
      TakePath(gt);
    }
    CloseRun();
    return std::move(out_);
  }

 private:
  // Text between elements: white space is kept after the run, anything else ends it.
  void TakeText(std::size_t end) {
    const std::string_view text = elements_.substr(i_, end - i_);
    if (run_ && text.find_first_not_of(" \r\n\t") == std::string_view::npos) {
      if (pending_len_ == 0) pending_space_ = i_;
      pending_len_ = end - pending_space_;
    } else {
      CloseRun();
      out_.append(text);
    }
    i_ = end;
  }

  // A path's attribute values hold no '>' in these documents; one that did would not parse as a
  // segment and be copied as it is.
  void TakePath(std::size_t gt) {
    const std::string_view element = elements_.substr(i_, gt + 1 - i_);
    std::optional<LineElement> line = ParseLineElement(element);
    if (line && run_ && line->before_d == run_->before_d && line->after_d == run_->after_d &&
        subpaths_ < max_subpaths_) {
      AppendSubpath(&d_, line->segment, false, px_, py_);
      ++subpaths_;
      pending_len_ = 0;  // the white space between joined elements goes
    } else {
      CloseRun();
      if (line) {
        run_ = line;
        subpaths_ = 1;
        d_.clear();
        AppendSubpath(&d_, line->segment, true, 0, 0);
      } else {
        out_.append(element);
      }
    }
    if (line) {
      px_ = line->segment.x2;
      py_ = line->segment.y2;
    }
    i_ = gt + 1;
  }

  void CloseRun() {
    if (!run_) return;
    out_.append(run_->before_d);
    out_ += d_;
    out_.append(run_->after_d);
    out_.append(elements_.substr(pending_space_, pending_len_));
    run_.reset();
    pending_len_ = 0;
  }

  std::string_view elements_;
  std::size_t max_subpaths_;
  std::string out_;
  std::size_t i_ = 0;
  // The run being joined: its element's text around d, and the pen position after it.
  std::optional<LineElement> run_;
  std::size_t subpaths_ = 0;
  std::string d_;
  long long px_ = 0, py_ = 0;
  std::size_t pending_space_ = 0, pending_len_ = 0;  // white space after the run, not yet written
};

}  // namespace

std::string JoinLineRuns(std::string_view elements, std::size_t max_subpaths) {
  return LineRunJoiner(elements, max_subpaths).Join();
}

}  // namespace vantora
