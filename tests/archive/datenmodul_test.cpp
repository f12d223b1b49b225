// The data module: the step before every post, loading and closing, write-through, and what
// happens with files that are damaged, foreign, read-only or taken away mid-run, with records
// altered behind the archive's back, with a second program on the same file, and with a program
// killed right after a post.
#include "archive/Datenmodul.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/sqlite_db.h"
#include "archive_test_util.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing_util::FilesStartingWith;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteBytes;

// Field positions, resolved at compile time, shared by every test below; kCaseNo stands for the
// column CSF_ITEM_ID.
constexpr std::size_t kName = FieldIndex("NAME");
constexpr std::size_t kSatzart = FieldIndex("Satzart");
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");

// Each test gets a fresh temporary folder, and the archive file lives at its fixed path inside it.
// dm_ stays null until the first Reopen, and MakeArchive leaves it null again.
class DatenmodulTest : public testing::Test {
 protected:
  fs::path file() const { return dir_ / "ITEM.DB"; }

  // Closes the current module (as at program end) and starts a new one on the same file.
  Status Reopen(Tdm::OnTrouble on_trouble = Tdm::OnTrouble::kKeepRunning) {
    // The old module is closed before the new one is built, so its pending edit is cancelled and
    // the file is released first. A failed close is ignored, so the reopen always happens.
    if (dm_) (void)dm_->DataModuleDestroy();
    dm_ = std::make_unique<Tdm>(file(), on_trouble);
    // The module stays usable even when this status is not ok. Many tests read and post through
    // table() after a failed Reopen.
    return dm_->DataModuleCreate();
  }
  ItemTable& table() { return dm_->TblItem(); }

  // Appends and posts an archived case.
  void AddCase(std::int32_t number, std::string name) {
    // The ASSERTs below return only from this helper, not from the calling test, so a failed add
    // lets the test run on.
    ASSERT_OK(table().Append());
    ASSERT_OK(table().SetField(kSatzart, std::int32_t{1}));
    ASSERT_OK(table().SetField(kCaseNo, number));
    ASSERT_OK(table().SetField(kName, name));
    ASSERT_OK(table().Post());
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // The order is the table's own visiting order, and the expected vectors in the tests rely on
    // it.
    table().ForEachRecord([&](const Record& r) { names.emplace_back(r.Text(kName)); });
    return names;
  }
  // A file of ours with two cases, closed.
  void MakeArchive() {
    // Gives cases 100 and 101 the IDs 1 and 2, which later tests look up by number.
    ASSERT_OK(Reopen());
    AddCase(100, "Meier");
    AddCase(101, "Schulz");
    ASSERT_OK(dm_->DataModuleDestroy());
    // With dm_ reset, the next Reopen has nothing to close.
    dm_.reset();
  }

  TempDir dir_;
  std::unique_ptr<Tdm> dm_;
};

// --- Before post -----------------------------------------------------------------------------

TEST_F(DatenmodulTest, ARecordWithoutANameIsNamedByTheViewCountPlusOne) {
  // The two posted records are the ones each row counts, and "b" is current when a row edits.
  ASSERT_OK(Reopen());
  AddCase(100, "a");
  AddCase(101, "b");
  struct Row {
    const char* name;
    const char* filter;  // "" for filtering off
    bool append;
    std::string given;
    std::string want;
  };
  // A record being appended is not counted yet; one being edited is.
  const Row rows[] = {
      {"all records, append, empty", "", true, "", "3"},
      {"all records, append, blanks", "", true, " \t ", "3"},
      {"all records, append, own name", "", true, " Meier ", " Meier "},
      {"all records, edit, empty", "", false, "", "3"},
      {"all records, edit, own name", "", false, "Schulz", "Schulz"},
      {"empty own-entry view, append", "Satzart = 3", true, "", "1"},
      {"archive view, append", "Satzart = 1", true, "", "3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_OK(table().SetFilterText(row.filter));
    // An empty filter string turns filtering off; any other text turns it on with that text.
    ASSERT_OK(table().SetFiltered(*row.filter != '\0'));
    ASSERT_OK(row.append ? table().Append() : table().Edit());
    ASSERT_OK(table().SetField(kName, row.given));
    // Runs only the before-post step, without storing anything, so the name it chose can be read
    // back and then discarded.
    dm_->TblItemBeforePost(table());
    EXPECT_EQ(table().Current().Text(kName), row.want);
    // Cancel drops the record again, so every row starts from the same two stored records.
    // Otherwise appended rows would raise the count for the rows after them.
    table().Cancel();
  }
}

TEST_F(DatenmodulTest, EveryPostSetsTheRemarksAndRecalculates) {
  ASSERT_OK(Reopen());
  ASSERT_OK(table().Append());
  // The post is expected to overwrite this own remark with "_".
  ASSERT_OK(table().SetField("BEM_1", std::string("mine")));
  ASSERT_OK(table().SetField("ALB_C", 220.0));
  ASSERT_OK(table().SetField("ALB_S", 45.0));
  ASSERT_OK(table().SetField("IGG_C", 25.0));
  ASSERT_OK(table().SetField("IGG_S", 12.0));
  ASSERT_OK(table().SetField("MEASLES_QSpec", 2.8));
  ASSERT_OK(table().Post());
  const Record& r = table().Current();
  EXPECT_EQ(r.Text("BEM_1"), "_");
  EXPECT_EQ(r.Text("BEM_2"), "_");
  EXPECT_EQ(r.Text("BEM_3"), "  ");
  // The archive was empty and an appended record is not counted yet, so 0 + 1 gives "1".
  EXPECT_EQ(r.Text("NAME"), "1");
  EXPECT_DOUBLE_EQ(r.Float("ALB_Q"), 4.8);  // (22000 div 450) / 10
  EXPECT_DOUBLE_EQ(r.Float("IGG_Q"), 2.1);
  EXPECT_NEAR(r.Float("IGG_LIM"), 3.312, 0.0005);
  // The expected value is MEASLES_QSpec divided by the IGG_Q just checked: 2.8 / 2.1.
  EXPECT_NEAR(r.Float("MEASLES_AI"), 2.8 / 2.1, 1e-12);
  EXPECT_TRUE(r.Bool("MEASLES_n"));
}

TEST_F(DatenmodulTest, TheRecalculationUsesTheMainWindowsEntryState) {
  ASSERT_OK(Reopen());
  // The window state handed over here is expected to be coloured by the post, and it is read back
  // afterwards.
  EntryState window;
  dm_->UseEntryState(window);
  ASSERT_OK(table().Append());
  ASSERT_OK(table().SetField("AGE", std::int32_t{3}));  // age limit 4: 4.8 is above it
  ASSERT_OK(table().SetField("ALB_C", 220.0));
  ASSERT_OK(table().SetField("ALB_S", 45.0));
  ASSERT_OK(table().Post());
  EXPECT_EQ(window.alb_q_color, AlbColor::kRed);
}

// --- Loading, write-through and closing --------------------------------------------------------

TEST_F(DatenmodulTest, FirstStartCreatesAnEmptyArchive) {
  // A fresh temporary folder never holds the archive yet.
  ASSERT_FALSE(fs::exists(file()));
  ASSERT_OK(Reopen());
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_TRUE(dm_->CanSave());
  EXPECT_EQ(table().TotalCount(), 0u);
  // A new archive opens unfiltered but with the archive view's filter text preset, ordered by the
  // ID index.
  EXPECT_FALSE(table().Filtered());
  EXPECT_EQ(table().FilterText(), "Satzart = 1");
  EXPECT_EQ(table().IndexName(), "TblItemID");
}

TEST_F(DatenmodulTest, TheDefaultFileIsItemDbInTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  // Changes the working directory of the whole process until it is restored below; EXPECT failures
  // do not skip the restore.
  fs::current_path(dir_.path());
  {
    // The inner scope closes the module while the working directory is still the temporary folder.
    Tdm dm;
    EXPECT_OK(dm.DataModuleCreate());
  }
  fs::current_path(before);
  // file() points into the folder that was the working directory, so the default file must be
  // found there.
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(DatenmodulTest, EveryPostAndDeleteIsOnDiskAtOnce) {
  ASSERT_OK(Reopen());
  AddCase(100, "Meier");
  AddCase(101, "Schulz");
  // Deletes Meier (ID 1), leaving only Schulz.
  ASSERT_OK(table().First());
  ASSERT_OK(table().Delete());
  // Read the file with another connection while the module is still open.
  Result<sqlite::Database> db = sqlite::Database::Open(file(), sqlite::Database::Mode::kReadOnly);
  ASSERT_TRUE(db.ok());
  Result<sqlite::Statement> s = db.value().Prepare("SELECT ID, NAME, BEM_1 FROM TblItem");
  ASSERT_TRUE(s.ok());
  // Step yields true while a row is there. Exactly one row is expected: Schulz with ID 2 and the
  // "_" remark set before posting.
  ASSERT_TRUE(s.value().Step().value());
  EXPECT_EQ(s.value().Int(0), 2);
  EXPECT_EQ(s.value().Text(1), "Schulz");
  EXPECT_EQ(s.value().Text(2), "_");
  EXPECT_FALSE(s.value().Step().value());
}

TEST_F(DatenmodulTest, ClosingCancelsAPendingEditAndKeepsWhatWasPosted) {
  ASSERT_OK(Reopen());
  AddCase(100, "Meier");
  // The edit is never posted, so the Reopen below must cancel it.
  ASSERT_OK(table().Edit());
  ASSERT_OK(table().SetField(kName, std::string("changed")));
  ASSERT_OK(Reopen());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Meier"}));
  // An appended record that was never posted must not appear after the next Reopen either.
  ASSERT_OK(table().Append());  // a fresh record that was never posted disappears
  ASSERT_OK(table().SetField(kName, std::string("new")));
  ASSERT_OK(Reopen());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Meier"}));
}

TEST_F(DatenmodulTest, IdsContinueAcrossRestartsAndAreNeverReused) {
  ASSERT_OK(Reopen());
  AddCase(100, "a");
  AddCase(101, "b");
  // Deletes ID 2, the highest ID so far.
  ASSERT_OK(table().Last());
  ASSERT_OK(table().Delete());
  ASSERT_OK(Reopen());
  // The new case is expected to get ID 3, not the freed 2, so the highest ID given out must
  // survive the restart.
  AddCase(102, "c");
  EXPECT_EQ(table().Current().Int("ID"), 3);
}

// --- Files that are not ours ----------------------------------------------------------------

struct BadFile {
  // Used as the suffix of the generated test name.
  const char* name;
  std::string bytes;
};

// Reuses the fixture, so file() and Reopen work for every parameter.
class DamagedFileTest : public DatenmodulTest, public testing::WithParamInterface<BadFile> {};

TEST_P(DamagedFileTest, IsMovedAsideAndTheProgramStartsEmpty) {
  // The bad bytes are the whole file before any module opens it.
  WriteBytes(file(), GetParam().bytes);
  Status s = Reopen();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kCorrupt);
  // The message has to name the moved-aside file and say that the program goes on with an empty
  // archive.
  EXPECT_NE(s.error().message.find("ITEM.DB.damaged-"), std::string::npos) << s.error().message;
  EXPECT_NE(s.error().message.find("empty archive"), std::string::npos);
  const std::vector<fs::path> aside = FilesStartingWith(dir_.path(), "ITEM.DB.damaged-");
  // Exactly one moved-aside file, holding the original bytes unchanged.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadBytes(aside[0]), GetParam().bytes);
  // The new archive works and keeps what is posted.
  EXPECT_TRUE(dm_->CanSave());
  EXPECT_EQ(table().TotalCount(), 0u);
  // The fresh archive must keep a post across a restart.
  AddCase(100, "new");
  ASSERT_OK(Reopen());
  EXPECT_EQ(Names(), (std::vector<std::string>{"new"}));
}

// Each value is written as the complete file; the lambda turns its name into the instance's test
// name.
INSTANTIATE_TEST_SUITE_P(Archive, DamagedFileTest,
                         testing::Values(BadFile{"OneByte", "x"},
                                         BadFile{"Text", "Name;Alter\nMeier;45\n"},
                                         BadFile{"HeaderOnly", "SQLite format 3"},
                                         BadFile{"Zeros", std::string(4096, '\0') + "x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatenmodulTest, ATruncatedArchiveIsMovedAsideWhole) {
  MakeArchive();
  {
    // Enough cases for many pages, in one transaction.
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWrite);
    // One statement inserts 400 rows, each with a 40-character filler remark, so the file spans
    // many pages.
    ASSERT_OK(db.value().Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
        "INSERT INTO TblItem (NAME, BEM_1, Satzart) "
        "SELECT 'Patient ' || i, printf('%.40c', 'x'), 1 FROM n"));
  }
  const std::string whole = ReadBytes(file());
  // Keeps the first two thirds, computed in integers: a 300000-byte file becomes 200000 bytes.
  const std::string cut = whole.substr(0, whole.size() * 2 / 3);
  WriteBytes(file(), cut);
  Status s = Reopen();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kCorrupt);
  const std::vector<fs::path> aside = FilesStartingWith(dir_.path(), "ITEM.DB.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  // The cut file is moved aside exactly as it was, and the archive in use starts empty.
  EXPECT_EQ(ReadBytes(aside[0]), cut);
  EXPECT_EQ(table().TotalCount(), 0u);
}

TEST_F(DatenmodulTest, AForeignDatabaseIsMovedAsideUntouched) {
  {
    // A valid database file, but without the archive's table.
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWriteCreate);
    ASSERT_OK(
        db.value().Exec("CREATE TABLE Termine (Tag DATE, Text TEXT);"
                        "INSERT INTO Termine VALUES ('2026-01-02', 'Zahnarzt');"));
  }
  const std::string before = ReadBytes(file());
  Status s = Reopen();
  ASSERT_FALSE(s.ok());
  // The message says the file holds other data, and the file is moved aside byte for byte.
  EXPECT_NE(s.error().message.find("other data"), std::string::npos) << s.error().message;
  const std::vector<fs::path> aside = FilesStartingWith(dir_.path(), "ITEM.DB.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadBytes(aside[0]), before);
}

TEST_F(DatenmodulTest, ToolsRefuseADamagedFileAndLeaveItInPlace) {
  WriteBytes(file(), "not an archive");
  // With kStop the module refuses the file instead of moving it aside.
  Status s = Reopen(Tdm::OnTrouble::kStop);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kCorrupt);
  EXPECT_EQ(ReadBytes(file()), "not an archive");
  EXPECT_TRUE(FilesStartingWith(dir_.path(), "ITEM.DB.damaged-").empty());
  EXPECT_FALSE(dm_->CanSave());
  // Appending still works in memory, but storing is refused because CanSave is false.
  ASSERT_OK(table().Append());  // and nothing can be stored into it
  EXPECT_FALSE(table().Post().ok());
}

TEST_F(DatenmodulTest, AnOlderLayoutIsMigratedInPlace) {
  {
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWriteCreate);
    // A table with only some of the columns, holding one record with ID 3 and case 120.
    ASSERT_OK(db.value().Exec(
        "CREATE TABLE TblItem (ID INTEGER PRIMARY KEY AUTOINCREMENT, CSF_ITEM_ID INTEGER, "
        "NAME VARCHAR(50), Satzart INTEGER, ALB_C REAL, ALB_S REAL);"
        "INSERT INTO TblItem VALUES (3, 120, 'Alt', 1, 220, 45);"));
  }
  // The user hears what the update of the file did; it is no fault.
  Status s = Reopen();
  ASSERT_FALSE(s.ok());
  // The notice comes back as kInvalidInput, yet saving works and nothing is moved aside.
  EXPECT_EQ(s.error().code, ErrorCode::kInvalidInput);
  EXPECT_NE(s.error().message.find("1 record of"), std::string::npos) << s.error().message;
  EXPECT_TRUE(dm_->CanSave());
  EXPECT_TRUE(FilesStartingWith(dir_.path(), "ITEM.DB.damaged-").empty());
  ASSERT_EQ(table().TotalCount(), 1u);
  ASSERT_OK(table().Edit());
  // Writing a column the old layout lacked shows that the migration added it.
  ASSERT_OK(table().SetField("MEASLES_QSpec", 2.0));
  ASSERT_OK(table().Post());
  ASSERT_OK(Reopen());
  ASSERT_TRUE(table().Find(3).has_value());
  // ALB_Q is calculated at the post from the old ALB values: 22000 div 450 = 48, divided by 10
  // gives 4.8.
  EXPECT_DOUBLE_EQ(table().Find(3)->Float("ALB_Q"), 4.8);
  EXPECT_DOUBLE_EQ(table().Find(3)->Float("MEASLES_QSpec"), 2.0);
  EXPECT_EQ(table().Find(3)->Text("NAME"), "Alt");
}

// --- Files and folders that may not be written ------------------------------------------------

TEST_F(DatenmodulTest, AReadOnlyFileIsReadAndNothingOnDiskChanges) {
  MakeArchive();
  ::chmod(file().c_str(), 0444);
  // Snapshot taken before opening, so any change to the bytes would show.
  const std::string before = ReadBytes(file());
  Status s = Reopen();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kReadOnly);
  EXPECT_NE(s.error().message.find("cannot be saved"), std::string::npos) << s.error().message;
  EXPECT_FALSE(dm_->CanSave());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Meier", "Schulz"}));
  // Adds and deletes only in memory; the program keeps working.
  AddCase(102, "in memory");  // the program runs on
  ASSERT_OK(table().First());
  ASSERT_OK(table().Delete());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Schulz", "in memory"}));
  EXPECT_OK(dm_->DataModuleDestroy());
  EXPECT_EQ(ReadBytes(file()), before);
  // No rollback journal may be left next to the file either.
  EXPECT_FALSE(fs::exists(dir_ / "ITEM.DB-journal"));
}

TEST_F(DatenmodulTest, AReadOnlyFolderKeepsItsArchiveAsItIs) {
  MakeArchive();
  // The file itself stays writable, but the folder refuses new files such as a journal, so the
  // module must not write at all.
  const std::string before = ReadBytes(file());
  ::chmod(dir_.path().c_str(), 0555);
  Status s = Reopen();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kReadOnly);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Meier", "Schulz"}));
  AddCase(102, "in memory");
  EXPECT_OK(dm_->DataModuleDestroy());
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(ReadBytes(file()), before);
}

TEST_F(DatenmodulTest, AReadOnlyFolderWithoutArchiveRunsWithoutSaving) {
  ::chmod(dir_.path().c_str(), 0555);
  Status s = Reopen();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kReadOnly);
  EXPECT_NE(s.error().message.find("cannot save changes"), std::string::npos);
  AddCase(100, "in memory");
  EXPECT_OK(dm_->DataModuleDestroy());
  ::chmod(dir_.path().c_str(), 0755);
  // Records added in memory never reach the disk.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(DatenmodulTest, ADamagedFileInAReadOnlyFolderIsLeftUntouched) {
  // The damaged file cannot be renamed in a read-only folder, so it must stay where it is.
  WriteBytes(file(), "damaged");
  ::chmod(dir_.path().c_str(), 0555);
  Status s = Reopen();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("left untouched"), std::string::npos) << s.error().message;
  AddCase(100, "in memory");
  EXPECT_OK(dm_->DataModuleDestroy());
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(ReadBytes(file()), "damaged");
  EXPECT_TRUE(FilesStartingWith(dir_.path(), "ITEM.DB.damaged-").empty());
}

// The system refuses the writes, not only the permission bits: an immutable file. The post
// fails with a plain message and the entries stay pending, to be stored once the file can be
// written again.
TEST_F(DatenmodulTest, AWriteRefusedMidRunFailsThePostAndKeepsTheEntries) {
  ASSERT_OK(Reopen());
  AddCase(100, "before");
  // Making a file immutable needs privileges the machine may lack, and then the test is skipped.
  if (!dir_.MakeImmutable(file())) GTEST_SKIP() << "cannot make files immutable here";
  ASSERT_OK(table().Append());
  ASSERT_OK(table().SetField(kSatzart, std::int32_t{1}));
  ASSERT_OK(table().SetField(kCaseNo, std::int32_t{101}));
  ASSERT_OK(table().SetField(kName, std::string("while refused")));
  Status s = table().Post();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("could not be saved"), std::string::npos) << s.error().message;
  EXPECT_NE(s.error().message.find("Your entries stay on screen"), std::string::npos);
  // The refused record stays in insert state with the typed name and is not counted yet.
  EXPECT_EQ(table().State(), EditState::kInsert);
  EXPECT_EQ(table().Current().Text(kName), "while refused");
  EXPECT_EQ(table().TotalCount(), 1u);
  TempDir::Unlock(file());
  // After the unlock the same pending record posts without being entered again.
  ASSERT_OK(table().Post());
  ASSERT_OK(Reopen());
  EXPECT_EQ(Names(), (std::vector<std::string>{"before", "while refused"}));
}

TEST_F(DatenmodulTest, ADeleteRefusedMidRunKeepsTheRecord) {
  ASSERT_OK(Reopen());
  AddCase(100, "kept");
  if (!dir_.MakeImmutable(file())) GTEST_SKIP() << "cannot make files immutable here";
  // Deletes the current record, "kept", while the file refuses writes.
  Status s = table().Delete();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("could not be saved"), std::string::npos) << s.error().message;
  EXPECT_EQ(table().TotalCount(), 1u);
  EXPECT_EQ(table().Current().Text(kName), "kept");
  TempDir::Unlock(file());
  // Once writing is allowed again, the same delete succeeds and lasts across a restart.
  ASSERT_OK(table().Delete());
  ASSERT_OK(Reopen());
  EXPECT_TRUE(Names().empty());
}

TEST_F(DatenmodulTest, AnImmutableArchiveIsReadAndKept) {
  MakeArchive();
  if (!dir_.MakeImmutable(file())) GTEST_SKIP() << "cannot make files immutable here";
  const std::string before = ReadBytes(file());
  Status s = Reopen();
  // Any error is accepted here; what counts is that saving is off and the bytes stay the same.
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(dm_->CanSave());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Meier", "Schulz"}));
  AddCase(102, "in memory");
  EXPECT_OK(dm_->DataModuleDestroy());
  TempDir::Unlock(file());
  EXPECT_EQ(ReadBytes(file()), before);
}

// vantora-cli archive add may store cases while the program runs; the program's next new case
// then gets the next ID from the file, never the other program's.
TEST_F(DatenmodulTest, ACaseAnotherProgramAddedMeanwhileIsNeverOverwritten) {
  ASSERT_OK(Reopen());
  AddCase(100, "program");
  {
    // The tool module opens the same file while the program's module holds it. Its scope closes it
    // before the program's next add.
    Tdm tool(file(), Tdm::OnTrouble::kStop);
    ASSERT_OK(tool.DataModuleCreate());
    ASSERT_OK(tool.TblItem().Append());
    ASSERT_OK(tool.TblItem().SetField(kName, std::string("tool")));
    ASSERT_OK(tool.TblItem().Post());  // ID 2
  }
  AddCase(101, "program again");
  // The program must take ID 3 from the file, not the 2 it would count from its own records.
  EXPECT_EQ(table().Current().Int("ID"), 3);
  // Editing the program's own new record is not a conflict, because the tool never touched it.
  ASSERT_OK(table().Edit());
  ASSERT_OK(table().SetField("AGE", std::int32_t{40}));
  ASSERT_OK(table().Post());
  ASSERT_OK(Reopen());
  EXPECT_EQ(Names(), (std::vector<std::string>{"program", "tool", "program again"}));
  EXPECT_EQ(table().Find(3)->Int("AGE"), 40);
}

// --- Damaged records and other programs on the same file ---------------------------------------

TEST_F(DatenmodulTest, ARecordAlteredBehindTheArchivesBackIsReportedAndReadOnly) {
  MakeArchive();
  {
    // Another program changes a value without the record's checksum.
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWrite);
    // Raw SQL changes the name while bypassing the module, so the record's stored checksum no
    // longer matches.
    ASSERT_OK(db.value().Exec("UPDATE TblItem SET NAME = 'Mayer' WHERE ID = 1"));
  }
  Status s = Reopen();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kCorrupt);
  EXPECT_NE(s.error().message.find("damaged"), std::string::npos) << s.error().message;
  EXPECT_NE(s.error().message.find("ID 1 (case 100)"), std::string::npos) << s.error().message;
  // One bad record leaves the file in place and writable.
  EXPECT_TRUE(FilesStartingWith(dir_.path(), "ITEM.DB.damaged-").empty());
  EXPECT_TRUE(dm_->CanSave());
  ASSERT_EQ(dm_->damaged().size(), 1u);
  EXPECT_EQ(dm_->damaged()[0].id, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Mayer", "Schulz"}));  // shown as stored
  ASSERT_OK(table().First());
  // The damaged record carries a flag in its row state.
  EXPECT_TRUE(table().CurrentState().damaged);
  Status edit = table().Edit();
  // Editing it is refused with kCorrupt, and the table stays in browse state.
  ASSERT_FALSE(edit.ok());
  EXPECT_EQ(edit.error().code, ErrorCode::kCorrupt);
  EXPECT_EQ(table().State(), EditState::kBrowse);
  ASSERT_OK(table().Next());  // the sound record is edited as ever
  ASSERT_OK(table().Edit());
  ASSERT_OK(table().SetField(kName, std::string("Schulz-Lehmann")));
  ASSERT_OK(table().Post());
}

// The program and a second one (another user, or a tool) on one file; each loaded ID 1 Meier
// (case 100) and ID 2 Schulz (case 101).
class TwoProgramsTest : public DatenmodulTest {
 public:  // the steps of a test's table use its verbs
  // Builds the archive, then opens two modules on it; each has loaded IDs 1 and 2.
  void SetUp() override {
    MakeArchive();
    ASSERT_OK(Reopen());
    other_ = std::make_unique<Tdm>(file());
    ASSERT_OK(other_->DataModuleCreate());
  }
  ItemTable& other() { return other_->TblItem(); }
  void OtherRenames(std::int32_t case_no, const std::string& name) {
    // Locate finds by case number; its value is true when a record was found.
    ASSERT_TRUE(other().Locate(case_no).value());
    ASSERT_OK(other().Edit());
    ASSERT_OK(other().SetField(kName, name));
    ASSERT_OK(other().Post());
  }
  // The owner text up to its last '@': "user@host" gives "user". Without an '@', rfind yields npos
  // and the whole text is kept.
  std::string Login() const {
    const std::string& owner = other_->store()->owner();
    return owner.substr(0, owner.rfind('@'));
  }

  std::unique_ptr<Tdm> other_;
};

TEST_F(TwoProgramsTest, AChangeToARecordChangedMeanwhileIsRefusedAndKeepsTheEntries) {
  for (bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "delete" : "post");
    // In the second round the other program must first take in this program's change from round
    // one. Otherwise its own rename would be the one refused.
    ASSERT_TRUE(other_->Refresh().ok());
    // A different name each round, so each rename is a real change.
    const std::string theirs = deleting ? "Meier 2" : "Meier 1";
    OtherRenames(100, theirs);

    // ID 1, case 100, which the other program has just renamed.
    ASSERT_OK(table().First());
    Status s = OkStatus();
    if (deleting) {
      s = table().Delete();
    } else {
      ASSERT_OK(table().Edit());
      ASSERT_OK(table().SetField(kName, std::string("mine")));
      ASSERT_OK(table().SetField("AGE", std::int32_t{61}));
      s = table().Post();
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, ErrorCode::kConflict);
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the conflict sentence naming the other user.
    EXPECT_EQ(s.error().message.rfind("The record ID 1 (case 100) was changed by " + Login(), 0),
              0u)
        << s.error().message;
    EXPECT_NE(s.error().message.find("Your entries stay on screen"), std::string::npos);
    // The refused delete keeps both records.
    EXPECT_EQ(table().TotalCount(), 2u);
    if (!deleting) {
      // Nothing typed is lost: the record is still being edited, with our entries.
      EXPECT_EQ(table().State(), EditState::kEdit);
      EXPECT_EQ(table().Current().Text(kName), "mine");
      EXPECT_EQ(table().Current().Int("AGE"), 61);
      // Ends the edit before refreshing, since a refresh leaves a record being edited alone.
      table().Cancel();
    }
    // Once the other program's change is taken in, the same step goes through.
    Result<bool> refreshed = dm_->Refresh();
    ASSERT_TRUE(refreshed.ok()) << refreshed.error().message;
    EXPECT_TRUE(refreshed.value());
    EXPECT_EQ(table().Find(1)->Text(kName), theirs);
    ASSERT_OK(table().First());
    if (deleting) {
      ASSERT_OK(table().Delete());
    } else {
      ASSERT_OK(table().Edit());
      ASSERT_OK(table().SetField(kName, std::string("mine")));
      ASSERT_OK(table().Post());
    }
  }
  // Round two deleted ID 1, so only Schulz is left.
  ASSERT_OK(Reopen());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Schulz"}));
}

TEST_F(TwoProgramsTest, RefreshTakesInWhatTheOtherProgramStored) {
  // Nothing changed yet, so Refresh reports false.
  Result<bool> nothing = dm_->Refresh();
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(nothing.value());
  ASSERT_TRUE(table().Locate(101).value());  // Schulz is on screen
  struct Step {
    const char* name;
    // Takes the fixture so the lambda can use its helpers; an ASSERT inside returns only from the
    // lambda.
    std::function<void(TwoProgramsTest&)> other_does;
    std::vector<std::string> names;
    std::string current;
  };
  // The steps build on each other in order: the added record is still there when Schulz is renamed
  // and Meier removed.
  const Step steps[] = {
      {"added",
       [](TwoProgramsTest& t) {
         ASSERT_OK(t.other().Append());
         ASSERT_OK(t.other().SetField(kName, std::string("Neu")));
         ASSERT_OK(t.other().Post());
       },
       {"Meier", "Schulz", "Neu"},
       "Schulz"},
      {"changed",
       [](TwoProgramsTest& t) { t.OtherRenames(101, "Schulz-Lehmann"); },
       {"Meier", "Schulz-Lehmann", "Neu"},
       "Schulz-Lehmann"},
      {"removed",
       [](TwoProgramsTest& t) {
         ASSERT_TRUE(t.other().Locate(100).value());
         ASSERT_OK(t.other().Delete());
       },
       {"Schulz-Lehmann", "Neu"},
       "Schulz-Lehmann"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.other_does(*this);
    Result<bool> refreshed = dm_->Refresh();
    ASSERT_TRUE(refreshed.ok()) << refreshed.error().message;
    EXPECT_TRUE(refreshed.value());
    EXPECT_EQ(Names(), step.names);
    // The current record stays the same one through every change.
    EXPECT_EQ(table().Current().Text(kName), step.current);
    // A second Refresh right after finds nothing new.
    EXPECT_FALSE(dm_->Refresh().value());  // taken in once
  }
}

TEST_F(TwoProgramsTest, RefreshLeavesTheRecordBeingEditedAlone) {
  ASSERT_OK(table().First());
  ASSERT_OK(table().Edit());
  ASSERT_OK(table().SetField(kName, std::string("mine")));
  // The other program renames the very record being edited here and also adds one.
  OtherRenames(100, "theirs");
  ASSERT_OK(other().Append());
  ASSERT_OK(other().SetField(kName, std::string("Neu")));
  ASSERT_OK(other().Post());

  Result<bool> refreshed = dm_->Refresh();
  ASSERT_TRUE(refreshed.ok());
  EXPECT_TRUE(refreshed.value());  // the new record came in
  EXPECT_EQ(table().TotalCount(), 3u);
  EXPECT_EQ(table().State(), EditState::kEdit);
  EXPECT_EQ(table().Current().Text(kName), "mine");
  // The stored copy of ID 1 is not replaced while it is being edited.
  EXPECT_EQ(table().Find(1)->Text(kName), "Meier");

  // Once the edit has ended, the change waiting for it is taken in.
  table().Cancel();
  refreshed = dm_->Refresh();
  ASSERT_TRUE(refreshed.ok());
  EXPECT_TRUE(refreshed.value());
  EXPECT_EQ(table().Find(1)->Text(kName), "theirs");
  EXPECT_EQ(table().Current().Text(kName), "theirs");
}

// --- A program killed at any moment -------------------------------------------------------------

// The child posts cases and reports each finished post through a pipe; the parent kills it
// with SIGKILL after `acks` reports, at a moment the child does not choose.
void RunAndKill(const fs::path& file, int acks) {
  // fds[0] is the read end for the parent, fds[1] the write end for the child.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child runs its own module on the file and posts forever; only the signal or _exit ends it.
  if (child == 0) {
    ::close(fds[0]);
    Tdm dm(file);
    (void)dm.DataModuleCreate();
    ItemTable& t = dm.TblItem();
    for (int i = 0;; ++i) {
      (void)t.Append();
      (void)t.SetField("Satzart", std::int32_t{1});
      (void)t.RequestCaseNumber();
      (void)t.SetField("NAME", "case " + std::to_string(i));
      // _exit ends the child at once, with code 3 for a refused post and 4 for a failed report.
      if (!t.Post().ok()) ::_exit(3);
      const char ack = 'p';
      // One byte after each post that returned ok, so every byte read means at least that many
      // stored posts.
      if (::write(fds[1], &ack, 1) != 1) ::_exit(4);
    }
  }
  ::close(fds[1]);
  char ack;
  // Blocks until the child has reported the given number of posts.
  for (int i = 0; i < acks; ++i) ASSERT_EQ(::read(fds[0], &ack, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[0]);
  // A child that ended with its own exit code instead of the signal fails the test.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
}

TEST_F(DatenmodulTest, AProgramKilledAfterAPostLosesNothingStored) {
  MakeArchive();
  // The two cases from MakeArchive.
  std::size_t expected_at_least = 2;
  for (int acks : {1, 7, 25}) {
    SCOPED_TRACE(acks);
    RunAndKill(file(), acks);
    // The child may post more before the signal lands, hence a lower bound only.
    expected_at_least += static_cast<std::size_t>(acks);
    ASSERT_OK(Reopen());  // no damage, no file moved aside, possibly a hot journal rolled back
    EXPECT_GE(table().TotalCount(), expected_at_least);
    EXPECT_TRUE(FilesStartingWith(dir_.path(), "ITEM.DB.damaged-").empty());
    // Rebases on the real count: if round one expects 3 and finds 4, round two expects at least 4
    // + 7 = 11.
    expected_at_least = table().TotalCount();
    std::vector<std::string> names = Names();
    // The first records, stored before any child ran, must be intact.
    EXPECT_EQ(names[0], "Meier");
    EXPECT_EQ(names[1], "Schulz");
    // The test's module is closed before the next child runs, so the child is the only one
    // writing.
    ASSERT_OK(dm_->DataModuleDestroy());
    dm_.reset();
  }
}

}  // namespace
}  // namespace vantora
