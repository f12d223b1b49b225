#include "lis/hl7_message.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <tuple>

#include "core/text.h"

namespace vantora::lis {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexEscape(std::string& out, unsigned char byte, char escape) {
  out += escape;
  out += 'X';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
  out += escape;
}

Error Rejected(std::string reason) { return Error{ErrorCode::kInvalidInput, std::move(reason)}; }

bool IsSegmentBreak(char c) { return c == '\r' || c == '\n'; }

Result<Hl7Charset> CharsetOf(std::string_view declared) {
  if (std::optional<Hl7Charset> charset = Hl7CharsetOf(declared)) return *charset;
  return Rejected("MSH-18 declares the character set \"" + std::string(TrimSpace(declared)) +
                  "\", which is not read here (ASCII, 8859/1 and UNICODE UTF-8 are)");
}

bool HasHighBytes(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// ISO 8859-1 text in UTF-8: each byte is the code point of the same number.
std::string Latin1ToUtf8(std::string_view latin1) {
  std::string utf8;
  utf8.reserve(latin1.size() + 8);
  for (char c : latin1) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (u >> 6));
      utf8 += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return utf8;
}

// The character a one-letter escape stands for; '\0' for the highlighting on and off (\H\, \N\),
// which leaves the words as they are (our fields hold plain text); none when not known.
std::optional<char> LetterEscape(char letter, const Hl7Delimiters& d) {
  switch (letter) {
    case 'F':
      return d.field;
    case 'S':
      return d.component;
    case 'T':
      return d.subcomponent;
    case 'R':
      return d.repetition;
    case 'E':
      return d.escape;
    case 'P':
      if (d.truncation == '\0') return std::nullopt;
      return d.truncation;
    case 'H':
    case 'N':
      return '\0';
    default:
      return std::nullopt;
  }
}

// The bytes of \Xdd...\ appended to `out`; false when `hex` is not pairs of hex digits.
bool DecodeHexEscape(std::string_view hex, std::string& out) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.empty() || hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  return true;
}

// A formatting command (\.br\, \.sp n\, \.in n\ ...) decoded into `out`; the reason when it
// cannot be, nullptr when it was.
const char* DecodeFormatting(std::string_view seq, std::string& out) {
  const std::string_view cmd = seq.substr(1, 2);
  const std::string_view arg = TrimSpace(seq.substr(std::min<std::size_t>(3, seq.size())));
  if (cmd == "br" && arg.empty()) {
    out += '\n';
    return nullptr;
  }
  if (cmd == "sp") {
    // Ends the line and skips `arg` lines (one when not given); kept to a sane number.
    int lines = 1;
    if (!arg.empty()) {
      const auto n = ParseWhole32(arg);
      if (!n || *n < 0) return "has no usable line count";
      lines = std::min(*n, 10);
    }
    out.append(static_cast<std::size_t>(std::max(lines, 1)), '\n');
    return nullptr;
  }
  // Indenting, centring and fill modes shape a printed page; the text itself stays.
  if (cmd == "in" || cmd == "ti" || cmd == "sk" || cmd == "ce" || cmd == "fi" || cmd == "nf")
    return nullptr;
  return "is not a known formatting command";
}

// One escape sequence (between the escape characters) decoded into `out`. `where` names the
// position for the reason ("PID-5").
Status DecodeEscape(std::string_view seq, const Hl7Delimiters& d, std::string& out,
                    const std::string& where) {
  const auto bad = [&](std::string_view why) {
    return Rejected(where + ": the escape sequence " + d.escape + std::string(seq) + d.escape +
                    " " + std::string(why));
  };
  if (seq.size() == 1 && seq[0] != 'X') {
    const std::optional<char> c = LetterEscape(seq[0], d);
    if (!c) return bad("is not known");
    if (*c != '\0') out += *c;
    return OkStatus();
  }
  if (seq[0] == 'X') {
    if (!DecodeHexEscape(seq.substr(1), out)) return bad("needs pairs of hex digits");
    return OkStatus();
  }
  if (seq[0] == '.') {
    if (const char* why = DecodeFormatting(seq, out)) return bad(why);
    return OkStatus();
  }
  if (seq[0] == 'C' || seq[0] == 'M')
    return bad("switches the character set, which is not supported; send UNICODE UTF-8");
  return bad("is not known");
}

}  // namespace

std::string EscapeHl7(std::string_view text, const Hl7Delimiters& d) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == d.escape) {
      out += d.escape;
      out += 'E';
      out += d.escape;
    } else if (c == d.field) {
      out += d.escape;
      out += 'F';
      out += d.escape;
    } else if (c == d.component) {
      out += d.escape;
      out += 'S';
      out += d.escape;
    } else if (c == d.subcomponent) {
      out += d.escape;
      out += 'T';
      out += d.escape;
    } else if (c == d.repetition) {
      out += d.escape;
      out += 'R';
      out += d.escape;
    } else if (d.truncation != '\0' && c == d.truncation) {
      out += d.escape;
      out += 'P';
      out += d.escape;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF is one break
      out += d.escape;
      out += ".br";
      out += d.escape;
    } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
      AppendHexEscape(out, static_cast<unsigned char>(c), d.escape);
    } else {
      out += c;
    }
  }
  return out;
}

// --- Hl7Segment ---------------------------------------------------------------------------------

std::string_view Hl7Segment::Value(int field, int component, int subcomponent,
                                   int repetition) const {
  if (field < 0 || component < 1 || subcomponent < 1 || repetition < 1) return {};
  const auto key = std::make_tuple(field, repetition, component, subcomponent);
  const auto it =
      std::lower_bound(leaves_.begin(), leaves_.end(), key, [](const Leaf& l, const auto& k) {
        return std::make_tuple(int{l.field}, int{l.repetition}, int{l.component},
                               int{l.subcomponent}) < k;
      });
  if (it == leaves_.end() || it->field != field || it->repetition != repetition ||
      it->component != component || it->subcomponent != subcomponent)
    return {};
  return it->text;
}

int Hl7Segment::Repetitions(int field) const {
  int n = 0;
  for (const Leaf& l : leaves_)
    if (l.field == field) n = std::max(n, int{l.repetition});
  return n;
}

int Hl7Segment::FieldCount() const { return leaves_.empty() ? 0 : leaves_.back().field; }

const Hl7Segment* Hl7Message::Find(std::string_view name) const {
  for (const Hl7Segment& s : segments)
    if (s.name() == name) return &s;
  return nullptr;
}

// --- Parsing ------------------------------------------------------------------------------------

// Splits segments into their values and decodes them; one instance per message.
class Hl7Parser {
 public:
  Hl7Parser(const Hl7Delimiters& d, Hl7Charset charset) : d_(d), charset_(charset) {}

  Status AddSegment(std::string_view line, std::size_t line_no, Hl7Message& msg) {
    const std::size_t sep = line.find(d_.field);
    const std::string_view name = line.substr(0, sep);
    if (!IsSegmentName(name) || (sep != std::string_view::npos && sep != 3))
      return Rejected("line " + std::to_string(line_no) + " is not a segment: \"" + Excerpt(line) +
                      "\"");
    Hl7Segment seg;
    seg.name_ = std::string(name);
    int field = 1;
    std::string_view rest;
    if (sep != std::string_view::npos) rest = line.substr(sep + 1);
    if (name == "MSH") {
      // MSH-1 is the field separator, MSH-2 the encoding characters; both are taken as they
      // stand, never split or decoded.
      const std::size_t enc_end = std::min(rest.find(d_.field), rest.size());
      seg.leaves_.push_back({1, 1, 1, 1, std::string(1, d_.field)});
      seg.leaves_.push_back({2, 1, 1, 1, std::string(rest.substr(0, enc_end))});
      if (enc_end == rest.size()) {
        msg.segments.push_back(std::move(seg));
        return OkStatus();
      }
      rest = rest.substr(enc_end + 1);
      field = 3;
    } else if (sep == std::string_view::npos) {
      msg.segments.push_back(std::move(seg));
      return OkStatus();
    }
    // Every separator may start a value: room for all of them at once, so that the values are
    // not moved again and again as the list grows.
    std::size_t separators = 1;
    for (char c : rest)
      separators +=
          c == d_.field || c == d_.component || c == d_.repetition || c == d_.subcomponent;
    seg.leaves_.reserve(seg.leaves_.size() + separators);
    std::size_t pos = 0;
    while (true) {
      const std::size_t end = std::min(rest.find(d_.field, pos), rest.size());
      if (Status s = AddField(seg, field, rest.substr(pos, end - pos)); !s.ok()) return s;
      if (end == rest.size()) break;
      pos = end + 1;
      if (++field > kMaxPosition) return TooMany(seg.name_);
    }
    msg.segments.push_back(std::move(seg));
    return OkStatus();
  }

 private:
  static constexpr int kMaxPosition = std::numeric_limits<std::uint16_t>::max();

  static bool IsSegmentName(std::string_view name) {
    if (name.size() != 3) return false;
    if (name[0] < 'A' || name[0] > 'Z') return false;
    for (char c : name.substr(1))
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
  }

  static std::string Excerpt(std::string_view line) {
    std::string out;
    for (char c : line.substr(0, 40))
      out +=
          (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) ? '?' : c;
    if (line.size() > 40) out += "...";
    return out;
  }

  static Error TooMany(const std::string& segment) {
    return Rejected(segment + " has more parts than a segment can have");
  }

  Status AddField(Hl7Segment& seg, int field, std::string_view raw) {
    if (raw.empty()) return OkStatus();
    int rep = 1;
    std::size_t rpos = 0;
    while (true) {
      const std::size_t rend = std::min(raw.find(d_.repetition, rpos), raw.size());
      const std::string_view repetition = raw.substr(rpos, rend - rpos);
      int comp = 1;
      std::size_t cpos = 0;
      while (true) {
        const std::size_t cend = std::min(repetition.find(d_.component, cpos), repetition.size());
        const std::string_view component = repetition.substr(cpos, cend - cpos);
        int sub = 1;
        std::size_t spos = 0;
        while (true) {
          const std::size_t send =
              std::min(component.find(d_.subcomponent, spos), component.size());
          const std::string_view leaf = component.substr(spos, send - spos);
          if (!leaf.empty() && leaf != "\"\"") {
            auto text = Decode(leaf, seg.name_, field);
            if (!text.ok()) return text.error();
            if (!text.value().empty())
              seg.leaves_.push_back({static_cast<std::uint16_t>(field),
                                     static_cast<std::uint16_t>(rep),
                                     static_cast<std::uint16_t>(comp),
                                     static_cast<std::uint16_t>(sub), std::move(text).value()});
          }
          if (send == component.size()) break;
          spos = send + 1;
          if (++sub > kMaxPosition) return TooMany(seg.name_);
        }
        if (cend == repetition.size()) break;
        cpos = cend + 1;
        if (++comp > kMaxPosition) return TooMany(seg.name_);
      }
      if (rend == raw.size()) break;
      rpos = rend + 1;
      if (++rep > kMaxPosition) return TooMany(seg.name_);
    }
    return OkStatus();
  }

  // One value: escapes decoded, then brought to UTF-8 from the message's character set. The
  // escapes come first because \Xhh\ gives bytes of that set, not of UTF-8.
  Result<std::string> Decode(std::string_view raw, const std::string& segment, int field) {
    std::string bytes;
    const std::size_t first_escape = raw.find(d_.escape);
    if (first_escape == std::string_view::npos) {
      bytes.assign(raw);
    } else {
      const std::string where = segment + "-" + std::to_string(field);
      bytes.reserve(raw.size());
      std::size_t i = 0;
      while (i < raw.size()) {
        if (raw[i] != d_.escape) {
          bytes += raw[i++];
          continue;
        }
        const std::size_t close = raw.find(d_.escape, i + 1);
        if (close == std::string_view::npos) {
          // A lone escape character with no partner (a path written C:\data) is no escape
          // sequence; senders mean the character itself.
          bytes += raw[i++];
          continue;
        }
        if (Status s = DecodeEscape(raw.substr(i + 1, close - i - 1), d_, bytes, where); !s.ok())
          return s.error();
        i = close + 1;
      }
    }
    switch (charset_) {
      case Hl7Charset::kLatin1:
        return HasHighBytes(bytes) ? Latin1ToUtf8(bytes) : bytes;
      case Hl7Charset::kAscii:
        if (HasHighBytes(bytes))
          return Rejected(segment + "-" + std::to_string(field) +
                          " holds characters outside ASCII, the character set MSH-18 declares");
        return bytes;
      case Hl7Charset::kUtf8:
        if (!HasHighBytes(bytes)) return bytes;
        for (std::size_t i = 0; i < bytes.size();) {
          const std::size_t n = Utf8SequenceLength(bytes.substr(i));
          if (n == 0)
            return Rejected(segment + "-" + std::to_string(field) +
                            " is not valid UTF-8; a sender writing ISO 8859-1 declares 8859/1 "
                            "in MSH-18");
          i += n;
        }
        return bytes;
    }
    return bytes;
  }

  Hl7Delimiters d_;
  Hl7Charset charset_;
};

namespace {

// MSH-1 and MSH-2: the field separator and 4 encoding characters (5 with the truncation
// character). Each must be a distinct printable sign that no value starts with by accident.
Result<Hl7Delimiters> DelimitersOf(std::string_view msh) {
  const auto bad = [](std::string why) {
    return Rejected("the MSH segment declares unusable delimiters: " + why);
  };
  if (msh.size() < 4) return bad("MSH-1 is missing");
  Hl7Delimiters d;
  d.field = msh[3];
  const std::string_view rest = msh.substr(4);
  const std::string_view enc = rest.substr(0, std::min(rest.find(d.field), rest.size()));
  if (enc.size() != 4 && enc.size() != 5)
    return bad("MSH-2 has " + std::to_string(enc.size()) +
               " encoding characters, not 4 (component, repetition, escape, subcomponent)");
  d.component = enc[0];
  d.repetition = enc[1];
  d.escape = enc[2];
  d.subcomponent = enc[3];
  if (enc.size() == 5) d.truncation = enc[4];
  std::string all(1, d.field);
  all += enc;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const char c = all[i];
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c < 0x21 || c > 0x7E || alnum)
      return bad("a delimiter must be a printable sign that is neither a letter nor a digit");
    if (all.find(c, i + 1) != std::string::npos)
      return bad(std::string("'") + c + "' is declared twice");
  }
  return d;
}

// MSH-18 read straight from the header line, before any value is decoded: the decoding
// depends on it. Its first repetition names the set of the whole message.
std::string_view DeclaredCharset(std::string_view msh, const Hl7Delimiters& d) {
  std::size_t pos = 3;                        // MSH-1 starts here
  for (int field = 2; field < 18; ++field) {  // the separator before MSH-field
    pos = msh.find(d.field, pos + 1);
    if (pos == std::string_view::npos) return {};
  }
  std::string_view value = msh.substr(pos + 1);
  value = value.substr(0, std::min(value.find(d.field), value.size()));
  value = value.substr(0, std::min(value.find(d.repetition), value.size()));
  return value.substr(0, std::min(value.find(d.component), value.size()));
}

}  // namespace

Result<Hl7Message> ParseHl7(std::string_view bytes, std::size_t max_bytes) {
  if (bytes.size() > max_bytes)
    return Rejected("the message has " + std::to_string(bytes.size()) + " bytes, more than the " +
                    std::to_string(max_bytes) + " accepted");
  while (!bytes.empty() && IsSegmentBreak(bytes.front())) bytes.remove_prefix(1);
  if (!bytes.empty() && bytes.front() == '\x0B')
    return Rejected("the message ends without the end of its MLLP frame: it is incomplete");
  if (bytes.substr(0, 3) != "MSH")
    return Rejected("the message does not start with an MSH segment");
  const std::string_view msh = bytes.substr(0, std::min(bytes.find_first_of("\r\n"), bytes.size()));
  auto delimiters = DelimitersOf(msh);
  if (!delimiters.ok()) return delimiters.error();
  Hl7Message msg;
  msg.delimiters = delimiters.value();
  msg.charset = std::string(TrimSpace(DeclaredCharset(msh, msg.delimiters)));
  auto charset = CharsetOf(msg.charset);
  if (!charset.ok()) return charset.error();

  Hl7Parser parser(msg.delimiters, charset.value());
  msg.segments.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\r')) + 1);
  std::size_t pos = 0, line_no = 0;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && !IsSegmentBreak(bytes[end])) ++end;
    ++line_no;
    const std::string_view line = bytes.substr(pos, end - pos);
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
        bytes[end + 1] == '\n')
      ++end;  // CR LF is one segment end
    pos = end + 1;
    if (TrimSpace(line).empty()) continue;
    // The bytes that frame messages over MLLP are no text: one inside a message is a fault of it.
    if (const std::size_t at = line.find_first_of("\x0B\x1C"); at != std::string_view::npos)
      return Rejected("line " + std::to_string(line_no) + " holds the byte " +
                      (line[at] == '\x0B' ? "0x0B" : "0x1C") +
                      ", which marks MLLP frames and is no text");
    if (Status s = parser.AddSegment(line, line_no, msg); !s.ok()) return s.error();
  }
  const Hl7Segment& header = msg.header();
  // A required field missing: kNotFound, which the acknowledgement tells apart.
  if (header.Value(9).empty()) return Error{ErrorCode::kNotFound, "MSH-9 (message type) is empty"};
  if (header.Value(10).empty())
    return Error{ErrorCode::kNotFound, "MSH-10 (message control ID) is empty"};
  for (std::size_t i = 1; i < msg.segments.size(); ++i)
    if (msg.segments[i].name() == "MSH")
      return Rejected("a second MSH segment stands inside the message");
  return msg;
}

// --- Streams ------------------------------------------------------------------------------------

namespace {

bool IsEnvelope(std::string_view line) {
  const std::string_view name = line.substr(0, 3);
  return name == "FHS" || name == "BHS" || name == "BTS" || name == "FTS";
}

bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

// Messages one after another, each from a line starting with MSH to the next such line or
// envelope segment.
void SplitPlain(std::string_view bytes, std::vector<std::string_view>& parts) {
  std::size_t start = std::string_view::npos;  // start of the part being collected
  bool in_message = false;
  const auto close = [&](std::size_t end) {
    if (start != std::string_view::npos) {
      const std::string_view part = bytes.substr(start, end - start);
      if (!IsBlank(part)) parts.push_back(part);
    }
    start = std::string_view::npos;
  };
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && !IsSegmentBreak(bytes[end])) ++end;
    const std::string_view line = bytes.substr(pos, end - pos);
    std::size_t next = end;
    if (next < bytes.size()) {
      if (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ++next;
      ++next;
    }
    if (line.substr(0, 3) == "MSH") {
      close(pos);
      start = pos;
      in_message = true;
    } else if (IsEnvelope(line)) {
      close(pos);
      in_message = false;
    } else if (!in_message && start == std::string_view::npos && !IsBlank(line)) {
      start = pos;  // stray text: handed on so that it is rejected with a reason
    }
    pos = next;
  }
  close(bytes.size());
}

}  // namespace

std::vector<std::string_view> SplitHl7Stream(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<std::string_view> parts;
  // A stream is framed when it starts with a frame; in a plain file a stray start byte is a bad
  // character of the message it stands in, which reading that message refuses.
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || bytes[first] != '\x0B') {
    SplitPlain(bytes, parts);
    return parts;
  }
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t open = bytes.find('\x0B', pos);
    const std::string_view between =
        bytes.substr(pos, (open == std::string_view::npos ? bytes.size() : open) - pos);
    if (!IsBlank(between)) SplitPlain(between, parts);
    if (open == std::string_view::npos) break;
    // A frame ends with 0x1C 0x0D; a 0x1C followed by anything but a line end, blanks before
    // the next frame or the end of the file stands inside the message, which reading it refuses.
    std::size_t close = bytes.find('\x1C', open + 1);
    while (close != std::string_view::npos) {
      const std::size_t next = bytes.find_first_not_of(" \t\r\n", close + 1);
      if (next == std::string_view::npos || bytes[next] == '\x0B' ||
          (close + 1 < bytes.size() && (bytes[close + 1] == '\r' || bytes[close + 1] == '\n')))
        break;
      close = bytes.find('\x1C', close + 1);
    }
    // A frame begun again before its end: the sender gave the first up, and it goes alone.
    if (const std::size_t again = bytes.find('\x0B', open + 1);
        again != std::string_view::npos && (close == std::string_view::npos || again < close)) {
      parts.push_back(bytes.substr(open, again - open));
      pos = again;
      continue;
    }
    if (close == std::string_view::npos) {
      // No end of frame: the part keeps its start byte, and reading it says it is incomplete.
      parts.push_back(bytes.substr(open));
      break;
    }
    parts.push_back(bytes.substr(open + 1, close - open - 1));
    pos = close + 1;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
  }
  return parts;
}

std::optional<Hl7Charset> Hl7CharsetOf(std::string_view declared) {
  const std::string_view name = TrimSpace(declared);
  if (name.empty() || EqualsIgnoringCase(name, "UNICODE UTF-8") ||
      EqualsIgnoringCase(name, "UTF-8") || EqualsIgnoringCase(name, "UTF8"))
    return Hl7Charset::kUtf8;
  if (EqualsIgnoringCase(name, "ASCII")) return Hl7Charset::kAscii;
  if (EqualsIgnoringCase(name, "8859/1") || EqualsIgnoringCase(name, "ISO-8859-1") ||
      EqualsIgnoringCase(name, "ISO 8859-1"))
    return Hl7Charset::kLatin1;
  return std::nullopt;
}

std::string EncodeHl7Text(std::string_view utf8, Hl7Charset charset) {
  if (charset == Hl7Charset::kUtf8) return std::string(utf8);
  const unsigned highest = charset == Hl7Charset::kLatin1 ? 0xFF : 0x7F;
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto lead = static_cast<unsigned char>(utf8.front());
    const std::size_t n = lead < 0x80 ? 1 : Utf8SequenceLength(utf8);
    unsigned code = n <= 1 ? lead : lead & (0xFFu >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) code = (code << 6) | (utf8[k] & 0x3F);
    out += n == 0 || code > highest ? '?' : static_cast<char>(code);
    utf8.remove_prefix(n == 0 ? 1 : n);
  }
  return out;
}

}  // namespace vantora::lis
