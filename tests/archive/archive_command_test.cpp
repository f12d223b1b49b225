// vantora-cli archive list|add|export|import|history|check|copy|init, run as a user runs it, on
// real files in a temp folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "archive/Datenmodul.h"
#include "archive/archive_store.h"
#include "archive/report_steps.h"
#include "archive/sqlite_db.h"
#include "archive/workflow.h"
#include "archive_test_util.h"
#include "core/entry.h"
#include "support/cli_runner.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing_util::FilesStartingWith;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteBytes;

using test_support::CliRun;

class ArchiveCommandTest : public testing::Test {
 protected:
  // Runs vantora-cli with `args` (shell words) in the temp folder; standard input comes from a
  // file, or with `piped` through a pipe, which cannot seek back.
  CliRun Cli(const std::string& args, const std::string& stdin_text = "", bool piped = false) {
    return test_support::CliRunner(dir_.path(), VANTORA_CLI).Run(args, stdin_text, piped);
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

TEST_F(ArchiveCommandTest, AddRecordsTheLaboratorysRulesUnlessACaseBringsItsOwn) {
  WriteBytes(dir_ / "lab.toml", "[rules]\nalbumin = \"2016\"\n");
  WriteBytes(dir_ / "cases.csv",
             "NAME,AGE,ALB_C,ALB_S,RULES\nNew,60,348,40,\nOwn,60,348,40,albumin=1993@1\n");
  const test_support::CliRunner cli(dir_.path(), VANTORA_CLI);
  const CliRun add = cli.Shell("VANTORA_SETTINGS=lab.toml CLI archive add ITEM.DB cases.csv");
  ASSERT_EQ(add.exit, 0) << add.err;
  const CliRun list = Cli("archive list --json ITEM.DB");
  EXPECT_NE(list.out.find(
                "\"RULES\":\"albumin=2016@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1\""),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find(
                "\"RULES\":\"albumin=1993@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1\""),
            std::string::npos)
      << list.out;

  // Settings that cannot be read store nothing.
  WriteBytes(dir_ / "bad.toml", "[rules]\nalbumin = \"2000\"\n");
  const CliRun bad = cli.Shell("VANTORA_SETTINGS=bad.toml CLI archive add ITEM.DB cases.csv");
  EXPECT_EQ(bad.exit, 1);
  EXPECT_NE(bad.err.find("albumin takes 1994, 2016, 1993"), std::string::npos) << bad.err;
  EXPECT_EQ(Cli("archive list --json ITEM.DB").out, list.out);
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
      {"one byte", "x"},
      {"text", "Name;Alter\nMeier;45\n"},
      {"random", std::string("\x13\x37\xfe\x00\x42", 5) + std::string(3000, '\x99')},
  };
  WriteBytes(dir_ / "cases.csv", "NAME,Satzart\nNeu,1\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(file(), row.bytes);
    for (const char* command :
         {"archive list", "archive list --json ITEM.DB", "archive add ITEM.DB cases.csv",
          "archive export ITEM.DB out.csv", "archive import ITEM.DB cases.csv",
          "archive check ITEM.DB", "archive history ITEM.DB 100", "archive copy ITEM.DB out.csv",
          "archive init ITEM.DB"}) {
      SCOPED_TRACE(command);
      CliRun r = Cli(command);
      EXPECT_EQ(r.exit, 2);
      EXPECT_NE(r.err.find("is not a readable Vantora archive"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
      EXPECT_EQ(ReadBytes(file()), row.bytes);
      EXPECT_TRUE(FilesStartingWith(dir_.path(), "ITEM.DB.damaged").empty());
      EXPECT_TRUE(FilesStartingWith(dir_.path(), "out.csv").empty());
    }
  }
}

// Two imports of one file at once: each batch begins with the writer's turn and what the other
// stored, so every record is stored once, whichever import stores it.
TEST_F(ArchiveCommandTest, TwoImportsOfOneFileAtOnceStoreEachRecordOnce) {
  std::string rows = "ID,Satzart,CSF_ITEM_ID,NAME,AGE\n";
  for (int i = 1; i <= 3000; ++i)
    rows +=
        std::to_string(i) + ",4," + std::to_string(i) + ",Teaching " + std::to_string(i) + ",40\n";
  WriteBytes(dir_ / "k.csv", rows);
  ASSERT_EQ(Cli("archive init ITEM.DB").exit, 0);
  CliRun both = test_support::CliRunner(dir_.path(), VANTORA_CLI)
                    .Shell(
                        "CLI archive import ITEM.DB k.csv 2>a.txt & "
                        "CLI archive import ITEM.DB k.csv 2>b.txt; s=$?; wait $!; "
                        "exit $(( s | $? ))");
  EXPECT_EQ(both.exit, 0) << ReadBytes(dir_ / "a.txt") << ReadBytes(dir_ / "b.txt");
  const std::string listed = Cli("archive list").out;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3001) << listed.substr(0, 300);
}

// A file another program keeps locked is busy, not unreadable.
TEST_F(ArchiveCommandTest, AFileLockedByAnotherProgramIsBusy) {
  WriteBytes(dir_ / "cases.csv", "NAME,ALB_C,ALB_S\nNeu,220,45\n");
  ASSERT_EQ(Cli("archive add ITEM.DB cases.csv").exit, 0);
  Result<sqlite::Database> other =
      sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWrite);
  ASSERT_OK(other);
  ASSERT_OK(other.value().Exec("BEGIN EXCLUSIVE"));
  const CliRun list = Cli("archive list");
  EXPECT_NE(list.exit, 0);
  EXPECT_NE(list.err.find("the archive is busy"), std::string::npos) << list.err;
  ASSERT_OK(other.value().Exec("COMMIT"));
  EXPECT_EQ(Cli("archive list").exit, 0);
}

// A FIFO named as the archive would hang every command that reads it.
TEST_F(ArchiveCommandTest, AFifoIsNoArchive) {
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  WriteBytes(dir_ / "cases.csv", "NAME\nNeu\n");
  for (const char* command :
       {"archive list", "archive add ITEM.DB cases.csv", "archive check ITEM.DB"}) {
    SCOPED_TRACE(command);
    CliRun r = Cli(command);
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find("is no regular file"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(file()));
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

// Every field is read, also for the table of a few columns: only so can a damaged record be
// told. A record whose values were changed behind the archive's back is shown as stored, named
// on standard error, and the exit status says so.
TEST_F(ArchiveCommandTest, ListingsAndChecksNameDamagedRecords) {
  WriteBytes(dir_ / "cases.csv", "NAME,AGE\nMeier,45\nSchulz,50\n");
  ASSERT_EQ(Cli("archive add ITEM.DB cases.csv").exit, 0);
  EXPECT_EQ(Cli("archive check ITEM.DB").exit, 0);
  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWrite);
    ASSERT_OK(db.value().Exec("UPDATE TblItem SET AGE = 46 WHERE ID = 1"));
  }
  struct Row {
    const char* command;
    const char* out;  // a line of standard output
    const char* err;  // a line of standard error
  };
  const Row rows[] = {
      {"archive list", "1,1,100,Meier,,,,,\n",
       "record ID 1 (case 100) is damaged: its stored values do not match their checksum; it is "
       "shown as stored."},
      {"archive list --json", "\"AGE\":46", "record ID 1 (case 100) is damaged"},
      {"archive export ITEM.DB -", "\n100,Meier,", "it is exported as stored"},
      {"archive check ITEM.DB", "ID 1 (case 100): the stored values do not match their checksum\n",
       "2 records checked, 1 damaged."},
      {"archive copy ITEM.DB COPY.DB", "",
       "ID 1 (case 100) is damaged (its stored values do not match their checksum); copied as it "
       "is and marked damaged there too."},
  };
  const std::string before = ReadBytes(file());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    CliRun r = Cli(row.command);
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ID 2"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Cli("archive check ITEM.DB").out.find("ID 2"), std::string::npos);
  EXPECT_EQ(ReadBytes(file()), before);  // only read

  // Writers store what they are given, and their exit status says what they found, too.
  WriteBytes(dir_ / "add.csv", "NAME,AGE\nLehmann,60\n");
  WriteBytes(dir_ / "import.csv", "Satzart,NAME,AGE\n1,Krause,70\n");
  for (const char* command : {"archive add ITEM.DB add.csv", "archive import ITEM.DB import.csv"}) {
    SCOPED_TRACE(command);
    CliRun r = Cli(command);
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find("ID 1 (case 100)"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Cli("archive check ITEM.DB").out.find("ID 3"), std::string::npos);
  EXPECT_EQ(Cli("archive check ITEM.DB").out.find("ID 4"), std::string::npos);
}

// A record removed by a statement typed into the database leaves a history without a delete:
// the check names it. One deleted through the program is no finding.
TEST_F(ArchiveCommandTest, ChecksNameRecordsRemovedBehindTheArchivesBack) {
  WriteBytes(dir_ / "cases.csv", "NAME,AGE\nMeier,45\nSchulz,50\nLehmann,60\n");
  ASSERT_EQ(Cli("archive add ITEM.DB cases.csv").exit, 0);
  {
    Tdm dm(file().string(), Tdm::OnTrouble::kStop);
    ASSERT_OK(dm.DataModuleCreate());
    ASSERT_TRUE(dm.TblItem().Locate(100).value());
    ASSERT_OK(dm.TblItem().Delete());
    ASSERT_OK(dm.DataModuleDestroy());
  }
  EXPECT_EQ(Cli("archive check ITEM.DB").exit, 0);
  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWrite);
    ASSERT_OK(db.value().Exec("DELETE FROM TblItem WHERE ID = 2"));
  }
  const CliRun r = Cli("archive check ITEM.DB");
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out,
            "ID 2 (case 101): missing, though its history has no delete (removed outside the "
            "program)\n");
  EXPECT_NE(r.err.find(" checked, 0 damaged, 1 missing."), std::string::npos) << r.err;
}

TEST_F(ArchiveCommandTest, UnfitValuesAreCountedAndTheirRecordsDamaged) {
  WriteBytes(dir_ / "cases.csv", "NAME,AGE\nMeier,45\n");
  ASSERT_EQ(Cli("archive add ITEM.DB cases.csv").exit, 0);
  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWrite);
    ASSERT_OK(db.value().Exec("UPDATE TblItem SET AGE = 'old'"));
  }
  for (const char* command : {"archive list", "archive list --json"}) {
    SCOPED_TRACE(command);
    CliRun r = Cli(command);
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("1 stored values did not fit"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("record ID 1 (case 100) is damaged"), std::string::npos) << r.err;
  }
  EXPECT_NE(Cli("archive list --json").out.find("\"AGE\":null"), std::string::npos);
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
      {"archive export", "archive file"},
      {"archive export NOPE.DB out.csv", "does not exist"},
      {"archive import", "archive file"},
      {"archive import ITEM.DB missing.csv", "cannot open"},
      {"archive import ITEM.DB a.csv b.csv", "at most one"},
      {"archive history ITEM.DB", "takes the archive and one case number"},
      {"archive history ITEM.DB abc", "'abc' is not a case number"},
      {"archive history NOPE.DB 100", "does not exist"},
      {"archive check", "takes one archive"},
      {"archive check NOPE.DB", "does not exist"},
      {"archive copy ITEM.DB", "takes the archive to copy from and the one to copy to"},
      {"archive copy ITEM.DB ITEM.DB", "cannot be copied onto itself"},
      {"archive copy NOPE.DB ITEM.DB", "does not exist"},
      {"archive init", "takes one archive"},
      {"archive init nodir/ITEM.DB", "cannot be created: there is no folder"},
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
  for (const char* usage :
       {"vantora-cli archive add LOCATION", "vantora-cli archive import LOCATION",
        "vantora-cli archive history LOCATION CASE_NUMBER", "vantora-cli archive check LOCATION",
        "vantora-cli archive copy FROM TO", "vantora-cli archive init LOCATION"}) {
    EXPECT_NE(help.out.find(usage), std::string::npos) << usage;
  }
}

// --- export and import ----------------------------------------------------------------------

// Values that have broken CSV round trips elsewhere: separators, quotes, line breaks, blanks at
// the ends, non-ASCII, the ends of each number range, doubles without a short decimal form.
const std::vector<double> kDoubles = {0.1 + 0.2, 2.8 / 2.1, 1e-300, 5e-324, 1.7976931348623157e308,
                                      -3.25,     0.0,       4.8,    1e21,   123456789.125};
const std::vector<std::int32_t> kInts = {std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max(),
                                         0,
                                         -1,
                                         45,
                                         121};
const std::vector<std::string> kTexts = {
    "a,b",
    "say \"hi\"",
    "two\nlines",
    "cr\r\nlf",
    "  blanks at both ends  ",
    "",  // an empty text, not an empty field
    "M\xC3\xBCller \xC3\x84\xC3\x96\xC3\x9C\xC3\x9F \xE2\x82\xAC",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    ";semi;colon;",
    "\ttab first",
    "\"",
    "\"quoted\",then",
    "=1+2",
    std::string(50, 'x'),
    [] {  // 50 characters of two bytes each
      std::string s;
      for (int i = 0; i < 50; ++i) s += "\xC3\xBC";
      return s;
    }(),
    "ends with cr\r",
    "# not a comment",
    " ",
};
const std::vector<Date> kDates = {{1, 1, 1}, {9999, 12, 31}, {2000, 2, 29}, {1961, 12, 3}};

// Record `k` of the tricky archive: every field gets a value of its kind chosen by (field + k),
// but every seventh is left empty. ID is the table's to give.
// What the import takes in a field: up to its box's maximum, quotients the recalculation wrote
// without bound, case numbers below the largest.
double HeldMaximum(std::size_t f) {
  // A case number must leave room for the next one.
  if (f == FieldIndex("CSF_ITEM_ID")) return std::numeric_limits<std::int32_t>::max() - 1;
  bool quotient = false;
  for (EntryRow row :
       {EntryRow::kAlb, EntryRow::kIgG, EntryRow::kIgA, EntryRow::kIgM, EntryRow::kFlck})
    quotient |= RowDef(row).q_field == f;
  return quotient ? std::numeric_limits<double>::max()
                  : BoxMaximum(f).value_or(std::numeric_limits<double>::max());
}

Record TrickyRecord(std::size_t k) {
  Record r;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const std::size_t i = f + k;
    if (f == FieldIndex("ID") || i % 7 == 0) continue;
    switch (kFields[f].type) {
      // A field a box holds keeps to the box's range: the import refuses what no box holds.
      case FieldType::kDouble:
        r.SetFloat(f, std::min(kDoubles[i % kDoubles.size()], HeldMaximum(f)));
        break;
      case FieldType::kInt32:
      case FieldType::kAutoInc:
        if (f == FieldIndex("OCB_TYPE")) {  // a pattern from 1 to 5
          r.SetInt(f, static_cast<std::int32_t>(1 + i % 5));
          break;
        }
        r.SetInt(f, static_cast<std::int32_t>(
                        std::min<double>(kInts[i % kInts.size()], HeldMaximum(f))));
        break;
      case FieldType::kText:
        // Fields with a form of their own hold only values of that form.
        switch (kFields[f].form) {
          case TextForm::kDateTime:
            r.SetText(f, i % 2 ? "2026-12-12 09:30" : "1999-01-31 23:59");
            break;
          case TextForm::kSex:
            r.SetText(f, std::string(1, "fmx"[i % 3]));
            break;
          case TextForm::kReportStatus:
            r.SetText(f, i % 2 ? "released" : "draft");
            break;
          case TextForm::kRules:
            r.SetText(f,
                      i % 2 ? "albumin=2016@1 infant=steps@1 kappa=6.6@1 igg_index=0.7@1 ai=1.5@1"
                            : "albumin=1994@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1");
            break;
          case TextForm::kFree:
            r.SetText(f, kTexts[i % kTexts.size()]);
            break;
        }
        break;
      case FieldType::kBool:
        r.SetBool(f, i % 2 == 0);
        break;
      case FieldType::kDate:
        r.SetDate(f, kDates[i % kDates.size()]);
        break;
    }
  }
  return r;
}

// Every record of an archive file, in ID order.
std::vector<Record> LoadAll(const fs::path& file) {
  std::vector<Record> records;
  Result<std::unique_ptr<ArchiveStore>> store =
      ArchiveStore::Open(file.string(), ArchiveStore::Access::kReadOnly);
  EXPECT_TRUE(store.ok()) << store.error().message;
  if (!store.ok()) return records;
  EXPECT_OK(store.value()->Load(LoadView::kAll,
                                [&](const Record& r, const RowState&) { records.push_back(r); }));
  return records;
}

// Names the first field in which two records differ, "" when they are equal.
std::string FirstDifference(const Record& a, const Record& b) {
  for (std::size_t f = 0; f < kFieldCount; ++f)
    if (a.IsNull(f) != b.IsNull(f) || a.Value(f) != b.Value(f)) return std::string(kFields[f].name);
  return "";
}

class ArchiveExchangeTest : public ArchiveCommandTest {
 protected:
  // Stores records through the program's post path, as the program would.
  void Store(const fs::path& file, const std::vector<Record>& records) {
    Tdm dm(file, Tdm::OnTrouble::kStop);
    ASSERT_OK(dm.DataModuleCreate());
    for (const Record& values : records) {
      ASSERT_OK(dm.TblItem().Append());
      ASSERT_OK(dm.TblItem().ModifyCurrent([&](Record& r) {
        for (std::size_t f = 0; f < kFieldCount; ++f)
          if (f != FieldIndex("ID")) r.Set(f, values.Value(f));
      }));
      ASSERT_OK(dm.TblItem().Post());
    }
    ASSERT_OK(dm.DataModuleDestroy());
  }
  // The last line the command wrote to standard error.
  static std::string LastLine(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
  }
};

TEST_F(ArchiveExchangeTest, RoundTripKeepsEveryFieldOfEveryRecord) {
  std::vector<Record> tricky;
  for (std::size_t k = 0; k < 40; ++k) {
    // Drafts: a signed report comes from a file as a draft (SignedReportsFromAFileComeAsDrafts).
    Record r = TrickyRecord(k);
    DropSignOff(r);
    tricky.push_back(std::move(r));
  }
  // A measured case, so the recalculated fields hold what the rules computed.
  Record measured;
  measured.SetText(FieldIndex("NAME"), "Meier");
  for (auto [name, v] : {std::pair{"AGE", 45.0},
                         {"ALB_C", 220.0},
                         {"ALB_S", 45.0},
                         {"IGG_C", 25.0},
                         {"IGG_S", 12.0},
                         {"MEASLES_QSpec", 2.8}})
    measured.Set(*FindField(name), kFields[*FindField(name)].type == FieldType::kInt32
                                       ? FieldValue(std::int32_t(v))
                                       : FieldValue(v));
  measured.SetInt(FieldIndex("Satzart"), 1);
  tricky.push_back(measured);
  Store(dir_ / "A.DB", tricky);
  const std::vector<Record> original = LoadAll(dir_ / "A.DB");
  ASSERT_EQ(original.size(), tricky.size());

  CliRun out = Cli("archive export A.DB a.csv");
  ASSERT_EQ(out.exit, 0) << out.err;
  EXPECT_EQ(out.err, "");
  CliRun in = Cli("archive import B.DB a.csv");  // B.DB does not exist yet
  ASSERT_EQ(in.exit, 0) << in.err;
  // The tricky records share case numbers, which is reported; every one keeps its ID.
  EXPECT_EQ(LastLine(in.err).rfind("vantora-cli archive: 41 records imported (", 0), 0u) << in.err;
  EXPECT_EQ(in.err.find("new ID"), std::string::npos) << in.err;
  EXPECT_NE(in.err.find(", 0 already in the archive, 0 rows rejected"), std::string::npos);

  const std::vector<Record> copy = LoadAll(dir_ / "B.DB");
  ASSERT_EQ(copy.size(), original.size());
  for (std::size_t i = 0; i < original.size(); ++i)
    EXPECT_EQ(FirstDifference(original[i], copy[i]), "") << "record " << i;
  ASSERT_EQ(Cli("archive export B.DB b.csv").exit, 0);
  EXPECT_EQ(ReadBytes(dir_ / "b.csv"), ReadBytes(dir_ / "a.csv"));

  // Once more: everything is there already and nothing changes.
  CliRun again = Cli("archive import B.DB a.csv");
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(
      again.err,
      "vantora-cli archive: 0 records imported, 41 already in the archive, 0 rows rejected\n");
  CliRun after = Cli("archive export B.DB -");
  ASSERT_EQ(after.exit, 0);
  EXPECT_EQ(after.out, ReadBytes(dir_ / "a.csv"));
}

TEST_F(ArchiveExchangeTest, ExportWritesEachKindOfValueAsDocumented) {
  Record r;
  r.SetInt(FieldIndex("Satzart"), 2);
  r.SetInt(FieldIndex("CSF_ITEM_ID"), 3);
  r.SetText(FieldIndex("NAME"), "a,\"b\"\nc");
  r.SetText(FieldIndex("BEM_3"), "");
  r.SetDate(FieldIndex("Geburtsdatum"), Date{1961, 12, 3});
  r.SetFloat(FieldIndex("ALB_Q"), 0.1 + 0.2);
  // Measles index 2.8 / 2.1 > 1.3: the recalculation sets MEASLES_n.
  r.SetFloat(FieldIndex("IGG_C"), 25);
  r.SetFloat(FieldIndex("IGG_S"), 12);
  r.SetFloat(FieldIndex("MEASLES_QSpec"), 2.8);
  Store(file(), {r});
  CliRun out = Cli("archive export ITEM.DB");  // to standard output
  ASSERT_EQ(out.exit, 0) << out.err;
  const std::string header = out.out.substr(0, out.out.find('\n'));
  EXPECT_EQ(std::count(header.begin(), header.end(), ','),
            static_cast<std::ptrdiff_t>(kFieldCount) - 1);
  EXPECT_EQ(header.rfind("CSF_ITEM_ID,NAME,BEM_1,", 0), 0u);
  const std::string row = out.out.substr(header.size() + 1);
  // The name's quotes are doubled and its line break kept; the before-post step wrote the
  // remarks; the empty text BEM_3 became "  " there, so an empty text is checked below.
  EXPECT_EQ(row.rfind("3,\"a,\"\"b\"\"\nc\",_,_,\"  \",1961-12-03,,", 0), 0u) << row;
  EXPECT_NE(row.find(",0.30000000000000004,"), std::string::npos);
  EXPECT_NE(row.find(",true,"), std::string::npos);
  EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 2);  // the name's and the row's

  // An empty text is "" and an empty field nothing; only the import tells them apart.
  WriteBytes(dir_ / "texts.csv", "ID,NAME,BEM_1,Satzart\n5,\"\",,1\n");
  CliRun in = Cli("archive import T.DB texts.csv");
  ASSERT_EQ(in.exit, 0) << in.err;
  const std::vector<Record> stored = LoadAll(dir_ / "T.DB");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Int(FieldIndex("ID")), 5);
  EXPECT_EQ(stored[0].Text(FieldIndex("NAME")), "1");  // a blank name gets the default
}

TEST_F(ArchiveExchangeTest, ImportNeverOverwritesAndReportsClashes) {
  // The archive already holds: ID 1 case 100 (archived), ID 2 example 1, ID 5 case 200.
  constexpr char kExisting[] =
      "ID,Satzart,CSF_ITEM_ID,NAME\n"
      "1,1,100,Anna\n"
      "2,2,1,Example\n"
      "5,1,200,Bert\n";
  struct Case {
    const char* name;
    const char* rows;  // after the header ID,Satzart,CSF_ITEM_ID,NAME
    int exit;
    std::vector<std::string> notes;  // parts of the notes, in order
    const char* list;                // archive list afterwards, without the existing rows
  };
  const Case kCases[] = {
      {"FreeIdIsKept", "9,1,300,Carl\n", 0, {}, "9,1,300,Carl,,,,,\n"},
      {"NoIdTakesTheNext", ",1,300,Carl\n", 0, {}, "6,1,300,Carl,,,,,\n"},
      {"TakenIdGivesANewOne",
       "1,1,300,Carl\n",
       0,
       {"line 2: ID 1 belongs to another record in this archive; stored as ID 6"},
       "6,1,300,Carl,,,,,\n"},
      {"IdBelowTheHighestGivesANewOne",
       "3,1,300,Carl\n",
       0,
       {"line 2: ID 3 is not above every ID used in this archive; stored as ID 6"},
       "6,1,300,Carl,,,,,\n"},
      // 2026-12: an ID of 2147483647 was kept, and every later store failed for want of IDs.
      {"IdAtTheTopOfTheRangeGivesANewOne",
       "2147483647,1,300,Carl\n",
       0,
       {"line 2: ID 2147483647 leaves no room for the IDs of later records; stored as ID 6"},
       "6,1,300,Carl,,,,,\n"},
      {"IdJustBelowTheTopIsKept", "2147483646,1,300,Carl\n", 0, {}, "2147483646,1,300,Carl,,,,,\n"},
      // 2026-12: a case number of 2147483647 was stored, and the next 'add' overflowed.
      {"CaseNumberAtTheTopIsRejected",
       "7,1,2147483647,Carl\n8,1,301,Dora\n",
       2,
       {"line 2, column 3 (CSF_ITEM_ID): case number 2147483647 leaves no room for the numbers "
        "of later cases; row skipped"},
       "8,1,301,Dora,,,,,\n"},
      {"CaseNumberJustBelowTheTopIsKept",
       "7,1,2147483646,Carl\n",
       0,
       {},
       "7,1,2147483646,Carl,,,,,\n"},
      {"ExampleNumberAtTheTopIsKept", "7,2,2147483647,Carl\n", 0, {}, "7,2,2147483647,Carl,,,,,\n"},
      // Two archived cases never share a number: the later one gets the next free number.
      {"ArchivedCaseNumberClashGetsTheNextNumber",
       "7,1,100,Carl\n",
       0,
       {"line 2: case number 100 is held by ID 1 too; stored as case number 201"},
       "7,1,201,Carl,,,,,\n"},
      {"ClashOfAnotherKindKeepsBoth",
       "7,3,300,Carl\n8,3,300,Dora\n",
       0,
       {"line 3: case number 300 is held by ID 7 too (both working records), both are kept"},
       "7,3,300,Carl,,,,,\n8,3,300,Dora,,,,,\n"},
      {"SameNumberOtherKindIsNoClash", "7,3,100,Carl\n", 0, {}, "7,3,100,Carl,,,,,\n"},
      {"ClashWithinTheInput",
       "7,1,300,Carl\n8,1,300,Dora\n",
       0,
       {"line 3: case number 300 is held by ID 7 too; stored as case number 301"},
       "7,1,300,Carl,,,,,\n8,1,301,Dora,,,,,\n"},
      {"ExampleOfTheArchiveIsSkipped",
       "7,2,1,Other example\n",
       0,
       {"line 2: example 1 is in the archive already"},
       ""},
      {"RejectedRowIsReported",
       "7,1,abc,Carl\n8,1,301,Dora\n",
       2,
       {"line 2, column 3 (CSF_ITEM_ID): 'abc' is not a number"},
       "8,1,301,Dora,,,,,\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(file());
    WriteBytes(dir_ / "existing.csv", kExisting);
    ASSERT_EQ(Cli("archive import ITEM.DB existing.csv").exit, 0);
    WriteBytes(dir_ / "in.csv", std::string("ID,Satzart,CSF_ITEM_ID,NAME\n") + c.rows);
    CliRun r = Cli("archive import ITEM.DB in.csv");
    EXPECT_EQ(r.exit, c.exit) << r.err;
    std::size_t at = 0;
    for (const std::string& note : c.notes) {
      at = r.err.find(note, at);
      EXPECT_NE(at, std::string::npos) << note << "\n" << r.err;
    }
    // One line per note and the summary, no more.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
              static_cast<std::ptrdiff_t>(c.notes.size()) + 1)
        << r.err;
    EXPECT_EQ(Cli("archive list").out,
              std::string("ID,Satzart,CSF_ITEM_ID,NAME,ALB_Q,IGG_Q,IGA_Q,IGM_Q,FLCK_Q\n"
                          "1,1,100,Anna,,,,,\n2,2,1,Example,,,,,\n5,1,200,Bert,,,,,\n") +
                  c.list);

    // The same input again stores nothing more, whatever IDs it got the first time. (Whatever
    // case numbers it got: ImportingTwiceStoresARenumberedCaseOnce.)
    if (r.err.find("stored as case number") != std::string::npos) continue;
    CliRun again = Cli("archive import ITEM.DB in.csv");
    EXPECT_NE(again.err.find("0 records imported"), std::string::npos) << again.err;
  }
}

// An archived case that the first import stored under the next free number is there already
// for the second import of the same input.
TEST_F(ArchiveExchangeTest, ImportingTwiceStoresARenumberedCaseOnce) {
  WriteBytes(dir_ / "in.csv",
             "ID,Satzart,CSF_ITEM_ID,NAME\n1,1,100,Anna\n2,1,100,Bert\n3,1,100,Carl\n");
  CliRun first = Cli("archive import ITEM.DB in.csv");
  ASSERT_EQ(first.exit, 0) << first.err;
  const std::string listed = Cli("archive list").out;
  EXPECT_EQ(listed,
            "ID,Satzart,CSF_ITEM_ID,NAME,ALB_Q,IGG_Q,IGA_Q,IGM_Q,FLCK_Q\n"
            "1,1,100,Anna,,,,,\n2,1,101,Bert,,,,,\n3,1,102,Carl,,,,,\n");
  CliRun again = Cli("archive import ITEM.DB in.csv");
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(again.err,
            "vantora-cli archive: 0 records imported, 3 already in the archive, 0 rows rejected\n");
  EXPECT_EQ(Cli("archive list").out, listed);
}

// An equal case under another ID and number is another case: it is stored (the one imported
// under a new number before is found by the note of where it came from).
TEST_F(ArchiveExchangeTest, AnEqualCaseOfAnotherOriginIsStored) {
  WriteBytes(dir_ / "two.csv", "NAME,AGE,ALB_C,ALB_S\nX,40,200,40\nX,40,200,40\n");
  WriteBytes(dir_ / "mine.csv", "NAME,AGE,ALB_C,ALB_S\nY,50,300,40\nX,40,200,40\n");
  ASSERT_EQ(Cli("archive add A.DB two.csv").exit, 0);
  ASSERT_EQ(Cli("archive add ITEM.DB mine.csv").exit, 0);
  ASSERT_EQ(Cli("archive export A.DB a.csv").exit, 0);
  CliRun import = Cli("archive import ITEM.DB a.csv");
  EXPECT_EQ(import.exit, 0) << import.err;
  EXPECT_EQ(LastLine(import.err),
            "vantora-cli archive: 1 record imported (1 under a new ID, 1 under a new case "
            "number), 1 already in the archive, 0 rows rejected");
  const std::string listed = Cli("archive list").out;
  EXPECT_EQ(listed,
            "ID,Satzart,CSF_ITEM_ID,NAME,ALB_Q,IGG_Q,IGA_Q,IGM_Q,FLCK_Q\n"
            "1,1,100,Y,7.5,,,,\n2,1,101,X,5,,,,\n3,1,102,X,5,,,,\n");
  CliRun again = Cli("archive import ITEM.DB a.csv");
  EXPECT_EQ(LastLine(again.err),
            "vantora-cli archive: 0 records imported, 2 already in the archive, 0 rows rejected");
  EXPECT_EQ(Cli("archive list").out, listed);
}

// Where an import's moved rows went stays true when the archive is copied (the notes follow
// the records' IDs there) and when such a record is removed (the row stored anew is noted).
TEST_F(ArchiveExchangeTest, ImportedRowsAreFoundAfterACopyAndStoredOnceAfterARemoval) {
  WriteBytes(dir_ / "a.csv", "NAME,AGE\nAnna,40\nBert,50\n");
  WriteBytes(dir_ / "b.csv", "NAME,AGE\nCarl,60\nDora,70\n");
  ASSERT_EQ(Cli("archive add A.DB a.csv").exit, 0);
  ASSERT_EQ(Cli("archive export A.DB a-export.csv").exit, 0);
  ASSERT_EQ(Cli("archive add B.DB b.csv").exit, 0);  // IDs 1, 2 and cases 100, 101 are taken
  ASSERT_EQ(Cli("archive import B.DB a-export.csv").exit, 0);
  WriteBytes(dir_ / "c.csv",
             "ID,Satzart,CSF_ITEM_ID,NAME,AGE\n1,1,500,Emil,80\n2,1,501,Frau,81\n3,1,502,Gert,"
             "82\n4,1,503,Hans,83\n5,1,504,Ida,84\n");
  ASSERT_EQ(Cli("archive import C.DB c.csv").exit, 0);
  CliRun copy = Cli("archive copy B.DB C.DB");  // B's records come under new IDs
  ASSERT_EQ(copy.exit, 0) << copy.err;
  EXPECT_NE(copy.err.find("copied as ID 6"), std::string::npos) << copy.err;
  for (const char* archive : {"B.DB", "C.DB"}) {
    SCOPED_TRACE(archive);
    const std::size_t before = LoadAll(dir_ / archive).size();
    CliRun again = Cli(std::string("archive import ") + archive + " a-export.csv");
    EXPECT_NE(again.err.find("0 records imported, 2 already in the archive"), std::string::npos)
        << again.err;
    EXPECT_EQ(LoadAll(dir_ / archive).size(), before);
  }
  {
    Tdm dm(dir_ / "B.DB", Tdm::OnTrouble::kStop);
    ASSERT_OK(dm.DataModuleCreate());
    ASSERT_TRUE(dm.TblItem().Locate(102).value());  // Anna, as the import numbered her
    ASSERT_OK(dm.TblItem().Delete());
    ASSERT_OK(dm.DataModuleDestroy());
  }
  EXPECT_NE(Cli("archive import B.DB a-export.csv").err.find("1 record imported"),
            std::string::npos);
  EXPECT_NE(Cli("archive import B.DB a-export.csv").err.find("0 records imported"),
            std::string::npos);
}

// Signatures typed into a file vouch for nothing: add and import store such a case as a draft
// without them, and say so; importing the same rows again finds those drafts.
TEST_F(ArchiveExchangeTest, SignedReportsFromAFileComeAsDrafts) {
  constexpr char kHead[] =
      "ID,Satzart,CSF_ITEM_ID,NAME,ALB_C,ALB_S,REPORT_STATUS,VALIDATED_BY,VALIDATED_AT,"
      "RELEASED_BY,RELEASED_AT,VERSION,AMENDS_ID\n";
  WriteBytes(dir_ / "in.csv", std::string(kHead) +
                                  "1,1,100,Released,220,40,released,Dr A,2025-03-14 10:00,Dr "
                                  "B,2025-03-14 11:00,1,\n"
                                  "2,1,101,Validated,230,40,validated,Dr A,2025-03-14 10:00,,,,\n"
                                  "3,1,102,Amended,240,40,amended,Dr A,,Dr B,,2,1\n"
                                  "4,1,103,Draft,250,40,draft,,,,,1,\n");
  for (const char* command : {"archive add ADD.DB in.csv", "archive import ITEM.DB in.csv"}) {
    SCOPED_TRACE(command);
    CliRun r = Cli(command);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("line 2: stored as a draft without its REPORT_STATUS, VALIDATED_BY, "
                         "VALIDATED_AT, RELEASED_BY and RELEASED_AT (a report is validated and "
                         "released in the program"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("line 4: stored as a draft without its REPORT_STATUS, VALIDATED_BY, "
                         "RELEASED_BY, VERSION and AMENDS_ID"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("line 5"), std::string::npos) << r.err;
  }
  EXPECT_NE(Cli("archive import ITEM.DB in.csv").err.find("0 records imported, 4 already"),
            std::string::npos);
  for (const char* file : {"ADD.DB", "ITEM.DB"}) {
    SCOPED_TRACE(file);
    const std::vector<Record> records = LoadAll(dir_ / file);
    ASSERT_EQ(records.size(), 4u);
    for (const Record& r : records) {
      EXPECT_EQ(r.Text(FieldIndex("REPORT_STATUS")), "draft") << r.Text(FieldIndex("NAME"));
      for (const char* f :
           {"VALIDATED_BY", "VALIDATED_AT", "RELEASED_BY", "RELEASED_AT", "AMENDS_ID"})
        EXPECT_TRUE(r.IsNull(*FindField(f))) << f;
    }
  }
}

// Rows without a name get one on storing; the next import of the same rows finds them all the
// same, also one renumbered.
TEST_F(ArchiveExchangeTest, ImportingRowsWithoutNamesTwiceStoresThemOnce) {
  WriteBytes(dir_ / "in.csv",
             "ID,Satzart,CSF_ITEM_ID,AGE,ALB_C,ALB_S\n1,1,100,50,200,40\n2,1,101,60,210,40\n"
             "3,1,101,70,220,40\n");
  ASSERT_EQ(Cli("archive import ITEM.DB in.csv").exit, 0);
  const std::string listed = Cli("archive list").out;
  for (int run = 0; run < 2; ++run) {
    CliRun again = Cli("archive import ITEM.DB in.csv");
    EXPECT_EQ(again.exit, 0) << again.err;
    EXPECT_EQ(again.err,
              "vantora-cli archive: 0 records imported, 3 already in the archive, 0 rows "
              "rejected\n");
  }
  EXPECT_EQ(Cli("archive list").out, listed);
}

TEST_F(ArchiveExchangeTest, AddAfterTheHighestCaseNumberStopsWithAMessage) {
  WriteBytes(dir_ / "top.csv", "ID,Satzart,CSF_ITEM_ID,NAME\n1,1,2147483646,Top\n");
  ASSERT_EQ(Cli("archive import ITEM.DB top.csv").exit, 0);
  WriteBytes(dir_ / "cases.csv", "NAME\nLast\nNone left\n");
  CliRun add = Cli("archive add ITEM.DB cases.csv");
  EXPECT_EQ(add.exit, 1) << add.err;
  EXPECT_EQ(add.out, "CSF_ITEM_ID,ID,NAME\n2147483647,2,Last\n");
  EXPECT_NE(add.err.find("line 3: the case could not be stored, stopping: No case number is left"),
            std::string::npos)
      << add.err;
  EXPECT_EQ(LoadAll(file()).size(), 2u);
}

TEST_F(ArchiveExchangeTest, BadInputLeavesTheArchiveAlone) {
  struct Case {
    const char* name;
    const char* input;
    const char* says;
  };
  const Case kCases[] = {
      {"UnknownColumn", "ID,NAME,ALBUMEN\n1,a,2\n", "unknown column 'ALBUMEN'"},
      {"Empty", "", "the input is empty"},
      {"NoKind", "ID,NAME\n1,a\n", "has no column Satzart"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir_ / "in.csv", c.input);
    CliRun r = Cli("archive import ITEM.DB in.csv");
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file()));  // not even created
  }
}

TEST_F(ArchiveExchangeTest, AddAndImportReadAPipe) {
  // 2026-12: add switched standard input to unsynchronised reading after the header, and a
  // piped input lost every row the C library had buffered.
  CliRun add = Cli("archive add ITEM.DB", "NAME\nPiped\n", /*piped=*/true);
  EXPECT_EQ(add.exit, 0) << add.err;
  EXPECT_EQ(add.out, "CSF_ITEM_ID,ID,NAME\n100,1,Piped\n");
  CliRun import = Cli("archive import ITEM.DB -", "ID,Satzart,CSF_ITEM_ID,NAME\n7,1,200,Imported\n",
                      /*piped=*/true);
  EXPECT_EQ(import.exit, 0) << import.err;
  const std::vector<Record> stored = LoadAll(file());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].Int(FieldIndex("ID")), 7);
}

TEST_F(ArchiveExchangeTest, ExportNeverWritesOverTheArchive) {
  Store(file(), {TrickyRecord(1)});
  const std::string before = ReadBytes(file());
  CliRun r = Cli("archive export ITEM.DB ./ITEM.DB");
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("is the archive file itself"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(file()), before);
}

// --- history, copy and init
// -----------------------------------------------------------------------

// An archive with a history: three archived cases added, the first changed twice, the second
// removed, and an example and a working record beside them.
void MakeArchiveWithHistory(const fs::path& file, const CliRun& added) {
  ASSERT_EQ(added.exit, 0) << added.err;
  Tdm dm(file.string(), Tdm::OnTrouble::kStop);
  ASSERT_OK(dm.DataModuleCreate());
  ItemTable& t = dm.TblItem();
  for (const char* name : {"Meier-Schulz", "Meier-Lehmann"}) {
    ASSERT_TRUE(t.Locate(100).value());
    ASSERT_OK(t.Edit());
    ASSERT_OK(t.SetField("NAME", std::string(name)));
    ASSERT_OK(t.Post());
  }
  ASSERT_TRUE(t.Locate(101).value());
  ASSERT_OK(t.Delete());
  for (int kind : {2, 3}) {
    ASSERT_OK(t.Append());
    ASSERT_OK(t.SetField("Satzart", std::int32_t{kind}));
    ASSERT_OK(t.SetField("CSF_ITEM_ID", std::int32_t{kind == 2 ? 1 : 103}));
    ASSERT_OK(t.Post());
  }
  ASSERT_OK(dm.DataModuleDestroy());
}

// A signed report is printed from the archive, with its signatures and, for an amendment, the
// report it replaces; the same case from a file is a draft.
TEST_F(ArchiveCommandTest, ReportFromTheArchiveCarriesItsSignatures) {
  std::string released_at;
  {
    Tdm dm(file().string());
    IgnoreError(dm.DataModuleCreate(), "a fresh archive");
    EntryState st;
    ArchiveWorkflow flow(dm, st);
    ASSERT_OK(flow.PrepareAtStart());
    Record values;
    values.SetText(FieldIndex("NAME"), "Anna");
    values.SetFloat(FieldIndex("ALB_C"), 250);
    values.SetFloat(FieldIndex("ALB_S"), 40);
    ASSERT_TRUE(flow.ArchiveCase(values).ok());
    ASSERT_OK(flow.CornerArchiveClick());
    ASSERT_OK(flow.ValidateClick());
    ASSERT_OK(flow.ReleaseClick());
    released_at = std::string(dm.TblItem().Current().Text(FieldIndex("RELEASED_AT")));
    ASSERT_OK(flow.AmendClick("albumin re-measured"));
    ASSERT_OK(dm.TblItem().SetField("ALB_C", 300.0));
    ASSERT_OK(flow.ArchiveBtnClick());
    ASSERT_OK(flow.CornerArchiveClick());
    ASSERT_OK(flow.ValidateClick());
    ASSERT_OK(flow.ReleaseClick());
    ASSERT_OK(dm.DataModuleDestroy());
  }
  CliRun run = Cli("report --archive ITEM.DB 100 -o signed.html");
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string signed_html = ReadBytes(dir_ / "signed.html");
  EXPECT_NE(signed_html.find("AMENDED — replaces the report of " + released_at + ", version 1"),
            std::string::npos)
      << signed_html;
  EXPECT_NE(signed_html.find("Released by "), std::string::npos);
  EXPECT_NE(signed_html.find("Amended: albumin re-measured."), std::string::npos);

  // A number the archive does not hold is named and left out.
  run = Cli("report --archive ITEM.DB 100 4711 -o two.html");
  EXPECT_EQ(run.exit, 2);
  EXPECT_NE(run.err.find("holds no archived case number 4711"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(dir_ / "two.html"));

  // The report replaced gone from the archive: the banner names the version only, and says why.
  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(file().string(), sqlite::Database::Mode::kReadWrite);
    ASSERT_OK(db.value().Exec("CREATE TABLE Kept AS SELECT * FROM TblItem WHERE Satzart = 4"));
    ASSERT_OK(db.value().Exec("DELETE FROM TblItem WHERE Satzart = 4"));
  }
  run = Cli("report --archive ITEM.DB 100 -o gone.html");
  EXPECT_EQ(run.exit, 2);
  EXPECT_NE(run.err.find("case 100 amends the report with ID "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("which is not in the archive; the banner names the version replaced only"),
            std::string::npos)
      << run.err;
  EXPECT_NE(ReadBytes(dir_ / "gone.html").find("AMENDED — replaces the report version 1"),
            std::string::npos);
  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(file().string(), sqlite::Database::Mode::kReadWrite);
    ASSERT_OK(db.value().Exec("INSERT INTO TblItem SELECT * FROM Kept; DROP TABLE Kept"));
  }

  // A copy into an archive whose case 100 is another patient's: neither the amendment nor the
  // report it replaced goes over, nor a message received for the case.
  {
    Result<std::unique_ptr<ArchiveStore>> a =
        ArchiveStore::Open(file().string(), ArchiveStore::Access::kReadWrite);
    ASSERT_TRUE(a.ok()) << a.error().message;
    ASSERT_OK(a.value()->Begin());
    ASSERT_OK(a.value()->NoteReceived("LIS|HOSP", "M1", "100", "d1"));
    ASSERT_OK(a.value()->Commit());
  }
  WriteBytes(dir_ / "other.csv", "NAME,AGE\nOtto,70\n");
  ASSERT_EQ(Cli("archive add OTHER.DB other.csv").exit, 0);
  run = Cli("archive copy ITEM.DB OTHER.DB");
  EXPECT_EQ(run.exit, 2) << run.err;
  EXPECT_NE(run.err.find(" is not copied: case number 100 is held by another record in"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(", a replaced report, is not copied: case number 100 is held by another "
                         "record in \"OTHER.DB\"."),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("(1 message not, whose cases are not copied)"), std::string::npos)
      << run.err;

  // Exported and printed from the file, it is a draft.
  ASSERT_EQ(Cli("archive export ITEM.DB all.csv").exit, 0);
  run = Cli("report all.csv -o file.html");
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string file_html = ReadBytes(dir_ / "file.html");
  EXPECT_EQ(file_html.find("Released by "), std::string::npos);
  EXPECT_EQ(file_html.find("AMENDED"), std::string::npos);
  EXPECT_NE(run.err.find("2 cases give report steps"), std::string::npos) << run.err;
}

TEST_F(ArchiveCommandTest, HistoryPrintsEveryChangeOfACase) {
  WriteBytes(dir_ / "cases.csv", "NAME,AGE\nMeier,45\nSchulz,50\nLehmann,60\n");
  MakeArchiveWithHistory(file(), Cli("archive add ITEM.DB cases.csv"));
  CliRun r = Cli("archive history ITEM.DB 100");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One line per change, each changed field below it.
  const char* const want[] = {
      "  insert  ID 1 (case 100)  version 1  by ",
      "  NAME: (empty) -> \"Meier\"\n",
      "  update  ID 1 (case 100)  version 2  by ",
      "  NAME: \"Meier\" -> \"Meier-Schulz\"\n",
      "  update  ID 1 (case 100)  version 3  by ",
      "  NAME: \"Meier-Schulz\" -> \"Meier-Lehmann\"\n",
  };
  std::size_t at = 0;
  for (const char* line : want) {
    at = r.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("version 4"), std::string::npos);
  // The insert names every value; the updates changed nothing but the name.
  const std::size_t update = r.out.find("  update ");
  EXPECT_LT(r.out.find("  AGE: (empty) -> \"45\"\n"), update) << r.out;
  EXPECT_EQ(r.out.find("AGE", update), std::string::npos) << r.out;

  // A removed case keeps its history; a number no case ever had has none.
  CliRun removed = Cli("archive history ITEM.DB 101");
  ASSERT_EQ(removed.exit, 0) << removed.err;
  EXPECT_NE(removed.out.find("  delete  ID 2 (case 101)  version 2  by "), std::string::npos)
      << removed.out;
  EXPECT_NE(removed.out.find("  NAME: \"Schulz\" -> (empty)\n"), std::string::npos);
  CliRun none = Cli("archive history ITEM.DB 555");
  EXPECT_EQ(none.exit, 1);
  EXPECT_NE(none.err.find("holds no history of case number 555"), std::string::npos) << none.err;
}

TEST_F(ArchiveCommandTest, CopyGivesTheSameRecordsAndHistory) {
  WriteBytes(dir_ / "cases.csv", "NAME,AGE\nMeier,45\nSchulz,50\nLehmann,60\n");
  MakeArchiveWithHistory(dir_ / "A.DB", Cli("archive add A.DB cases.csv"));
  CliRun copy = Cli("archive copy A.DB B.DB");  // B.DB does not exist yet
  ASSERT_EQ(copy.exit, 0) << copy.err;
  EXPECT_NE(copy.err.find("4 records copied, 0 already there, 0 not copied, 8 history entries "
                          "copied, 0 received messages noted."),
            std::string::npos)
      << copy.err;
  CliRun a = Cli("archive export A.DB -");
  CliRun b = Cli("archive export B.DB -");
  ASSERT_EQ(a.exit, 0) << a.err;
  ASSERT_EQ(b.exit, 0) << b.err;
  EXPECT_EQ(b.out, a.out);
  for (const char* number : {"100", "101", "102", "103"}) {
    SCOPED_TRACE(number);
    CliRun from = Cli(std::string("archive history A.DB ") + number);
    EXPECT_EQ(from.exit, 0) << from.err;
    EXPECT_EQ(Cli(std::string("archive history B.DB ") + number).out, from.out);
  }
  EXPECT_EQ(Cli("archive check B.DB").exit, 0);
  const std::string before = ReadBytes(dir_ / "B.DB");

  // Copied again, everything is there already.
  CliRun again = Cli("archive copy A.DB B.DB");
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_NE(again.err.find("0 records copied, 4 already there, 0 not copied, 0 history entries "
                           "copied, 0 received messages noted."),
            std::string::npos)
      << again.err;
  EXPECT_EQ(Cli("archive export B.DB -").out, a.out);
}

// The messages of a laboratory system go with their cases: one sent again after the move is
// known in the new archive and not stored twice.
TEST_F(ArchiveCommandTest, CopyKeepsTheMessagesReceived) {
  WriteBytes(dir_ / "cases.csv", "NAME,AGE\nMeier,45\n");
  ASSERT_EQ(Cli("archive add A.DB cases.csv").exit, 0);
  {
    Result<std::unique_ptr<ArchiveStore>> a =
        ArchiveStore::Open((dir_ / "A.DB").string(), ArchiveStore::Access::kReadWrite);
    ASSERT_TRUE(a.ok()) << a.error().message;
    ASSERT_OK(a.value()->Begin());
    ASSERT_OK(a.value()->NoteReceived("LIS|HOSP", "C1", "100", "d1"));
    ASSERT_OK(a.value()->NoteReceived("LIS|HOSP", "C2", "", ""));
    ASSERT_OK(a.value()->Commit());
  }
  CliRun copy = Cli("archive copy A.DB B.DB");
  ASSERT_EQ(copy.exit, 0) << copy.err;
  EXPECT_NE(copy.err.find("2 received messages noted."), std::string::npos) << copy.err;
  {
    Result<std::unique_ptr<ArchiveStore>> b =
        ArchiveStore::Open((dir_ / "B.DB").string(), ArchiveStore::Access::kReadOnly);
    ASSERT_TRUE(b.ok()) << b.error().message;
    Result<std::optional<ArchiveStore::Received>> c1 = b.value()->ReceivedCases("LIS|HOSP", "C1");
    ASSERT_TRUE(c1.ok() && c1.value().has_value());
    EXPECT_EQ(c1.value()->cases, "100");
    EXPECT_EQ(c1.value()->digest, "d1");
  }
  CliRun again = Cli("archive copy A.DB B.DB");
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_NE(again.err.find("0 received messages noted."), std::string::npos) << again.err;

  // A later message changed case 100 in A: the case is not copied over B's, and so neither is
  // the message, which B would otherwise refuse as stored before.
  {
    Tdm dm((dir_ / "A.DB").string(), Tdm::OnTrouble::kStop);
    ASSERT_OK(dm.DataModuleCreate());
    ItemTable& t = dm.TblItem();
    ASSERT_TRUE(t.Locate(100).value());
    ASSERT_OK(t.Edit());
    ASSERT_OK(t.SetField("ALB_S", 42.0));
    ASSERT_OK(t.Post());
    ASSERT_OK(dm.store()->Begin());
    ASSERT_OK(dm.store()->NoteReceived("LIS|HOSP", "C3", "100", "d3"));
    ASSERT_OK(dm.store()->Commit());
    ASSERT_OK(dm.DataModuleDestroy());
  }
  CliRun changed = Cli("archive copy A.DB B.DB");
  EXPECT_EQ(changed.exit, 2) << changed.err;
  EXPECT_NE(changed.err.find("(case 100) is not copied: \"B.DB\" holds it in another state"),
            std::string::npos)
      << changed.err;
  EXPECT_NE(changed.err.find("0 received messages noted (1 message not, whose cases are not "
                             "copied)."),
            std::string::npos)
      << changed.err;
  Result<std::unique_ptr<ArchiveStore>> b =
      ArchiveStore::Open((dir_ / "B.DB").string(), ArchiveStore::Access::kReadOnly);
  ASSERT_TRUE(b.ok()) << b.error().message;
  Result<std::optional<ArchiveStore::Received>> c3 = b.value()->ReceivedCases("LIS|HOSP", "C3");
  ASSERT_TRUE(c3.ok());
  EXPECT_FALSE(c3.value().has_value());
}

// A copy cut short (here: the target lost the second half of the history it had taken) is
// completed by copying again: the history it lacks, nothing twice.
TEST_F(ArchiveCommandTest, CopyingAgainCompletesACopyThatWasCutShort) {
  WriteBytes(dir_ / "cases.csv", "NAME,AGE\nMeier,45\nSchulz,50\nLehmann,60\n");
  MakeArchiveWithHistory(dir_ / "A.DB", Cli("archive add A.DB cases.csv"));
  ASSERT_EQ(Cli("archive copy A.DB B.DB").exit, 0);
  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(dir_ / "B.DB", sqlite::Database::Mode::kReadWrite);
    ASSERT_OK(db.value().Exec(
        "DROP TRIGGER \"TblHistoryNoDelete\"; DELETE FROM \"TblHistory\" WHERE \"HIST_ID\" > 4;"));
  }
  CliRun again = Cli("archive copy A.DB B.DB");
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_NE(again.err.find("0 records copied, 4 already there, 0 not copied, 4 history entries "
                           "copied, 0 received messages noted."),
            std::string::npos)
      << again.err;
  for (const char* number : {"100", "101", "102", "103"})
    EXPECT_EQ(Cli(std::string("archive history B.DB ") + number).out,
              Cli(std::string("archive history A.DB ") + number).out)
        << number;
}

// Into an archive with records of its own: a record whose ID is taken comes under a new one and
// stays sound; a case number held there is said and not copied, the rest copied; copying again
// stores nothing twice.
TEST_F(ArchiveCommandTest, CopyIntoAnArchiveWithRecordsOfItsOwn) {
  WriteBytes(dir_ / "kinds.csv",
             "ID,Satzart,CSF_ITEM_ID,NAME,AGE,ALB_C\n1,4,1,Teaching A,40,-0\n2,4,2,Teaching "
             "B,50,200\n3,1,100,Clash,60,210\n");
  ASSERT_EQ(Cli("archive import A.DB kinds.csv").exit, 0);
  EXPECT_EQ(Cli("archive check A.DB").exit, 0) << "a negative zero is a zero";
  WriteBytes(dir_ / "cases.csv", "NAME,AGE\nMeier,45\nSchulz,50\n");
  ASSERT_EQ(Cli("archive add T.DB cases.csv").exit, 0);  // IDs 1 and 2, cases 100 and 101

  CliRun copy = Cli("archive copy A.DB T.DB");
  EXPECT_EQ(copy.exit, 2) << copy.err;
  EXPECT_NE(copy.err.find("ID 3 is not copied: case number 100 is held by another record in"),
            std::string::npos)
      << copy.err;
  EXPECT_NE(copy.err.find("ID 1 is held in the target; copied as ID 3."), std::string::npos)
      << copy.err;
  EXPECT_NE(copy.err.find("2 records copied, 0 already there, 1 not copied"), std::string::npos)
      << copy.err;
  CliRun check = Cli("archive check T.DB");
  EXPECT_EQ(check.exit, 0) << check.out << check.err;

  CliRun again = Cli("archive copy A.DB T.DB");
  EXPECT_EQ(again.exit, 2) << again.err;
  EXPECT_NE(again.err.find("0 records copied, 2 already there, 1 not copied"), std::string::npos)
      << again.err;
  const std::string listed = Cli("archive list T.DB").out;
  EXPECT_NE(listed.find("\n4,"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("\n5,"), std::string::npos) << listed;
}

// A record the target has of its own, equal in its values, keeps its own history: a copy adds
// no second insert to it.
TEST_F(ArchiveCommandTest, CopyLeavesTheHistoryOfAnEqualRecordOfTheTarget) {
  WriteBytes(dir_ / "x.csv", "NAME,AGE,ALB_C,ALB_S\nX,40,200,40\n");
  ASSERT_EQ(Cli("archive add A.DB x.csv").exit, 0);
  ASSERT_EQ(Cli("archive add T.DB x.csv").exit, 0);
  {
    // The same values, stored at another time: an insert the source's history does not have.
    Result<sqlite::Database> db =
        sqlite::Database::Open(dir_ / "T.DB", sqlite::Database::Mode::kReadWrite);
    ASSERT_OK(
        db.value().Exec("DROP TRIGGER \"TblHistoryNoUpdate\"; UPDATE \"TblHistory\" SET \"AT\" = "
                        "'2020-01-01T00:00:00Z';"));
  }
  const std::string before = Cli("archive history T.DB 100").out;
  CliRun copy = Cli("archive copy A.DB T.DB");
  ASSERT_EQ(copy.exit, 0) << copy.err;
  EXPECT_NE(copy.err.find("1 already there"), std::string::npos) << copy.err;
  const std::string after = Cli("archive history T.DB 100").out;
  EXPECT_EQ(after.find(before), 0u) << after;
  EXPECT_EQ(after.find("insert", after.find("insert") + 1), std::string::npos) << after;
}

// The full check of the file finds what opening does not look at: an index that no longer
// matches its table.
TEST_F(ArchiveCommandTest, CheckFindsADamagedIndex) {
  WriteBytes(dir_ / "x.csv", "NAME,AGE\nX,40\nY,50\n");
  ASSERT_EQ(Cli("archive add ITEM.DB x.csv").exit, 0);
  EXPECT_EQ(Cli("archive check ITEM.DB").exit, 0);
  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWrite);
    ASSERT_OK(db.value().Exec(
        "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX "
        "\"TblItemNumber\" ON \"TblItem\" (\"AGE\")' WHERE name = 'TblItemNumber';"));
  }
  CliRun check = Cli("archive check ITEM.DB");
  EXPECT_EQ(check.exit, 2) << check.err;
  EXPECT_NE(check.out.find("the file is damaged: row 1 missing from index TblItemNumber"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.err.find("the file itself is damaged"), std::string::npos) << check.err;
}

TEST_F(ArchiveCommandTest, InitPreparesANewArchiveAndBringsAnOlderOneUpToDate) {
  CliRun init = Cli("archive init ITEM.DB");
  EXPECT_EQ(init.exit, 0) << init.err;
  EXPECT_NE(init.err.find("is ready."), std::string::npos) << init.err;
  EXPECT_EQ(Cli("archive list").out,
            "ID,Satzart,CSF_ITEM_ID,NAME,ALB_Q,IGG_Q,IGA_Q,IGM_Q,FLCK_Q\n");

  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(dir_ / "OLD.DB", sqlite::Database::Mode::kReadWriteCreate);
    ASSERT_OK(
        db.value().Exec("CREATE TABLE TblItem (ID INTEGER PRIMARY KEY, NAME VARCHAR(50), "
                        "Satzart INTEGER, CSF_ITEM_ID INTEGER); INSERT INTO TblItem VALUES "
                        "(4, 'Alt', 1, 120), (5, 'Auch alt', 1, 120);"));
  }
  CliRun old = Cli("archive init OLD.DB");
  EXPECT_EQ(old.exit, 0) << old.err;
  EXPECT_NE(old.err.find("2 records of"), std::string::npos) << old.err;
  EXPECT_NE(old.err.find("Case number 120 was held by more than one archived case; ID 5 now "
                         "has case number 121."),
            std::string::npos)
      << old.err;
  // The history names it under the number it had, and is found under either.
  for (const char* number : {"120", "121"})
    EXPECT_NE(Cli(std::string("archive history OLD.DB ") + number)
                  .out.find("  renumber  ID 5 (case 120)  version 2"),
              std::string::npos)
        << number;
  CliRun again = Cli("archive init OLD.DB");
  EXPECT_EQ(again.exit, 0);
  EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
}

}  // namespace
}  // namespace vantora
