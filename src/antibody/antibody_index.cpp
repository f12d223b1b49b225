/*
 * Turns a row's stored QSpec, together with the quotient and limit of its class, into an index and
 * writes that index with its three flags through StoreClassified, the only place here that writes
 * index fields. ComputeIndex reads the inputs, divides them and clamps the result. Recalc_AI and
 * QSpecExit recompute a single row, recalc_QSpec sweeps every group, and StoreIndex takes a value
 * typed into the box. Only StoreIndex, QSpecExit and recalc_QSpec check the edit state; the
 * Recalc_AI overloads write whenever an index exists.
 */
#include "antibody/antibody_index.h"

#include <cmath>

#include "core/field_table.h"

namespace vantora {

namespace {

struct BasisFields {
  std::size_t q;
  std::size_t lim;
};
constexpr BasisFields kIgGBasis = {FieldIndex("IGG_Q"), FieldIndex("IGG_LIM")};
constexpr BasisFields kIgMBasis = {FieldIndex("IGM_Q"), FieldIndex("IGM_LIM")};

const BasisFields& Basis(IgBasis b) { return b == IgBasis::kIgG ? kIgGBasis : kIgMBasis; }

// Non-finite, zero and negative readings become 0, which lies below kIndexInputThreshold, so
// ComputeIndex gives no index for them.
double Measured(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// The nearest double to 1.4 lies below 1.4 and the one to 0.01 and 1.6 above their decimals, so
// the exact comparisons become these on doubles.
bool AtLeastOneHundredth(double v) { return v >= 0.01; }
bool BelowOnePointFour(double v) { return v <= 1.4; }
bool AboveOnePointSix(double v) { return v >= 1.6; }

// The flags are derived from the very value just written, so the stored index and its n, p and b
// always agree.
void StoreClassified(Record& r, std::size_t group, double v) {
  r.SetFloat(PathogenFieldIndex(group, PathogenField::kAI), v);
  const AiFlags f = ClassifyIndex(v);
  r.SetBool(PathogenFieldIndex(group, PathogenField::kN), f.n);
  r.SetBool(PathogenFieldIndex(group, PathogenField::kP), f.p);
  r.SetBool(PathogenFieldIndex(group, PathogenField::kB), f.b);
}

// Takes a long double so that a very large quotient is compared with kIndexMax before it is
// narrowed to double; 250 gives 100, and NaN or -3 gives 0.
double ClampIndex(long double v) {
  if (std::isnan(v) || v < 0) return 0;
  if (v > kIndexMax) return kIndexMax;  // also an index too large for a double
  return static_cast<double>(v);
}

}  // namespace

// Traces: 1.5 is neither at or below 1.4 nor at or above 1.6, so only b is set; 2.0 sets only p;
// 0.005 fails the 0.01 test and sets nothing.
AiFlags ClassifyIndex(double v) {
  AiFlags f;
  f.n = AtLeastOneHundredth(v) && BelowOnePointFour(v);
  f.p = AboveOnePointSix(v);
  f.b = !BelowOnePointFour(v) && !AboveOnePointSix(v);
  return f;
}

// Scans in table order and returns the first case-insensitive match; an unknown prefix yields
// nullopt.
std::optional<std::size_t> FindPathogenGroup(std::string_view prefix) {
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g)
    if (EqualsIgnoringCase(kPathogenGroups[g].prefix, prefix)) return g;
  return std::nullopt;
}

std::optional<double> ComputeIndex(const Record& r, std::size_t group, IgBasis ig) {
  const BasisFields& basis = Basis(ig);
  const double qspec = Measured(r.Float(PathogenFieldIndex(group, PathogenField::kQSpec)));
  const double q = Measured(r.Float(basis.q));
  const double lim = Measured(r.Float(basis.lim));
  // The smaller of quotient and limit is the divisor: QSpec 3 with an IgG quotient of 4 and a
  // limit of 2.5 gives 3 / 2.5 = 1.2.
  const double divisor = lim < q ? lim : q;
  // Both values must exceed the threshold, so a 0 from Measured on either side returns nullopt
  // instead of dividing by zero.
  if (!(qspec > kIndexInputThreshold && divisor > kIndexInputThreshold)) return std::nullopt;
  return ClampIndex(static_cast<long double>(qspec) / divisor);
}

void StoreIndex(Record& r, std::size_t group, double v, EditState edit) {
  if (!IsEditing(edit)) return;
  // A non-finite input is mapped before the clamp: +inf becomes 100, while -inf and NaN become 0
  // because NaN > 0 is false.
  StoreClassified(r, group, ClampIndex(std::isfinite(v) ? v : (v > 0 ? kIndexMax : 0)));
}

void Recalc_AI(Record& r, std::size_t group) { Recalc_AI(r, group, kPathogenGroups[group].basis); }

void Recalc_AI(Record& r, std::size_t group, IgBasis ig) {
  if (std::optional<double> ai = ComputeIndex(r, group, ig)) StoreClassified(r, group, *ai);
}

// Any IG other than "IgM", in any case, selects IgG; an unknown prefix writes nothing.
void Recalc_AI(Record& r, std::string_view ss, std::string_view IG) {
  std::optional<std::size_t> group = FindPathogenGroup(ss);
  if (!group) return;
  Recalc_AI(r, *group, EqualsIgnoringCase(IG, "IgM") ? IgBasis::kIgM : IgBasis::kIgG);
}

void QSpecExit(Record& r, std::size_t group, double qspec_box, EditState edit) {
  if (!IsEditing(edit)) return;
  // The box value must be stored first because ComputeIndex reads QSpec back from the record.
  r.SetFloat(PathogenFieldIndex(group, PathogenField::kQSpec), qspec_box);
  Recalc_AI(r, group);
}

void recalc_QSpec(Record& r, EditState edit) {
  if (!IsEditing(edit)) return;
  // Each group is divided by the class listed for it in kPathogenGroups.
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g) {
    if (std::optional<double> ai = ComputeIndex(r, g, kPathogenGroups[g].basis)) {
      StoreClassified(r, g, *ai);
    } else {
      for (PathogenField f :
           {PathogenField::kAI, PathogenField::kN, PathogenField::kB, PathogenField::kP})
        r.SetNull(PathogenFieldIndex(g, f));
    }
  }
}

}  // namespace vantora
