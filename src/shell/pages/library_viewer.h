// The read-only viewers of the teaching documents.
#pragma once

#include <QString>

class QTextBrowser;
class QWidget;

namespace vantora::shell {

// A read-only viewer as the library uses them: no border, font size 14.
QTextBrowser* MakeViewer(const QString& name, QWidget* parent);

}  // namespace vantora::shell
