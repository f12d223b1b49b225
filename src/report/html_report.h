// The printable report: one self-contained HTML document, each case beginning an A4 page of its
// own (a case with many findings and sources goes on over the next), written from the report
// model (report_model.h).
//
// A page shows the laboratory, the patient and the sample, the basic findings with the
// laboratory's reference intervals, the quotients with their limits, the albumin verdict, the
// intrathecal fractions, the antibody indices with their flags n/b/p, the interpretation
// summary with its numbered sources, the oligoclonal bands, the comment, the method notes, the
// validation and the status (a banner on drafts and amended reports), and both diagrams inline as
// SVG, exactly as the work pages draw them. The document needs nothing but itself: print CSS
// (A4, a page break after each case), no scripts, no external files (a logo is embedded once in
// the style sheet). All record text is HTML-escaped.
//
// The diagrams' shared part (base drawing and fixed curves, some 220 kB) is defined once per
// document as a symbol that every page uses; a page then holds only its case's part, with the
// age shading's line segments joined into one path per panel (report_diagrams.h): some 40 kB a
// page instead of 470 kB. Records are taken as stored (evaluated); nothing here recalculates or
// writes into them. Reports are written case by case to a stream.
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
#include "report/report_diagrams.h"
#include "report/report_model.h"

namespace vantora {

// The options of the HTML report are those of the report model: the kappa cut-off, the date
// in the footer, the laboratory's settings, the report an amended one replaces.
using ReportOptions = ReportModelOptions;

// Writes a report to a stream, one case at a time.
class ReportWriter {
 public:
  explicit ReportWriter(std::ostream& out, ReportOptions options = {});
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Writes the page of one case; the document head goes out before the first page. `amends`,
  // when given, names the report an amended one replaces in place of the options' text.
  void AddCase(const Record& r, std::string_view amends = {});
  // Ends the document; a report without a case says so on its only page. Call once.
  // Errors: the stream failed at any point.
  Status Finish();

  std::size_t cases() const { return cases_; }

 private:
  void WriteHead();
  void WriteSymbols();

  std::ostream& out_;
  ReportOptions options_;
  TFLCKForm flck_;    // the FLC-kappa scale, computed once for all pages
  std::string page_;  // the page text, reused from case to case
  std::size_t cases_ = 0;
  bool head_written_ = false;
  bool symbols_written_ = false;
  bool has_logo_ = false;  // the laboratory's logo could be read into the style sheet
};

// The whole report of `cases` as one text.
std::string BuildReport(std::span<const Record> cases, const ReportOptions& options = {});

// Writes the report of `cases` to `file`, complete or not at all (as core/output_file.h says).
// Errors: the file cannot be written; the old file, or none, then stays under the name.
Status WriteReportFile(const std::filesystem::path& file, std::span<const Record> cases,
                       const ReportOptions& options = {});

}  // namespace vantora
