// vantora-cli svg from the outside: a CSV case in, the diagram document (and picture) out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

using testing_support::ReadFile;

struct CliRun {
  int status = -1;
  std::string out, err;
};

class SvgCommand : public testing::Test {
 protected:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("vantora_svg_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // Runs `vantora-cli svg ARGS` with `input` as in.csv in the working folder.
  CliRun Svg(const std::string& input, const std::string& args) {
    testing_support::WriteFile(dir_ / "in.csv", input);
    const std::string cmd = "cd " + dir_.string() + " && " + VANTORA_CLI + " svg " + args + " >" +
                            Path("out") + " 2>" + Path("err");
    const int rc = std::system(cmd.c_str());
    CliRun run;
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = ReadFile(dir_ / "out").value_or("");
    run.err = ReadFile(dir_ / "err").value_or("");
    return run;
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
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == Golden("ig_reference.svg"));
  EXPECT_EQ(run.err, "");
}

TEST_F(SvgCommand, FlckDocumentToAFileFromStandardInput) {
  const CliRun run = Svg(kReferenceCsv, "flck - -o flck.svg <in.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ReadFile(dir_ / "flck.svg") == Golden("flck_reference.svg"));
}

TEST_F(SvgCommand, CaseIsEvaluatedAndOnlyTheFirstDrawn) {
  // Albumin 220 / 45 gives 4.8 (x 326), IgG 25 / 12 gives 2.1 (y 824); the second case is
  // not drawn.
  const CliRun run =
      Svg("name,age,alb_c,alb_s,igg_c,igg_s\nA,45,220,45,25,12\nB,30,100,20,9,9\n", "ig in.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(R"~(d="M 120,824 L 326,824 326,1040 "/>)~"), std::string::npos);
  EXPECT_NE(run.out.find(R"~(stroke="black" stroke-width="6" stroke-linejoin="round" d="M 416,)~"),
            std::string::npos)
      << "age 45: the albumin limit 7 lies at x 416";
}

TEST_F(SvgCommand, PngKeepsTheAspectRatio) {
  CliRun run = Svg(kReferenceCsv, "ig in.csv -o ig.svg --png ig.png --width 300");
  ASSERT_EQ(run.status, 0) << run.err;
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
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "f.png"));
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
     "cannot write the picture"},
    {"EmptyInput", "", "ig in.csv", 2, "empty"},
    {"UnknownColumn", "NAME,SHOE_SIZE\nA,44\n", "ig in.csv", 2, "SHOE_SIZE"},
    {"HeaderOnly", "NAME,ALB_Q\n", "ig in.csv", 2, "no case"},
    {"FirstCaseUnusable", "NAME,ALB_Q\nA,abc\nB,8\n", "ig in.csv", 2, "line 2"},
};

class SvgCommandError : public SvgCommand, public testing::WithParamInterface<BadCase> {};

TEST_P(SvgCommandError, SaysWhatIsWrongAndWritesNothing) {
  const BadCase& c = GetParam();
  const CliRun run = Svg(c.input, c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, SvgCommandError, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantora
