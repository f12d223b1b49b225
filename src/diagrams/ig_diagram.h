// The Ig quotient diagram: QIgG, QIgA and QIgM over QAlb in three stacked panels, with the limit
// curves, the lines of 40, 60 and 80 % intrathecal fraction, the age limit of QAlb and the case
// point, drawn over the base drawing DIAGRAM as generated SVG text.
//
// Quotients are on the x1000 scale, ages in years. The builders are pure: no I/O, no state kept
// between drawings; the shell loads the finished document into its view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/analytes.h"
#include "core/rule_sets.h"
#include "diagrams/box_text.h"

namespace vantora {

// The six axis titles, one directly after another.
std::string Zeichne_Achsentitel();
// The upper limit curve of panel IGX (Kurve 0, width 10) or one of its multiples (Kurve 2, 4, 6,
// 8: factors 1.2, 1/0.6, 2.5, 5, width 3); samples above 150 are left out.
std::string Zeichne_Grenzkurve(int Kurve, IGX_art IGX);
// The lower limit curve of panel IGX.
std::string Zeichne_Untergrenze(IGX_art IGX);
// The age limit of QAlb in panel IGX: a black line at the limit `rules` give for the age
// (AlbuminAgeLimit) with light grey shading to its right, or, without an age (Alter not above
// 0.0001), three short ticks. Each line ends with a CR.
std::string Zeichne_Alterslinie(IGX_art IGX, double Alter, const RuleSet& rules = DefaultRuleSet());
// The percent labels of panel IGX, each ending with a CR; empty for a panel without labels.
std::string Zeichne_Prozente(IGX_art IGX);
// The case point at (Wert_x, Wert_y) with its drop lines. Ptyp 3 is a circle, 4 a triangle,
// anything else a square, of edge `pgr`; a size of 0 or below draws the drop lines only.
std::string Zeichne_Punkt(IGX_art IGX, double Wert_x, double Wert_y, std::int32_t pgr,
                          std::int32_t Ptyp);

// The generated block of the Ig diagram: 28 fragments, each followed by CR LF. qc_b is not drawn.
// The age line stands where `rules` put the limit for the age.
std::string Zeichne_Kurven(double Alter, double qal_b, double QG_b, double QA_b, double qm_b,
                           double qc_b, std::int32_t pgr_b, std::int32_t Ptyp_b,
                           const RuleSet& rules = DefaultRuleSet());

// The working age of the albumin limit that a drawing with `Alter` leaves behind: Alter when it
// is 8 or more, else 8 (NaN too).
double AgeQalbOfDrawing(double Alter);

// The texts that the page's boxes display when the Ig page is drawn.
struct IgBoxTexts {
  std::string_view Alb_Q, IgG_Q, IgA_Q, IgM_Q, FLCK_Q;
  std::string_view Alter;
  std::string_view EdtPointType;  // empty in this system: the square
  std::string_view EdtPointSize;  // empty in this system: size 50
};

// What the page builder read for its drawing. The FLC-kappa page draws with pgr_a and Ptyp_a.
struct IgReading {
  double qal_a = 0, QG_a = 0, QA_a = 0, qm_a = 0, qc_a = 0;
  std::int32_t pgr_a = 50;
  std::int32_t Ptyp_a = 0;
  double age = 0;
};

// Reads the boxes: numbers with the locale (0 when not a number), point type 0 and size 50 when
// their texts hold no whole number.
IgReading ReadIgBoxes(const IgBoxTexts& boxes, const NumberLocale& locale);

struct IgDrawing {
  IgReading reading;
  double age_qalb = 8;   // to be stored as the main window's working age
  std::string document;  // base drawing, generated block, "</svg>  ", an empty line; CR LF each
};

// The page builder's pure part: from the displayed texts to the finished document, the age line
// under `rules` (the rules of the case shown).
IgDrawing Show_IgDiagram(const IgBoxTexts& boxes, const NumberLocale& locale,
                         const RuleSet& rules = DefaultRuleSet());

}  // namespace vantora
