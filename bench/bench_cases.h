// Evaluated cases for the benchmarks: fixed seed, values spread over what laboratories report,
// each recalculated as on a store.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

#include "antibody/recalc.h"
#include "core/field_table.h"

namespace vantora::bench {

// Builds n cases from a Mersenne Twister with a fixed seed, so the inputs drawn for a given n come
// out the same on each call, and since each case takes the same number of draws in the same order,
// the first cases of a larger n match those of a smaller one. Each case gets the name "Case i+1",
// case number 100+i, and uniform draws for age, cell count, TP, lactate, the liquor and serum
// values of albumin, IgG, IgA, IgM and FLCK, and four pathogen QSpec values; the integer casts
// truncate, so AGE falls in 1..89. Then recalc_Datensatz runs in insert mode with a fresh
// EntryState to fill the derived fields.
inline std::vector<Record> EvaluatedCases(std::size_t n) {
  std::mt19937 rng(20240531);
  auto uniform = [&rng](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  std::vector<Record> cases(n);
  for (std::size_t i = 0; i < n; ++i) {
    Record& r = cases[i];
    r.SetText(FieldIndex("NAME"), "Case " + std::to_string(i + 1));
    r.SetInt(FieldIndex("CSF_ITEM_ID"), static_cast<std::int32_t>(100 + i));
    r.SetInt(FieldIndex("AGE"), static_cast<std::int32_t>(uniform(1, 90)));
    r.SetInt(FieldIndex("Cell_Count"), static_cast<std::int32_t>(uniform(0, 60)));
    r.SetInt(FieldIndex("TP"), static_cast<std::int32_t>(uniform(200, 2500)));
    r.SetFloat(FieldIndex("Lactat"), uniform(1, 5));
    r.SetFloat(FieldIndex("ALB_C"), uniform(100, 1500));
    r.SetFloat(FieldIndex("ALB_S"), uniform(30, 50));
    r.SetFloat(FieldIndex("IGG_C"), uniform(10, 200));
    r.SetFloat(FieldIndex("IGG_S"), uniform(7, 16));
    r.SetFloat(FieldIndex("IGA_C"), uniform(1, 30));
    r.SetFloat(FieldIndex("IGA_S"), uniform(1, 4));
    r.SetFloat(FieldIndex("IGM_C"), uniform(0.2, 8));
    r.SetFloat(FieldIndex("IGM_S"), uniform(0.4, 2.5));
    r.SetFloat(FieldIndex("FLCK_C"), uniform(0.05, 5));
    r.SetFloat(FieldIndex("FLCK_S"), uniform(5, 25));
    for (std::size_t g = 0; g < 4; ++g)
      r.SetFloat(PathogenFieldIndex(g, PathogenField::kQSpec), uniform(1, 20));
    EntryState st;
    recalc_Datensatz(st, r, EditState::kInsert);
  }
  return cases;
}

}  // namespace vantora::bench
