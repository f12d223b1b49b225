// The main page TabQuoringram: the disease pages and the diagram introduction
// (PageControlQuoringram), each with its text and its case picture.
#pragma once

#include <QWidget>

#include "archive/catalogue.h"

namespace vantora::shell {

class QuoringramPages;

class TeachingPagesTab : public QWidget {
  Q_OBJECT
 public:
  explicit TeachingPagesTab(QWidget* parent = nullptr);
  // Loads the page's text (once), its text tab in front while it goes in.
  void LoadText(const TeachingPage& def);
  // Shows the page on its picture tab; call once this main page is in front.
  void ShowPicture(const TeachingPage& def);
  QuoringramPages* pages() const { return pages_; }

 private:
  QuoringramPages* pages_;
};

}  // namespace vantora::shell
