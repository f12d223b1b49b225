// Antibody indices of the fourteen pathogen rows: the specific antibody quotient QSpec over the
// total quotient of its class (IgG or IgM), or over the class's upper limit when the total
// quotient lies above it, and the three flags n (normal), b (borderline), p (pathological).
//
// Quotients are on the x1000 scale; the index is dimensionless and held within 0 to 100.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/record.h"

namespace vantora {

// QSpec, quotient and limit count only above this.
inline constexpr double kIndexInputThreshold = 0.0001;
// Every index is held within this range, as the index box holds it.
inline constexpr double kIndexMax = 100;

struct AiFlags {
  bool n = false;
  bool b = false;
  bool p = false;
  bool operator==(const AiFlags&) const = default;
};

// Flags of an index, compared with the exact decimals 0.01, 1.4 and 1.6 (not their nearest
// doubles): n for 0.01 <= v < 1.4, b for 1.4 <= v <= 1.6, p above 1.6; none below 0.01.
AiFlags ClassifyIndex(double v);

// The row of a field prefix ("MEASLES", "zusatz_igm"), without regard to case.
std::optional<std::size_t> FindPathogenGroup(std::string_view prefix);

// The index of a row from its stored inputs, held within 0 to 100; nullopt when QSpec or the
// divisor is 0.0001 or less. `ig` is the class whose quotient and limit divide.
std::optional<double> ComputeIndex(const Record& r, std::size_t group, IgBasis ig);

// Stores an index value and its flags as the index box does: clamped to 0..100, then classified.
// Does nothing unless the record is being edited or inserted.
void StoreIndex(Record& r, std::size_t group, double v, EditState edit);

// Recomputes one row's index from the record: `ss` is the row's field prefix, `IG` "IgG" or
// "IgM". Writes the index and its flags, or nothing when there is no index. Does not check the
// record state; its callers do.
void Recalc_AI(Record& r, std::string_view ss, std::string_view IG);
void Recalc_AI(Record& r, std::size_t group, IgBasis ig);
void Recalc_AI(Record& r, std::size_t group);  // with the row's own class

// Leaving a row's QSpec box: stores the box's value and recomputes the row, while editing.
void QSpecExit(Record& r, std::size_t group, double qspec_box, EditState edit);

// Recomputes all fourteen rows in their fixed order, while editing. A row without an index (no
// QSpec or no usable divisor) is emptied: its index and flags no longer belong to its inputs.
void recalc_QSpec(Record& r, EditState edit);

}  // namespace vantora
