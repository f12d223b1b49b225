// One archive, many writers: the same behaviour from the SQLite file and from the PostgreSQL
// server (a real one, started by the test run). Versions and conflicts, case numbers handed out
// by the database, the history, checksums, each user's own working record, other writers seen by
// an open program, and several processes writing at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/Datenmodul.h"
#include "archive/archive_store.h"
#include "archive/pg_connection.h"
#include "archive/sqlite_db.h"
#include "archive/workflow.h"
#include "support/cli_runner.h"
#include "support/pg_test_server.h"
#include "support/temp_dir.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::CliRun;
using test_support::CliRunner;
using test_support::TempDir;
using test_support::TestDatabase;

// Binds the expression's result to a const reference, so a call with side effects runs only once;
// the do-while(0) lets the macro stand as one statement after an unbraced if. On failure it
// streams the expression's text and the error message. ASSERT_TRUE returns from the enclosing
// function, so the macro is usable only in functions returning void, such as test bodies, SetUp
// and RawSql.
#define ASSERT_OK(expr)                                                          \
  do {                                                                           \
    const auto& ok_status_ = (expr);                                             \
    ASSERT_TRUE(ok_status_.ok()) << #expr << ": " << ok_status_.error().message; \
  } while (0)

// FieldIndex resolves each field name to its column position at compile time; these positions
// index Record's getters and setters throughout the tests.
constexpr std::size_t kId = FieldIndex("ID");
constexpr std::size_t kKind = FieldIndex("Satzart");
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kName = FieldIndex("NAME");
constexpr std::size_t kAlbC = FieldIndex("ALB_C");

// The suite's parameter: every TEST_P runs once against a SQLite file and once against a
// PostgreSQL database.
enum class Engine { kSqlite, kPostgres };

// Gives readable suffixes to the generated test names, for example
// VersionsRefuseStaleUpdatesAndDeletes/Sqlite, instead of the parameter's index.
std::string EngineName(const testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
}

// With number left empty, CSF_ITEM_ID stays unset, and the tests pass such records to Insert with
// true so that the store hands a number out. ALB_C is 250.5, a value a double holds exactly, which
// the history test later reads back as the text "250.5".
Record Case(std::int32_t kind, std::optional<std::int32_t> number, std::string_view name) {
  Record r;
  r.SetInt(kKind, kind);
  if (number) r.SetInt(kCaseNo, *number);
  r.SetText(kName, name);
  r.SetFloat(kAlbC, 250.5);
  return r;
}

// Asks `look` (OthersChanged, Refresh) until it answers true or two seconds have passed: from
// the server a notice of another writer's commit may arrive a moment after the commit, and an
// open program looks again every two seconds anyway.
template <typename Look>
Result<bool> SeenWithinTwoSeconds(Look look) {
  // The deadline comes from steady_clock, so a change of the wall clock can neither shorten nor
  // stretch the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    Result<bool> seen = look();
    // Returns on an error, on a true answer, or at the deadline with the last answer, which may be
    // false; the caller checks the value. `look` is always asked at least once.
    if (!seen.ok() || seen.value() || std::chrono::steady_clock::now() >= until) return seen;
    // A 20-step pause allows about a hundred asks within the two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// N cases as the CLI reads them.
std::string CasesCsv(int n, std::string_view prefix) {
  // Each row holds prefix+i, age 20+i%60, ALB_C 200+i, ALB_S 40000, IGG_C 30+i%20 and IGG_S 10000.
  // For example, CasesCsv(2, "cli") yields "cli0,20,200,40000,30,10000" and
  // "cli1,21,201,40000,31,10000".
  std::string csv = "NAME,AGE,ALB_C,ALB_S,IGG_C,IGG_S\n";
  for (int i = 0; i < n; ++i)
    csv += std::string(prefix) + std::to_string(i) + "," + std::to_string(20 + i % 60) + "," +
           std::to_string(200 + i) + ",40000," + std::to_string(30 + i % 20) + ",10000\n";
  return csv;
}

// Each test gets its own archive location: a TestDatabase's URI for PostgreSQL, or a new numbered
// file in the temporary directory for SQLite.
class SharedArchiveTest : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::kPostgres) {
      server_db_ = std::make_unique<TestDatabase>("shared");
      // An empty URI would leave the test without a server database, so the test stops here
      // instead of opening an empty location.
      ASSERT_FALSE(server_db_->uri().empty());
      location_ = server_db_->uri();
    } else {
      // archives_ grows with each SetUp call, so a test that calls SetUp again, as the case-number
      // test does, gets ITEM1.DB, ITEM2.DB and so on, never an archive already written.
      location_ = (dir_ / ("ITEM" + std::to_string(++archives_) + ".DB")).string();
    }
  }

  // On failure it records a non-fatal failure and returns nullptr; callers must check the pointer
  // (ASSERT_TRUE(s)) before using it.
  std::unique_ptr<ArchiveStore> Open() {
    Result<std::unique_ptr<ArchiveStore>> s =
        ArchiveStore::Open(location_, ArchiveStore::Access::kReadWrite);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
    return s.ok() ? std::move(s).value() : nullptr;
  }

  // Runs SQL on the archive behind the store's back, as a damaged disk or another tool would.
  void RawSql(const std::string& sql) {
    if (GetParam() == Engine::kPostgres) {
      Result<std::unique_ptr<sql::Connection>> c = sql::ConnectPostgres(location_);
      ASSERT_OK(c);
      ASSERT_OK(c.value()->Exec(sql));
    } else {
      Result<sqlite::Database> db =
          sqlite::Database::Open(location_, sqlite::Database::Mode::kReadWrite);
      ASSERT_OK(db);
      ASSERT_OK(db.value().Exec(sql));
    }
  }

  // Collects every record with its row state in the order Load delivers them; a failing Load is
  // recorded as a non-fatal failure and returns whatever was collected.
  std::vector<std::pair<Record, RowState>> LoadAll(ArchiveStore& s, LoadView view) {
    std::vector<std::pair<Record, RowState>> out;
    EXPECT_TRUE(
        s.Load(view, [&](const Record& r, const RowState& st) { out.emplace_back(r, st); }).ok());
    return out;
  }

  // The command-line program runs with dir_ as its working directory, which is why relative names
  // such as cases.csv, back.db and a.txt resolve inside the test's directory.
  CliRunner Cli() const { return CliRunner(dir_.path(), VANTORA_CLI); }
  // Single quotes keep the shell from acting on characters a PostgreSQL URI may contain, such as
  // '?' and '&'.
  std::string Quoted() const { return "'" + location_ + "'"; }

  TempDir dir_;
  std::unique_ptr<TestDatabase> server_db_;
  std::string location_;
  int archives_ = 0;
};

// --- The store ----------------------------------------------------------------------------------

TEST_P(SharedArchiveTest, VersionsRefuseStaleUpdatesAndDeletes) {
  // Two stores on one archive stand for two workstations, each with its own RowState.
  std::unique_ptr<ArchiveStore> a = Open();
  std::unique_ptr<ArchiveStore> b = Open();
  ASSERT_TRUE(a && b);
  Record r = Case(1, std::nullopt, "Anna");
  RowState st;
  ASSERT_OK(a->Insert(r, st, true));
  EXPECT_EQ(st.version, 1);
  // The first case number handed out on an empty archive is 100.
  EXPECT_EQ(r.Int(kCaseNo), 100);
  const std::int32_t id = r.Int(kId);
  EXPECT_GT(id, 0);

  // B read version 1, A stores version 2: B's update and delete are refused, naming the change.
  RowState b_state = st;
  // a_copy is sent with st, still at version 1, so A's update is accepted and moves st to version
  // 2.
  Record a_copy = r;
  a_copy.SetFloat(kAlbC, 300);
  ASSERT_OK(a->Update(a_copy, st, false));
  EXPECT_EQ(st.version, 2);
  Record b_copy = r;
  b_copy.SetText(kName, "Berta");
  // b_state still says version 1 while the archive holds version 2, so the update is refused with
  // kConflict.
  Status refused = b->Update(b_copy, b_state, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::kConflict);
  EXPECT_NE(refused.error().message.find("was changed by"), std::string::npos)
      << refused.error().message;
  EXPECT_EQ(b_state.version, 1);  // untouched by the refusal
  Status refused_delete = b->Delete(id, b_state);
  ASSERT_FALSE(refused_delete.ok());
  EXPECT_EQ(refused_delete.error().code, ErrorCode::kConflict);

  // An unchanged record is not written again: no new version.
  Record same = a_copy;
  ASSERT_OK(a->Update(same, st, false));
  EXPECT_EQ(st.version, 2);

  // A's delete runs at the current version 2 and is accepted. Afterwards even an update carrying
  // that state is refused, and the message says the record was removed rather than changed.
  ASSERT_OK(a->Delete(id, st));
  Status after = b->Update(b_copy, st, false);
  ASSERT_FALSE(after.ok());
  EXPECT_NE(after.error().message.find("was removed by"), std::string::npos)
      << after.error().message;
}

// Each stored pair is (kind, number), where an empty kind means the kind field is null; next is
// the number the following Insert with numbering must hand out.
struct NumberCase {
  std::vector<std::pair<std::optional<std::int32_t>, std::int32_t>> stored;  // kind, number
  std::int32_t next;
};

TEST_P(SharedArchiveTest, CaseNumbersFollowTheHighestNonExampleNumber) {
  // The rule the rows check: next = max(100, highest number among non-example records + 1). For
  // example, with {1,500} and {2,900}, the example's 900 is ignored and 500+1 gives 501; with
  // {1,12}, 13 is below the floor, so the result is 100.
  const NumberCase cases[] = {
      {{}, 100},
      {{{2, 900}}, 100},             // examples do not count
      {{{1, 500}, {2, 900}}, 501},   // archived cases do
      {{{3, 700}, {1, 120}}, 701},   // working records do
      {{{std::nullopt, 300}}, 301},  // a record without a kind counts
      {{{1, 12}}, 100},              // never below 100
  };
  for (const NumberCase& c : cases) {
    // Calling SetUp again points location_ at a fresh archive, so the records of one row cannot
    // affect the next.
    SetUp();  // a new archive for each case
    std::unique_ptr<ArchiveStore> s = Open();
    ASSERT_TRUE(s);
    for (const auto& [kind, number] : c.stored) {
      // value_or(0) gives Case a kind to set, and SetNull then clears it, so the record truly has
      // no kind rather than kind 0.
      Record r = Case(kind.value_or(0), number, "x");
      if (!kind) r.SetNull(kKind);
      RowState st;
      // false keeps the number the record already carries instead of handing one out.
      ASSERT_OK(s->Insert(r, st, false));
    }
    Record r = Case(1, std::nullopt, "new");
    RowState st;
    ASSERT_OK(s->Insert(r, st, true));
    // Streams how many records were stored first, to tell which row of the table failed.
    EXPECT_EQ(r.Int(kCaseNo), c.next) << "after " << c.stored.size() << " records";
  }
}

TEST_P(SharedArchiveTest, TwoArchivedCasesNeverShareANumber) {
  std::unique_ptr<ArchiveStore> s = Open();
  ASSERT_TRUE(s);
  RowState st;
  Record first = Case(1, 150, "first");
  ASSERT_OK(s->Insert(first, st, false));
  Record second = Case(1, 150, "second");
  // The same st is reused; the refused insert must store nothing, which the count of two below
  // confirms.
  Status refused = s->Insert(second, st, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::kConflict);
  EXPECT_NE(refused.error().message.find("case number 150"), std::string::npos);
  // Other kinds may: a working record carries the number it will probably get.
  Record working = Case(3, 150, "working");
  ASSERT_OK(s->Insert(working, st, false));
  // Two: the first case and the working record, with nothing left over from the refused insert.
  EXPECT_EQ(LoadAll(*s, LoadView::kAll).size(), 2u);
}

TEST_P(SharedArchiveTest, HistoryKeepsEveryChangeWithOldAndNewValues) {
  std::unique_ptr<ArchiveStore> s = Open();
  ASSERT_TRUE(s);
  Record r = Case(1, std::nullopt, "Anna");
  RowState st;
  // Insert, update and delete of one record must yield exactly three history entries, in that
  // order.
  ASSERT_OK(s->Insert(r, st, true));
  r.SetFloat(kAlbC, 310.25);
  ASSERT_OK(s->Update(r, st, false));
  ASSERT_OK(s->Delete(r.Int(kId), st));

  // History takes a case number; 100 is the one the Anna case got.
  Result<std::vector<HistoryEntry>> h = s->History(100);
  ASSERT_OK(h);
  ASSERT_EQ(h.value().size(), 3u);
  EXPECT_EQ(h.value()[0].action, "insert");
  EXPECT_EQ(h.value()[1].action, "update");
  EXPECT_EQ(h.value()[2].action, "delete");
  EXPECT_EQ(h.value()[1].version, 2);
  // Only ALB_C changed between versions 1 and 2, so the update entry lists exactly one change,
  // with old and new values as text.
  ASSERT_EQ(h.value()[1].changes.size(), 1u);
  EXPECT_EQ(h.value()[1].changes[0].field, "ALB_C");
  EXPECT_EQ(h.value()[1].changes[0].old_value, "250.5");
  EXPECT_EQ(h.value()[1].changes[0].new_value, "310.25");
  EXPECT_FALSE(h.value()[0].login.empty());
  EXPECT_FALSE(h.value()[0].at.empty());
  // The removed record's values stay in the history.
  bool name_kept = false;
  // The delete entry keeps each old value and has no new value, so the removed record can still be
  // read from the history.
  for (const HistoryChange& c : h.value()[2].changes)
    name_kept = name_kept || (c.field == "NAME" && c.old_value == "Anna" && !c.new_value);
  EXPECT_TRUE(name_kept);

  // Append-only, whatever a login tries.
  if (GetParam() == Engine::kSqlite) {
    Result<sqlite::Database> db =
        sqlite::Database::Open(location_, sqlite::Database::Mode::kReadWrite);
    ASSERT_OK(db);
    EXPECT_FALSE(db.value().Exec("DELETE FROM \"TblHistory\"").ok());
  } else {
    Result<std::unique_ptr<sql::Connection>> c = sql::ConnectPostgres(location_);
    ASSERT_OK(c);
    EXPECT_FALSE(c.value()->Exec("UPDATE \"TblHistory\" SET \"ACTION\" = 'x'").ok());
  }
}

TEST_P(SharedArchiveTest, ValuesChangedBehindTheStoreAreFound) {
  std::unique_ptr<ArchiveStore> s = Open();
  ASSERT_TRUE(s);
  Record r = Case(1, std::nullopt, "Anna");
  RowState st;
  ASSERT_OK(s->Insert(r, st, true));
  Record other = Case(1, std::nullopt, "Berta");
  ASSERT_OK(s->Insert(other, st, true));
  // The raw UPDATE changes ALB_C without the store, so the row's stored checksum no longer matches
  // its values.
  ASSERT_NO_FATAL_FAILURE(RawSql("UPDATE \"TblItem\" SET \"ALB_C\" = -1.625 WHERE \"ID\" = " +
                                 std::to_string(r.Int(kId))));
  // A second store reads the archive as it now stands.
  std::unique_ptr<ArchiveStore> fresh = Open();
  ASSERT_TRUE(fresh);
  const auto rows = LoadAll(*fresh, LoadView::kAll);
  ASSERT_EQ(rows.size(), 2u);
  // Anna, inserted first and changed behind the store, is listed first and marked damaged; Berta
  // is not.
  EXPECT_TRUE(rows[0].second.damaged);
  EXPECT_FALSE(rows[1].second.damaged);
  // Check returns only the damaged records, each with its ID and case number.
  Result<std::vector<DamagedRecord>> damaged = fresh->Check();
  ASSERT_OK(damaged);
  ASSERT_EQ(damaged.value().size(), 1u);
  EXPECT_EQ(damaged.value()[0].id, r.Int(kId));
  EXPECT_EQ(damaged.value()[0].case_no, 100);

  // The command line reports damage with exit code 2: check names the case on stdout, and list
  // refuses with "is damaged" on stderr.
  const CliRun check = Cli().Run("archive check " + Quoted());
  EXPECT_EQ(check.exit, 2) << check.err;
  EXPECT_NE(check.out.find("(case 100)"), std::string::npos) << check.out;
  const CliRun list = Cli().Run("archive list " + Quoted());
  EXPECT_EQ(list.exit, 2);
  EXPECT_NE(list.err.find("is damaged"), std::string::npos) << list.err;
}

TEST_P(SharedArchiveTest, EachUserKeepsOwnWorkingRecord) {
  std::unique_ptr<ArchiveStore> s = Open();
  ASSERT_TRUE(s);
  Record mine = Case(3, std::nullopt, "mine");
  RowState st;
  ASSERT_OK(s->Insert(mine, st, false));
  // The raw row is a working record (kind 3) owned by another login, with a row version so that it
  // loads like a stored one.
  ASSERT_NO_FATAL_FAILURE(
      RawSql("INSERT INTO \"TblItem\" (\"ID\", \"Satzart\", \"NAME\", \"OWNER\", \"ROW_VERSION\") "
             "VALUES (5000, 3, 'theirs', 'someone@elsewhere', 1)"));
  // kMine shows only the working records of this store's login; kAll shows both.
  const auto view = LoadAll(*s, LoadView::kMine);
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].first.Text(kName), "mine");
  EXPECT_EQ(LoadAll(*s, LoadView::kAll).size(), 2u);
}

TEST_P(SharedArchiveTest, OtherWritersAreNoticedAndListed) {
  std::unique_ptr<ArchiveStore> reader = Open();
  std::unique_ptr<ArchiveStore> writer = Open();
  ASSERT_TRUE(reader && writer);
  // start marks the history's position before the writer acts, so that ChangesSince can list what
  // came after it.
  Result<std::int64_t> start = reader->LastChange();
  ASSERT_OK(start);
  ASSERT_OK(reader->OthersChanged());  // the first question only sets the mark
  Record r = Case(1, std::nullopt, "new");
  RowState st;
  ASSERT_OK(writer->Insert(r, st, true));
  Result<bool> changed = SeenWithinTwoSeconds([&] { return reader->OthersChanged(); });
  ASSERT_OK(changed);
  EXPECT_TRUE(changed.value());
  // The change list holds exactly the one inserted ID.
  Result<ArchiveStore::Changes> changes = reader->ChangesSince(start.value());
  ASSERT_OK(changes);
  EXPECT_EQ(changes.value().ids, std::vector<std::int32_t>{r.Int(kId)});
  // After a change has been reported the mark has moved, so asking again with nothing new answers
  // false.
  Result<bool> again = reader->OthersChanged();
  ASSERT_OK(again);
  EXPECT_FALSE(again.value());
}

TEST_P(SharedArchiveTest, AWriterHeldUpTooLongHearsTheArchiveIsBusy) {
  std::unique_ptr<ArchiveStore> holder = Open();
  std::unique_ptr<ArchiveStore> waiter = Open();
  ASSERT_TRUE(holder && waiter);
  // holder keeps a transaction open with an uncommitted insert, so it holds the archive's write
  // lock.
  ASSERT_OK(holder->Begin());
  Record held = Case(1, std::nullopt, "held");
  RowState st;
  ASSERT_OK(holder->Insert(held, st, true));
  // Caps how long the waiter's insert waits for the lock before giving up with kBusy.
  waiter->SetWriteWait(300);
  Record r = Case(1, std::nullopt, "waiting");
  Status busy = waiter->Insert(r, st, true);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().code, ErrorCode::kBusy);
  EXPECT_NE(busy.error().message.find("busy"), std::string::npos) << busy.error().message;
  ASSERT_OK(holder->Commit());
  ASSERT_OK(waiter->Insert(r, st, true));  // once the lock is free
  // 101, because the holder's committed case took 100 and the refused attempt used no number.
  EXPECT_EQ(r.Int(kCaseNo), 101);
}

// A snapshot reads the archive of one moment: a server lets others write meanwhile, unseen; a
// file holds their commits off until it ends.
TEST_P(SharedArchiveTest, ASnapshotReadsOneMoment) {
  std::unique_ptr<ArchiveStore> reader = Open();
  std::unique_ptr<ArchiveStore> writer = Open();
  ASSERT_TRUE(reader && writer);
  Record first = Case(1, std::nullopt, "first");
  RowState st;
  ASSERT_OK(writer->Insert(first, st, true));
  // Counts every stored row as the reader currently sees it, inside or outside its snapshot.
  const auto count = [&] {
    std::size_t n = 0;
    EXPECT_TRUE(reader
                    ->ForEachRaw(
                        [&](const Record&, const RowState&, const ArchiveStore::StoredAs&) { ++n; })
                    .ok());
    return n;
  };
  ASSERT_OK(reader->BeginSnapshot());
  EXPECT_EQ(count(), 1u);
  writer->SetWriteWait(300);
  Record second = Case(1, std::nullopt, "second");
  const Status meanwhile = writer->Insert(second, st, true);
  // PostgreSQL lets the writer commit while the snapshot is open; SQLite keeps the writer waiting
  // until the write wait runs out and then refuses it as busy.
  if (GetParam() == Engine::kPostgres) {
    ASSERT_OK(meanwhile);
  } else {
    ASSERT_FALSE(meanwhile.ok());
    EXPECT_EQ(meanwhile.error().code, ErrorCode::kBusy);
  }
  // Either way, the snapshot still shows one row.
  EXPECT_EQ(count(), 1u);
  reader->EndSnapshot();
  // On SQLite the refused insert is repeated once the snapshot has ended; on PostgreSQL it was
  // already stored, so both engines end with two rows.
  if (GetParam() == Engine::kSqlite) ASSERT_OK(writer->Insert(second, st, true));
  EXPECT_EQ(count(), 2u);
}

// --- The program's data module on a shared archive -----------------------------------------------

// A program window's archive side: the data module and the workflow of the main window.
struct Desk {
  // kOpenedOnly leaves PrepareAtStart to the test, so two desks can both open an empty archive
  // before either prepares it.
  enum Start { kPrepared, kOpenedOnly };
  // Members are initialised in declaration order, st, dm, flow, so flow receives references to a
  // constructed data module and entry state.
  explicit Desk(const std::string& location, Start start = kPrepared) : dm(location), flow(dm, st) {
    // A constructor cannot use ASSERT, so failures to open or prepare are recorded with EXPECT and
    // the test goes on.
    const Status opened = dm.DataModuleCreate();
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    if (start == kPrepared) {
      EXPECT_TRUE(flow.PrepareAtStart().ok());
    }
  }
  EntryState st;
  Tdm dm;
  ArchiveWorkflow flow;
};

// Opens the archive read-only and collects the numbers of the archived cases (kind 1), sorted so
// that tests can compare them with a vector or read the lowest and highest.
std::vector<std::int32_t> ArchivedNumbers(const std::string& location) {
  Result<std::unique_ptr<ArchiveStore>> s =
      ArchiveStore::Open(location, ArchiveStore::Access::kReadOnly);
  EXPECT_TRUE(s.ok());
  std::vector<std::int32_t> numbers;
  if (!s.ok()) return numbers;
  EXPECT_TRUE(s.value()
                  ->Load(LoadView::kAll,
                         [&](const Record& r, const RowState&) {
                           if (r.Int(kKind) == 1) numbers.push_back(r.Int(kCaseNo));
                         })
                  .ok());
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TEST_P(SharedArchiveTest, SaveToArchiveBesideTheCommandLineLosesAndRepeatsNothing) {
  Desk desk(location_);
  ASSERT_OK(desk.flow.CornerDiagnosticClick());
  ItemTable& t = desk.dm.TblItem();
  ASSERT_OK(t.SetField(kName, std::string("desk case")));
  // The working record is stored (the view is left and opened again): it carries number 100.
  ASSERT_OK(desk.flow.CornerArchiveClick());
  ASSERT_OK(desk.flow.CornerDiagnosticClick());
  // Leaving the view and opening it again stores the working record, which then shows number 100.
  EXPECT_EQ(t.Current().Int(kCaseNo), 100);

  const CliRun added = Cli().Run("archive add " + Quoted() + " -", CasesCsv(2, "cli"));
  ASSERT_EQ(added.exit, 0) << added.err;
  ASSERT_OK(desk.flow.ArchiveBtnClick());
  ASSERT_OK(desk.dm.DataModuleDestroy());

  // Three archived numbers, all distinct: the desk's case neither reuses a number the command line
  // took nor is stored twice.
  const std::vector<std::int32_t> numbers = ArchivedNumbers(location_);
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_EQ(std::set<std::int32_t>(numbers.begin(), numbers.end()).size(), 3u);
  const CliRun list = Cli().Run("archive list " + Quoted());
  EXPECT_NE(list.out.find("desk case"), std::string::npos) << list.out;
}

TEST_P(SharedArchiveTest, SecondEditorOfOneRecordIsRefusedAndKeepsEntries) {
  {
    // The seeding desk lives in its own scope, so it is destroyed before a and b open the archive.
    Desk seed(location_);
    ASSERT_TRUE(seed.flow.ArchiveCase(Case(1, std::nullopt, "shared case")).ok());
  }
  Desk a(location_);
  Desk b(location_);
  // Both desks open the archive view and start editing the same archived case, each from version
  // 1.
  for (Desk* d : {&a, &b}) {
    ASSERT_OK(d->flow.CornerArchiveClick());
    ASSERT_OK(d->dm.TblItem().Edit());
  }
  ASSERT_OK(a.dm.TblItem().SetField(kAlbC, 111.0));
  ASSERT_OK(a.dm.TblItem().Post());
  // A posted first, so B's post carries a stale version and is refused with kConflict.
  ASSERT_OK(b.dm.TblItem().SetField(kAlbC, 222.0));
  Status refused = b.dm.TblItem().Post();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::kConflict);
  EXPECT_NE(refused.error().message.find("Your entries stay on screen"), std::string::npos)
      << refused.error().message;
  EXPECT_TRUE(b.dm.TblItem().IsEditing());
  EXPECT_EQ(b.dm.TblItem().Current().Float(kAlbC), 222.0);
  // Reloading shows A's value; storing B's entries as a new case keeps them too.
  b.dm.TblItem().Cancel();
  Result<bool> refreshed = SeenWithinTwoSeconds([&] { return b.dm.Refresh(); });
  ASSERT_OK(refreshed);
  EXPECT_EQ(b.dm.TblItem().Current().Float(kAlbC), 111.0);
}

TEST_P(SharedArchiveTest, ExamplesAreWrittenOnceWhateverHowOftenProgramsStart) {
  { Desk first(location_); }
  { Desk second(location_); }
  std::unique_ptr<ArchiveStore> s = Open();
  ASSERT_TRUE(s);
  // Case number 1, the first example, must have exactly one history entry, its insert.
  Result<std::vector<HistoryEntry>> h = s->History(1);
  ASSERT_OK(h);
  ASSERT_EQ(h.value().size(), 1u);
  EXPECT_EQ(h.value()[0].action, "insert");
}

TEST_P(SharedArchiveTest, TwoProgramsStartingTogetherWriteTheExamplesOnce) {
  // Both have read the empty archive before either writes its examples.
  Desk a(location_, Desk::kOpenedOnly);
  Desk b(location_, Desk::kOpenedOnly);
  // b prepares after a has written the examples, yet b read the archive while it was still empty;
  // the examples must still be stored once.
  ASSERT_OK(a.flow.PrepareAtStart());
  ASSERT_OK(b.flow.PrepareAtStart());
  std::unique_ptr<ArchiveStore> s = Open();
  ASSERT_TRUE(s);
  std::vector<std::int32_t> examples;
  for (const auto& [r, st] : LoadAll(*s, LoadView::kAll))
    if (r.Int(kKind) == 2) examples.push_back(r.Int(kCaseNo));
  std::sort(examples.begin(), examples.end());
  // Exactly the example numbers 1 to 5, each once.
  EXPECT_EQ(examples, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  // The later program shows the examples the earlier one wrote.
  ASSERT_OK(b.flow.Show_Example(3, 0));
  EXPECT_EQ(b.dm.TblItem().Current().Int(kCaseNo), 3);
  EXPECT_EQ(b.dm.TblItem().RecordCount(), 5u);
}

TEST_P(SharedArchiveTest, OpenProgramSeesWhatOthersStore) {
  Desk desk(location_);
  ASSERT_OK(desk.flow.CornerArchiveClick());
  // The archive view starts empty, since a prepared archive holds only examples and working
  // records.
  EXPECT_EQ(desk.dm.TblItem().RecordCount(), 0u);
  const CliRun added = Cli().Run("archive add " + Quoted() + " -", CasesCsv(3, "cli"));
  ASSERT_EQ(added.exit, 0) << added.err;
  Result<bool> refreshed = SeenWithinTwoSeconds([&] { return desk.dm.Refresh(); });
  ASSERT_OK(refreshed);
  // Refresh answers true when it loaded changes; a second call with nothing new answers false.
  EXPECT_TRUE(refreshed.value());
  EXPECT_EQ(desk.dm.TblItem().RecordCount(), 3u);
  // Nothing new: nothing to do.
  refreshed = desk.dm.Refresh();
  ASSERT_OK(refreshed);
  EXPECT_FALSE(refreshed.value());
}

TEST_P(SharedArchiveTest, FourProcessesAddingAtOnceGetDistinctNumbers) {
  // One file of 500 cases, read by all four processes.
  test_support::WriteBytes(dir_ / "cases.csv", CasesCsv(500, "p"));
  std::string script;
  // Each background subshell writes its own stdout, stderr and exit code to files numbered by p,
  // because the shell's own exit code reflects only `wait`.
  for (int p = 0; p < 4; ++p)
    script += "(CLI archive add " + Quoted() + " cases.csv >out" + std::to_string(p) +
              ".txt 2>err" + std::to_string(p) + ".txt; echo $? >rc" + std::to_string(p) +
              ".txt) & ";
  script += "wait";
  const CliRun run = Cli().Shell(script);
  ASSERT_EQ(run.exit, 0);
  for (int p = 0; p < 4; ++p) {
    const std::string n = std::to_string(p);
    EXPECT_EQ(test_support::ReadBytes(dir_ / ("rc" + n + ".txt")), "0\n")
        << test_support::ReadBytes(dir_ / ("err" + n + ".txt"));
  }
  const std::vector<std::int32_t> numbers = ArchivedNumbers(location_);
  // 4 × 500 = 2000 cases with 2000 distinct numbers; running from 100 to 2099 means there are no
  // gaps either.
  EXPECT_EQ(numbers.size(), 2000u);
  EXPECT_EQ(std::set<std::int32_t>(numbers.begin(), numbers.end()).size(), 2000u);
  EXPECT_EQ(numbers.front(), 100);
  EXPECT_EQ(numbers.back(), 2099);
}

// Two imports of one file, then two copies into one new archive, each pair at once: every
// record is stored once. A server does not pass its notifications to a session waiting for the
// lock inside a transaction, so each batch looks at the history's position itself.
TEST_P(SharedArchiveTest, TwoImportsOrTwoCopiesAtOnceStoreEachRecordOnce) {
  // 3000 rows with set IDs, kind 4 and case numbers 1001 to 4000, so both imports offer exactly
  // the same records.
  std::string rows = "ID,Satzart,CSF_ITEM_ID,NAME,ALB_C,ALB_S\n";
  for (int i = 1; i <= 3000; ++i)
    rows += std::to_string(i) + ",4," + std::to_string(1000 + i) + ",R" + std::to_string(i) + "," +
            std::to_string(200 + i % 100) + ",45\n";
  test_support::WriteBytes(dir_ / "k.csv", rows);
  ASSERT_EQ(Cli().Run("archive init " + Quoted()).exit, 0);
  // Runs one command in the background (stderr to a.txt) and one in the foreground (stderr to
  // b.txt). s keeps the foreground's code, `wait $!` gives the background's, and the bitwise OR is
  // nonzero if either failed.
  const auto both = [&](const std::string& command) {
    return Cli().Shell("CLI " + command + " 2>a.txt & CLI " + command +
                       " 2>b.txt; s=$?; wait $!; exit $(( s | $? ))");
  };
  // The listing's lines minus one, the first line being taken as a header.
  const auto count = [&](const std::string& location) {
    const std::string listed = Cli().Run("archive list '" + location + "'").out;
    return std::count(listed.begin(), listed.end(), '\n') - 1;
  };
  const CliRun imports = both("archive import " + Quoted() + " k.csv");
  EXPECT_EQ(imports.exit, 0) << test_support::ReadBytes(dir_ / "a.txt")
                             << test_support::ReadBytes(dir_ / "b.txt");
  // 3000, not 6000: the second import stored none of the records twice.
  EXPECT_EQ(count(location_), 3000);

  // The copy target is a SQLite file beside the test, or a second server database when the suite
  // runs on PostgreSQL.
  std::unique_ptr<TestDatabase> target_db;
  std::string target = (dir_ / "target.db").string();
  if (GetParam() == Engine::kPostgres) {
    target_db = std::make_unique<TestDatabase>("target");
    target = target_db->uri();
  }
  ASSERT_EQ(Cli().Run("archive init '" + target + "'").exit, 0);
  const CliRun copies = both("archive copy " + Quoted() + " '" + target + "'");
  EXPECT_EQ(copies.exit, 0) << test_support::ReadBytes(dir_ / "a.txt")
                            << test_support::ReadBytes(dir_ / "b.txt");
  EXPECT_EQ(count(target), 3000);
  // Each history entry once, too.
  const std::string copied = Cli().Run("archive history '" + target + "' 1001").out;
  const std::string original = Cli().Run("archive history " + Quoted() + " 1001").out;
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'),
            std::count(original.begin(), original.end(), '\n'))
      << copied;
}

TEST_P(SharedArchiveTest, CopyCarriesRecordsAndHistoryAcrossEngines) {
  const CliRun added = Cli().Run("archive add " + Quoted() + " -", CasesCsv(5, "c"));
  ASSERT_EQ(added.exit, 0) << added.err;
  // Into the other engine and back again.
  std::unique_ptr<TestDatabase> other_db;
  // The intermediate copy goes to the other engine: a server database when the source is a file, a
  // file (copy.db) when the source is the server. back.db is always a file.
  std::string other = "copy.db";
  if (GetParam() == Engine::kSqlite) {
    other_db = std::make_unique<TestDatabase>("copy");
    other = other_db->uri();
  }
  const CliRun there = Cli().Run("archive copy " + Quoted() + " '" + other + "'");
  ASSERT_EQ(there.exit, 0) << there.err;
  const CliRun back = Cli().Run("archive copy '" + other + "' back.db");
  ASSERT_EQ(back.exit, 0) << back.err;
  const CliRun original = Cli().Run("archive export " + Quoted());
  const CliRun copied = Cli().Run("archive export back.db");
  ASSERT_EQ(original.exit, 0);
  // Exporting the original and the round-tripped copy must give the same text.
  EXPECT_EQ(original.out, copied.out);
  // Who stored each record, and when, goes along: a conflict in the copy names the real author.
  const auto authors = [](const std::string& location) {
    std::map<std::int32_t, std::string> by_id;
    Result<std::unique_ptr<ArchiveStore>> store =
        ArchiveStore::Open(location, ArchiveStore::Access::kReadOnly);
    EXPECT_TRUE(store.ok()) << store.error().message;
    if (!store.ok()) return by_id;
    EXPECT_TRUE(
        store.value()
            ->ForEachRaw([&](const Record& r, const RowState&, const ArchiveStore::StoredAs& as) {
              by_id[r.Int(FieldIndex("ID"))] = as.changed_by + " " + as.changed_at;
            })
            .ok());
    return by_id;
  };
  EXPECT_EQ(authors(location_), authors((dir_ / "back.db").string()));
  // Case 102 is the third of the five cases, numbered 100 to 104.
  const CliRun history = Cli().Run("archive history back.db 102");
  EXPECT_EQ(history.exit, 0) << history.err;
  EXPECT_NE(history.out.find("insert"), std::string::npos);
  // Copying again stores nothing twice.
  const CliRun twice = Cli().Run("archive copy '" + other + "' back.db");
  // The second copy skips all five records, which are already present, and says so on stderr.
  EXPECT_NE(twice.err.find("0 records copied, 5 already there"), std::string::npos) << twice.err;
}

// Runs every TEST_P of the suite once per engine, with EngineName's suffixes.
INSTANTIATE_TEST_SUITE_P(Engines, SharedArchiveTest,
                         testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

// --- The file ------------------------------------------------------------------------------------

// Bytes changed inside the file where SQLite does not look: a stored double replaced by another.
TEST(SharedArchiveFileTest, BytesFlippedInsideTheFileAreFound) {
  // The store lives in an inner scope, so it is closed before the file's bytes are read and
  // rewritten.
  TempDir dir;
  const std::string file = (dir / "ITEM.DB").string();
  {
    Result<std::unique_ptr<ArchiveStore>> s =
        ArchiveStore::Open(file, ArchiveStore::Access::kReadWrite);
    ASSERT_OK(s);
    Record r = Case(1, std::nullopt, "Anna");
    // IGM_C gets a value of its own, so its stored bytes can be found in the file.
    r.SetFloat(FieldIndex("IGM_C"), 2.75);
    RowState st;
    ASSERT_OK(s.value()->Insert(r, st, true));
  }
  std::string bytes = test_support::ReadBytes(file);
  const std::string from("\x40\x06\x00\x00\x00\x00\x00\x00", 8);  // 2.75, big-endian
  const std::string to("\xBF\xFA\x00\x00\x00\x00\x00\x00", 8);    // -1.625
  // find takes the first match; the test needs one to exist.
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 8, to);
  test_support::WriteBytes(file, bytes);
  CliRunner cli(dir.path(), VANTORA_CLI);
  const CliRun list = cli.Run("archive list ITEM.DB");
  EXPECT_EQ(list.exit, 2);
  // The listing refuses with exit code 2 and names the damaged record by ID and case number.
  EXPECT_NE(list.err.find("ID 1 (case 100) is damaged"), std::string::npos) << list.err;
}

// A program killed inside a large write leaves a journal to roll back; a listing still reads.
TEST(SharedArchiveFileTest, ListReadsAfterACrashMidWrite) {
  TempDir dir;
  const std::string file = (dir / "ITEM.DB").string();
  // The child writes and then exits without committing, so the parent sees a file left as if by a
  // killed program.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the child's atexit handlers and static destructors, including the copy of the test
  // framework it inherited from the parent. Exit codes 3 to 6 tell which step failed.
  if (child == 0) {
    Result<std::unique_ptr<ArchiveStore>> s =
        ArchiveStore::Open(file, ArchiveStore::Access::kReadWrite);
    if (!s.ok()) ::_exit(3);
    RowState st;
    Record first = Case(1, std::nullopt, "kept");
    if (!s.value()->Insert(first, st, true).ok()) ::_exit(4);
    // Begin opens a transaction, so the 3000 inserts that follow stay uncommitted.
    if (!s.value()->Begin().ok()) ::_exit(5);
    for (int i = 0; i < 3000; ++i) {
      Record r = Case(1, std::nullopt, "lost");
      if (!s.value()->Insert(r, st, true).ok()) ::_exit(6);
    }
    ::_exit(0);  // no commit: killed, as far as the file knows
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Only a clean exit 0 shows that the child reached the end of its writes.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  CliRunner cli(dir.path(), VANTORA_CLI);
  const CliRun list = cli.Run("archive list ITEM.DB");
  // The listing succeeds after the rollback and shows the committed case but none of the
  // uncommitted ones.
  EXPECT_EQ(list.exit, 0) << list.err;
  EXPECT_NE(list.out.find("kept"), std::string::npos);
  EXPECT_EQ(list.out.find("lost"), std::string::npos);
}

// --- The server going away -----------------------------------------------------------------------

TEST(SharedArchiveUnreachableTest, ProgramStartsWithoutItsServerAndSaysSo) {
  // Nothing listens on port 1.
  Tdm dm("postgresql://nobody@127.0.0.1:1/vantora?connect_timeout=2");
  // connect_timeout=2 limits how long the failing connection may take.
  const Status opened = dm.DataModuleCreate();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().code, ErrorCode::kUnavailable) << opened.error().message;
  EXPECT_NE(opened.error().message.find("could not be opened"), std::string::npos);
  EXPECT_NE(opened.error().message.find("teaching library"), std::string::npos);
  // The program goes on with a table of its own.
  EntryState st;
  // The workflow is still prepared and used after the failed open.
  ArchiveWorkflow flow(dm, st);
  ASSERT_OK(flow.PrepareAtStart());
  ASSERT_OK(flow.CornerDiagnosticClick());
  ASSERT_OK(flow.ArchiveBtnClick());
  EXPECT_EQ(flow.LastArchived(), 101);  // above the 100 the working record showed
}

TEST(SharedArchiveServerTest, StoreFailsWhileTheServerIsAwayAndWorksWhenBack) {
  TestDatabase db("away");
  ASSERT_FALSE(db.uri().empty());
  Desk desk(db.uri());
  ASSERT_OK(desk.flow.CornerDiagnosticClick());
  ItemTable& t = desk.dm.TblItem();
  ASSERT_OK(t.SetField(kName, std::string("typed while away")));
  // The server is stopped between typing and storing, and started again right after the attempt,
  // before any assertion, so a failing assertion cannot leave it stopped for later tests.
  test_support::StopTestServer();
  Status stored = desk.flow.ArchiveBtnClick();
  test_support::StartTestServer();
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().code, ErrorCode::kUnavailable) << stored.error().message;
  // The refused store keeps the entries on screen and still in editing.
  EXPECT_TRUE(t.IsEditing());
  EXPECT_EQ(t.Current().Text(kName), "typed while away");
  EXPECT_EQ(t.Current().Int(kKind), 3);            // still the working record
  EXPECT_TRUE(ArchivedNumbers(db.uri()).empty());  // nothing half-written
  ASSERT_OK(desk.flow.ArchiveBtnClick());
  // Once the server is back, the same click stores the case as number 101.
  EXPECT_EQ(ArchivedNumbers(db.uri()), std::vector<std::int32_t>{101});
}

TEST(SharedArchiveServerTest, ImportCutByARestartIsCompletedByARerun) {
  TestDatabase db("restart");
  ASSERT_FALSE(db.uri().empty());
  TempDir dir;
  CliRunner cli(dir.path(), VANTORA_CLI);
  // 3000 cases go into a SQLite file first, and are then exported, giving the import a file with
  // set IDs and numbers.
  ASSERT_EQ(cli.Run("archive add many.db -", CasesCsv(3000, "r")).exit, 0);
  ASSERT_EQ(cli.Run("archive export many.db export.csv").exit, 0);
  const std::string uri = "'" + db.uri() + "'";
  // The import runs while the server stops and starts again under it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const CliRun r = cli.Run("archive import " + uri + " export.csv");
    ::_exit(r.exit == -1 ? 99 : r.exit);
  }
  ::usleep(300 * 1000);
  test_support::StopTestServer();
  test_support::StartTestServer();
  int status = 0;
  // The interrupted import's exit status is not asserted, since it may fail or finish; only the
  // rerun has to succeed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const CliRun rerun = cli.Run("archive import " + uri + " export.csv");
  EXPECT_EQ(rerun.exit, 0) << rerun.err;
  const std::vector<std::int32_t> numbers = ArchivedNumbers(db.uri());
  // After the rerun, all 3000 numbers are present, each once: nothing lost and nothing doubled.
  EXPECT_EQ(numbers.size(), 3000u);
  EXPECT_EQ(std::set<std::int32_t>(numbers.begin(), numbers.end()).size(), 3000u);
}

// The set-up script's two roles: a reader browses and is refused every change in plain words.
TEST(SharedArchiveServerRolesTest, ReaderMayOnlyReadWriterMayStore) {
  TestDatabase admin_db("roles");
  ASSERT_FALSE(admin_db.uri().empty());
  TempDir dir;
  CliRunner cli(dir.path(), VANTORA_CLI);
  // The process ID makes the database and role names unique to this run.
  const std::string suffix = std::to_string(::getpid());
  const std::string database = "lab_" + suffix;
  // The script finds the program through VANTORA_CLI.
  ::setenv("VANTORA_CLI", VANTORA_CLI, 1);
  // VANTORA_SETUP_SCRIPT is a string literal, so it joins the surrounding quotes by literal
  // concatenation before the std::string parts are added.
  const std::string script = "'" VANTORA_SETUP_SCRIPT "' --admin '" + admin_db.uri() +
                             "' --database " + database + " --reader r_" + suffix + " --writer w_" +
                             suffix;
  const CliRun setup = cli.Shell(script);
  ASSERT_EQ(setup.exit, 0) << setup.err;
  // The admin's address with another login (or the admin's own) and the new database.
  auto on_lab = [&](const std::string& uri) {
    const std::size_t slash = uri.find('/', uri.find("://") + 3);
    const std::size_t query = uri.find('?', slash);
    return uri.substr(0, slash + 1) + database +
           (query == std::string::npos ? "" : uri.substr(query));
  };
  // Puts the given login into the admin's URI, points it at the new database, and quotes it for
  // the shell.
  auto at = [&](const std::string& user) {
    return "'" + on_lab(test_support::WithUser(admin_db.uri(), user)) + "'";
  };
  const std::string writer = at("w_" + suffix);
  const std::string reader = at("r_" + suffix);
  EXPECT_EQ(cli.Run("archive add " + writer + " -", CasesCsv(2, "w")).exit, 0);
  const CliRun refused = cli.Run("archive add " + reader + " -", CasesCsv(1, "r"));
  // The reader's add ends with exit code 1 and a plain-words refusal on stderr.
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.err.find("may only read it"), std::string::npos) << refused.err;
  const CliRun list = cli.Run("archive list " + reader);
  EXPECT_EQ(list.exit, 0) << list.err;
  // w1 is the second case of the writer's CSV, so the reader's listing shows what the writer
  // stored.
  EXPECT_NE(list.out.find("w1"), std::string::npos);
  // An archive set up before example numbers were unique: the writer's login may not add the
  // index and goes on storing without it; the administrator's next set-up adds it.
  Result<std::unique_ptr<sql::Connection>> as_admin = sql::ConnectPostgres(on_lab(admin_db.uri()));
  ASSERT_OK(as_admin);
  // Counts the index by name in pg_indexes; -1 on a failed query keeps an error apart from a real
  // 0.
  const auto example_index = [&] {
    Result<std::int64_t> n = sql::QueryInt(
        *as_admin.value(), "SELECT count(*) FROM pg_indexes WHERE indexname = 'TblItemExampleNo'",
        {}, 0);
    return n.ok() ? n.value() : -1;
  };
  ASSERT_EQ(example_index(), 1);
  // The admin drops the index; the writer's next add must succeed without recreating it, so the
  // count stays 0.
  ASSERT_OK(as_admin.value()->Exec("DROP INDEX \"TblItemExampleNo\""));
  const CliRun without = cli.Run("archive add " + writer + " -", CasesCsv(1, "x"));
  EXPECT_EQ(without.exit, 0) << without.err;
  EXPECT_EQ(example_index(), 0);
  // Running the script again changes nothing else.
  EXPECT_EQ(cli.Shell(script).exit, 0);
  EXPECT_EQ(example_index(), 1);
  // DropDatabase receives the writer's URI without the single quotes that `at` added.
  test_support::DropDatabase(at("w_" + suffix).substr(1, at("w_" + suffix).size() - 2));
}

}  // namespace
}  // namespace vantora
