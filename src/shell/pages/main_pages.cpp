/*
 * Creates the eight main pages and adds them in the order Widgets returns, which is also
 * MainPage's order, so an enum value's number is its index in the stack. Active maps the current
 * widget back to a MainPage, and Show brings a page to the front. Adding a page means changing the
 * array size, Widgets and the enum together.
 */
#include "shell/pages/main_pages.h"

#include <algorithm>

#include "shell/pages/help_page.h"
#include "shell/pages/library_pages.h"
#include "shell/pages/reference_pages.h"
#include "shell/pages/start_page.h"
#include "shell/pages/teaching_pages_tab.h"
#include "shell/pages/work_area.h"

namespace vantora::shell {

MainPages::MainPages(ArchiveWorkflow& workflow, EntryState& entry, const TFLCKForm& flck,
                     QWidget* parent)
    : QStackedWidget(parent) {
  setObjectName("TabControl1");
  start_ = new StartPage(this);
  start_->setObjectName("TabItemStart");
  tutorial_ = new TutorialPage(this);
  work_ = new WorkArea(workflow, entry, flck, this);
  references_ = new ReferencePages(this);
  teaching_ = new TeachingPagesTab(this);
  basic_data_ = new BasicDataPage(this);
  disease_list_ = new DiseaseListPage(this);
  help_ = new HelpPage(this);
  for (QWidget* page : Widgets()) addWidget(page);
}

std::array<QWidget*, 8> MainPages::Widgets() const {
  return {start_, tutorial_, work_, references_, teaching_, basic_data_, disease_list_, help_};
}

MainPage MainPages::Active() const {
  const std::array<QWidget*, 8> widgets = Widgets();
  const auto it = std::find(widgets.begin(), widgets.end(), currentWidget());
  // The index becomes the enum, so a current widget at index 2 gives MainPage(2). A widget not in
  // the list gives kStartMenu.
  return it == widgets.end() ? MainPage::kStartMenu : MainPage(it - widgets.begin());
}

void MainPages::Show(MainPage page) {
  // For the start menu, the start page first switches its own inner page to the start screen, so
  // it does not open on whatever it showed last.
  if (page == MainPage::kStartMenu) start_->setCurrentWidget(start_->TabStartScreen);
  // The page's number indexes the eight-element array, so it must be below 8.
  setCurrentWidget(Widgets()[static_cast<std::size_t>(page)]);
}

}  // namespace vantora::shell
