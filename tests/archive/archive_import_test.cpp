// Importing exported records in batches: one commit per batch, the same archive and notes
// whatever the batch size, what a refused record or a failed commit leaves behind, and an
// import killed in the middle of a batch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/Datenmodul.h"
#include "archive/archive_store.h"
#include "archive/sqlite_db.h"
#include "archive_test_util.h"
#include "cli/archive_csv.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing_util::ReadBytes;
using testing_util::TempDir;

constexpr char kHeader[] = "ID,Satzart,CSF_ITEM_ID,NAME,ALB_C,ALB_S\n";

// Rows for lines 2, 3, ...: archived cases with their own IDs 1, 2, ... and case numbers from
// 100, each with an albumin pair so that the recalculation has something to do.
std::string Rows(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i)
    out += std::to_string(i) + ",1," + std::to_string(99 + i) + ",Patient " + std::to_string(i) +
           "," + std::to_string(200 + i) + ",45\n";
  return out;
}

struct Outcome {
  Status status = OkStatus();
  std::string notes;
  ImportCounts counts;
};

class ArchiveImportTest : public testing::Test {
 protected:
  fs::path file() const { return dir_ / "ITEM.DB"; }

  // Imports `csv` into the archive as `archive import` does, committing every `batch` records.
  Outcome Import(const std::string& csv, std::size_t batch) {
    std::istringstream in(csv);
    return ImportFrom(in, batch);
  }
  Outcome ImportFrom(std::istream& in, std::size_t batch) {
    Outcome out;
    CaseCsvReader reader(in, ArchiveCsvReadOptions());
    EXPECT_OK(reader.ReadHeader());
    Tdm dm(file(), Tdm::OnTrouble::kStop);
    EXPECT_OK(dm.DataModuleCreate());
    std::ostringstream notes;
    out.status = ImportArchiveCsv(dm, reader, notes, &out.counts, batch);
    EXPECT_OK(dm.DataModuleDestroy());
    out.notes = notes.str();
    return out;
  }
  // Every stored record, in ID order.
  std::vector<Record> Stored() {
    std::vector<Record> records;
    Result<std::unique_ptr<ArchiveStore>> store =
        ArchiveStore::Open(file().string(), ArchiveStore::Access::kReadWrite);
    EXPECT_TRUE(store.ok()) << store.error().message;
    if (!store.ok()) return records;
    EXPECT_OK(store.value()->Load(LoadView::kAll,
                                  [&](const Record& r, const RowState&) { records.push_back(r); }));
    return records;
  }
  // SQLite's file change counter: one more for every committed transaction that wrote.
  std::uint32_t Commits() {
    const std::string head = ReadBytes(file()).substr(24, 4);
    std::uint32_t n = 0;
    for (unsigned char c : head) n = n << 8 | c;
    return n;
  }
  // An archive file with its table and nothing in it.
  void CreateEmpty() {
    Tdm dm(file(), Tdm::OnTrouble::kStop);
    ASSERT_OK(dm.DataModuleCreate());
  }

  TempDir dir_;
};

TEST_F(ArchiveImportTest, EachBatchIsOneCommit) {
  struct Row {
    std::size_t batch;
    std::uint32_t commits;  // for 12 records
  };
  const Row rows[] = {{5000, 1}, {12, 1}, {5, 3}, {1, 12}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.batch);
    fs::remove(file());
    CreateEmpty();
    const std::uint32_t before = Commits();
    Outcome o = Import(kHeader + Rows(1, 12), row.batch);
    ASSERT_OK(o.status);
    EXPECT_EQ(o.counts.imported, 12u);
    EXPECT_EQ(Commits() - before, row.commits);
    EXPECT_EQ(Stored().size(), 12u);
  }
}

TEST_F(ArchiveImportTest, TheBatchSizeChangesNeitherTheArchiveNorTheNotes) {
  // Line 2 already in the archive, line 3 unreadable, line 4 under a new ID, line 5 an archived
  // case whose number is held (renumbered), line 6 an example the archive has, line 7 plain,
  // line 8 a working record whose number another working record holds (both kept).
  const std::string existing =
      std::string(kHeader) + "1,1,100,Anna,,\n2,2,1,Example,,\n4,3,500,Working,,\n";
  const std::string input = std::string(kHeader) +
                            "1,1,100,Anna,,\n"
                            "3,1,abc,Bad,,\n"
                            "2,1,300,Carl,220,45\n"
                            "8,1,100,Dora,,\n"
                            "9,2,1,Other example,,\n"
                            "10,1,301,Emil,,\n"
                            "11,3,500,Fritz,,\n";
  std::vector<Record> reference;
  std::string reference_notes;
  for (std::size_t batch : {5000, 1, 2, 3}) {
    SCOPED_TRACE(batch);
    fs::remove(file());
    ASSERT_OK(Import(existing, 5000).status);
    Outcome o = Import(input, batch);
    ASSERT_OK(o.status);
    EXPECT_EQ(o.counts.imported, 4u);
    EXPECT_EQ(o.counts.new_ids, 1u);
    EXPECT_EQ(o.counts.renumbered, 1u);
    EXPECT_EQ(o.counts.clashes, 1u);
    EXPECT_EQ(o.counts.already_there, 1u);
    EXPECT_EQ(o.counts.examples_skipped, 1u);
    EXPECT_EQ(o.counts.rejected, 1u);
    const std::vector<Record> stored = Stored();
    ASSERT_EQ(stored.size(), 7u);
    if (reference.empty()) {
      reference = stored;
      reference_notes = o.notes;
      // One note per line, in the order of the input.
      EXPECT_EQ(std::count(o.notes.begin(), o.notes.end(), '\n'), 5);
      EXPECT_LT(o.notes.find("line 3"), o.notes.find("line 4")) << o.notes;
      EXPECT_LT(o.notes.find("line 4"), o.notes.find("line 5")) << o.notes;
      EXPECT_LT(o.notes.find("line 5"), o.notes.find("line 6")) << o.notes;
      EXPECT_LT(o.notes.find("line 6"), o.notes.find("line 8")) << o.notes;
      // The renumbered case: the next number above every own case.
      EXPECT_NE(o.notes.find("line 5: case number 100 is held by ID 1 too; stored as case "
                             "number 501"),
                std::string::npos)
          << o.notes;
      continue;
    }
    EXPECT_EQ(stored, reference);
    EXPECT_EQ(o.notes, reference_notes);
  }
}

// A refused write undoes its whole batch: the import stops there, the batches before it
// stay stored, and the message says which lines are in the file.
TEST_F(ArchiveImportTest, ARefusedRecordStopsTheImportAndUndoesItsBatch) {
  struct Row {
    std::size_t batch;
    std::size_t imported;  // of the 8 rows; line 7 (ID 6) is refused
    const char* says;
  };
  const Row rows[] = {
      // Lines 2 to 4 are committed, 5 and 6 are in flight with 7.
      {3, 3, "; the records of lines 5 to 6 could not be stored ("},
      // Each row its own batch: all before line 7 are in the file.
      {1, 5, "; the rows before line 7 are imported"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.batch);
    fs::remove(file());
    CreateEmpty();
    {
      Result<sqlite::Database> db =
          sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWrite);
      ASSERT_OK(db.value().Exec(
          "CREATE TRIGGER refuse BEFORE INSERT ON TblItem WHEN NEW.NAME = 'Patient 6' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    Outcome o = Import(kHeader + Rows(1, 9), row.batch);
    ASSERT_FALSE(o.status.ok());
    const std::string& m = o.status.error().message;
    EXPECT_EQ(m.rfind("line 7: the record could not be stored, import stopped: ", 0), 0u) << m;
    EXPECT_NE(m.find("refused"), std::string::npos) << m;
    EXPECT_NE(m.find(row.says), std::string::npos) << m;
    EXPECT_NE(
        m.find("; the rows before line " + std::to_string(row.imported + 2) + " are imported"),
        std::string::npos)
        << m;
    EXPECT_EQ(o.counts.imported, row.imported);
    EXPECT_EQ(Stored().size(), row.imported);
    EXPECT_EQ(o.notes, "");
  }
}

TEST_F(ArchiveImportTest, AFailedCommitStoresNothingOfItsBatchAndSaysSo) {
  ASSERT_OK(Import(kHeader + Rows(1, 2), 5000).status);
  // Another program reads the file the whole time, so that the commit cannot take it over; the
  // commit gives up after the wait for the file.
  Result<sqlite::Database> reader =
      sqlite::Database::Open(file(), sqlite::Database::Mode::kReadOnly);
  ASSERT_OK(reader.value().Exec("BEGIN"));
  Result<sqlite::Statement> reading = reader.value().Prepare("SELECT count(*) FROM TblItem");
  ASSERT_TRUE(reading.value().Step().value());
  // Line 2 is there already, line 3 comes under a new ID (which is not said, as the record is
  // not stored), line 4 is unreadable (which is said).
  Outcome o = Import(kHeader + Rows(2, 2) + "1,1,300,Carl,,\n3,1,abc,Bad,,\n", 5000);
  ASSERT_FALSE(o.status.ok());
  EXPECT_EQ(o.status.error().message.rfind("the records of lines 2 to 4 could not be stored (", 0),
            0u)
      << o.status.error().message;
  EXPECT_NE(o.status.error().message.find("; nothing of this input was stored"), std::string::npos);
  EXPECT_EQ(o.counts.imported, 0u);
  EXPECT_EQ(o.counts.already_there, 1u);
  EXPECT_EQ(o.counts.rejected, 1u);
  EXPECT_EQ(o.notes.find("stored as ID"), std::string::npos) << o.notes;
  EXPECT_NE(o.notes.find("line 4"), std::string::npos) << o.notes;
  reading.value().Reset();
  ASSERT_OK(reader.value().Exec("COMMIT"));
  EXPECT_EQ(Stored().size(), 2u);
}

// The child imports from a pipe in batches of ten. The parent feeds it 25 rows and kills it
// with SIGKILL once two batches are in the file and the third is being written.
TEST_F(ArchiveImportTest, AnImportKilledInABatchLosesOnlyThatBatchAndARerunStoresTheRest) {
  CreateEmpty();
  const std::string input = kHeader + Rows(1, 25);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[1]);
    __gnu_cxx::stdio_filebuf<char> buf(fds[0], std::ios::in);
    std::istream in(&buf);
    CaseCsvReader reader(in, ArchiveCsvReadOptions());
    if (!reader.ReadHeader().ok()) ::_exit(3);
    Tdm dm(file(), Tdm::OnTrouble::kStop);
    if (!dm.DataModuleCreate().ok()) ::_exit(4);
    std::ostringstream notes;
    ImportCounts counts;
    (void)ImportArchiveCsv(dm, reader, notes, &counts, 10);
    ::_exit(5);  // the input never ends: not reached
  }
  ::close(fds[0]);
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // Two batches are committed, and the journal of the third exists.
  bool in_third = false;
  for (int i = 0; i < 2000 && !in_third; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Result<sqlite::Database> db = sqlite::Database::Open(file(), sqlite::Database::Mode::kReadOnly);
    if (!db.ok()) continue;
    Result<sqlite::Statement> count = db.value().Prepare("SELECT count(*) FROM TblItem");
    if (!count.ok()) continue;
    Result<bool> row = count.value().Step();
    in_third = row.ok() && row.value() && count.value().Int(0) == 20 &&
               fs::exists(dir_ / "ITEM.DB-journal");
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[1]);
  ASSERT_TRUE(in_third) << "the child never got into its third batch";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);

  // The journal undoes the third batch when the file is opened again.
  EXPECT_EQ(Stored().size(), 20u);
  Outcome again = Import(input, 10);
  ASSERT_OK(again.status);
  EXPECT_EQ(again.counts.imported, 5u);
  EXPECT_EQ(again.counts.already_there, 20u);
  EXPECT_EQ(again.notes, "");
  const std::vector<Record> stored = Stored();
  ASSERT_EQ(stored.size(), 25u);
  for (std::size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(stored[i].Int(FieldIndex("ID")), static_cast<std::int32_t>(i + 1));
}

}  // namespace
}  // namespace vantora
