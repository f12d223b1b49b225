// The top bar Panel1: "Menue" and "Help" on the left, the report menu on the right.
#pragma once

#include <QWidget>
#include <functional>

#include "archive/item_table.h"
#include "report/diagram_export.h"

class QPushButton;

namespace vantora::shell {

class ReportMenu;

class TopBar : public QWidget {
  Q_OBJECT
 public:
  // The report menu's arguments (see ReportMenu).
  TopBar(const ItemTable& table, std::function<DiagramKind()> shown,
         std::function<RuleSet()> lab_rules, QWidget* parent = nullptr);
  QPushButton* menue() const { return menue_; }
  QPushButton* help() const { return help_; }
  ReportMenu* report() const { return report_; }

 private:
  QPushButton* menue_;
  QPushButton* help_;
  ReportMenu* report_;
};

}  // namespace vantora::shell
