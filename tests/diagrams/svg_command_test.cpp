// vantora-cli svg from the outside: a CSV case in, the diagram document (and picture) out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/temp_dir.h"
#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

using testing_support::ReadFile;

using test_support::CliRun;
using test_support::CliRunner;
using test_support::TempDir;

class SvgCommand : public testing::Test {
 protected:
  TempDir dir_;

  // Runs `vantora-cli svg ARGS` with `input` as in.csv in the working folder and as standard
  // input.
  CliRun Svg(const std::string& input, const std::string& args) {
    testing_support::WriteFile(dir_ / "in.csv", input);
    return CliRunner(dir_.path(), VANTORA_CLI).Run("svg " + args, input);
  }

  // Runs a shell snippet in the working folder, `input` as in.csv; CLI stands for the program.
  CliRun Shell(const std::string& input, const std::string& snippet) {
    testing_support::WriteFile(dir_ / "in.csv", input);
    return CliRunner(dir_.path(), VANTORA_CLI).Shell(snippet);
  }

  // The names in the working folder and below, but for the files the runs themselves make.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      const std::string name = std::filesystem::relative(e.path(), dir_.path()).string();
      if (name != "in.csv" && name != "stdin.txt" && name != "stdout.txt" && name != "stderr.txt")
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Golden(const char* name) {
    return ReadFile(testing_support::SourceDir() / "tests" / "diagrams" / "golden" / name)
        .value_or("missing golden file");
  }
};

// The reference case typed as quotients: the boxes show 8.0, 10.0, 5.0, 3.0, 10.0 and 40.
constexpr char kReferenceCsv[] =
    "NAME,ALB_Q,IGG_Q,IGA_Q,IGM_Q,FLCK_Q,AGE\r\nRef,8,10,5,3,10,40\r\n";

TEST_F(SvgCommand, IgDocumentIsWhatTheViewGets) {
  const CliRun run = Svg(kReferenceCsv, "ig in.csv");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(run.out == Golden("ig_reference.svg"));
  EXPECT_EQ(run.err, "");
}

TEST_F(SvgCommand, FlckDocumentToAFileFromStandardInput) {
  const CliRun run = Svg(kReferenceCsv, "flck - -o flck.svg <in.csv");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ReadFile(dir_ / "flck.svg") == Golden("flck_reference.svg"));
}

TEST_F(SvgCommand, CaseIsEvaluatedAndOnlyTheFirstDrawn) {
  // Albumin 220 / 45 gives 4.8 (x 326), IgG 25 / 12 gives 2.1 (y 824); the second case is
  // not drawn.
  const CliRun run =
      Svg("name,age,alb_c,alb_s,igg_c,igg_s\nA,45,220,45,25,12\nB,30,100,20,9,9\n", "ig in.csv");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find(R"~(d="M 120,824 L 326,824 326,1040 "/>)~"), std::string::npos);
  EXPECT_NE(run.out.find(R"~(stroke="black" stroke-width="6" stroke-linejoin="round" d="M 416,)~"),
            std::string::npos)
      << "age 45: the albumin limit 7 lies at x 416";
}

TEST_F(SvgCommand, AgeLineStandsAtTheLimitOfTheChosenRules) {
  const std::string kCase = "name,age,alb_c,alb_s,igg_c,igg_s\nA,45,220,45,25,12\n";
  testing_support::WriteFile(dir_ / "lab.toml", "");
  const std::string none = " --settings lab.toml";
  const CliRun standard = Svg(kCase, "ig in.csv" + none);
  ASSERT_EQ(standard.exit, 0) << standard.err;
  EXPECT_EQ(Svg(kCase, "ig in.csv --rules albumin=1994" + none).out, standard.out);
  // 10.2 from 45 years: the line leaves x 416; a case that brings these rules draws the same.
  const CliRun chosen = Svg(kCase, "ig in.csv --rules albumin=1993" + none);
  ASSERT_EQ(chosen.exit, 0) << chosen.err;
  EXPECT_NE(chosen.out, standard.out);
  EXPECT_EQ(
      chosen.out.find(R"~(stroke="black" stroke-width="6" stroke-linejoin="round" d="M 416,)~"),
      std::string::npos);
  const CliRun own = Svg("name,age,alb_c,alb_s,igg_c,igg_s,RULES\nA,45,220,45,25,12,albumin=1993\n",
                         "ig in.csv" + none);
  EXPECT_EQ(own.out, chosen.out);
  testing_support::WriteFile(dir_ / "lab.toml", "[rules]\nalbumin = \"1993\"\n");
  EXPECT_EQ(Svg(kCase, "ig in.csv" + none).out, chosen.out);
}

// Width and height from a PNG file's header.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& png) {
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n") return {0, 0};
  return {be32(16), be32(20)};
}

TEST_F(SvgCommand, PictureAloneWritesNoDocument) {
  struct Case {
    const char* name;
    const char* args;
    const char* picture;
  };
  constexpr Case kCases[] = {
      {"PngOption", "ig in.csv --png p.png", "p.png"},
      {"OutputNamedPng", "ig in.csv -o p.PNG --width 90", "p.PNG"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Svg(kReferenceCsv, c.args);
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, "") << "no document on the terminal";
    EXPECT_NE(PngSize(ReadFile(dir_ / c.picture).value_or("")).first, 0u);
  }
}

// The FLC-kappa drawing is taller than wide and takes the middle of its square page: the picture
// takes the drawing, so its plot (x 2000 to 10511 of a drawing some 10,900 units wide with its
// margin) fills about 625 of 800 pixels instead of 310.
TEST_F(SvgCommand, FlckPictureTakesTheDrawingsProportions) {
  const CliRun run = Svg(kReferenceCsv, "flck in.csv --png f.png --width 800");
  ASSERT_EQ(run.exit, 0) << run.err;
  const auto [width, height] = PngSize(ReadFile(dir_ / "f.png").value_or(""));
  EXPECT_EQ(width, 800u);
  EXPECT_GT(height, 1000u);
  EXPECT_LT(height, 1200u);
}

TEST_F(SvgCommand, PngKeepsTheAspectRatio) {
  CliRun run = Svg(kReferenceCsv, "ig in.csv -o ig.svg --png ig.png --width 300");
  ASSERT_EQ(run.exit, 0) << run.err;
  const auto png = ReadFile(dir_ / "ig.png");
  ASSERT_TRUE(png.has_value());
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>((*png)[at + i]);
    return v;
  };
  EXPECT_EQ(be32(16), 300u);  // IHDR width
  EXPECT_EQ(be32(20), 850u);  // 300 * 340 / 120

  run = Svg(kReferenceCsv, "flck in.csv -o f.svg --png f.png");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "f.png"));
}

// Three cases, one bad row, one case whose name an earlier case took.
constexpr char kRunCsv[] =
    "CSF_ITEM_ID,NAME,AGE,ALB_Q,IGG_Q\r\n"
    "7,M\xC3\xBCller,45,4.8,2.1\r\n"
    "8,Kurz,30,x,2\r\n"
    "9,Lang/Weg,60,8,10\r\n"
    "10,Lang/Weg,61,9,10\r\n"
    "11,,3,20,30\r\n";

TEST_F(SvgCommand, EveryCaseToAFileOfItsOwn) {
  std::filesystem::create_directories(dir_ / "pics");
  const CliRun run =
      Svg(kRunCsv, "ig in.csv -o 'pics/{NAME}.svg' --png 'pics/{N}_{CSF_ITEM_ID}.png'");
  EXPECT_EQ(run.exit, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"pics", "pics/1_7.png", "pics/3_9.png", "pics/5_11.png",
                                      "pics/Lang_Weg.svg", "pics/M_ller.svg", "pics/_.svg"}));
  EXPECT_NE(run.err.find("line 3, column 4 (ALB_Q): 'x' is not a number"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("line 5: the output name 'pics/Lang_Weg.svg' was taken by line 4"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("vantora-cli svg: 3 cases drawn, 2 rows rejected\n"), std::string::npos)
      << run.err;
  // Each file is the diagram of its own case, as a run for that case alone draws it.
  const CliRun alone = Svg("NAME,AGE,ALB_Q,IGG_Q\nX,60,8,10\n", "ig in.csv");
  EXPECT_TRUE(ReadFile(dir_ / "pics" / "Lang_Weg.svg") == alone.out);
  EXPECT_EQ(PngSize(ReadFile(dir_ / "pics" / "3_9.png").value_or("")),
            (std::pair<std::uint32_t, std::uint32_t>{600, 1700}));
}

TEST_F(SvgCommand, OutputsNeverReplaceAnInput) {
  struct Case {
    const char* name;
    const char* snippet;
    const char* says;
  };
  constexpr Case kCases[] = {
      {"DocumentOverInput", "CLI svg ig in.csv -o in.csv",
       "'in.csv' is not written: it is the input file itself"},
      {"PictureOverInput", "CLI svg ig in.csv --png ./in.csv", "the input file itself"},
      {"PictureNamedByO", "CLI svg ig in.csv -o in.csv --png p.png", "the input file itself"},
      {"ThroughASymlink", "ln -s in.csv l.csv && CLI svg ig in.csv -o l.csv",
       "the input file itself"},
      {"ThroughAHardLink", "ln in.csv h.csv && CLI svg ig in.csv --png h.csv",
       "the input file itself"},
      {"StandardInput", "CLI svg ig - -o in.csv <in.csv", "the input file itself"},
      {"TheMap", "echo 'Alter = AGE' >m.txt && CLI svg ig in.csv --map m.txt -o m.txt",
       "it is the column map itself"},
      {"AnArchive", "printf 'SQLite format 3\\000' >ITEM.DB && CLI svg ig in.csv -o ITEM.DB",
       "it is an archive file"},
      {"DocumentAndPictureAlike", "CLI svg ig in.csv -o x.svg --png ./x.svg",
       "'./x.svg' is not written: it names the same file as the output 'x.svg'"},
      {"APatternHittingTheInput", "CLI svg ig in.csv --png '{NAME}.csv'",
       "line 2: 'in.csv' is not written: it is the input file itself"},
  };
  const std::string input = "NAME,ALB_Q,IGG_Q\nin,8,10\n";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Shell(input, c.snippet);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "in.csv"), input);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "p.png"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.svg"));
    for (const char* made : {"l.csv", "h.csv", "m.txt", "ITEM.DB"})
      std::filesystem::remove(dir_ / made);
  }
}

TEST_F(SvgCommand, OutputIsCompleteOrAbsent) {
  // A size limit stops the picture: the old one stays, and nothing else is left behind.
  testing_support::WriteFile(dir_ / "old.png", "the old picture");
  CliRun run = Shell(kReferenceCsv, "ulimit -f 20; CLI svg ig in.csv --png old.png --width 2000");
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("File too large; nothing was changed under that name"), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(dir_ / "old.png"), "the old picture");
  EXPECT_EQ(Files(), std::vector<std::string>{"old.png"});
  std::filesystem::remove(dir_ / "old.png");
  run = Shell(kReferenceCsv, "ulimit -f 20; CLI svg ig in.csv -o new.svg");
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(Files().empty());

  // A FIFO is written into, and stays a FIFO.
  run = Shell(kReferenceCsv,
              "mkfifo pipe; cat pipe >got.svg & CLI svg ig in.csv -o pipe; st=$?; wait; exit $st");
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "pipe"));
  EXPECT_TRUE(ReadFile(dir_ / "got.svg") == Golden("ig_reference.svg"));
}

struct BadCase {
  const char* name;
  const char* input;
  const char* args;
  int status;
  const char* message;  // part of what standard error says
};

const BadCase kBadCases[] = {
    {"NoDiagramNamed", kReferenceCsv, "", 1, "which diagram"},
    {"UnknownDiagram", kReferenceCsv, "pie in.csv", 1, "not 'pie'"},
    {"UnknownOption", kReferenceCsv, "ig --colour in.csv", 1, "unknown option '--colour'"},
    {"TwoFiles", kReferenceCsv, "ig in.csv in.csv", 1, "only one input file"},
    {"MissingFile", kReferenceCsv, "ig nowhere.csv", 1, "cannot open 'nowhere.csv'"},
    {"OptionWithoutValue", kReferenceCsv, "ig in.csv -o", 1, "'-o' needs a value"},
    {"WidthWithoutPng", kReferenceCsv, "ig in.csv --width 300", 1, "--width goes with --png"},
    {"WidthNotANumber", kReferenceCsv, "ig in.csv --png p.png --width wide", 1,
     "the width must be"},
    {"WidthZero", kReferenceCsv, "ig in.csv --png p.png --width 0", 1, "the width must be"},
    {"PngNotWritable", kReferenceCsv, "ig in.csv -o x.svg --png no/such/dir/p.png", 1,
     "cannot write 'no/such/dir/p.png': there is no folder 'no/such/dir'"},
    {"PictureTooHigh", kReferenceCsv, "ig in.csv --png p.png --width 16000", 1,
     "a picture 16000 pixels wide would be 45333 pixels high, more than the 16384"},
    {"EmptyInput", "", "ig in.csv", 2, "empty"},
    {"UnknownColumn", "NAME,SHOE_SIZE\nA,44\n", "ig in.csv", 2, "SHOE_SIZE"},
    {"HeaderOnly", "NAME,ALB_Q\n", "ig in.csv", 2, "no case"},
    {"FirstCaseUnusable", "NAME,ALB_Q\nA,abc\nB,8\n", "ig in.csv", 2, "line 2"},
    {"UnknownPlaceholder", kReferenceCsv, "ig in.csv -o '{SHOE}.svg'", 1,
     "{SHOE}, which is no field"},
    {"UnclosedPlaceholder", kReferenceCsv, "ig in.csv --png '{NAME.png'", 1, "without its '}'"},
    {"EveryCaseToTheTerminal", kReferenceCsv, "ig in.csv -o - --png '{N}.png'", 1,
     "cannot go to standard output"},
    {"OnePlainOnePattern", kReferenceCsv, "ig in.csv -o one.svg --png '{N}.png'", 1,
     "each output name needs a placeholder"},
    {"TwoPictures", kReferenceCsv, "ig in.csv -o a.png --png b.png", 1, "names a PNG picture"},
    {"SeparatorHint", "NAME,AGE,ALB_Q\nA;40;8\n", "ig in.csv", 2, "try --sep ';'"},
    {"BadSep", kReferenceCsv, "ig in.csv --sep '|'", 1, "--sep takes"},
};

class SvgCommandError : public SvgCommand, public testing::WithParamInterface<BadCase> {};

TEST_P(SvgCommandError, SaysWhatIsWrongAndWritesNothing) {
  const BadCase& c = GetParam();
  const CliRun run = Svg(c.input, c.args);
  EXPECT_EQ(run.exit, c.status);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, SvgCommandError, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantora
