// The reference pages TabItemReferences: references, editorial and preface, each a read-only
// viewer on a page of PageControlReferenz.
#pragma once

#include <QWidget>

#include "archive/catalogue.h"

class QStackedWidget;

namespace vantora::shell {

class ReferencePages : public QWidget {
  Q_OBJECT
 public:
  explicit ReferencePages(QWidget* parent = nullptr);
  // Loads the entry's document into its viewer and shows its page.
  void Show(const CatalogueEntry& entry);

 private:
  QStackedWidget* pages_;
};

}  // namespace vantora::shell
