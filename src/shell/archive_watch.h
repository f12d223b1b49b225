// What the main window says about the archive: a store the archive refused (in a message box
// that cannot be missed), a damaged record, the message of opening it, and a failed look for
// other programs' changes. It takes in those changes every two seconds.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "core/result.h"

class QMainWindow;

namespace vantora {
class Tdm;
class ArchiveWorkflow;
}  // namespace vantora

namespace vantora::shell {

class ArchiveWatch : public QObject {
  Q_OBJECT
 public:
  ArchiveWatch(Tdm& dm, ArchiveWorkflow& workflow, QMainWindow& window);
  ~ArchiveWatch() override;

  // Starts looking for other programs' changes.
  void Start();
  // Nothing for success; otherwise the message in the status bar, and a refused store also in a
  // message box (the entries stay on screen).
  void Report(const Status& s);
  void ShowFailure(const QString& message);
  // Says once, in plain words, what happened when the archive was opened.
  void ShowArchiveMessage(const QString& message);
  const QString& archive_message() const { return archive_message_; }
  // Why nothing can be saved: the archive's message at the start, or its location.
  QString WhyNotSaved() const;
  // Whether entries typed into the working record have nowhere to go: the archive cannot keep
  // them (it could not be opened, or may not be written).
  bool WouldLoseEntries() const;
  // Takes in what other programs stored; the record being edited keeps its entries.
  void Refresh();

 private:
  void ShowBox(const QString& object_name, const QString& message);
  void ShowDamageMark();

  Tdm& dm_;
  ArchiveWorkflow& workflow_;
  QMainWindow& window_;
  QTimer timer_;
  int damage_listener_ = 0;
  QString refresh_failure_;
  QString archive_message_;
};

}  // namespace vantora::shell
