// FHIR R4 results out: one Bundle of type "collection" that holds, for each case, its Patient,
// one Specimen for the CSF and one for the serum, one Observation per value (result_set.h) and a
// DiagnosticReport that lists them and carries the report's words as its conclusion.
//
// Every entry has a fullUrl "urn:uuid:…" and the resources point at each other by those URLs,
// so the bundle stands on its own. Observations are coded with LOINC where LOINC has the value
// and always with the program's own code system (the field name), so a receiver that knows
// either finds the value; values are UCUM quantities; a quotient or index lists the
// Observations it is computed from in derivedFrom. Statuses follow the report: a draft or a
// validated report is "preliminary", a released one "final", an amended one "amended".
//
// Date-times carry the offset of the machine's time zone, as FHIR requires of a time of day.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "lis/result_set.h"

namespace vantora::lis {

inline constexpr std::string_view kSnomedSystem = "http://snomed.info/sct";
inline constexpr std::string_view kUcumSystem = "http://unitsofmeasure.org";
inline constexpr std::string_view kInterpretationSystem =
    "http://terminology.hl7.org/CodeSystem/v3-ObservationInterpretation";
// The identifier system of the program's case numbers (DiagnosticReport.identifier).
inline constexpr std::string_view kCaseNumberSystem = "urn:vantora:case-number";

struct FhirOptions {
  std::optional<std::time_t> now;  // the bundle's timestamp; none: the system clock
  // Seed of the UUIDs; 0: from the system's random source, so that two exports never share one.
  std::uint64_t uuid_seed = 0;
};

// The bundle of `cases` as JSON text (UTF-8, two-space indent, ending with a line break).
// Invalid UTF-8 in a record's text becomes U+FFFD.
std::string WriteFhirBundle(const std::vector<CaseResults>& cases, const FhirOptions& options = {});

}  // namespace vantora::lis
