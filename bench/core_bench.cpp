// The full recalculation of a record, against a loop that only copies the record.
#include <benchmark/benchmark.h>

#include "antibody/recalc.h"

namespace vantora {
namespace {

Record FullRecord() {
  Record r;
  r.SetText(FieldIndex("NAME"), "Benchmark case");
  r.SetInt(FieldIndex("AGE"), 45);
  const struct {
    const char* name;
    double v;
  } kValues[] = {{"ALB_C", 350}, {"ALB_S", 40},  {"IGG_C", 60},  {"IGG_S", 10},
                 {"IGA_C", 5},   {"IGA_S", 2},   {"IGM_C", 1.2}, {"IGM_S", 1},
                 {"FLCK_C", 2},  {"FLCK_S", 12}, {"Lactat", 2.1}};
  for (const auto& v : kValues) r.SetFloat(v.name, v.v);
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g)
    r.SetFloat(PathogenFieldIndex(g, PathogenField::kQSpec), 1.0 + 0.3 * g);
  return r;
}

// Copying the prototype into r before each call makes every recalculation start from the same
// inputs rather than from the previous result; st is kept across iterations.
void BM_RecalcDatensatz(benchmark::State& state) {
  const Record proto = FullRecord();
  Record r;
  EntryState st;
  for (auto _ : state) {
    r = proto;
    recalc_Datensatz(st, r, EditState::kEdit);
    benchmark::DoNotOptimize(r);
  }
  // The expected 6.0 is IGG_C 60 divided by IGG_S 10.
  if (r.Float("IGG_Q") != 6.0) state.SkipWithError("unexpected result");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecalcDatensatz);

// The floor: the copy that the loop above also makes.
void BM_CopyRecord(benchmark::State& state) {
  const Record proto = FullRecord();
  Record r;
  for (auto _ : state) {
    r = proto;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyRecord);

}  // namespace
}  // namespace vantora

BENCHMARK_MAIN();
