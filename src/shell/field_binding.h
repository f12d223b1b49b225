// Connects entry controls to fields of the table's current record. Knows no arithmetic.
//
// A number box or text edit writes its value to its field when it is left, a check box at once;
// every change of the current record or its fields is shown by the controls; typing into a
// bound control while the record is only browsed puts it into edit state, and into a released
// report says that it is read-only. A text the field refuses stays in its box, marked, until it
// is corrected or another record is shown; the message names the box by its label.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "core/result.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vantora {
class ItemTable;
}

namespace vantora::shell {

class NumberBox;

class FieldBinding : public QObject {
  Q_OBJECT
 public:
  FieldBinding(ItemTable& table, QObject* parent = nullptr);
  ~FieldBinding() override;

  void Bind(NumberBox* box, std::string_view field);
  // A text or date field; `label` is the box's caption on screen, which messages use.
  void Bind(QLineEdit* edit, std::string_view field, const QString& label = {});
  void Bind(QCheckBox* box, std::string_view field);
  void BindDisplay(QLabel* label, std::string_view field);  // shows the field, never writes

  // Shows the current record in every bound control.
  void Refresh();

  // Writes a control's value to its field now (as leaving it does). False when the table
  // refused the write.
  bool WriteBack(QObject* control);

 signals:
  // A write or an edit start was refused by the table (message in plain words).
  void failed(const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static Result<FieldValue> TypedText(std::size_t field, const std::string& text);
  enum class Kind { kNumber, kText, kCheck, kLabel };
  struct Link {
    QPointer<QObject> control;
    std::size_t field;
    Kind kind;
    QString label;
  };
  void StartEditing();
  // `keep_refused`: a box holding a refused text keeps it (another field changed).
  void Show(const Link& link, bool keep_refused = false);
  void MarkRefused(QLineEdit* edit, bool refused);
  const Link* Find(QObject* control) const;

  ItemTable& table_;
  std::vector<Link> links_;
  int listener_ = 0;
  bool showing_ = false;  // controls are being set from the record: not the user typing
};

}  // namespace vantora::shell
