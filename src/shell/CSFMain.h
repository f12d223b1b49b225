// The main window TCSFMainForm: top bar, the main page set, the start sequence, the work area
// with its pages, and the handlers that hand user actions down to the rules. It computes
// nothing itself.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <filesystem>

#include "archive/workflow.h"
#include "core/entry.h"
#include "diagrams/box_text.h"
#include "diagrams/ig_diagram.h"
#include "report/diagram_export.h"
#include "shell/library.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QUrl;

namespace vantora {
class Tdm;
class TFLCKForm;
}  // namespace vantora

namespace vantora::shell {

class AntibodyPage;
class BasicDataPage;
class DataPage;
class DiseaseListPage;
class QuoringramPages;
class TutorialPage;
struct TeachingPage;
class DiagramPage;
class DiagramView;
class FieldBinding;
class NumberBox;
class RecordNavigator;
class StartPage;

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
  void MenueBtnClick();
  std::int32_t get_NextID() { return workflow_.get_NextID(); }
  std::int32_t LastID() const { return workflow_.LastID(); }
  ArchiveWorkflow& workflow() { return workflow_; }
  // Shows the work area as the archive side's view state describes it.
  void ApplyView(const ViewState& view);

  // --- Menus and back navigation ---
  void CornerButton1Click();   // Tutorial
  void CornerButton4Click();   // References
  void CornerButton5Click();   // Editorial
  void CornerButton47Click();  // Preface
  void CornerButton10Click();  // the disease list
  void Label72Click() { CornerButton10Click(); }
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
  // The origin marker of the last jump: 1 disease list, 2 start menu or example, 3 tutorial.
  int Tag() const { return tag_; }
  // The viewer of that name anywhere in the window.
  QTextBrowser* Viewer(std::string_view name) const;

  // --- Output of the current case ---
  // The printable report (HTML) of the current record, written to `file`.
  Status WriteCurrentReport(const std::filesystem::path& file);
  // The current record's diagram as SVG or PNG at a width in pixels (SVG: 0 keeps its size).
  Status ExportCurrentDiagram(DiagramKind kind, DiagramFormat format, int width_px,
                              const std::filesystem::path& file);
  // "Print report…": asks where to save the report, writes it and opens it in the browser,
  // which prints it.
  void PrintReportClick();
  // "Export diagram…": asks which diagram, format, width and file.
  void ExportDiagramClick();

  // --- Work area ---
  void TabControlWorkChange();
  void Show_IgDiagram();
  void PrefetchIgDiagram();
  void Show_FLCKDiagram();

  // Pages and controls, named as the window's components (for tests and screenshots).
  QStackedWidget* TabControl1;
  StartPage* TabItemStartPages;  // TabControl2
  QWidget* TabItemStart;
  QWidget* TabItemArchive;
  QTabWidget* TabControlWork;
  DataPage* Daten;
  AntibodyPage* Antibody;
  DiagramPage* TabGraphic;  // Ig(X) Quoringram
  DiagramView* CSFImage;    // its diagram
  DiagramPage* TabFLCK;     // FLCK-Quoringram
  DiagramView* FLCKImage;   // its diagram
  QWidget* TabComments;
  QStackedWidget* PC_Comments;
  TutorialPage* Tutorial;
  BasicDataPage* TabBasicDataInterPre;
  DiseaseListPage* TabDifferentialDiagnostic;
  QWidget* TabQuoringram;
  QuoringramPages* PageControlQuoringram;
  QWidget* TabItemReferences;
  QStackedWidget* PageControlReferenz;
  QWidget* TabItemHelp;
  RecordNavigator* MainNavigator;
  QPushButton* MenueBtn;
  QPushButton* HelpButton;
  QToolButton* OutputBtn;  // "Print report…" and "Export diagram…", on the work area only

  EntryState& entry_state() { return entry_; }
  // Tells the user once, in plain words, what happened when the archive file was opened (moved
  // aside as damaged, read-only). The message stays in archive_message.
  void ShowArchiveMessage(const QString& message);
  QString archive_message;

 protected:
  // The layout is designed for a 390 x 1000 portrait client area; the text grows and shrinks
  // with the window, by the smaller of the two factors so that it always fits.
  void resizeEvent(QResizeEvent* e) override;

 private:
  void BuildPages();
  void BuildLibraryPages();
  void ShowStartMenu();
  void ShowReferencePage(int page, const ViewerDocument& doc);
  void ConnectDataPage();
  void ConnectAntibodyPage();
  void AlterEnter(NumberBox* box);
  void RowExit(EntryRow row);
  // Shows what belongs to the record on screen: the albumin colour, the case the diagram pages
  // name.
  void ShowCurrentRecord();
  void ApplyAlbColor();
  void ShowFailure(const QString& message);
  void Report(const Status& s);
  NumberLocale BoxLocale() const;
  IgDrawing BuildIgDrawing() const;

  Tdm& dm_;
  const TFLCKForm& flck_;
  EntryState entry_;
  ArchiveWorkflow workflow_;
  FieldBinding* binding_ = nullptr;
  QTimer StartTimer_;
  QTimer prefetch_timer_;
  int record_listener_ = 0;
  int StartCounter_ = 0;
  bool grafik_erlaubt_ = false;
  std::int32_t pgr_a_ = 0;   // marker size the Ig page last read
  std::int32_t Ptyp_a_ = 0;  // marker kind the Ig page last read
  int tag_ = 0;
  const TeachingPage* teaching_case_from_ = nullptr;  // the page a shown teaching case came from
};

}  // namespace vantora::shell
