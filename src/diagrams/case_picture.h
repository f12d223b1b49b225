// Case pictures of the teaching library: the Ig quotient diagram with one to a few case points
// (a time course, two patients), each with a short label, drawn from a table of illustrative
// values. Pure: text in, document text out.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vantora {

struct CasePoint {
  std::string label;  // a few characters, written beside the point in each panel
  double age = 0;
  double q_alb = 0, q_igg = 0, q_iga = 0, q_igm = 0;  // x1000
};

// Picture name -> its points, in table order.
using CasePictureTable = std::map<std::string, std::vector<CasePoint>, std::less<>>;

// Reads the table "picture,label,age,QAlb,QIgG,QIgA,QIgM" (header row first, '.' decimals).
// Errors name the line that is not usable.
Result<CasePictureTable> ParseCasePictures(std::string_view csv);

// The document of a picture: the Ig diagram of the first point (with the age limit of its age),
// the further points as circles, and every label.
std::string CasePictureDocument(const std::vector<CasePoint>& points);

}  // namespace vantora
