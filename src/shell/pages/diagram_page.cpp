/*
 * Builds the line that names the case from a record, and lays out a diagram page: a bold centred
 * title, a case line in small type, and the diagram view below them. CaseLine adds only the parts
 * the record holds and joins them with a middle dot. After construction the case line text changes
 * only through ShowCase. The page takes the view as its child, so the view lives as long as the
 * page.
 */
#include "shell/pages/diagram_page.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "core/field_table.h"
#include "report/html_report.h"
#include "shell/pages/diagram_view.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

QString CaseLine(const Record& r) {
  QStringList parts;
  const std::string number = CaseNumberText(r);
  // The not-archived marker is tested before the empty check. A record with no number at all gets
  // no case part, while the marker gets "Case " and a real number gets "Case no. ".
  if (number == kNotArchived)
    parts << "Case " + ToQString(kNotArchived);
  else if (!number.empty())
    parts << "Case no. " + ToQString(number);
  if (const QString name = ToQString(r.Text(FieldIndex("NAME"))).trimmed(); !name.isEmpty())
    parts << name;
  // Only a positive age is shown, so AGE 0 leaves it out: number 101 with the name "Jane Doe"
  // gives "Case no. 101 · Jane Doe".
  if (const std::int32_t age = r.Int(FieldIndex("AGE")); age > 0)
    parts << QString("%1 years").arg(age);
  // If none of the three parts is present, the list joins to an empty text and the case line goes
  // blank.
  return parts.join(QString::fromUtf8(" · "));
}

DiagramPage::DiagramPage(const QString& name, const QString& title, DiagramView* view,
                         QWidget* parent)
    : QWidget(parent), view_(view) {
  setObjectName(name);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(0);
  title_ = new QLabel(title, this);
  title_->setObjectName(name + "Title");
  title_->setAlignment(Qt::AlignCenter);
  QFont tf = title_->font();
  tf.setBold(true);
  title_->setFont(tf);
  case_line_ = new QLabel(this);
  case_line_->setObjectName(name + "Case");
  case_line_->setAlignment(Qt::AlignCenter);
  // Small type: a user browsing the archive sees which case is drawn, the diagram keeps the room.
  case_line_->setStyleSheet("QLabel { font-size: 11px; color: #404040; }");
  col->addWidget(title_);
  col->addWidget(case_line_);
  view_->setParent(this);
  // Only the view has stretch 1, so both labels keep their natural height and the view takes all
  // the height that is left.
  col->addWidget(view_, 1);
  // The page is white like the drawing, so title and diagram read as one sheet.
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
}

void DiagramPage::ShowCase(const Record& r) { case_line_->setText(CaseLine(r)); }

}  // namespace vantora::shell
