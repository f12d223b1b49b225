// The work area's page "Comments": the commentary page control PC_Comments, one read-only viewer
// a page, in the order of the catalogue's commentary entries.
#pragma once

#include <QWidget>

#include "archive/catalogue.h"

class QStackedWidget;

namespace vantora::shell {

class CommentsPage : public QWidget {
  Q_OBJECT
 public:
  explicit CommentsPage(QWidget* parent = nullptr);
  void SetPage(CommentPage page);
  QStackedWidget* pages() const { return pages_; }

 private:
  QStackedWidget* pages_;
};

}  // namespace vantora::shell
