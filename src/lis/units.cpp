#include "lis/units.h"

#include <optional>
#include <string>

#include "core/record.h"
#include "core/text.h"

namespace vantora::lis {
namespace {

enum class Kind { kMassPerVolume, kCountPerVolume, kAmountPerVolume, kRatio, kYears };

struct UnitDef {
  std::string_view spelling;  // UCUM, compared without regard to case
  Kind kind;
  int exponent;  // the unit is 10^exponent of its kind's base (g/L, /L, mol/L, 1)
};

// Every unit taken. Each is a power of ten of its kind's base, so a conversion only moves the
// decimal point.
constexpr UnitDef kUnits[] = {
    {"g/L", Kind::kMassPerVolume, 0},
    {"g/dL", Kind::kMassPerVolume, 1},
    {"mg/mL", Kind::kMassPerVolume, 0},
    {"mg/L", Kind::kMassPerVolume, -3},
    {"mg/dL", Kind::kMassPerVolume, -2},
    {"ug/mL", Kind::kMassPerVolume, -3},
    {"ug/dL", Kind::kMassPerVolume, -5},
    {"ug/L", Kind::kMassPerVolume, -6},
    {"ng/mL", Kind::kMassPerVolume, -6},
    {"/L", Kind::kCountPerVolume, 0},
    {"/mL", Kind::kCountPerVolume, 3},
    {"/uL", Kind::kCountPerVolume, 6},
    {"/mm3", Kind::kCountPerVolume, 6},
    {"/nL", Kind::kCountPerVolume, 9},
    {"10*6/L", Kind::kCountPerVolume, 6},
    {"10*9/L", Kind::kCountPerVolume, 9},
    {"10*3/uL", Kind::kCountPerVolume, 9},
    {"10*12/L", Kind::kCountPerVolume, 12},
    {"mol/L", Kind::kAmountPerVolume, 0},
    {"mmol/L", Kind::kAmountPerVolume, -3},
    {"umol/L", Kind::kAmountPerVolume, -6},
    {"nmol/L", Kind::kAmountPerVolume, -9},
    {"1", Kind::kRatio, 0},
    {"%", Kind::kRatio, -2},
    {"10*-3", Kind::kRatio, -3},
    {"10*-6", Kind::kRatio, -6},
    {"a", Kind::kYears, 0},  // the year, of an age
};

// The unit as the table spells it: annotations out, micro as u, 10^ as 10*. A unit that was
// only an annotation ({ratio}) is the unit 1.
std::string Canonical(std::string_view unit) {
  std::string out;
  int depth = 0;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    const char c = unit[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}' && depth > 0) {
      --depth;
    } else if (depth > 0) {
      continue;
    } else if (unit.substr(i, 2) == "\xC2\xB5" || unit.substr(i, 2) == "\xCE\xBC") {
      out += 'u';  // micro sign U+00B5, Greek small mu U+03BC
      ++i;
    } else if (c == '^' && !out.empty() && out.back() == '0') {
      out += '*';
    } else if (c != ' ') {
      out += c;
    }
  }
  return out.empty() ? std::string("1") : out;
}

const UnitDef* FindUnit(std::string_view unit) {
  const std::string canonical = Canonical(unit);
  for (const UnitDef& u : kUnits)
    if (EqualsIgnoringCase(u.spelling, canonical)) return &u;
  return nullptr;
}

// `value` times 10^shift, read from the text with the point moved: exact to the digits given.
std::optional<double> Shifted(std::string_view value, int shift) {
  const std::string_view t = TrimSpace(value);
  if (!ParseDecimal(t)) return std::nullopt;
  const std::size_t e = t.find_first_of("eE");
  long long exponent = shift;
  if (e != std::string_view::npos) {
    const std::optional<std::int32_t> given = ParseWhole32(t.substr(e + 1));
    if (!given) return std::nullopt;
    exponent += *given;
  }
  return ParseDecimal(std::string(t.substr(0, e)) + "e" + std::to_string(exponent));
}

}  // namespace

std::string QuotedReceived(std::string_view text) { return CellForMessage(TrimSpace(text)); }

Result<double> ConvertToStoredUnit(std::string_view value, std::string_view unit,
                                   std::string_view stored_unit) {
  const auto refused = [](std::string why) { return Error{ErrorCode::kInvalidInput, why}; };
  if (TrimSpace(unit).empty()) return refused("no unit is given (OBX-6)");
  const UnitDef* from = FindUnit(TrimSpace(unit));
  if (!from) return refused("the unit " + QuotedReceived(unit) + " is not known here");
  const UnitDef* to = FindUnit(stored_unit);
  if (!to) return refused("the stored unit '" + std::string(stored_unit) + "' is not known");
  if (from->kind != to->kind)
    return refused("the unit " + QuotedReceived(unit) + " does not convert to " +
                   std::string(stored_unit));
  const std::optional<double> v = Shifted(value, from->exponent - to->exponent);
  if (!v) return refused(QuotedReceived(value) + " is not a number");
  return *v == 0 ? 0.0 : *v;
}

}  // namespace vantora::lis
