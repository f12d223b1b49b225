// HL7 v2 messages as text: the delimiters, escaping for writers, and a parsed message for
// readers (segments -> fields -> repetitions -> components -> subcomponents).
//
// Text inside a parsed message is UTF-8 with every escape sequence decoded; a message in
// ISO 8859-1 (MSH-18 "8859/1") is converted on reading. Positions are counted as HL7 counts
// them: fields, components, subcomponents and repetitions from 1; in MSH, field 1 is the field
// separator itself and field 2 the encoding characters, so MSH-10 is the control ID.
//
// Nothing here knows what a segment means; the result mapping (oru_mapping.h) does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vantora::lis {

// The separators a message declares in MSH-1 and MSH-2. Writers use the defaults.
struct Hl7Delimiters {
  char field = '|';
  char component = '^';
  char repetition = '~';
  char escape = '\\';
  char subcomponent = '&';
  char truncation = '\0';  // only when MSH-2 declares a fifth character; '\0': none
};

// `text` as it may stand in a field, component or subcomponent: the delimiters and the escape
// character written as \F\ \S\ \R\ \T\ \E\, every line break (CR LF, LF or CR) as \.br\, and
// other control characters as \Xhh\ — a raw CR would end the segment, and 0x0B or 0x1C would
// break the MLLP frame around the message. UTF-8 text stays as it is.
std::string EscapeHl7(std::string_view text, const Hl7Delimiters& delimiters = {});

// One segment: its name and its non-empty values with their positions.
class Hl7Segment {
 public:
  std::string_view name() const { return name_; }

  // The decoded text at a position; "" when the position is empty or absent. The HL7 null
  // value "" (two quotation marks) reads as empty.
  std::string_view Value(int field, int component = 1, int subcomponent = 1,
                         int repetition = 1) const;
  // How many repetitions field `field` has (0 when it is empty).
  int Repetitions(int field) const;
  // The number of the last field that holds anything (0 when none).
  int FieldCount() const;

 private:
  friend class Hl7Parser;
  struct Leaf {
    std::uint16_t field, repetition, component, subcomponent;
    std::string text;
  };
  std::string name_;
  std::vector<Leaf> leaves_;  // in order of position; only non-empty values
};

struct Hl7Message {
  Hl7Delimiters delimiters;
  std::string charset;  // MSH-18 as declared ("" when not declared)
  std::vector<Hl7Segment> segments;

  // The first segment named `name`, or nullptr.
  const Hl7Segment* Find(std::string_view name) const;
  const Hl7Segment& header() const { return segments.front(); }  // MSH, always present
  std::string_view ControlId() const { return header().Value(10); }
  // MSH-9: message code and trigger event ("ORU", "R01").
  std::string_view MessageCode() const { return header().Value(9, 1); }
  std::string_view TriggerEvent() const { return header().Value(9, 2); }
};

// The largest message read unless told otherwise: results for one order are a few kilobytes.
inline constexpr std::size_t kDefaultMaxHl7Bytes = std::size_t{1} << 20;

// Parses one message. Segments end with CR; LF and CR LF are taken as well, and empty lines
// are skipped. Character sets: ASCII, UNICODE UTF-8 (also written UTF-8), 8859/1; without
// MSH-18 the text must be UTF-8. Error (kInvalidInput) with the reason in plain words for a
// message above `max_bytes`, one that does not start with MSH, bad delimiters, a line that is
// no segment, a malformed escape, text not in its character set, an unknown character set, a
// byte that frames MLLP messages (0x0B, 0x1C) inside it; kNotFound for an empty MSH-9 or
// MSH-10, fields every message must fill.
Result<Hl7Message> ParseHl7(std::string_view bytes, std::size_t max_bytes = kDefaultMaxHl7Bytes);

// The character sets MSH-18 may declare that this reader takes (HL7 names more; laboratory
// systems send these).
enum class Hl7Charset { kUtf8, kAscii, kLatin1 };
// The set a declared name (MSH-18: "UNICODE UTF-8", "8859/1", "ASCII" ..., any case; none is
// UTF-8) stands for; nullopt for a set not read here.
std::optional<Hl7Charset> Hl7CharsetOf(std::string_view declared);
// UTF-8 text in `charset`: a letter the set has no code for, or a byte that is no UTF-8,
// becomes '?'.
std::string EncodeHl7Text(std::string_view utf8, Hl7Charset charset);

// The messages in a file or stream: each in an MLLP frame (0x0B ... 0x1C 0x0D) when the stream
// starts with one (after blanks), or else one after another, each starting at a segment that begins
// with MSH. Batch envelopes (FHS, BHS, BTS, FTS segments) and a UTF-8 byte order mark are left out.
// The parts are views into `bytes`; text before the first MSH that is not an envelope is returned
// as a part of its own so that the caller rejects it with a reason rather than dropping it.
std::vector<std::string_view> SplitHl7Stream(std::string_view bytes);

}  // namespace vantora::lis
