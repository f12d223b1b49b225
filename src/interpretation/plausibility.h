// Hints that a case's values may not fit together: shown beside the results on the work area and
// on the report, never in the way of storing or reporting.
#pragma once

#include <string>
#include <vector>

#include "core/record.h"
#include "core/rule_sets.h"

namespace vantora {

struct PlausibilityLimits {
  double erythrocytes = 500;  // per µl of CSF, above which blood contamination is suggested
  double normal_cells = 4;    // per µl: the highest normal cell count
  // The laboratory's rules, for a case that records none of its own: an infant's albumin limit
  // lies above 25, and a quotient within it is no severe barrier dysfunction.
  RuleSet rules = DefaultRuleSet();
};

// The hints for one case, in a fixed order:
//  - an Ig quotient below the lower curve of its class at the case's albumin quotient (a sample
//    mix-up, or CSF and serum not taken at the same time);
//  - puncture and serum draw more than 24 hours apart;
//  - erythrocytes above the limit (blood in the CSF raises the quotients);
//  - an albumin quotient above 25 (and above the age limit) with a normal cell count;
//  - no puncture date and time; dates that cannot be right (the puncture before the birth, a
//    patient of 120 years or more, a birth, puncture or serum draw in the future).
// Each is one sentence; none when all is well.
std::vector<std::string> PlausibilityHints(const Record& r, const PlausibilityLimits& limits = {});

// Whether a case is one to give hints for: a laboratory's own case with an albumin value. The
// examples and teaching cases carry no sample data, and a record without values has nothing to
// check yet; both would only collect the missing-date hint.
bool TakesPlausibilityHints(const Record& r);

}  // namespace vantora
