// vantora-cli report from the outside: CSV cases in, one HTML page per good case out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// Fixture giving each test its own temporary folder, whose contents Read, Exists and Entries
// inspect afterwards.
class ReportCommand : public testing::Test {
 protected:
  TempDir dir_;

  // Runs `vantora-cli report ARGS` in the working folder, with `input` as in.csv and as
  // standard input.
  CliRun Report(const std::string& input, const std::string& args) {
    // The input is saved as in.csv so arguments can name it as a file, while the same bytes also
    // go to standard input for the cases that read "-".
    WriteBytes(dir_ / "in.csv", input);
    return CliRunner(dir_.path(), VANTORA_CLI).Run("report " + args, input);
  }
  std::string Read(const char* name) const { return ReadBytes(dir_ / name); }
  bool Exists(const char* name) const { return std::filesystem::exists(dir_ / name); }

  // Runs a shell snippet in the working folder, `input` as in.csv; CLI stands for the program.
  CliRun Shell(const std::string& input, const std::string& snippet) {
    WriteBytes(dir_ / "in.csv", input);
    return CliRunner(dir_.path(), VANTORA_CLI).Shell(snippet);
  }
  // Counts every entry in the working folder, including the files the runner keeps for its
  // streams, so a leftover temporary file raises the count.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_.path()),
                                                  std::filesystem::directory_iterator()));
  }
};

// Counts page sections by searching again from one past each match. Gives zero when the marker is
// absent.
std::size_t Pages(const std::string& html) {
  std::size_t n = 0;
  for (std::size_t at = html.find("<section class=\"page\">"); at != std::string::npos;
       at = html.find("<section class=\"page\">", at + 1)) {
    ++n;
  }
  return n;
}

// The second row leaves both FLC-kappa cells and the measles quotient empty, so only the first
// case has a kappa index.
constexpr char kTwoCases[] =
    "NAME,AGE,ALB_C,ALB_S,IGG_C,IGG_S,FLCK_C,FLCK_S,MEASLES_QSpec\r\n"
    "First,45,220,45,25,12,0.5,12,2.8\r\n"
    "Second,30,100,20,9,9,,,\r\n";

TEST_F(ReportCommand, OnePagePerCaseEvaluatedAsOnStore) {
  const CliRun run = Report(kTwoCases, "in.csv -o out.html");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const std::string html = Read("out.html");
  EXPECT_EQ(Pages(html), 2u);
  EXPECT_NE(html.find("<h1>First</h1>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Second</h1>"), std::string::npos);
  // Evaluated: QAlb 4.8 and the measles index 2.8 / 2.1 come from the recalculation.
  EXPECT_NE(html.find("<td>4.8</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>1.33</td>"), std::string::npos);
  // Only the footer text and a year starting with 20 are matched, so the check does not depend on
  // the exact date of the run.
  EXPECT_NE(html.find(" · printed 20"), std::string::npos) << "today's date in the footer";
}

TEST_F(ReportCommand, BadRowIsNamedAndSkipped) {
  const CliRun run =
      Report("NAME,ALB_C,ALB_S\nA,220,45\nB,abc,45\nC,100,40\n", "in.csv -o out.html");
  EXPECT_EQ(run.exit, 2);
  EXPECT_NE(run.err.find("vantora-cli report: line 3, column 2"), std::string::npos) << run.err;
  EXPECT_EQ(Pages(Read("out.html")), 2u);
}

TEST_F(ReportCommand, StandardInputToStandardOutput) {
  // "-" reads the cases from standard input. With no -o the page goes to standard output, which
  // must begin with the doctype.
  const CliRun run = Report(kTwoCases, "- <in.csv");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(Pages(run.out), 2u);
}

TEST_F(ReportCommand, LabExportWithDecimalComma) {
  // The header decides the dialect as for eval: ';' between cells, ',' as decimal separator.
  const CliRun run =
      Report("NAME;ALB_C;ALB_S;IGG_C;IGG_S\nA;220;45,0;25;12,5\n", "in.csv -o out.html");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(Read("out.html").find("<td>2.0</td>"), std::string::npos) << "QIgG 25 / 12.5";
}

TEST_F(ReportCommand, KappaCutoffOption) {
  // FLC-kappa 0.5 / 12 mg/l gives Q 41.7, over QAlb 4.8 an index of 8.69.
  const CliRun run = Report(kTwoCases, "in.csv -o out.html --kappa-cutoff 9");
  ASSERT_EQ(run.exit, 0) << run.err;
  // Only the first case has kappa values, and its index of 8.69 lies under the cut-off 9, hence
  // the "below" wording.
  EXPECT_NE(Read("out.html").find("below the cut-off 9."), std::string::npos);
  // The rules line does not name the kappa rule's cut-off as if it had been used.
  EXPECT_NE(Read("out.html").find("κ index cut-off 9 given for this report"), std::string::npos);
}

struct NoReportCase {
  const char* name;
  const char* input;
  const char* args;
  int status;
  const char* message;
};
void PrintTo(const NoReportCase& c, std::ostream* os) { *os << c.name; }

// Status 2 marks input with no usable case or an unknown column, status 1 a usage or file problem.
// A comma in the cut-off is refused even though CSV cells may use decimal commas. 1e-320 and 1e308
// parse as numbers but fall outside the accepted range.
constexpr NoReportCase kNoReportCases[] = {
    {"UnknownColumn", "NAME,FOO\nA,1\n", "in.csv -o out.html", 2, "unknown column 'FOO'"},
    {"HeaderOnly", "NAME,ALB_C\n", "in.csv -o out.html", 2, "no usable case"},
    {"EveryRowBad", "NAME,ALB_C\nA,x\n", "in.csv -o out.html", 2, "no usable case"},
    {"MissingInput", "", "nothere.csv -o out.html", 1, "cannot open 'nothere.csv'"},
    {"OutputValueMissing", kTwoCases, "in.csv -o", 1, "'-o' needs a value"},
    {"CutoffNotANumber", kTwoCases, "in.csv -o out.html --kappa-cutoff 6,1", 1, "cut-off"},
    {"CutoffZero", kTwoCases, "in.csv -o out.html --kappa-cutoff 0", 1, "cut-off"},
    {"CutoffTooSmallToPrint", kTwoCases, "in.csv -o out.html --kappa-cutoff 1e-320", 1,
     "from 0.01 to 1000"},
    {"CutoffHuge", kTwoCases, "in.csv -o out.html --kappa-cutoff 1e308", 1, "from 0.01 to 1000"},
    {"UnknownOption", kTwoCases, "in.csv -o out.html --docx", 1, "unknown option '--docx'"},
    {"TwoInputs", kTwoCases, "in.csv in.csv -o out.html", 1, "only one input file"},
    {"OutputFolderMissing", kTwoCases, "in.csv -o missing/out.html", 1, "cannot write"},
};

class ReportCommandRefuses : public ReportCommand,
                             public testing::WithParamInterface<NoReportCase> {};
// Each refusal must leave no out.html behind and print nothing on standard output.
TEST_P(ReportCommandRefuses, AndWritesNothing) {
  const NoReportCase& c = GetParam();
  const CliRun run = Report(c.input, c.args);
  EXPECT_EQ(run.exit, c.status);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_FALSE(Exists("out.html"));
  EXPECT_EQ(run.out, "");
}
INSTANTIATE_TEST_SUITE_P(Cli, ReportCommandRefuses, testing::ValuesIn(kNoReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The report never takes the place of its input, nor of an archive.
TEST_F(ReportCommand, RefusesToWriteOverAnInputOrAnArchive) {
  struct Case {
    const char* name;
    const char* snippet;
    const char* kept;  // the file that must keep its bytes
    const char* says;
  };
  // The link cases reach in.csv under another name, so the refusal must depend on the file itself,
  // not on how its path is spelled. The archive is recognised by its leading bytes, not by its
  // name.
  constexpr Case kCases[] = {
      {"TheInput", "CLI report in.csv -o in.csv", "in.csv",
       "'in.csv' is not written: it is the input file itself"},
      {"DotSlash", "CLI report in.csv -o ./in.csv", "in.csv", "the input file itself"},
      {"Symlink", "ln -s in.csv l.html && CLI report in.csv -o l.html", "in.csv",
       "the input file itself"},
      {"HardLink", "ln in.csv h.html && CLI report in.csv -o h.html", "in.csv",
       "the input file itself"},
      {"RedirectedInput", "CLI report - -o in.csv <in.csv", "in.csv", "the input file itself"},
      {"AnArchive",
       "printf 'SQLite format 3\\000 and pages' >ITEM.DB && CLI report in.csv -o ITEM.DB",
       "ITEM.DB", "it is an archive file (an SQLite database such as ITEM.DB)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Shell(kTwoCases, c.snippet);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(Read("in.csv"), kTwoCases);
    // Only the archive case has a second file to check. in.csv is compared for every case just
    // above.
    if (std::string(c.kept) == "ITEM.DB") {
      EXPECT_EQ(Read("ITEM.DB").substr(0, 15), "SQLite format 3");
    }
    // The made files are removed so each case starts from in.csv alone. Removing a name that was
    // never created returns false and does not throw.
    for (const char* made : {"l.html", "h.html", "ITEM.DB"}) std::filesystem::remove(dir_ / made);
  }
}

TEST_F(ReportCommand, ReportIsCompleteOrAbsent) {
  // Enough cases that the report outgrows the size limit.
  std::string many = "NAME,AGE,ALB_C,ALB_S,IGG_C,IGG_S,FLCK_C,FLCK_S\n";
  for (int i = 0; i < 40; ++i) many += "Case " + std::to_string(i) + ",45,220,45,25,12,0.5,12\n";
  WriteBytes(dir_ / "out.html", "the old report");
  // ulimit caps the size of files the shell's child may write, so writing the 40 cases fails
  // partway through. The old out.html must survive unchanged.
  CliRun run = Shell(many, "ulimit -f 200; CLI report in.csv -o out.html");
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("writing 'out.html' failed: File too large; nothing was changed"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Read("out.html"), "the old report");
  EXPECT_EQ(Entries(), 5u)
      << "in.csv, out.html and the runner's stdin.txt, stdout.txt, stderr.txt: no temporary file "
         "left";

  // A device is written into, not replaced.
  run = Shell(many, "CLI report in.csv -o /dev/full");
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// A value below the detection limit is a warning, not a row error: the exit status stays 0, the
// cell is read as empty, and the case still gets its page.
TEST_F(ReportCommand, ReadsTheInputAsEvalDoes) {
  // Below the detection limit: not measured, with a note; the separator given by --sep.
  const CliRun sep = Shell("NAME;ALB_C;ALB_S;IGG_C;IGG_S\r\nA;220;45;<0,5;12\r\n",
                           "CLI report --sep ';' in.csv -o out.html");
  ASSERT_EQ(sep.exit, 0) << sep.err;
  EXPECT_EQ(sep.err,
            "vantora-cli report: line 2, column 4 (IGG_C): '<0,5' is below the detection limit; "
            "read as not measured (empty)\n");
  EXPECT_EQ(Pages(Read("out.html")), 1u);
}

TEST_F(ReportCommand, HelpAndCommandList) {
  // The report help goes to standard output with exit status 0. The top-level help must list
  // report among its commands, indented by two spaces.
  CliRun run = Report("", "--help");
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(run.out.rfind("Usage: vantora-cli report", 0), 0u);
  run = CliRunner(dir_.path(), VANTORA_CLI).Run("--help");
  ASSERT_EQ(run.exit, 0);
  EXPECT_NE(run.out.find("  report "), std::string::npos);
}

}  // namespace
