// vantora-cli hl7 export and fhir export from the outside: an archive made with 'archive add',
// case numbers in, messages or a bundle out, and what goes wrong said with the right status.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/Datenmodul.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;
using vantora::test_support::CliRun;
using vantora::test_support::CliRunner;
using vantora::test_support::ReadBytes;
using vantora::test_support::TempDir;
using vantora::test_support::WriteBytes;

// Two cases; 'archive add' gives them the case numbers 100 and 101.
constexpr char kCases[] =
    "NAME,Geburtsdatum,SEX,SAMPLE_NO,PUNCTURE_AT,SERUM_AT,REQUESTER,Cell_Count,TP,ALB_C,ALB_S,"
    "IGG_C,IGG_S\n"
    "\"Doe, Jane\",1980-05-02,f,S-1,2025-03-14 09:30,2025-03-14 09:40,Dr. Weber,12,620,400,40,80,"
    "10\n"
    "\"Roe, Richard\",1950-01-31,m,S-2,2025-03-15 10:00,,,3,300,250,42,30,11\n";

// Signs the archived case `number` as the program's report steps leave it: "released", or
// "amended" for a second version.
void Sign(const std::filesystem::path& file, std::int32_t number, const char* status) {
  vantora::Tdm dm(file, vantora::Tdm::OnTrouble::kStop);
  ASSERT_TRUE(dm.DataModuleCreate().ok());
  vantora::ItemTable& t = dm.TblItem();
  ASSERT_TRUE(t.Locate(number).value());
  ASSERT_TRUE(t.Edit().ok());
  for (auto [field, value] :
       {std::pair{"REPORT_STATUS", status}, {"VALIDATED_BY", "Dr. A"}, {"RELEASED_BY", "Prof. B"}})
    ASSERT_TRUE(t.SetField(field, std::string(value)).ok());
  if (std::string(status) == "amended") ASSERT_TRUE(t.SetField("VERSION", std::int32_t{2}).ok());
  ASSERT_TRUE(t.Post().ok());
  ASSERT_TRUE(dm.DataModuleDestroy().ok());
}

class LisExportCommand : public testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(dir_ / "cases.csv", kCases);
    const CliRun add = Run("archive add x.db cases.csv");
    ASSERT_EQ(add.exit, 0) << add.err;
    Sign(dir_ / "x.db", 100, "released");
    Sign(dir_ / "x.db", 101, "amended");
  }
  CliRun Run(const std::string& args) const {
    return CliRunner(dir_.path(), VANTORA_CLI).Run(args);
  }
  std::string Read(const char* name) const { return ReadBytes(dir_ / name); }
  bool Exists(const char* name) const { return std::filesystem::exists(dir_ / name); }

  TempDir dir_;
};

// The case numbers of a bundle's reports, in order.
std::vector<std::string> ReportNumbers(const std::string& text) {
  std::vector<std::string> numbers;
  const Json bundle = Json::parse(text);
  for (const Json& e : bundle.at("entry"))
    if (e.at("resource").at("resourceType") == "DiagnosticReport")
      numbers.push_back(e.at("resource").at("identifier")[0].at("value"));
  return numbers;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(LisExportCommand, FhirBundleOfTheCasesInTheOrderAsked) {
  const CliRun run = Run("fhir export x.db 101 100 -o out.json");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReportNumbers(Read("out.json")), (std::vector<std::string>{"101", "100"}));
  // Standard output without -o, and a number named twice goes out once.
  const CliRun to_stdout = Run("fhir export x.db 100 100");
  ASSERT_EQ(to_stdout.exit, 0) << to_stdout.err;
  EXPECT_EQ(ReportNumbers(to_stdout.out), (std::vector<std::string>{"100"}));
}

TEST_F(LisExportCommand, Hl7MessagesEndSegmentsWithCarriageReturns) {
  const CliRun run = Run("hl7 export x.db 100 101 -o out.hl7");
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string text = Read("out.hl7");
  EXPECT_EQ(Count(text, "MSH|^~\\&|VANTORA|"), 2u) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("\rPID|1||100^^^VANTORA||Doe^Jane||19800502|F\r"), std::string::npos) << text;
  EXPECT_NE(text.find("|C|||"), std::string::npos) << "the amended case's results are corrections";
  // A pipe is no terminal: carriage returns there too.
  const CliRun piped = CliRunner(dir_.path(), VANTORA_CLI).Shell("CLI hl7 export x.db 100 | cat");
  EXPECT_EQ(piped.exit, 0) << piped.err;
  EXPECT_EQ(piped.out.find('\n'), std::string::npos);
  EXPECT_EQ(Count(piped.out, "\rOBX|"), 13u) << piped.out;  // the age among them
}

TEST_F(LisExportCommand, SettingsGiveTheLaboratoryAndItsIntervals) {
  WriteBytes(dir_ / "lab.toml",
             "[laboratory]\nname = \"Neuro|Lab Süd\"\n"
             "[intervals.total_protein]\nlow = 200\nhigh = 700\nunit = \"mg/l\"\n");
  const CliRun run = Run("hl7 export x.db 100 --settings lab.toml");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("MSH|^~\\&|VANTORA|Neuro\\F\\Lab Süd|"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("|620|mg/L^mg/L^UCUM|200-700|N|"), std::string::npos) << run.out;

  WriteBytes(dir_ / "bad.toml", "[laboratory]\nnmae = \"x\"\n");
  const CliRun bad = Run("fhir export x.db 100 --settings bad.toml -o out.json");
  EXPECT_EQ(bad.exit, 1);
  EXPECT_NE(bad.err.find("bad.toml"), std::string::npos) << bad.err;
  EXPECT_FALSE(Exists("out.json"));
}

struct Trouble {
  const char* name;
  const char* args;
  int exit;
  const char* err;  // part of standard error
  bool written;     // out.txt exists afterwards
};

TEST_F(LisExportCommand, TroubleIsSaidWithItsStatus) {
  const Trouble table[] = {
      // A number the archive does not hold is named; the others are written.
      {"UnknownCaseNumber", "fhir export x.db 100 999 -o out.txt", 2,
       "vantora-cli fhir export: \"x.db\" holds no archived case number 999.", true},
      {"OnlyUnknown", "hl7 export x.db 998 -o out.txt", 2, "no case to export; nothing written",
       false},
      {"NotANumber", "hl7 export x.db 10x -o out.txt", 1, "'10x' is not a case number.", false},
      {"NoCaseNumber", "fhir export x.db -o out.txt", 1, "at least one case number", false},
      {"NoArchive", "fhir export missing.db 100 -o out.txt", 1, "missing.db", false},
      {"OutputIsTheArchive", "hl7 export x.db 100 -o x.db", 1, "archive", false},
      {"UnknownOption", "fhir export x.db 100 --pdf out.txt", 1, "unknown option '--pdf'", false},
      {"FhirWithoutAction", "fhir", 1, "Usage: vantora-cli fhir export", false},
      {"FhirUnknownAction", "fhir import x.db", 1, "unknown action 'import'", false},
  };
  for (const Trouble& t : table) {
    SCOPED_TRACE(t.name);
    std::filesystem::remove(dir_ / "out.txt");
    const CliRun run = Run(t.args);
    EXPECT_EQ(run.exit, t.exit) << run.err;
    EXPECT_NE(run.err.find(t.err), std::string::npos) << run.err;
    EXPECT_EQ(Exists("out.txt"), t.written);
  }
  // The archive is only read.
  EXPECT_EQ(Run("archive check x.db").exit, 0);
}

TEST_F(LisExportCommand, HelpNamesTheFormats) {
  const CliRun hl7 = Run("hl7 export --help");
  EXPECT_EQ(hl7.exit, 0);
  EXPECT_NE(hl7.out.find("ORU^R01"), std::string::npos);
  const CliRun fhir = Run("fhir export --help");
  EXPECT_EQ(fhir.exit, 0);
  EXPECT_NE(fhir.out.find("Bundle"), std::string::npos);
  EXPECT_NE(Run("--help").out.find("fhir"), std::string::npos);
}

}  // namespace
