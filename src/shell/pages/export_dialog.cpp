/*
 * Asks for the export settings, then for the file, and packs them into a DiagramExportChoice. Ask
 * runs the dialog modally, reads the combo boxes by index, and then opens a save dialog filtered
 * to the chosen format. The indices map to enums by position (0 is Ig(X) and PNG, 1 is FLCK and
 * SVG), so the item order must match the tests in Ask.
 */
#include "shell/pages/export_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QSpinBox>

#include "diagrams/render.h"

namespace vantora::shell {

ExportDiagramDialog::ExportDiagramDialog(DiagramKind shown, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Export diagram");
  auto* form = new QFormLayout(this);
  kind_ = new QComboBox(this);
  kind_->addItems({"Ig(X) Quoringram", "FLCK-Quoringram"});
  // Preselects the diagram on screen; any kind other than kFlck selects the first item.
  kind_->setCurrentIndex(shown == DiagramKind::kFlck ? 1 : 0);
  format_ = new QComboBox(this);
  format_->addItems({"PNG picture", "SVG drawing"});
  width_ = new QSpinBox(this);
  // The upper limit is the same kMaxRenderSide the view clamps its renders to.
  width_->setRange(100, kMaxRenderSide);
  width_->setValue(1200);
  width_->setSuffix(" px");
  form->addRow("Diagram", kind_);
  form->addRow("Format", format_);
  form->addRow("Width", width_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

std::optional<DiagramExportChoice> ExportDiagramDialog::Ask(DiagramKind shown, QWidget* parent) {
  // The dialog lives on the stack; its controls are read after exec returns and before it is
  // destroyed.
  ExportDiagramDialog ask(shown, parent);
  if (ask.exec() != QDialog::Accepted) return std::nullopt;
  const bool ig = ask.kind_->currentIndex() == 0;
  const bool png = ask.format_->currentIndex() == 0;
  const QString file =
      QFileDialog::getSaveFileName(parent, "Export diagram", ig ? "quoringram" : "flck-quoringram",
                                   png ? "PNG picture (*.png)" : "SVG drawing (*.svg)");
  // An empty name means the save dialog was cancelled, which gives nullopt just like cancelling
  // the first dialog.
  if (file.isEmpty()) return std::nullopt;
  const QString suffix = png ? ".png" : ".svg";
  // The suffix is added only when missing, ignoring case: "chart" becomes "chart.png", while
  // "chart.PNG" stays as it is.
  const QString path = file.endsWith(suffix, Qt::CaseInsensitive) ? file : file + suffix;
  return DiagramExportChoice{ig ? DiagramKind::kIg : DiagramKind::kFlck,
                             png ? DiagramFormat::kPng : DiagramFormat::kSvg, ask.width_->value(),
                             path.toStdString()};
}

}  // namespace vantora::shell
