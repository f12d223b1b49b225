// A named page whose one child fills it: the caller adds the child to the returned layout.
#pragma once

#include <QVBoxLayout>
#include <QWidget>

namespace vantora::shell {

inline QVBoxLayout* NamedPage(QWidget* page, const QString& name, int margin) {
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(margin, margin, margin, margin);
  return layout;
}

}  // namespace vantora::shell
