// ITEM.DB as a SQLite file through ArchiveStore: the schema generated from the field table,
// round trips, IDs and case numbers handed out by the file, versions that refuse a stale write,
// the history, checksums that tell damaged records, migration of older files, and files that
// are not ours, which must come through untouched.
#include "archive/archive_store.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/sqlite_db.h"
#include "archive_test_util.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing_util::Case;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteBytes;

using StorePtr = std::unique_ptr<ArchiveStore>;
using Access = ArchiveStore::Access;

constexpr std::size_t kId = FieldIndex("ID");
constexpr std::size_t kName = FieldIndex("NAME");
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kSatzart = FieldIndex("Satzart");

struct StoredRow {
  Record record;
  RowState state;
};

// Public: the tables of foreign files below use its verbs.
class ArchiveStoreTest : public testing::Test {
 public:
  fs::path file() const { return dir_ / "ITEM.DB"; }

  Result<StorePtr> Open(Access access = Access::kReadWrite) {
    // The Result comes back unchanged so that tests can check the error code of a refused open;
    // read-write access is the default.
    return ArchiveStore::Open(file().string(), access);
  }
  // Opens the archive as another program would; nullptr (and a failed test) when it does not.
  StorePtr MustOpen(Access access = Access::kReadWrite) {
    Result<StorePtr> store = Open(access);
    // gtest builds the streamed message only when the check fails, so error() is read only for a
    // failed open.
    EXPECT_TRUE(store.ok()) << store.error().message;
    // The rvalue value() moves the unique_ptr out of the Result, because a unique_ptr cannot be
    // copied.
    return store.ok() ? std::move(store).value() : nullptr;
  }
  static std::vector<StoredRow> LoadAll(ArchiveStore& store, LoadView view = LoadView::kAll) {
    std::vector<StoredRow> rows;
    // EXPECT_OK records a failed Load but still returns the rows collected before it, in the order
    // the callback saw them.
    EXPECT_OK(store.Load(view, [&](const Record& r, const RowState& s) {
      rows.push_back(StoredRow{r, s});
    }));
    return rows;
  }
  static std::vector<std::int32_t> Ids(const std::vector<StoredRow>& rows) {
    std::vector<std::int32_t> ids;
    // Only the ID of each row is kept, so that views and orders can be compared as plain vectors.
    for (const StoredRow& row : rows) ids.push_back(row.record.Int(kId));
    return ids;
  }
  // Stores a new record; returns it as stored (ID and case number from the file).
  static Record Insert(ArchiveStore& store, Record r, bool allocate = false) {
    RowState state;
    // The store writes the ID and, with `allocate`, the case number back into `r`, which is why
    // the copy is returned. Every new record starts at version 1.
    EXPECT_OK(store.Insert(r, state, allocate));
    EXPECT_EQ(state.version, 1);
    return r;
  }
  // Runs SQL on the file directly, as another program would.
  Status SqlStatus(const std::string& sql) {
    // A separate connection that may create the file, so tests can build older or foreign files
    // before ArchiveStore ever opens them, and can write behind an open store's back.
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWriteCreate);
    if (!db.ok()) return db.error();
    return db.value().Exec(sql);
  }
  // An ASSERT inside a helper only ends the helper, not the calling test; callers go on after a
  // failed statement.
  void Sql(const std::string& sql) { ASSERT_OK(SqlStatus(sql)); }
  // The rows of a query, each as its column texts joined with '|'.
  std::vector<std::string> Query(const std::string& sql) {
    std::vector<std::string> out;
    // Read-only, so a query never migrates or otherwise changes the file that a test later
    // compares byte for byte.
    Result<sqlite::Database> db = sqlite::Database::Open(file(), sqlite::Database::Mode::kReadOnly);
    EXPECT_TRUE(db.ok());
    if (!db.ok()) return out;
    Result<sqlite::Statement> s = db.value().Prepare(sql);
    EXPECT_TRUE(s.ok()) << s.error().message;
    if (!s.ok()) return out;
    // Step yields true for each row and false once the rows are done; every column is read as
    // text, so a REAL 45 comes back as "45.0".
    while (s.value().Step().value()) {
      std::string row;
      for (int c = 0; c < s.value().ColumnCount(); ++c)
        row += (c ? "|" : "") + std::string(s.value().Text(c));
      out.push_back(row);
    }
    return out;
  }
  static Record WithId(Record r, std::int32_t id) {
    // Takes `r` by value and returns the changed copy, so the same base record can be reused under
    // several IDs.
    r.SetInt(kId, id);
    return r;
  }
  // A file with two stored records (ID 1 archived case 100, ID 2 example 1), closed again.
  void MakeArchive() {
    // The store closes when `store` leaves scope at the end of this helper, so the file is closed
    // before a test opens it again.
    StorePtr store = MustOpen();
    ASSERT_NE(store, nullptr);
    // The IDs are brought explicitly; in an empty file they are above every ID used, so the store
    // keeps them.
    Insert(*store, WithId(Case(1, 100, "Meier"), 1));
    Insert(*store, WithId(Case(2, 1, "Example"), 2));
  }
  // An archive as the program kept it before records had versions, checksums and a history:
  // TblItem with the field columns only, and the name index. `rows` is SQL run afterwards.
  void MakeOlderFile(const std::string& rows) {
    // Only the first kFormatFieldCount fields are created, with their current SQL types; there are
    // no meta columns, no TblHistory and no case-number index, so the rows may hold duplicate case
    // numbers.
    std::string sql = "CREATE TABLE TblItem (";
    for (std::size_t i = 0; i < kFormatFieldCount; ++i) {
      sql +=
          (i ? ", " : "") + QuoteName(kFields[i].name) + " " + SqlTypeOf(i, sql::Engine::kSqlite);
      // Only ID gets the named primary-key constraint, matching the text the schema test looks for
      // in a generated file.
      if (i == kId) sql += " CONSTRAINT TblItemID PRIMARY KEY AUTOINCREMENT";
    }
    sql += "); CREATE INDEX TblItemName ON TblItem (NAME COLLATE NOCASE, Satzart);";
    // Table, index and rows go to the file in one Exec, before any store sees them.
    Sql(sql + rows);
  }
  // The login of "login@workstation".
  static std::string LoginOf(const ArchiveStore& store) {
    // owner() is "login@workstation"; rfind takes the last '@', so a login holding '@' stays
    // whole, and with no '@' substr(0, npos) returns the whole owner.
    return store.owner().substr(0, store.owner().rfind('@'));
  }

  TempDir dir_;
};

// "FIELD: old -> new" of each change, "(empty)" for an empty value.
std::map<std::string, std::string> ChangesOf(const HistoryEntry& e) {
  std::map<std::string, std::string> out;
  for (const HistoryChange& c : e.changes)
    out[c.field] = c.old_value.value_or("(empty)") + " -> " + c.new_value.value_or("(empty)");
  return out;
}

// --- Schema and round trips
// -----------------------------------------------------------------------

TEST_F(ArchiveStoreTest, SchemaHasTheRecordFieldsInOrderThenTheRecordColumnsAndTheIndexes) {
  ASSERT_NE(MustOpen(), nullptr);
  const std::vector<std::string> columns =
      Query("SELECT name, type, pk FROM pragma_table_info('TblItem')");
  // Every record field, then every meta column, and nothing else.
  ASSERT_EQ(columns.size(), kFieldCount + std::size(kMetaColumns));
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const std::string want = std::string(kFields[i].name) + "|" +
                             SqlTypeOf(i, sql::Engine::kSqlite) + "|" + (i == kId ? "1" : "0");
    EXPECT_EQ(columns[i], want);
  }
  for (std::size_t m = 0; m < std::size(kMetaColumns); ++m)
    EXPECT_EQ(columns[kFieldCount + m].substr(0, columns[kFieldCount + m].find('|')),
              kMetaColumns[m]);
  const std::vector<std::string> schema =
      Query("SELECT sql FROM sqlite_master WHERE name = 'TblItem'");
  ASSERT_EQ(schema.size(), 1u);
  EXPECT_NE(schema[0].find("\"ID\" INTEGER CONSTRAINT TblItemID PRIMARY KEY AUTOINCREMENT"),
            std::string::npos);
  EXPECT_EQ(Query("SELECT name FROM pragma_index_xinfo('TblItemName') WHERE key = 1"),
            (std::vector<std::string>{"NAME", "Satzart"}));
  EXPECT_EQ(Query("SELECT coll FROM pragma_index_xinfo('TblItemName') WHERE name = 'NAME'"),
            (std::vector<std::string>{"NOCASE"}));
  // Archived cases (kind 1) never share a case number.
  EXPECT_EQ(Query("SELECT \"unique\", partial FROM pragma_index_list('TblItem') "
                  "WHERE name = 'TblItemCaseNo'"),
            (std::vector<std::string>{"1|1"}));
  // The history table is created along with TblItem when a new file is opened.
  EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE name = 'TblHistory'"),
            (std::vector<std::string>{"1"}));
}

TEST_F(ArchiveStoreTest, WritesUseARollbackJournal) {
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // The file header tells the journal kind: format 1 is a rollback journal, 2 would be WAL.
  Insert(*store, Case(1, 100, "x"));
  // Bytes 18 and 19 of a SQLite header hold the write and read format versions.
  const std::string header = ReadBytes(file()).substr(18, 2);
  EXPECT_EQ(header, std::string("\x01\x01", 2));       // not WAL (2)
  EXPECT_FALSE(fs::exists(dir_ / "ITEM.DB-journal"));  // deleted after each commit
}

TEST_F(ArchiveStoreTest, RecordsComeBackInIdOrderWithEveryKindOfValue) {
  // Each setter covers a different value kind: a non-ASCII name, a float with many digits, a leap
  // day, an integer zero, a whitespace text and an empty text.
  Record full = Case(1, 100, "Åsa Öberg");
  full.SetFloat(FieldIndex("ALB_Q"), 4.8);
  full.SetFloat(FieldIndex("IGG_LIM"), 3.3118055);
  full.SetBool(FieldIndex("MEASLES_n"), true);
  full.SetBool(FieldIndex("MEASLES_p"), false);
  full.SetDate(FieldIndex("Geburtsdatum"), Date{1960, 2, 29});
  full.SetInt(FieldIndex("AGE"), 0);
  full.SetText(FieldIndex("BEM_3"), "  ");
  full.SetText(FieldIndex("BEM_2"), "");  // an empty text, not an empty field
  {
    StorePtr store = MustOpen();
    ASSERT_NE(store, nullptr);
    // IDs 2 and 7 lie above every ID used, so they are kept; the store is then closed so that the
    // second open reads them from disk.
    Insert(*store, WithId(full, 2));
    Insert(*store, WithId(Case(3, 0, ""), 7));
  }
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  const std::vector<StoredRow> rows = LoadAll(*store);
  ASSERT_EQ(rows.size(), 2u);
  // Record equality covers every field, so an empty text that came back as an empty field would
  // fail here.
  EXPECT_EQ(rows[0].record, WithId(full, 2));
  EXPECT_EQ(rows[1].record, WithId(Case(3, 0, ""), 7));
  for (const StoredRow& row : rows) {
    EXPECT_EQ(row.state.version, 1);
    EXPECT_FALSE(row.state.damaged);
  }
  // Nothing was stored in a form that fails to read, so no value is counted and no record is
  // marked damaged.
  EXPECT_EQ(store->unreadable_values(), 0u);
  EXPECT_TRUE(store->damaged().empty());
}

// --- IDs
// ---------------------------------------------------------------------------------------------

TEST_F(ArchiveStoreTest, AnInsertKeepsItsIdOnlyAboveEveryIdTheFileUsed) {
  // The highest 32-bit ID, to show that an ID at the very top is still kept.
  constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
  struct Row {
    const char* name;
    std::optional<std::int32_t> brings;
    std::int32_t gets;
  };
  // The file holds IDs 1 and 2; 3 was used by a record since deleted.
  const Row rows[] = {
      {"none", std::nullopt, 4},
      {"held by a record", 1, 4},
      {"free, but used before", 3, 4},
      {"above every ID used", 9, 9},
      {"the highest there is", kTop, kTop},
  };
  // Each row starts from a fresh file with IDs 1 and 2, then uses and deletes ID 3, so 3 is free
  // but counts as used.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(file());
    MakeArchive();
    StorePtr store = MustOpen();
    ASSERT_NE(store, nullptr);
    const Record third = Insert(*store, Case(1, 101, "third"));
    ASSERT_EQ(third.Int(kId), 3);
    // RowState{1, false} names version 1, which the just-inserted record has.
    ASSERT_OK(store->Delete(3, RowState{1, false}));
    Record r = Case(1, 102, "new");
    if (row.brings) r.SetInt(kId, *row.brings);
    // Brought 1 or 3, the record gets 4, the next after the highest used ID; brought 9 or kTop, it
    // keeps it.
    EXPECT_EQ(Insert(*store, r).Int(kId), row.gets);
    // A brought ID that a record holds never overwrites that record.
    EXPECT_EQ(Query("SELECT NAME FROM TblItem WHERE ID = 1"), (std::vector<std::string>{"Meier"}));
  }
  // After the highest ID no record can be stored.
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  Record after = Case(1, 103, "after");
  RowState state;
  // The last row left kTop in the file, so there is no ID above it to hand out.
  Status s = store->Insert(after, state, false);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("used up its record IDs"), std::string::npos)
      << s.error().message;
}

TEST_F(ArchiveStoreTest, AnIdNamedOnlyInACopiedHistoryIsNotGivenAgain) {
  // A copy brings the history of records deleted before it; their IDs stay used.
  MakeArchive();
  Sql("INSERT INTO TblHistory (ITEM_ID, CASE_NO, ROW_VERSION, ACTION, LOGIN, WORKSTATION, AT, "
      "CHANGES) VALUES (50, 149, 2, 'delete', 'a', 'b', '2026-12-13T12:00:00Z', '')");
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // The highest ID named anywhere is 50 in the history, so the new record gets 51 although the
  // table holds only 1 and 2.
  EXPECT_EQ(Insert(*store, Case(1, 150, "new")).Int(kId), 51);
}

TEST_F(ArchiveStoreTest, TwoProgramsAddingRecordsGetDistinctIds) {
  MakeArchive();
  StorePtr a = MustOpen();
  StorePtr b = MustOpen();
  // Two stores on the same file, each having loaded the same two records.
  ASSERT_TRUE(a && b);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 3; ++i) {
    // Each brings the ID it would have picked from what it loaded: the file decides.
    ids.push_back(Insert(*a, WithId(Case(3, 0, "a"), 3)).Int(kId));
    ids.push_back(Insert(*b, WithId(Case(3, 0, "b"), 3)).Int(kId));
  }
  // The file hands out IDs in call order, alternating between the stores, although both brought 3
  // every time.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8}));
}

// --- Versions
// -------------------------------------------------------------------------------------

struct ConflictCase {
  const char* name;
  // true: the other program deletes ID 1; false: it renames it.
  bool other_deletes;  // what the other program did to the record meanwhile
  // true: we try a delete; false: an update of NAME.
  bool we_delete;      // what we then try, naming the version we read
  // The verb the refusal must use: "changed" after an update, "removed" after a delete.
  const char* says;
};

// The fixture's helpers plus a ConflictCase parameter; the instantiation below runs all four
// combinations.
class VersionConflictTest : public ArchiveStoreTest,
                            public testing::WithParamInterface<ConflictCase> {};

TEST_P(VersionConflictTest, AStaleWriteIsRefusedAndSaysWhoChangedTheRecord) {
  const ConflictCase& c = GetParam();
  MakeArchive();
  StorePtr other = MustOpen();
  StorePtr we = MustOpen();
  ASSERT_TRUE(other && we);
  // Both read version 1 of ID 1.
  const std::vector<StoredRow> read = LoadAll(*we);
  ASSERT_EQ(read[0].state.version, 1);
  ASSERT_EQ(LoadAll(*other)[0].state.version, 1);

  // A copy of the read state, which the other program's write advances while `read` stays at
  // version 1.
  RowState other_state = read[0].state;
  if (c.other_deletes) {
    ASSERT_OK(other->Delete(1, other_state));
  } else {
    Record changed = read[0].record;
    changed.SetText(kName, "Meier-Schulz");
    // Update advances the passed state in place, here to version 2.
    ASSERT_OK(other->Update(changed, other_state, false));
    EXPECT_EQ(other_state.version, 2);
  }

  RowState state = read[0].state;
  Record mine = read[0].record;
  mine.SetText(kName, "Meier-Lehmann");
  // Our write names version 1, which the file no longer holds.
  Status s = c.we_delete ? we->Delete(1, state) : we->Update(mine, state, false);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kConflict);
  const std::string& m = s.error().message;
  // The message starts "The record ID 1 (case 100) was <verb> by <login> at "; both stores share
  // the workstation, hence the wording checked next.
  EXPECT_EQ(m.rfind(std::string("The record ID 1 (case 100) was ") + c.says + " by " +
                        LoginOf(*other) + " at ",
                    0),
            0u)
      << m;
  EXPECT_NE(m.find("in another program on this workstation"), std::string::npos) << m;
  EXPECT_NE(m.find(c.we_delete ? "so it was not removed." : "so it was not stored."),
            std::string::npos)
      << m;
  EXPECT_EQ(state.version, 1);  // unchanged by the refusal

  // The file holds what the other program wrote; read anew, the change goes through.
  Result<std::optional<std::pair<Record, RowState>>> now = we->Fetch(1, LoadView::kAll);
  ASSERT_TRUE(now.ok());
  ASSERT_EQ(now.value().has_value(), !c.other_deletes);
  if (c.other_deletes) return;
  EXPECT_EQ(now.value()->first.Text(kName), "Meier-Schulz");
  RowState fresh = now.value()->second;
  EXPECT_EQ(fresh.version, 2);
  // With the state read anew at version 2, the same write that was refused goes through.
  EXPECT_OK(c.we_delete ? we->Delete(1, fresh) : we->Update(mine, fresh, false));
}

INSTANTIATE_TEST_SUITE_P(Archive, VersionConflictTest,
                         testing::Values(ConflictCase{"UpdateAfterUpdate", false, false, "changed"},
                                         ConflictCase{"DeleteAfterUpdate", false, true, "changed"},
                                         ConflictCase{"UpdateAfterDelete", true, false, "removed"},
                                         ConflictCase{"DeleteAfterDelete", true, true, "removed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveStoreTest, AnUnchangedUpdateKeepsTheVersionAndWritesNoHistory) {
  MakeArchive();
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  std::vector<StoredRow> rows = LoadAll(*store);
  RowState state = rows[0].state;
  // The record is written back exactly as loaded.
  ASSERT_OK(store->Update(rows[0].record, state, false));
  EXPECT_EQ(state.version, 1);
  EXPECT_EQ(Query("SELECT ROW_VERSION FROM TblItem WHERE ID = 1"), (std::vector<std::string>{"1"}));
  // The insert is the only history entry, so no "update" entry with an empty change list is
  // written.
  EXPECT_EQ(Query("SELECT count(*) FROM TblHistory WHERE ITEM_ID = 1"),
            (std::vector<std::string>{"1"}));  // the insert only
}

// --- Case numbers
// ---------------------------------------------------------------------------------

struct NumberCase {
  const char* name;
  // (kind, number) pairs; 0 leaves Satzart or CSF_ITEM_ID empty.
  std::vector<std::pair<int, int>> records;  // (Satzart, CSF_ITEM_ID), 0 = empty
  // The number the first allocation must hand out for these records.
  std::int32_t next;
};

TEST_F(ArchiveStoreTest, CaseNumbersAreAllocatedAboveEveryOwnNumberAndAtLeast100) {
  const NumberCase cases[] = {
      {"empty archive", {}, 100},
      {"examples only", {{2, 1}, {2, 5}}, 100},
      {"an example above every case does not count", {{1, 120}, {2, 500}}, 121},
      {"the highest archived case, wherever it stands", {{1, 140}, {1, 120}}, 141},
      {"a working record counts", {{1, 120}, {3, 150}}, 151},
      {"a record without a kind counts", {{0, 160}, {1, 120}}, 161},
      {"low numbers only", {{1, 7}, {3, 42}}, 100},
      {"unnumbered records", {{3, 0}, {1, 0}}, 100},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file());
    StorePtr store = MustOpen();
    ASSERT_NE(store, nullptr);
    // allocate is false here, so each record keeps the number it brings.
    for (auto [kind, number] : c.records) {
      Record r;
      if (kind) r.SetInt(kSatzart, kind);
      if (number) r.SetInt(kCaseNo, number);
      Insert(*store, r);
    }
    // A number the record showed so far counts as handed out (7 is below every own number).
    Record r = Case(1, 7, "new");
    // E.g. {1,140},{1,120} gives 141, and {2,500} is ignored; {1,7},{3,42} gives 100, the lowest
    // number handed out.
    r = Insert(*store, r, /*allocate=*/true);
    EXPECT_EQ(r.Int(kCaseNo), c.next);
    // Allocated again, it gets the next one: the number it had is never handed out twice.
    RowState state{1, false};
    ASSERT_OK(store->Update(r, state, /*allocate=*/true));
    EXPECT_EQ(r.Int(kCaseNo), c.next + 1);
    EXPECT_EQ(Query("SELECT CSF_ITEM_ID FROM TblItem WHERE ID = " + std::to_string(r.Int(kId))),
              (std::vector<std::string>{std::to_string(c.next + 1)}));
    // A working record that showed a number above every stored one is archived above it.
    Record shown = Case(3, c.next + 40, "working");
    shown = Insert(*store, shown, /*allocate=*/true);
    EXPECT_EQ(shown.Int(kCaseNo), c.next + 41);
  }
}

TEST_F(ArchiveStoreTest, NoCaseNumberIsLeftAfterTheHighest) {
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // A working record holding the highest number leaves nothing to allocate, whatever the kind of
  // the new record.
  Insert(*store, Case(3, kHighestCaseNumber, "top"));
  Record r = Case(1, 0, "none left");
  RowState state;
  Status s = store->Insert(r, state, true);
  ASSERT_FALSE(s.ok());
  // The error message is exactly the text of CaseNumbersUsedUp().
  EXPECT_EQ(s.error().message, CaseNumbersUsedUp());
  // The refused insert stored nothing.
  EXPECT_EQ(LoadAll(*store).size(), 1u);
}

TEST_F(ArchiveStoreTest, TwoArchivedCasesNeverShareANumber) {
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // The archived case that holds 100 for every row below.
  Insert(*store, Case(1, 100, "first"));
  struct Row {
    const char* name;
    int kind;
    bool stored;
  };
  // Only another archived case is refused; the other kinds may share 100 with it.
  const Row rows[] = {
      {"another archived case", 1, false},
      {"an example", 2, true},
      {"a working record", 3, true},
      {"a record without a kind", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Record r = Case(row.kind, 100, row.name);
    // For the row without a kind, Satzart is set empty.
    if (!row.kind) r.SetNull(kSatzart);
    RowState state;
    Status s = store->Insert(r, state, false);
    EXPECT_EQ(s.ok(), row.stored);
    if (s.ok()) continue;
    EXPECT_EQ(s.error().code, ErrorCode::kConflict);
    EXPECT_NE(s.error().message.find("case number 100 is held by another archived case"),
              std::string::npos)
        << s.error().message;
  }
  // A working record archived under the held number is refused too, and stays as it was.
  std::vector<StoredRow> rows_now = LoadAll(*store);
  // In ID order: the first case, the example, the working record and the record without a kind, so
  // index 2 is the working record.
  ASSERT_EQ(rows_now.size(), 4u);
  StoredRow working = rows_now[2];
  ASSERT_EQ(working.record.Int(kSatzart), 3);
  // Turning it into an archived case with number 100 and allocate false must clash.
  working.record.SetInt(kSatzart, 1);
  Status s = store->Update(working.record, working.state, false);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kConflict);
  // Neither the kind nor the version changed: the refusal wrote nothing.
  EXPECT_EQ(Query("SELECT Satzart, ROW_VERSION FROM TblItem WHERE ID = " +
                  std::to_string(working.record.Int(kId))),
            (std::vector<std::string>{"3|1"}));
  // The file itself refuses it, whoever writes.
  EXPECT_FALSE(SqlStatus("INSERT INTO TblItem (Satzart, CSF_ITEM_ID) VALUES (1, 100)").ok());
}

// --- History ------------------------------------------------------------------------------------

TEST_F(ArchiveStoreTest, EveryChangeIsInTheHistoryWithItsOldAndNewValues) {
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // AGE is set so that the update below can empty it.
  Record r = Case(1, 100, "Meier");
  r.SetInt(FieldIndex("AGE"), 45);
  r = Insert(*store, r);
  // A second case, 101, to show that the history is kept per case number.
  Insert(*store, Case(1, 101, "another case"));
  Record changed = r;
  changed.SetText(kName, "Meier-Schulz");
  changed.SetNull(FieldIndex("AGE"));
  changed.SetFloat(FieldIndex("ALB_C"), 220.5);
  // Version 1 of the record inserted above.
  RowState state{1, false};
  ASSERT_OK(store->Update(changed, state, false));
  // The delete names the state that Update advanced to 2, so it writes version 3.
  ASSERT_OK(store->Delete(changed.Int(kId), state));

  // History is looked up by case number, not by ID.
  Result<std::vector<HistoryEntry>> history = store->History(100);
  ASSERT_TRUE(history.ok()) << history.error().message;
  ASSERT_EQ(history.value().size(), 3u);
  const std::string actions[] = {"insert", "update", "delete"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(actions[i]);
    const HistoryEntry& e = history.value()[i];
    EXPECT_EQ(e.action, actions[i]);
    EXPECT_EQ(e.version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(e.item_id, r.Int(kId));
    EXPECT_EQ(e.case_no, 100);
    EXPECT_EQ(e.login + "@" + e.workstation, store->owner());
    EXPECT_EQ(e.at.size(), 20u) << e.at;  // YYYY-MM-DDTHH:MM:SSZ
    EXPECT_EQ(e.at.back(), 'Z');
    if (i) {
      // seq grows with each entry, so a case's history reads in order.
      EXPECT_GT(e.seq, history.value()[i - 1].seq);
    }
  }
  const std::map<std::string, std::string> inserted = ChangesOf(history.value()[0]);
  EXPECT_EQ(inserted.at("NAME"), "(empty) -> Meier");
  // An insert lists every field it fills, with "(empty)" as the old value.
  EXPECT_EQ(inserted.at("AGE"), "(empty) -> 45");
  EXPECT_EQ(inserted.at("CSF_ITEM_ID"), "(empty) -> 100");
  EXPECT_EQ(inserted.count("ALB_C"), 0u);  // empty before and after
  // An update lists exactly the fields that changed: emptied, filled and rewritten.
  EXPECT_EQ(ChangesOf(history.value()[1]), (std::map<std::string, std::string>{
                                               {"AGE", "45 -> (empty)"},
                                               {"ALB_C", "(empty) -> 220.5"},
                                               {"NAME", "Meier -> Meier-Schulz"},
                                           }));
  // A removed record's values all stay in the history.
  const std::map<std::string, std::string> removed = ChangesOf(history.value()[2]);
  EXPECT_EQ(removed.at("NAME"), "Meier-Schulz -> (empty)");
  EXPECT_EQ(removed.at("ALB_C"), "220.5 -> (empty)");
  EXPECT_EQ(removed.size(), inserted.size());  // AGE went, ALB_C came

  // Another case's history is its own; the history itself is never changed.
  ASSERT_EQ(store->History(101).value().size(), 1u);
  EXPECT_TRUE(store->History(555).value().empty());
  // Written straight to the file on another connection, both statements fail, so the file itself
  // refuses changes to TblHistory.
  EXPECT_FALSE(SqlStatus("UPDATE TblHistory SET ACTION = 'insert'").ok());
  EXPECT_FALSE(SqlStatus("DELETE FROM TblHistory").ok());
}

// --- Checksums ----------------------------------------------------------------------------------

TEST_F(ArchiveStoreTest, ARecordAlteredBehindTheArchivesBackIsDamaged) {
  struct Row {
    const char* name;
    const char* set;  // SET clause for ID 1
    bool damaged;
  };
  // Changes to the record's values or its checksum mark it damaged; CHANGED_BY is not among the
  // checked values, and the same value written again changes nothing.
  const Row rows[] = {
      {"a text changed", "NAME = 'Mayer'", true},
      {"a number changed", "CSF_ITEM_ID = 107", true},
      {"a value emptied", "NAME = NULL", true},
      {"a value added", "ALB_C = 1", true},
      {"the checksum changed", "CHECKSUM = CHECKSUM + 1", true},
      {"who changed it", "CHANGED_BY = 'x@y'", false},
      {"the same value again", "NAME = 'Meier'", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(file());
    MakeArchive();
    // The SQL goes past the store, so the record's checksum is not updated.
    Sql(std::string("UPDATE TblItem SET ") + row.set + " WHERE ID = 1");
    StorePtr store = MustOpen();
    ASSERT_NE(store, nullptr);
    const std::vector<StoredRow> loaded = LoadAll(*store);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].state.damaged, row.damaged);
    EXPECT_FALSE(loaded[1].state.damaged);
    // Check lists every damaged record; damaged() holds the same list as collected so far.
    Result<std::vector<DamagedRecord>> check = store->Check();
    ASSERT_TRUE(check.ok());
    ASSERT_EQ(check.value().size(), row.damaged ? 1u : 0u);
    EXPECT_EQ(store->damaged().size(), check.value().size());
    if (!row.damaged) continue;
    EXPECT_EQ(check.value()[0].id, 1);
    // The case number reported is the one in the file now, e.g. 107 after the number was changed,
    // and none if it is empty.
    EXPECT_EQ(check.value()[0].case_no,
              loaded[0].record.IsNull(kCaseNo)
                  ? std::nullopt
                  : std::optional<std::int32_t>(loaded[0].record.Int(kCaseNo)));
  }
}

TEST_F(ArchiveStoreTest, ValuesThatDoNotFitTheirFieldReadAsEmptyCountedAndDamaged) {
  MakeArchive();
  // Five values that cannot be their fields: text as an integer, 7 as a flag, text as a date, a
  // blob as a float, and 1e12, beyond a 32-bit case number.
  Sql("UPDATE TblItem SET AGE = 'old', MEASLES_n = 7, Geburtsdatum = 'gestern', "
      "ALB_C = x'00ff', CSF_ITEM_ID = 1e12 WHERE ID = 1");
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  const std::vector<StoredRow> rows = LoadAll(*store);
  ASSERT_EQ(rows.size(), 2u);
  for (const char* name : {"AGE", "MEASLES_n", "Geburtsdatum", "ALB_C", "CSF_ITEM_ID"}) {
    SCOPED_TRACE(name);
    // FindField looks a field up by name at run time; each bad value reads as empty rather than
    // failing the load.
    EXPECT_TRUE(rows[0].record.IsNull(*FindField(name)));
  }
  // The record's other values still read as stored.
  EXPECT_EQ(rows[0].record.Text(kName), "Meier");
  // One count for each value that read as empty.
  EXPECT_EQ(store->unreadable_values(), 5u);
  EXPECT_TRUE(rows[0].state.damaged);
  EXPECT_FALSE(rows[1].state.damaged);
  ASSERT_EQ(store->damaged().size(), 1u);
  EXPECT_EQ(store->damaged()[0].id, 1);
}

// --- Views
// ----------------------------------------------------------------------------------------

TEST_F(ArchiveStoreTest, AWorkingRecordIsSeenOnlyByItsOwner) {
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // The IDs in the comments are handed out in insert order from an empty file.
  Insert(*store, Case(1, 100, "archived"));  // ID 1
  Insert(*store, Case(3, 101, "mine"));      // ID 2
  Insert(*store, Case(3, 102, "theirs"));    // ID 3
  Insert(*store, Case(2, 1, "example"));     // ID 4
  // The other user's working record, written behind the store's back.
  Sql("UPDATE TblItem SET OWNER = 'someone@elsewhere' WHERE ID = 3");
  // A new working record belongs to the store's owner.
  EXPECT_EQ(Query("SELECT OWNER FROM TblItem WHERE ID = 2"),
            (std::vector<std::string>{store->owner()}));
  // Only the two working records have an owner.
  EXPECT_EQ(Query("SELECT count(*) FROM TblItem WHERE OWNER IS NOT NULL"),
            (std::vector<std::string>{"2"}));  // records of other kinds have none
  struct Row {
    LoadView view;
    std::vector<std::int32_t> ids;
  };
  // kMine leaves out only the working record of someone else; archived cases and examples are seen
  // either way.
  const Row rows[] = {{LoadView::kMine, {1, 2, 4}}, {LoadView::kAll, {1, 2, 3, 4}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.view == LoadView::kMine ? "mine" : "all");
    EXPECT_EQ(Ids(LoadAll(*store, row.view)), row.ids);
    // Fetch follows the same view as Load: ID 3 is found only in kAll.
    Result<std::optional<std::pair<Record, RowState>>> theirs = store->Fetch(3, row.view);
    ASSERT_TRUE(theirs.ok());
    EXPECT_EQ(theirs.value().has_value(), row.view == LoadView::kAll);
    EXPECT_FALSE(theirs.value().has_value() && theirs.value()->second.damaged);
  }
}

// --- Batches
// --------------------------------------------------------------------------------------

TEST_F(ArchiveStoreTest, BatchIsAllOrNothing) {
  MakeArchive();
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // The second insert fails inside the file: the first one and the delete must not stay.
  Sql("CREATE TRIGGER refuse BEFORE INSERT ON TblItem WHEN NEW.NAME = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  ASSERT_OK(store->Begin());
  EXPECT_TRUE(store->in_transaction());
  // The insert and the delete below are both in the open batch when the third write fails.
  Insert(*store, Case(1, 101, "a"));
  ASSERT_OK(store->Delete(1, RowState{1, false}));
  Record b = Case(1, 102, "b");
  RowState state;
  Status failed = store->Insert(b, state, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("every write since the batch began was undone"),
            std::string::npos)
      << failed.error().message;
  Record c = Case(1, 103, "c");
  // After a failed write the batch stays broken: writes are refused and Commit fails, which also
  // ends the batch.
  EXPECT_FALSE(store->Insert(c, state, false).ok());  // nothing more until the batch ends
  EXPECT_FALSE(store->Commit().ok());
  EXPECT_FALSE(store->in_transaction());
  // The insert of "a" and the delete of ID 1 were undone with the failed write.
  EXPECT_EQ(Query("SELECT ID FROM TblItem ORDER BY ID"), (std::vector<std::string>{"1", "2"}));
  // Only the two inserts made by MakeArchive are in the history.
  EXPECT_EQ(Query("SELECT count(*) FROM TblHistory"), (std::vector<std::string>{"2"}));

  Sql("DROP TRIGGER refuse");
  ASSERT_OK(store->Begin());
  // "a" and "b" get IDs 3 and 4: the undone batch left ID 3 free to hand out again.
  Insert(*store, Case(1, 101, "a"));
  Insert(*store, Case(1, 102, "b"));
  ASSERT_OK(store->Delete(1, RowState{1, false}));
  ASSERT_OK(store->Commit());
  EXPECT_EQ(Query("SELECT ID, NAME FROM TblItem ORDER BY ID"),
            (std::vector<std::string>{"2|Example", "3|a", "4|b"}));
}

// --- Older files
// ----------------------------------------------------------------------------------

TEST_F(ArchiveStoreTest, AnOlderFileGetsTheMissingColumnsAndKeepsItsDataAndExtraColumns) {
  // The only known fields are ID, CSF_ITEM_ID, NAME, ALB_C and Satzart; Laborbuch is no field at
  // all.
  Sql("CREATE TABLE TblItem (ID INTEGER PRIMARY KEY AUTOINCREMENT, CSF_ITEM_ID INTEGER, "
      "NAME VARCHAR(50), ALB_C REAL, Satzart INTEGER, Laborbuch TEXT);"
      "INSERT INTO TblItem VALUES (5, 140, 'Alt', 220, 1, 'Seite 12');");
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // All fields but the five the file has are added as missing columns.
  EXPECT_EQ(store->missing_columns().size(), kFieldCount - 5);
  std::vector<StoredRow> rows = LoadAll(*store);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].record.Int(kCaseNo), 140);
  // The REAL column holds 220 as written.
  EXPECT_EQ(rows[0].record.Float(FieldIndex("ALB_C")), 220);
  EXPECT_TRUE(rows[0].record.IsNull(FieldIndex("ALB_S")));
  EXPECT_FALSE(rows[0].state.damaged);
  rows[0].record.SetFloat(FieldIndex("ALB_S"), 45);
  // The row had no version and loaded as 1, so this update makes it 2.
  ASSERT_OK(store->Update(rows[0].record, rows[0].state, false));
  // The added column holds the new value, and the unknown column keeps its text.
  EXPECT_EQ(Query("SELECT ALB_S, Laborbuch, ROW_VERSION FROM TblItem"),
            (std::vector<std::string>{"45.0|Seite 12|2"}));
  // Every field, the one extra column and every meta column.
  EXPECT_EQ(Query("SELECT count(*) FROM pragma_table_info('TblItem')"),
            (std::vector<std::string>{std::to_string(kFieldCount + 1 + std::size(kMetaColumns))}));
  // The name index is created on an older file that had none.
  EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE name = 'TblItemName'"),
            (std::vector<std::string>{"1"}));
}

TEST_F(ArchiveStoreTest, AnOlderFileIsBroughtUpToDateOnceWithItsRecordsAccountedFor) {
  // Two pairs of archived cases share a number; a working record has no owner yet; two programs
  // once wrote example 1 at the same time.
  MakeOlderFile(
      "INSERT INTO TblItem (ID, Satzart, CSF_ITEM_ID, NAME) VALUES "
      "(1, 1, 100, 'Anna'), (2, 1, 100, 'Bert'), (3, 1, 120, 'Carl'), (4, 3, 130, 'Working'), "
      "(5, 2, 1, 'Example'), (6, 1, 120, 'Dora'), (7, 3, 100, 'Not archived'), "
      "(8, 2, 1, 'Example');");
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // The file had the fields of the first format; the laboratory fields were added.
  ASSERT_EQ(store->missing_columns().size(), kFieldCount - kFormatFieldCount);
  // The missing columns come in field order, and SEX is the first field after kFormatFieldCount.
  EXPECT_EQ(store->missing_columns().front(), "SEX");
  // In the duplicates the lower ID keeps its number and the higher one moves above every own
  // number: 130 is the highest, so ID 2 gets 131 and ID 6 gets 132; of the two example 1 records,
  // ID 8 goes.
  EXPECT_EQ(store->notes(),
            (std::vector<std::string>{
                "8 records of " + store->name() + " got a checksum of their values.",
                "Case number 100 was held by more than one archived case; ID 2 now has case "
                "number 131.",
                "Case number 120 was held by more than one archived case; ID 6 now has case "
                "number 132.",
                "1 example record of " + store->name() +
                    " held an example number twice and was removed (kept in the history)."}));
  EXPECT_EQ(Query("SELECT count(*) FROM pragma_table_info('TblItem')"),
            (std::vector<std::string>{std::to_string(kFieldCount + std::size(kMetaColumns))}));
  // Every record now has a checksum.
  EXPECT_EQ(Query("SELECT count(*) FROM TblItem WHERE CHECKSUM IS NULL"),
            (std::vector<std::string>{"0"}));
  // The renumbered records are at version 2 and ID 8 is gone; ID 7 keeps 100, as a working record
  // does not clash with an archived case.
  EXPECT_EQ(Query("SELECT ID, CSF_ITEM_ID, ROW_VERSION FROM TblItem ORDER BY ID"),
            (std::vector<std::string>{"1|100|1", "2|131|2", "3|120|1", "4|130|1", "5|1|1",
                                      "6|132|2", "7|100|1"}));
  // The working record goes to the first user who opens the archive.
  EXPECT_EQ(Query("SELECT ID, OWNER FROM TblItem WHERE OWNER IS NOT NULL ORDER BY ID"),
            (std::vector<std::string>{"4|" + store->owner(), "7|" + store->owner()}));
  // The new checksums match the values, so nothing reads as damaged.
  for (const StoredRow& row : LoadAll(*store)) EXPECT_FALSE(row.state.damaged);

  // The renumbering is in the history under the old and the new number.
  Result<std::vector<HistoryEntry>> history = store->History(131);
  ASSERT_TRUE(history.ok());
  // The renumbering is the only entry under 131, since the migration writes no insert entries for
  // existing records.
  ASSERT_EQ(history.value().size(), 1u);
  EXPECT_EQ(history.value()[0].action, "renumber");
  EXPECT_EQ(history.value()[0].item_id, 2);
  // The renumbering wrote version 2.
  EXPECT_EQ(history.value()[0].version, 2);
  EXPECT_EQ(ChangesOf(history.value()[0]),
            (std::map<std::string, std::string>{{"CSF_ITEM_ID", "100 -> 131"}}));

  // The case number of an example, here 1, finds the removal of the duplicate.
  Result<std::vector<HistoryEntry>> example = store->History(1);
  ASSERT_TRUE(example.ok());
  ASSERT_EQ(example.value().size(), 1u);
  EXPECT_EQ(example.value()[0].action, "delete");
  // ID 8, not ID 5, was removed.
  EXPECT_EQ(example.value()[0].item_id, 8);

  // From now on the file keeps archived case numbers and example numbers unique.
  for (const Record& clash : {Case(1, 120, "clash"), Case(2, 1, "clash")}) {
    Record r = clash;
    RowState state;
    // Both inserts are refused as conflicts: the case-number and example-number rules now hold in
    // the file.
    EXPECT_EQ(store->Insert(r, state, false).error().code, ErrorCode::kConflict);
  }

  // Opened again, there is nothing left to do and nothing is written.
  store.reset();
  // The bytes after the first open are compared with those after a second open and close.
  const std::string before = ReadBytes(file());
  store = MustOpen();
  ASSERT_NE(store, nullptr);
  // No notes means no migration step ran on this open.
  EXPECT_TRUE(store->notes().empty());
  store.reset();
  EXPECT_EQ(ReadBytes(file()), before);
}

// The history of a case number names every record that ever held it: also one that the update
// of an older file moved to another number.
TEST_F(ArchiveStoreTest, ARenumberedCaseIsInTheHistoryOfItsFormerNumber) {
  MakeOlderFile(
      "INSERT INTO TblItem (ID, Satzart, CSF_ITEM_ID, NAME) VALUES (1, 1, 100, 'Anna'), "
      "(2, 1, 100, 'Bert');");
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  // ID 2 moves to 101 because 100 is the only number in this file.
  ASSERT_EQ(Query("SELECT CSF_ITEM_ID FROM TblItem WHERE ID = 2"),
            (std::vector<std::string>{"101"}));
  // A case changed to another number in the usual way is found under both.
  Record r = Case(3, 300, "Working");
  // Without allocation the working record keeps 300.
  r = Insert(*store, r);
  r.SetInt(kSatzart, 1);
  RowState state{1, false};
  // The kind becomes archived, and allocation hands out a number in the same update.
  ASSERT_OK(store->Update(r, state, /*allocate=*/true));
  ASSERT_EQ(r.Int(kCaseNo), 301);  // above the number it showed, which counts as handed out
  for (std::int32_t number : {300, 301}) {
    SCOPED_TRACE(number);
    Result<std::vector<HistoryEntry>> h = store->History(number);
    ASSERT_TRUE(h.ok());
    // An insert and an update under each number.
    EXPECT_EQ(h.value().size(), 2u);
  }

  Result<std::vector<HistoryEntry>> history = store->History(100);
  ASSERT_TRUE(history.ok());
  // Anna, ID 1, has no history entry, so the only entry under 100 is the renumbering of ID 2.
  ASSERT_EQ(history.value().size(), 1u);
  EXPECT_EQ(history.value()[0].item_id, 2);
  EXPECT_EQ(history.value()[0].action, "renumber");
}

TEST_F(ArchiveStoreTest, ReadOnlyAccessChangesNothingOnDisk) {
  // Read-only access to a file that does not exist fails with kNotFound and does not create it.
  EXPECT_EQ(Open(Access::kReadOnly).error().code, ErrorCode::kNotFound);
  EXPECT_FALSE(fs::exists(file()));
  // An older layout is read as it is, not migrated.
  Sql("CREATE TABLE TblItem (ID INTEGER PRIMARY KEY, NAME VARCHAR(50));"
      "INSERT INTO TblItem VALUES (1, 'Alt');");
  // The bytes to compare after the store is closed.
  const std::string before = ReadBytes(file());
  {
    StorePtr store = MustOpen(Access::kReadOnly);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->read_only());
    // Only ID and NAME exist; the rest is reported as missing but not added.
    EXPECT_EQ(store->missing_columns().size(), kFieldCount - 2);
    std::vector<StoredRow> rows = LoadAll(*store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].record.Text(kName), "Alt");
    // With no version column, the row reads as version 1 and is not damaged for want of a
    // checksum.
    EXPECT_EQ(rows[0].state.version, 1);
    EXPECT_FALSE(rows[0].state.damaged);
    // Without TblHistory the history is empty rather than an error.
    EXPECT_TRUE(store->History(1).value().empty());
    rows[0].record.SetText(kName, "Neu");
    // Every write and Begin fail with kReadOnly before anything reaches the file.
    EXPECT_EQ(store->Update(rows[0].record, rows[0].state, false).error().code,
              ErrorCode::kReadOnly);
    Record r = Case(1, 100, "new");
    RowState state;
    EXPECT_EQ(store->Insert(r, state, false).error().code, ErrorCode::kReadOnly);
    EXPECT_EQ(store->Delete(1, rows[0].state).error().code, ErrorCode::kReadOnly);
    EXPECT_FALSE(store->Begin().ok());
  }
  EXPECT_EQ(ReadBytes(file()), before);
}

TEST_F(ArchiveStoreTest, AReadOnlyFileOpensReadOnlyForWritingAccessToo) {
  // The archive is made and closed first, then its permissions are set to read-only for everyone.
  MakeArchive();
  ::chmod(file().c_str(), 0444);
  const std::string before = ReadBytes(file());
  {
    StorePtr store = MustOpen();
    ASSERT_NE(store, nullptr);
    // Opening for writing falls back to read-only instead of failing.
    EXPECT_TRUE(store->read_only());
    EXPECT_EQ(LoadAll(*store).size(), 2u);
    Record r = Case(1, 101, "new");
    RowState state;
    EXPECT_EQ(store->Insert(r, state, false).error().code, ErrorCode::kReadOnly);
  }
  EXPECT_EQ(ReadBytes(file()), before);
}

// --- Files that are not ours ------------------------------------------------------------------

struct ForeignFile {
  const char* name;
  // Builds the file at t.file(), using the fixture's public helpers such as Sql and MustOpen.
  std::function<void(ArchiveStoreTest&)> make;
};

std::string RandomBytes(std::size_t n) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 rng(20240611);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// The fixture plus a ForeignFile parameter, one instance per kind of file.
class ForeignFileTest : public ArchiveStoreTest, public testing::WithParamInterface<ForeignFile> {};

TEST_P(ForeignFileTest, IsRefusedAndLeftAsItWas) {
  GetParam().make(*this);
  const std::string before = ReadBytes(file());
  // Both access modes are tried on the same file, and neither may change it.
  for (auto access : {Access::kReadWrite, Access::kReadOnly}) {
    Result<StorePtr> store = Open(access);
    // An open that succeeds must fail at Load, with the same kCorrupt code an open refusal has.
    if (store.ok()) {
      // Some damage shows only when the records are read.
      Status loaded = store.value()->Load(LoadView::kAll, [](const Record&, const RowState&) {});
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().code, ErrorCode::kCorrupt) << loaded.error().message;
    } else {
      EXPECT_EQ(store.error().code, ErrorCode::kCorrupt) << store.error().message;
      // A refused open names the file in its message.
      EXPECT_NE(store.error().message.find("ITEM.DB"), std::string::npos);
    }
  }
  EXPECT_EQ(ReadBytes(file()), before);
}

// Each instance is named after its ForeignFile name.
INSTANTIATE_TEST_SUITE_P(
    Archive, ForeignFileTest,
    testing::Values(
        ForeignFile{"RandomBytes",
                    [](ArchiveStoreTest& t) { WriteBytes(t.file(), RandomBytes(8192)); }},
        // 2026-12: SQLite reads a file of one byte as an empty database, and the archive was
        // created over it.
        ForeignFile{"OneByte", [](ArchiveStoreTest& t) { WriteBytes(t.file(), "x"); }},
        ForeignFile{"OneZeroByte",
                    [](ArchiveStoreTest& t) { WriteBytes(t.file(), std::string(1, '\0')); }},
        ForeignFile{"StartOfTheHeaderOnly",
                    [](ArchiveStoreTest& t) { WriteBytes(t.file(), "SQLite f"); }},
        ForeignFile{"TextFile",
                    [](ArchiveStoreTest& t) { WriteBytes(t.file(), "NAME;AGE\nMeier;45\n"); }},
        ForeignFile{"TruncatedArchive",
                    [](ArchiveStoreTest& t) {
                      {
                        // A valid archive written first, with 300 records in one batch so the file
                        // spans many pages.
                        StorePtr s = t.MustOpen();
                        ASSERT_NE(s, nullptr);
                        ASSERT_OK(s->Begin());
                        for (std::int32_t i = 1; i <= 300; ++i)
                          ArchiveStoreTest::Insert(*s,
                                                   Case(1, 99 + i, "Patient " + std::to_string(i)));
                        ASSERT_OK(s->Commit());
                      }
                      const std::string bytes = ReadBytes(t.file());
                      // Keeping the first half of the bytes leaves a valid header over missing
                      // pages.
                      WriteBytes(t.file(), bytes.substr(0, bytes.size() / 2));
                    }},
        ForeignFile{"OtherSchema",
                    [](ArchiveStoreTest& t) {
                      // A SQLite file with tables but no TblItem.
                      t.Sql(
                          "CREATE TABLE Rechnungen (Nr INTEGER, Betrag REAL);"
                          "INSERT INTO Rechnungen VALUES (1, 9.5);");
                    }},
        ForeignFile{"TblItemWithAnotherType",
                    [](ArchiveStoreTest& t) {
                      // ALB_Q is a float field, so a TEXT column under its name does not fit.
                      t.Sql("CREATE TABLE TblItem (ID INTEGER PRIMARY KEY, ALB_Q TEXT);");
                    }},
        ForeignFile{"TblItemWithoutId",
                    [](ArchiveStoreTest& t) { t.Sql("CREATE TABLE TblItem (NAME VARCHAR(50));"); }},
        ForeignFile{"TblItemIsAView",
                    [](ArchiveStoreTest& t) {
                      // TblItem exists, but as a view instead of a table.
                      t.Sql(
                          "CREATE TABLE Fall (ID INTEGER PRIMARY KEY);"
                          "CREATE VIEW TblItem AS SELECT * FROM Fall;");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveStoreTest, AnEmptyFileOrEmptyDatabaseIsANewArchive) {
  // A zero-byte file is taken as a new archive, unlike the one-byte files above.
  WriteBytes(file(), "");
  StorePtr store = MustOpen();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(LoadAll(*store).empty());
  // The first record in the new archive gets ID 1.
  EXPECT_EQ(Insert(*store, Case(1, 100, "a")).Int(kId), 1);
}

TEST_F(ArchiveStoreTest, AFolderNamedLikeTheFileIsRefused) {
  fs::create_directory(file());
  // A file inside the folder, to check that its content is left alone.
  WriteBytes(file() / "notes.txt", "important");
  const Error e = Open().error();
  // Not damage: a damaged archive is moved aside, a folder never.
  EXPECT_EQ(e.code, ErrorCode::kInvalidInput);
  EXPECT_NE(e.message.find("it is a folder"), std::string::npos) << e.message;
  EXPECT_TRUE(fs::is_directory(file()));
  // The folder and its content are still there after the refused open.
  EXPECT_EQ(ReadBytes(file() / "notes.txt"), "important");
}

TEST_F(ArchiveStoreTest, AnEmptyLocationIsRefused) {
  // SQLite would open a temporary database that vanishes at the close.
  for (const char* location : {"", "  "}) {
    for (auto access : {Access::kReadWrite, Access::kReadOnly}) {
      Result<StorePtr> store = ArchiveStore::Open(location, access);
      ASSERT_FALSE(store.ok());
      EXPECT_EQ(store.error().code, ErrorCode::kInvalidInput);
      EXPECT_NE(store.error().message.find("the location is empty"), std::string::npos);
    }
  }
}

// --- Moving a damaged file aside -----------------------------------------------------------------

std::chrono::system_clock::time_point LocalTime(int y, int mo, int d, int h, int mi, int s) {
  // tm{} zeroes every field not set below.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 lets mktime decide from the local zone whether daylight saving applies.
  tm.tm_isdst = -1;
  // mktime reads the fields as local time, so the stamp below is the local clock time.
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST_F(ArchiveStoreTest, MoveAsideKeepsTheFileAndItsJournalUnderAStampedName) {
  const auto now = LocalTime(2026, 3, 7, 9, 5, 4);
  WriteBytes(file(), "damaged");
  WriteBytes(dir_ / "ITEM.DB-journal", "journal");
  // The file is renamed with ".damaged-" and the local time as YYYYMMDD-HHMMSS appended.
  Result<fs::path> aside = MoveAside(file(), now);
  ASSERT_TRUE(aside.ok()) << aside.error().message;
  EXPECT_EQ(aside.value().filename(), "ITEM.DB.damaged-20260307-090504");
  EXPECT_EQ(ReadBytes(aside.value()), "damaged");
  // The journal moves too, with "-journal" after the stamped name, so it stays paired with its
  // file.
  EXPECT_EQ(ReadBytes(dir_ / "ITEM.DB.damaged-20260307-090504-journal"), "journal");
  // Neither the file nor its journal is left under the old name, so the next open starts a new
  // archive.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(dir_ / "ITEM.DB-journal"));

  // Twice in the same second: the first one is not replaced.
  WriteBytes(file(), "again");
  Result<fs::path> second = MoveAside(file(), now);
  ASSERT_TRUE(second.ok());
  // A second move in the same second gets "-2" after the stamp instead of replacing the first.
  EXPECT_EQ(second.value().filename(), "ITEM.DB.damaged-20260307-090504-2");
  EXPECT_EQ(ReadBytes(aside.value()), "damaged");
  EXPECT_EQ(ReadBytes(second.value()), "again");
}

}  // namespace
}  // namespace vantora
