#include "antibody/recalc.h"

#include "antibody/antibody_index.h"

namespace vantora {

void recalc_Datensatz(EntryState& st, Record& r, EditState edit) {
  recalc_Alb(st, r, edit);
  recalc_IgG(r, edit);
  recalc_IGA(r, edit);
  recalc_IgM(r, edit);
  recalc_FLCK(r, edit);
  recalc_QSpec(r, edit);
}

}  // namespace vantora
