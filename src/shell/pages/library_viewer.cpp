#include "shell/pages/library_viewer.h"

#include <QKeyEvent>
#include <QTextBrowser>

namespace vantora::shell {

namespace {

// The teaching texts are read, not copied: besides the interaction flags, which leave the
// shortcuts of the text control alone, no key selects or copies and there is no context menu
// offering "Select All".
class LibraryViewer : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e == QKeySequence::SelectAll || e == QKeySequence::Copy) {
      e->accept();
      return;
    }
    QTextBrowser::keyPressEvent(e);
  }
};

}  // namespace

QTextBrowser* MakeViewer(const QString& name, QWidget* parent) {
  auto* v = new LibraryViewer(parent);
  v->setContextMenuPolicy(Qt::NoContextMenu);
  v->setObjectName(name);
  v->setFrameShape(QFrame::NoFrame);
  v->setOpenLinks(false);
  QFont f = v->font();
  f.setPixelSize(14);
  v->setFont(f);
  v->setReadOnly(true);
  v->setTextInteractionFlags(Qt::NoTextInteraction);
  return v;
}

}  // namespace vantora::shell
