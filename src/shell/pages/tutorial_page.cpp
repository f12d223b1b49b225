#include "shell/pages/tutorial_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/pages/menu_entry.h"

namespace vantora::shell {

TutorialPage::TutorialPage(QWidget* parent) : QWidget(parent) {
  setObjectName("Tutorial");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(16, 8, 16, 8);
  grid->addWidget(Title("Tutorial", 30, this), 0, 0);
  auto entry = [this](std::string_view name, const char* text, QLabel* subtitle) {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    QPushButton* b = MenuEntry(name, text, 20, box);
    col->addWidget(b, 1);
    QFont f = subtitle->font();
    f.setPixelSize(16);
    subtitle->setFont(f);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setParent(box);
    col->addWidget(subtitle);
    return std::make_pair(box, b);
  };
  Label72 =
      new ClickLabel("Examples of patterns in Quoringrams with interpretations and commentary");
  Label72->setObjectName("Label72");
  auto [e10, b10] = entry("CornerButton10", "Deasease related Data patterns", Label72);
  auto [e12, b12] =
      entry("CornerButton12", "Quotient diagram - Quoringram", new QLabel("Introduction"));
  auto [e14, b14] =
      entry("CornerButton14", "Basic Data Interpretations", new QLabel("Terms and knowledge base"));
  CornerButton10 = b10;
  CornerButton12 = b12;
  CornerButton14 = b14;
  grid->addWidget(e10, 2, 0);
  grid->addWidget(e12, 3, 0);
  grid->addWidget(e14, 4, 0);
  for (int r = 0; r < 7; ++r) grid->setRowStretch(r, 1);
}

}  // namespace vantora::shell
