/*
 * Holds the number a line edit stands for apart from its text: setValue and clearValue change
 * value_ and the text together, while commitText reads typed text back through ParseNumberText
 * when Return is pressed or the box loses focus. value_ and empty_ are the state every path keeps
 * in step, and refuseOutside switches commitText from holding a number within range to refusing
 * it.
 */
#include "shell/number_box.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "shell/qt_convert.h"

namespace vantora::shell {

NumberBox::NumberBox(const QString& name, double max, int decimals, QWidget* parent)
    : QLineEdit(parent), max_(max), decimals_(decimals) {
  setObjectName(name);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setMinimumHeight(28);
  connect(this, &QLineEdit::returnPressed, this, [this] { commitText(); });
}

void NumberBox::setValue(double v) {
  // NaN or infinity becomes 0; then, with max 5, setValue(7) holds 5 and setValue(-1) holds 0.
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, 0.0, max_);
  const bool changed = v != value_;
  value_ = v;
  empty_ = false;
  ShowValue();
  if (changed) emit valueChanged(value_);
}

void NumberBox::clearValue() {
  // An empty field that already held 0 emits nothing.
  const bool changed = value_ != 0;
  value_ = 0;
  empty_ = true;
  setText(QString());
  if (changed) emit valueChanged(value_);
}

void NumberBox::ShowValue() { setText(FormatNumberText(value_, decimals_, locale())); }

void NumberBox::commitText() {
  // Text shown by the box itself is rounded for display; only typed text is read back, so a
  // value keeps all its decimals.
  if (!isModified()) return;
  // Cleared first, so the focus-out that follows a Return finds nothing modified and does not read
  // the text a second time.
  setModified(false);
  if (text().trimmed().isEmpty()) {
    clearValue();
    return;
  }
  std::optional<double> v = ParseNumberText(text(), locale());
  if (v && !refusal_.isEmpty() &&
      (*v < min_ || *v > max_ || (decimals_ == 0 && *v != std::round(*v)))) {
    const QString typed = text().trimmed();
    if (empty_)
      setText(QString());
    else
      ShowValue();  // the box keeps its value
    emit refused(refusal_.arg(typed));
    return;
  }
  if (v)
    setValue(*v);
  else
    ShowValue();  // not a number: the box keeps its value
}

void NumberBox::refuseOutside(double min, const QString& refusal) {
  min_ = min;
  refusal_ = refusal;
}

void NumberBox::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  emit entered();
}

void NumberBox::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (!isReadOnly()) commitText();
  emit exited();
}

void NumberBox::mousePressEvent(QMouseEvent* e) {
  QLineEdit::mousePressEvent(e);
  emit clicked();
}

}  // namespace vantora::shell
