// "Laboratory settings…": the laboratory's identity for the report header, its reference
// intervals and reference rules, the erythrocyte count of the blood hint, the default comment and
// the method notes, edited in one small dialog of three tabs and kept in the settings file
// (settings/lab_settings.h).
#pragma once

#include <QDialog>
#include <array>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "settings/lab_settings.h"

class QComboBox;
class QFormLayout;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;

namespace vantora::shell {

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SettingsDialog(const LabSettings& settings, QWidget* parent = nullptr);

  // The settings as the dialog's boxes now hold them (the keys it does not show kept).
  LabSettings Settings() const;

  // Reads the settings file, shows the dialog, and writes the file when the user saves. A file
  // that cannot be read is said and not overwritten. True when the file was written.
  static bool Edit(QWidget* parent);

 private slots:
  // "Choose…" beside the logo: a file dialog for the PNG picture.
  void ChooseLogo();

 private:
  void AddLabRows(const LabSettings& s, QFormLayout* form);
  void AddIntervalRows(const LabSettings& s, QFormLayout* form);
  void AddRuleRows(const LabSettings& s, QFormLayout* form);
  void AddMethodRows(const LabSettings& s, QFormLayout* form);

  LabSettings base_;
  QLineEdit* name_;
  QPlainTextEdit* address_;
  QLineEdit* contact_;
  QLineEdit* accreditation_;
  QLineEdit* logo_;
  QPlainTextEdit* comment_;
  QDoubleSpinBox* cells_high_;
  QDoubleSpinBox* protein_low_;
  QDoubleSpinBox* protein_high_;
  QDoubleSpinBox* lactate_low_;
  QDoubleSpinBox* lactate_high_;
  QDoubleSpinBox* erythrocytes_;
  // One choice per kind of rule ("RuleAlbumin", "RuleKappa", …), and the entries it offers.
  struct RuleChoice {
    QComboBox* box = nullptr;
    std::vector<const RuleEntry*> entries;
  };
  std::array<RuleChoice, kRuleKindCount> rules_;
  // The method notes, in the order of kMethodKeys ("Method_albumin", …).
  std::array<QLineEdit*, std::size(kMethodKeys)> methods_{};
};

}  // namespace vantora::shell
