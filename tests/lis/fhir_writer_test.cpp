// The FHIR bundle of results: entries and their references, codes, quantities, flags, ranges,
// statuses and derivations, read back as JSON.
#include "lis/fhir_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export_cases.h"

namespace vantora::lis {
namespace {

using Json = nlohmann::json;
using lis_test::ExportCase;
using lis_test::ExportCases;
using lis_test::RecordOf;

constexpr std::time_t kNow = 1741942800;  // 2025-03-14 09:00 UTC

FhirOptions Fixed() {
  FhirOptions o;
  o.now = kNow;
  o.uuid_seed = 42;
  return o;
}

// The resources of a bundle by their fullUrl, and the fullUrls of each type in order.
struct Entries {
  std::map<std::string, Json> by_url;
  std::map<std::string, std::vector<std::string>> of_type;
};

Entries Index(const Json& bundle) {
  Entries e;
  for (const Json& entry : bundle.at("entry")) {
    const std::string url = entry.at("fullUrl");
    EXPECT_TRUE(e.by_url.emplace(url, entry.at("resource")).second) << "fullUrl twice: " << url;
    e.of_type[entry.at("resource").at("resourceType")].push_back(url);
  }
  return e;
}

// Every {"reference": …} anywhere under `j`.
void CollectReferences(const Json& j, std::vector<std::string>* out) {
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      if (key == "reference" && value.is_string()) out->push_back(value);
      CollectReferences(value, out);
    }
  } else if (j.is_array()) {
    for (const Json& v : j) CollectReferences(v, out);
  }
}

std::string OwnCode(const Json& observation) {
  for (const Json& c : observation.at("code").at("coding"))
    if (c.at("system") == kOwnSystem) return c.at("code");
  return "";
}

class FhirWriter : public testing::TestWithParam<ExportCase> {};

TEST_P(FhirWriter, BundleSaysWhatTheResultsSay) {
  const CaseResults c = CollectResults(RecordOf(GetParam()), {});
  const Json bundle = Json::parse(WriteFhirBundle({c}, Fixed()));
  EXPECT_EQ(bundle.at("resourceType"), "Bundle");
  EXPECT_EQ(bundle.at("type"), "collection");
  EXPECT_EQ(bundle.at("timestamp"), "2025-03-14T09:00:00+00:00");
  const Entries e = Index(bundle);

  // Full URLs are version 4 UUIDs, and every reference points at one of them.
  const std::regex uuid(
      "urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const auto& [url, resource] : e.by_url) EXPECT_TRUE(std::regex_match(url, uuid)) << url;
  std::vector<std::string> refs;
  CollectReferences(bundle, &refs);
  EXPECT_FALSE(refs.empty());
  for (const std::string& r : refs) EXPECT_EQ(e.by_url.count(r), 1u) << r << " does not resolve";

  ASSERT_EQ(e.of_type.at("Patient").size(), 1u);
  ASSERT_EQ(e.of_type.at("Specimen").size(), 2u);
  ASSERT_EQ(e.of_type.at("DiagnosticReport").size(), 1u);
  const std::vector<std::string>& observations = e.of_type.at("Observation");
  ASSERT_EQ(observations.size(), c.values.size());

  const char* status = c.status == ResultStatus::kFinal     ? "final"
                       : c.status == ResultStatus::kAmended ? "amended"
                                                            : "preliminary";
  const std::string csf = e.of_type.at("Specimen")[0], serum = e.of_type.at("Specimen")[1];
  EXPECT_EQ(e.by_url.at(csf).at("type").at("coding")[0].at("code"), "258450006");
  EXPECT_EQ(e.by_url.at(serum).at("type").at("coding")[0].at("code"), "119364003");
  std::map<std::string, std::string> url_of_field;
  for (std::size_t i = 0; i < observations.size(); ++i)
    url_of_field[OwnCode(e.by_url.at(observations[i]))] = observations[i];

  for (std::size_t i = 0; i < c.values.size(); ++i) {
    const ResultValue& v = c.values[i];
    const Json& o = e.by_url.at(observations[i]);
    SCOPED_TRACE(std::string(v.code->field));
    EXPECT_EQ(o.at("status"), status);
    EXPECT_EQ(o.at("subject").at("reference"), e.of_type.at("Patient")[0]);
    // LOINC first where LOINC has the value; the own code always.
    const Json& coding = o.at("code").at("coding");
    ASSERT_EQ(coding.size(), v.code->loinc.empty() ? 1u : 2u);
    if (!v.code->loinc.empty()) {
      EXPECT_EQ(coding[0].at("system"), "http://loinc.org");
      EXPECT_EQ(coding[0].at("code"), std::string(v.code->loinc));
    }
    EXPECT_EQ(coding.back().at("system"), "urn:vantora:csf-result");
    EXPECT_EQ(coding.back().at("code"), std::string(v.code->field));
    // The value as printed, in UCUM.
    const Json& q = o.at("valueQuantity");
    EXPECT_DOUBLE_EQ(q.at("value").get<double>(), v.value);
    EXPECT_EQ(q.at("value").is_number_integer(), v.text.find('.') == std::string::npos) << v.text;
    EXPECT_EQ(q.at("system"), "http://unitsofmeasure.org");
    EXPECT_EQ(q.at("code"), std::string(v.code->ucum));
    // Flag and range only where the results have them.
    if (v.flag == ResultFlag::kNone) {
      EXPECT_FALSE(o.contains("interpretation"));
    } else {
      const Json& code = o.at("interpretation")[0].at("coding")[0];
      EXPECT_EQ(code.at("system"),
                "http://terminology.hl7.org/CodeSystem/v3-ObservationInterpretation");
      EXPECT_EQ(code.at("code"), v.flag == ResultFlag::kHigh  ? "H"
                                 : v.flag == ResultFlag::kLow ? "L"
                                                              : "N");
    }
    EXPECT_EQ(o.contains("referenceRange"), !v.range.empty());
    if (!v.range.empty()) {
      const Json& r = o.at("referenceRange")[0];
      if (v.range.high_exclusive) {
        EXPECT_EQ(r.at("text"), "< " + v.range.high_text);
        EXPECT_FALSE(r.contains("high"));
      } else {
        EXPECT_EQ(r.contains("low"), v.range.low.has_value());
        if (v.range.high) {
          EXPECT_DOUBLE_EQ(r.at("high").at("value").get<double>(), *v.range.high);
        }
      }
    }
    // Specimen by the code table; derived values point at what they come from.
    if (v.code->specimen == Specimen::kCsf) {
      EXPECT_EQ(o.at("specimen").at("reference"), csf);
    }
    if (v.code->specimen == Specimen::kSerum) {
      EXPECT_EQ(o.at("specimen").at("reference"), serum);
    }
    if (v.code->specimen == Specimen::kPair) {
      EXPECT_FALSE(o.contains("specimen"));
    }
    std::vector<std::string> want_from;
    for (std::string_view f : v.derived_from) want_from.push_back(url_of_field.at(std::string(f)));
    std::vector<std::string> from;
    if (o.contains("derivedFrom"))
      for (const Json& ref : o.at("derivedFrom")) from.push_back(ref.at("reference"));
    EXPECT_EQ(from, want_from);
  }

  const Json& report = e.by_url.at(e.of_type.at("DiagnosticReport")[0]);
  EXPECT_EQ(report.at("status"), status);
  EXPECT_EQ(report.at("identifier")[0].at("value"), c.case_number);
  std::vector<std::string> results;
  for (const Json& ref : report.at("result")) results.push_back(ref.at("reference"));
  EXPECT_EQ(results, observations);
  std::string conclusion;
  for (const std::string& line : c.notes) conclusion += (conclusion.empty() ? "" : "\n") + line;
  EXPECT_EQ(report.value("conclusion", ""), conclusion);
}

INSTANTIATE_TEST_SUITE_P(Lis, FhirWriter, testing::ValuesIn(ExportCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FhirWriterBundle, PatientSpecimensAndTimes) {
  const CaseResults full = CollectResults(RecordOf(ExportCases()[0]), {});
  const CaseResults escapes = CollectResults(RecordOf(ExportCases()[2]), {});
  const Json bundle = Json::parse(WriteFhirBundle({full, escapes}, Fixed()));
  const Entries e = Index(bundle);
  ASSERT_EQ(e.of_type.at("Patient").size(), 2u);
  const Json& jane = e.by_url.at(e.of_type.at("Patient")[0]);
  EXPECT_EQ(jane.at("name")[0].at("family"), "Doe");
  EXPECT_EQ(jane.at("name")[0].at("given"), Json({"Jane"}));
  EXPECT_EQ(jane.at("gender"), "female");
  EXPECT_EQ(jane.at("birthDate"), "1980-05-02");
  const Json& other = e.by_url.at(e.of_type.at("Patient")[1]);
  EXPECT_EQ(other.at("name")[0].at("text"), "Müller^Groß|Öz, Zoë&Jo~Ann\\Ü");
  EXPECT_EQ(other.at("gender"), "other");
  EXPECT_FALSE(other.contains("birthDate"));

  const Json& csf = e.by_url.at(e.of_type.at("Specimen")[0]);
  EXPECT_EQ(csf.at("accessionIdentifier").at("value"), "S-25-0042");
  EXPECT_EQ(csf.at("collection").at("collectedDateTime"), "2025-03-14T09:30:00+00:00");
  const Json& serum = e.by_url.at(e.of_type.at("Specimen")[1]);
  EXPECT_EQ(serum.at("collection").at("collectedDateTime"), "2025-03-14T09:40:00+00:00");
  // The serum's values at the time the serum was drawn, the others at the puncture.
  std::map<std::string, std::string> at;
  for (const std::string& url : e.of_type.at("Observation")) {
    const Json& o = e.by_url.at(url);
    if (o.at("subject").at("reference") != e.of_type.at("Patient")[0]) continue;
    at[OwnCode(o)] = o.at("effectiveDateTime");
    EXPECT_EQ(o.at("issued"), "2025-03-14T12:00:00+00:00");
  }
  EXPECT_EQ(at.at("ALB_S"), "2025-03-14T09:40:00+00:00");
  EXPECT_EQ(at.at("ALB_C"), "2025-03-14T09:30:00+00:00");
  EXPECT_EQ(at.at("ALB_Q"), "2025-03-14T09:30:00+00:00");
  // The sparse case has no time, name or sample number: nothing empty is written.
  const Json sparse =
      Json::parse(WriteFhirBundle({CollectResults(RecordOf(ExportCases()[1]), {})}, Fixed()));
  const std::string text = sparse.dump();
  EXPECT_EQ(text.find("\"\""), std::string::npos) << text;
  EXPECT_EQ(text.find("collection\":"), std::string::npos);
  EXPECT_EQ(text.find("accessionIdentifier"), std::string::npos);
}

// Only the specimens values were measured in are listed: CSF alone here.
TEST(FhirWriterBundle, OnlySpecimensWithValues) {
  const ExportCase csf_only{
      "CsfOnly", {{"CSF_ITEM_ID", "105"}, {"Satzart", "1"}, {"ALB_C", "220"}, {"Cell_Count", "3"}}};
  const Json bundle =
      Json::parse(WriteFhirBundle({CollectResults(RecordOf(csf_only), {})}, Fixed()));
  const Entries e = Index(bundle);
  ASSERT_EQ(e.of_type.at("Specimen").size(), 1u);
  const std::string csf = e.of_type.at("Specimen")[0];
  EXPECT_EQ(e.by_url.at(csf).at("type").at("coding")[0].at("code"), "258450006");
  const Json& report = e.by_url.at(e.of_type.at("DiagnosticReport")[0]);
  ASSERT_EQ(report.at("specimen").size(), 1u);
  EXPECT_EQ(report.at("specimen")[0].at("reference"), csf);
}

TEST(FhirWriterBundle, UuidsDifferFromRunToRun) {
  const CaseResults c = CollectResults(RecordOf(ExportCases()[1]), {});
  FhirOptions o;
  o.now = kNow;
  const Json a = Json::parse(WriteFhirBundle({c}, o));
  const Json b = Json::parse(WriteFhirBundle({c}, o));
  EXPECT_NE(a.at("identifier").at("value"), b.at("identifier").at("value"));
  EXPECT_NE(a.at("entry")[0].at("fullUrl"), b.at("entry")[0].at("fullUrl"));
  // An empty export is still a bundle.
  const Json empty = Json::parse(WriteFhirBundle({}, o));
  EXPECT_EQ(empty.at("type"), "collection");
  EXPECT_FALSE(empty.contains("entry"));
}

}  // namespace
}  // namespace vantora::lis
