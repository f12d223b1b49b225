// "Export diagram": asks which diagram, in which format and at which width, then for the file.
#pragma once

#include <QDialog>
#include <filesystem>
#include <optional>

#include "report/diagram_export.h"

class QComboBox;
class QSpinBox;

namespace vantora::shell {

struct DiagramExportChoice {
  DiagramKind kind = DiagramKind::kIg;
  DiagramFormat format = DiagramFormat::kPng;
  int width_px = 0;
  std::filesystem::path file;  // with the format's suffix
};

class ExportDiagramDialog : public QDialog {
  Q_OBJECT
 public:
  // `shown`: the diagram offered first, the one on screen.
  ExportDiagramDialog(DiagramKind shown, QWidget* parent = nullptr);
  // Runs the dialog, then asks for the file; nullopt when the user cancels either.
  static std::optional<DiagramExportChoice> Ask(DiagramKind shown, QWidget* parent);

 private:
  QComboBox* kind_;
  QComboBox* format_;
  QSpinBox* width_;
};

}  // namespace vantora::shell
