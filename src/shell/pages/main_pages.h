// The main page set TabControl1: the start page, the tutorial, the work area, the teaching
// pages, the reference pages, "BASIC Data Interpretations", the disease list and help. It knows
// which widget is which main page of the navigation (MainPage); what each page does is the main
// window's to wire.
#pragma once

#include <QStackedWidget>
#include <array>

#include "archive/workflow.h"

namespace vantora {
class TFLCKForm;
}  // namespace vantora

namespace vantora::shell {

class BasicDataPage;
class DiseaseListPage;
class HelpPage;
class ReferencePages;
class StartPage;
class TeachingPagesTab;
class TutorialPage;
class WorkArea;

class MainPages : public QStackedWidget {
  Q_OBJECT
 public:
  // The work area's arguments (see WorkArea).
  MainPages(ArchiveWorkflow& workflow, EntryState& entry, const TFLCKForm& flck,
            QWidget* parent = nullptr);

  MainPage Active() const;
  // The page in front; the start page with its menu for the start menu.
  void Show(MainPage page);

  StartPage* start() const { return start_; }
  TutorialPage* tutorial() const { return tutorial_; }
  WorkArea* work() const { return work_; }
  TeachingPagesTab* teaching() const { return teaching_; }
  ReferencePages* references() const { return references_; }
  BasicDataPage* basic_data() const { return basic_data_; }
  DiseaseListPage* disease_list() const { return disease_list_; }
  HelpPage* help() const { return help_; }

 private:
  // In MainPage order, which is also the order of the set.
  std::array<QWidget*, 8> Widgets() const;

  StartPage* start_;
  TutorialPage* tutorial_;
  WorkArea* work_;
  ReferencePages* references_;
  TeachingPagesTab* teaching_;
  BasicDataPage* basic_data_;
  DiseaseListPage* disease_list_;
  HelpPage* help_;
};

}  // namespace vantora::shell
