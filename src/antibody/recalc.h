// The full recalculation of a record, run before every store and for every generated example.
// It sits above the entry rules because its last step is the antibody indices.
#pragma once

#include "core/entry.h"
#include "core/record.h"

namespace vantora {

// Refreshes albumin, IgG, IgA, IgM and FLC-kappa quotients and limits, the albumin colour, and
// all fourteen antibody indices. Writes nothing unless the record is being edited or inserted.
void recalc_Datensatz(EntryState& st, Record& r, EditState edit);

}  // namespace vantora
