// The help page TabItemHelp: one read-only viewer with the help document.
#pragma once

#include <QWidget>

namespace vantora::shell {

class HelpPage : public QWidget {
  Q_OBJECT
 public:
  explicit HelpPage(QWidget* parent = nullptr);
  // Loads the help document (once).
  void Load();
};

}  // namespace vantora::shell
