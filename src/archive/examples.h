// The five built-in example cases and the pages of the work area. What each button of "BASIC Data
// Interpretations" shows is its row of the catalogue (archive/catalogue.h).
//
// The examples are rewritten into the archive at every start as records of kind 2 with the case
// numbers 1 to 5 (ArchiveWorkflow::Init_Examples); their quotients, limits and antibody indices
// are then computed by the recalculation, so the quotients below are written but replaced.
// Units are those of the entry fields: CSF mg/l, serum g/l (FLC-kappa both mg/l), quotients and
// QSpec values x1000.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "archive/catalogue.h"

namespace vantora {

// One example in memory. The comment says which record field each value is written to.
struct Tbeispiel_record {
  std::string_view W_Name;     // NAME
  std::string_view W_Comment;  // Bem_1
  int W_Alter = 0;             // AGE
  int W_Punktion = 0;          // ABNAHMEORT
  double W_Alb_S = 0, W_Alb_C = 0, W_Alb_Q = 0;
  double W_IgA_S = 0, W_IgA_C = 0, W_IgA_Q = 0, W_IgA_IF = 0;
  double W_IgG_S = 0, W_IgG_C = 0, W_IgG_Q = 0, W_IgG_IF = 0;
  double W_IgM_S = 0, W_IgM_C = 0, W_IgM_Q = 0, W_IgM_IF = 0;
  double W_CEA_S = 0, W_CEA_C = 0, W_CEA_Q = 0, W_CEA_IF = 0;
  double W_FLCK_S = 0, W_FLCK_C = 0, W_FLCK_Q = 0;
  double W_FLCK_IF = 0;                   // not written
  double CCl = 0;                         // Cell_Count
  double Lactate = 0;                     // Lactat
  double MQ = 0, RQ = 0, ZQ = 0, HQ = 0;  // MEASLES, RUBELLA, VZV, HSV _QSpec
  int Oligotype = 0;                      // not written
  int Bor_IgG = 0, Bor_IgM = 0;           // Borrelia_IgG_QSpec, Borrelia_IgM_QSpec
  int TP = 0;                             // TP (total protein)
};

// The examples; example i (1 to 5) has the case number i.
extern const std::array<Tbeispiel_record, 5> kExampleCases;

// --- The example view -------------------------------------------------------------------------

// The pages of the work area, in tab order.
enum class WorkPage : std::uint8_t {
  kTabDaten,
  kTabGraphic,
  kTabFLCK,
  kTabAntibodyIndex,
  kTabComments
};
inline constexpr std::size_t kWorkPageCount = 5;

}  // namespace vantora
