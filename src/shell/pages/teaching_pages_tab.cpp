#include "shell/pages/teaching_pages_tab.h"

#include <QApplication>
#include <QTabWidget>

#include "shell/library.h"
#include "shell/pages/named_page.h"
#include "shell/pages/quoringram_pages.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

TeachingPagesTab::TeachingPagesTab(QWidget* parent) : QWidget(parent) {
  pages_ = new QuoringramPages(this);
  NamedPage(this, "TabQuoringram", 0)->addWidget(pages_);
}

void TeachingPagesTab::LoadText(const TeachingPage& def) {
  const QuoringramPages::Page& page = pages_->Find(def);
  // The long texts go in on their own tab, painted once, before the picture comes to the front;
  // the introduction and the psychiatric page keep the tab they show.
  const bool keeps_tab = def.page == kIntroductionPage.page || def.page == "PagePsychiatric";
  if (!keeps_tab) page.tabs->setCurrentIndex(0);
  Load_Literatur(page.viewer, ToQString(def.document));
  if (!keeps_tab) QApplication::processEvents();
}

void TeachingPagesTab::ShowPicture(const TeachingPage& def) {
  const QuoringramPages::Page& page = pages_->Find(def);
  pages_->setCurrentWidget(page.page);
  page.tabs->setTabVisible(0, true);
  page.tabs->setTabVisible(1, true);
  page.tabs->setCurrentIndex(1);
}

}  // namespace vantora::shell
