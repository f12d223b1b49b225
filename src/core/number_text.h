// Numbers as the program shows them: a fixed number of decimals, rounded by the system's rule.
#pragma once

#include <string>

namespace vantora {

// `v` with `decimals` places (0 to 6) and '.' as separator, rounded by RoundToWhole (to the
// nearest, a tie to the even neighbour); how a box shows a number. "" for a non-finite value.
std::string FormatFixed(double v, int decimals);

}  // namespace vantora
