// Coordinates of the two quotient diagrams, in the user units of their documents.
//
// Ig quotient diagram: view box 0 0 1200 3400 (0.1 mm a unit), three 1100 x 1100 panels stacked
// for IgG, IgA and IgM, log10 axes, QAlb across and the panel's Ig quotient up. FLC-kappa
// diagram: view box 0 0 12000 22000, plot frame x 2000..10511, y 7182..20000, log10 axes.
// All quotients are on the x1000 scale. Nothing here clips: values above a scale map outside
// the frame, and such coordinates are written as they are.
#pragma once

#include <array>
#include <cstdint>

#include "core/analytes.h"

namespace vantora {

// Panel offsets of the Ig diagram by IGX_art; the baseline of a panel is Offset_y[panel] + 50.
// I_CEA has no panel and keeps 0.
inline constexpr std::array<std::int32_t, kIgxArtCount> Offset_y = {0, 0, 1100, 2200, 3300, 0};

// x of the albumin quotient `we`; values below 1.5 (and NaN) are drawn at 1.5. Unrounded.
double wert_dot_x(double we, IGX_art IGX);
// y of the Ig quotient `we` in panel IGX; values below 0.3 (and NaN) are drawn at 0.3. Unrounded.
double wert_dot_y(double we, IGX_art IGX);

// The integer written for a computed coordinate: nearest whole number, a tie to the even
// neighbour. NaN gives 0, and the result is held within +-kCoordinateLimit, which no finite
// quotient reaches, so an infinite input cannot overflow what is added to it.
inline constexpr std::int64_t kCoordinateLimit = 1'000'000'000'000'000;
std::int64_t Coordinate(double v);
std::int64_t Coordinate(long double v);  // for sums kept exact before rounding

// The FLC-kappa scale values, computed once (TFLCKForm's creation) and constant afterwards.
struct FlckScale {
  double y_scale = 0;        // 20000 / log10(2000) * 0.7 user units per decade
  double x_scale = 0;        // 9000 / log10(200)
  std::int32_t y_shift = 0;  // Round(log10(1.9) * y_scale) = 1182
};
FlckScale ComputeFlckScale();

// FLC-kappa x of QAlb: 2000 + Round(log10(QAlb) * x_scale).
std::int64_t FlckX(const FlckScale& s, double q_alb);
// FLC-kappa y of QKappa for points and curves: 20000 + y_shift - Trunc(log10(Q) * y_scale).
std::int64_t FlckPointY(const FlckScale& s, double q_kappa);
// FLC-kappa y of QKappa for the axis ticks: the same with Round in place of Trunc.
std::int64_t FlckTickY(const FlckScale& s, double q_kappa);

}  // namespace vantora
