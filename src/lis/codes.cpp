/*
 * Holds the one table that ties each case-record field to its LOINC code where one is given, its
 * display text, specimen, UCUM unit and value kind, and whether a sender may deliver it, and
 * offers lookups over that table. ResultCodes hands the whole table to the writers in its stored
 * order, and CodeOfField finds an entry by exact field name. CodeOfReceived resolves an incoming
 * code and coding system, consulting the laboratory's own mapping before LOINC and the program's
 * own system. Every lookup returns a pointer into the static table, so the result stays valid for
 * the life of the program.
 */
#include "lis/codes.h"

#include "core/text.h"

namespace vantora::lis {
namespace {

// Entry order is the order the writers emit and also the search order of both lookups, so when two
// entries could match a received code, the earlier one wins. Measured values and the CSF/serum
// quotients, the antibody-specific ones included, have input true. Limits, intrathecal fractions
// and indices have input false. An empty loinc means the entry is exchanged only under the
// program's own system, whose code is the field name.
constexpr ResultCode kCodes[] = {
    {"ALB_C", "1746-7", "Albumin [Mass/volume] in Cerebral spinal fluid", Specimen::kCsf, "mg/L",
     ValueKind::kMeasured, true},
    {"ALB_S", "1751-7", "Albumin [Mass/volume] in Serum or Plasma", Specimen::kSerum, "g/L",
     ValueKind::kMeasured, true},
    {"IGG_C", "2464-6", "IgG [Mass/volume] in Cerebral spinal fluid", Specimen::kCsf, "mg/L",
     ValueKind::kMeasured, true},
    {"IGG_S", "2465-3", "IgG [Mass/volume] in Serum or Plasma", Specimen::kSerum, "g/L",
     ValueKind::kMeasured, true},
    {"IGA_C", "2457-0", "IgA [Mass/volume] in Cerebral spinal fluid", Specimen::kCsf, "mg/L",
     ValueKind::kMeasured, true},
    {"IGA_S", "2458-8", "IgA [Mass/volume] in Serum or Plasma", Specimen::kSerum, "g/L",
     ValueKind::kMeasured, true},
    {"IGM_C", "2471-1", "IgM [Mass/volume] in Cerebral spinal fluid", Specimen::kCsf, "mg/L",
     ValueKind::kMeasured, true},
    {"IGM_S", "2472-9", "IgM [Mass/volume] in Serum or Plasma", Specimen::kSerum, "g/L",
     ValueKind::kMeasured, true},
    {"FLCK_C", "", "Kappa free light chains [Mass/volume] in Cerebral spinal fluid", Specimen::kCsf,
     "mg/L", ValueKind::kMeasured, true},
    {"FLCK_S", "36916-5", "Kappa free light chains [Mass/volume] in Serum", Specimen::kSerum,
     "mg/L", ValueKind::kMeasured, true},
    {"Cell_Count", "26465-5", "Leukocytes [#/volume] in Cerebral spinal fluid", Specimen::kCsf,
     "/uL", ValueKind::kMeasured, true},
    {"CSF_ERY", "26454-9", "Erythrocytes [#/volume] in Cerebral spinal fluid", Specimen::kCsf,
     "/uL", ValueKind::kMeasured, true},
    {"TP", "2880-3", "Protein [Mass/volume] in Cerebral spinal fluid", Specimen::kCsf, "mg/L",
     ValueKind::kMeasured, true},
    {"Lactat", "2520-5", "Lactate [Moles/volume] in Cerebral spinal fluid", Specimen::kCsf,
     "mmol/L", ValueKind::kMeasured, true},
    // The patient's age in whole years at the puncture, which the albumin limit follows: a
    // receiver without the date of birth still evaluates the case as it was.
    {"AGE", "30525-0", "Age", Specimen::kPair, "a", ValueKind::kMeasured, true},
    {"ALB_Q", "1756-6", "Albumin CSF/serum quotient", Specimen::kPair, "10*-3",
     ValueKind::kQuotient, true},
    {"IGG_Q", "", "IgG CSF/serum quotient", Specimen::kPair, "10*-3", ValueKind::kQuotient, true},
    {"IGA_Q", "", "IgA CSF/serum quotient", Specimen::kPair, "10*-3", ValueKind::kQuotient, true},
    {"IGM_Q", "", "IgM CSF/serum quotient", Specimen::kPair, "10*-3", ValueKind::kQuotient, true},
    {"FLCK_Q", "", "Kappa free light chains CSF/serum quotient", Specimen::kPair, "10*-3",
     ValueKind::kQuotient, true},
    {"ALB_LIM", "", "Albumin CSF/serum quotient, upper reference limit for age", Specimen::kPair,
     "10*-3", ValueKind::kLimit, false},
    {"IGG_LIM", "", "IgG CSF/serum quotient, upper reference limit (QLim)", Specimen::kPair,
     "10*-3", ValueKind::kLimit, false},
    {"IGA_LIM", "", "IgA CSF/serum quotient, upper reference limit (QLim)", Specimen::kPair,
     "10*-3", ValueKind::kLimit, false},
    {"IGM_LIM", "", "IgM CSF/serum quotient, upper reference limit (QLim)", Specimen::kPair,
     "10*-3", ValueKind::kLimit, false},
    {"FLCK_LIM", "", "Kappa free light chains CSF/serum quotient, upper reference limit (QLim)",
     Specimen::kPair, "10*-3", ValueKind::kLimit, false},
    {"IGG_IF", "", "IgG intrathecal fraction", Specimen::kPair, "%", ValueKind::kFraction, false},
    {"IGA_IF", "", "IgA intrathecal fraction", Specimen::kPair, "%", ValueKind::kFraction, false},
    {"IGM_IF", "", "IgM intrathecal fraction", Specimen::kPair, "%", ValueKind::kFraction, false},
    {"FLCK_IF", "", "Kappa free light chains intrathecal fraction", Specimen::kPair, "%",
     ValueKind::kFraction, false},
    {"IGG_INDEX", "14117-6", "IgG index in Serum and CSF", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"FLCK_INDEX", "", "Kappa free light chain index (Q kappa / QAlb)", Specimen::kPair, "1",
     ValueKind::kIndex, false},
    {"MEASLES_QSpec", "", "Measles virus specific antibody CSF/serum quotient", Specimen::kPair,
     "10*-3", ValueKind::kQuotient, true},
    {"RUBELLA_QSpec", "", "Rubella virus specific antibody CSF/serum quotient", Specimen::kPair,
     "10*-3", ValueKind::kQuotient, true},
    {"VZV_QSpec", "", "Varicella zoster virus specific antibody CSF/serum quotient",
     Specimen::kPair, "10*-3", ValueKind::kQuotient, true},
    {"HSV_QSpec", "", "Herpes simplex virus specific antibody CSF/serum quotient", Specimen::kPair,
     "10*-3", ValueKind::kQuotient, true},
    {"EBV_QSpec", "", "Epstein-Barr virus specific antibody CSF/serum quotient", Specimen::kPair,
     "10*-3", ValueKind::kQuotient, true},
    {"CMV_QSpec", "", "Cytomegalovirus specific antibody CSF/serum quotient", Specimen::kPair,
     "10*-3", ValueKind::kQuotient, true},
    {"Borrelia_IgG_QSpec", "", "Borrelia IgG specific antibody CSF/serum quotient", Specimen::kPair,
     "10*-3", ValueKind::kQuotient, true},
    {"Borrelia_IgM_QSpec", "", "Borrelia IgM specific antibody CSF/serum quotient", Specimen::kPair,
     "10*-3", ValueKind::kQuotient, true},
    {"TP_IgG_QSpec", "", "Treponema pallidum IgG specific antibody CSF/serum quotient",
     Specimen::kPair, "10*-3", ValueKind::kQuotient, true},
    {"TP_IgM_QSpec", "", "Treponema pallidum IgM specific antibody CSF/serum quotient",
     Specimen::kPair, "10*-3", ValueKind::kQuotient, true},
    {"FSME_IgG_QSpec", "", "TBE virus IgG specific antibody CSF/serum quotient", Specimen::kPair,
     "10*-3", ValueKind::kQuotient, true},
    {"FSME_IgM_QSpec", "", "TBE virus IgM specific antibody CSF/serum quotient", Specimen::kPair,
     "10*-3", ValueKind::kQuotient, true},
    {"Zusatz_IgG_QSpec", "", "Additional antibody IgG specific antibody CSF/serum quotient",
     Specimen::kPair, "10*-3", ValueKind::kQuotient, true},
    {"Zusatz_IgM_QSpec", "", "Additional antibody IgM specific antibody CSF/serum quotient",
     Specimen::kPair, "10*-3", ValueKind::kQuotient, true},
    {"MEASLES_AI", "", "Measles virus antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"RUBELLA_AI", "", "Rubella virus antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"VZV_AI", "", "Varicella zoster virus antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"HSV_AI", "", "Herpes simplex virus antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"EBV_AI", "", "Epstein-Barr virus antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"CMV_AI", "", "Cytomegalovirus antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"Borrelia_IgG_AI", "", "Borrelia IgG antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"Borrelia_IgM_AI", "", "Borrelia IgM antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"TP_IgG_AI", "", "Treponema pallidum IgG antibody index", Specimen::kPair, "1",
     ValueKind::kIndex, false},
    {"TP_IgM_AI", "", "Treponema pallidum IgM antibody index", Specimen::kPair, "1",
     ValueKind::kIndex, false},
    {"FSME_IgG_AI", "", "TBE virus IgG antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"FSME_IgM_AI", "", "TBE virus IgM antibody index", Specimen::kPair, "1", ValueKind::kIndex,
     false},
    {"Zusatz_IgG_AI", "", "Additional antibody IgG antibody index", Specimen::kPair, "1",
     ValueKind::kIndex, false},
    {"Zusatz_IgM_AI", "", "Additional antibody IgM antibody index", Specimen::kPair, "1",
     ValueKind::kIndex, false},
};

}  // namespace

// The span views the constexpr array directly, so nothing is copied and its size always follows
// the table.
std::span<const ResultCode> ResultCodes() { return kCodes; }

// This is a linear scan with a case-sensitive comparison: "alb_c" finds nothing, while "ALB_C"
// returns its entry.
const ResultCode* CodeOfField(std::string_view field) {
  for (const ResultCode& c : kCodes)
    if (c.field == field) return &c;
  return nullptr;
}

// Example: code "1756-6" with system "LN" returns the ALB_Q entry. Code "alb_q" with system
// "99VAN" also returns it, through the case-insensitive field comparison. Code "1756-6" with
// system "99VAN" returns nullptr, because under that system only field names are compared.
const ResultCode* CodeOfReceived(std::string_view code, std::string_view system,
                                 const std::map<std::string, std::string>& local_codes) {
  // An empty code matches nothing, and the local list is never consulted for it.
  if (code.empty()) return nullptr;
  // The laboratory's own list first: a lab that maps a code means that mapping.
  if (auto it = local_codes.find(std::string(code)); it != local_codes.end()) {
    // The key is matched exactly, but the field name it maps to is compared ignoring case, so a
    // mapping to "alb_q" still reaches ALB_Q.
    for (const ResultCode& c : kCodes)
      if (EqualsIgnoringCase(c.field, it->second)) return &c;
    // A mapped code whose field is not in the table yields nullptr without falling back to LOINC
    // or the own system, so a local mapping always overrides them.
    return nullptr;
  }
  // An empty system lets both branches below try the code. A system that is neither LOINC nor the
  // own one, under either naming, leaves both flags false, and the loop then finds nothing.
  const bool loinc_system = system.empty() || system == kLoincHl7 || system == kLoincSystem;
  const bool own_system = system.empty() || system == kOwnHl7 || system == kOwnSystem;
  // Each entry is tested as LOINC and then by field name before the next entry is tried, so table
  // order, not the kind of match, decides between candidates. Entries with an empty loinc are
  // skipped in the LOINC test, so a received code never matches them that way.
  for (const ResultCode& c : kCodes) {
    if (loinc_system && !c.loinc.empty() && c.loinc == code) return &c;
    if (own_system && EqualsIgnoringCase(c.field, code)) return &c;
  }
  return nullptr;
}

}  // namespace vantora::lis
