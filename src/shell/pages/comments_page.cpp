/*
 * Builds PC_Comments, a stack holding one named page with one viewer for each commentary catalogue
 * entry, in catalogue order.
 */
#include "shell/pages/comments_page.h"

#include <QStackedWidget>
#include <QTextBrowser>

#include "shell/pages/library_viewer.h"
#include "shell/pages/named_page.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

CommentsPage::CommentsPage(QWidget* parent) : QWidget(parent) {
  QVBoxLayout* col = NamedPage(this, "TabComments", 0);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("PC_Comments");
  for (const CatalogueEntry& entry : kCommentaryPages) {
    auto* page = new QWidget(pages_);
    NamedPage(page, ToQString(entry.page), 0)->addWidget(MakeViewer(ToQString(entry.viewer), page));
    pages_->addWidget(page);
  }
  col->addWidget(pages_);
}

// The enum's integer value is the stack index, so CommentPage must list its pages in the order of
// kCommentaryPages.
void CommentsPage::SetPage(CommentPage page) { pages_->setCurrentIndex(static_cast<int>(page)); }

}  // namespace vantora::shell
