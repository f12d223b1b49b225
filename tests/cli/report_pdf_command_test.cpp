// vantora-cli report with the PDF report and the laboratory's settings, from the outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace {

using vantora::test_support::CliRun;
using vantora::test_support::CliRunner;
using vantora::test_support::ReadBytes;
using vantora::test_support::TempDir;
using vantora::test_support::WriteBytes;

constexpr char kTwoCases[] =
    "NAME,SAMPLE_NO,AGE,ALB_C,ALB_S,IGG_C,IGG_S,FLCK_C,FLCK_S,REPORT_STATUS,VALIDATED_BY,"
    "RELEASED_BY\r\n"
    "First,S-1,45,220,45,25,12,0.5,12,released,Dr. A,Prof. B\r\n"
    "Second,S-2,30,100,20,9,9,,,amended,Dr. A,Prof. B\r\n";

constexpr char kSettings[] =
    "[laboratory]\n"
    "name = \"Neurochemistry Laboratory Town\"\n"
    "accreditation = \"Accredited to ISO 15189\"\n"
    "[intervals.total_protein]\n"
    "high = 400\n";

// The user's own settings are not read: no home, no configuration folder, no variable.
constexpr char kNoUserSettings[] = "HOME=\"$PWD\" XDG_CONFIG_HOME= VANTORA_SETTINGS= ";

class ReportPdfCommand : public testing::Test {
 protected:
  TempDir dir_;

  // Runs a shell snippet in the working folder with in.csv and lab.toml there; CLI stands for
  // the program.
  CliRun Shell(const std::string& snippet, const std::string& input = kTwoCases) {
    WriteBytes(dir_ / "in.csv", input);
    WriteBytes(dir_ / "lab.toml", kSettings);
    return CliRunner(dir_.path(), VANTORA_CLI).Shell(kNoUserSettings + snippet);
  }
  std::string Read(const char* name) const { return ReadBytes(dir_ / name); }
  bool Exists(const char* name) const { return std::filesystem::exists(dir_ / name); }
  // The PDF's text as pdftotext gives it ("" when it is no PDF).
  std::string PdfText(const char* name) {
    CliRunner(dir_.path(), VANTORA_CLI).Shell(std::string("pdftotext -layout ") + name + " t.txt");
    return Read("t.txt");
  }
};

bool Contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

TEST_F(ReportPdfCommand, PdfAloneOrBesideTheHtml) {
  CliRun run = Shell("CLI report in.csv --pdf out.pdf");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "") << "with only --pdf no HTML goes to standard output";
  EXPECT_EQ(Read("out.pdf").rfind("%PDF-", 0), 0u);
  EXPECT_FALSE(Exists("out.html"));
  const std::string text = PdfText("out.pdf");
  EXPECT_TRUE(Contains(text, "First")) << text;
  EXPECT_TRUE(Contains(text, "Second"));
  // Signatures typed into a file are no signatures: both cases are drafts, and the user learns
  // where a signed report comes from.
  EXPECT_TRUE(Contains(text, "DRAFT"));
  EXPECT_FALSE(Contains(text, "Prof. B"));
  EXPECT_FALSE(Contains(text, "AMENDED"));
  EXPECT_TRUE(Contains(run.err,
                       "note: 2 cases give report steps (REPORT_STATUS, signatures, VERSION, "
                       "AMENDS_ID) that a file cannot vouch for; reported as drafts."))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "vantora-cli report --archive LOCATION CASE_NUMBER")) << run.err;

  run = Shell("CLI report in.csv -o out.html --pdf both.pdf");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(Contains(Read("out.html"), "<h1>First</h1>"));
  EXPECT_TRUE(Contains(PdfText("both.pdf"), "Second"));

  // To standard output, when the HTML goes to a file.
  run = Shell("CLI report in.csv -o out.html --pdf - >piped.pdf");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(Read("piped.pdf").rfind("%PDF-", 0), 0u);
}

TEST_F(ReportPdfCommand, SettingsGoIntoBothReports) {
  for (const char* how : {"--settings lab.toml", "--settings=lab.toml"}) {
    SCOPED_TRACE(how);
    const CliRun run = Shell(std::string("CLI report in.csv -o out.html --pdf out.pdf ") + how);
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_TRUE(Contains(Read("out.html"), "Neurochemistry Laboratory Town"));
    EXPECT_TRUE(Contains(Read("out.html"), "150 – 400 mg/l"));
    const std::string text = PdfText("out.pdf");
    EXPECT_TRUE(Contains(text, "Neurochemistry Laboratory Town")) << text;
    EXPECT_TRUE(Contains(text, "Accredited to ISO 15189"));
  }
  // Without --settings: the user's settings file, here named by VANTORA_SETTINGS.
  const CliRun run = Shell("VANTORA_SETTINGS=lab.toml CLI report in.csv -o out.html");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(Contains(Read("out.html"), "Neurochemistry Laboratory Town"));
  // And without any: the defaults, and no laboratory named.
  ASSERT_EQ(Shell("CLI report in.csv -o plain.html").exit, 0);
  EXPECT_FALSE(Contains(Read("plain.html"), "Neurochemistry"));
  EXPECT_TRUE(Contains(Read("plain.html"), "150 – 450 mg/l"));
}

struct Refusal {
  const char* name;
  const char* snippet;
  int status;
  const char* message;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

constexpr Refusal kRefusals[] = {
    {"SettingsMissing", "CLI report in.csv --pdf out.pdf --settings none.toml", 1,
     "the settings file 'none.toml' does not exist"},
    {"SettingsBroken",
     "printf '[laboratory]\\nnmae = \"x\"\\n' >bad.toml; CLI report in.csv --pdf out.pdf "
     "--settings bad.toml",
     1, "line 2"},
    {"UserSettingsBroken",
     "printf 'x = = 1\\n' >bad.toml; VANTORA_SETTINGS=bad.toml CLI report in.csv --pdf out.pdf", 1,
     "bad.toml"},
    // A file named on purpose must be there: no report goes out under the defaults by mistake.
    {"UserSettingsMissing", "VANTORA_SETTINGS=none.toml CLI report in.csv --pdf out.pdf", 1,
     "the settings file 'none.toml' does not exist"},
    {"SettingsNameEmpty", "CLI report in.csv --pdf out.pdf --settings ''", 1,
     "--settings needs the name of a settings file"},
    {"BothToStandardOutput", "CLI report in.csv --pdf - -o -", 1,
     "cannot both go to standard output"},
    {"PdfOverTheInput", "CLI report in.csv --pdf in.csv", 1, "the input file itself"},
    {"PdfOverTheSettings", "CLI report in.csv --pdf lab.toml --settings lab.toml", 1,
     "the settings file"},
    {"PdfOverTheHtml", "CLI report in.csv -o out.pdf --pdf out.pdf", 1, "out.pdf"},
    // The logo the settings name is an input too, for every command that reads the settings.
    {"PdfOverTheLogo",
     "CLI svg flck in.csv --png logo.png --width 60 && printf '[laboratory]\\nlogo = "
     "\"logo.png\"\\n' >logo.toml && CLI report in.csv --pdf logo.png --settings logo.toml",
     1, "the laboratory's logo itself"},
    {"PictureOverTheLogo",
     "CLI svg flck in.csv --png logo.png --width 60 && printf '[laboratory]\\nlogo = "
     "\"logo.png\"\\n' >logo.toml && CLI svg ig in.csv --png logo.png --settings logo.toml",
     1, "the laboratory's logo itself"},
    {"TwoInputFiles", "CLI report in.csv in.csv --pdf out.pdf", 1, "only one input file"},
    {"ArchiveWithoutCaseNumbers", "CLI report --archive ITEM.DB --pdf out.pdf", 1,
     "name the case numbers"},
    {"ArchiveWithNoCaseNumber", "CLI report --archive ITEM.DB 100 x --pdf out.pdf", 1,
     "'x' is not a case number"},
    {"ArchiveWithCsvOptions", "CLI report --archive ITEM.DB 100 --sep ';' --pdf out.pdf", 1,
     "--sep is for CSV input"},
    {"ArchiveMissing", "CLI report --archive NOPE.DB 100 --pdf out.pdf", 1, "does not exist"},
    {"PdfValueMissing", "CLI report in.csv --pdf", 1, "--pdf needs a value"},
    {"PdfIntoMissingFolder", "CLI report in.csv --pdf missing/out.pdf", 1, "missing/out.pdf"},
};

class ReportPdfRefuses : public ReportPdfCommand, public testing::WithParamInterface<Refusal> {};
TEST_P(ReportPdfRefuses, AndWritesNothing) {
  const CliRun run = Shell(GetParam().snippet);
  EXPECT_EQ(run.exit, GetParam().status);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_FALSE(Exists("out.pdf"));
  EXPECT_EQ(Read("in.csv"), kTwoCases);
  EXPECT_EQ(Read("lab.toml"), kSettings);
}
INSTANTIATE_TEST_SUITE_P(Cli, ReportPdfRefuses, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A letter no font has (here one of the private use area) prints as a box: the user is told.
TEST_F(ReportPdfCommand, LettersNoFontHasAreNoted) {
  WriteBytes(dir_ / "odd.csv", "NAME,ALB_C,ALB_S\nA \xF4\x8F\xBF\xBD,220,45\nB,220,45\n");
  const CliRun run = Shell("CLI report odd.csv --pdf odd.pdf");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "1 case holds letters that no installed font has")) << run.err;
  EXPECT_FALSE(Contains(Shell("CLI report in.csv --pdf in.pdf").err, "no installed font"));
}

TEST_F(ReportPdfCommand, PdfIsCompleteOrAbsent) {
  std::string many = "NAME,AGE,ALB_C,ALB_S,IGG_C,IGG_S,FLCK_C,FLCK_S\n";
  for (int i = 0; i < 40; ++i) many += "Case " + std::to_string(i) + ",45,220,45,25,12,0.5,12\n";
  WriteBytes(dir_ / "out.pdf", "the old report");
  const CliRun run = Shell("ulimit -f 200; CLI report in.csv --pdf out.pdf", many);
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(Contains(run.err, "File too large")) << run.err;
  EXPECT_EQ(Read("out.pdf"), "the old report");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".out.pdf")) << entry.path();
}

TEST_F(ReportPdfCommand, HelpNamesTheNewOptions) {
  const CliRun run = Shell("CLI report --help");
  ASSERT_EQ(run.exit, 0);
  for (const char* option :
       {"--pdf OUT.pdf", "--settings FILE", "--archive LOCATION", "-o OUT.html"})
    EXPECT_TRUE(Contains(run.out, option)) << option << "\n" << run.out;
}

}  // namespace
