#include "shell/pages/report_printing.h"

#include <QDate>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>

#include "core/field_table.h"
#include "report/html_report.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {

constexpr double kMaxPrintDpi = 300;

Result<ReportPages> PagesOf(const ItemTable& table, const Record& r) {
  Result<ReportModelOptions> options = DesktopReportOptions(table, r);
  if (!options.ok()) return options.error();
  return LayoutReport(std::span<const Record>(&r, 1), options.value());
}

}  // namespace

Result<ReportModelOptions> DesktopReportOptions(const ItemTable& table, const Record& r) {
  ReportModelOptions options;
  // Dated as vantora-cli dates its reports: the local day, year first.
  options.printed_on = ToStd(QDate::currentDate().toString(Qt::ISODate));
  Result<LabSettings> lab = ReadLabSettings(DefaultSettingsPath(), /*missing_ok=*/true);
  if (!lab.ok()) return lab.error();
  options.lab = std::move(lab).value();
  if (!r.IsNull(FieldIndex("AMENDS_ID"))) {
    if (std::optional<Record> replaced = table.Find(r.Int(FieldIndex("AMENDS_ID"))))
      options.amends = ReplacedReportText(*replaced);
  }
  return options;
}

std::string LabDefaultComment() {
  Result<LabSettings> lab = ReadLabSettings(DefaultSettingsPath(), /*missing_ok=*/true);
  return lab.ok() ? lab.value().default_comment : std::string();
}

Status PaintReport(QPrinter& printer, const ReportPages& pages) {
  QPainter painter;
  if (!painter.begin(&printer)) return Error{ErrorCode::kIo, "The printer could not be started."};
  const double dpi = std::min<double>(printer.resolution(), kMaxPrintDpi);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) printer.newPage();
    Result<RgbaImage> image = RenderPageImage(pages, i, dpi);
    if (!image.ok()) {
      painter.end();
      return image.error();
    }
    const QRect paper = painter.viewport();
    painter.drawImage(QRectF(paper), ToQImage(image.value()));
  }
  painter.end();
  return OkStatus();
}

Result<Record> ReplacedReportOf(const ItemTable& table) {
  const Record& r = table.Current();
  const std::size_t amends = FieldIndex("AMENDS_ID");
  if (r.IsNull(amends))
    return Error{ErrorCode::kNotFound, "This report is no amendment: it replaces no earlier one."};
  if (std::optional<Record> replaced = table.Find(r.Int(amends))) return *std::move(replaced);
  return Error{ErrorCode::kNotFound, "The report this one replaces (record " +
                                         std::to_string(r.Int(amends)) +
                                         ") is not in the archive."};
}

Status PreviewReport(QWidget* parent, const ItemTable& table, const Record& r) {
  Result<ReportPages> pages = PagesOf(table, r);
  if (!pages.ok()) return pages.error();
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  printer.setFullPage(true);
  const QString name = ToQString(r.Text(FieldIndex("NAME"))).trimmed();
  printer.setDocName(name.isEmpty() ? QString("CSF report") : "CSF report " + name);
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setObjectName("ReportPreview");
  Status painted = OkStatus();
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&](QPrinter* p) { painted = PaintReport(*p, pages.value()); });
  dialog.exec();
  return painted;
}

Status SaveReportPdf(const ItemTable& table, const std::filesystem::path& file,
                     bool* letters_missing) {
  const Record& r = table.Current();
  Result<ReportModelOptions> options = DesktopReportOptions(table, r);
  if (!options.ok()) return options.error();
  std::size_t missing = 0;
  Status s = WritePdfReport(file, std::span<const Record>(&r, 1), options.value(), &missing);
  if (letters_missing) *letters_missing = s.ok() && missing > 0;
  return s;
}

Status SaveReportHtml(const ItemTable& table, const std::filesystem::path& file) {
  const Record& r = table.Current();
  Result<ReportModelOptions> options = DesktopReportOptions(table, r);
  if (!options.ok()) return options.error();
  return WriteReportFile(file, std::span<const Record>(&r, 1), options.value());
}

}  // namespace vantora::shell
