/*
 * Builds the help page as a named page with margin 6 holding one library viewer. Load finds that
 * viewer again by its object name and passes it to Load_Literatur with the help document's name,
 * so the viewer name used in both places must stay the same.
 */
#include "shell/pages/help_page.h"

#include <QTextBrowser>

#include "archive/catalogue.h"
#include "shell/library.h"
#include "shell/pages/library_viewer.h"
#include "shell/pages/named_page.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

HelpPage::HelpPage(QWidget* parent) : QWidget(parent) {
  NamedPage(this, ToQString(kHelpDocument.page), 6)
      ->addWidget(MakeViewer(ToQString(kHelpDocument.viewer), this));
}

void HelpPage::Load() {
  Load_Literatur(findChild<QTextBrowser*>(ToQString(kHelpDocument.viewer)),
                 ToQString(kHelpDocument.document));
}

}  // namespace vantora::shell
