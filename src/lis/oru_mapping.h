// Results from the laboratory system (HL7 v2.5.1 ORU^R01) as cases of the archive.
//
// One case per patient (PID) and order: the results of every OBR with the same order number —
// OBR-3 (filler), else OBR-2 (placer), else ORC-3/ORC-2, else the accession in SPM-2 — are
// joined, so CSF and serum sent as two orders or two specimens of one order become one case.
// SAMPLE_NO holds that number; results of it that come in a later message join the case the
// archive holds for it (CaseArchiver).
//
// A result (OBX) is found by its code (OBX-3, else the alternate code in OBX-3.4) in the result
// code table (codes.h) with the laboratory's own codes. Its specimen is the SPM it stands under
// (the results of a specimen follow its SPM), else the code's own. Specimens: CSF; SER, PLAS,
// SERPL and SER/PLAS for the serum side (plasma is noted); any other specimen, or one that
// contradicts a code fixed to CSF or serum, refuses the result. The value
// (OBX-2 NM, SN, or ST holding a number) is brought to the stored unit (units.h); a value below
// or above what the assay measures ("<0.5", SN "<^0.5") leaves the field empty and is noted.
// Results with status X, D, W, I or N (OBX-11) are not taken and are noted, preliminary ones (P)
// are taken and noted; derived values
// (quotient limits, indices) the program computes itself and notes in the message's notes only,
// not in the case's comment. Comments (NTE) marked as this program's own interpretation (NTE-4
// INTERP of its code system) are left out: the interpretation is computed anew.
//
// Patient and order: PID-5 -> NAME ("Family, Given"), PID-7 -> Geburtsdatum, PID-8 -> SEX,
// SPM-17 (of the result's SPM, or of the order's only SPM of that specimen) -> PUNCTURE_AT (CSF
// and the pair's values) and SERUM_AT (serum); OBR-7 stands in for PUNCTURE_AT only. OBR-16
// (else ORC-12) -> REQUESTER, OBR-13 -> QUESTION. Control characters in these texts become
// spaces, with a note. The comments (NTE) and every note and refused result go to
// REPORT_COMMENT, for the physician who edits it before release; REPORT_STATUS is draft.
//
// A result that cannot be taken is refused with its reason and the rest of the case stays; a
// message that is no ORU^R01, has no patient, no order or no result (kNotFound for these
// missing segments), from which no result could be taken, or with a name, sample number,
// requester or question longer than its field holds (never cut), is refused whole.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "core/result.h"
#include "lis/hl7_message.h"

namespace vantora::lis {

struct MappedCase {
  std::string order;  // the order or accession number that joined its results ("" for none)
  Record values;      // the fields the message gives; the archive adds kind and case number
};

struct MappedMessage {
  std::string sender;      // MSH-3 and MSH-4, "LAB|HOSPITAL": with the control ID, the key
  std::string control_id;  // MSH-10
  std::vector<MappedCase> cases;
  // Results not taken because they are wrong ("OBX 4, ALB_S: the unit 'mmol/L' does not
  // convert to g/L"); each also stands in its case's comment.
  std::vector<std::string> refused;
  // What else was noted (values below a limit, cancelled results); also in the comments.
  std::vector<std::string> notes;
  // Texts the message gave that were cut to fit their field (the laboratory's comments); also
  // among the notes. The sender is warned of each.
  std::vector<std::string> cut;
};

// Maps a parsed message. `local_codes`: the laboratory's codes -> field names (settings).
Result<MappedMessage> MapOruR01(const Hl7Message& message,
                                const std::map<std::string, std::string>& local_codes);

// A HL7 date-time (YYYYMMDDHHMM[SS[.S...]][+/-ZZZZ]) in the record's form "YYYY-MM-DD HH:MM",
// the wall-clock time of the laboratory: a time with a zone is brought to the local time of
// this computer (a sender's own zone changes nothing), one without is taken as it is; seconds
// are dropped.
// nullopt without hours and minutes, or for no real moment.
std::optional<std::string> Hl7DateTime(std::string_view text);

}  // namespace vantora::lis
