// The entry rules of the page "CSF Data": what happens when a box of an analyte row is left, the
// albumin colour check and the first five steps of the full recalculation of a record.
//
// No widgets here. The shell hands in the values its boxes display (EntryBoxes) and applies what
// comes back: box values the routine changed, the colour of the albumin quotient box. All
// quotients are on the x1000 scale. Computation is in extended precision, stored as double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/limits.h"
#include "core/record.h"
#include "core/rule_sets.h"

namespace vantora {

// A concentration or quotient counts as entered only above this (compared as a double: a typed
// 0.01 is missing).
inline constexpr double kEnteredThreshold = 0.01;
inline bool IsEntered(double v) { return v > kEnteredThreshold; }

// The five entry rows of the page.
enum class EntryRow : std::uint8_t { kAlb, kIgG, kIgA, kIgM, kFlck };

// What describes a row: its fields, the curve of its limit and the maxima of its boxes.
struct EntryRowDef {
  EntryRow row;
  std::size_t c_field, s_field, q_field;
  std::size_t lim_field;  // kNoField for albumin and FLC-kappa
  IGX_art art;            // I_None for rows without a limit
  double c_max, s_max, q_max;
};
inline constexpr std::size_t kNoField = static_cast<std::size_t>(-1);
const EntryRowDef& RowDef(EntryRow row);

// The largest value the entry box of `field` holds (the age box 120, cells, protein and lactate
// 100,000, the analyte rows as RowDef says, a specific antibody quotient 100); nullopt for a
// field no bounded box holds (limits, indices, texts). A value above it cannot be kept as it is.
std::optional<double> BoxMaximum(std::size_t field);
// The largest upper limit a case may bring for its row's quotient (IGG_LIM, IGA_LIM, IGM_LIM,
// FLCK_LIM): the maximum of the quotient's box; nullopt for any other field. The recalculation
// computes limits beyond it from quotients beyond it, so only a typed limit is held to it.
std::optional<double> TypedLimitMaximum(std::size_t field);
inline constexpr double kMaxAge = 120;
inline constexpr double kQSpecMax = 100;
// Erythrocytes per µl of CSF: whole blood has about five million.
inline constexpr double kMaxErythrocytes = 10'000'000;

// Values shown by the boxes of one row (an empty box shows 0).
struct RowBoxes {
  double c = 0;
  double s = 0;
  double q = 0;
};

// What the page's boxes display: the five rows and the text of the age box.
struct EntryBoxes {
  RowBoxes alb, igg, iga, igm, flck;
  std::string age_text;
  // The age from the date of birth and the puncture, with its fraction; when present the albumin
  // limit uses it instead of age_text.
  std::optional<double> exact_age;

  RowBoxes& Row(EntryRow row);
  const RowBoxes& Row(EntryRow row) const;
};

// The boxes as they show a record through their bindings (empty fields as 0, the age as a whole
// number, "" when empty).
EntryBoxes BoxesShowing(const Record& r);

// Font colour of the albumin quotient box, as ARGB.
enum class AlbColor : std::uint32_t { kBlack = 0xFF000000u, kRed = 0xFFFF0000u };

// The rule state the main window carries between events.
struct EntryState {
  bool recalc_erlaubt = true;  // off only while the example cases are generated
  AgeState age;
  AlbColor alb_q_color = AlbColor::kBlack;
  // The laboratory's current choice of reference rules: a case evaluated now that records none
  // of its own is evaluated with it (RulesOfCase), and a new case records it when archived.
  RuleSet lab_rules;
  // The rules of the case the colour check last looked at: its own, or lab_rules. input_Alb and
  // recalc_Alb take them from their record; the shell sets them for the case it shows.
  RuleSet rules;
};

// The quotient rules. Each returns nullopt-like 0 when the quotient cannot be computed.
// Albumin: C to hundredths of a mg/l, S to tenths of a g/l, the whole-number quotient cut to
// one decimal. Returns false (and leaves *q) when S rounds to 0 tenths.
bool AlbuminQuotient(double c, double s, double* q);
// Immunoglobulins: C mg/l over S g/l rounded to one decimal.
double IgQuotient(double c, double s);
// FLC-kappa: both in mg/l, C * 1000 / S rounded to one decimal.
double FlckQuotient(double c, double s);

// Entry routines, run when a box of their row is left. They do nothing unless recalc_erlaubt is
// on and the record is being edited or inserted; input_Alb ends with the colour check in any
// case. They change `boxes` as the page's boxes would change and write the row's fields.
void input_Alb(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit);
void input_IgG(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit);
void input_IgA(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit);
void input_IgM(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit);
void input_FLCK(EntryState& st, Record& r, EntryBoxes& boxes, EditState edit);
// The routine of a row, for handlers that know only the row.
void RunEntryRoutine(EntryRow row, EntryState& st, Record& r, EntryBoxes& boxes, EditState edit);

// The albumin colour check: red when the albumin quotient shown lies above the age limit of the
// age shown, under st.rules (AlbuminAgeLimit). Refreshes the age state; stores and returns the
// colour.
AlbColor Alb_CheckColor(EntryState& st, const EntryBoxes& boxes);

// The first five steps of the full recalculation. They ignore recalc_erlaubt, write fields only,
// read C and S held to their boxes' range, never clear C or S and leave rows without both
// concentrations as they are, but for the limit of a directly typed Ig quotient, which follows
// the albumin quotient when one above 0.01 exists.
void recalc_Alb(EntryState& st, Record& r, EditState edit);
void recalc_IgG(Record& r, EditState edit);
void recalc_IGA(Record& r, EditState edit);
void recalc_IgM(Record& r, EditState edit);
void recalc_FLCK(Record& r, EditState edit);

}  // namespace vantora
