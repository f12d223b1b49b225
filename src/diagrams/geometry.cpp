#include "diagrams/geometry.h"

#include <cmath>

#include "core/limits.h"

namespace vantora {

namespace {

// Holds a whole-numbered value inside the coordinate range; NaN becomes 0.
std::int64_t HoldWhole(long double whole) {
  if (std::isnan(whole)) return 0;
  if (whole > kCoordinateLimit) return kCoordinateLimit;
  if (whole < -kCoordinateLimit) return -kCoordinateLimit;
  return static_cast<std::int64_t>(whole);
}

}  // namespace

double wert_dot_x(double we, IGX_art /*IGX*/) {
  // Written as "not >= 1.5" so that a NaN lands on the clamp too.
  if (!(we >= 1.5)) we = 1.5;
  return 1200 / std::log10(150.0) * std::log10(we) - 50;
}

double wert_dot_y(double we, IGX_art IGX) {
  if (!(we >= 0.3)) we = 0.3;
  // The divisor is log10(170) + 0.6: Q = 170 lies exactly 1000 units above the baseline.
  return (Offset_y[IGX] + 50) - (std::log10(we) + 0.6) * 1000 / (std::log10(170.0) + 0.6);
}

std::int64_t Coordinate(long double v) { return HoldWhole(RoundToWhole(v)); }

std::int64_t Coordinate(double v) {
  // A drawing writes some 60,000 coordinates. llrint rounds in the integer unit by the current
  // rounding mode, which is the same rule as RoundToWhole (nearest, ties to even) and exact for
  // every double of that size (below 2^52); the rest (and NaN) takes the general path.
  if (std::fabs(v) <= kCoordinateLimit) return std::llrint(v);
  return Coordinate(static_cast<long double>(v));
}

FlckScale ComputeFlckScale() {
  FlckScale s;
  s.y_scale = 20000 / std::log10(2000.0) * 0.7;
  s.x_scale = 9000 / std::log10(200.0);
  s.y_shift = static_cast<std::int32_t>(Coordinate(std::log10(1.9) * s.y_scale));
  return s;
}

std::int64_t FlckX(const FlckScale& s, double q_alb) {
  return 2000 + Coordinate(std::log10(q_alb) * s.x_scale);
}

std::int64_t FlckPointY(const FlckScale& s, double q_kappa) {
  return 20000 + s.y_shift - HoldWhole(std::trunc(std::log10(q_kappa) * s.y_scale));
}

std::int64_t FlckTickY(const FlckScale& s, double q_kappa) {
  return 20000 + s.y_shift - Coordinate(std::log10(q_kappa) * s.y_scale);
}

}  // namespace vantora
