// The diagrams of a stored record, drawn as the work pages draw them: from the texts the boxes
// show for the record (quotients with one decimal, the age as a whole number) and with the
// program's default marker, a square of size 50. For everything that draws a record outside
// the pages: vantora-cli svg, the printable report and the diagram export.
//
// Quotients are on the x1000 scale. Pure: no I/O.
#pragma once

#include <string>

#include "core/record.h"
#include "core/rule_sets.h"
#include "core/text.h"
#include "diagrams/FLCK_Grafik.h"
#include "diagrams/ig_diagram.h"

namespace vantora {

// The texts the page's boxes show for a record: the five quotients with one decimal ("0.0" when
// empty) and the age as a whole number ("" when empty).
struct RecordBoxTexts {
  std::string alb_q, igg_q, iga_q, igm_q, flck_q, age;

  // Views as the two page builders read them; valid while this object lives unchanged.
  IgBoxTexts Ig() const;
  FlckBoxTexts Flck() const;
};
RecordBoxTexts BoxTextsOf(const Record& r);

// The finished documents (CR LF lines, XML declaration and DOCTYPE included) as the Ig and the
// FLC-kappa page show them for the record. The Ig diagram draws its age line under the rules of
// the case (RulesOfCase, `lab` for a case evaluated now).
std::string IgDocumentOf(const Record& r, const RuleSet& lab = DefaultRuleSet());
std::string FlckDocumentOf(const Record& r, const TFLCKForm& form);

}  // namespace vantora
