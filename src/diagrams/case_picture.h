// Case pictures of the teaching library: the Ig quotient diagram with one to a few case points
// (a time course, two patients), each with a short label, drawn from a table of illustrative
// values. Pure: text in, document text out.
//
// A picture carries several points, so its texts are placed where they stay readable: each
// point's number beside its own point, the legend where no point, curve or line runs, and the
// drop lines stop short of the axis labels and titles instead of running through them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/analytes.h"
#include "core/result.h"

namespace vantora {

struct CasePoint {
  std::string label;  // a few characters, named in the legend
  double age = 0;
  double q_alb = 0, q_igg = 0, q_iga = 0, q_igm = 0;  // x1000
};

// Picture name -> its points, in table order.
using CasePictureTable = std::map<std::string, std::vector<CasePoint>, std::less<>>;

// Reads the table "picture,label,age,QAlb,QIgG,QIgA,QIgM" (header row first, '.' decimals).
// Errors name the line that is not usable.
Result<CasePictureTable> ParseCasePictures(std::string_view csv);

// Where a picture puts its points, lines and texts, in the units of the Ig diagram's document
// (x to the right, y down). Boxes are the room a text or marker takes.
struct PictureBox {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
struct PictureLayout {
  struct Mark {
    std::size_t point;  // index into the points
    IGX_art panel;
    std::int64_t x, y;  // the point's centre
    PictureBox marker;  // the square or circle
    PictureBox number;  // its number, written beside it
  };
  struct Line {  // a horizontal or vertical drop line
    std::int64_t x0, y0, x1, y1;
  };
  std::vector<Mark> marks;  // point by point, IgG, IgA, IgM each
  std::vector<Line> lines;
  PictureBox legend;  // empty when no point has a label
};
PictureLayout LayOutCasePicture(const std::vector<CasePoint>& points);

// The texts of the base drawing and the axis titles that lines and labels keep clear of.
std::vector<PictureBox> FixedTextBoxes();

// The document of a picture: the Ig diagram's curves with the age limit of the first point's
// age, every point (the first as a square, the others as circles) with its drop lines and its
// number, and a legend of the labels.
std::string CasePictureDocument(const std::vector<CasePoint>& points);

}  // namespace vantora
