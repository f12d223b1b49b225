// vantora-cli eval from the outside: input file in, output and exit status out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/field_table.h"

namespace {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

class EvalCommand : public testing::Test {
 protected:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("vantora_eval_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CliRun Eval(const std::string& input, const std::string& options = "") {
    std::ofstream(dir_ / "in.csv") << input;
    const std::string cmd = std::string(VANTORA_CLI) + " eval " + options + " " +
                            (dir_ / "in.csv").string() + " >" + (dir_ / "out").string() + " 2>" +
                            (dir_ / "err").string();
    CliRun run;
    int rc = std::system(cmd.c_str());
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = Slurp(dir_ / "out");
    run.err = Slurp(dir_ / "err");
    return run;
  }
  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.push_back("");
  return cells;
}

TEST_F(EvalCommand, TypicalCaseAsCsv) {
  CliRun r = Eval("name,age,alb_c,alb_s,igg_c,igg_s,measles_qspec\nX,45,220,45,25,12,2.8\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::string> head = Cells(lines[0]), row = Cells(lines[1]);
  ASSERT_EQ(head.size(), 131u);
  ASSERT_EQ(row.size(), 131u);
  EXPECT_EQ(head[0], "CSF_ITEM_ID");
  EXPECT_EQ(head[129], "ALB_AGE_LIMIT");
  EXPECT_EQ(row[vantora::FieldIndex("ALB_Q")], "4.8");
  EXPECT_EQ(row[vantora::FieldIndex("IGG_Q")], "2.1");
  EXPECT_EQ(row[vantora::FieldIndex("MEASLES_n")], "true");
  EXPECT_EQ(row[vantora::FieldIndex("RUBELLA_AI")], "");
  EXPECT_EQ(std::stod(row[vantora::FieldIndex("MEASLES_AI")]), 2.8 / 2.1);
  EXPECT_EQ(row[129], "7");
  EXPECT_EQ(row[130], "false");
}

TEST_F(EvalCommand, JsonLinesWithNullsAndBooleans) {
  CliRun r = Eval("AGE,ALB_C,ALB_S\n3,220,45\n,,\n", "--json");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"ALB_Q\":4.8,"), std::string::npos);
  EXPECT_NE(lines[0].find("\"ALB_AGE_LIMIT\":4,\"ALB_Q_ELEVATED\":true}"), std::string::npos);
  EXPECT_NE(lines[1].find("\"AGE\":null"), std::string::npos);
  EXPECT_NE(lines[1].find("\"ALB_AGE_LIMIT\":8,\"ALB_Q_ELEVATED\":false}"), std::string::npos);
}

TEST_F(EvalCommand, BadRowsAreReportedAndSkipped) {
  CliRun r = Eval("ALB_C,ALB_S,AGE\n220,45,40\n220,nan,40\n1,2\n350,40,121\n350,40,50\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Lines(r.out).size(), 3u);  // header and the two good rows
  EXPECT_NE(r.err.find("line 3, column 2 (ALB_S)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 5, column 3 (AGE)"), std::string::npos) << r.err;
}

TEST_F(EvalCommand, UnknownColumnStopsBeforeAnyOutput) {
  CliRun r = Eval("ALB_C,ALBUMEN\n1,2\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("column 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ALBUMEN"), std::string::npos) << r.err;
}

}  // namespace
