// The disease pages and the diagram introduction, with their case pictures.
#pragma once

#include <QStackedWidget>
#include <vector>

#include "archive/catalogue.h"
#include "diagrams/case_picture.h"

class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace vantora::shell {

// The case values behind a page's picture (empty when the table has none).
const std::vector<CasePoint>& CasePointsOf(const TeachingPage& page);

// PageControlQuoringram: one page per disease and the diagram introduction, each with its tab
// set: tab 0 the text, tab 1 the case picture.
class QuoringramPages : public QStackedWidget {
  Q_OBJECT
 public:
  explicit QuoringramPages(QWidget* parent = nullptr);
  struct Page {
    const TeachingPage* def;
    QWidget* page;
    QTabWidget* tabs;
    QTextBrowser* viewer;
    std::vector<QPushButton*> case_buttons;  // open a case of the picture in the work area
  };
  const Page& Find(const TeachingPage& def) const;
  const std::vector<Page>& pages() const { return pages_; }

 private:
  std::vector<Page> pages_;
};

}  // namespace vantora::shell
