// The main window TCSFMainForm: the top bar over the main page set (start pictures and menu,
// tutorial, work area, reference, teaching, example and help pages). It builds the pages and
// wires their events: each handler calls one operation of the archive workflow, or opens one
// entry of the catalogue, and shows the result. It computes nothing itself.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <filesystem>

#include "archive/catalogue.h"
#include "archive/workflow.h"
#include "core/entry.h"
#include "report/diagram_export.h"
#include "shell/archive_watch.h"

class QTextBrowser;
class QUrl;

namespace vantora {
class Tdm;
class TFLCKForm;
}  // namespace vantora

namespace vantora::shell {

class MainPages;
class StartPage;
class TeachingPagesTab;
class TopBar;
class WorkArea;

class TCSFMainForm : public QMainWindow {
  Q_OBJECT
 public:
  TCSFMainForm(Tdm& dm, const TFLCKForm& flck, QWidget* parent = nullptr);
  ~TCSFMainForm() override;

  // --- Start-up ---
  void FormCreate();
  void StartTimerTimer();
  int StartCounter() const { return StartCounter_; }
  QTimer& StartTimer() { return StartTimer_; }

  // --- Views of the archive ---
  void CornerDiagnosticClick();
  void CornerArchiveClick();
  void ArchiveBtnClick();
  // The report's steps on the archived case on screen; Amend asks the reason first.
  void ValidateClick();
  void ReleaseClick();
  void AmendClick();
  void Amend(const QString& reason);
  // "Discard amendment" asks first; DiscardAmendment does it without asking.
  void DiscardAmendmentClick();
  void DiscardAmendment();
  // Whether closing now would lose entries typed into the working record: the archive cannot
  // keep them (it could not be opened, or may not be written).
  bool WouldLoseEntries() const { return watch_->WouldLoseEntries(); }
  void MenueBtnClick();
  ArchiveWorkflow& workflow() { return workflow_; }
  // Shows the work area as the archive side's view state describes it.
  void ApplyView(const ViewState& view);

  // --- Menus ---
  void CornerButton1Click();   // Tutorial
  void CornerButton4Click();   // References
  void CornerButton5Click();   // Editorial
  void CornerButton47Click();  // Preface
  void CornerButton10Click();  // the disease list
  void CornerButton12Click();  // the diagram introduction
  void CornerButton14Click();  // BASIC Data Interpretations
  void ExampleButtonClick(const ExampleButton& button);
  void DiseaseButtonClick(const TeachingPage& page);
  void HelpButtonClick();
  // Shows point `index` of a teaching page's case picture in the work area as a read-only case
  // (nothing is stored); "Menue" leads back to the teaching page.
  void OpenTeachingCase(const TeachingPage& page, std::size_t index);
  // Follows a link between teaching documents ("doc:Name"): opens the page that shows Name.
  // False for a link to nothing we know.
  bool OpenDocumentLink(const QUrl& link);
  // The viewer of that name anywhere in the window.
  QTextBrowser* Viewer(std::string_view name) const;

  // --- Output of the current case ---
  // The printable report (HTML) of the current record, written to `file`.
  Status WriteCurrentReport(const std::filesystem::path& file);
  // The current record's diagram as SVG or PNG at a width in pixels (SVG: 0 keeps its size).
  Status ExportCurrentDiagram(DiagramKind kind, DiagramFormat format, int width_px,
                              const std::filesystem::path& file);

  // --- The pages, for tests and screenshots ---
  StartPage* start_page() const { return start_; }
  WorkArea* work_area() const { return work_; }
  TeachingPagesTab* teaching_pages() const;

  EntryState& entry_state() { return entry_; }
  // Tells the user once, in plain words, what happened when the archive file was opened (moved
  // aside as damaged, read-only). The message stays in archive_message().
  void ShowArchiveMessage(const QString& message) { watch_->ShowArchiveMessage(message); }
  const QString& archive_message() const { return watch_->archive_message(); }
  // Takes in what other programs stored in the archive (every two seconds and whenever the
  // window is activated); the record being edited keeps its entries.
  void RefreshArchive() { watch_->Refresh(); }

 protected:
  // The layout is designed for a 390 x 1000 portrait client area; the text grows and shrinks
  // with the window, by the smaller of the two factors so that it always fits.
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void ConnectMenus();
  void ConnectLibrary();
  void ShowMainPage(MainPage page);
  void ShowReferencePage(const CatalogueEntry& entry);
  bool OpenDocument(const CatalogueEntry& entry);
  void Report(const Status& s) { watch_->Report(s); }
  // Reports a failure as Report() does; says whether the step was done.
  bool ReportDone(const Status& s) {
    Report(s);
    return s.ok();
  }
  // A short word on what was done, in the status bar.
  void Say(const QString& text);

  Tdm& dm_;
  EntryState entry_;
  ArchiveWorkflow workflow_;
  QTimer StartTimer_;
  int StartCounter_ = 0;
  ArchiveWatch* watch_ = nullptr;  // owned by the window
  TopBar* bar_ = nullptr;
  MainPages* pages_ = nullptr;  // TabControl1
  StartPage* start_ = nullptr;
  WorkArea* work_ = nullptr;
};

}  // namespace vantora::shell
