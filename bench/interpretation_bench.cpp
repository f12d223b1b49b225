// The interpretation summary of one evaluated case: items and summary lines.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_cases.h"
#include "interpretation/interpretation.h"

namespace {

using namespace vantora;

void BM_Interpret(benchmark::State& state) {
  const std::vector<Record> cases = bench::EvaluatedCases(256);
  std::size_t i = 0, items = 0;
  for (auto _ : state) {
    const Interpretation in = Interpret(cases[i++ % cases.size()]);
    items += in.ig.size() + in.hints.size();
    benchmark::DoNotOptimize(items);
  }
  if (items == 0) state.SkipWithError("no items");
}
BENCHMARK(BM_Interpret);

void BM_InterpretAndSummaryLines(benchmark::State& state) {
  const std::vector<Record> cases = bench::EvaluatedCases(256);
  std::size_t i = 0, lines = 0;
  for (auto _ : state) {
    lines += SummaryLines(Interpret(cases[i++ % cases.size()])).size();
    benchmark::DoNotOptimize(lines);
  }
  if (lines == 0) state.SkipWithError("no lines");
}
BENCHMARK(BM_InterpretAndSummaryLines);

}  // namespace

BENCHMARK_MAIN();
