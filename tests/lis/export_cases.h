// The cases the results-out tests send: records as an archive holds them (the cells, then the
// recalculation of a store), each chosen for what it puts to a writer.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "report/stored_case.h"

namespace vantora::lis_test {

using report_test::Cell;

// The times these tests expect are written in UTC, whatever zone the machine is set to.
inline const bool kInUtc = [] {
  setenv("TZ", "UTC", 1);
  tzset();
  return true;
}();

struct ExportCase {
  const char* name;
  std::vector<Cell> cells;
};

// Every kind of value with a flag, a range or a derivation: cells above their intervals, lactate
// below, intrathecal IgG and FLC-kappa synthesis, an antibody index above 1.5 and one below.
inline std::vector<Cell> FullCells() {
  return {{"CSF_ITEM_ID", "101"},
          {"Satzart", "1"},
          {"NAME", "Doe, Jane"},
          {"Geburtsdatum", "1980-05-02"},
          {"SEX", "f"},
          {"SAMPLE_NO", "S-25-0042"},
          {"PUNCTURE_AT", "2025-03-14 09:30"},
          {"SERUM_AT", "2025-03-14 09:40"},
          {"REQUESTER", "Dr. Weber, Neurology"},
          {"QUESTION", "Multiple sclerosis?"},
          {"REPORT_STATUS", "released"},
          {"VALIDATED_BY", "Dr. Weber"},
          {"RELEASED_BY", "Prof. Lang"},
          {"RELEASED_AT", "2025-03-14 12:00"},
          {"VERSION", "1"},
          {"Cell_Count", "12"},
          {"TP", "620"},
          {"Lactat", "1.0"},
          {"CSF_ERY", "30"},
          {"ALB_C", "400"},
          {"ALB_S", "40"},
          {"IGG_C", "80"},
          {"IGG_S", "10"},
          {"IGA_C", "5"},
          {"IGA_S", "2.5"},
          {"IGM_C", "1"},
          {"IGM_S", "1"},
          {"FLCK_C", "0.6"},
          {"FLCK_S", "12"},
          {"MEASLES_QSpec", "16"},
          {"RUBELLA_QSpec", "8"},
          {"REPORT_COMMENT", "Findings discussed with the ward."}};
}

inline const std::vector<ExportCase>& ExportCases() {
  static const std::vector<ExportCase> cases = {
      {"Full", FullCells()},
      // Two values and their quotient: no age, so no limit; no name, times or status.
      {"Sparse", {{"CSF_ITEM_ID", "102"}, {"Satzart", "1"}, {"ALB_C", "220"}, {"ALB_S", "45"}}},
      // The delimiters, the escape character and umlauts in every text a message carries.
      {"Escapes",
       {{"CSF_ITEM_ID", "103"},
        {"Satzart", "1"},
        {"NAME", "Müller^Groß|Öz, Zoë&Jo~Ann\\Ü"},
        {"SEX", "x"},
        {"SAMPLE_NO", "A|B^C"},
        {"REQUESTER", "Dr. Ä|B^C&D~E\\F"},
        {"QUESTION", "MS? | HSV^2 & \\ ~"},
        {"PUNCTURE_AT", "2025-07-01 08:05"},
        {"AGE", "40"},
        {"ALB_C", "300"},
        {"ALB_S", "30"},
        {"REPORT_STATUS", "validated"},
        {"VALIDATED_BY", "Dr. Weber"},
        {"REPORT_COMMENT", "First line\nSecond ^|&~\\ line, with ä"}}},
      // An amendment of a released report: every value goes out as a correction.
      {"Amended",
       {{"CSF_ITEM_ID", "104"},
        {"Satzart", "1"},
        {"NAME", "Roe, Richard"},
        {"SEX", "m"},
        {"Geburtsdatum", "1950-01-31"},
        {"PUNCTURE_AT", "2025-02-01 10:00"},
        {"REPORT_STATUS", "amended"},
        {"VALIDATED_BY", "Dr. Weber"},
        {"RELEASED_BY", "Prof. Lang"},
        {"RELEASED_AT", "2025-02-03 09:15"},
        {"VERSION", "2"},
        {"AMENDS_ID", "7"},
        {"Cell_Count", "3"},
        {"TP", "300"},
        {"ALB_C", "250"},
        {"ALB_S", "42"},
        {"IGG_C", "30"},
        {"IGG_S", "11"}}},
  };
  return cases;
}

inline Record RecordOf(const ExportCase& c) { return report_test::Stored(c.cells); }

}  // namespace vantora::lis_test
