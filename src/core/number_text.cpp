#include "core/number_text.h"

#include <cmath>
#include <cstdio>

#include "core/limits.h"

namespace vantora {

std::string FormatFixed(double v, int decimals) {
  if (!std::isfinite(v)) return "";
  if (decimals < 0) decimals = 0;
  if (decimals > 6) decimals = 6;
  long double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const long double scaled = RoundToWhole(static_cast<long double>(v) * scale);
  char buf[400];  // %Lf of the largest double has some 310 digits
  // Adding +0 turns a rounded -0 into 0: "-0.0" is no number a box shows.
  std::snprintf(buf, sizeof buf, "%.*Lf", decimals, scaled / scale + 0.0L);
  return buf;
}

}  // namespace vantora
