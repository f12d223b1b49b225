// The disease list: the commentary above it, then one entry a disease page of the catalogue.
#pragma once

#include <QWidget>
#include <vector>

class QPushButton;
class QTextBrowser;

namespace vantora::shell {

class DiseaseListPage : public QWidget {
  Q_OBJECT
 public:
  explicit DiseaseListPage(QWidget* parent = nullptr);
  QWidget* CornerButton6;  // the panel above the list
  QTextBrowser* RE_Quoringram_Interpretation;
  std::vector<QPushButton*> entries;  // in the order of kDiseasePages
};

}  // namespace vantora::shell
