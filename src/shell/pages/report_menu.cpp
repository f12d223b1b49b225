#include "shell/pages/report_menu.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

#include "report/html_report.h"
#include "shell/pages/export_dialog.h"
#include "shell/pages/report_printing.h"
#include "shell/pages/settings_dialog.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

Status UsableForOutput(const ItemTable& table) {
  if (!table.CurrentState().damaged) return OkStatus();
  return Error{ErrorCode::kCorrupt,
               "This record is damaged: its stored values do not match their checksum, so it is "
               "not used in a report or an export. Restore it from a copy of the archive, or "
               "look at its history (vantora-cli archive history)."};
}

ReportMenu::ReportMenu(const ItemTable& table, std::function<DiagramKind()> shown,
                       std::function<RuleSet()> lab_rules, QWidget* parent)
    : QToolButton(parent),
      table_(table),
      shown_(std::move(shown)),
      lab_rules_(std::move(lab_rules)) {
  setObjectName("OutputBtn");
  setText("Report");
  setFixedHeight(40);
  setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(this);
  menu->addAction("Print report…", this, [this] { PrintReportClick(); });
  menu->addAction("Save report as PDF…", this, [this] { SavePdfClick(); });
  menu->addAction("Save report as HTML…", this, [this] { SaveHtmlClick(); });
  QAction* replaced = menu->addAction("Replaced report…", this, [this] { ReplacedReportClick(); });
  replaced->setObjectName("ReplacedReportAction");
  // Offered only on an amendment: the menu looks each time it opens.
  connect(menu, &QMenu::aboutToShow, this, [this, replaced] {
    replaced->setEnabled(!table_.Current().IsNull(FieldIndex("AMENDS_ID")));
  });
  menu->addAction("Export diagram…", this, [this] { ExportDiagramClick(); });
  menu->addSeparator();
  menu->addAction("Laboratory settings…", this, [this] {
    if (SettingsDialog::Edit(window())) emit labSettingsSaved();
  });
  setMenu(menu);
}

void ReportMenu::PrintReportClick() {
  if (Status usable = UsableForOutput(table_); !usable.ok()) return Warn(usable);
  Warn(PreviewReport(window(), table_, table_.Current()));
}

void ReportMenu::ReplacedReportClick() {
  Result<Record> replaced = ReplacedReportOf(table_);
  if (!replaced.ok()) return Warn(replaced.error());
  Warn(PreviewReport(window(), table_, replaced.value()));
}

void ReportMenu::SavePdfClick() {
  if (Status usable = UsableForOutput(table_); !usable.ok()) return Warn(usable);
  const QString name = ToQString(table_.Current().Text(FieldIndex("NAME")));
  const QString file = QFileDialog::getSaveFileName(
      window(), "Save report as PDF", (name.isEmpty() ? QString("report") : name) + ".pdf",
      "PDF (*.pdf)");
  if (file.isEmpty()) return;
  bool letters_missing = false;
  if (Status s = SaveReportPdf(table_, file.toStdString(), &letters_missing); !s.ok())
    return Warn(s);
  if (letters_missing) {
    QMessageBox::information(
        window(), "Vantora 2",
        "The report was saved. It holds letters that no installed font has; they print as "
        "boxes in the PDF. Install a font that has them (for Chinese, Japanese and Korean, "
        "e.g. the package fonts-noto-cjk) and save the report again.");
  }
}

void ReportMenu::SaveHtmlClick() {
  if (Status usable = UsableForOutput(table_); !usable.ok()) return Warn(usable);
  const QString name = ToQString(table_.Current().Text(FieldIndex("NAME")));
  const QString file = QFileDialog::getSaveFileName(
      window(), "Save report as HTML", (name.isEmpty() ? QString("report") : name) + ".html",
      "Report (*.html)");
  if (file.isEmpty()) return;
  if (Status s = SaveReportHtml(table_, file.toStdString()); !s.ok()) return Warn(s);
  // The browser shows the page as it prints (A4) and prints it.
  QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void ReportMenu::ExportDiagramClick() {
  if (Status usable = UsableForOutput(table_); !usable.ok()) return Warn(usable);
  const std::optional<DiagramExportChoice> c = ExportDiagramDialog::Ask(shown_(), window());
  if (!c) return;
  Warn(ExportDiagram(table_.Current(), c->kind, c->format, c->width_px, c->file, lab_rules_()));
}

void ReportMenu::Warn(const Status& s) {
  if (!s.ok()) QMessageBox::warning(window(), "Vantora 2", ToQString(s.error().message));
}

}  // namespace vantora::shell
