#include "antibody/recalc.h"

#include <cmath>
#include <optional>

#include "antibody/antibody_index.h"
#include "core/lab_fields.h"

namespace vantora {

void recalc_Datensatz(EntryState& st, Record& r, EditState edit) {
  // With a date of birth and a puncture time the age is theirs; AGE keeps its whole years for
  // everything that reads it.
  if (std::optional<double> exact = ExactAgeYears(r))
    r.SetInt(FieldIndex("AGE"), static_cast<std::int32_t>(std::floor(*exact)));
  recalc_Alb(st, r, edit);
  recalc_IgG(r, edit);
  recalc_IGA(r, edit);
  recalc_IgM(r, edit);
  recalc_FLCK(r, edit);
  recalc_QSpec(r, edit);
}

}  // namespace vantora
