#include "core/entry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/lab_fields.h"

namespace vantora {

namespace {

constexpr EntryRowDef kRowDefs[] = {
    {EntryRow::kAlb, FieldIndex("ALB_C"), FieldIndex("ALB_S"), FieldIndex("ALB_Q"), kNoField,
     I_None, 100000, 100000, 200000},
    {EntryRow::kIgG, FieldIndex("IGG_C"), FieldIndex("IGG_S"), FieldIndex("IGG_Q"),
     FieldIndex("IGG_LIM"), I_IgG, 100000, 100000, 200000},
    {EntryRow::kIgA, FieldIndex("IGA_C"), FieldIndex("IGA_S"), FieldIndex("IGA_Q"),
     FieldIndex("IGA_LIM"), I_IgA, 100000, 100000, 200000},
    {EntryRow::kIgM, FieldIndex("IGM_C"), FieldIndex("IGM_S"), FieldIndex("IGM_Q"),
     FieldIndex("IGM_LIM"), i_IgM, 100000, 100000, 200000},
    {EntryRow::kFlck, FieldIndex("FLCK_C"), FieldIndex("FLCK_S"), FieldIndex("FLCK_Q"), kNoField,
     I_None, 100000, 100000, 1000000},
};

constexpr std::size_t kAlbQ = FieldIndex("ALB_Q");
constexpr std::size_t kAge = FieldIndex("AGE");

// Negative and non-finite values are no measurements: they read as 0.
double Measured(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// A value put into a number box is held inside the box's range.
double IntoBox(double v, double max) { return std::clamp(Measured(v), 0.0, max); }

// The row's quotient from C and S, when both are entered. Albumin whose serum value rounds to 0
// tenths has no quotient: 0.
double RowQuotient(EntryRow row, double c, double s) {
  switch (row) {
    case EntryRow::kAlb: {
      double q = 0;
      return AlbuminQuotient(c, s, &q) ? q : 0;
    }
    case EntryRow::kFlck:
      return FlckQuotient(c, s);
    default:
      return IgQuotient(c, s);
  }
}

// Limit of an Ig row whose quotient stands. A quotient computed from C and S always gets the curve
// value (0 without an albumin quotient); a typed quotient gets it only when an albumin quotient
// is entered, and otherwise has no limit.
double RowLimit(const EntryRowDef& def, bool computed, double q, double q_alb) {
  if (computed || (IsEntered(q) && IsEntered(q_alb)))
    return static_cast<double>(Get_ALBQ(def.art, I_Lim, Measured(q_alb)));
  return 0;
}

void RunRow(EntryRow row, EntryState& st, Record& r, EntryBoxes& boxes, EditState edit) {
  const EntryRowDef& def = RowDef(row);
  if (!st.recalc_erlaubt || !IsEditing(edit)) return;
  RowBoxes& b = boxes.Row(row);
  b.c = Measured(b.c);
  b.s = Measured(b.s);
  b.q = Measured(b.q);
  const double q_alb = Measured(boxes.alb.q);
  bool computed = false;
  if (IsEntered(b.c) && IsEntered(b.s)) {
    b.q = IntoBox(RowQuotient(row, b.c, b.s), def.q_max);
    computed = true;
  } else if (IsEntered(b.q) && (IsEntered(b.c) || IsEntered(b.s))) {
    // A typed quotient stands alone: a single concentration that does not belong to it goes.
    b.c = 0;
    b.s = 0;
  }
  r.SetFloat(def.q_field, b.q);
  r.SetFloat(def.c_field, b.c);
  r.SetFloat(def.s_field, b.s);
  if (def.lim_field != kNoField) r.SetFloat(def.lim_field, RowLimit(def, computed, b.q, q_alb));
}

// C and S of a row as its boxes hold them: the recalculation reads what the page would show, so a
// stored value above a box's maximum counts as that maximum.
double HeldC(const EntryRowDef& def, const Record& r) {
  return IntoBox(r.Float(def.c_field), def.c_max);
}
double HeldS(const EntryRowDef& def, const Record& r) {
  return IntoBox(r.Float(def.s_field), def.s_max);
}

// Step of the full recalculation for one Ig row or FLC-kappa.
void RecalcRow(EntryRow row, Record& r, EditState edit) {
  if (!IsEditing(edit)) return;
  const EntryRowDef& def = RowDef(row);
  const double c = HeldC(def, r);
  const double s = HeldS(def, r);
  const double q_alb = Measured(r.Float(kAlbQ));
  if (IsEntered(c) && IsEntered(s)) {
    r.SetFloat(def.q_field, RowQuotient(row, c, s));
    if (def.lim_field != kNoField) r.SetFloat(def.lim_field, RowLimit(def, true, 0, q_alb));
  } else if (def.lim_field != kNoField && IsEntered(Measured(r.Float(def.q_field))) &&
             IsEntered(q_alb)) {
    // A typed quotient follows the albumin quotient when there is one; without one the row
    // keeps the limit that was typed or stored with it.
    r.SetFloat(def.lim_field, RowLimit(def, false, Measured(r.Float(def.q_field)), q_alb));
  }
}

}  // namespace

const EntryRowDef& RowDef(EntryRow row) { return kRowDefs[static_cast<int>(row)]; }

std::optional<double> BoxMaximum(std::size_t field) {
  if (field == kAge) return kMaxAge;
  if (field == FieldIndex("CSF_ERY")) return kMaxErythrocytes;
  if (field == FieldIndex("Cell_Count") || field == FieldIndex("TP") ||
      field == FieldIndex("Lactat"))
    return 100000;
  for (const EntryRowDef& def : kRowDefs) {
    if (field == def.c_field) return def.c_max;
    if (field == def.s_field) return def.s_max;
    if (field == def.q_field) return def.q_max;
  }
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g)
    if (field == PathogenFieldIndex(g, PathogenField::kQSpec)) return kQSpecMax;
  return std::nullopt;
}

std::optional<double> TypedLimitMaximum(std::size_t field) {
  if (field == FieldIndex("FLCK_LIM")) return RowDef(EntryRow::kFlck).q_max;
  for (const EntryRowDef& def : kRowDefs)
    if (field == def.lim_field) return def.q_max;
  return std::nullopt;
}

RowBoxes& EntryBoxes::Row(EntryRow row) {
  switch (row) {
    case EntryRow::kAlb:
      return alb;
    case EntryRow::kIgG:
      return igg;
    case EntryRow::kIgA:
      return iga;
    case EntryRow::kIgM:
      return igm;
    case EntryRow::kFlck:
      break;
  }
  return flck;
}

const RowBoxes& EntryBoxes::Row(EntryRow row) const {
  return const_cast<EntryBoxes*>(this)->Row(row);
}

EntryBoxes BoxesShowing(const Record& r) {
  EntryBoxes boxes;
  for (const EntryRowDef& def : kRowDefs) {
    RowBoxes& b = boxes.Row(def.row);
    b.c = r.Float(def.c_field);
    b.s = r.Float(def.s_field);
    b.q = r.Float(def.q_field);
  }
  if (!r.IsNull(kAge)) boxes.age_text = std::to_string(r.Int(kAge));
  boxes.exact_age = ExactAgeYears(r);
  if (boxes.exact_age) boxes.age_text = ExactAgeText(*boxes.exact_age);
  return boxes;
}

bool AlbuminQuotient(double c, double s, double* q) {
  const long double c100 = RoundToWhole(static_cast<long double>(c) * 100);
  const long double s10 = RoundToWhole(static_cast<long double>(s) * 10);
  if (!(s10 > 0) || !std::isfinite(c100) || !std::isfinite(s10)) return false;
  // Whole-number division that drops the remainder, exact for any size of whole number.
  long double whole = std::trunc(c100 / s10);
  if (whole * s10 > c100) whole -= 1;
  if ((whole + 1) * s10 <= c100) whole += 1;
  *q = static_cast<double>(whole / 10);
  return true;
}

double IgQuotient(double c, double s) {
  return static_cast<double>(RoundToWhole(static_cast<long double>(c) / s * 10) / 10);
}

double FlckQuotient(double c, double s) {
  return static_cast<double>(RoundToWhole(static_cast<long double>(c) * 1000 / s * 10) / 10);
}

void input_Alb(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit) {
  RunRow(EntryRow::kAlb, st, r, boxes, edit);
  st.rules = RulesOfCase(r, st.lab_rules).rules;
  Alb_CheckColor(st, boxes);
}
void input_IgG(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit) {
  RunRow(EntryRow::kIgG, st, r, boxes, edit);
}
void input_IgA(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit) {
  RunRow(EntryRow::kIgA, st, r, boxes, edit);
}
void input_IgM(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit) {
  RunRow(EntryRow::kIgM, st, r, boxes, edit);
}
void input_FLCK(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit) {
  RunRow(EntryRow::kFlck, st, r, boxes, edit);
}

void RunEntryRoutine(EntryRow row, EntryState& st, Record& r, EntryBoxes& boxes, EditState edit) {
  if (row == EntryRow::kAlb)
    input_Alb(st, r, boxes, edit);
  else
    RunRow(row, st, r, boxes, edit);
}

AlbColor Alb_CheckColor(EntryState& st, const EntryBoxes& boxes) {
  st.alb_q_color = AlbColor::kBlack;
  set_age(st.age, boxes.age_text);
  if (boxes.exact_age) {
    st.age.PAge = *boxes.exact_age;
    st.age.age_qalb = std::max(8.0, *boxes.exact_age);
  }
  const double factor = PunctureSiteFactor(get_PunctureSpot());
  if (factor <= 0.1) return st.alb_q_color;
  const double age = boxes.exact_age ? *boxes.exact_age : ReadWholeNumber(boxes.age_text);
  if (age <= 0) return st.alb_q_color;
  // The puncture-site factor decides only whether the check runs; the limit is the chosen rule's.
  if (AlbuminAboveAgeLimit(boxes.alb.q, AlbuminAgeLimit(st.age.PAge, st.rules)))
    st.alb_q_color = AlbColor::kRed;
  return st.alb_q_color;
}

void recalc_Alb(EntryState& st, Record& r, EditState edit) {
  const EntryRowDef& def = RowDef(EntryRow::kAlb);
  const double c = HeldC(def, r);
  const double s = HeldS(def, r);
  if (IsEditing(edit) && IsEntered(c) && IsEntered(s))
    r.SetFloat(def.q_field, RowQuotient(EntryRow::kAlb, c, s));
  st.rules = RulesOfCase(r, st.lab_rules).rules;
  Alb_CheckColor(st, BoxesShowing(r));
}

void recalc_IgG(Record& r, EditState edit) { RecalcRow(EntryRow::kIgG, r, edit); }
void recalc_IGA(Record& r, EditState edit) { RecalcRow(EntryRow::kIgA, r, edit); }
void recalc_IgM(Record& r, EditState edit) { RecalcRow(EntryRow::kIgM, r, edit); }
void recalc_FLCK(Record& r, EditState edit) { RecalcRow(EntryRow::kFlck, r, edit); }

}  // namespace vantora
