// Reference limits of the CSF/serum quotients. All quotients, arguments and results, are on the
// x1000 scale (6.5 means 6.5e-3); ages are in years. Pure functions plus the small age state
// that the main window keeps.
#pragma once

#include <array>
#include <string_view>

#include "core/analytes.h"

namespace vantora {

// Rounds to the nearest whole number, a tie to the even neighbour. The one rounding rule of the
// system; works on the extended value, never through a fixed-width integer.
long double RoundToWhole(long double v);

struct CurveCoefficients {
  double a = 0;
  double b = 0;
  double c = 0;
};

// Coefficients of the hyperbolic curves Q = a * sqrt(QAlb^2 + b) - c, indexed [IGX_art][IGX_Typ].
using CurveTable = std::array<std::array<CurveCoefficients, kIgxTypCount>, kIgxArtCount>;

// The curve table as the main window fills it at creation; it never changes afterwards.
// Albumin, CEA and "none" have all-zero rows.
inline constexpr CurveTable i_arr = {{
    {},                                                         // I_None
    {},                                                         // I_Alb
    {{{0.93, 6, 1.7}, {0.65, 8, 1.4}, {0.33, 2, 0.3}}},         // I_IgG
    {{{0.77, 23, 3.1}, {0.47, 27, 2.1}, {0.17, 74, 1.3}}},      // I_IgA
    {{{0.67, 120, 7.1}, {0.33, 306, 5.7}, {0.04, 442, 0.82}}},  // i_IgM
    {},                                                         // I_CEA
}};

// Value of curve (art, typ) at albQ, in extended precision; 0 when albQ is not above 0.
long double Get_ALBQ(IGX_art art, IGX_Typ typ, long double albQ);

// The fixed curves of the diagram, with their own constants and no guard: q = 0 and negative q
// are evaluated like any other value. u = upper limit, l = lower limit.
double FIgGu(double q);
double FIgGl(double q);
double FIgAu(double q);
double FIgAl(double q);
double FIgMu(double q);
double FIgMl(double q);
double FCEAu(double q);  // the IgA upper curve

// Upper limit of the albumin quotient for an age in years: steps for infants, from 5 years on
// PAge / 15 + 4. `Faktor` (the puncture-site factor) does not enter the result.
double altersfaktor(double PAge, double Faktor);

// The age last read from the age box: PAge as read (0 when none), age_qalb the same but never
// below 8 (the diagram draws with it).
struct AgeState {
  double PAge = 0;
  double age_qalb = 0;
};

// Reads an age box text as a whole number: blanks around it are ignored; empty text or text
// that is not a whole number reads as 0.
long ReadWholeNumber(std::string_view text);

// Reads the age box text into `state` and returns age_qalb.
double set_age(AgeState& state, std::string_view age_text);

}  // namespace vantora
