// The FLC-kappa diagram: QKappa over QAlb, both log10, over the base drawing FLCK, which already
// holds the three reference curves. The only generated part is the case point with its drop
// lines. Quotients are on the x1000 scale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diagrams/box_text.h"
#include "diagrams/geometry.h"

namespace vantora {

// Style of the filled markers as the page draws them.
inline constexpr std::string_view kFlckBlackStyle =
    "fill:black;stroke:black;stroke-width:5;opacity:1.0";
// Style of the outlined markers (kinds 1, 4, 5, 7), in place of the given one.
inline constexpr std::string_view kFlckWhiteStyle =
    "fill:white;stroke:black;stroke-width:5;opacity:1.0";

// The FLC-kappa builder: holds the scale values, computed once when it is made, and writes the
// case point. A plain object; one instance serves the whole run.
class TFLCKForm {
 public:
  TFLCKForm();  // computes y_scale, x_scale and y_shift

  const FlckScale& scale() const { return scale_; }

  // The case point at (QALB, QFLCK): with `Linien` the drop lines to the bottom and left frame
  // edges, then the marker of kind `Art` and size `Groesse` (0 and 1 circles, 2 to 5 triangles,
  // 6 and 7 squares; other kinds and sizes of 0 or below draw no marker). `Color` is the style
  // of the filled kinds 0 and 6.
  std::string ShowPoint(double QFLCK, double QALB, std::int64_t Groesse, std::int32_t Art,
                        std::string_view Color, bool Linien) const;

 private:
  FlckScale scale_;
};

// The texts that the page's boxes display when the FLC-kappa page is drawn.
struct FlckBoxTexts {
  std::string_view FLCK_Q;
  std::string_view Alb_Q;
};

// The page builder's pure part: base drawing, the case point when both quotients are at least
// 0.01, then "</svg>"; CR LF after each entry. `pgr_a` and `Ptyp_a` are the marker settings the
// Ig page last read (0 before its first drawing); the marker is drawn pgr_a * 10 units large.
std::string Show_FLCKDiagram(const TFLCKForm& form, const FlckBoxTexts& boxes,
                             const NumberLocale& locale, std::int32_t pgr_a, std::int32_t Ptyp_a);

}  // namespace vantora
