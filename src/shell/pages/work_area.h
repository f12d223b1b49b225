// The work area TabItemArchive: the five work pages with their tabs at the bottom ("CSF Data",
// the two diagrams, "Antibody Index", "Comments") and the record navigator. It binds the pages'
// controls to the fields of the current record, hands the entry routines their row, draws the
// diagram of the page shown and shows a view state of the archive side. It computes nothing.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "archive/workflow.h"
#include "core/entry.h"
#include "diagrams/box_text.h"
#include "diagrams/ig_diagram.h"
#include "interpretation/plausibility.h"
#include "report/diagram_export.h"

class QTabWidget;

namespace vantora {
class TFLCKForm;
}  // namespace vantora

namespace vantora::shell {

class AntibodyPage;
class CommentsPage;
class DataPage;
class DiagramPage;
class DiagramView;
class FieldBinding;
class NumberBox;
class RecordNavigator;

class WorkArea : public QWidget {
  Q_OBJECT
 public:
  WorkArea(ArchiveWorkflow& workflow, EntryState& entry, const TFLCKForm& flck,
           QWidget* parent = nullptr);
  ~WorkArea() override;

  // Diagrams are drawn from the first start on; before, the pages are being built.
  void EnableDiagrams() { diagrams_enabled_ = true; }
  // Shows the work pages as the archive side's view state describes it, visibility first.
  void ApplyView(const ViewState& view);
  // Draws the diagram of the page shown, if it shows one.
  void TabControlWorkChange();
  void Show_IgDiagram();
  void PrefetchIgDiagram();
  void Show_FLCKDiagram();
  // The diagram of the page shown; the Ig diagram on any other page.
  DiagramKind ShownDiagram() const;
  // Reads the laboratory's settings again (its rules, the limits of the hints) and shows the
  // case on screen under them. An unreadable file keeps what was read before.
  void ReloadLabSettings();

  QTabWidget* tabs() const { return tabs_; }
  DataPage* data() const { return data_; }
  AntibodyPage* antibody() const { return antibody_; }
  DiagramPage* ig_page() const { return ig_page_; }
  DiagramPage* flck_page() const { return flck_page_; }
  DiagramView* ig_view() const { return ig_view_; }
  DiagramView* flck_view() const { return flck_view_; }
  CommentsPage* comments() const { return comments_; }
  RecordNavigator* navigator() const { return navigator_; }

 signals:
  // A field or an entry routine could not store what the user typed.
  void failed(const QString& message);

 private:
  void BuildPages();
  void ConnectDataPage();
  void ConnectAntibodyPage();
  void AlterEnter(NumberBox* box);
  void RowExit(EntryRow row);
  void QSpecExit(std::size_t group, NumberBox* box);
  // Shows what belongs to the record on screen: the albumin colour, the case the diagram pages
  // name.
  void ShowCurrentRecord();
  void TakeLabSettings();
  void ShowHints(const Record& shown);
  void ShowRulesNote(const Record& shown);
  void ShowReportState();
  void ApplyAlbColor();
  NumberLocale BoxLocale() const;
  IgDrawing BuildIgDrawing() const;

  ArchiveWorkflow& workflow_;
  // The data module's table, which outlives the window (the workflow does not: it belongs to
  // the main window, whose members go before its child widgets).
  ItemTable& table_;
  EntryState& entry_;
  const TFLCKForm& flck_;
  QTabWidget* tabs_ = nullptr;
  RecordNavigator* navigator_ = nullptr;
  DataPage* data_ = nullptr;
  DiagramView* ig_view_ = nullptr;
  DiagramPage* ig_page_ = nullptr;
  DiagramView* flck_view_ = nullptr;
  DiagramPage* flck_page_ = nullptr;
  AntibodyPage* antibody_ = nullptr;
  CommentsPage* comments_ = nullptr;
  FieldBinding* binding_ = nullptr;
  QTimer prefetch_timer_;
  int record_listener_ = 0;
  bool diagrams_enabled_ = false;
  std::int32_t pgr_a_ = 0;   // marker size the Ig page last read
  std::int32_t Ptyp_a_ = 0;  // marker kind the Ig page last read
  PlausibilityLimits hint_limits_;
};

}  // namespace vantora::shell
