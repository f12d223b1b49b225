// The archive with 100,000 records: opening and loading ITEM.DB, switching the view's filter,
// one post written through with its fsync (and the recalculation, the version check and the
// history entry that go with it), locating a case by its number, what `archive list` reads
// (every field, each record's checksum checked), and `archive import` of 100,000 exported
// records into a new file (target: 10 s). Floors: reading the same file's rows without
// decoding, one bare SQLite commit of a single small row, SQLite reading only the listed
// columns, and SQLite inserting the same 100,000 rows in one transaction (the import reports
// its time as a multiple of that, x_sqlite).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/Datenmodul.h"
#include "archive/archive_store.h"
#include "archive/sqlite_db.h"
#include "archive/workflow.h"
#include "cli/archive_csv.h"
#include "cli/case_csv.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kRecords = 100000;

// A case as a user enters it: concentrations, a few antibody rows, and what the recalculation
// derives from them.
Record TypicalCase(std::mt19937& rng, std::int32_t id, std::int32_t satzart, std::int32_t number) {
  std::uniform_real_distribution<double> u(0.5, 1.5);
  Record r;
  r.SetInt(FieldIndex("ID"), id);
  r.SetInt(FieldIndex("Satzart"), satzart);
  r.SetInt(FieldIndex("CSF_ITEM_ID"), number);
  r.SetText(FieldIndex("NAME"), "Patient " + std::to_string(number));
  r.SetText(FieldIndex("BEM_1"), "_");
  r.SetText(FieldIndex("BEM_2"), "_");
  r.SetText(FieldIndex("BEM_3"), "  ");
  r.SetInt(FieldIndex("AGE"), 20 + number % 60);
  r.SetInt(FieldIndex("Cell_Count"), number % 50);
  r.SetInt(FieldIndex("TP"), 300 + number % 500);
  r.SetFloat(FieldIndex("Lactat"), 1.8 * u(rng));
  const char* rows[][3] = {{"ALB_C", "ALB_S", "ALB_Q"},
                           {"IGG_C", "IGG_S", "IGG_Q"},
                           {"IGA_C", "IGA_S", "IGA_Q"},
                           {"IGM_C", "IGM_S", "IGM_Q"},
                           {"FLCK_C", "FLCK_S", "FLCK_Q"}};
  const double base[][2] = {{220, 45}, {25, 12}, {3.1, 2.5}, {0.5, 1.4}, {0.2, 11}};
  for (int i = 0; i < 5; ++i) {
    const double c = base[i][0] * u(rng);
    const double s = base[i][1] * u(rng);
    r.SetFloat(*FindField(rows[i][0]), c);
    r.SetFloat(*FindField(rows[i][1]), s);
    r.SetFloat(*FindField(rows[i][2]), c / s * (i == 4 ? 1000 : 1));
  }
  r.SetFloat(FieldIndex("IGG_LIM"), 3.3);
  r.SetFloat(FieldIndex("IGA_LIM"), 2.1);
  r.SetFloat(FieldIndex("IGM_LIM"), 0.9);
  for (std::size_t g = 0; g < 4; ++g) {
    r.SetFloat(PathogenFieldIndex(g, PathogenField::kQSpec), 2.0 * u(rng));
    r.SetFloat(PathogenFieldIndex(g, PathogenField::kAI), u(rng));
    r.SetBool(PathogenFieldIndex(g, PathogenField::kN), true);
    r.SetBool(PathogenFieldIndex(g, PathogenField::kB), false);
    r.SetBool(PathogenFieldIndex(g, PathogenField::kP), false);
  }
  return r;
}

// A folder with ITEM.DB holding kRecords records (5 examples, one working record, the rest
// archived cases), built once per program run.
class BigArchive {
 public:
  static const BigArchive& Get() {
    static const BigArchive archive;
    return archive;
  }
  fs::path file() const { return dir_ / "ITEM.DB"; }
  fs::path dir() const { return dir_; }

 private:
  BigArchive() {
    std::string pattern = (fs::temp_directory_path() / "vantora-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    Result<std::unique_ptr<ArchiveStore>> store =
        ArchiveStore::Open(file().string(), ArchiveStore::Access::kReadWrite);
    if (!store.ok()) return;
    std::mt19937 rng(42);
    // One transaction; each record keeps its ID, being above every ID used before it.
    (void)store.value()->Begin();
    for (std::int32_t id = 1; id <= kRecords; ++id) {
      const std::int32_t satzart = id <= 5 ? 2 : (id == 6 ? 3 : 1);
      const std::int32_t number = id <= 5 ? id : 94 + id;
      Record r = TypicalCase(rng, id, satzart, number);
      RowState state;
      (void)store.value()->Insert(r, state, false);
    }
    (void)store.value()->Commit();
    // Time what a user meets, not the write-back of the file just built.
    ::sync();
  }
  ~BigArchive() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

void BM_OpenAndLoad(benchmark::State& state) {
  const BigArchive& archive = BigArchive::Get();
  std::size_t count = 0;
  for (auto _ : state) {
    Tdm dm(archive.file());
    if (!dm.DataModuleCreate().ok()) state.SkipWithError("archive did not open");
    count = dm.TblItem().TotalCount();
    state.PauseTiming();
    (void)dm.DataModuleDestroy();
    state.ResumeTiming();
  }
  if (count != kRecords) state.SkipWithError("not every record loaded");
}
BENCHMARK(BM_OpenAndLoad)->Unit(benchmark::kMillisecond);

// Floor: stepping through all rows of the same file with SQLite alone, reading every column.
void BM_SqliteScanFloor(benchmark::State& state) {
  const BigArchive& archive = BigArchive::Get();
  std::int64_t cells = 0;
  for (auto _ : state) {
    Result<sqlite::Database> db =
        sqlite::Database::Open(archive.file(), sqlite::Database::Mode::kReadOnly);
    Result<sqlite::Statement> s = db.value().Prepare("SELECT * FROM TblItem ORDER BY ID");
    cells = 0;
    while (s.value().Step().value())
      for (int c = 0; c < s.value().ColumnCount(); ++c)
        cells += s.value().Type(c) != sqlite::ColumnType::kNull;
  }
  benchmark::DoNotOptimize(cells);
}
BENCHMARK(BM_SqliteScanFloor)->Unit(benchmark::kMillisecond);

// Part of opening: SQLite's quick check of every page, which keeps a damaged file from being
// written to.
void BM_QuickCheckFloor(benchmark::State& state) {
  Result<sqlite::Database> db =
      sqlite::Database::Open(BigArchive::Get().file(), sqlite::Database::Mode::kReadOnly);
  for (auto _ : state) {
    Result<sqlite::Statement> s = db.value().Prepare("PRAGMA quick_check(1)");
    if (!s.value().Step().value() || s.value().Text(0) != "ok") state.SkipWithError("not ok");
  }
}
BENCHMARK(BM_QuickCheckFloor)->Unit(benchmark::kMillisecond);

// The loaded archive, shared by the benchmarks that work on the table.
struct LoadedArchive {
  LoadedArchive() : dm(BigArchive::Get().file()), flow(dm, st) { (void)dm.DataModuleCreate(); }
  Tdm dm;
  EntryState st;
  ArchiveWorkflow flow;
};

LoadedArchive& Loaded() {
  static LoadedArchive loaded;
  return loaded;
}

void BM_SwitchFilter(benchmark::State& state) {
  ItemTable& t = Loaded().dm.TblItem();
  int kind = 1;
  for (auto _ : state) {
    (void)t.SetFiltered(false);
    (void)t.SetFilterText(kind == 1 ? "Satzart = 1" : "Satzart = 2");
    (void)t.SetFiltered(true);
    kind = 3 - kind;
  }
  if (t.RecordCount() == 0) state.SkipWithError("empty view");
}
BENCHMARK(BM_SwitchFilter)->Unit(benchmark::kMillisecond);

void BM_LocateByCaseNumber(benchmark::State& state) {
  ItemTable& t = Loaded().dm.TblItem();
  (void)t.SetFiltered(false);
  (void)t.SetFilterText("Satzart = 1");
  (void)t.SetFiltered(true);
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> number(101, 94 + kRecords);  // 100: working record
  bool all_found = true;
  for (auto _ : state) {
    Result<bool> found = t.Locate(number(rng));
    all_found = all_found && found.ok() && found.value();
  }
  if (!all_found) state.SkipWithError("a case was not found");
}
BENCHMARK(BM_LocateByCaseNumber)->Unit(benchmark::kMicrosecond);

// One post of an archived case: the before-post step with the full recalculation, and the
// write-through in its own transaction with its fsyncs.
void BM_PostWriteThrough(benchmark::State& state) {
  ItemTable& t = Loaded().dm.TblItem();
  (void)t.SetFiltered(false);
  (void)t.SetFilterText("Satzart = 1");
  (void)t.SetFiltered(true);
  (void)t.Last();
  int age = 30;
  bool ok = true;
  for (auto _ : state) {
    ok = ok && t.Edit().ok();
    ok = ok && t.SetField("AGE", std::int32_t{age++ % 90}).ok();
    ok = ok && t.Post().ok();
  }
  if (!ok) state.SkipWithError("post failed");
}
BENCHMARK(BM_PostWriteThrough)->Unit(benchmark::kMillisecond);

// Floor: one bare autocommit UPDATE of a small row in the same file, same journal settings.
void BM_SqliteCommitFloor(benchmark::State& state) {
  Result<sqlite::Database> db =
      sqlite::Database::Open(BigArchive::Get().file(), sqlite::Database::Mode::kReadWrite);
  (void)db.value().Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
  // A column outside the record's values: the floor must not leave a record whose checksum no
  // longer matches for the benchmarks after it.
  Result<sqlite::Statement> s =
      db.value().Prepare("UPDATE TblItem SET CHANGED_AT = ?1 WHERE ID = ?2");
  int tick = 0;
  for (auto _ : state) {
    s.value().BindText(1, std::to_string(tick++));
    s.value().BindInt(2, kRecords);
    if (!s.value().Run().ok()) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_SqliteCommitFloor)->Unit(benchmark::kMillisecond);

// --- archive list: every field, every checksum checked ----------------------------------------

// What `archive list` does without printing: open read-only (with the quick check) and load
// every field of every record, so that a damaged record is told.
void BM_LoadForListing(benchmark::State& state) {
  std::size_t rows = 0;
  bool damaged = false;
  for (auto _ : state) {
    Result<std::unique_ptr<ArchiveStore>> store =
        ArchiveStore::Open(BigArchive::Get().file().string(), ArchiveStore::Access::kReadOnly);
    rows = 0;
    if (!store.ok() ||
        !store.value()->Load(LoadView::kAll, [&](const Record&, const RowState&) { ++rows; }).ok())
      state.SkipWithError("archive did not load");
    damaged = damaged || (store.ok() && !store.value()->damaged().empty());
  }
  if (rows != kRecords || damaged) state.SkipWithError("not every record listed sound");
}
BENCHMARK(BM_LoadForListing)->Unit(benchmark::kMillisecond);

// Floor: SQLite alone reading the printed columns, as the sqlite3 shell's listing does (the
// listing reads every column: BM_SqliteScanFloor is its floor; this one shows what the rest
// of them cost).
void BM_SqliteListedColumnsFloor(benchmark::State& state) {
  std::int64_t cells = 0;
  for (auto _ : state) {
    Result<sqlite::Database> db =
        sqlite::Database::Open(BigArchive::Get().file(), sqlite::Database::Mode::kReadOnly);
    Result<sqlite::Statement> s = db.value().Prepare(
        "SELECT ID, Satzart, CSF_ITEM_ID, NAME, ALB_Q, IGG_Q, IGA_Q, IGM_Q, FLCK_Q "
        "FROM TblItem ORDER BY ID");
    cells = 0;
    while (s.value().Step().value())
      for (int c = 0; c < s.value().ColumnCount(); ++c)
        cells += s.value().Type(c) != sqlite::ColumnType::kNull;
  }
  benchmark::DoNotOptimize(cells);
}
BENCHMARK(BM_SqliteListedColumnsFloor)->Unit(benchmark::kMillisecond);

// --- archive import of 100,000 records ---------------------------------------------------------

// The records of the import, with their IDs, as an export writes them.
const std::vector<Record>& ImportRecords() {
  static const std::vector<Record> records = [] {
    std::mt19937 rng(1234);
    std::vector<Record> out;
    out.reserve(kRecords);
    for (std::int32_t id = 1; id <= kRecords; ++id) out.push_back(TypicalCase(rng, id, 1, 99 + id));
    return out;
  }();
  return records;
}

// A folder of its own for each run's new archive file.
class FreshFolder {
 public:
  FreshFolder() {
    std::string pattern = (fs::temp_directory_path() / "vantora-import-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~FreshFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path file() const { return dir_ / "ITEM.DB"; }

 private:
  fs::path dir_;
};

double g_sqlite_insert_seconds = 0;  // the floor's time, for the import's ratio

// Floor: the same rows inserted into a new file by SQLite alone, in one transaction, with the
// archive's journal settings.
void BM_SqliteInsertFloor(benchmark::State& state) {
  const std::vector<Record>& records = ImportRecords();
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    FreshFolder folder;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    Result<sqlite::Database> db =
        sqlite::Database::Open(folder.file(), sqlite::Database::Mode::kReadWriteCreate);
    ok = ok && db.value().Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;").ok();
    ok = ok && db.value()
                   .Exec(MigrationSql(sql::Engine::kSqlite, ArchiveTables{}, {}, false) +
                         UniqueCaseNumberSql())
                   .ok();
    std::string sql = "INSERT INTO TblItem (";
    for (std::size_t f = 0; f < kFieldCount; ++f)
      sql += (f ? "," : "") + QuoteName(kFields[f].name);
    sql += ") VALUES (?";
    for (std::size_t f = 1; f < kFieldCount; ++f) sql += ",?";
    sql += ")";
    Result<sqlite::Statement> insert = db.value().Prepare(sql);
    ok = ok && insert.ok() && db.value().Exec("BEGIN").ok();
    for (const Record& r : records) {
      sqlite::Statement& s = insert.value();
      for (std::size_t f = 0; f < kFieldCount; ++f) {
        const int pos = static_cast<int>(f + 1);
        if (r.IsNull(f)) continue;  // bindings are cleared after each row
        switch (kFields[f].type) {
          case FieldType::kInt32:
          case FieldType::kAutoInc:
            s.BindInt(pos, r.Int(f));
            break;
          case FieldType::kDouble:
            s.BindDouble(pos, r.Float(f));
            break;
          case FieldType::kText:
            s.BindText(pos, r.Text(f));
            break;
          case FieldType::kBool:
            s.BindInt(pos, r.Bool(f) ? 1 : 0);
            break;
          case FieldType::kDate:
            s.BindText(pos, FormatDate(*r.DateValue(f)));
            break;
        }
      }
      ok = ok && s.Run().ok();
    }
    ok = ok && db.value().Exec("COMMIT").ok();
    g_sqlite_insert_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    db = sqlite::Database();
    state.ResumeTiming();
  }
  if (!ok) state.SkipWithError("insert failed");
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(records.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteInsertFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// `vantora-cli archive import` of the exported records into a new file: the post of each record
// with its defaults and recalculation, in batches of kImportBatchRecords.
void BM_ImportRecords(benchmark::State& state) {
  const std::vector<Record>& records = ImportRecords();
  std::string csv = ArchiveCsvHeader();
  for (const Record& r : records) csv += ArchiveCsvRow(r);
  ImportCounts counts;
  bool ok = true;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshFolder folder;
    std::istringstream in(csv);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    CaseCsvReader reader(in, ArchiveCsvReadOptions());
    ok = ok && reader.ReadHeader().ok();
    Tdm dm(folder.file(), Tdm::OnTrouble::kStop);
    ok = ok && dm.DataModuleCreate().ok();
    std::ostringstream notes;
    counts = ImportCounts();
    ok = ok && ImportArchiveCsv(dm, reader, notes, &counts).ok();
    ok = ok && dm.DataModuleDestroy().ok();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (!ok || counts.imported != records.size()) state.SkipWithError("not every record imported");
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(records.size() * state.iterations()), benchmark::Counter::kIsRate);
  if (g_sqlite_insert_seconds > 0) state.counters["x_sqlite"] = seconds / g_sqlite_insert_seconds;
  state.counters["within_10s"] = seconds <= 10 ? 1 : 0;
}
BENCHMARK(BM_ImportRecords)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vantora

BENCHMARK_MAIN();
