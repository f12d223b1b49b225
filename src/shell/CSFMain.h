// The main window TCSFMainForm: top bar, the main page set, the start sequence, the work area
// with its pages, and the handlers that hand user actions down to the rules. It computes
// nothing itself.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <cstdint>

#include "archive/workflow.h"
#include "core/entry.h"
#include "diagrams/box_text.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTextBrowser;

namespace vantora {
class Tdm;
class TFLCKForm;
}  // namespace vantora

namespace vantora::shell {

class AntibodyPage;
class DataPage;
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

  // --- Work area ---
  void TabControlWorkChange();
  void Show_IgDiagram();
  void Show_FLCKDiagram();

  // Pages and controls, named as the window's components (for tests and screenshots).
  QStackedWidget* TabControl1;
  StartPage* TabItemStartPages;  // TabControl2
  QWidget* TabItemStart;
  QWidget* TabItemArchive;
  QTabWidget* TabControlWork;
  DataPage* Daten;
  AntibodyPage* Antibody;
  DiagramView* CSFImage;   // Ig(X) Quoringram
  DiagramView* FLCKImage;  // FLCK-Quoringram
  QWidget* TabComments;
  RecordNavigator* MainNavigator;
  QPushButton* MenueBtn;
  QPushButton* HelpButton;

  EntryState& entry_state() { return entry_; }
  // What happened when the archive was opened, in plain words; empty when all went well.
  QString archive_message;

 private:
  void BuildPages();
  void ConnectDataPage();
  void ConnectAntibodyPage();
  void AlterEnter(NumberBox* box);
  void RowExit(EntryRow row);
  void ApplyAlbColor();
  void ShowFailure(const QString& message);
  void Report(const Status& s);
  NumberLocale BoxLocale() const;

  Tdm& dm_;
  const TFLCKForm& flck_;
  EntryState entry_;
  ArchiveWorkflow workflow_;
  FieldBinding* binding_ = nullptr;
  QTimer StartTimer_;
  int StartCounter_ = 0;
  bool grafik_erlaubt_ = false;
  std::int32_t pgr_a_ = 0;   // marker size the Ig page last read
  std::int32_t Ptyp_a_ = 0;  // marker kind the Ig page last read
};

}  // namespace vantora::shell
