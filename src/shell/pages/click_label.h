// A label that reports clicks (the tutorial's subtitle opens what its entry opens).
#pragma once

#include <QLabel>

namespace vantora::shell {

class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

}  // namespace vantora::shell
