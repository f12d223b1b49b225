/*
 * Builds the CSF Data page from top to bottom: a title bar with the case number, the hidden report
 * status and amendment bar, and the head grid. Then come the immunoglobulin and FLC-kappa value
 * grids, the sample grid, hidden notes, and the hidden archive and report-step buttons with the
 * navigator. The controls are public members that the main window fills, shows and connects. rows_
 * holds each analyte row's CSF, serum and quotient boxes at its EntryRow value, and
 * DisplayedValues, ShowValues and EnterBoxes read and write through it.
 */
#include "shell/pages/data_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/number_box.h"
#include "shell/pages/named_page.h"
#include "shell/pages/record_navigator.h"

namespace vantora::shell {

namespace {

// Bold only on request; the analyte labels and the site caption LP use it.
QLabel* Caption(const QString& text, QWidget* parent, bool bold = false) {
  auto* l = new QLabel(text, parent);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}

QLabel* Centered(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

struct PageRow {
  EntryRow row;
  const char* label;
  const char* prefix;  // control names: prefix + "_C", "_S", "_Q"
};
// One entry per line of the immunoglobulin grid, in display order; FLC-K is added to a grid of its
// own.
constexpr PageRow kIgRows[] = {{EntryRow::kAlb, "Albumin", "Alb"},
                               {EntryRow::kIgG, "IgG", "IgG"},
                               {EntryRow::kIgA, "IgA", "IgA"},
                               {EntryRow::kIgM, "IgM", "IgM"}};

}  // namespace

DataPage::DataPage(RecordNavigator* navigator, QWidget* parent)
    : QWidget(parent), MainNavigator(navigator) {
  setObjectName("TabDaten");
  QVBoxLayout* page = ScrollingPage(this);
  page->setContentsMargins(8, 4, 8, 8);
  // The call order is the page's top-to-bottom order. The stretches (one before each value grid,
  // one before the sample grid and a triple one before the buttons) split spare height 1:1:1:3.
  page->addWidget(BuildTitleBar());
  BuildCaseState(page);
  page->addLayout(BuildHeadGrid());

  // Puncture site: fixed at lumbar, the choice is hidden.
  const char* kSites[] = {"LP", "CP", "VP", "andere"};
  // The buttons are named RB_1 to RB_4 and hidden, and they are never added to a layout.
  for (int i = 0; i < 4; ++i) {
    site_buttons[i] = new QRadioButton(kSites[i], this);
    site_buttons[i]->setObjectName(QString("RB_%1").arg(i + 1));
    site_buttons[i]->hide();
  }

  BuildValueGrids(page);
  page->addStretch(1);
  page->addLayout(BuildSampleGrid());
  BuildNotes(page);
  page->addStretch(3);
  BuildButtons(page);
}

QWidget* DataPage::BuildTitleBar() {
  // Case number at the left, the title in the middle.
  auto* title = new QWidget(this);
  title->setObjectName("TitleBar");
  title->setFixedHeight(48);
  auto* title_row = new QHBoxLayout(title);
  title_row->setContentsMargins(0, 0, 0, 0);
  title_row->addWidget(Caption("Rec. No.", title));
  LblID = new QLabel(title);
  LblID->setObjectName("LblID");
  LblID->setMinimumWidth(50);
  title_row->addWidget(LblID);
  auto* heading = new QLabel("Vantora \nInterpretation", title);
  heading->setAlignment(Qt::AlignCenter);
  QFont hf = heading->font();
  hf.setBold(true);
  heading->setFont(hf);
  // The heading takes all width left over between the case number and a fixed 90-pixel spacing at
  // the right.
  title_row->addWidget(heading, 1);
  title_row->addSpacing(90);
  return title;
}

void DataPage::BuildCaseState(QVBoxLayout* page) {
  ReportStatus = new QLabel(this);
  ReportStatus->setObjectName("LblReportStatus");
  ReportStatus->setStyleSheet("color: #525a63;");
  ReportStatus->hide();
  page->addWidget(ReportStatus);
  AmendmentBar = new QWidget(this);
  AmendmentBar->setObjectName("AmendmentBar");
  // The id selector styles the bar alone, so the note and button inside it keep their own
  // background and border.
  AmendmentBar->setStyleSheet("#AmendmentBar { background: #fff3cd; border: 1px solid #c9a227; }");
  auto* row = new QHBoxLayout(AmendmentBar);
  row->setContentsMargins(6, 4, 6, 4);
  AmendmentNote = new QLabel(AmendmentBar);
  AmendmentNote->setObjectName("LblAmendment");
  AmendmentNote->setWordWrap(true);
  row->addWidget(AmendmentNote, 1);
  DiscardAmendmentBtn = new QPushButton("Discard amendment", AmendmentBar);
  DiscardAmendmentBtn->setObjectName("DiscardAmendmentBtn");
  row->addWidget(DiscardAmendmentBtn);
  // Both the status and the bar start hidden; the page itself never shows them.
  AmendmentBar->hide();
  page->addWidget(AmendmentBar);
}

QGridLayout* DataPage::BuildHeadGrid() {
  // Name, age, cells, protein, lactate.
  auto* head = new QGridLayout();
  head->setHorizontalSpacing(6);
  PName = new QLineEdit(this);
  PName->setObjectName("PName");
  // The identifier is cut at 50 characters as it is typed.
  PName->setMaxLength(50);
  // Age, cell count and protein take whole numbers only; lactate shows one decimal.
  Alter = new NumberBox("Alter", kMaxAge, 0, this);
  ZellZahl = new NumberBox("ZellZahl", 100000, 0, this);
  TotalProtein = new NumberBox("TotalProtein", 100000, 0, this);
  Lactat = new NumberBox("Lactat", 100000, 1, this);
  head->addWidget(Caption("ID:", this), 0, 0);
  head->addWidget(PName, 0, 1, 1, 3);
  head->addWidget(Caption("Age:", this), 1, 0);
  head->addWidget(Alter, 1, 1);
  head->addWidget(Caption("Cell C", this), 2, 0);
  head->addWidget(ZellZahl, 2, 1);
  head->addWidget(Caption("/ul", this), 2, 2);
  // A fixed bold LP: the puncture site is always lumbar, like the hidden site buttons.
  head->addWidget(Caption("LP", this, true), 2, 3);
  head->addWidget(Caption("TP", this), 3, 0);
  head->addWidget(TotalProtein, 3, 1);
  head->addWidget(Caption("mg/l", this), 3, 2);
  head->addWidget(Caption("Lac", this), 4, 0);
  head->addWidget(Lactat, 4, 1);
  head->addWidget(Caption("mmol/l", this), 4, 2);
  head->setColumnStretch(1, 1);
  head->setColumnStretch(3, 1);
  return head;
}

void DataPage::AddAnalyteRow(QGridLayout* grid, int line, EntryRow row, const QString& label,
                             const QString& prefix) {
  const EntryRowDef& def = vantora::RowDef(row);
  // rows_ is indexed by the EntryRow value, which must lie in 0..4 for the five rows.
  RowBoxes& b = rows_[static_cast<int>(row)];
  // Each box's range comes from the row's definition. For prefix IgG the boxes are named IgG_C,
  // IgG_S and IgG_Q, with 2, 2 and 1 decimals.
  b.c = new NumberBox(prefix + "_C", def.c_max, 2, this);
  b.s = new NumberBox(prefix + "_S", def.s_max, 2, this);
  b.q = new NumberBox(prefix + "_Q", def.q_max, 1, this);
  grid->addWidget(Caption(label, this, true), line, 0);
  grid->addWidget(b.c, line, 1);
  grid->addWidget(b.s, line, 2);
  grid->addWidget(b.q, line, 3);
}

void DataPage::BuildValueGrids(QVBoxLayout* page) {
  auto* ig = new QGridLayout();
  ig->setHorizontalSpacing(6);
  ig->addWidget(Centered("CSF", this), 0, 1);
  ig->addWidget(Centered("Serum", this), 0, 2);
  ig->addWidget(Centered("Q CSF/S", this), 0, 3);
  ig->addWidget(Centered("mg/l", this), 1, 1);
  ig->addWidget(Centered("g/l", this), 1, 2);
  ig->addWidget(Centered(QString::fromUtf8("*10³"), this), 1, 3);
  int line = 2;
  for (const PageRow& r : kIgRows) AddAnalyteRow(ig, line++, r.row, r.label, r.prefix);
  for (int c = 1; c <= 3; ++c) ig->setColumnStretch(c, 1);
  page->addStretch(1);
  page->addLayout(ig);

  auto* flck = new QGridLayout();
  flck->setHorizontalSpacing(6);
  flck->addWidget(Centered("mg/l", this), 0, 1);
  flck->addWidget(Centered("mg/l", this), 0, 2);
  flck->addWidget(Centered(QString::fromUtf8("*10³"), this), 0, 3);
  AddAnalyteRow(flck, 1, EntryRow::kFlck, "FLC-K", "FLCK");
  for (int c = 1; c <= 3; ++c) flck->setColumnStretch(c, 1);
  page->addStretch(1);
  page->addLayout(flck);
  // Both grids share the width of their label column.
  ig->setColumnMinimumWidth(0, 70);
  flck->setColumnMinimumWidth(0, 70);
}

void DataPage::BuildNotes(QVBoxLayout* page) {
  Hints = new QLabel(this);
  Hints->setObjectName("LblHints");
  Hints->setWordWrap(true);
  Hints->setStyleSheet("color: #8a5a00;");
  Hints->hide();
  page->addWidget(Hints);
  RulesNote = new QLabel(this);
  RulesNote->setObjectName("LblRulesNote");
  RulesNote->setWordWrap(true);
  RulesNote->setStyleSheet("color: #525a63;");
  RulesNote->hide();
  page->addWidget(RulesNote);
}

void DataPage::BuildButtons(QVBoxLayout* page) {
  ArchiveBtn = new QPushButton("Save to Archive", this);
  ArchiveBtn->setObjectName("ArchiveBtn");
  ArchiveBtn->setMinimumHeight(40);
  ArchiveBtn->hide();
  // The navigator comes from the caller and is reparented here, so the page owns it. It stays
  // hidden until the main window shows it.
  MainNavigator->setParent(this);
  MainNavigator->hide();
  page->addWidget(MainNavigator);
  page->addWidget(ArchiveBtn);
  ReportSteps = new QWidget(this);
  ReportSteps->setObjectName("ReportSteps");
  auto* steps = new QHBoxLayout(ReportSteps);
  steps->setContentsMargins(0, 0, 0, 0);
  const struct {
    QPushButton** button;
    const char* name;
    const char* text;
  } kSteps[] = {{&ValidateBtn, "ValidateBtn", "Validate"},
                {&ReleaseBtn, "ReleaseBtn", "Release"},
                {&AmendBtn, "AmendBtn", "Amend…"}};
  // Each table entry holds the address of a member pointer, so one loop creates, names and stores
  // all three buttons.
  for (const auto& step : kSteps) {
    *step.button = new QPushButton(QString::fromUtf8(step.text), ReportSteps);
    (*step.button)->setObjectName(step.name);
    (*step.button)->setMinimumHeight(36);
    steps->addWidget(*step.button);
  }
  ReportSteps->hide();
  page->addWidget(ReportSteps);
}

QGridLayout* DataPage::BuildSampleGrid() {
  auto line = [this](const char* name, const QString& hint) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setPlaceholderText(hint);
    return e;
  };
  const QString when = "YYYY-MM-DD HH:MM";
  Born = line("EdtBorn", "YYYY-MM-DD");
  Sex = line("EdtSex", "f / m / x");
  SampleNo = line("EdtSampleNo", "");
  PunctureAt = line("EdtPunctureAt", when);
  SerumAt = line("EdtSerumAt", when);
  Requester = line("EdtRequester", "");
  Question = line("EdtQuestion", "");
  // Pattern 1 to 5, whole numbers only. With refuseOutside, typing 0, 6 or 2.5 keeps the previous
  // value and emits refused with "'0' is not an oligoclonal-band pattern from 1 to 5." for 0.
  OcbType = new NumberBox("EdtOcbType", 5, 0, this);
  OcbType->refuseOutside(1, "'%1' is not an oligoclonal-band pattern from 1 to 5.");
  CsfEry = new NumberBox("EdtCsfEry", vantora::kMaxErythrocytes, 0, this);
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(6);
  const struct {
    const char* label;
    QWidget* left;
    const char* label2;
    QWidget* right;
  } rows[] = {
      {"Born", Born, "Sex", Sex},
      {"Sample", SampleNo, "OCB", OcbType},
      {"Puncture", PunctureAt, "Serum", SerumAt},
      {"Requester", Requester, "Ery /µl", CsfEry},
  };
  // Four paired lines fill rows 0 to 3; the question then takes row 4 across three columns.
  int r = 0;
  for (const auto& row : rows) {
    grid->addWidget(Caption(row.label, this), r, 0);
    grid->addWidget(row.left, r, 1);
    grid->addWidget(Caption(QString::fromUtf8(row.label2), this), r, 2);
    grid->addWidget(row.right, r, 3);
    ++r;
  }
  grid->addWidget(Caption("Question", this), r, 0);
  grid->addWidget(Question, r, 1, 1, 3);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 2);
  grid->setColumnMinimumWidth(0, 70);
  return grid;
}

EntryBoxes DataPage::DisplayedValues() const {
  EntryBoxes boxes;
  for (EntryRow r :
       {EntryRow::kAlb, EntryRow::kIgG, EntryRow::kIgA, EntryRow::kIgM, EntryRow::kFlck}) {
    const RowBoxes& b = Row(r);
    // value() is what the box last committed, so text still being typed without Return or a focus
    // loss is not included.
    boxes.Row(r) = {b.c->value(), b.s->value(), b.q->value()};
  }
  // Age goes as text, not as a value: an empty box gives an empty string where value() would give
  // 0.
  boxes.age_text = Alter->text().toStdString();
  return boxes;
}

void DataPage::ShowValues(const EntryBoxes& boxes) {
  for (EntryRow r :
       {EntryRow::kAlb, EntryRow::kIgG, EntryRow::kIgA, EntryRow::kIgM, EntryRow::kFlck}) {
    const RowBoxes& b = Row(r);
    // setValue holds each number within the box's maximum and emits valueChanged for every box
    // whose value changes; the age box is not written back.
    b.c->setValue(boxes.Row(r).c);
    b.s->setValue(boxes.Row(r).s);
    b.q->setValue(boxes.Row(r).q);
  }
}

std::vector<NumberBox*> DataPage::EnterBoxes() const {
  // Nineteen boxes: these four, then c, s and q of each row in rows_ order.
  std::vector<NumberBox*> boxes = {Alter, ZellZahl, TotalProtein, Lactat};
  for (const RowBoxes& r : rows_) boxes.insert(boxes.end(), {r.c, r.s, r.q});
  return boxes;
}

}  // namespace vantora::shell
