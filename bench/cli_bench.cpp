// vantora-cli eval on a large CSV: reading, recalculation and writing, in rows per second; in our
// own dialect and as a German lab export (';', decimal comma, lab column names through a map).
// vantora-cli svg over every case of an input: 100 cases to Ig pictures, files included. A
// header of many columns, read in one pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "cli/case_csv.h"
#include "cli/column_map.h"
#include "cli/diagram_files.h"
#include "cli/output_file.h"

namespace vantora {
namespace {

std::string MakeCsv(std::size_t rows) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> alb_c(100, 900), alb_s(30, 50), ig_c(5, 90), ig_s(0.5, 15),
      qspec(0.5, 30);
  std::uniform_int_distribution<int> age(0, 99);
  std::ostringstream out;
  out << "NAME,AGE,ALB_C,ALB_S,IGG_C,IGG_S,IGA_C,IGA_S,IGM_C,IGM_S,FLCK_C,FLCK_S,"
         "MEASLES_QSpec,RUBELLA_QSpec,VZV_QSpec,Borrelia_IgM_QSpec\n";
  out.precision(4);
  for (std::size_t i = 0; i < rows; ++i) {
    out << "case " << i << ',' << age(rng) << ',' << alb_c(rng) << ',' << alb_s(rng);
    for (int k = 0; k < 4; ++k) out << ',' << ig_c(rng) << ',' << ig_s(rng);
    for (int k = 0; k < 4; ++k) out << ',' << qspec(rng);
    out << '\n';
  }
  return out.str();
}

// A stream that counts and drops what it is given.
struct NullBuf : std::streambuf {
  std::size_t bytes = 0;
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<std::size_t>(n);
    return n;
  }
  int overflow(int c) override {
    ++bytes;
    return c;
  }
};

void BM_EvalCsv(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string csv = MakeCsv(rows);
  const bool json = state.range(1) != 0;
  EvalSummary summary;
  for (auto _ : state) {
    std::istringstream in(csv);
    NullBuf sink;
    std::ostream out(&sink), err(&sink);
    summary = EvaluateCsv(in, out, err, json);
  }
  if (summary.written != rows) state.SkipWithError("rows were rejected");
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvalCsv)
    ->Args({1000000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same cases as a German laboratory system exports them: BOM, CR LF, ';' between cells,
// decimal commas, its own column names (read through a column map), an order number the map
// ignores.
constexpr char kLabMap[] =
    "Auftragsnummer = -\n"
    "Name = NAME\n"
    "Alter = AGE\n"
    "Albumin Liquor (mg/l) = ALB_C\n"
    "Albumin Serum (g/l) = ALB_S\n"
    "IgG Liquor (mg/l) = IGG_C\n"
    "IgG Serum (g/l) = IGG_S\n"
    "IgA Liquor (mg/l) = IGA_C\n"
    "IgA Serum (g/l) = IGA_S\n"
    "IgM Liquor (mg/l) = IGM_C\n"
    "IgM Serum (g/l) = IGM_S\n"
    "FLC kappa Liquor (mg/l) = FLCK_C\n"
    "FLC kappa Serum (mg/l) = FLCK_S\n"
    "Masern AI = MEASLES_QSpec\n"
    "R\xC3\xB6teln AI = RUBELLA_QSpec\n"
    "VZV AI = VZV_QSpec\n"
    "Borrelien IgM AI = Borrelia_IgM_QSpec\n";

std::string MakeLabCsv(std::size_t rows) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> alb_c(100, 900), alb_s(30, 50), ig_c(5, 90), ig_s(0.5, 15),
      qspec(0.5, 30);
  std::uniform_int_distribution<int> age(0, 99);
  std::string out =
      "\xEF\xBB\xBF"
      "Auftragsnummer;Name;Alter;Albumin Liquor (mg/l);Albumin Serum (g/l);IgG Liquor (mg/l);"
      "IgG Serum (g/l);IgA Liquor (mg/l);IgA Serum (g/l);IgM Liquor (mg/l);IgM Serum (g/l);"
      "FLC kappa Liquor (mg/l);FLC kappa Serum (mg/l);Masern AI;R\xC3\xB6teln AI;VZV AI;"
      "Borrelien IgM AI\r\n";
  out.reserve(rows * 120);
  char buf[32];
  auto number = [&](double v) {
    std::snprintf(buf, sizeof buf, "%.4g", v);
    for (char* c = buf; *c; ++c)
      if (*c == '.') *c = ',';
    out += ';';
    out += buf;
  };
  for (std::size_t i = 0; i < rows; ++i) {
    out += std::to_string(4700000 + i) + ";\"Fall " + std::to_string(i) + "\";" +
           std::to_string(age(rng));
    number(alb_c(rng));
    number(alb_s(rng));
    for (int k = 0; k < 4; ++k) {
      number(ig_c(rng));
      number(ig_s(rng));
    }
    for (int k = 0; k < 4; ++k) number(qspec(rng));
    out += "\r\n";
  }
  return out;
}

void BM_EvalLabExport(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string csv = MakeLabCsv(rows);
  Result<ColumnMap> map = ColumnMap::Parse(kLabMap, "map");
  if (!map.ok()) return state.SkipWithError(map.error().message.c_str());
  CsvReadOptions options;
  options.map = &map.value();
  EvalSummary summary;
  for (auto _ : state) {
    std::istringstream in(csv);
    NullBuf sink;
    std::ostream out(&sink), err(&sink);
    summary = EvaluateCsv(in, out, err, /*json=*/false, options);
  }
  if (summary.written != rows) state.SkipWithError("rows were rejected");
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvalLabExport)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: reading the same lab export line by line and nothing else.
void BM_ReadLabExportLines(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string csv = MakeLabCsv(rows);
  std::size_t lines = 0;
  for (auto _ : state) {
    std::istringstream in(csv);
    lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  if (lines != rows + 1) state.SkipWithError("lines lost");
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadLabExportLines)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// `vantora-cli svg ig cases.csv -o 'out/{N}.png' --width 800` without the process: 100 cases
// read, evaluated, drawn by one renderer, encoded and written through the output files (a
// temporary file, flushed to the disk, renamed). The time is per run of 100 cases, on one core.
void BM_SvgEveryCaseToPng100(benchmark::State& state) {
  const std::string csv = MakeCsv(100);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vantora_bench_svg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::size_t files = 0;
  for (auto _ : state) {
    std::istringstream in(csv);
    CaseCsvReader reader(in);
    if (!reader.ReadHeader().ok()) return state.SkipWithError("header");
    DiagramDrawer drawer(DiagramKind::kIg, 800);
    Record r;
    std::string error;
    files = 0;
    while (reader.ReadCase(&r, &error) == CaseCsvReader::Next::kCase) {
      EvaluateCase(r);
      Result<std::string> png = drawer.Png(drawer.Document(r));
      if (!png.ok()) return state.SkipWithError(png.error().message.c_str());
      const std::string name = (dir / (std::to_string(++files) + ".png")).string();
      if (Status s = WriteOutputFile(name, png.value()); !s.ok())
        return state.SkipWithError(s.error().message.c_str());
    }
  }
  std::filesystem::remove_all(dir);
  if (files != 100) state.SkipWithError("cases were rejected");
}
BENCHMARK(BM_SvgEveryCaseToPng100)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);

// The header check runs once per column: 10,000 columns (the most a header may have), every
// field among them once and the rest without a name.
void BM_ReadWideHeader(benchmark::State& state) {
  std::string header;
  for (std::size_t c = 0; c < kMaxColumns; ++c) {
    if (c) header += ',';
    if (c % 77 == 0 && c / 77 < kFieldCount) header += kFields[c / 77].name;
  }
  header += '\n';
  for (auto _ : state) {
    std::istringstream in(header);
    CaseCsvReader reader(in);
    if (!reader.ReadHeader().ok()) return state.SkipWithError("header rejected");
    benchmark::DoNotOptimize(reader.columns().data());
  }
}
BENCHMARK(BM_ReadWideHeader)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantora

BENCHMARK_MAIN();
