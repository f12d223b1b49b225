/*
 * The program's main window, which stacks a top bar over a stack of pages and ties their buttons,
 * links and timer to handlers. Most handlers follow one pattern: they ask the workflow object to
 * act, pass its status to Report or ReportDone, and then apply the workflow's current view to the
 * work area. The workflow and the entries it edits are the state the handlers share. The archive
 * watch is created first and destroyed first, decides whether a case can be saved, and refreshes
 * when the window becomes active. The font scales with the window size, and a half-second timer
 * steps the start page's pictures.
 */
#include "shell/CSFMain.h"

#include <QCloseEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "archive/Datenmodul.h"
#include "settings/lab_settings.h"
#include "shell/archive_watch.h"
#include "shell/library.h"
#include "shell/pages/antibody_page.h"
#include "shell/pages/comments_page.h"
#include "shell/pages/data_page.h"
#include "shell/pages/help_page.h"
#include "shell/pages/library_pages.h"
#include "shell/pages/main_pages.h"
#include "shell/pages/reference_pages.h"
#include "shell/pages/report_menu.h"
#include "shell/pages/report_printing.h"
#include "shell/pages/start_page.h"
#include "shell/pages/teaching_pages_tab.h"
#include "shell/pages/top_bar.h"
#include "shell/pages/work_area.h"
#include "shell/qt_convert.h"

// The shell's resources live in a static library, whose registration the linker would drop.
static void InitShellResources() { Q_INIT_RESOURCE(shell); }

namespace vantora::shell {

namespace {

// Interval between two start-page picture ticks; StartTimerTimer advances one tick each time it
// fires.
constexpr int kStartTickMs = 500;

}  // namespace

TCSFMainForm::TCSFMainForm(Tdm& dm, const TFLCKForm& flck, QWidget* parent)
    : QMainWindow(parent), dm_(dm), workflow_(dm, entry_) {
  InitShellResources();
  setObjectName("CSFMainForm");
  setWindowTitle("Vantora 2");
  watch_ = new ArchiveWatch(dm_, workflow_, *this);
  // No is the default button, so pressing Enter or dismissing the box keeps the record.
  workflow_.SetDeleteConfirmation([this](std::string_view question) {
    return QMessageBox::question(this, "Vantora 2", ToQString(question),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  });
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The callbacks read work_ and entry_ only when called; work_ is set a few lines below, so the
  // top bar must not call the first one before the constructor has finished.
  bar_ = new TopBar(
      dm_.TblItem(), [this] { return work_->ShownDiagram(); }, [this] { return entry_.lab_rules; },
      central);
  column->addWidget(bar_);
  pages_ = new MainPages(workflow_, entry_, flck, central);
  column->addWidget(pages_, 1);
  setCentralWidget(central);
  // start_ and work_ are taken from the pages here, before ConnectMenus and ConnectLibrary use
  // them.
  start_ = pages_->start();
  work_ = pages_->work();
  connect(work_, &WorkArea::failed, watch_, &ArchiveWatch::ShowFailure);
  connect(bar_->report(), &ReportMenu::labSettingsSaved, work_, &WorkArea::ReloadLabSettings);
  // The report menu is visible only while the work area is the current page.
  connect(pages_, &QStackedWidget::currentChanged, this,
          [this] { bar_->report()->setVisible(pages_->currentWidget() == work_); });
  ConnectMenus();
  ConnectLibrary();
  // Designed for a portrait client area of 390 x 1000; the layouts stretch it to any size. On a
  // lower screen the window starts as high as the screen allows.
  int height = 1000 * 0.9;
  if (const QScreen* shown_on = screen())
    height = std::min(height, shown_on->availableGeometry().height() - 40);
  resize(390 * 1.2, std::max(height, minimumSizeHint().height()));
  // Runs last because it starts the timer and the archive watch, whose signals need the
  // connections above.
  FormCreate();
}

// The watch goes first: it listens to the archive table, which outlives the window, and must not
// be told of a change while the rest of the window is taken down.
TCSFMainForm::~TCSFMainForm() { delete watch_; }

TeachingPagesTab* TCSFMainForm::teaching_pages() const { return pages_->teaching(); }

void TCSFMainForm::ConnectMenus() {
  // Connects a button to a member function given as a pointer, so each line below maps one button
  // to one handler.
  auto on = [this](QPushButton* b, void (TCSFMainForm::*slot)()) {
    connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
  };
  on(start_->CornerDiagnostic, &TCSFMainForm::CornerDiagnosticClick);
  on(start_->CornerArchive, &TCSFMainForm::CornerArchiveClick);
  on(work_->data()->ArchiveBtn, &TCSFMainForm::ArchiveBtnClick);
  on(work_->data()->ValidateBtn, &TCSFMainForm::ValidateClick);
  on(work_->data()->ReleaseBtn, &TCSFMainForm::ReleaseClick);
  on(work_->data()->AmendBtn, &TCSFMainForm::AmendClick);
  on(work_->data()->DiscardAmendmentBtn, &TCSFMainForm::DiscardAmendmentClick);
  on(bar_->menue(), &TCSFMainForm::MenueBtnClick);
  on(bar_->help(), &TCSFMainForm::HelpButtonClick);
  on(start_->CornerTutorial, &TCSFMainForm::CornerButton1Click);
  on(start_->CornerReference, &TCSFMainForm::CornerButton4Click);
  on(start_->CornerBtnEditorial, &TCSFMainForm::CornerButton5Click);
  on(start_->CornerButton47, &TCSFMainForm::CornerButton47Click);
  on(pages_->tutorial()->CornerButton10, &TCSFMainForm::CornerButton10Click);
  // Clicking this label does the same as CornerButton10.
  connect(pages_->tutorial()->Label72, &ClickLabel::clicked, this,
          [this] { CornerButton10Click(); });
  on(pages_->tutorial()->CornerButton12, &TCSFMainForm::CornerButton12Click);
  on(pages_->tutorial()->CornerButton14, &TCSFMainForm::CornerButton14Click);
  connect(&StartTimer_, &QTimer::timeout, this, [this] { StartTimerTimer(); });
}

void TCSFMainForm::ConnectLibrary() {
  // Each lambda captures its own i, so button i opens table entry i. This needs at least as many
  // buttons as table entries.
  for (std::size_t i = 0; i < kExampleButtons.size(); ++i)
    connect(pages_->basic_data()->entries[i], &QPushButton::clicked, this,
            [this, i] { ExampleButtonClick(kExampleButtons[i]); });
  for (std::size_t i = 0; i < kDiseasePages.size(); ++i)
    connect(pages_->disease_list()->entries[i], &QPushButton::clicked, this,
            [this, i] { DiseaseButtonClick(kDiseasePages[i]); });
  // Each case button captures its page's definition and its index on that page.
  for (const QuoringramPages::Page& page : pages_->teaching()->pages()->pages())
    for (std::size_t i = 0; i < page.case_buttons.size(); ++i)
      connect(page.case_buttons[i], &QPushButton::clicked, this,
              [this, def = page.def, i] { OpenTeachingCase(*def, i); });
  // Only the text browsers that exist at this point are connected; viewers created later get no
  // link handling.
  for (QTextBrowser* viewer : findChildren<QTextBrowser*>())
    connect(viewer, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { OpenDocumentLink(link); });
}

void TCSFMainForm::FormCreate() {
  work_->EnableDiagrams();
  // The system menu, maximise and close among the border icons; the window can be resized.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  start_->setCurrentWidget(start_->TabBildWeiss);  // the start pictures, not yet the menu
  pages_->setCurrentWidget(start_);
  // i_arr is a constant table of the core: nothing to fill at run time. The archive side
  // selects the index, rewrites the examples and derives LastID.
  Report(workflow_.PrepareAtStart());
  Load_Literatur(pages_->disease_list()->RE_Quoringram_Interpretation,
                 ToQString(kQuorinComments.document));
  // The counter is reset before the timer starts, so the first tick shows picture 1.
  StartCounter_ = 0;
  StartTimer_.setInterval(kStartTickMs);
  StartTimer_.start();
  watch_->Start();
}

void TCSFMainForm::StartTimerTimer() {
  // The timer is stopped and restarted only while the counter is at most kPictureTicks. With
  // kPictureTicks = 3, ticks 1 to 4 are shown and after tick 4 the timer stays stopped.
  StartTimer_.stop();
  start_->ShowStartTick(++StartCounter_);
  if (StartCounter_ <= StartPage::kPictureTicks) StartTimer_.start();
}

void TCSFMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  constexpr double kDesignWidth = 390, kDesignHeight = 1000, kDesignFontPx = 17;
  // For a 468 x 900 window the factor is min(1.2, 0.9) = 0.9, and 17 * 0.9 + 0.5 = 15.8 truncates
  // to 15 px. The result is clamped to 11–26 px.
  const double factor = std::min(width() / kDesignWidth, height() / kDesignHeight);
  QFont f = centralWidget()->font();
  f.setPixelSize(std::clamp(static_cast<int>(kDesignFontPx * factor + 0.5), 11, 26));
  // The font is set only when it changed, so a resize with the same size causes no new layout.
  if (f != centralWidget()->font()) centralWidget()->setFont(f);
}

// --- Navigation -----------------------------------------------------------------------------

void TCSFMainForm::ShowMainPage(MainPage page) {
  // The teaching page goes through DiseaseButtonClick with the workflow's current case page, so
  // its text and picture are loaded and not just the page switched.
  if (page == MainPage::kTeachingPage) return DiseaseButtonClick(*workflow_.teaching_case_page());
  pages_->Show(page);
}

void TCSFMainForm::MenueBtnClick() {
  // When the workflow gives no target, the click does nothing.
  if (std::optional<MainPage> target = workflow_.MenueTarget(pages_->Active()))
    ShowMainPage(*target);
}

// --- Views of the archive -------------------------------------------------------------------

void TCSFMainForm::CornerDiagnosticClick() {
  Report(workflow_.CornerDiagnosticClick());
  ApplyView(workflow_.view());
}

void TCSFMainForm::CornerArchiveClick() {
  Report(workflow_.CornerArchiveClick());
  ApplyView(workflow_.view());
}

void TCSFMainForm::ArchiveBtnClick() {
  // This is checked before the workflow is asked, so nothing is numbered or cleared when no
  // archive can take the case.
  if (!dm_.CanSave()) {
    // Without an archive to write the case would only seem saved and be gone at the close.
    Report(
        Error{ErrorCode::kUnavailable, "The case was not saved: " + ToStd(watch_->WhyNotSaved()) +
                                           " Your entries stay on screen."});
    return;
  }
  // Saving hands out the case number; the user learns it here, since the page now shows the
  // next, empty working record.
  if (ReportDone(workflow_.ArchiveBtnClick()))
    Say(QString("Saved to the archive as case no. %1.").arg(workflow_.LastArchived()));
  // The view is applied whether or not saving succeeded.
  ApplyView(workflow_.view());
}

void TCSFMainForm::ValidateClick() {
  // The comment the preview showed is the one validated.
  if (ReportDone(workflow_.ValidateClick(LabDefaultComment())))
    Say("Validated by " + ToQString(dm_.Signer()) + ".");
}

void TCSFMainForm::ReleaseClick() {
  if (ReportDone(workflow_.ReleaseClick())) Say("Released by " + ToQString(dm_.Signer()) + ".");
}

void TCSFMainForm::AmendClick() {
  // What stands in the way is said before the reason is asked, so that none is typed in vain.
  if (const Status allowed = workflow_.AmendAllowed(); !allowed.ok()) return Report(allowed);
  bool ok = false;
  const QString reason = QInputDialog::getText(
      this, "Amend report", "Why is the released report changed?", QLineEdit::Normal, {}, &ok);
  // Cancelling the dialog leaves the report unchanged.
  if (!ok) return;
  Amend(reason);
}

void TCSFMainForm::Amend(const QString& reason) {
  Report(workflow_.AmendClick(ToStd(reason)));
  ApplyView(workflow_.view());
}

void TCSFMainForm::DiscardAmendmentClick() {
  // No is the default, so only an explicit Yes discards the amendment.
  if (QMessageBox::question(this, "Vantora 2",
                            "Discard the amendment? The changes made in it are lost; the "
                            "released report stays as it is.",
                            QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes)
    return;
  DiscardAmendment();
}

void TCSFMainForm::DiscardAmendment() {
  if (ReportDone(workflow_.DiscardAmendment()))
    Say("The amendment was discarded; the released report stays as it is.");
  ApplyView(workflow_.view());
}

// The message stays in the status bar for 15 seconds.
void TCSFMainForm::Say(const QString& text) { statusBar()->showMessage(text, 15000); }

void TCSFMainForm::closeEvent(QCloseEvent* e) {
  // Entries that cannot be saved are lost at the close: the user decides.
  if (watch_->WouldLoseEntries() &&
      QMessageBox::warning(this, "Vantora 2",
                           "Your entries were not saved and cannot be: " + watch_->WhyNotSaved() +
                               "\n\nClose anyway and lose them?",
                           QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) != QMessageBox::Yes) {
    // Ignoring the event keeps the window open with the entries intact.
    e->ignore();
    return;
  }
  QMainWindow::closeEvent(e);
}

void TCSFMainForm::ApplyView(const ViewState& view) {
  work_->ApplyView(view);
  // The work area is brought to the front only when the view asks for it; otherwise the current
  // page stays.
  if (view.work_area_active) pages_->Show(MainPage::kWorkArea);
}

void TCSFMainForm::OpenTeachingCase(const TeachingPage& page, std::size_t index) {
  Report(workflow_.OpenTeachingCase(page, CasePointsOf(page), index));
  ApplyView(workflow_.view());
}

// --- Menus ----------------------------------------------------------------------------------

void TCSFMainForm::CornerButton1Click() { pages_->Show(MainPage::kTutorial); }
void TCSFMainForm::CornerButton4Click() { ShowReferencePage(kReferenceDocument); }
void TCSFMainForm::CornerButton5Click() { ShowReferencePage(kEditorialDocument); }
void TCSFMainForm::CornerButton47Click() { ShowReferencePage(kPrefaceDocument); }
void TCSFMainForm::CornerButton10Click() { pages_->Show(MainPage::kDiseaseList); }
void TCSFMainForm::CornerButton12Click() { DiseaseButtonClick(kIntroductionPage); }

void TCSFMainForm::CornerButton14Click() {
  // The antibody index panel is disabled before the basic data page is shown.
  work_->antibody()->Panel_AI->setEnabled(false);
  pages_->Show(MainPage::kBasicData);
}

void TCSFMainForm::ShowReferencePage(const CatalogueEntry& entry) {
  workflow_.Opened(entry);
  pages_->references()->Show(entry);
  pages_->Show(MainPage::kReferences);
}

void TCSFMainForm::HelpButtonClick() {
  pages_->help()->Load();
  pages_->Show(MainPage::kHelp);
}

void TCSFMainForm::DiseaseButtonClick(const TeachingPage& def) {
  pages_->teaching()->LoadText(def);
  workflow_.Opened(def);
  pages_->Show(MainPage::kTeachingPage);
  pages_->teaching()->ShowPicture(def);
}

void TCSFMainForm::ExampleButtonClick(const ExampleButton& button) {
  // The commentary is loaded first, then the page that is also visible; an absent one is skipped.
  for (const std::optional<CommentPage>& page :
       {button.example.commentary, button.example.also_visible})
    if (page)
      Load_Literatur(Viewer(Commentary(*page).viewer), ToQString(Commentary(*page).document));
  Report(workflow_.Show_Example(button.example.typ, button.example.sub));
  workflow_.Opened(button);
  ApplyView(workflow_.view());
}

bool TCSFMainForm::OpenDocumentLink(const QUrl& link) {
  const CatalogueEntry* entry = FindDocument(link.path().toStdString());
  // Gives false for a scheme other than "doc", for a path with no catalogue entry, or when
  // OpenDocument refuses. The lookup runs before the scheme is checked, but its result is used
  // only for "doc".
  return link.scheme() == "doc" && entry && OpenDocument(*entry);
}

bool TCSFMainForm::OpenDocument(const CatalogueEntry& entry) {
  switch (entry.kind) {
    case EntryKind::kDiseasePage:
    case EntryKind::kIntroduction:
      DiseaseButtonClick(entry);
      return true;
    case EntryKind::kCommentary:
      // A commentary opens only through an example that shows it. The comments tab is then
      // selected so the commentary is in view.
      if (const ExampleButton* button = ExampleShowing(entry)) {
        ExampleButtonClick(*button);
        work_->tabs()->setCurrentWidget(work_->comments());
        return true;
      }
      return false;
    case EntryKind::kReference:
      ShowReferencePage(entry);
      return true;
    case EntryKind::kHelp:
      HelpButtonClick();
      return true;
    default:
      return false;  // the commentary above the disease list is shown with it
  }
}

QTextBrowser* TCSFMainForm::Viewer(std::string_view name) const {
  // Gives a null pointer when no child text browser has that object name.
  return findChild<QTextBrowser*>(ToQString(name));
}

// --- Output and messages --------------------------------------------------------------------

Status TCSFMainForm::WriteCurrentReport(const std::filesystem::path& file) {
  // The same output check precedes both the report file and the diagram export; a failing status
  // is returned unchanged.
  if (Status usable = UsableForOutput(dm_.TblItem()); !usable.ok()) return usable;
  return SaveReportHtml(dm_.TblItem(), file);
}

Status TCSFMainForm::ExportCurrentDiagram(DiagramKind kind, DiagramFormat format, int width_px,
                                          const std::filesystem::path& file) {
  if (Status usable = UsableForOutput(dm_.TblItem()); !usable.ok()) return usable;
  // The diagram is drawn with the laboratory's rules held in the entries, the same ones the top
  // bar reads.
  return ExportDiagram(dm_.TblItem().Current(), kind, format, width_px, file, entry_.lab_rules);
}

void TCSFMainForm::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Coming back to the window is when a user expects to see what colleagues stored.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) watch_->Refresh();
}

}  // namespace vantora::shell
