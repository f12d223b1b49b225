/*
 * Holds two helpers the menu pages share. Title makes a bold, centred, wrapping label at a pixel
 * size, and MenuEntry makes a button with a given object name and font size that grows in both
 * directions.
 */
#include "shell/pages/menu_entry.h"

#include <QLabel>
#include <QPushButton>

#include "shell/qt_convert.h"

namespace vantora::shell {

QLabel* Title(const QString& text, int px, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPixelSize(px);
  f.setBold(true);
  l->setFont(f);
  return l;
}

QPushButton* MenuEntry(std::string_view name, const QString& text, int px, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(ToQString(name));
  QFont f = b->font();
  f.setPixelSize(px);
  b->setFont(f);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The minimum height is twice the pixel size, e.g. 40 for 20 px, so each entry stays about two
  // lines high.
  b->setMinimumHeight(px * 2);
  return b;
}

}  // namespace vantora::shell
