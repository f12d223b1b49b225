#include "core/limits.h"

#include <cmath>
#include <limits>

#include "core/text.h"

namespace vantora {

namespace {

long double Curve(const CurveCoefficients& k, long double q) {
  return k.a * std::sqrt(q * q + k.b) - k.c;
}

double FixedCurve(double a, double b, double c, double q) {
  return static_cast<double>(Curve({a, b, c}, q));
}

}  // namespace

double PunctureSiteFactor(std::int32_t site) {
  switch (site) {
    case kLumbar:
      return 1.0;
    case kCisternal:
      return 0.65;
    case kVentricular:
      return 0.4;
    default:
      return 0.0;
  }
}

long double RoundToWhole(long double v) {
  // From 2^63 on a long double has no fraction bits, so adding and taking away 2^63 rounds by
  // the default mode: to nearest, ties to even. Same result as nearbyintl, without its cost of
  // saving and restoring the floating-point environment on every call.
  static_assert(std::numeric_limits<long double>::digits == 64, "needs the 64-bit mantissa");
  constexpr long double kTwo63 = 9223372036854775808.0L;
  if (!(std::fabs(v) < kTwo63)) return v;  // already whole, or not a number
  return v >= 0 ? (v + kTwo63) - kTwo63 : -((-v + kTwo63) - kTwo63);
}

long double Get_ALBQ(IGX_art art, IGX_Typ typ, long double albQ) {
  if (!(albQ > 0)) return 0;
  return Curve(i_arr[art][typ], albQ);
}

double FIgGu(double q) { return FixedCurve(0.93, 6, 1.7, q); }
double FIgGl(double q) { return FixedCurve(0.33, 2, 0.3, q); }
double FIgAu(double q) { return FixedCurve(0.77, 23, 3.1, q); }
double FIgAl(double q) { return FixedCurve(0.17, 74, 1.3, q); }
double FIgMu(double q) { return FixedCurve(0.67, 120, 7.1, q); }
double FIgMl(double q) { return FixedCurve(0.04, 442, 0.82, q); }
double FCEAu(double q) { return FixedCurve(0.77, 23, 3.1, q); }

double altersfaktor(double PAge, double /*Faktor*/) {
  // The steps compare against the double constants: altersfaktor(0.6) is 4.
  if (PAge <= 0) return 8;
  if (PAge < 0.05) return 28;
  if (PAge < 0.32) return 15;
  if (PAge < 0.5) return 10;
  if (PAge < 0.6) return 5;
  if (PAge < 5) return 4;
  return static_cast<double>(static_cast<long double>(PAge) / 15 + 4);
}

long ReadWholeNumber(std::string_view text) { return ParseWhole32(text).value_or(0); }

double set_age(AgeState& state, std::string_view age_text) {
  const double age = static_cast<double>(ReadWholeNumber(age_text));
  state.PAge = age;
  state.age_qalb = age < 8 ? 8 : age;
  return state.age_qalb;
}

}  // namespace vantora
