/*
 * Reports the archive's state in the main window. A timer calls Refresh every kRefreshMs to take
 * in other programs' stores, and a table listener shows the damage mark when the current record
 * changes. Failed steps go to the status bar, and refused stores also go to a warning box. The
 * timer runs only after Start; the window, as QObject parent, deletes the watch.
 */
#include "shell/archive_watch.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>

#include "archive/Datenmodul.h"
#include "archive/workflow.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {

// How often the window asks the archive whether other programs stored something.
constexpr int kRefreshMs = 2000;

}  // namespace

ArchiveWatch::ArchiveWatch(Tdm& dm, ArchiveWorkflow& workflow, QMainWindow& window)
    : QObject(&window), dm_(dm), workflow_(workflow), window_(window) {
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
  // The listener id is kept so that the destructor can remove this callback, which captures
  // `this`.
  damage_listener_ = dm_.TblItem().AddListener([this](TableEvent e) {
    if (e == TableEvent::kRecordChanged) ShowDamageMark();
  });
}

ArchiveWatch::~ArchiveWatch() { dm_.TblItem().RemoveListener(damage_listener_); }

void ArchiveWatch::Start() {
  timer_.setInterval(kRefreshMs);
  timer_.start();
}

void ArchiveWatch::ShowFailure(const QString& message) {
  // The message clears after 8000 ms, so a failure does not cover later status text for long.
  window_.statusBar()->showMessage(message, 8000);
}

void ArchiveWatch::ShowBox(const QString& object_name, const QString& message) {
  auto* box = new QMessageBox(QMessageBox::Warning, "Vantora 2 - archive", message, QMessageBox::Ok,
                              &window_);
  box->setObjectName(object_name);
  // The box deletes itself when it is closed, so no pointer to it has to be kept.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();  // window-modal, does not hold up the start pictures
}

void ArchiveWatch::ShowArchiveMessage(const QString& message) {
  // Only the first non-empty message is kept and shown; any later call, even with other text, does
  // nothing.
  if (message.isEmpty() || !archive_message_.isEmpty()) return;
  archive_message_ = message;
  ShowBox("ArchiveMessage", message);
}

void ArchiveWatch::Report(const Status& s) {
  if (s.ok()) return;
  ShowFailure(ToQString(s.error().message));
  // Only these codes mean the archive refused a store; every other failure appears in the status
  // bar alone.
  switch (s.error().code) {
    case ErrorCode::kConflict:
    case ErrorCode::kUnavailable:
    case ErrorCode::kDenied:
    case ErrorCode::kBusy:
    case ErrorCode::kIo:
      // The archive refused a store: said where it cannot be missed; the entries stay.
      ShowBox("StoreRefused", ToQString(s.error().message));
      break;
    default:
      break;
  }
}

void ArchiveWatch::Refresh() {
  Result<bool> changed = dm_.Refresh();
  if (!changed.ok()) {
    // Said once until the archive answers again: a server that is away stays away a while.
    const QString message = ToQString("The archive could not be asked for changes by others: " +
                                      changed.error().message);
    // Example: two failed refreshes with the same error show it once; a success clears
    // refresh_failure_, so the next failure is shown again.
    if (message != refresh_failure_) ShowFailure(message);
    refresh_failure_ = message;
    return;
  }
  refresh_failure_.clear();
  if (!changed.value()) return;
  // DeriveLastID runs only while no record is in edit, so a record being edited is not disturbed
  // by others' stores.
  if (!dm_.TblItem().IsEditing()) workflow_.DeriveLastID();
  ShowDamageMark();
}

void ArchiveWatch::ShowDamageMark() {
  if (dm_.TblItem().CurrentState().damaged)
    window_.statusBar()->showMessage(
        "This record is damaged (its stored values do not match their checksum): it is shown "
        "read-only and not used in reports or exports.");
}

QString ArchiveWatch::WhyNotSaved() const {
  if (!archive_message_.isEmpty()) return archive_message_;
  return ToQString("The archive " + dm_.location() + " cannot be written.");
}

bool ArchiveWatch::WouldLoseEntries() const {
  return !dm_.CanSave() && workflow_.WorkingRecordHoldsEntries();
}

}  // namespace vantora::shell
