// Units of received results: a value with the unit a sender gives, brought to the unit the
// record stores (codes.h, ResultCode::ucum).
//
// Units are read as UCUM writes them, with the variants laboratory systems send: any letter
// case (mg/dl, MG/DL), the micro sign or Greek mu for u (µl, μl), 10^6 for 10*6, and
// annotations in braces left out ({cells}/uL is /uL). Only conversions that are a power of ten
// are made — mass per volume, counts per volume, amount per volume, ratios; an age in years
// (a) only as it is — so that a value is exact: the decimal point of the received text is
// moved, 2.35 mg/dL becomes 23.5 mg/L as a person would write it. Nothing is converted across kinds
// (mg/dL of lactate to mmol/L would need a molar mass): such a unit is refused, as is a unit not
// known here.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace vantora::lis {

// The number `value` (a decimal text: sign, digits, point) given in `unit`, as a number in
// `stored_unit`. Error (kInvalidInput) with the reason: no unit, a unit not known here, or one
// of another kind than `stored_unit`; a value that is no number.
Result<double> ConvertToStoredUnit(std::string_view value, std::string_view unit,
                                   std::string_view stored_unit);

// A received text as a reason shows it: trimmed, then as every message quotes a value
// (CellForMessage: cut to its first 40 characters, control characters escaped), so that a
// garbled value of a megabyte makes a reason of one printable line.
std::string QuotedReceived(std::string_view text);

}  // namespace vantora::lis
