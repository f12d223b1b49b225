// The pages of the teaching library: the tutorial menu, "BASIC Data Interpretations", the disease
// list, the disease pages with their text and picture tabs, the reference pages, the help page
// and the commentary pages of the work area. They only lay out; the main window wires them.
#pragma once

#include <QLabel>
#include <QStackedWidget>
#include <QWidget>
#include <vector>

#include "archive/catalogue.h"
#include "diagrams/case_picture.h"

class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace vantora::shell {

// The case values behind a page's picture (empty when the table has none).
const std::vector<CasePoint>& CasePointsOf(const TeachingPage& page);

// A read-only viewer as the library uses them: no border, font size 14.
QTextBrowser* MakeViewer(const QString& name, QWidget* parent);

// A label that reports clicks.
class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

class TutorialPage : public QWidget {
  Q_OBJECT
 public:
  explicit TutorialPage(QWidget* parent = nullptr);
  QPushButton* CornerButton10;
  ClickLabel* Label72;
  QPushButton* CornerButton12;
  QPushButton* CornerButton14;
};

class BasicDataPage : public QWidget {
  Q_OBJECT
 public:
  explicit BasicDataPage(QWidget* parent = nullptr);
  std::vector<QPushButton*> entries;  // in the order of the example buttons
};

class DiseaseListPage : public QWidget {
  Q_OBJECT
 public:
  explicit DiseaseListPage(QWidget* parent = nullptr);
  QWidget* CornerButton6;  // the panel above the list
  QTextBrowser* RE_Quoringram_Interpretation;
  std::vector<QPushButton*> entries;  // in the order of kDiseasePages
};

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
