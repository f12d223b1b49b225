#include "shell/library.h"

#include <QFile>
#include <QTextBrowser>

namespace vantora::shell {

namespace {
constexpr char kReadsProperty[] = "vantora_document_reads";
}

QString DocumentPath(const QString& name) { return ":/docs/" + name.toUpper() + ".html"; }

bool DocumentExists(const QString& name) { return QFile::exists(DocumentPath(name)); }

int DocumentReads(const QTextBrowser* RE) { return RE->property(kReadsProperty).toInt(); }

void Load_Literatur(QTextBrowser* RE, const QString& Resurcename) {
  // Only painting is held back while the text goes in. The viewer's visibility is its tab's
  // business: showing it here painted the text of a hidden tab over the page in front.
  RE->setUpdatesEnabled(false);
  if (RE->document()->isEmpty()) {
    QFile file(DocumentPath(Resurcename));
    if (file.open(QIODevice::ReadOnly)) {
      RE->setProperty(kReadsProperty, DocumentReads(RE) + 1);
      RE->setHtml(QString::fromUtf8(file.readAll()));
    } else {
      // Said in plain words; the viewer stays empty so that a later visit tries again.
      RE->setPlaceholderText("The teaching document \"" + Resurcename +
                             "\" is missing from this program. Please report this.");
    }
  }
  QTextCursor c = RE->textCursor();
  c.clearSelection();
  RE->setTextCursor(c);
  RE->setUpdatesEnabled(true);
  RE->setReadOnly(true);
  RE->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
}

}  // namespace vantora::shell
