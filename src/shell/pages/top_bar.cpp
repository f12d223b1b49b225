#include "shell/pages/top_bar.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "shell/pages/report_menu.h"

namespace vantora::shell {

TopBar::TopBar(const ItemTable& table, std::function<DiagramKind()> shown,
               std::function<RuleSet()> lab_rules, QWidget* parent)
    : QWidget(parent) {
  setObjectName("Panel1");
  setFixedHeight(52);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 6, 6, 6);
  menue_ = new QPushButton("Menue", this);
  menue_->setObjectName("MenueBtn");
  help_ = new QPushButton("Help", this);
  help_->setObjectName("HelpButton");
  for (QPushButton* b : {menue_, help_}) {
    b->setFixedSize(90, 40);
    QFont f = b->font();
    f.setPixelSize(15);
    b->setFont(f);
    row->addWidget(b);
  }
  row->addStretch(1);
  report_ = new ReportMenu(table, std::move(shown), std::move(lab_rules), this);
  report_->hide();
  row->addWidget(report_);
}

}  // namespace vantora::shell
