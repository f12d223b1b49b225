#include "shell/CSFMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "antibody/antibody_index.h"
#include "antibody/recalc.h"
#include "archive/Datenmodul.h"
#include "diagrams/FLCK_Grafik.h"
#include "diagrams/ig_diagram.h"
#include "report/html_report.h"
#include "shell/field_binding.h"
#include "shell/number_box.h"
#include "shell/pages/antibody_page.h"
#include "shell/pages/data_page.h"
#include "shell/pages/diagram_page.h"
#include "shell/pages/diagram_view.h"
#include "shell/pages/library_pages.h"
#include "shell/pages/record_navigator.h"
#include "shell/pages/start_page.h"
#include "shell/pages/work_tabs.h"
#include "shell/qt_convert.h"

// The shell's resources live in a static library, whose registration the linker would drop.
static void InitShellResources() { Q_INIT_RESOURCE(shell); }

namespace vantora::shell {

namespace {

// A named page whose one child fills it (the caller adds it to the returned layout).
QVBoxLayout* NamedPage(QWidget* page, const QString& name, int margin) {
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(margin, margin, margin, margin);
  return layout;
}

constexpr int kStartTickMs = 500;
constexpr int kStartPictureTicks = 5;

}  // namespace

TCSFMainForm::TCSFMainForm(Tdm& dm, const TFLCKForm& flck, QWidget* parent)
    : QMainWindow(parent), dm_(dm), flck_(flck), workflow_(dm, entry_) {
  InitShellResources();
  setObjectName("CSFMainForm");
  setWindowTitle("Vantora 2");
  workflow_.SetDeleteConfirmation([this](std::string_view question) {
    return QMessageBox::question(this, "Vantora 2", ToQString(question),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  });
  BuildPages();
  FormCreate();
}

TCSFMainForm::~TCSFMainForm() { dm_.TblItem().RemoveListener(record_listener_); }

void TCSFMainForm::BuildPages() {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Top bar.
  auto* bar = new QWidget(central);
  bar->setObjectName("Panel1");
  bar->setFixedHeight(52);
  auto* bar_row = new QHBoxLayout(bar);
  bar_row->setContentsMargins(6, 6, 6, 6);
  MenueBtn = new QPushButton("Menue", bar);
  MenueBtn->setObjectName("MenueBtn");
  HelpButton = new QPushButton("Help", bar);
  HelpButton->setObjectName("HelpButton");
  for (QPushButton* b : {MenueBtn, HelpButton}) {
    b->setFixedSize(90, 40);
    QFont f = b->font();
    f.setPixelSize(15);
    b->setFont(f);
    bar_row->addWidget(b);
  }
  bar_row->addStretch(1);
  OutputBtn = new QToolButton(bar);
  OutputBtn->setObjectName("OutputBtn");
  OutputBtn->setText("Report");
  OutputBtn->setFixedHeight(40);
  OutputBtn->setPopupMode(QToolButton::InstantPopup);
  auto* output_menu = new QMenu(OutputBtn);
  output_menu->addAction("Print report…", this, [this] { PrintReportClick(); });
  output_menu->addAction("Export diagram…", this, [this] { ExportDiagramClick(); });
  OutputBtn->setMenu(output_menu);
  OutputBtn->hide();
  bar_row->addWidget(OutputBtn);
  column->addWidget(bar);

  TabControl1 = new QStackedWidget(central);
  TabControl1->setObjectName("TabControl1");
  connect(TabControl1, &QStackedWidget::currentChanged, this,
          [this] { OutputBtn->setVisible(TabControl1->currentWidget() == TabItemArchive); });
  column->addWidget(TabControl1, 1);
  setCentralWidget(central);

  TabItemStartPages = new StartPage(TabControl1);
  TabItemStart = TabItemStartPages;
  TabItemStart->setObjectName("TabItemStart");
  TabControl1->addWidget(TabItemStart);
  Tutorial = new TutorialPage(TabControl1);
  TabControl1->addWidget(Tutorial);

  // The work area: five pages with their tabs at the bottom.
  TabItemArchive = new QWidget(TabControl1);
  QVBoxLayout* work = NamedPage(TabItemArchive, "TabItemArchive", 0);
  TabControlWork = new WorkTabs(TabItemArchive);  // tabs at the bottom, each read in full
  TabControlWork->setObjectName("TabControlWork");
  MainNavigator = new RecordNavigator(workflow_, TabItemArchive);
  Daten = new DataPage(MainNavigator, TabControlWork);
  CSFImage = new DiagramView(TabControlWork);
  CSFImage->setObjectName("CSFImage");
  TabGraphic = new DiagramPage("TabGraphic", "IgG,IgA,IgM Quoringram", CSFImage, TabControlWork);
  FLCKImage = new DiagramView(TabControlWork);
  FLCKImage->setObjectName("FLCKImage");
  FLCKImage->SetFitToDrawing(true);  // its document draws in the middle of a square
  TabFLCK = new DiagramPage("TabFLCK", "Free light chain kappa", FLCKImage, TabControlWork);
  Antibody = new AntibodyPage(TabControlWork);
  TabComments = new QWidget(TabControlWork);
  {
    QVBoxLayout* col = NamedPage(TabComments, "TabComments", 0);
    PC_Comments = new QStackedWidget(TabComments);
    PC_Comments->setObjectName("PC_Comments");
    const char* kViewers[kCommentPageCount] = {"RE_BloodCSFBarrier",
                                               "RE_Immunglobulin",
                                               "RE_Immunglobulin_2",
                                               "RE_IntrathealIgG",
                                               "RE_Polyspecific",
                                               "RE_BloodContamination",
                                               "RE_Diff",
                                               "RE_TRAPS"};
    for (std::size_t i = 0; i < kCommentPageCount; ++i) {
      auto* page = new QWidget(PC_Comments);
      NamedPage(page, ToQString(kCommentPageNames[i]), 0)->addWidget(MakeViewer(kViewers[i], page));
      PC_Comments->addWidget(page);
    }
    col->addWidget(PC_Comments);
  }
  TabControlWork->addTab(Daten, "CSF Data");
  TabControlWork->addTab(TabGraphic, "Ig(X) Quoringram");
  TabControlWork->addTab(TabFLCK, "FLCK-Quoringram");
  TabControlWork->addTab(Antibody, "Antibody Index");
  TabControlWork->addTab(TabComments, "Comments");
  work->addWidget(TabControlWork);
  TabControl1->addWidget(TabItemArchive);

  BuildLibraryPages();

  binding_ = new FieldBinding(dm_.TblItem(), this);
  ConnectDataPage();
  ConnectAntibodyPage();
  connect(binding_, &FieldBinding::failed, this, &TCSFMainForm::ShowFailure);
  connect(MainNavigator, &RecordNavigator::failed, this, &TCSFMainForm::ShowFailure);
  connect(TabControlWork, &QTabWidget::currentChanged, this, [this] { TabControlWorkChange(); });

  StartPage* start = TabItemStartPages;
  connect(start->CornerDiagnostic, &QPushButton::clicked, this,
          [this] { CornerDiagnosticClick(); });
  connect(start->CornerArchive, &QPushButton::clicked, this, [this] { CornerArchiveClick(); });
  connect(Daten->ArchiveBtn, &QPushButton::clicked, this, [this] { ArchiveBtnClick(); });
  connect(MenueBtn, &QPushButton::clicked, this, [this] { MenueBtnClick(); });
  connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
  connect(start->CornerTutorial, &QPushButton::clicked, this, [this] { CornerButton1Click(); });
  connect(start->CornerReference, &QPushButton::clicked, this, [this] { CornerButton4Click(); });
  connect(start->CornerBtnEditorial, &QPushButton::clicked, this, [this] { CornerButton5Click(); });
  connect(start->CornerButton47, &QPushButton::clicked, this, [this] { CornerButton47Click(); });
  connect(Tutorial->CornerButton10, &QPushButton::clicked, this, [this] { CornerButton10Click(); });
  connect(Tutorial->Label72, &ClickLabel::clicked, this, [this] { Label72Click(); });
  connect(Tutorial->CornerButton12, &QPushButton::clicked, this, [this] { CornerButton12Click(); });
  connect(Tutorial->CornerButton14, &QPushButton::clicked, this, [this] { CornerButton14Click(); });
  for (std::size_t i = 0; i < kExampleButtons.size(); ++i)
    connect(TabBasicDataInterPre->entries[i], &QPushButton::clicked, this,
            [this, i] { ExampleButtonClick(kExampleButtons[i]); });
  for (std::size_t i = 0; i < kDiseasePages.size(); ++i)
    connect(TabDifferentialDiagnostic->entries[i], &QPushButton::clicked, this,
            [this, i] { DiseaseButtonClick(kDiseasePages[i]); });
  for (const QuoringramPages::Page& page : PageControlQuoringram->pages())
    for (std::size_t i = 0; i < page.case_buttons.size(); ++i)
      connect(page.case_buttons[i], &QPushButton::clicked, this,
              [this, def = page.def, i] { OpenTeachingCase(*def, i); });
  for (QTextBrowser* viewer : findChildren<QTextBrowser*>())
    connect(viewer, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { OpenDocumentLink(link); });
  connect(&StartTimer_, &QTimer::timeout, this, [this] { StartTimerTimer(); });
  prefetch_timer_.setSingleShot(true);
  prefetch_timer_.setInterval(30);
  connect(&prefetch_timer_, &QTimer::timeout, this, [this] { PrefetchIgDiagram(); });
  // Registered after the field binding's listener, so the boxes show the record already.
  record_listener_ = dm_.TblItem().AddListener([this](TableEvent e) {
    if (e != TableEvent::kStateChanged) ShowCurrentRecord();
    prefetch_timer_.start();
  });

  // Designed for a portrait client area of 390 x 1000; the layouts stretch it to any size.
  resize(390 * 1.2, 1000 * 0.9);
}

void TCSFMainForm::BuildLibraryPages() {
  TabItemReferences = new QWidget(TabControl1);
  {
    QVBoxLayout* col = NamedPage(TabItemReferences, "TabItemReferences", 0);
    PageControlReferenz = new QStackedWidget(TabItemReferences);
    PageControlReferenz->setObjectName("PageControlReferenz");
    // Pages 0, 1 and 3 hold the documents; page 2 is an empty page of the designed form.
    const char* kPages[] = {"PageReference", "PageEditorial", "Page2", "PagePreface"};
    const char* kViewers[] = {"RE_Reference", "RE_Editorial", nullptr, "RE_Preface"};
    for (int i = 0; i < 4; ++i) {
      auto* page = new QWidget(PageControlReferenz);
      QVBoxLayout* pc = NamedPage(page, kPages[i], 6);
      if (kViewers[i]) pc->addWidget(MakeViewer(kViewers[i], page));
      PageControlReferenz->addWidget(page);
    }
    col->addWidget(PageControlReferenz);
  }
  TabControl1->addWidget(TabItemReferences);

  TabQuoringram = new QWidget(TabControl1);
  PageControlQuoringram = new QuoringramPages(TabQuoringram);
  NamedPage(TabQuoringram, "TabQuoringram", 0)->addWidget(PageControlQuoringram);
  TabControl1->addWidget(TabQuoringram);

  TabBasicDataInterPre = new BasicDataPage(TabControl1);
  TabControl1->addWidget(TabBasicDataInterPre);
  TabDifferentialDiagnostic = new DiseaseListPage(TabControl1);
  TabControl1->addWidget(TabDifferentialDiagnostic);

  TabItemHelp = new QWidget(TabControl1);
  NamedPage(TabItemHelp, "TabItemHelp", 6)->addWidget(MakeViewer("RE_HELP", TabItemHelp));
  TabControl1->addWidget(TabItemHelp);
}

void TCSFMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  constexpr double kDesignWidth = 390, kDesignHeight = 1000, kDesignFontPx = 17;
  const double factor = std::min(width() / kDesignWidth, height() / kDesignHeight);
  QFont f = centralWidget()->font();
  f.setPixelSize(std::clamp(static_cast<int>(kDesignFontPx * factor + 0.5), 11, 26));
  if (f != centralWidget()->font()) centralWidget()->setFont(f);
}

QTextBrowser* TCSFMainForm::Viewer(std::string_view name) const {
  return findChild<QTextBrowser*>(ToQString(name));
}

void TCSFMainForm::ShowStartMenu() {
  TabItemStartPages->setCurrentWidget(TabItemStartPages->TabStartScreen);
  TabControl1->setCurrentWidget(TabItemStart);
}

void TCSFMainForm::CornerButton1Click() { TabControl1->setCurrentWidget(Tutorial); }

void TCSFMainForm::ShowReferencePage(int page, const ViewerDocument& doc) {
  Load_Literatur(Viewer(doc.viewer), ToQString(doc.document));
  tag_ = 2;
  PageControlReferenz->setCurrentIndex(page);
  TabControl1->setCurrentWidget(TabItemReferences);
}

void TCSFMainForm::CornerButton4Click() { ShowReferencePage(0, kReferenceDocument); }
void TCSFMainForm::CornerButton5Click() { ShowReferencePage(1, kEditorialDocument); }
void TCSFMainForm::CornerButton47Click() { ShowReferencePage(3, kPrefaceDocument); }

void TCSFMainForm::CornerButton10Click() {
  TabControl1->setCurrentWidget(TabDifferentialDiagnostic);
}

void TCSFMainForm::CornerButton14Click() {
  Antibody->Panel_AI->setEnabled(false);
  TabControl1->setCurrentWidget(TabBasicDataInterPre);
}

void TCSFMainForm::DiseaseButtonClick(const TeachingPage& def) {
  const QuoringramPages::Page& page = PageControlQuoringram->Find(def);
  const bool introduction = def.page == kIntroductionPage.page;
  const bool psychiatric = def.page == "PagePsychiatric";
  if (!introduction && !psychiatric) {
    page.tabs->setCurrentIndex(0);
  }
  Load_Literatur(page.viewer, ToQString(def.document));
  if (!introduction && !psychiatric) QApplication::processEvents();
  tag_ = introduction ? 3 : 1;
  TabControl1->setCurrentWidget(TabQuoringram);
  PageControlQuoringram->setCurrentWidget(page.page);
  page.tabs->setTabVisible(0, true);
  page.tabs->setTabVisible(1, true);
  page.tabs->setCurrentIndex(1);
}

void TCSFMainForm::CornerButton12Click() { DiseaseButtonClick(kIntroductionPage); }

void TCSFMainForm::ExampleButtonClick(const ExampleButton& button) {
  for (const DocumentLoad& load : button.loads)
    if (!load.resource.empty()) Load_Literatur(Viewer(load.viewer), ToQString(load.resource));
  Report(workflow_.Show_Example(button.typ, button.sub));
  tag_ = 2;
  ApplyView(workflow_.view());
}

bool TCSFMainForm::OpenDocumentLink(const QUrl& link) {
  if (link.scheme() != "doc") return false;
  const std::string name = link.path().toStdString();
  auto same = [&](std::string_view doc) { return EqualsIgnoringCase(doc, name); };
  for (const TeachingPage& page : kDiseasePages) {
    if (!same(page.document)) continue;
    tag_ = 1;
    DiseaseButtonClick(page);
    return true;
  }
  if (same(kIntroductionPage.document)) {
    DiseaseButtonClick(kIntroductionPage);
    return true;
  }
  for (const ExampleButton& button : kExampleButtons) {
    for (const DocumentLoad& load : button.loads) {
      if (load.resource.empty() || !same(load.resource)) continue;
      ExampleButtonClick(button);
      TabControlWork->setCurrentWidget(TabComments);
      return true;
    }
  }
  if (same(kReferenceDocument.document))
    CornerButton4Click();
  else if (same(kEditorialDocument.document))
    CornerButton5Click();
  else if (same(kPrefaceDocument.document))
    CornerButton47Click();
  else if (same(kHelpDocument.document))
    HelpButtonClick();
  else
    return false;
  return true;
}

Status TCSFMainForm::WriteCurrentReport(const std::filesystem::path& file) {
  const Record& current = dm_.TblItem().Current();
  ReportOptions options;
  // Dated as vantora-cli dates its reports: the local day, year first.
  options.printed_on = ToStd(QDate::currentDate().toString(Qt::ISODate));
  return WriteReportFile(file, std::span<const Record>(&current, 1), options);
}

Status TCSFMainForm::ExportCurrentDiagram(DiagramKind kind, DiagramFormat format, int width_px,
                                          const std::filesystem::path& file) {
  return ExportDiagram(dm_.TblItem().Current(), kind, format, width_px, file);
}

void TCSFMainForm::PrintReportClick() {
  const QString name = ToQString(dm_.TblItem().Current().Text(FieldIndex("NAME")));
  const QString file = QFileDialog::getSaveFileName(
      this, "Print report", (name.isEmpty() ? QString("report") : name) + ".html",
      "Report (*.html)");
  if (file.isEmpty()) return;
  if (Status s = WriteCurrentReport(file.toStdString()); !s.ok()) {
    QMessageBox::warning(this, "Vantora 2", ToQString(s.error().message));
    return;
  }
  // The browser shows the page as it prints (A4) and prints it.
  QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void TCSFMainForm::ExportDiagramClick() {
  QDialog ask(this);
  ask.setWindowTitle("Export diagram");
  auto* form = new QFormLayout(&ask);
  auto* kind = new QComboBox(&ask);
  kind->addItems({"Ig(X) Quoringram", "FLCK-Quoringram"});
  kind->setCurrentIndex(TabControlWork->currentWidget() == TabFLCK ? 1 : 0);
  auto* format = new QComboBox(&ask);
  format->addItems({"PNG picture", "SVG drawing"});
  auto* width = new QSpinBox(&ask);
  width->setRange(100, kMaxRenderSide);
  width->setValue(1200);
  width->setSuffix(" px");
  form->addRow("Diagram", kind);
  form->addRow("Format", format);
  form->addRow("Width", width);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
  connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
  form->addRow(buttons);
  if (ask.exec() != QDialog::Accepted) return;
  const bool png = format->currentIndex() == 0;
  const QString file = QFileDialog::getSaveFileName(
      this, "Export diagram", kind->currentIndex() == 0 ? "quoringram" : "flck-quoringram",
      png ? "PNG picture (*.png)" : "SVG drawing (*.svg)");
  if (file.isEmpty()) return;
  const QString suffix = png ? ".png" : ".svg";
  const QString path = file.endsWith(suffix, Qt::CaseInsensitive) ? file : file + suffix;
  const Status s = ExportCurrentDiagram(
      kind->currentIndex() == 0 ? DiagramKind::kIg : DiagramKind::kFlck,
      png ? DiagramFormat::kPng : DiagramFormat::kSvg, width->value(), path.toStdString());
  if (!s.ok()) QMessageBox::warning(this, "Vantora 2", ToQString(s.error().message));
}

void TCSFMainForm::ShowArchiveMessage(const QString& message) {
  if (message.isEmpty() || !archive_message.isEmpty()) return;
  archive_message = message;
  auto* box =
      new QMessageBox(QMessageBox::Warning, "Vantora 2 - archive", message, QMessageBox::Ok, this);
  box->setObjectName("ArchiveMessage");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();  // window-modal, does not hold up the start pictures
}

void TCSFMainForm::OpenTeachingCase(const TeachingPage& page, std::size_t index) {
  const std::vector<CasePoint>& points = CasePointsOf(page);
  if (index >= points.size()) return;
  const CasePoint& p = points[index];
  Record r;
  r.SetText(FieldIndex("NAME"),
            std::string(page.caption) + (p.label.empty() ? "" : " - " + p.label));
  r.SetInt(FieldIndex("AGE"), static_cast<std::int32_t>(RoundToWhole(p.age)));
  r.SetFloat(FieldIndex("ALB_Q"), p.q_alb);
  r.SetFloat(FieldIndex("IGG_Q"), p.q_igg);
  r.SetFloat(FieldIndex("IGA_Q"), p.q_iga);
  r.SetFloat(FieldIndex("IGM_Q"), p.q_igm);
  // The limits and the albumin colour as for a stored case; the record itself is never stored.
  recalc_Datensatz(entry_, r, EditState::kInsert);
  Report(dm_.TblItem().ShowDetached(r));
  ViewState view;
  view.panel_ai_enabled = false;
  view.work_page_visible = {true, true, false, false, false};
  view.active_work_page = WorkPage::kTabGraphic;
  view.work_area_active = true;
  ApplyView(view);
  teaching_case_from_ = &page;
}

void TCSFMainForm::HelpButtonClick() {
  Load_Literatur(Viewer(kHelpDocument.viewer), ToQString(kHelpDocument.document));
  TabControl1->setCurrentWidget(TabItemHelp);
}

void TCSFMainForm::ConnectDataPage() {
  DataPage* d = Daten;
  binding_->Bind(d->PName, "NAME");
  binding_->Bind(d->Alter, "AGE");
  binding_->Bind(d->ZellZahl, "Cell_Count");
  binding_->Bind(d->TotalProtein, "TP");
  binding_->Bind(d->Lactat, "Lactat");
  binding_->BindDisplay(d->LblID, "CSF_ITEM_ID");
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

void TCSFMainForm::ConnectAntibodyPage() {
  AntibodyPage* a = Antibody;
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
    // Leaving the QSpec box stores it and recomputes the row's index.
    connect(r.qspec, &NumberBox::exited, this, [this, g, box = r.qspec] {
      ItemTable& t = dm_.TblItem();
      if (!t.IsEditing()) return;
      Status s = t.ModifyCurrent([&](Record& rec) { QSpecExit(rec, g, box->value(), t.State()); });
      if (!s.ok()) ShowFailure(ToQString(s.error().message));
    });
  }
}

void TCSFMainForm::AlterEnter(NumberBox* box) { box->setReadOnly(!dm_.TblItem().IsEditing()); }

void TCSFMainForm::RowExit(EntryRow row) {
  ItemTable& t = dm_.TblItem();
  if (!t.IsEditing()) return;
  EntryBoxes boxes = Daten->DisplayedValues();
  Status s =
      t.ModifyCurrent([&](Record& rec) { RunEntryRoutine(row, entry_, rec, boxes, t.State()); });
  if (!s.ok()) ShowFailure(ToQString(s.error().message));
  ApplyAlbColor();
}

void TCSFMainForm::ShowCurrentRecord() {
  // The albumin colour belongs to the case on screen: checked again whenever another record is
  // shown or a field of the shown one changes (its age among them). Nothing stored changes.
  Alb_CheckColor(entry_, Daten->DisplayedValues());
  ApplyAlbColor();
  const Record& shown = dm_.TblItem().Current();
  TabGraphic->ShowCase(shown);
  TabFLCK->ShowCase(shown);
}

void TCSFMainForm::ApplyAlbColor() {
  NumberBox* q = Daten->Row(EntryRow::kAlb).q;
  QPalette p = q->palette();
  p.setColor(QPalette::Text, QColor::fromRgba(static_cast<QRgb>(entry_.alb_q_color)));
  q->setPalette(p);
}

void TCSFMainForm::ShowFailure(const QString& message) { statusBar()->showMessage(message, 8000); }

NumberLocale TCSFMainForm::BoxLocale() const {
  NumberLocale l;
  const QString dp = locale().decimalPoint();
  l.decimal_separator = dp.isEmpty() ? '.' : dp.at(0).toLatin1();
  return l;
}

void TCSFMainForm::FormCreate() {
  grafik_erlaubt_ = true;
  // Only the system menu and close among the border icons; the window can still be resized.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  ItemTable& t = dm_.TblItem();
  (void)t.SetFiltered(false);
  (void)t.SetIndexName(kIndexById);
  TabItemStartPages->setCurrentWidget(TabItemStartPages->TabBildWeiss);
  TabControl1->setCurrentWidget(TabItemStart);
  // i_arr is a constant table of the core: nothing to fill at run time. The archive side
  // selects the index, rewrites the examples and derives LastID.
  Report(workflow_.PrepareAtStart());
  Load_Literatur(TabDifferentialDiagnostic->RE_Quoringram_Interpretation,
                 ToQString(kQuorinComments.document));
  TabItemStartPages->setCurrentWidget(TabItemStartPages->TabBildWeiss);
  TabControl1->setCurrentWidget(TabItemStart);
  StartCounter_ = 0;
  StartTimer_.setInterval(kStartTickMs);
  StartTimer_.start();
}

void TCSFMainForm::StartTimerTimer() {
  StartTimer_.stop();
  StartPage* p = TabItemStartPages;
  if (StartCounter_ < kStartPictureTicks) {
    ++StartCounter_;
    p->setCurrentWidget(p->currentWidget() == p->TabBildWeiss ? p->TabBildBlau : p->TabBildWeiss);
  } else {
    p->setCurrentWidget(p->TabStartScreen);
    ++StartCounter_;
  }
  p->repaint();
  if (StartCounter_ <= kStartPictureTicks) StartTimer_.start();
}

void TCSFMainForm::MenueBtnClick() {
  QWidget* active = TabControl1->currentWidget();
  if (active == TabQuoringram || active == TabItemReferences) {
    switch (tag_) {
      case 1:
        TabControl1->setCurrentWidget(TabDifferentialDiagnostic);
        break;
      case 2:
        ShowStartMenu();
        break;
      case 3:
        TabControl1->setCurrentWidget(Tutorial);
        break;
      default:
        break;
    }
  } else if (active == TabDifferentialDiagnostic || active == TabBasicDataInterPre) {
    TabControl1->setCurrentWidget(Tutorial);
  } else if (active == TabItemArchive && teaching_case_from_ && dm_.TblItem().Detached()) {
    DiseaseButtonClick(*teaching_case_from_);
  } else if (active == TabItemArchive && dm_.TblItem().FilterText() == "Satzart = 2") {
    TabControl1->setCurrentWidget(TabBasicDataInterPre);
  } else {
    ShowStartMenu();
  }
}

void TCSFMainForm::CornerDiagnosticClick() {
  Report(workflow_.CornerDiagnosticClick());
  ApplyView(workflow_.view());
}

void TCSFMainForm::CornerArchiveClick() {
  Report(workflow_.CornerArchiveClick());
  ApplyView(workflow_.view());
}

void TCSFMainForm::ArchiveBtnClick() {
  const Status saved = workflow_.ArchiveBtnClick();
  Report(saved);
  // Saving hands out the case number; the user learns it here, since the page now shows the
  // next, empty working record.
  if (saved.ok())
    statusBar()->showMessage(
        QString("Saved to the archive as case no. %1.").arg(workflow_.LastID()), 15000);
  ApplyView(workflow_.view());
}

void TCSFMainForm::Report(const Status& s) {
  if (!s.ok()) ShowFailure(ToQString(s.error().message));
}

void TCSFMainForm::ApplyView(const ViewState& view) {
  Antibody->Panel_AI->setEnabled(view.panel_ai_enabled);
  Daten->ArchiveBtn->setVisible(view.archive_btn_visible);
  MainNavigator->SetVisibleButtons(view.navigator_buttons);
  MainNavigator->setVisible(view.navigator_visible);
  for (std::size_t p = 0; p < kWorkPageCount; ++p)
    TabControlWork->setTabVisible(static_cast<int>(p), view.work_page_visible[p]);
  const int active = static_cast<int>(view.active_work_page);
  if (TabControlWork->currentIndex() != active)
    TabControlWork->setCurrentIndex(active);  // draws through the change handler
  else
    TabControlWorkChange();  // the record may have changed: draw anew
  if (view.comment_page) PC_Comments->setCurrentIndex(static_cast<int>(*view.comment_page));
  if (view.work_area_active) TabControl1->setCurrentWidget(TabItemArchive);
  ApplyAlbColor();
}

void TCSFMainForm::TabControlWorkChange() {
  QWidget* page = TabControlWork->currentWidget();
  if (page == TabGraphic)
    Show_IgDiagram();
  else if (page == TabFLCK)
    Show_FLCKDiagram();
}

IgDrawing TCSFMainForm::BuildIgDrawing() const {
  const std::string alb = Daten->Row(EntryRow::kAlb).q->text().toStdString();
  const std::string igg = Daten->Row(EntryRow::kIgG).q->text().toStdString();
  const std::string iga = Daten->Row(EntryRow::kIgA).q->text().toStdString();
  const std::string igm = Daten->Row(EntryRow::kIgM).q->text().toStdString();
  const std::string flck = Daten->Row(EntryRow::kFlck).q->text().toStdString();
  const std::string age = Daten->Alter->text().toStdString();
  const IgBoxTexts boxes{alb, igg, iga, igm, flck, age, {}, {}};
  return vantora::Show_IgDiagram(boxes, BoxLocale());
}

void TCSFMainForm::Show_IgDiagram() {
  if (!grafik_erlaubt_) return;
  IgDrawing drawing = BuildIgDrawing();
  entry_.age.age_qalb = drawing.age_qalb;
  pgr_a_ = drawing.reading.pgr_a;
  Ptyp_a_ = drawing.reading.Ptyp_a;
  CSFImage->SetDocument(std::move(drawing.document));
}

void TCSFMainForm::PrefetchIgDiagram() {
  // While another page is shown, the diagram of what the boxes hold is rendered in the
  // background, so that opening "Ig(X) Quoringram" paints at once. Nothing else changes.
  if (!grafik_erlaubt_ || TabControlWork->currentWidget() == TabGraphic) return;
  CSFImage->Prefetch(BuildIgDrawing().document);
}

void TCSFMainForm::Show_FLCKDiagram() {
  const std::string flck = Daten->Row(EntryRow::kFlck).q->text().toStdString();
  const std::string alb = Daten->Row(EntryRow::kAlb).q->text().toStdString();
  FLCKImage->SetDocument(
      vantora::Show_FLCKDiagram(flck_, FlckBoxTexts{flck, alb}, BoxLocale(), pgr_a_, Ptyp_a_));
}

}  // namespace vantora::shell
