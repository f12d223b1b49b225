// The page "CSF Data": name, age, cells, protein, lactate and the five analyte rows, the case
// number, the record navigator and "Save to Archive". The page only lays out its controls; the
// main window connects their events.
#pragma once

#include <QWidget>
#include <array>

#include "core/entry.h"

class QLabel;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace vantora::shell {

class NumberBox;
class RecordNavigator;

class DataPage : public QWidget {
  Q_OBJECT
 public:
  DataPage(RecordNavigator* navigator, QWidget* parent = nullptr);

  // The three boxes of an analyte row.
  struct RowBoxes {
    NumberBox* c;
    NumberBox* s;
    NumberBox* q;
  };
  const RowBoxes& Row(EntryRow row) const { return rows_[static_cast<int>(row)]; }

  // What the boxes display, as the entry rules read it, and back.
  EntryBoxes DisplayedValues() const;
  void ShowValues(const EntryBoxes& boxes);
  // The four boxes with only an enter handler, then the 15 of the analyte rows.
  std::vector<NumberBox*> EnterBoxes() const;

  QLineEdit* PName;
  NumberBox* Alter;
  NumberBox* ZellZahl;
  NumberBox* TotalProtein;
  NumberBox* Lactat;
  QLabel* LblID;
  // The sample: who it is from, when it was taken, who asked what; the bands and erythrocytes.
  QLineEdit* Born;  // Geburtsdatum
  QLineEdit* Sex;
  QLineEdit* SampleNo;
  QLineEdit* PunctureAt;
  QLineEdit* SerumAt;
  QLineEdit* Requester;
  QLineEdit* Question;
  NumberBox* OcbType;
  NumberBox* CsfEry;
  // Where the report of the case on screen stands: new, draft, validated, released, amended.
  QLabel* ReportStatus;
  // Shown while the working record holds an amendment waiting to be stored: what it replaces,
  // and the way to drop it.
  QWidget* AmendmentBar;
  QLabel* AmendmentNote;
  QPushButton* DiscardAmendmentBtn;
  QLabel* Hints;  // plausibility hints of the case on screen; hidden when there are none
  // For a stored case evaluated with other rules than the laboratory's current choice: which,
  // and what the current ones would give. Hidden otherwise.
  QLabel* RulesNote;
  QPushButton* ArchiveBtn;
  // The report's steps on an archived case: Validate, Release, Amend…
  QPushButton* ValidateBtn;
  QPushButton* ReleaseBtn;
  QPushButton* AmendBtn;
  QWidget* ReportSteps;  // the row holding them
  RecordNavigator* MainNavigator;
  std::array<QRadioButton*, 4> site_buttons{};  // RB_1 .. RB_4, hidden

 private:
  QWidget* BuildTitleBar();
  void BuildCaseState(QVBoxLayout* page);
  QGridLayout* BuildHeadGrid();
  void BuildValueGrids(QVBoxLayout* page);
  void AddAnalyteRow(QGridLayout* grid, int line, EntryRow row, const QString& label,
                     const QString& prefix);
  QGridLayout* BuildSampleGrid();
  void BuildNotes(QVBoxLayout* page);
  void BuildButtons(QVBoxLayout* page);
  std::array<RowBoxes, 5> rows_{};
};

}  // namespace vantora::shell
