#include "diagrams/record_diagrams.h"

#include "core/entry.h"

namespace vantora {

namespace {

// The boxes' numbers are read back with '.', as FormatFixed writes them.
constexpr NumberLocale kBoxLocale{'.'};

}  // namespace

IgBoxTexts RecordBoxTexts::Ig() const {
  // The point-type and point-size texts are empty in this system: the square of size 50.
  return IgBoxTexts{alb_q, igg_q, iga_q, igm_q, flck_q, age, "", ""};
}

FlckBoxTexts RecordBoxTexts::Flck() const { return FlckBoxTexts{flck_q, alb_q}; }

RecordBoxTexts BoxTextsOf(const Record& r) {
  const EntryBoxes shown = BoxesShowing(r);
  return RecordBoxTexts{FormatFixed(shown.alb.q, 1),  FormatFixed(shown.igg.q, 1),
                        FormatFixed(shown.iga.q, 1),  FormatFixed(shown.igm.q, 1),
                        FormatFixed(shown.flck.q, 1), shown.age_text};
}

std::string IgDocumentOf(const Record& r, const RuleSet& lab) {
  const RecordBoxTexts texts = BoxTextsOf(r);
  return Show_IgDiagram(texts.Ig(), kBoxLocale, RulesOfCase(r, lab).rules).document;
}

std::string FlckDocumentOf(const Record& r, const TFLCKForm& form) {
  const RecordBoxTexts texts = BoxTextsOf(r);
  // The FLC-kappa page draws with the marker settings the Ig page read: a square of 50.
  const IgReading marker = ReadIgBoxes(texts.Ig(), kBoxLocale);
  return Show_FLCKDiagram(form, texts.Flck(), kBoxLocale, marker.pgr_a, marker.Ptyp_a);
}

}  // namespace vantora
