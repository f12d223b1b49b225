/*
 * Emits clicked on every mouse press, after QLabel's own handling.
 */
#include "shell/pages/click_label.h"

namespace vantora::shell {

void ClickLabel::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  emit clicked();
}

}  // namespace vantora::shell
