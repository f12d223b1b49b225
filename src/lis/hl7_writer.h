// HL7 v2.5.1 results out: one ORU^R01 message per case, from its results (result_set.h).
//
// The message, segment by segment:
//   MSH  sending application VANTORA, the laboratory as sending facility, the time,
//   ORU^R01^ORU_R01,
//        a control ID unique to this message, processing P, version 2.5.1, UNICODE UTF-8
//   PID  the case number (the archive holds no patient number; it is named with the assigning
//        authority VANTORA so that no receiver takes it for its own), name, date of birth, sex
//   ORC  RE: results follow; the sample number as placer order number, the case number as
//        filler order number, the requester
//   OBR  the same numbers, the panel (our own code CSF_PROTEIN), the puncture time, the requester,
//        the time the report was released (or the message written), the report's status
//   NTE  the report's words: the albumin verdict, the interpretation summary, the plausibility
//        hints, the report's comment; one line each
//   OBX  one per value: NM, coded with LOINC (LN) where LOINC has the value and always with the
//        program's own code (99VAN, the field name), the UCUM unit, the reference range, the flag
//        (H, L or N), the status and the time of the sample
//   SPM  the CSF and the serum sample with their SNOMED CT and HL7 specimen types and times
//
// Statuses: a draft or a validated report goes out as P (preliminary), a released one as F, an
// amended one as C (corrected). Reference ranges are written "150-450", "<=4", ">=150" (both
// bounds belong to the range) and "<6.10" for an index cut-off, at which the value already
// counts as raised. Text is escaped with the message's delimiters (EscapeHl7); date-times carry
// the offset of the machine's time zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "lis/result_set.h"

namespace vantora::lis {

inline constexpr std::string_view kSendingApplication = "VANTORA";
// NTE-4 of the interpretation the program words (its own code system); the laboratory's comment
// is a remark, RE of HL7 table 0364.
inline constexpr std::string_view kInterpretationNote = "INTERP";

struct Hl7Options {
  std::string sending_facility;    // MSH-4: the laboratory's name; empty: left out
  std::optional<std::time_t> now;  // MSH-7; none: the system clock
  // What ends each segment: CR, as HL7 requires. "\n" only to show a message on a terminal.
  std::string segment_end = "\r";
};

// OBX-8, the abnormal flag: "H", "L", "N"; "" for none.
const char* Hl7FlagCode(ResultFlag flag);
// OBX-7, the reference range as text, before escaping: "0.5-4", "0-7" (an upper bound that
// belongs to the range: every value sent begins at 0), ">=2" (a lower bound alone), "<6.1" (a
// limit the value must stay below); "" for none.
std::string Hl7RangeText(const ResultRange& r);

// The message of `c` with control ID `control_id` (at most 20 characters).
std::string WriteOruR01(const CaseResults& c, std::string_view control_id,
                        const Hl7Options& options = {});

// Message control IDs, unique across runs: twelve hex digits drawn once from the system's random
// source (or from `seed` when not 0), a dash and the message's running number ("3f9a1c2b7e4d-1").
class ControlIds {
 public:
  explicit ControlIds(std::uint64_t seed = 0);
  std::string Next();

 private:
  std::string prefix_;
  std::uint64_t count_ = 0;
};

}  // namespace vantora::lis
