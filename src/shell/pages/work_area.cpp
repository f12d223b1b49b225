#include "shell/pages/work_area.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "antibody/antibody_index.h"
#include "antibody/recalc.h"
#include "core/lab_fields.h"
#include "diagrams/FLCK_Grafik.h"
#include "interpretation/interpretation.h"
#include "interpretation/plausibility.h"
#include "report/report_model.h"
#include "settings/lab_settings.h"
#include "shell/field_binding.h"
#include "shell/number_box.h"
#include "shell/pages/antibody_page.h"
#include "shell/pages/comments_page.h"
#include "shell/pages/data_page.h"
#include "shell/pages/diagram_page.h"
#include "shell/pages/diagram_view.h"
#include "shell/pages/named_page.h"
#include "shell/pages/record_navigator.h"
#include "shell/pages/work_tabs.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

WorkArea::WorkArea(ArchiveWorkflow& workflow, EntryState& entry, const TFLCKForm& flck,
                   QWidget* parent)
    : QWidget(parent), workflow_(workflow), table_(workflow.table()), entry_(entry), flck_(flck) {
  BuildPages();
  binding_ = new FieldBinding(table_, this);
  ConnectDataPage();
  ConnectAntibodyPage();
  connect(binding_, &FieldBinding::failed, this, &WorkArea::failed);
  connect(navigator_, &RecordNavigator::failed, this, &WorkArea::failed);
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { TabControlWorkChange(); });
  prefetch_timer_.setSingleShot(true);
  prefetch_timer_.setInterval(30);
  connect(&prefetch_timer_, &QTimer::timeout, this, [this] { PrefetchIgDiagram(); });
  // Registered after the field binding's listener, so the boxes show the record already.
  record_listener_ = table_.AddListener([this](TableEvent e) {
    if (e != TableEvent::kStateChanged) ShowCurrentRecord();
    prefetch_timer_.start();
  });
  TakeLabSettings();
}

void WorkArea::TakeLabSettings() {
  // The hints follow the laboratory's limits, a case evaluated now its rules; an unreadable
  // settings file is said where the settings are edited or a report is made.
  if (Result<LabSettings> lab = ReadLabSettings(DefaultSettingsPath(), true); lab.ok()) {
    hint_limits_ = PlausibilityLimitsOf(lab.value());
    entry_.lab_rules = lab.value().rules;
  }
}

void WorkArea::ReloadLabSettings() {
  TakeLabSettings();
  ShowCurrentRecord();
  TabControlWorkChange();
}

WorkArea::~WorkArea() { table_.RemoveListener(record_listener_); }

void WorkArea::BuildPages() {
  QVBoxLayout* work = NamedPage(this, "TabItemArchive", 0);
  tabs_ = new WorkTabs(this);  // tabs at the bottom, each read in full
  tabs_->setObjectName("TabControlWork");
  navigator_ = new RecordNavigator(workflow_, this);
  data_ = new DataPage(navigator_, tabs_);
  ig_view_ = new DiagramView(tabs_);
  ig_view_->setObjectName("CSFImage");
  ig_page_ = new DiagramPage("TabGraphic", "IgG,IgA,IgM Quoringram", ig_view_, tabs_);
  flck_view_ = new DiagramView(tabs_);
  flck_view_->setObjectName("FLCKImage");
  flck_view_->SetFitToDrawing(true);  // its document draws in the middle of a square
  flck_page_ = new DiagramPage("TabFLCK", "Free light chain kappa", flck_view_, tabs_);
  antibody_ = new AntibodyPage(tabs_);
  comments_ = new CommentsPage(tabs_);
  tabs_->addTab(data_, "CSF Data");
  tabs_->addTab(ig_page_, "Ig(X) Quoringram");
  tabs_->addTab(flck_page_, "FLCK-Quoringram");
  tabs_->addTab(antibody_, "Antibody Index");
  tabs_->addTab(comments_, "Comments");
  work->addWidget(tabs_);
}

void WorkArea::ConnectDataPage() {
  DataPage* d = data_;
  binding_->Bind(d->PName, "NAME");
  binding_->Bind(d->Alter, "AGE");
  binding_->Bind(d->ZellZahl, "Cell_Count");
  binding_->Bind(d->TotalProtein, "TP");
  binding_->Bind(d->Lactat, "Lactat");
  binding_->BindDisplay(d->LblID, "CSF_ITEM_ID");
  // Messages name the boxes as the page labels them.
  binding_->Bind(d->Born, "Geburtsdatum", "Born");
  binding_->Bind(d->Sex, "SEX", "Sex");
  binding_->Bind(d->SampleNo, "SAMPLE_NO", "Sample");
  binding_->Bind(d->PunctureAt, "PUNCTURE_AT", "Puncture");
  binding_->Bind(d->SerumAt, "SERUM_AT", "Serum");
  binding_->Bind(d->Requester, "REQUESTER", "Requester");
  binding_->Bind(d->Question, "QUESTION", "Question");
  binding_->Bind(d->OcbType, "OCB_TYPE");
  connect(d->OcbType, &NumberBox::refused, this, &WorkArea::failed);
  binding_->Bind(d->CsfEry, "CSF_ERY");
  for (EntryRow row :
       {EntryRow::kAlb, EntryRow::kIgG, EntryRow::kIgA, EntryRow::kIgM, EntryRow::kFlck}) {
    const DataPage::RowBoxes& b = d->Row(row);
    const EntryRowDef& def = RowDef(row);
    binding_->Bind(b.c, kFields[def.c_field].name);
    binding_->Bind(b.s, kFields[def.s_field].name);
    binding_->Bind(b.q, kFields[def.q_field].name);
    for (NumberBox* box : {b.c, b.s, b.q}) {
      connect(box, &NumberBox::exited, this, [this, row] { RowExit(row); });
      connect(box, &NumberBox::clicked, box, [box] { box->selectAll(); });
    }
  }
  for (NumberBox* box : d->EnterBoxes())
    connect(box, &NumberBox::entered, this, [this, box] { AlterEnter(box); });
}

void WorkArea::ConnectAntibodyPage() {
  AntibodyPage* a = antibody_;
  binding_->Bind(a->QAlb_2, "ALB_Q");
  binding_->Bind(a->QIgG_2, "IGG_Q");
  binding_->Bind(a->QIgM_2, "IGM_Q");
  binding_->Bind(a->QLim_G, "IGG_LIM");
  binding_->Bind(a->QLim_M, "IGM_LIM");
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g) {
    const AntibodyPage::Row& r = a->row(g);
    binding_->Bind(r.qspec, kFields[PathogenFieldIndex(g, PathogenField::kQSpec)].name);
    binding_->Bind(r.ai, kFields[PathogenFieldIndex(g, PathogenField::kAI)].name);
    binding_->Bind(r.n, kFields[PathogenFieldIndex(g, PathogenField::kN)].name);
    binding_->Bind(r.b, kFields[PathogenFieldIndex(g, PathogenField::kB)].name);
    binding_->Bind(r.p, kFields[PathogenFieldIndex(g, PathogenField::kP)].name);
    connect(r.qspec, &NumberBox::clicked, r.qspec, [box = r.qspec] { box->selectAll(); });
    connect(r.qspec, &NumberBox::exited, this, [this, g, box = r.qspec] { QSpecExit(g, box); });
  }
}

void WorkArea::AlterEnter(NumberBox* box) { box->setReadOnly(!table_.IsEditing()); }

void WorkArea::RowExit(EntryRow row) {
  ItemTable& t = table_;
  if (!t.IsEditing()) return;
  EntryBoxes boxes = data_->DisplayedValues();
  Status s =
      t.ModifyCurrent([&](Record& rec) { RunEntryRoutine(row, entry_, rec, boxes, t.State()); });
  if (!s.ok()) emit failed(ToQString(s.error().message));
  ApplyAlbColor();
}

void WorkArea::QSpecExit(std::size_t group, NumberBox* box) {
  // Leaving the QSpec box stores it and recomputes the row's index.
  ItemTable& t = table_;
  if (!t.IsEditing()) return;
  Status s = t.ModifyCurrent(
      [&](Record& rec) { vantora::QSpecExit(rec, group, box->value(), t.State()); });
  if (!s.ok()) emit failed(ToQString(s.error().message));
}

void WorkArea::ShowHints(const Record& shown) {
  // A teaching case opened from the library is a detached record: no hints either.
  QStringList lines;
  if (!table_.Detached() && TakesPlausibilityHints(shown))
    for (const std::string& hint : PlausibilityHints(shown, hint_limits_))
      lines << QString::fromUtf8("⚠ ") + ToQString(hint);
  data_->Hints->setText(lines.join('\n'));
  data_->Hints->setVisible(!lines.isEmpty());
}

void WorkArea::ShowRulesNote(const Record& shown) {
  // A case keeps the rules it was evaluated with; when the laboratory has chosen others since,
  // the page says so. The working record and the examples follow the current choice anyway.
  std::string note;
  if (!table_.Detached()) {
    InterpretationOptions options;
    options.rules = entry_.lab_rules;
    note = RulesChangeNote(shown, Interpret(shown, options), entry_.lab_rules);
  }
  data_->RulesNote->setText(ToQString(note));
  data_->RulesNote->setVisible(!note.empty());
}

void WorkArea::ShowReportState() {
  const QString status = ToQString(workflow_.ReportStatusLine());
  data_->ReportStatus->setText(status);
  data_->ReportStatus->setVisible(!status.isEmpty());
  const QString note = ToQString(workflow_.AmendmentNote());
  data_->AmendmentNote->setText(note);
  data_->AmendmentBar->setVisible(!note.isEmpty());
}

void WorkArea::ShowCurrentRecord() {
  // The albumin colour belongs to the case on screen: checked again whenever another record is
  // shown or a field of the shown one changes (its age among them). Nothing stored changes.
  EntryBoxes shown_boxes = data_->DisplayedValues();
  shown_boxes.exact_age = ExactAgeYears(table_.Current());
  // Under the case's own rules, else the laboratory's current choice.
  entry_.rules = RulesOfCase(table_.Current(), entry_.lab_rules).rules;
  Alb_CheckColor(entry_, shown_boxes);
  ApplyAlbColor();
  const Record& shown = table_.Current();
  ShowHints(shown);
  ShowRulesNote(shown);
  ShowReportState();
  ig_page_->ShowCase(shown);
  flck_page_->ShowCase(shown);
}

void WorkArea::ApplyAlbColor() {
  NumberBox* q = data_->Row(EntryRow::kAlb).q;
  QPalette p = q->palette();
  p.setColor(QPalette::Text, QColor::fromRgba(static_cast<QRgb>(entry_.alb_q_color)));
  q->setPalette(p);
}

NumberLocale WorkArea::BoxLocale() const {
  NumberLocale l;
  const QString dp = window()->locale().decimalPoint();
  l.decimal_separator = dp.isEmpty() ? '.' : dp.at(0).toLatin1();
  return l;
}

void WorkArea::ApplyView(const ViewState& view) {
  antibody_->Panel_AI->setEnabled(view.panel_ai_enabled);
  data_->ArchiveBtn->setVisible(view.archive_btn_visible);
  data_->ReportSteps->setVisible(view.report_buttons_visible);
  navigator_->SetVisibleButtons(view.navigator_buttons);
  navigator_->setVisible(view.navigator_visible);
  for (std::size_t p = 0; p < kWorkPageCount; ++p)
    tabs_->setTabVisible(static_cast<int>(p), view.work_page_visible[p]);
  const int active = static_cast<int>(view.active_work_page);
  if (tabs_->currentIndex() != active)
    tabs_->setCurrentIndex(active);  // draws through the change handler
  else
    TabControlWorkChange();  // the record may have changed: draw anew
  if (view.comment_page) comments_->SetPage(*view.comment_page);
  ApplyAlbColor();
  ShowReportState();  // the view decides whether the case on screen is an own one
}

void WorkArea::TabControlWorkChange() {
  QWidget* page = tabs_->currentWidget();
  if (page == ig_page_)
    Show_IgDiagram();
  else if (page == flck_page_)
    Show_FLCKDiagram();
}

DiagramKind WorkArea::ShownDiagram() const {
  return tabs_->currentWidget() == flck_page_ ? DiagramKind::kFlck : DiagramKind::kIg;
}

IgDrawing WorkArea::BuildIgDrawing() const {
  const std::string alb = data_->Row(EntryRow::kAlb).q->text().toStdString();
  const std::string igg = data_->Row(EntryRow::kIgG).q->text().toStdString();
  const std::string iga = data_->Row(EntryRow::kIgA).q->text().toStdString();
  const std::string igm = data_->Row(EntryRow::kIgM).q->text().toStdString();
  const std::string flck = data_->Row(EntryRow::kFlck).q->text().toStdString();
  // An exact age (date of birth and puncture) draws the age line where it belongs, also for
  // infants; otherwise the age box as it reads.
  const std::optional<double> exact = ExactAgeYears(table_.Current());
  const std::string age = exact ? ExactAgeText(*exact) : data_->Alter->text().toStdString();
  const IgBoxTexts boxes{alb, igg, iga, igm, flck, age, {}, {}};
  // The age line stands at the limit of the case's own rules, else of the laboratory's choice.
  return vantora::Show_IgDiagram(boxes, BoxLocale(),
                                 RulesOfCase(table_.Current(), entry_.lab_rules).rules);
}

void WorkArea::Show_IgDiagram() {
  if (!diagrams_enabled_) return;
  IgDrawing drawing = BuildIgDrawing();
  entry_.age.age_qalb = drawing.age_qalb;
  pgr_a_ = drawing.reading.pgr_a;
  Ptyp_a_ = drawing.reading.Ptyp_a;
  ig_view_->SetDocument(std::move(drawing.document));
}

void WorkArea::PrefetchIgDiagram() {
  // While another page is shown, the diagram of what the boxes hold is rendered in the
  // background, so that opening "Ig(X) Quoringram" paints at once. Nothing else changes.
  if (!diagrams_enabled_ || tabs_->currentWidget() == ig_page_) return;
  ig_view_->Prefetch(BuildIgDrawing().document);
}

void WorkArea::Show_FLCKDiagram() {
  const std::string flck = data_->Row(EntryRow::kFlck).q->text().toStdString();
  const std::string alb = data_->Row(EntryRow::kAlb).q->text().toStdString();
  flck_view_->SetDocument(
      vantora::Show_FLCKDiagram(flck_, FlckBoxTexts{flck, alb}, BoxLocale(), pgr_a_, Ptyp_a_));
}

}  // namespace vantora::shell
