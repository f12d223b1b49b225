// The tutorial menu: the disease list, the diagram introduction and "BASIC Data
// Interpretations".
#pragma once

#include <QWidget>

#include "shell/pages/click_label.h"

class QPushButton;

namespace vantora::shell {

class TutorialPage : public QWidget {
  Q_OBJECT
 public:
  explicit TutorialPage(QWidget* parent = nullptr);
  QPushButton* CornerButton10;
  ClickLabel* Label72;
  QPushButton* CornerButton12;
  QPushButton* CornerButton14;
};

}  // namespace vantora::shell
