// The parts the library's menu pages share: a bold centred title and a menu entry button that
// grows with the page.
#pragma once

#include <QString>
#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace vantora::shell {

// A title of `px` pixels, bold, centred, wrapped.
QLabel* Title(const QString& text, int px, QWidget* parent);
// A menu entry named `name` (its object name), text of `px` pixels, at least two lines high.
QPushButton* MenuEntry(std::string_view name, const QString& text, int px, QWidget* parent);

}  // namespace vantora::shell
