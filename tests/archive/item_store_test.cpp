// ITEM.DB as a SQLite file: the schema generated from the field table, round trips, migration of
// older files, and files that are not ours, which must come through untouched.
#include "archive/item_store.h"

#include <gtest/gtest.h>

#include <bitset>
#include <ctime>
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

constexpr std::size_t kId = FieldIndex("ID");

// Public: the tables of foreign files below use its verbs.
class ItemStoreTest : public testing::Test {
 public:
  fs::path file() const { return dir_ / "ITEM.DB"; }

  Result<ItemStore> Open(ItemStore::Access access = ItemStore::Access::kReadWrite) {
    return ItemStore::Open(file(), access);
  }
  std::vector<Record> LoadAll(ItemStore& store) {
    std::vector<Record> rows;
    EXPECT_OK(store.Load([&](const Record& r) { rows.push_back(r); }));
    return rows;
  }
  // Runs SQL on the file directly, as another program would.
  void Sql(const std::string& sql) {
    Result<sqlite::Database> db =
        sqlite::Database::Open(file(), sqlite::Database::Mode::kReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_OK(db.value().Exec(sql));
  }
  // The rows of a query, each as its column texts joined with '|'.
  std::vector<std::string> Query(const std::string& sql) {
    std::vector<std::string> out;
    Result<sqlite::Database> db = sqlite::Database::Open(file(), sqlite::Database::Mode::kReadOnly);
    EXPECT_TRUE(db.ok());
    if (!db.ok()) return out;
    Result<sqlite::Statement> s = db.value().Prepare(sql);
    EXPECT_TRUE(s.ok()) << s.error().message;
    if (!s.ok()) return out;
    while (s.value().Step().value()) {
      std::string row;
      for (int c = 0; c < s.value().ColumnCount(); ++c)
        row += (c ? "|" : "") + std::string(s.value().Text(c));
      out.push_back(row);
    }
    return out;
  }
  Record WithId(Record r, std::int32_t id) {
    r.SetInt(kId, id);
    return r;
  }
  // A file with two stored cases, closed again.
  void MakeArchive() {
    Result<ItemStore> store = Open();
    ASSERT_TRUE(store.ok());
    ASSERT_OK(store.value().Write(WithId(Case(1, 100, "Meier"), 1)));
    ASSERT_OK(store.value().Write(WithId(Case(2, 1, "Example"), 2)));
  }

  TempDir dir_;
};

TEST_F(ItemStoreTest, SchemaHasTheRecordFieldsInOrderWithTheirTypesAndBothIndexes) {
  ASSERT_TRUE(Open().ok());
  const std::vector<std::string> columns =
      Query("SELECT name, type, pk FROM pragma_table_info('TblItem')");
  ASSERT_EQ(columns.size(), kFieldCount);
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const std::string want = std::string(kFields[i].name) + "|" +
                             std::string(SqlTypeOf(kFields[i].type)) + "|" + (i == kId ? "1" : "0");
    EXPECT_EQ(columns[i], want);
  }
  const std::vector<std::string> schema =
      Query("SELECT sql FROM sqlite_master WHERE name = 'TblItem'");
  ASSERT_EQ(schema.size(), 1u);
  EXPECT_NE(schema[0].find("\"ID\" INTEGER CONSTRAINT TblItemID PRIMARY KEY AUTOINCREMENT"),
            std::string::npos);
  EXPECT_EQ(Query("SELECT name FROM pragma_index_xinfo('TblItemName') WHERE key = 1"),
            (std::vector<std::string>{"NAME", "Satzart"}));
  EXPECT_EQ(Query("SELECT coll FROM pragma_index_xinfo('TblItemName') WHERE name = 'NAME'"),
            (std::vector<std::string>{"NOCASE"}));
}

TEST_F(ItemStoreTest, WritesUseARollbackJournal) {
  Result<ItemStore> store = Open();
  ASSERT_TRUE(store.ok());
  // The file header tells the journal kind: format 1 is a rollback journal, 2 would be WAL.
  ASSERT_OK(store.value().Write(WithId(Case(1, 100, "x"), 1)));
  const std::string header = ReadBytes(file()).substr(18, 2);
  EXPECT_EQ(header, std::string("\x01\x01", 2));       // not WAL (2)
  EXPECT_FALSE(fs::exists(dir_ / "ITEM.DB-journal"));  // deleted after each commit
}

TEST_F(ItemStoreTest, RecordsComeBackInIdOrderWithEveryKindOfValue) {
  Record full = Case(1, 100, "Åsa Öberg");
  full.SetFloat(FieldIndex("ALB_Q"), 4.8);
  full.SetFloat(FieldIndex("IGG_LIM"), 3.3118055);
  full.SetBool(FieldIndex("MEASLES_n"), true);
  full.SetBool(FieldIndex("MEASLES_p"), false);
  full.SetDate(FieldIndex("Geburtsdatum"), Date{1960, 2, 29});
  full.SetInt(FieldIndex("AGE"), 0);
  full.SetText(FieldIndex("BEM_3"), "  ");
  {
    Result<ItemStore> store = Open();
    ASSERT_TRUE(store.ok());
    ASSERT_OK(store.value().Write(WithId(Case(3, 0, ""), 7)));
    ASSERT_OK(store.value().Write(WithId(full, 2)));
  }
  Result<ItemStore> store = Open();
  ASSERT_TRUE(store.ok());
  const std::vector<Record> rows = LoadAll(store.value());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], WithId(full, 2));
  EXPECT_EQ(rows[1], WithId(Case(3, 0, ""), 7));
  EXPECT_EQ(store.value().unreadable_values(), 0u);
}

TEST_F(ItemStoreTest, WriteReplacesEraseRemovesAndIdsAreNeverReused) {
  MakeArchive();
  Result<ItemStore> store = Open();
  ASSERT_TRUE(store.ok());
  ASSERT_OK(store.value().Write(WithId(Case(1, 100, "Meier-Schulz"), 1)));
  ASSERT_OK(store.value().Erase(2));
  ASSERT_OK(store.value().Erase(42));  // nothing there: no error
  const std::vector<Record> rows = LoadAll(store.value());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text(FieldIndex("NAME")), "Meier-Schulz");
  Result<std::int32_t> highest = store.value().HighestIdUsed();
  ASSERT_TRUE(highest.ok());
  EXPECT_EQ(highest.value(), 2);  // the deleted newest record's ID stays used
}

TEST_F(ItemStoreTest, InsertNeverReplacesARecordOfTheSameId) {
  MakeArchive();
  Result<ItemStore> store = Open();
  ASSERT_TRUE(store.ok());
  EXPECT_FALSE(store.value().Insert(WithId(Case(1, 150, "Other"), 2)).ok());
  EXPECT_EQ(Query("SELECT NAME FROM TblItem WHERE ID = 2"), (std::vector<std::string>{"Example"}));
  ASSERT_OK(store.value().Insert(WithId(Case(1, 150, "Other"), 3)));
  EXPECT_EQ(LoadAll(store.value()).size(), 3u);
}

TEST_F(ItemStoreTest, BatchIsAllOrNothing) {
  MakeArchive();
  Result<ItemStore> store = Open();
  ASSERT_TRUE(store.ok());
  const Record a = WithId(Case(1, 101, "a"), 3);
  const Record b = WithId(Case(1, 102, "b"), 4);
  const Record* writes[] = {&a, &b};
  const std::int32_t erases[] = {1};
  // The second write fails inside the file: the first one and the erase must not stay.
  Sql("CREATE TRIGGER refuse BEFORE INSERT ON TblItem WHEN NEW.ID = 4 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_FALSE(store.value().WriteBatch({}, writes, erases).ok());
  EXPECT_EQ(Query("SELECT ID FROM TblItem ORDER BY ID"), (std::vector<std::string>{"1", "2"}));
  Sql("DROP TRIGGER refuse");
  ASSERT_OK(store.value().WriteBatch({}, writes, erases));
  EXPECT_EQ(Query("SELECT ID FROM TblItem ORDER BY ID"), (std::vector<std::string>{"2", "3", "4"}));
}

TEST_F(ItemStoreTest, AnOlderFileGetsTheMissingColumnsAndKeepsItsDataAndExtraColumns) {
  Sql("CREATE TABLE TblItem (ID INTEGER PRIMARY KEY AUTOINCREMENT, CSF_ITEM_ID INTEGER, "
      "NAME VARCHAR(50), ALB_C REAL, Satzart INTEGER, Laborbuch TEXT);"
      "INSERT INTO TblItem VALUES (5, 140, 'Alt', 220, 1, 'Seite 12');");
  Result<ItemStore> store = Open();
  ASSERT_TRUE(store.ok()) << store.error().message;
  EXPECT_EQ(store.value().missing_columns().size(), kFieldCount - 5);
  std::vector<Record> rows = LoadAll(store.value());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Int(FieldIndex("CSF_ITEM_ID")), 140);
  EXPECT_EQ(rows[0].Float(FieldIndex("ALB_C")), 220);
  EXPECT_TRUE(rows[0].IsNull(FieldIndex("ALB_S")));
  rows[0].SetFloat(FieldIndex("ALB_S"), 45);
  ASSERT_OK(store.value().Write(rows[0]));
  EXPECT_EQ(Query("SELECT ALB_S, Laborbuch FROM TblItem"),
            (std::vector<std::string>{"45.0|Seite 12"}));
  EXPECT_EQ(Query("SELECT count(*) FROM pragma_table_info('TblItem')"),
            (std::vector<std::string>{std::to_string(kFieldCount + 1)}));
  EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE name = 'TblItemName'"),
            (std::vector<std::string>{"1"}));
}

TEST_F(ItemStoreTest, ValuesThatDoNotFitTheirFieldReadAsEmptyAndAreCounted) {
  MakeArchive();
  Sql("UPDATE TblItem SET AGE = 'old', MEASLES_n = 7, Geburtsdatum = 'gestern', "
      "ALB_C = x'00ff', CSF_ITEM_ID = 1e12 WHERE ID = 1");
  Result<ItemStore> store = Open();
  ASSERT_TRUE(store.ok());
  const std::vector<Record> rows = LoadAll(store.value());
  ASSERT_EQ(rows.size(), 2u);
  for (const char* name : {"AGE", "MEASLES_n", "Geburtsdatum", "ALB_C", "CSF_ITEM_ID"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(rows[0].IsNull(*FindField(name)));
  }
  EXPECT_EQ(rows[0].Text(FieldIndex("NAME")), "Meier");
  EXPECT_EQ(store.value().unreadable_values(), 5u);
}

TEST_F(ItemStoreTest, LoadOfSomeFieldsReadsOnlyThoseAndTheId) {
  MakeArchive();
  Sql("UPDATE TblItem SET AGE = 'old', ALB_Q = 4.8 WHERE ID = 1");
  struct Row {
    const char* name;
    std::vector<const char*> fields;  // asked for
    std::vector<const char*> read;    // set in the first record afterwards, ID aside
    std::size_t unreadable;
  };
  const Row rows[] = {
      {"listed columns", {"NAME", "ALB_Q"}, {"NAME", "ALB_Q"}, 0},
      // A value that does not fit counts only when its column is read.
      {"with the unfitting one", {"NAME", "AGE"}, {"NAME"}, 1},
      {"none", {}, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<ItemStore> store = Open(ItemStore::Access::kReadOnly);
    ASSERT_TRUE(store.ok());
    std::bitset<kFieldCount> fields;
    for (const char* f : row.fields) fields.set(*FindField(f));
    std::vector<Record> records;
    ASSERT_OK(store.value().Load(fields, [&](const Record& r) { records.push_back(r); }));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].Int(kId), 2);
    std::bitset<kFieldCount> want;
    want.set(kId);
    for (const char* f : row.read) want.set(*FindField(f));
    for (std::size_t f = 0; f < kFieldCount; ++f)
      EXPECT_EQ(!records[0].IsNull(f), want.test(f)) << kFields[f].name;
    EXPECT_EQ(store.value().unreadable_values(), row.unreadable);
  }
}

TEST_F(ItemStoreTest, ReadOnlyAccessChangesNothingOnDisk) {
  EXPECT_EQ(Open(ItemStore::Access::kReadOnly).error().code, ErrorCode::kNotFound);
  EXPECT_FALSE(fs::exists(file()));
  Sql("CREATE TABLE TblItem (ID INTEGER PRIMARY KEY, NAME VARCHAR(50));"
      "INSERT INTO TblItem VALUES (1, 'Alt');");
  const std::string before = ReadBytes(file());
  {
    Result<ItemStore> store = Open(ItemStore::Access::kReadOnly);
    ASSERT_TRUE(store.ok());
    EXPECT_TRUE(store.value().read_only());
    const std::vector<Record> rows = LoadAll(store.value());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Text(FieldIndex("NAME")), "Alt");
    EXPECT_EQ(store.value().Write(rows[0]).error().code, ErrorCode::kReadOnly);
  }
  EXPECT_EQ(ReadBytes(file()), before);
}

// --- Files that are not ours ------------------------------------------------------------------

struct ForeignFile {
  const char* name;
  std::function<void(ItemStoreTest&)> make;
};

std::string RandomBytes(std::size_t n) {
  std::mt19937 rng(20240611);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

class ForeignFileTest : public ItemStoreTest, public testing::WithParamInterface<ForeignFile> {};

TEST_P(ForeignFileTest, IsRefusedAndLeftAsItWas) {
  GetParam().make(*this);
  const std::string before = ReadBytes(file());
  for (auto access : {ItemStore::Access::kReadWrite, ItemStore::Access::kReadOnly}) {
    Result<ItemStore> store = Open(access);
    if (store.ok()) {
      // Some damage shows only when the records are read.
      Status loaded = store.value().Load([](const Record&) {});
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().code, ErrorCode::kCorrupt) << loaded.error().message;
    } else {
      EXPECT_EQ(store.error().code, ErrorCode::kCorrupt) << store.error().message;
      EXPECT_NE(store.error().message.find("ITEM.DB"), std::string::npos);
    }
  }
  EXPECT_EQ(ReadBytes(file()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Archive, ForeignFileTest,
    testing::Values(
        ForeignFile{"RandomBytes",
                    [](ItemStoreTest& t) { WriteBytes(t.dir_ / "ITEM.DB", RandomBytes(8192)); }},
        // 2026-12: SQLite reads a file of one byte as an empty database, and the archive was
        // created over it.
        ForeignFile{"OneByte", [](ItemStoreTest& t) { WriteBytes(t.dir_ / "ITEM.DB", "x"); }},
        ForeignFile{"OneZeroByte",
                    [](ItemStoreTest& t) { WriteBytes(t.dir_ / "ITEM.DB", std::string(1, '\0')); }},
        ForeignFile{"StartOfTheHeaderOnly",
                    [](ItemStoreTest& t) { WriteBytes(t.dir_ / "ITEM.DB", "SQLite f"); }},
        ForeignFile{
            "TextFile",
            [](ItemStoreTest& t) { WriteBytes(t.dir_ / "ITEM.DB", "NAME;AGE\nMeier;45\n"); }},
        ForeignFile{"TruncatedArchive",
                    [](ItemStoreTest& t) {
                      {
                        Result<ItemStore> s =
                            ItemStore::Open(t.dir_ / "ITEM.DB", ItemStore::Access::kReadWrite);
                        for (std::int32_t id = 1; id <= 300; ++id) {
                          Record r = Case(1, 99 + id, "Patient " + std::to_string(id));
                          r.SetInt(kId, id);
                          ASSERT_OK(s.value().Write(r));
                        }
                      }
                      const std::string bytes = ReadBytes(t.dir_ / "ITEM.DB");
                      WriteBytes(t.dir_ / "ITEM.DB", bytes.substr(0, bytes.size() / 2));
                    }},
        ForeignFile{"OtherSchema",
                    [](ItemStoreTest& t) {
                      t.Sql(
                          "CREATE TABLE Rechnungen (Nr INTEGER, Betrag REAL);"
                          "INSERT INTO Rechnungen VALUES (1, 9.5);");
                    }},
        ForeignFile{"TblItemWithAnotherType",
                    [](ItemStoreTest& t) {
                      t.Sql("CREATE TABLE TblItem (ID INTEGER PRIMARY KEY, ALB_Q TEXT);");
                    }},
        ForeignFile{"TblItemWithoutId",
                    [](ItemStoreTest& t) { t.Sql("CREATE TABLE TblItem (NAME VARCHAR(50));"); }},
        ForeignFile{"TblItemIsAView",
                    [](ItemStoreTest& t) {
                      t.Sql(
                          "CREATE TABLE Fall (ID INTEGER PRIMARY KEY);"
                          "CREATE VIEW TblItem AS SELECT * FROM Fall;");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemStoreTest, AnEmptyFileOrEmptyDatabaseIsANewArchive) {
  WriteBytes(file(), "");
  Result<ItemStore> store = Open();
  ASSERT_TRUE(store.ok()) << store.error().message;
  EXPECT_TRUE(LoadAll(store.value()).empty());
  ASSERT_OK(store.value().Write(WithId(Case(1, 100, "a"), 1)));
}

TEST_F(ItemStoreTest, AFolderNamedLikeTheFileIsRefused) {
  fs::create_directory(file());
  EXPECT_EQ(Open().error().code, ErrorCode::kCorrupt);
  EXPECT_TRUE(fs::is_directory(file()));
}

// --- Moving a damaged file aside -----------------------------------------------------------------

std::chrono::system_clock::time_point LocalTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST_F(ItemStoreTest, MoveAsideKeepsTheFileAndItsJournalUnderAStampedName) {
  const auto now = LocalTime(2026, 3, 7, 9, 5, 4);
  WriteBytes(file(), "damaged");
  WriteBytes(dir_ / "ITEM.DB-journal", "journal");
  Result<fs::path> aside = MoveAside(file(), now);
  ASSERT_TRUE(aside.ok()) << aside.error().message;
  EXPECT_EQ(aside.value().filename(), "ITEM.DB.damaged-20260307-090504");
  EXPECT_EQ(ReadBytes(aside.value()), "damaged");
  EXPECT_EQ(ReadBytes(dir_ / "ITEM.DB.damaged-20260307-090504-journal"), "journal");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(dir_ / "ITEM.DB-journal"));

  // Twice in the same second: the first one is not replaced.
  WriteBytes(file(), "again");
  Result<fs::path> second = MoveAside(file(), now);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value().filename(), "ITEM.DB.damaged-20260307-090504-2");
  EXPECT_EQ(ReadBytes(aside.value()), "damaged");
  EXPECT_EQ(ReadBytes(second.value()), "again");
}

}  // namespace
}  // namespace vantora
