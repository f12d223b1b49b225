// Our ORU^R01 messages read by a parser we did not write: python-hl7, under Debian's own Python
// (scripts/install-deps installs python3-hl7). Every OBX's value, unit, range and flag, the
// patient's name and the notes must come out as the results meant them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export_cases.h"
#include "lis/hl7_writer.h"
#include "support/temp_dir.h"

namespace vantora::lis {
namespace {

using Json = nlohmann::json;
using lis_test::ExportCases;
using lis_test::RecordOf;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

// Not the first python3 on the PATH: python-hl7 is installed for Debian's.
constexpr char kPython[] = "/usr/bin/python3";

TEST(Hl7ReadBack, PythonHl7ReadsWhatWeMeant) {
  TempDir dir;
  std::vector<CaseResults> cases;
  std::string file;
  ControlIds ids(7);
  Hl7Options options;
  options.sending_facility = "Neurolabor Süd";
  for (const auto& c : ExportCases()) {
    cases.push_back(CollectResults(RecordOf(c), {}));
    file += WriteOruR01(cases.back(), ids.Next(), options);
  }
  WriteBytes(dir / "results.hl7", file);

  const std::string script =
      std::string(std::getenv("VANTORA_SOURCE_DIR")) + "/tests/lis/read_oru.py";
  const std::string command =
      std::string(kPython) + " '" + script + "' '" + (dir / "results.hl7").string() + "' >'" +
      (dir / "read.json").string() + "' 2>'" + (dir / "err.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadBytes(dir / "err.txt");
  const Json read = Json::parse(ReadBytes(dir / "read.json"));
  ASSERT_EQ(read.size(), cases.size());

  std::vector<std::string> control_ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CaseResults& c = cases[i];
    const Json& m = read[i];
    SCOPED_TRACE(ExportCases()[i].name);
    EXPECT_EQ(m["sending_application"], "VANTORA");
    EXPECT_EQ(m["sending_facility"], "Neurolabor Süd");
    EXPECT_EQ(m["message_type"], "ORU^R01^ORU_R01");
    EXPECT_EQ(m["version"], "2.5.1");
    EXPECT_EQ(m["charset"], "UNICODE UTF-8");
    control_ids.push_back(m["control_id"]);
    EXPECT_EQ(m["case_number"], c.case_number);
    EXPECT_EQ(m["family"], c.family);
    EXPECT_EQ(m["given"], c.given);
    EXPECT_EQ(m["placer"], c.sample_no);
    EXPECT_EQ(m["requester"], c.requester);
    EXPECT_EQ(m["notes"], Json(c.notes));
    const std::string status = c.status == ResultStatus::kFinal     ? "F"
                               : c.status == ResultStatus::kAmended ? "C"
                                                                    : "P";
    EXPECT_EQ(m["result_status"], status);
    ASSERT_EQ(m["obx"].size(), c.values.size());
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      const ResultValue& v = c.values[k];
      const Json& obx = m["obx"][k];
      SCOPED_TRACE(std::string(v.code->field));
      EXPECT_EQ(obx["set_id"], std::to_string(k + 1));
      EXPECT_EQ(obx["type"], "NM");
      const bool loinc = !v.code->loinc.empty();
      EXPECT_EQ(obx["code"], std::string(loinc ? v.code->loinc : v.code->field));
      EXPECT_EQ(obx["system"], loinc ? "LN" : "99VAN");
      EXPECT_EQ(obx["alt_code"], loinc ? std::string(v.code->field) : "");
      EXPECT_EQ(obx["text"], std::string(v.code->display));
      EXPECT_EQ(obx["value"], v.text);
      EXPECT_DOUBLE_EQ(std::stod(obx["value"].get<std::string>()), v.value);
      EXPECT_EQ(obx["unit"], std::string(v.code->ucum));
      EXPECT_EQ(obx["unit_system"], "UCUM");
      EXPECT_EQ(obx["range"], Hl7RangeText(v.range));
      EXPECT_EQ(obx["flag"], Hl7FlagCode(v.flag));
      EXPECT_EQ(obx["status"], status);
    }
    EXPECT_EQ(m["specimens"], Json({"258450006", "119364003"}));
  }
  // Spot checks against the cases as written, not as collected: the escaped texts, the sex and
  // the statuses.
  EXPECT_EQ(read[0]["family"], "Doe");
  EXPECT_EQ(read[0]["birth"], "19800502");
  EXPECT_EQ(read[0]["sex"], "F");
  EXPECT_EQ(read[1]["result_status"], "P");
  EXPECT_EQ(read[2]["family"], "Müller^Groß|Öz");
  EXPECT_EQ(read[2]["given"], "Zoë&Jo~Ann\\Ü");
  EXPECT_EQ(read[2]["placer"], "A|B^C");
  EXPECT_EQ(read[2]["requester"], "Dr. Ä|B^C&D~E\\F");
  EXPECT_EQ(read[2]["sex"], "O");
  EXPECT_EQ(read[3]["result_status"], "C");
  EXPECT_EQ(read[3]["obx"][0]["status"], "C");
  std::sort(control_ids.begin(), control_ids.end());
  EXPECT_EQ(std::unique(control_ids.begin(), control_ids.end()), control_ids.end());
}

}  // namespace
}  // namespace vantora::lis
