// The five built-in example cases and what each button of "BASIC Data Interpretations" shows.
//
// The examples are rewritten into the archive at every start as records of kind 2 with the case
// numbers 1 to 5 (ArchiveWorkflow::Init_Examples); their quotients, limits and antibody indices
// are then computed by the recalculation, so the quotients below are written but replaced.
// Units are those of the entry fields: CSF mg/l, serum g/l (FLC-kappa both mg/l), quotients and
// QSpec values x1000.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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
inline constexpr std::array<std::string_view, kWorkPageCount> kWorkPageNames = {
    "TabDaten", "TabGraphic", "TabFLCK", "TabAntibodyIndex", "TabComments"};
inline constexpr std::array<std::string_view, kWorkPageCount> kWorkPageCaptions = {
    "CSF Data", "Ig(X) Quoringram", "FLCK-Quoringram", "Antibody Index", "Comments"};

// The pages of the commentary page control PC_Comments, in order.
enum class CommentPage : std::uint8_t {
  kPageBloodCSFBarrier,
  kPageImmunglobulin,
  kPageImmunglobulin_2,
  kPageIntrathealIgG,
  kPagePolyspecific,
  kPageBloodContamination,
  kPageDiff,
  kPageTraps,
};
inline constexpr std::size_t kCommentPageCount = 8;
inline constexpr std::array<std::string_view, kCommentPageCount> kCommentPageNames = {
    "PageBloodCSFBarrier",
    "PageImmunglobulin",
    "PageImmunglobulin_2",
    "PageIntrathealIgG",
    "PagePolyspecific",
    "PageBloodContamination",
    "PageDiff",
    "PageTraps"};
inline constexpr std::array<std::string_view, kCommentPageCount> kCommentPageTabTexts = {
    "BloodCSFBarrier",
    "Immunglobulin",
    "Immunglobulin 2",
    "Intratheal IgG",
    "Polyspecific Antibody",
    "Blood Contamination",
    "Diff",
    "Traps"};

// What Show_Example(typ, sub) shows: the record (typ 1 to 5 the example of that number, 11 to 13
// the first example), which of the four work pages are visible, and the commentary.
struct ExamplePages {
  int typ = 0;
  int sub = 0;
  bool daten = false, graphic = false, flck = false, antibody = false;
  std::optional<CommentPage> commentary;    // shown and selected
  std::optional<CommentPage> also_visible;  // made visible without being selected
};
inline constexpr std::array<ExamplePages, 10> kExamplePages = {{
    {1, 0, true, true, true, true, std::nullopt, std::nullopt},
    {2, 0, true, true, false, false, CommentPage::kPageBloodCSFBarrier, std::nullopt},
    {3, 0, true, true, true, true, std::nullopt, std::nullopt},
    {4, 0, true, true, false, false, CommentPage::kPageImmunglobulin,
     CommentPage::kPageImmunglobulin_2},
    {4, 1, true, false, false, true, std::nullopt, std::nullopt},
    {5, 1, true, true, true, true, CommentPage::kPageIntrathealIgG, std::nullopt},
    {5, 2, false, false, false, true, CommentPage::kPagePolyspecific, std::nullopt},
    {11, 0, false, false, false, false, CommentPage::kPageBloodContamination, std::nullopt},
    {12, 0, false, false, false, false, CommentPage::kPageDiff, std::nullopt},
    {13, 0, false, false, false, false, CommentPage::kPageTraps, std::nullopt},
}};
// The row of (typ, sub); nullptr for a combination no button uses.
const ExamplePages* FindExamplePages(int typ, int sub);

// The ten buttons of "BASIC Data Interpretations": what each loads into which viewer before it
// calls Show_Example(typ, sub).
struct DocumentLoad {
  std::string_view resource;  // teaching document
  std::string_view viewer;    // rich-text viewer it goes into
};
struct ExampleButton {
  std::string_view name;
  std::string_view caption;
  int typ = 0;
  int sub = 0;
  std::array<DocumentLoad, 2> loads;  // unused entries are empty
};
inline constexpr std::array<ExampleButton, 10> kExampleButtons = {{
    {"CornerButton7", "Normal CSF", 1, 0, {}},
    {"CornerButton9",
     "Blood CSF Barrier dysfunction ",
     2,
     0,
     {{{"BloodCSFBarrier", "RE_BloodCSFBarrier"}, {}}}},
    {"CornerButton15", " Bacterial Process ", 3, 0, {}},
    {"CornerButton11",
     "Immunoglobulin pattern",
     4,
     0,
     {{{"Immunglobulin", "RE_Immunglobulin"}, {"Immunglobulin_2", "RE_Immunglobulin_2"}}}},
    {"CornerButton17", "Acute Antibody response", 4, 1, {}},
    {"CornerButton13",
     " Intrathecal IgG synthesis ",
     5,
     1,
     {{{"IntrathealIgG", "RE_IntrathealIgG"}, {}}}},
    {"CornerButton19",
     " Polyspecific Antibody response ",
     5,
     2,
     {{{"Polyspecific", "RE_Polyspecific"}, {}}}},
    {"CornerButton37",
     " Blood contamination ",
     11,
     0,
     {{{"BloodCont", "RE_BloodContamination"}, {}}}},
    {"CornerButton38", "Differential cell count", 12, 0, {{{"Diff", "RE_Diff"}, {}}}},
    {"CornerButton39", "Interpretation traps", 13, 0, {{{"Traps", "RE_TRAPS"}, {}}}},
}};

}  // namespace vantora
