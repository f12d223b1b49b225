// The tab set of the work area, tabs at the bottom: five tabs share the window's width and each
// reads in full. A text wider than its tab breaks between words (or after a hyphen) onto a
// second line; it is never cut off.
#pragma once

#include <QStringList>
#include <QTabBar>
#include <QTabWidget>

namespace vantora::shell {

class WorkTabBar : public QTabBar {
  Q_OBJECT
 public:
  explicit WorkTabBar(QWidget* parent = nullptr);

  // The lines the text of tab `index` is drawn in at the tab's present width.
  QStringList TextLines(int index) const;
  // Room left and right of a tab's text, in pixels.
  int Margin() const;

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* e) override;
};

class WorkTabs : public QTabWidget {
  Q_OBJECT
 public:
  explicit WorkTabs(QWidget* parent = nullptr);
};

}  // namespace vantora::shell
