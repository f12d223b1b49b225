/*
 * Builds one HL7 v2.5.1 ORU^R01 message as text from one case's results. Each segment is put
 * together in a local Segment that stores its fields by HL7 number, already escaped when they are
 * set. Helpers format components, date-times, status, sex and flag codes, and the OBX and SPM
 * segments. WriteOruR01 assembles MSH, PID, ORC, OBR, the NTE lines, one OBX per value and the two
 * SPM, then joins the segments with the chosen segment end. ControlIds pairs a prefix drawn once
 * with a counter that rises on each call.
 */
#include "lis/hl7_writer.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <vector>

#include "lis/hl7_message.h"

namespace vantora::lis {

namespace {

constexpr std::string_view kUcumHl7 = "UCUM";
constexpr std::string_view kSnomedHl7 = "SCT";
constexpr std::string_view kSpecimenTypeTable = "HL70487";

// One segment under construction: fields by their HL7 number, each already escaped and joined
// from its components.
class Segment {
 public:
  explicit Segment(std::string_view name) : name_(name) {}
  Segment& Set(std::size_t field, std::string value) {
    // Setting field 9 on a new segment grows the vector to 10 entries; the fields never set stay
    // empty and come out as adjacent separators.
    if (fields_.size() <= field) fields_.resize(field + 1);
    fields_[field] = std::move(value);
    return *this;
  }
  // "NAME|f1|f2…" up to the last field that holds anything; MSH starts at field 2, since its
  // field 1 is the separator that follows its name.
  std::string Text() const {
    // Trailing empty fields are cut, so a segment with fields 1 and 3 set reads "OBX|1||x".
    std::size_t end = fields_.size();
    while (end > 0 && fields_[end - 1].empty()) --end;
    std::string text = name_;
    // For MSH the "|" written before field 2 is itself field 1, giving "MSH|^~\&|…".
    for (std::size_t f = name_ == "MSH" ? 2 : 1; f < end; ++f) text += "|" + fields_[f];
    return text;
  }

 private:
  std::string name_;
  std::vector<std::string> fields_;
};

// Components joined with '^', each escaped; empty ones at the end left out.
std::string Components(std::initializer_list<std::string_view> parts) {
  std::vector<std::string> escaped;
  for (std::string_view p : parts) escaped.push_back(EscapeHl7(p));
  while (!escaped.empty() && escaped.back().empty()) escaped.pop_back();
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) text += (i ? "^" : "") + escaped[i];
  return text;
}

// "202503140930+0100", with seconds when `seconds`.
std::string DateTime(const LocalTime& t, bool seconds) {
  char text[32];
  // The sign is written apart from the magnitude: an offset of -90 minutes gives "-0130", one of
  // 60 gives "+0100".
  const int offset = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
  if (seconds) {
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%c%02d%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.offset_minutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
  } else {
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%c%02d%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  }
  return text;
}

// An absent time yields an empty field, which Segment::Text drops when it is the last field.
std::string DateTime(const std::optional<LocalTime>& t) { return t ? DateTime(*t, false) : ""; }

const char* StatusCode(ResultStatus s) {
  switch (s) {
    case ResultStatus::kFinal:
      return "F";
    case ResultStatus::kAmended:
      return "C";
    case ResultStatus::kPreliminary:
      break;
  }
  // Preliminary and any value not matched above are both sent as P.
  return "P";
}

// HL7 table 0001; "diverse" is O (other), the nearest of 2.5.1's codes.
const char* SexCode(std::string_view sex) {
  if (sex == "f") return "F";
  if (sex == "m") return "M";
  if (sex == "x") return "O";
  return "";
}

std::string CodeOf(const ResultCode& c) {
  // Without LOINC only the program's own triplet is written; with it, LOINC comes first and the
  // own code follows as the alternate triplet in components 4 to 6.
  if (c.loinc.empty()) return Components({c.field, c.display, kOwnHl7});
  return Components({c.loinc, c.display, kLoincHl7, c.field, c.display, kOwnHl7});
}

Segment Obx(std::size_t set_id, const ResultValue& v, const CaseResults& c) {
  const ResultCode& code = *v.code;
  Segment obx("OBX");
  obx.Set(1, std::to_string(set_id))
      .Set(2, "NM")
      .Set(3, CodeOf(code))
      .Set(5, v.text)
      .Set(6, Components({code.ucum, code.ucum, kUcumHl7}))
      .Set(7, EscapeHl7(Hl7RangeText(v.range)))
      .Set(8, Hl7FlagCode(v.flag))
      .Set(11, StatusCode(c.status))
      .Set(14, DateTime(code.specimen == Specimen::kSerum ? c.serum_at : c.puncture_at));
  return obx;
}

Segment Spm(std::size_t set_id, const SampleType& type, const std::optional<LocalTime>& at) {
  Segment spm("SPM");
  spm.Set(1, std::to_string(set_id))
      .Set(4, Components({type.snomed, type.snomed_display, kSnomedHl7, type.hl7, type.hl7_display,
                          kSpecimenTypeTable}))
      .Set(17, DateTime(at));
  return spm;
}

std::string RandomPrefix(std::uint64_t seed) {
  // A seed of 0 means two 32-bit draws from the system source, combined into 64 bits.
  if (seed == 0) {
    std::random_device device;
    seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  std::mt19937_64 engine(seed);
  char text[16];
  // Only the low 48 bits are kept, printed as exactly 12 zero-padded hex digits.
  std::snprintf(text, sizeof text, "%012llx",
                static_cast<unsigned long long>(engine() & 0xFFFFFFFFFFFFull));
  return text;
}

}  // namespace

const char* Hl7FlagCode(ResultFlag flag) {
  switch (flag) {
    case ResultFlag::kHigh:
      return "H";
    case ResultFlag::kLow:
      return "L";
    case ResultFlag::kNormal:
      return "N";
    case ResultFlag::kNone:
      break;
  }
  return "";
}

std::string Hl7RangeText(const ResultRange& r) {
  // An exclusive upper bound wins over everything else, e.g. "<6.10".
  if (r.high_exclusive) return "<" + r.high_text;
  if (r.low && r.high) return r.low_text + "-" + r.high_text;
  // OBX-7 knows "low-high", ">low" and "<high"; an upper bound that belongs to the range is
  // written as a range from 0, where every value sent (counts, concentrations, quotients,
  // indices) begins.
  if (r.high) return "0-" + r.high_text;
  // A lower bound alone, e.g. ">=150"; with neither bound the field is empty.
  if (r.low) return ">=" + r.low_text;
  return "";
}

ControlIds::ControlIds(std::uint64_t seed) : prefix_(RandomPrefix(seed)) {}

// The counter is raised before use, so the first ID ends in "-1".
std::string ControlIds::Next() { return prefix_ + "-" + std::to_string(++count_); }

namespace {

Segment Msh(std::string_view control_id, const LocalTime& now, const Hl7Options& options) {
  Segment msh("MSH");
  // The encoding characters are written raw; they match the default delimiters that EscapeHl7
  // escapes for.
  msh.Set(2, "^~\\&")
      .Set(3, Components({kSendingApplication}))
      .Set(4, Components({options.sending_facility}))
      .Set(7, DateTime(now, true))
      .Set(9, "ORU^R01^ORU_R01")
      .Set(10, EscapeHl7(control_id))
      .Set(11, "P")
      .Set(12, "2.5.1")
      .Set(18, "UNICODE UTF-8");
  return msh;
}

Segment Pid(const CaseResults& c) {
  Segment pid("PID");
  pid.Set(1, "1");
  // PID-3 is left empty without a case number; otherwise the number carries VANTORA as assigning
  // authority in component 4.
  if (!c.case_number.empty()) pid.Set(3, Components({c.case_number, "", "", kSendingApplication}));
  pid.Set(5, Components({c.family, c.given}));
  if (c.born) {
    char born[16];
    std::snprintf(born, sizeof born, "%04d%02d%02d", c.born->year, c.born->month, c.born->day);
    pid.Set(7, born);
  }
  pid.Set(8, SexCode(c.sex));
  return pid;
}

}  // namespace

std::string WriteOruR01(const CaseResults& c, std::string_view control_id,
                        const Hl7Options& options) {
  // One time serves both MSH-7 and the OBR-22 fallback, so the two agree.
  const LocalTime now = LocalTimeOf(options.now.value_or(std::time(nullptr)));
  std::vector<Segment> segments{Msh(control_id, now, options), Pid(c)};

  const std::string placer = Components({c.sample_no});
  const std::string filler =
      c.case_number.empty() ? "" : Components({c.case_number, kSendingApplication});
  const std::string requester = Components({"", c.requester});
  Segment orc("ORC");
  orc.Set(1, "RE").Set(2, placer).Set(3, filler).Set(5, "CM").Set(12, requester);
  segments.push_back(orc);

  Segment obr("OBR");
  obr.Set(1, "1")
      .Set(2, placer)
      .Set(3, filler)
      .Set(4, Components({"CSF_PROTEIN", "CSF protein analysis", kOwnHl7}))
      .Set(7, DateTime(c.puncture_at))
      .Set(13, EscapeHl7(c.question))
      .Set(16, requester)
      .Set(22, c.released_at ? DateTime(*c.released_at, false) : DateTime(now, true))
      .Set(25, StatusCode(c.status));
  segments.push_back(obr);

  // NTE-4 tells the laboratory's comment (a remark, table 0364) from the interpretation the
  // program words, which a reader of this program computes anew.
  std::size_t set_id = 0;
  // The last comment_lines notes are the laboratory's remarks and the rest are interpretation:
  // with 5 notes and 2 comment lines, NTE 1 to 3 are INTERP and 4 to 5 RE. The min keeps words at
  // 0 rather than wrapping when comment_lines exceeds the note count.
  const std::size_t words = c.notes.size() - std::min(c.comment_lines, c.notes.size());
  for (const std::string& line : c.notes) {
    Segment nte("NTE");
    ++set_id;
    nte.Set(1, std::to_string(set_id))
        .Set(2, "L")
        .Set(3, EscapeHl7(line))
        .Set(4, set_id <= words
                    ? Components({kInterpretationNote, "Interpretation by the program", kOwnHl7})
                    : Components({"RE", "Remark", "HL70364"}));
    segments.push_back(nte);
  }
  // OBX set IDs count from 1 again, separately from the NTE numbering.
  set_id = 0;
  for (const ResultValue& v : c.values) segments.push_back(Obx(++set_id, v, c));
  segments.push_back(Spm(1, kCsfSample, c.puncture_at));
  // Both SPM segments are always written; SPM-17 stays empty when the serum time is absent.
  segments.push_back(Spm(2, kSerumSample, c.serum_at));

  std::string message;
  // Every segment, the last included, is followed by segment_end.
  for (const Segment& s : segments) message += s.Text() + options.segment_end;
  return message;
}

}  // namespace vantora::lis
