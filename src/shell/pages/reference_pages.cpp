#include "shell/pages/reference_pages.h"

#include <QStackedWidget>
#include <QTextBrowser>

#include "shell/library.h"
#include "shell/pages/library_viewer.h"
#include "shell/pages/named_page.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {

QWidget* DocumentPage(const QString& name, const QString& viewer, QWidget* parent) {
  auto* page = new QWidget(parent);
  QVBoxLayout* col = NamedPage(page, name, 6);
  if (!viewer.isEmpty()) col->addWidget(MakeViewer(viewer, page));
  return page;
}

}  // namespace

ReferencePages::ReferencePages(QWidget* parent) : QWidget(parent) {
  QVBoxLayout* col = NamedPage(this, "TabItemReferences", 0);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("PageControlReferenz");
  for (const CatalogueEntry& entry : kReferencePages) {
    // Page 2, before the preface, is an empty page of the designed form.
    if (&entry == &kPrefaceDocument) pages_->addWidget(DocumentPage("Page2", {}, pages_));
    pages_->addWidget(DocumentPage(ToQString(entry.page), ToQString(entry.viewer), pages_));
  }
  col->addWidget(pages_);
}

void ReferencePages::Show(const CatalogueEntry& entry) {
  Load_Literatur(findChild<QTextBrowser*>(ToQString(entry.viewer)), ToQString(entry.document));
  pages_->setCurrentWidget(pages_->findChild<QWidget*>(ToQString(entry.page)));
}

}  // namespace vantora::shell
