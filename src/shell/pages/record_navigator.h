// The record navigator: First, Prior, Next, Last, Insert, Delete, Edit, Post and Cancel on the
// table's current view; each view chooses which buttons are visible. Delete asks first.
#pragma once

#include <QWidget>
#include <array>

#include "archive/workflow.h"

class QToolButton;

namespace vantora::shell {

class RecordNavigator : public QWidget {
  Q_OBJECT
 public:
  RecordNavigator(ArchiveWorkflow& workflow, QWidget* parent = nullptr);

  void SetVisibleButtons(const NavButtons& buttons);
  bool IsButtonVisible(NavButton b) const;
  QToolButton* Button(NavButton b) const { return buttons_[static_cast<int>(b)]; }

 signals:
  void failed(const QString& message);

 private:
  ArchiveWorkflow& workflow_;
  std::array<QToolButton*, kNavButtonCount> buttons_{};
};

}  // namespace vantora::shell
