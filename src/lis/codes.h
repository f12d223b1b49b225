// The result codes of the laboratory-system interface: which code stands for which field of the
// case record, on which specimen, in which unit. One table serves reading (HL7 results in) and
// writing (HL7 and FHIR out), so a value written and read back lands in the field it came from.
//
// LOINC codes are given only where LOINC has the code; every other value carries a code of the
// program's own code system (the field name itself), and a laboratory may map its own codes onto
// fields in its settings ([local_codes]).
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantora::lis {

// The two samples of a case: SNOMED CT code and display, the code of HL7 table 0487 and its
// display, and a short name.
struct SampleType {
  std::string_view snomed, snomed_display;
  std::string_view hl7, hl7_display;
  std::string_view text;
};
inline constexpr SampleType kCsfSample = {"258450006", "Cerebrospinal fluid sample", "CSF",
                                          "Cerebral spinal fluid", "CSF"};
inline constexpr SampleType kSerumSample = {"119364003", "Serum specimen", "SER", "Serum", "Serum"};

// The specimen a result belongs to (HL7 table 0487: CSF, SER). Derived values (quotients,
// limits, indices) belong to the pair and carry kPair.
enum class Specimen { kCsf, kSerum, kPair };

// Coding systems.
inline constexpr std::string_view kLoincSystem = "http://loinc.org";  // FHIR system of LOINC
inline constexpr std::string_view kLoincHl7 = "LN";                   // HL7 v2 name of LOINC
// The program's own code system: the code is the field name.
inline constexpr std::string_view kOwnSystem = "urn:vantora:csf-result";
inline constexpr std::string_view kOwnHl7 = "99VAN";  // a local system, HL7's 99zzz form

// What kind of value a code stands for; the writers choose their wording and flags by it.
enum class ValueKind {
  kMeasured,  // a concentration, count or activity measured in CSF or serum
  kQuotient,  // CSF/serum quotient, stored on the x1000 scale (unit 10*-3)
  kLimit,     // upper reference limit of a quotient (x1000 scale)
  kFraction,  // intrathecal fraction in percent
  kIndex,     // a dimensionless index (IgG index, kappa index, antibody index)
};

struct ResultCode {
  // Field of the case record, e.g. "ALB_C". Derived values that the record does not hold
  // (ALB_LIM, IGG_INDEX, FLCK_INDEX, and the limits and fractions the interpretation computes)
  // carry a name of the same form; the writers compute them.
  std::string_view field;
  std::string_view loinc;  // LOINC code, "" when LOINC has none
  std::string_view display;
  Specimen specimen;
  std::string_view ucum;  // UCUM unit of the value as the record stores it
  ValueKind kind;
  bool input;  // a value a sender may deliver; derived values are recomputed, never taken
};

// Every field the interface reads or writes, in the order the writers emit them.
std::span<const ResultCode> ResultCodes();

// The entry of `field` (exact field name), or nullptr.
const ResultCode* CodeOfField(std::string_view field);

// The entry a received code stands for: a LOINC code (system "LN" or http://loinc.org, or no
// system given), a code of the program's own system (its field name, in any case), or a code of
// the laboratory's own list (`local_codes`: code -> field name, compared exactly). nullptr when
// nothing matches.
const ResultCode* CodeOfReceived(std::string_view code, std::string_view system,
                                 const std::map<std::string, std::string>& local_codes);

}  // namespace vantora::lis
