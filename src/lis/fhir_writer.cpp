/*
 * Turns a list of case results into one FHIR Bundle of type collection and serialises it as
 * indented JSON text. WriteFhirBundle creates one UuidSource, which names the bundle and then
 * every resource of every case. For each case, a CaseWriter first assigns a urn:uuid URL to the
 * patient, both specimens, the report and each value. It then appends the Patient, the specimens
 * that hold measured values, one Observation per value and a DiagnosticReport, so the references
 * between them resolve inside the bundle. A nonzero seed in the options makes the UUIDs repeat
 * from run to run.
 */
#include "lis/fhir_writer.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

namespace vantora::lis {

namespace {

using Json = nlohmann::ordered_json;  // members in the order written, resourceType first

constexpr std::string_view kObservationCategorySystem =
    "http://terminology.hl7.org/CodeSystem/observation-category";
constexpr std::string_view kDiagnosticServiceSystem =
    "http://terminology.hl7.org/CodeSystem/v2-0074";
constexpr std::string_view kLaboratoryReportLoinc = "11502-2";

// Random (version 4) UUIDs.
class UuidSource {
 public:
  // A seed of zero asks for a random seed; any other seed yields the same UUID sequence every
  // time.
  explicit UuidSource(std::uint64_t seed) : engine_(seed ? seed : RandomSeed()) {}

  std::string Next() {
    std::uint64_t hi = engine_(), lo = engine_();
    // Bits 12 to 15 of hi become the first hex digit of the third group, which is forced to 4.
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    // The top two bits of lo become 10, so the fourth group starts with 8, 9, a or b.
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
    char text[37];
    // All 128 bits are printed as 8-4-4-4-12 hex digits, 36 characters plus the terminator, which
    // fill text[37]. hi gives the first three groups, the top 16 bits of lo give the fourth, and
    // its low 48 bits give the last.
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return "urn:uuid:" + std::string(text);
  }

 private:
  static std::uint64_t RandomSeed() {
    std::random_device device;
    // std::random_device yields unsigned int, so one draw is shifted into the upper half and the
    // next is XORed in.
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  std::mt19937_64 engine_;
};

std::string TwoDigits(int v) {
  char text[12];  // room for any int, so that the compiler sees nothing cut
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// "2025-03-14T09:30:00+01:00"
std::string DateTimeText(const LocalTime& t) {
  char text[40];
  // The sign is printed apart from the magnitude, because dividing a negative offset loses the
  // sign for offsets under an hour: -30 alone gives -30 / 60 = 0. Done this way, -30 gives
  // "-00:30" and -90 gives "-01:30".
  const int offset = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%s:%s", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.offset_minutes < 0 ? '-' : '+',
                TwoDigits(offset / 60).c_str(), TwoDigits(offset % 60).c_str());
  return text;
}

Json Reference(const std::string& url) { return Json{{"reference", url}}; }

// Preliminary, and any value the switch does not name, end at the final return.
const char* StatusText(ResultStatus s) {
  switch (s) {
    case ResultStatus::kFinal:
      return "final";
    case ResultStatus::kAmended:
      return "amended";
    case ResultStatus::kPreliminary:
      break;
  }
  return "preliminary";
}

// A number as printed: a count or a bound written without decimals stays a whole number in the
// JSON ("12", not "12.0").
Json Number(double value, std::string_view printed) {
  // The bounds keep the cast inside the range where a double holds every integer exactly and the
  // conversion to int64_t is defined; NaN fails them and stays a double. Example: 12.0 printed
  // "12" becomes 12, while 12.0 printed "12.0" stays 12.0.
  if (printed.find('.') == std::string_view::npos && value >= -9e15 && value <= 9e15)
    return static_cast<std::int64_t>(value);
  return value;
}

Json Quantity(Json value, std::string_view ucum) {
  return Json{{"value", std::move(value)},
              {"unit", std::string(ucum)},
              {"system", std::string(kUcumSystem)},
              {"code", std::string(ucum)}};
}

Json CodeOf(const ResultCode& c) {
  // The LOINC coding comes first when the entry has one. The own-system coding, whose code is the
  // field name, is always added, so every value can be resolved back to its field.
  Json coding = Json::array();
  if (!c.loinc.empty()) {
    coding.push_back({{"system", std::string(kLoincSystem)},
                      {"code", std::string(c.loinc)},
                      {"display", std::string(c.display)}});
  }
  coding.push_back({{"system", std::string(kOwnSystem)},
                    {"code", std::string(c.field)},
                    {"display", std::string(c.display)}});
  return Json{{"coding", coding}, {"text", std::string(c.display)}};
}

Json InterpretationOf(ResultFlag flag) {
  // Any flag other than high or low is reported as normal; the caller skips kNone beforehand.
  const char* code = "N";
  const char* display = "Normal";
  if (flag == ResultFlag::kHigh) {
    code = "H";
    display = "High";
  } else if (flag == ResultFlag::kLow) {
    code = "L";
    display = "Low";
  }
  return Json::array({{{"coding", Json::array({{{"system", std::string(kInterpretationSystem)},
                                                {"code", code},
                                                {"display", display}}})}}});
}

// A range FHIR can state as bounds (inclusive, as FHIR reads them); an exclusive cut-off is said
// in words, since a bound would count the cut-off itself as normal.
Json RangeOf(const ResultRange& range, std::string_view ucum) {
  Json r = Json::object();
  // An exclusive cut-off returns a text-only range and ignores any low bound; for example, a
  // high_text of 5 gives "< 5".
  if (range.high_exclusive) {
    r["text"] = "< " + range.high_text;
    return Json::array({r});
  }
  if (range.low) r["low"] = Quantity(Number(*range.low, range.low_text), ucum);
  if (range.high) r["high"] = Quantity(Number(*range.high, range.high_text), ucum);
  return Json::array({r});
}

// The resources of one case, appended to `entries`.
class CaseWriter {
 public:
  // The writer holds references only, so the case, the shared UUID source and the entry array must
  // outlive Write.
  CaseWriter(const CaseResults& c, UuidSource& uuids, Json& entries)
      : c_(c), uuids_(uuids), entries_(entries) {}

  void Write() {
    // All URLs are drawn before any resource is built, so each Observation's derivedFrom and the
    // report's result list can refer to observations written before or after them. The draw order
    // of patient, CSF, serum, report and then values is fixed, which keeps seeded output stable.
    // Specimen URLs are drawn even when that specimen is not written.
    patient_ = uuids_.Next();
    csf_ = uuids_.Next();
    serum_ = uuids_.Next();
    const std::string report = uuids_.Next();
    for (const ResultValue& v : c_.values) {
      observations_[v.code->field] = uuids_.Next();
      // Only kCsf and kSerum values mark a specimen as used; pair values such as quotients do not.
      has_csf_ = has_csf_ || v.code->specimen == Specimen::kCsf;
      has_serum_ = has_serum_ || v.code->specimen == Specimen::kSerum;
    }

    // A specimen is listed when values were measured in it.
    Add(patient_, PatientResource());
    if (has_csf_) Add(csf_, SpecimenResource(kCsfSample, c_.puncture_at));
    if (has_serum_) Add(serum_, SpecimenResource(kSerumSample, c_.serum_at));
    for (const ResultValue& v : c_.values)
      Add(observations_.at(v.code->field), ObservationResource(v));
    Add(report, ReportResource());
  }

 private:
  void Add(const std::string& url, Json resource) {
    entries_.push_back({{"fullUrl", url}, {"resource", std::move(resource)}});
  }

  Json PatientResource() const {
    Json p = {{"resourceType", "Patient"}};
    if (!c_.name.empty()) {
      Json name = {{"text", c_.name}};
      if (!c_.family.empty()) name["family"] = c_.family;
      if (!c_.given.empty()) name["given"] = Json::array({c_.given});
      p["name"] = Json::array({name});
    }
    if (c_.sex == "f") p["gender"] = "female";
    if (c_.sex == "m") p["gender"] = "male";
    if (c_.sex == "x") p["gender"] = "other";
    if (c_.born) p["birthDate"] = FormatDate(*c_.born);
    return p;
  }

  Json SpecimenResource(const SampleType& type, const std::optional<LocalTime>& collected) const {
    Json s = {{"resourceType", "Specimen"}};
    // Both specimens carry the same sample number as their accession identifier.
    if (!c_.sample_no.empty()) s["accessionIdentifier"] = {{"value", c_.sample_no}};
    s["type"] = {{"coding", Json::array({{{"system", std::string(kSnomedSystem)},
                                          {"code", std::string(type.snomed)},
                                          {"display", std::string(type.snomed_display)}}})},
                 {"text", std::string(type.text)}};
    s["subject"] = Reference(patient_);
    if (collected) s["collection"] = {{"collectedDateTime", DateTimeText(*collected)}};
    return s;
  }

  Json ObservationResource(const ResultValue& v) const {
    const ResultCode& code = *v.code;
    Json o = {{"resourceType", "Observation"}, {"status", StatusText(c_.status)}};
    o["category"] =
        Json::array({{{"coding", Json::array({{{"system", std::string(kObservationCategorySystem)},
                                               {"code", "laboratory"},
                                               {"display", "Laboratory"}}})}}});
    o["code"] = CodeOf(code);
    o["subject"] = Reference(patient_);
    // The serum's values were measured on the serum drawn; all others on the CSF of the puncture.
    const std::optional<LocalTime>& at =
        code.specimen == Specimen::kSerum ? c_.serum_at : c_.puncture_at;
    // Serum values take the serum draw time, and CSF and pair values take the puncture time; when
    // no time is known, the field is left out.
    if (at) o["effectiveDateTime"] = DateTimeText(*at);
    if (c_.released_at) o["issued"] = DateTimeText(*c_.released_at);
    o["valueQuantity"] = Quantity(Number(v.value, v.text), code.ucum);
    if (v.flag != ResultFlag::kNone) o["interpretation"] = InterpretationOf(v.flag);
    // Pair values get no specimen reference, since they belong to both samples.
    if (code.specimen == Specimen::kCsf) o["specimen"] = Reference(csf_);
    if (code.specimen == Specimen::kSerum) o["specimen"] = Reference(serum_);
    if (!v.range.empty()) o["referenceRange"] = RangeOf(v.range, code.ucum);
    if (!v.derived_from.empty()) {
      Json from = Json::array();
      // Every field listed in derived_from must be among this case's values; otherwise at throws
      // std::out_of_range.
      for (std::string_view field : v.derived_from)
        from.push_back(Reference(observations_.at(field)));
      o["derivedFrom"] = from;
    }
    return o;
  }

  Json ReportResource() const {
    Json d = {{"resourceType", "DiagnosticReport"}};
    if (!c_.case_number.empty())
      d["identifier"] =
          Json::array({{{"system", std::string(kCaseNumberSystem)}, {"value", c_.case_number}}});
    d["status"] = StatusText(c_.status);
    d["category"] =
        Json::array({{{"coding", Json::array({{{"system", std::string(kDiagnosticServiceSystem)},
                                               {"code", "LAB"},
                                               {"display", "Laboratory"}}})}}});
    d["code"] = {{"coding", Json::array({{{"system", std::string(kLoincSystem)},
                                          {"code", std::string(kLaboratoryReportLoinc)},
                                          {"display", "Laboratory report"}}})},
                 {"text", "CSF protein analysis"}};
    d["subject"] = Reference(patient_);
    if (c_.puncture_at) d["effectiveDateTime"] = DateTimeText(*c_.puncture_at);
    if (c_.released_at) d["issued"] = DateTimeText(*c_.released_at);
    Json specimens = Json::array();
    // The report lists a specimen under the same condition that decided whether its resource was
    // written.
    if (has_csf_) specimens.push_back(Reference(csf_));
    if (has_serum_) specimens.push_back(Reference(serum_));
    if (!specimens.empty()) d["specimen"] = specimens;
    if (!c_.values.empty()) {
      Json result = Json::array();
      for (const ResultValue& v : c_.values)
        result.push_back(Reference(observations_.at(v.code->field)));
      d["result"] = result;
    }
    if (!c_.notes.empty()) {
      std::string conclusion;
      for (const std::string& line : c_.notes)
        conclusion += (conclusion.empty() ? "" : "\n") + line;
      d["conclusion"] = conclusion;
    }
    return d;
  }

  const CaseResults& c_;
  UuidSource& uuids_;
  Json& entries_;
  std::string patient_, csf_, serum_;
  bool has_csf_ = false, has_serum_ = false;              // values were measured in it
  std::map<std::string_view, std::string> observations_;  // field -> fullUrl
};

}  // namespace

std::string WriteFhirBundle(const std::vector<CaseResults>& cases, const FhirOptions& options) {
  UuidSource uuids(options.uuid_seed);
  Json bundle = {{"resourceType", "Bundle"}};
  // The bundle's identifier is the first UUID drawn, before any case, so a seeded run numbers
  // everything the same way each time.
  bundle["identifier"] = {{"system", "urn:ietf:rfc:3986"}, {"value", uuids.Next()}};
  bundle["type"] = "collection";
  // options.now replaces the clock, which makes the timestamp reproducible.
  bundle["timestamp"] = DateTimeText(LocalTimeOf(options.now.value_or(std::time(nullptr))));
  Json entries = Json::array();
  for (const CaseResults& c : cases) CaseWriter(c, uuids, entries).Write();
  // An empty case list gives a bundle with no entry member.
  if (!entries.empty()) bundle["entry"] = std::move(entries);
  // The JSON is indented by two spaces and non-ASCII text is written as is. Invalid UTF-8 is
  // replaced by U+FFFD instead of throwing, and a newline ends the text.
  return bundle.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vantora::lis
