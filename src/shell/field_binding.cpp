/*
 * Binds Qt entry controls to fields of an ItemTable's current record through a list of links. Each
 * link holds a guarded pointer to the control, the field index, the kind of control and a label
 * for messages. Table events other than state changes repaint every link through Show. User input
 * calls StartEditing to put the table into edit state, then WriteBack to convert the control's
 * content and store it with SetField. Refusals go out as the failed signal, and a refused text
 * stays in its box, marked, until it is corrected or another record is shown.
 */
#include "shell/field_binding.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "archive/item_table.h"
#include "archive/report_steps.h"
#include "core/field_table.h"
#include "core/lab_fields.h"
#include "core/limits.h"
#include "shell/number_box.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {

// Resolves a field name to its index in kFields; binding to a name that does not exist is a
// programming error caught by the assertion.
std::size_t FieldOf(std::string_view name) {
  std::optional<std::size_t> f = FindField(name);
  Q_ASSERT_X(f.has_value(), "FieldBinding", "unknown field name");
  return *f;
}

// Auto-increment fields hold whole numbers just as kInt32 fields do, so both take a rounded value
// from a number box.
bool IsIntField(std::size_t f) {
  return kFields[f].type == FieldType::kInt32 || kFields[f].type == FieldType::kAutoInc;
}

}  // namespace

FieldBinding::FieldBinding(ItemTable& table, QObject* parent) : QObject(parent), table_(table) {
  // kFieldsChanged repaints with keep_refused set, so refused text survives a change to another
  // field; any other event, such as a record change, clears it.
  listener_ = table_.AddListener([this](TableEvent e) {
    if (e == TableEvent::kStateChanged) return;
    for (const Link& link : links_) Show(link, e == TableEvent::kFieldsChanged);
  });
}

FieldBinding::~FieldBinding() { table_.RemoveListener(listener_); }

void FieldBinding::Bind(NumberBox* box, std::string_view field) {
  // Links are only appended, so a control bound twice has two links, and Find returns the first.
  links_.push_back({box, FieldOf(field), Kind::kNumber, {}});
  box->installEventFilter(this);
  // textEdited fires only for user typing, not for setText in Show, so showing a record starts no
  // edit.
  connect(box, &QLineEdit::textEdited, this, [this] { StartEditing(); });
  connect(box, &NumberBox::exited, this, [this, box] { WriteBack(box); });
  Show(links_.back());
}

void FieldBinding::Bind(QLineEdit* edit, std::string_view field, const QString& label) {
  // Without a label, messages name the box by the field's own name.
  links_.push_back({edit, FieldOf(field), Kind::kText,
                    label.isEmpty() ? ToQString(kFields[FieldOf(field)].name) : label});
  edit->installEventFilter(this);
  connect(edit, &QLineEdit::textEdited, this, [this] { StartEditing(); });
  connect(edit, &QLineEdit::editingFinished, this, [this, edit] { WriteBack(edit); });
  Show(links_.back());
}

void FieldBinding::Bind(QCheckBox* box, std::string_view field) {
  links_.push_back({box, FieldOf(field), Kind::kCheck, {}});
  // clicked, unlike toggled, is not emitted by setChecked in Show; a user click starts the edit
  // and writes the value at once.
  connect(box, &QCheckBox::clicked, this, [this, box] {
    StartEditing();
    WriteBack(box);
  });
  Show(links_.back());
}

void FieldBinding::BindDisplay(QLabel* label, std::string_view field) {
  links_.push_back({label, FieldOf(field), Kind::kLabel, {}});
  Show(links_.back());
}

void FieldBinding::Refresh() {
  for (const Link& link : links_) Show(link);
}

const FieldBinding::Link* FieldBinding::Find(QObject* control) const {
  for (const Link& link : links_)
    if (link.control == control) return &link;
  return nullptr;
}

// The value a text box gives its field: a date from YYYY-MM-DD or DD.MM.YYYY, a text in the
// field's own form (date-times, sex, status); an empty box empties a date.
Result<FieldValue> FieldBinding::TypedText(std::size_t field, const std::string& text) {
  if (kFields[field].type == FieldType::kDate) {
    if (TrimSpace(text).empty()) return FieldValue{};
    if (std::optional<Date> d = ParseDayDate(text)) return FieldValue{*d};
    return Error{ErrorCode::kInvalidInput, "is not a date written YYYY-MM-DD or DD.MM.YYYY"};
  }
  // Empty text and free-form fields are stored as typed; other forms are normalised first, and a
  // normalising error is passed back unchanged.
  if (text.empty() || kFields[field].form == TextForm::kFree) return FieldValue{text};
  Result<std::string> normal = NormalizeFieldText(field, text);
  if (!normal.ok()) return normal.error();
  return FieldValue{std::move(normal).value()};
}

void FieldBinding::StartEditing() {
  // Nothing happens while Show is setting controls or when the table is already in edit, so only
  // the first keystroke opens the edit.
  if (showing_ || table_.IsEditing()) return;
  if (Status s = table_.Edit(); !s.ok()) {
    emit failed(ToQString(s.error().message));
    return;
  }
  // Said before the change, not after: the validation covered the values as they were.
  if (ReportStatusOf(table_.Current()) == kStatusValidated)
    emit failed("This report is validated; a change makes it a draft again, to be validated anew.");
}

bool FieldBinding::eventFilter(QObject* watched, QEvent* event) {
  // A released report takes no typing; the user learns why instead of seeing nothing happen.
  if (event->type() == QEvent::KeyPress && !table_.IsEditing() && !table_.Detached() &&
      table_.RecordCount() > 0 && IsReleased(table_.Current())) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Printable characters, Backspace and Delete count as typing; keys such as arrows or Tab pass
    // through.
    const bool types = (!key->text().isEmpty() && key->text().at(0).isPrint()) ||
                       key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
    if (types) {
      emit failed("This report is released; amend it to change it.");
      // Returning true swallows the key, so the box text stays unchanged.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void FieldBinding::MarkRefused(QLineEdit* edit, bool refused) {
  // Returns early when the mark is already in this state, so the style sheet is set only when the
  // state changes.
  if (edit->property("refused").toBool() == refused) return;
  edit->setProperty("refused", refused);
  edit->setStyleSheet(refused ? "QLineEdit { color: #b00020; background: #fde8e8; }" : QString());
}

void FieldBinding::Show(const Link& link, bool keep_refused) {
  if (!link.control) return;
  // While showing_ is set, StartEditing ignores any signal that setting the controls may trigger.
  showing_ = true;
  const Record& r = table_.Current();
  switch (link.kind) {
    case Kind::kNumber: {
      auto* box = static_cast<NumberBox*>(link.control.data());
      if (r.IsNull(link.field))
        box->clearValue();
      else
        box->setValue(r.Float(link.field));
      break;
    }
    case Kind::kText: {
      auto* edit = static_cast<QLineEdit*>(link.control.data());
      if (keep_refused && edit->property("refused").toBool()) break;
      MarkRefused(edit, false);
      const QString text =
          kFields[link.field].type == FieldType::kDate
              ? (r.IsNull(link.field) ? QString() : ToQString(FormatDate(*r.DateValue(link.field))))
              : ToQString(r.Text(link.field));
      // The text is set only when it differs, so an unchanged box keeps its cursor position and
      // selection.
      if (edit->text() != text) edit->setText(text);
      break;
    }
    case Kind::kCheck:
      static_cast<QCheckBox*>(link.control.data())->setChecked(r.Bool(link.field));
      break;
    case Kind::kLabel: {
      const QString text =
          r.IsNull(link.field) ? QString() : QString::number(r.Float(link.field), 'g', 15);
      static_cast<QLabel*>(link.control.data())->setText(text);
      break;
    }
  }
  showing_ = false;
}

bool FieldBinding::WriteBack(QObject* control) {
  const Link* link = Find(control);
  // A write happens only while the table is in edit; an unknown control, or one already destroyed,
  // returns false.
  if (!link || !link->control || !table_.IsEditing()) return false;
  const Record& r = table_.Current();
  FieldValue value;
  switch (link->kind) {
    case Kind::kNumber: {
      const double v = static_cast<NumberBox*>(control)->value();
      // An empty box reads as 0; this test keeps leaving an empty box from storing 0 into a null
      // field.
      if (r.IsNull(link->field) && v == 0 && static_cast<NumberBox*>(control)->text().isEmpty())
        return true;  // still empty
      if (IsIntField(link->field))
        value = static_cast<std::int32_t>(RoundToWhole(v));
      else
        value = v;
      break;
    }
    case Kind::kText: {
      auto* edit = static_cast<QLineEdit*>(control);
      const std::string text = ToStd(edit->text());
      // Dates are not compared as text, because the box shows them formatted; they always go
      // through TypedText and the value comparison below.
      if (kFields[link->field].type != FieldType::kDate && text == r.Text(link->field)) {
        MarkRefused(edit, false);
        return true;
      }
      Result<FieldValue> typed = TypedText(link->field, text);
      if (!typed.ok()) {
        // The typed text stays, marked, for the user to correct; the record keeps its value.
        emit failed(link->label + ": \"" + edit->text() + "\" " + ToQString(typed.error().message) +
                    ".");
        MarkRefused(edit, true);
        return false;
      }
      MarkRefused(edit, false);
      value = std::move(typed).value();
      break;
    }
    case Kind::kCheck:
      value = static_cast<QCheckBox*>(control)->isChecked();
      break;
    case Kind::kLabel:
      return false;
  }
  // An equal value is not written, so leaving an unchanged control causes no SetField call.
  if (value == r.Value(link->field)) return true;
  if (Status s = table_.SetField(link->field, value); !s.ok()) {
    emit failed(ToQString(s.error().message));
    return false;
  }
  return true;
}

}  // namespace vantora::shell
