#include "shell/pages/settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {

QDoubleSpinBox* Bound(const std::optional<double>& v, int decimals, QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setDecimals(decimals);
  box->setRange(0, 100000);
  // Empty (0 shown as "none") means no bound.
  box->setSpecialValueText("none");
  box->setValue(v.value_or(0));
  return box;
}

std::optional<double> BoundOf(const QDoubleSpinBox* box) {
  if (box->value() == box->minimum()) return std::nullopt;
  return box->value();
}

}  // namespace

SettingsDialog::SettingsDialog(const LabSettings& s, QWidget* parent) : QDialog(parent), base_(s) {
  setObjectName("SettingsDialog");
  setWindowTitle("Laboratory settings");
  // Three tabs: who the laboratory is, its intervals and rules, its methods.
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName("SettingsTabs");
  auto tab = [tabs](const char* title) {
    auto* page = new QWidget(tabs);
    auto* form = new QFormLayout(page);
    tabs->addTab(page, QString::fromUtf8(title));
    return form;
  };
  QFormLayout* lab = tab("Laboratory");
  AddLabRows(s, lab);
  comment_ = new QPlainTextEdit(ToQString(s.default_comment), this);
  comment_->setObjectName("LabComment");
  comment_->setMaximumHeight(70);
  lab->addRow("Default comment", comment_);
  QFormLayout* reference = tab("Intervals and rules");
  AddIntervalRows(s, reference);
  AddRuleRows(s, reference);
  AddMethodRows(s, tab("Methods"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* column = new QVBoxLayout(this);
  column->addWidget(tabs);
  column->addWidget(buttons);
}

// The laboratory's name, address, contact, accreditation and logo.
void SettingsDialog::AddLabRows(const LabSettings& s, QFormLayout* form) {
  auto text = [this](const std::string& v, const char* name) {
    auto* e = new QLineEdit(ToQString(v), this);
    e->setObjectName(name);
    return e;
  };
  name_ = text(s.name, "LabName");
  address_ = new QPlainTextEdit(ToQString(s.address), this);
  address_->setObjectName("LabAddress");
  address_->setMaximumHeight(70);
  contact_ = text(s.contact, "LabContact");
  accreditation_ = text(s.accreditation, "LabAccreditation");
  logo_ = text(s.logo.string(), "LabLogo");
  logo_->setPlaceholderText("a PNG file; empty: none");
  form->addRow("Laboratory", name_);
  form->addRow("Address", address_);
  form->addRow("Contact", contact_);
  form->addRow("Accreditation", accreditation_);
  auto* choose_logo = new QPushButton(QString::fromUtf8("Choose…"), this);
  choose_logo->setObjectName("LabLogoChoose");
  connect(choose_logo, &QPushButton::clicked, this, &SettingsDialog::ChooseLogo);
  auto* logo_row = new QHBoxLayout();
  logo_row->addWidget(logo_, 1);
  logo_row->addWidget(choose_logo);
  form->addRow("Logo", logo_row);
}

// The reference intervals of cells, protein and lactate, and the blood hint.
void SettingsDialog::AddIntervalRows(const LabSettings& s, QFormLayout* form) {
  cells_high_ = Bound(s.cell_count.high, 0, this);
  protein_low_ = Bound(s.total_protein.low, 0, this);
  protein_high_ = Bound(s.total_protein.high, 0, this);
  lactate_low_ = Bound(s.lactate.low, 2, this);
  lactate_high_ = Bound(s.lactate.high, 2, this);
  erythrocytes_ = new QDoubleSpinBox(this);
  erythrocytes_->setDecimals(0);
  erythrocytes_->setRange(0, 10000000);
  erythrocytes_->setValue(s.erythrocyte_hint);
  form->addRow(QString::fromUtf8("Cells up to (/µl)"), cells_high_);
  form->addRow("Total protein from (mg/l)", protein_low_);
  form->addRow("Total protein up to (mg/l)", protein_high_);
  form->addRow("Lactate from (mmol/l)", lactate_low_);
  form->addRow("Lactate up to (mmol/l)", lactate_high_);
  form->addRow(QString::fromUtf8("Blood hint above (ery/µl)"), erythrocytes_);
}

// The reference rules: every case evaluated from now on is evaluated with them. The IgG index
// limit is one of them, so the report's interval of the IgG index follows it.
void SettingsDialog::AddRuleRows(const LabSettings& s, QFormLayout* form) {
  static constexpr const char* kRuleObjects[] = {"RuleAlbumin", "RuleInfant", "RuleKappa",
                                                 "RuleIggIndex", "RuleAi"};
  static constexpr const char* kRuleLabels[] = {"Albumin quotient limit", "Infants (below 5 years)",
                                                "κ index cut-off", "IgG index limit",
                                                "Antibody index"};
  for (RuleKind kind : kRuleKinds) {
    const std::size_t k = static_cast<std::size_t>(kind);
    RuleChoice& choice = rules_[k];
    choice.entries = EntriesOf(kind);
    const RuleEntry* chosen = &s.rules.Of(kind);
    // A choice of an older version stays offered, so that saving keeps it.
    if (std::find(choice.entries.begin(), choice.entries.end(), chosen) == choice.entries.end())
      choice.entries.push_back(chosen);
    choice.box = new QComboBox(this);
    choice.box->setObjectName(kRuleObjects[k]);
    for (const RuleEntry* e : choice.entries) {
      choice.box->addItem(ToQString(std::string(e->label)), ToQString(RuleKey(*e)));
      choice.box->setItemData(choice.box->count() - 1, ToQString(RuleCitation(*e)),
                              Qt::ToolTipRole);
      if (e == chosen) choice.box->setCurrentIndex(choice.box->count() - 1);
    }
    form->addRow(QString::fromUtf8(kRuleLabels[k]), choice.box);
  }
}

// One note per analyte on its assay or method, printed under the results on the report.
void SettingsDialog::AddMethodRows(const LabSettings& s, QFormLayout* form) {
  static constexpr const char* kMethodLabels[] = {"Albumin",       "IgG",     "IgA",
                                                  "IgM",           "FLC κ",   "Cells",
                                                  "Total protein", "Lactate", "Oligoclonal bands"};
  static_assert(std::size(kMethodLabels) == std::size(kMethodKeys));
  for (std::size_t i = 0; i < std::size(kMethodKeys); ++i) {
    const auto known = s.method_notes.find(kMethodKeys[i]);
    auto* e =
        new QLineEdit(known == s.method_notes.end() ? QString() : ToQString(known->second), this);
    e->setObjectName(QString("Method_") + kMethodKeys[i]);
    e->setMaxLength(static_cast<int>(kMaxSettingsText));
    methods_[i] = e;
    form->addRow(QString::fromUtf8(kMethodLabels[i]), e);
  }
}

void SettingsDialog::ChooseLogo() {
  // Start where the current logo is, so that a lab that swaps its picture finds the old one.
  const QString current = logo_->text().trimmed();
  const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
  const QString file = QFileDialog::getOpenFileName(this, "Laboratory logo", folder,
                                                    "PNG pictures (*.png);;All files (*)");
  if (!file.isEmpty()) logo_->setText(file);
}

LabSettings SettingsDialog::Settings() const {
  LabSettings s = base_;
  s.name = ToStd(name_->text().trimmed());
  s.address = ToStd(address_->toPlainText());
  s.contact = ToStd(contact_->text().trimmed());
  s.accreditation = ToStd(accreditation_->text().trimmed());
  s.logo = ToStd(logo_->text().trimmed());
  s.default_comment = ToStd(comment_->toPlainText());
  s.cell_count.high = BoundOf(cells_high_);
  s.total_protein.low = BoundOf(protein_low_);
  s.total_protein.high = BoundOf(protein_high_);
  s.lactate.low = BoundOf(lactate_low_);
  s.lactate.high = BoundOf(lactate_high_);
  for (RuleKind kind : kRuleKinds) {
    const RuleChoice& choice = rules_[static_cast<std::size_t>(kind)];
    const int at = choice.box->currentIndex();
    if (at >= 0) s.rules.Choose(*choice.entries[static_cast<std::size_t>(at)]);
  }
  s.igg_index.high = s.rules.igg_index().number;
  for (std::size_t i = 0; i < std::size(kMethodKeys); ++i) {
    const std::string note = ToStd(methods_[i]->text().trimmed());
    if (note.empty())
      s.method_notes.erase(kMethodKeys[i]);
    else
      s.method_notes[kMethodKeys[i]] = note;
  }
  s.erythrocyte_hint = erythrocytes_->value();
  return s;
}

bool SettingsDialog::Edit(QWidget* parent) {
  const std::filesystem::path file = DefaultSettingsPath();
  Result<LabSettings> read = ReadLabSettings(file, /*missing_ok=*/true);
  if (!read.ok()) {
    QMessageBox::warning(parent, "Vantora 2", ToQString(read.error().message));
    return false;
  }
  SettingsDialog dialog(read.value(), parent);
  while (dialog.exec() == QDialog::Accepted) {
    Status written = WriteLabSettings(file, dialog.Settings());
    if (written.ok()) return true;
    // Said, and the dialog stays open with what was typed.
    QMessageBox::warning(parent, "Vantora 2", ToQString(written.error().message));
  }
  return false;
}

}  // namespace vantora::shell
