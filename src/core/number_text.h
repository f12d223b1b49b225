// Numbers as the program shows them: on the pages, in the diagrams' box texts, in reports,
// interpretation texts and every export that prints a rounded value.
#pragma once

#include <string>

namespace vantora {

// `v` with `decimals` places (0 to 6) and '.' as separator. The number is taken as its shortest
// decimal text (what was typed: 2.675 is "2.675", not the binary value just below it) and a
// half is rounded away from zero, as by hand: 4.25 shows 4.3, 2.675 with two places 2.68, an
// index 1.4999999999999998 with two places 1.50. "" for a non-finite value; never "-0.0".
//
// Every rounded number a user reads goes through here, so a quotient reads the same on the
// page, in its diagram, in the report and in an export, and a decision taken on the printed
// value (see ShownValue) agrees with the text.
std::string FormatFixed(double v, int decimals);

// The value a reader sees when `v` is printed with `decimals` places: FormatFixed read back.
double ShownValue(double v, int decimals);

// The shortest text that reads back as `v` ("0.93", "6", "6.1"); "" for a non-finite value.
std::string FormatShortest(double v);

}  // namespace vantora
