// A number box: a line edit that holds a number within a range, shows it with a fixed number of
// decimals in the user's locale, and keeps every decimal that was typed.
#pragma once

#include <QLineEdit>

namespace vantora::shell {

class NumberBox : public QLineEdit {
  Q_OBJECT
 public:
  NumberBox(const QString& name, double max, int decimals, QWidget* parent = nullptr);

  double value() const { return value_; }
  // Sets the value (held within 0..max) and shows it; emits valueChanged when it changed.
  void setValue(double v);
  // Shows an empty field: value 0, empty text.
  void clearValue();
  double maximum() const { return max_; }
  int decimals() const { return decimals_; }
  // Reads the typed text into the value now (as leaving the box does).
  void commitText();
  // Makes the box refuse a typed number outside min..max (or with decimals, when it shows none)
  // instead of holding it within: the box keeps what it had and says why in `refusal`, where %1
  // stands for the text typed.
  void refuseOutside(double min, const QString& refusal);

 signals:
  void entered();  // the box receives the focus
  void exited();   // the box loses the focus, after the typed text became its value
  void clicked();
  void valueChanged(double v);
  void refused(const QString& message);  // a typed number was refused (refuseOutside)

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void ShowValue();

  double value_ = 0;
  bool empty_ = true;  // the box shows no value
  double min_ = 0;
  QString refusal_;  // empty: values are held within 0..max
  double max_;
  int decimals_;
};

}  // namespace vantora::shell
