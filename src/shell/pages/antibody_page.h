// The page "Antibody Index": the case's quotients and limits, and the fourteen pathogen rows
// with their QSpec box, index box and the three flags.
#pragma once

#include <QWidget>
#include <array>

#include "core/field_table.h"

class QCheckBox;

class QGridLayout;

namespace vantora::shell {

class NumberBox;

class AntibodyPage : public QWidget {
  Q_OBJECT
 public:
  explicit AntibodyPage(QWidget* parent = nullptr);

  struct Row {
    NumberBox* qspec;
    NumberBox* ai;
    QCheckBox* n;
    QCheckBox* b;
    QCheckBox* p;
  };
  const Row& row(std::size_t group) const { return rows_[group]; }

  NumberBox* QAlb_2;
  NumberBox* QIgG_2;
  NumberBox* QIgM_2;
  NumberBox* QLim_G;
  NumberBox* QLim_M;
  QWidget* Panel_AI;

 private:
  // The quotients and limits above the rows; the fourteen pathogen rows in Panel_AI.
  QGridLayout* BuildTotals();
  QWidget* BuildRows();

  std::array<Row, kPathogenGroups.size()> rows_{};
};

}  // namespace vantora::shell
