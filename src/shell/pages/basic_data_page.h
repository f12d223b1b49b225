// "BASIC Data Interpretations": one entry a button of the catalogue's example buttons.
#pragma once

#include <QWidget>
#include <vector>

class QPushButton;

namespace vantora::shell {

class BasicDataPage : public QWidget {
  Q_OBJECT
 public:
  explicit BasicDataPage(QWidget* parent = nullptr);
  std::vector<QPushButton*> entries;  // in the order of the example buttons
};

}  // namespace vantora::shell
