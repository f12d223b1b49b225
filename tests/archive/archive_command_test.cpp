// vantora-cli archive list|add, run as a user runs it, on real files in a temp folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "archive/Datenmodul.h"
#include "archive/sqlite_db.h"
#include "archive/workflow.h"
#include "archive_test_util.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing_util::FilesStartingWith;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteBytes;

struct CliRun {
  int exit = -1;
  std::string out;
  std::string err;
};

class ArchiveCommandTest : public testing::Test {
 protected:
  // Runs vantora-cli with `args` (shell words) in the temp folder.
  CliRun Cli(const std::string& args, const std::string& stdin_text = "") {
    WriteBytes(dir_ / "stdin.txt", stdin_text);
    const std::string command = "cd '" + dir_.path().string() + "' && '" VANTORA_CLI "' " + args +
                                " <stdin.txt >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    CliRun r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadBytes(dir_ / "stdout.txt");
    r.err = ReadBytes(dir_ / "stderr.txt");
    return r;
  }
  fs::path file() const { return dir_ / "ITEM.DB"; }

  TempDir dir_;
};

constexpr char kCases[] =
    "NAME,AGE,ALB_C,ALB_S,IGG_C,IGG_S,MEASLES_QSpec,ID,Satzart,CSF_ITEM_ID\n"
    "Meier,45,220,45,25,12,2.8,77,2,3\n"
    "Bad,abc,1,2,3,4,5,,,\n"
    "Schulz,70,350,40,,,,,,\n";

TEST_F(ArchiveCommandTest, AddStoresArchivedCasesAndListShowsThem) {
  WriteBytes(dir_ / "cases.csv", kCases);
  CliRun add = Cli("archive add ITEM.DB cases.csv");
  EXPECT_EQ(add.exit, 2);  // one row rejected, the others stored
  EXPECT_EQ(add.out, "CSF_ITEM_ID,ID,NAME\n100,1,Meier\n101,2,Schulz\n");
  EXPECT_NE(add.err.find("line 3"), std::string::npos) << add.err;

  CliRun list = Cli("archive list");
  EXPECT_EQ(list.exit, 0) << list.err;
  EXPECT_EQ(list.out,
            "ID,Satzart,CSF_ITEM_ID,NAME,ALB_Q,IGG_Q,IGA_Q,IGM_Q,FLCK_Q\n"
            "1,1,100,Meier,4.8,2.1,,,\n"
            "2,1,101,Schulz,8.7,,,,\n");

  CliRun json = Cli("archive list --json ITEM.DB");
  EXPECT_EQ(json.exit, 0);
  EXPECT_EQ(json.out.rfind("{\"CSF_ITEM_ID\":100,\"NAME\":\"Meier\",\"BEM_1\":\"_\"", 0), 0u)
      << json.out;
  EXPECT_NE(json.out.find("\"MEASLES_n\":true"), std::string::npos);
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2);
}

TEST_F(ArchiveCommandTest, AddReadsStandardInputAndContinuesTheNumbering) {
  {
    // A program run left examples and an archived case 130 behind.
    Tdm dm(file());
    EntryState st;
    ArchiveWorkflow flow(dm, st);
    ASSERT_OK(dm.DataModuleCreate());
    ASSERT_OK(flow.PrepareAtStart());
    Record values;
    for (int i = 100; i <= 130; ++i) ASSERT_TRUE(flow.ArchiveCase(values).ok());
  }
  CliRun add = Cli("archive add ITEM.DB -", "NAME\nNeu\n");
  EXPECT_EQ(add.exit, 0) << add.err;
  EXPECT_EQ(add.out, "CSF_ITEM_ID,ID,NAME\n131,37,Neu\n");
}

TEST_F(ArchiveCommandTest, DamagedAndForeignFilesAreReportedAndLeftUntouched) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"text", "Name;Alter\nMeier;45\n"},
      {"random", std::string("\x13\x37\xfe\x00\x42", 5) + std::string(3000, '\x99')},
  };
  WriteBytes(dir_ / "cases.csv", "NAME\nNeu\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(file(), row.bytes);
    for (const char* command :
         {"archive list", "archive list --json ITEM.DB", "archive add ITEM.DB cases.csv"}) {
      SCOPED_TRACE(command);
      CliRun r = Cli(command);
      EXPECT_EQ(r.exit, 2);
      EXPECT_NE(r.err.find("is not a readable Vantora archive"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
      EXPECT_EQ(ReadBytes(file()), row.bytes);
      EXPECT_TRUE(FilesStartingWith(dir_.path(), "ITEM.DB.damaged").empty());
    }
  }
}

TEST_F(ArchiveCommandTest, ListNeverChangesTheFile) {
  // An older layout is read as it is, not migrated.
  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWriteCreate);
    ASSERT_OK(
        db.value().Exec("CREATE TABLE TblItem (ID INTEGER PRIMARY KEY, NAME VARCHAR(50), "
                        "Satzart INTEGER, ALB_Q REAL); INSERT INTO TblItem VALUES "
                        "(4, 'Alt', 1, 5.5);"));
  }
  const std::string before = ReadBytes(file());
  CliRun r = Cli("archive list");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID,Satzart,CSF_ITEM_ID,NAME,ALB_Q,IGG_Q,IGA_Q,IGM_Q,FLCK_Q\n4,1,,Alt,5.5,,,,\n");
  EXPECT_EQ(ReadBytes(file()), before);
}

TEST_F(ArchiveCommandTest, UsageAndFileErrorsExitWithOne) {
  struct Row {
    const char* args;
    const char* says;
  };
  const Row rows[] = {
      {"archive", "Usage"},
      {"archive list NOPE.DB", "does not exist"},
      {"archive list --bogus", "unknown option"},
      {"archive list A.DB B.DB", "only one"},
      {"archive add", "archive file"},
      {"archive add ITEM.DB missing.csv", "cannot open"},
      {"archive remove ITEM.DB", "unknown action"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    CliRun r = Cli(row.args);
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(file()));
  CliRun help = Cli("archive --help");
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("vantora-cli archive add FILE"), std::string::npos);
}

}  // namespace
}  // namespace vantora
