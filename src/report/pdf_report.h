// The report as PDF, for signing and sending: drawn by the program with cairo, its text laid out
// with Pango and its diagrams drawn as vectors with librsvg, from the report model
// (report_model.h).
//
// A4 portrait. Every page carries a header with the laboratory (name, address, contact,
// accreditation, the logo scaled into it) and the patient (name, date of birth, sample number,
// day of the puncture), the banner of a draft or an amended report, and a footer with the date
// printed and "page x of y" of its case. The first page of a case shows the two diagrams in a
// column on the right; the findings flow down the main column (the basic values with units and
// the laboratory's intervals, the sample and the request, the quotients with their limits, the
// albumin verdict, the antibody indices, the interpretation with its sources, the oligoclonal
// bands, the comment, the method notes, the validation) and on to further pages when they need
// more room, with the header and footer on each. Each case of a batch starts on a new page.
//
// A case is laid out before it is drawn, so its page count is known on its first page. The
// diagrams' shared parts (report_diagrams.h) are recorded once per document and painted on every
// page from that one recording: the PDF holds them once, as a form, whatever the number of
// cases. All record text is laid out as plain text (never as markup).
//
// Threads: lay out and draw a report on one thread; another thread may do the same with its own
// report at the same time (each thread keeps its own recordings of the shared drawings).
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>

#include "core/record.h"
#include "core/result.h"
#include "diagrams/render.h"
#include "report/report_model.h"

typedef struct _cairo cairo_t;

namespace vantora {

// A4 in PostScript points (1/72 inch): 210 x 297 mm.
inline constexpr double kPageWidthPt = 210 * 72 / 25.4;
inline constexpr double kPageHeightPt = 297 * 72 / 25.4;

// The laid-out pages of a report: what each page shows, ready to be drawn as often as needed
// (for the print preview, page by page).
class ReportPages {
 public:
  ReportPages();
  ~ReportPages();
  ReportPages(ReportPages&&) noexcept;
  ReportPages& operator=(ReportPages&&) noexcept;

  std::size_t size() const;

  // Where a page belongs: its case (position in the records laid out) and its place among the
  // pages of that case (from 1).
  struct PageInfo {
    std::size_t case_index = 0;
    int number = 1;
    int count = 1;
  };
  PageInfo Info(std::size_t page) const;

  struct Impl;

 private:
  explicit ReportPages(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
  friend class ReportLayouter;
};

// Lays out the report of `cases` (a report without a case has one page that says so). Errors:
// a diagram document librsvg cannot read.
Result<ReportPages> LayoutReport(std::span<const Record> cases, const ReportModelOptions& options);

// Draws page `page` (from 0) into `cr`, white page included, with the page's top left corner at
// the origin of its user space and one unit a point: scale `cr` first to draw at another
// resolution. Errors: no such page, a diagram that could not be drawn, a cairo error.
Status RenderPage(const ReportPages& pages, std::size_t page, cairo_t* cr);

// Page `page` as an image of `dpi` dots per inch (96: as on screen), for a preview. Errors: as
// RenderPage, and a resolution that makes a side larger than kMaxRenderSide.
Result<RgbaImage> RenderPageImage(const ReportPages& pages, std::size_t page, double dpi);

// Writes a PDF report to a stream, one case at a time: each case is laid out, drawn and let go,
// so a report of thousands of cases needs the memory of one.
class PdfReportWriter {
 public:
  explicit PdfReportWriter(std::ostream& out, ReportModelOptions options = {});
  ~PdfReportWriter();
  PdfReportWriter(const PdfReportWriter&) = delete;
  PdfReportWriter& operator=(const PdfReportWriter&) = delete;

  // Adds the pages of one case; `amends` as for ReportWriter::AddCase. Errors: as LayoutReport
  // and RenderPage; the writer then takes no further case.
  Status AddCase(const Record& r, std::string_view amends = {});
  // Ends the document; a report without a case says so on its only page. Call once. Errors: any
  // failure before, or the stream failed at any point.
  Status Finish();

  std::size_t cases() const;
  // Cases with letters (in their texts or the laboratory's) that no installed font has: they
  // print as boxes.
  std::size_t cases_missing_letters() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes the PDF report of `cases` to `file`, complete or not at all (as core/output_file.h
// says: a temporary file beside it renamed over the name; a device or a FIFO written into).
// Errors: a folder that cannot be written (nothing is left behind), a failure while writing (the
// old file, or none, stays under the name).
// `cases_missing_letters`, when given, receives PdfReportWriter::cases_missing_letters().
Status WritePdfReport(const std::filesystem::path& file, std::span<const Record> cases,
                      const ReportModelOptions& options,
                      std::size_t* cases_missing_letters = nullptr);

}  // namespace vantora
