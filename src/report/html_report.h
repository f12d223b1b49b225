// The printable report: one self-contained HTML document, one A4 page per case.
//
// A page shows the entered values, the quotients with their limits, the albumin verdict, the
// intrathecal fractions, the antibody indices with their flags n/b/p, the interpretation
// summary with its numbered sources, and both diagrams inline as SVG, exactly as the work pages
// draw them. The document needs nothing but itself: print CSS (A4, a page break after each
// case), no scripts, no external files. All record text is HTML-escaped.
//
// Records are taken as stored (evaluated); nothing here recalculates or writes into them.
// An Ig page with its diagram is some 470 kB, so reports are written case by case to a stream.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "core/record.h"
#include "core/result.h"
#include "diagrams/FLCK_Grafik.h"
#include "interpretation/interpretation.h"

namespace vantora {

struct ReportOptions {
  InterpretationOptions interpretation;  // the kappa index cut-off
  std::string printed_on;  // printed in each page's footer (e.g. "2025-03-14"); empty: left out
};

// Writes a report to a stream, one case at a time.
class ReportWriter {
 public:
  explicit ReportWriter(std::ostream& out, ReportOptions options = {});
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Writes the page of one case; the document head goes out before the first page.
  void AddCase(const Record& r);
  // Ends the document; a report without a case says so on its only page. Call once.
  // Errors: the stream failed at any point.
  Status Finish();

  std::size_t cases() const { return cases_; }

 private:
  void WriteHead();

  std::ostream& out_;
  ReportOptions options_;
  TFLCKForm flck_;    // the FLC-kappa scale, computed once for all pages
  std::string page_;  // the page text around the diagrams, reused from case to case
  std::size_t cases_ = 0;
  bool head_written_ = false;
};

// The case number as the report and the work area name it: the number of an archived case,
// "not archived" for the working record of the own-entry view (which gets its number when it is
// saved), empty for a record without one.
inline constexpr std::string_view kNotArchived = "not archived";
std::string CaseNumberText(const Record& r);

// The whole report of `cases` as one text.
std::string BuildReport(std::span<const Record> cases, const ReportOptions& options = {});

// Writes the report of `cases` to `file` (replacing it). Errors: the file cannot be written.
Status WriteReportFile(const std::filesystem::path& file, std::span<const Record> cases,
                       const ReportOptions& options = {});

}  // namespace vantora
