#include "shell/pages/record_navigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {
struct ButtonDef {
  const char* text;
  const char* tip;
};
constexpr ButtonDef kButtons[kNavButtonCount] = {
    {"|◀", "First record"}, {"◀", "Prior record"},  {"▶", "Next record"},
    {"▶|", "Last record"},  {"+", "Insert record"}, {"−", "Delete record"},
    {"✎", "Edit record"},   {"✔", "Post edit"},     {"✖", "Cancel edit"},
};
}  // namespace

RecordNavigator::RecordNavigator(ArchiveWorkflow& workflow, QWidget* parent)
    : QWidget(parent), workflow_(workflow) {
  setObjectName("MainNavigator");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  for (std::size_t i = 0; i < kNavButtonCount; ++i) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(kButtons[i].text));
    b->setToolTip(QString::fromUtf8(kButtons[i].tip));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumHeight(34);
    layout->addWidget(b);
    buttons_[i] = b;
    connect(b, &QToolButton::clicked, this, [this, i] {
      Status s = workflow_.NavigatorClick(static_cast<NavButton>(i));
      if (!s.ok()) emit failed(ToQString(s.error().message));
    });
  }
}

void RecordNavigator::SetVisibleButtons(const NavButtons& visible) {
  for (std::size_t i = 0; i < kNavButtonCount; ++i) buttons_[i]->setVisible(visible[i]);
}

bool RecordNavigator::IsButtonVisible(NavButton b) const {
  return !buttons_[static_cast<int>(b)]->isHidden();
}

}  // namespace vantora::shell
