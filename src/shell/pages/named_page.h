// A named page whose one child fills it: the caller adds the child to the returned layout.
#pragma once

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace vantora::shell {

inline QVBoxLayout* NamedPage(QWidget* page, const QString& name, int margin) {
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(margin, margin, margin, margin);
  return layout;
}

// A page whose controls scroll where the window is lower than they need, so that a laptop
// screen reaches every one; the caller lays them out in the returned layout.
inline QVBoxLayout* ScrollingPage(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  content->setObjectName(page->objectName() + "Content");
  scroll->setWidget(content);
  return new QVBoxLayout(content);
}

}  // namespace vantora::shell
