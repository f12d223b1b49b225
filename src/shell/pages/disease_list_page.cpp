/*
 * Builds the disease list page. A fixed-height panel at the top holds the commentary viewer,
 * followed by one menu button for each entry of kDiseasePages, each named and captioned from its
 * entry. The buttons stay in entries, in catalogue order, for the caller to connect. The content
 * sits in a scrolling page, so a low window still reaches every entry.
 */
#include "shell/pages/disease_list_page.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "archive/catalogue.h"
#include "shell/pages/library_viewer.h"
#include "shell/pages/menu_entry.h"
#include "shell/pages/named_page.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

DiseaseListPage::DiseaseListPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TabDifferentialDiagnostic");
  QVBoxLayout* col = ScrollingPage(this);
  col->setContentsMargins(8, 4, 8, 4);
  col->setSpacing(3);
  CornerButton6 = new QWidget(this);
  CornerButton6->setObjectName("CornerButton6");
  // The fixed height keeps the commentary panel from taking space the buttons need as the window
  // changes size.
  CornerButton6->setFixedHeight(240);
  auto* top = new QVBoxLayout(CornerButton6);
  top->setContentsMargins(0, 0, 0, 0);
  RE_Quoringram_Interpretation = MakeViewer("RE_Quoringram_Interpretation", CornerButton6);
  top->addWidget(RE_Quoringram_Interpretation);
  col->addWidget(CornerButton6);
  for (const TeachingPage& d : kDiseasePages) {
    QPushButton* b = MenuEntry(d.button, ToQString(d.caption), 15, this);
    // This overrides MenuEntry's two-line minimum: at 15 px that minimum would be 30, and 26 lets
    // the list fit in less height.
    b->setMinimumHeight(26);
    col->addWidget(b, 1);
    entries.push_back(b);
  }
}

}  // namespace vantora::shell
