/*
 * Builds a title and one menu button per catalogue example button, with trimmed captions. Each has
 * stretch 1, so they share the height equally, and entries keeps them for the main window to
 * connect.
 */
#include "shell/pages/basic_data_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "archive/catalogue.h"
#include "shell/pages/menu_entry.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

BasicDataPage::BasicDataPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TabBasicDataInterPre");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 8, 16, 8);
  col->addWidget(Title("BASIC Data Interpretations", 34, this));
  for (const ExampleButton& e : kExampleButtons) {
    QPushButton* b = MenuEntry(e.button, ToQString(e.caption).trimmed(), 17, this);
    col->addWidget(b, 1);
    entries.push_back(b);
  }
}

}  // namespace vantora::shell
