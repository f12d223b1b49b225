// vantora-cli eval on a large CSV: reading, recalculation and writing, in rows per second.
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

#include "cli/case_csv.h"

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

}  // namespace
}  // namespace vantora

BENCHMARK_MAIN();
