// The archive with 100,000 records: opening and loading ITEM.DB, switching the view's filter,
// one post written through with its fsync (and the recalculation before it), and locating a
// case by its number. Floors: reading the same file's rows without decoding, one bare SQLite
// commit of a single small row.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/Datenmodul.h"
#include "archive/item_store.h"
#include "archive/sqlite_db.h"
#include "archive/workflow.h"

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
    Result<ItemStore> store = ItemStore::Open(file(), ItemStore::Access::kReadWrite);
    std::mt19937 rng(42);
    std::vector<Record> records;
    records.reserve(kRecords);
    for (std::int32_t id = 1; id <= kRecords; ++id) {
      const std::int32_t satzart = id <= 5 ? 2 : (id == 6 ? 3 : 1);
      const std::int32_t number = id <= 5 ? id : 94 + id;
      records.push_back(TypicalCase(rng, id, satzart, number));
    }
    std::vector<const Record*> writes;
    for (const Record& r : records) writes.push_back(&r);
    (void)store.value().WriteBatch(writes, {}, {});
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
  if (!ok || Loaded().dm.UnsavedCount() != 0) state.SkipWithError("post failed");
}
BENCHMARK(BM_PostWriteThrough)->Unit(benchmark::kMillisecond);

// Floor: one bare autocommit UPDATE of a small row in the same file, same journal settings.
void BM_SqliteCommitFloor(benchmark::State& state) {
  Result<sqlite::Database> db =
      sqlite::Database::Open(BigArchive::Get().file(), sqlite::Database::Mode::kReadWrite);
  (void)db.value().Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
  Result<sqlite::Statement> s = db.value().Prepare("UPDATE TblItem SET AGE = ?1 WHERE ID = ?2");
  int age = 0;
  for (auto _ : state) {
    s.value().BindInt(1, age++ % 90);
    s.value().BindInt(2, kRecords);
    if (!s.value().Run().ok()) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_SqliteCommitFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantora

BENCHMARK_MAIN();
