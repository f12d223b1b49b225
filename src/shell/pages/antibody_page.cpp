/*
 * Builds the Antibody Index page from top to bottom: two headings, a grid of five quotient and
 * limit boxes, then Panel_AI with a heading line and one line per entry of kPathogenGroups. Each
 * pathogen line gets a QSpec entry box, a read-only index box and three inert flags, stored in
 * rows_ at the group's index so that row(g) hands them to the code that fills and reads them. Each
 * control's object name is fixed or built from the group's box stem.
 */
#include "shell/pages/antibody_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "antibody/antibody_index.h"
#include "core/entry.h"
#include "shell/number_box.h"
#include "shell/pages/named_page.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {

// The quotient boxes show what "CSF Data" stores; they take its quotient range so that leaving
// one never cuts a stored value.
constexpr double kQuotientBoxMax = 200000;

QLabel* Heading(const QString& text, double scale, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  QFont f = l->font();
  f.setBold(true);
  // The scale multiplies the label's own point size: 1.2 makes the page title a fifth larger, and
  // 1.0 keeps the subtitle's size.
  f.setPointSizeF(f.pointSizeF() * scale);
  l->setFont(f);
  return l;
}

QCheckBox* Flag(const QString& name, QWidget* parent) {
  auto* c = new QCheckBox(parent);
  c->setObjectName(name);
  // The flags are results: they take neither focus nor clicks.
  c->setFocusPolicy(Qt::NoFocus);
  c->setAttribute(Qt::WA_TransparentForMouseEvents);
  return c;
}

}  // namespace

AntibodyPage::AntibodyPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TabAntibodyIndex");
  QVBoxLayout* page = ScrollingPage(this);
  page->setContentsMargins(8, 6, 8, 6);
  page->addWidget(Heading("Cerebrospinal Fluid - Antibodies", 1.2, this));
  page->addWidget(Heading("Calculation of the Antibody-Index, AI", 1.0, this));
  page->addLayout(BuildTotals());
  page->addWidget(BuildRows());
  page->addStretch(1);
}

QGridLayout* AntibodyPage::BuildTotals() {
  auto* totals = new QGridLayout();
  const QString unit = QString::fromUtf8("x10<sup>-3</sup>");
  auto add_total = [&](int row, int col, const char* label, const char* name) {
    auto* box = new NumberBox(name, kQuotientBoxMax, 2, this);
    totals->addWidget(new QLabel(label, this), row, col);
    totals->addWidget(box, row, col + 1);
    // Only the left column carries the unit label: QLim_G at (1, 3) puts its label in column 3 and
    // its box in column 4, with nothing after it.
    if (col == 0) {
      auto* u = new QLabel(unit, this);
      u->setTextFormat(Qt::RichText);
      totals->addWidget(u, row, col + 2);
    }
    return box;
  };
  QAlb_2 = add_total(0, 0, "QAlb", "QAlb_2");
  QIgG_2 = add_total(1, 0, "QIgG", "QIgG_2");
  QIgM_2 = add_total(2, 0, "QIgM", "QIgM_2");
  QLim_G = add_total(1, 3, "QLim (IgG)", "QLim_G");
  QLim_M = add_total(2, 3, "Qlim (IgM)", "QLim_M");
  totals->setColumnStretch(1, 1);
  totals->setColumnStretch(4, 1);
  return totals;
}

QWidget* AntibodyPage::BuildRows() {
  Panel_AI = new QWidget(this);
  Panel_AI->setObjectName("Panel_AI");
  auto* grid = new QGridLayout(Panel_AI);
  grid->setContentsMargins(0, 6, 0, 0);
  grid->setVerticalSpacing(3);
  const char* kHeads[] = {"", "Qspec", "AI", "n", "b", "p"};
  const int kWidths[] = {114, 70, 70, 32, 32, 30};
  for (int c = 0; c < 6; ++c) {
    auto* h = new QLabel(kHeads[c], Panel_AI);
    h->setAlignment(c == 0 ? Qt::AlignLeft : Qt::AlignCenter);
    grid->addWidget(h, 0, c);
    // Each width serves twice. Three quarters of it is the column's minimum (114 gives 85, 32
    // gives 24), and the whole is its stretch factor, so extra width is shared in the same
    // proportions.
    grid->setColumnMinimumWidth(c, kWidths[c] * 3 / 4);
    grid->setColumnStretch(c, kWidths[c]);
  }
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g) {
    const PathogenGroup& group = kPathogenGroups[g];
    const QString stem = ToQString(group.box);
    Row& r = rows_[g];
    r.qspec = new NumberBox(stem + "_Q", kQSpecMax, 1, Panel_AI);
    r.ai = new NumberBox(stem + "_AI", kIndexMax, 2, Panel_AI);
    // The index is a result. Being read-only, leaving it never commits text, and with no focus Tab
    // passes over it.
    r.ai->setReadOnly(true);
    r.ai->setFocusPolicy(Qt::NoFocus);
    r.n = Flag(stem + "_n", Panel_AI);
    r.b = Flag(stem + "_b", Panel_AI);
    r.p = Flag(stem + "_p", Panel_AI);
    const int line = static_cast<int>(g) + 1;
    grid->addWidget(new QLabel(ToQString(group.label), Panel_AI), line, 0);
    grid->addWidget(r.qspec, line, 1);
    grid->addWidget(r.ai, line, 2);
    grid->addWidget(r.n, line, 3, Qt::AlignCenter);
    grid->addWidget(r.b, line, 4, Qt::AlignCenter);
    grid->addWidget(r.p, line, 5, Qt::AlignCenter);
  }
  return Panel_AI;
}

}  // namespace vantora::shell
