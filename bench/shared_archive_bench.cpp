// The archive on each engine, SQLite file and PostgreSQL over loopback (a server this program
// starts in a temporary folder and stops at the end):
//  - storing one case (the write lock, the case number, the version, the checksum and the history
//    row, one commit), against the floor of a bare commit of one small row (ratio_to_floor);
//  - four writers storing at once (cases_per_s);
//  - opening and loading 100,000 records as the program does, against a bare scan of the same
//    rows (ratio_to_scan). Targets: one case 5 ms, the load 1 s from SQLite and 2 s from the
//    server.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/Datenmodul.h"
#include "archive/archive_sql.h"
#include "archive/archive_store.h"
#include "archive/pg_connection.h"
#include "archive/sqlite_connection.h"
#include "archive/sqlite_db.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLoadRecords = 100000;

// The server of this run, started on first use.
class Server {
 public:
  static Server& Get() {
    static Server s;
    return s;
  }
  const std::string& uri() const { return uri_; }
  const std::string& failure() const { return failure_; }
  // A new, empty database on the server.
  std::string Database(const std::string& name) {
    if (uri_.empty()) return "";
    Result<std::unique_ptr<sql::Connection>> admin = sql::ConnectPostgres(uri_);
    if (!admin.ok()) return "";
    IgnoreError(admin.value()->Exec("DROP DATABASE IF EXISTS " + name),
                "a database left from an earlier run");
    if (!admin.value()->Exec("CREATE DATABASE " + name).ok()) return "";
    return uri_.substr(0, uri_.rfind('/') + 1) + name;
  }
  ~Server() {
    if (!dir_.empty())
      std::system(("'" VANTORA_PG_SERVER "' stop '" + dir_ + "' >/dev/null 2>&1").c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  Server() {
    char pattern[] = "/tmp/vantora-bench-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
      failure_ = "no temporary folder";
      return;
    }
    dir_ = pattern;
    const std::string start =
        "'" VANTORA_PG_SERVER "' start '" + dir_ + "' >'" + dir_ + "/start.log' 2>&1";
    if (std::system(start.c_str()) != 0) {
      failure_ = "the PostgreSQL server did not start; see " + dir_ + "/start.log";
      return;
    }
    std::ifstream in(dir_ + "/uri");
    std::getline(in, uri_);
    if (uri_.empty()) failure_ = "the server left no address";
  }
  std::string dir_;
  std::string uri_;
  std::string failure_;
};

// A fresh archive location for each engine: 0 SQLite, 1 PostgreSQL.
std::string FreshLocation(int engine, const std::string& name) {
  if (engine == 1) return Server::Get().Database("bench_" + name);
  const fs::path dir = fs::temp_directory_path() / ("vantora-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / (name + ".db");
  std::error_code ec;
  fs::remove(file, ec);
  return file.string();
}

bool Usable(benchmark::State& state, int engine, const std::string& location) {
  if (engine == 1 && location.empty()) {
    state.SkipWithError(Server::Get().failure().empty() ? "no server database"
                                                        : Server::Get().failure().c_str());
    return false;
  }
  return true;
}

Result<std::unique_ptr<sql::Connection>> RawConnection(int engine, const std::string& location) {
  if (engine == 1) return sql::ConnectPostgres(location);
  Result<sqlite::Database> db =
      sqlite::Database::Open(location, sqlite::Database::Mode::kReadWrite);
  if (!db.ok()) return db.error();
  return sql::SqliteConnection(std::move(db).value(), location);
}

Record TypicalCase(std::mt19937& rng, std::int32_t kind, std::int32_t number) {
  std::uniform_real_distribution<double> u(0.5, 1.5);
  Record r;
  r.SetInt(FieldIndex("Satzart"), kind);
  r.SetInt(FieldIndex("CSF_ITEM_ID"), number);
  r.SetText(FieldIndex("NAME"), "Case " + std::to_string(number));
  r.SetInt(FieldIndex("AGE"), 20 + number % 60);
  for (const char* f : {"ALB_C", "ALB_S", "IGG_C", "IGG_S", "IGA_C", "IGA_S", "IGM_C", "IGM_S",
                        "ALB_Q", "IGG_Q", "IGA_Q", "IGM_Q", "IGG_LIM", "IGA_LIM", "IGM_LIM"})
    r.SetFloat(*FindField(f), 100 * u(rng));
  return r;
}

// One bare commit of one small row, in milliseconds: the engine's floor.
double CommitFloorMs(int engine, const std::string& location) {
  Result<std::unique_ptr<sql::Connection>> c = RawConnection(engine, location);
  if (!c.ok()) return 0;
  sql::Connection& db = *c.value();
  IgnoreError(db.Exec("CREATE TABLE IF NOT EXISTS floor_row (x INTEGER)"), "made once");
  constexpr int kRounds = 100;
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    std::vector<sql::Param> p{std::int64_t{i}};
    if (!db.BeginWrite(5000).ok()) return 0;
    IgnoreError(db.Query("INSERT INTO floor_row (x) VALUES ($1)", p, nullptr), "timed only");
    IgnoreError(db.Commit(), "timed only");
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRounds;
}

void BM_StoreOneCase(benchmark::State& state) {
  const int engine = static_cast<int>(state.range(0));
  const std::string location = FreshLocation(engine, "store_one");
  if (!Usable(state, engine, location)) return;
  Result<std::unique_ptr<ArchiveStore>> store =
      ArchiveStore::Open(location, ArchiveStore::Access::kReadWrite);
  if (!store.ok()) return state.SkipWithError(store.error().message.c_str());
  std::mt19937 rng(7);
  std::int64_t stored = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    Record r = TypicalCase(rng, 1, 0);
    r.SetNull(FieldIndex("CSF_ITEM_ID"));
    RowState st;
    if (!store.value()->Insert(r, st, true).ok()) return state.SkipWithError("store failed");
    ++stored;
  }
  const double case_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                         static_cast<double>(std::max<std::int64_t>(stored, 1));
  const double floor_ms = CommitFloorMs(engine, location);
  state.counters["floor_ms"] = floor_ms;
  state.counters["ratio_to_floor"] = floor_ms > 0 ? case_ms / floor_ms : 0;
  state.SetLabel(engine == 1 ? "PostgreSQL loopback" : "SQLite file");
}

void BM_FourWriters(benchmark::State& state) {
  const int engine = static_cast<int>(state.range(0));
  const std::string location = FreshLocation(engine, "four_writers");
  if (!Usable(state, engine, location)) return;
  {
    Result<std::unique_ptr<ArchiveStore>> made =
        ArchiveStore::Open(location, ArchiveStore::Access::kReadWrite);
    if (!made.ok()) return state.SkipWithError(made.error().message.c_str());
  }
  constexpr int kWriters = 4, kEach = 100;
  std::int64_t cases = 0;
  for (auto _ : state) {
    std::vector<std::thread> writers;
    std::atomic<bool> failed{false};
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        Result<std::unique_ptr<ArchiveStore>> s =
            ArchiveStore::Open(location, ArchiveStore::Access::kReadWrite);
        if (!s.ok()) {
          failed = true;
          return;
        }
        std::mt19937 rng(static_cast<unsigned>(w));
        for (int i = 0; i < kEach; ++i) {
          Record r = TypicalCase(rng, 1, 0);
          RowState st;
          if (!s.value()->Insert(r, st, true).ok()) failed = true;
        }
      });
    }
    for (std::thread& t : writers) t.join();
    if (failed) return state.SkipWithError("a writer failed");
    cases += kWriters * kEach;
  }
  state.counters["cases_per_s"] =
      benchmark::Counter(static_cast<double>(cases), benchmark::Counter::kIsRate);
  state.SetLabel(engine == 1 ? "PostgreSQL loopback" : "SQLite file");
}

// An archive of 100,000 records for each engine, written once through a bare connection in one
// transaction, each record with its checksum as the store keeps it.
std::string LoadArchive(int engine) {
  static std::string made[2];
  if (!made[engine].empty()) return made[engine];
  const std::string location = FreshLocation(engine, "load");
  if (location.empty()) return "";
  {
    Result<std::unique_ptr<ArchiveStore>> s =
        ArchiveStore::Open(location, ArchiveStore::Access::kReadWrite);
    if (!s.ok()) return "";
  }
  Result<std::unique_ptr<sql::Connection>> c = RawConnection(engine, location);
  if (!c.ok()) return "";
  std::string names = "\"ID\",\"ROW_VERSION\",\"CHECKSUM\"", values = "$1,1,$2";
  const char* fields[] = {"Satzart", "CSF_ITEM_ID", "NAME",    "AGE",    "ALB_C",
                          "ALB_S",   "IGG_C",       "IGG_S",   "IGA_C",  "IGA_S",
                          "IGM_C",   "IGM_S",       "ALB_Q",   "IGG_Q",  "IGA_Q",
                          "IGM_Q",   "IGG_LIM",     "IGA_LIM", "IGM_LIM"};
  int n = 2;
  for (const char* f : fields) {
    names += "," + QuoteName(f);
    values += ",$" + std::to_string(++n);
  }
  const std::string insert = "INSERT INTO \"TblItem\" (" + names + ") VALUES (" + values + ")";
  sql::Connection& db = *c.value();
  if (!db.BeginWrite(60000).ok()) return "";
  std::mt19937 rng(11);
  for (int i = 1; i <= kLoadRecords; ++i) {
    Record r = TypicalCase(rng, 1, 99 + i);
    r.SetInt(FieldIndex("ID"), i);
    std::vector<std::string> texts;
    texts.reserve(4);
    std::vector<sql::Param> p{std::int64_t{i}, RecordChecksum(r)};
    for (const char* f : fields) {
      const std::size_t field = *FindField(f);
      if (kFields[field].type == FieldType::kText)
        p.emplace_back(r.Text(field));
      else if (kFields[field].type == FieldType::kDouble)
        p.emplace_back(r.Float(field));
      else
        p.emplace_back(std::int64_t{r.Int(field)});
    }
    if (!db.Query(insert, p, nullptr).ok()) return "";
  }
  if (!db.Commit().ok()) return "";
  made[engine] = location;
  return location;
}

void BM_OpenAndLoad(benchmark::State& state) {
  const int engine = static_cast<int>(state.range(0));
  const std::string location = LoadArchive(engine);
  if (!Usable(state, engine, location)) return;
  if (location.empty()) return state.SkipWithError("the archive could not be made");
  // The floor: the same rows read without making records of them.
  double scan_s = 0;
  {
    Result<std::unique_ptr<sql::Connection>> c = RawConnection(engine, location);
    if (!c.ok()) return state.SkipWithError(c.error().message.c_str());
    const auto start = Clock::now();
    std::int64_t sum = 0;
    IgnoreError(c.value()->Query("SELECT * FROM \"TblItem\" ORDER BY \"ID\"", {},
                                 [&](const sql::Row& row) {
                                   for (int col = 0; col < row.Columns(); ++col)
                                     sum += static_cast<std::int64_t>(row.Text(col).size());
                                   return OkStatus();
                                 }),
                "timed only");
    benchmark::DoNotOptimize(sum);
    scan_s = std::chrono::duration<double>(Clock::now() - start).count();
  }
  double load_s = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    Tdm dm(location, Tdm::OnTrouble::kStop);
    if (!dm.DataModuleCreate().ok()) return state.SkipWithError("load failed");
    if (dm.TblItem().TotalCount() != static_cast<std::size_t>(kLoadRecords))
      return state.SkipWithError("records missing");
    load_s = std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    IgnoreError(dm.DataModuleDestroy(), "timed only");
    state.ResumeTiming();
  }
  state.counters["scan_s"] = scan_s;
  state.counters["ratio_to_scan"] = scan_s > 0 ? load_s / scan_s : 0;
  state.SetLabel(engine == 1 ? "PostgreSQL loopback" : "SQLite file");
}

BENCHMARK(BM_StoreOneCase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FourWriters)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_OpenAndLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vantora

BENCHMARK_MAIN();
