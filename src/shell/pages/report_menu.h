// The report menu OutputBtn of the top bar, on the work area only: "Print report…" shows the
// current case's report in a print preview and prints it; "Save report as PDF…"/"…HTML…" write
// it; "Replaced report…" shows, for an amendment, the report it replaced as it was signed;
// "Export diagram…" writes one of its diagrams as a picture or a drawing.
#pragma once

#include <QToolButton>
#include <filesystem>
#include <functional>

#include "archive/item_table.h"
#include "core/result.h"
#include "report/diagram_export.h"

namespace vantora::shell {

// Whether the current record of `table` may go into a report or an export: not a damaged one,
// whose stored values are not what was stored.
Status UsableForOutput(const ItemTable& table);

class ReportMenu : public QToolButton {
  Q_OBJECT
 public:
  // `table`: its current record is the case; `shown`: the diagram on screen, offered first;
  // `lab_rules`: the laboratory's current choice of rules, for a case that records none.
  ReportMenu(const ItemTable& table, std::function<DiagramKind()> shown,
             std::function<RuleSet()> lab_rules, QWidget* parent = nullptr);

  // "Print report…": the print preview of the report, printed through its dialog.
  void PrintReportClick();
  // "Save report as PDF…" and "Save report as HTML…": ask where, and write it (the HTML one is
  // then opened in the browser).
  void SavePdfClick();
  void SaveHtmlClick();
  // "Replaced report…": the print preview of the report the current amendment replaces.
  void ReplacedReportClick();
  // "Export diagram…": asks which diagram, format, width and file, and writes it.
  void ExportDiagramClick();

 signals:
  // "Laboratory settings…" wrote the settings file.
  void labSettingsSaved();

 private:
  void Warn(const Status& s);

  const ItemTable& table_;
  std::function<DiagramKind()> shown_;
  std::function<RuleSet()> lab_rules_;
};

}  // namespace vantora::shell
