// The report on paper and as PDF from the desktop: the same pages as `vantora-cli report --pdf`,
// laid out by the report module, drawn into Qt's printer page by page, and previewed first.
#pragma once

#include <QString>
#include <filesystem>
#include <string>

#include "archive/item_table.h"
#include "core/result.h"
#include "report/pdf_report.h"

class QPrinter;
class QWidget;

namespace vantora::shell {

// How the desktop makes a report of `r`, a record of `table`: dated today, with the laboratory's
// settings (its settings file; the defaults when there is none), and for an amendment the
// release and version of the report it replaces, found in the archive.
// Error: the settings file cannot be read (the message says where and why).
Result<ReportModelOptions> DesktopReportOptions(const ItemTable& table, const Record& r);

// The comment the laboratory's settings give a report without one (what the preview shows, and
// what validation keeps in the case); "" when there is none or the settings cannot be read.
std::string LabDefaultComment();

// The released report that the current record of `table` amends, as it was signed. Error (plain
// words) when the current record amends none, or the replaced one is not in the archive.
Result<Record> ReplacedReportOf(const ItemTable& table);

// Draws `pages` into `printer`, one page after the other, each at the printer's resolution (at
// most 300 dpi) on the whole paper. Errors: a page that could not be drawn.
Status PaintReport(QPrinter& printer, const ReportPages& pages);

// Opens the print preview of the report of `r`, a record of `table`; printing goes through the
// dialog.
Status PreviewReport(QWidget* parent, const ItemTable& table, const Record& r);

// Writes the current record's report as PDF, or as HTML, to `file`. `letters_missing`, when
// given, says whether the PDF shows letters of the case or the laboratory as boxes, because no
// installed font has them.
Status SaveReportPdf(const ItemTable& table, const std::filesystem::path& file,
                     bool* letters_missing = nullptr);
Status SaveReportHtml(const ItemTable& table, const std::filesystem::path& file);

}  // namespace vantora::shell
