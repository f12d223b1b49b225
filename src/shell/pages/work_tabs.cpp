#include "shell/pages/work_tabs.h"

#include <QStyleOptionTab>
#include <QStylePainter>
#include <algorithm>

namespace vantora::shell {

namespace {

constexpr int kTabHeight = 32;  // the designed height; two lines of text may ask for more

// The pieces a tab text may break between: words, and "FLCK-" before "Quoringram".
QStringList Pieces(const QString& text) {
  QStringList pieces;
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    qsizetype start = 0;
    for (qsizetype dash = word.indexOf('-'); dash >= 0; dash = word.indexOf('-', start)) {
      pieces << word.mid(start, dash - start + 1);
      start = dash + 1;
    }
    if (start < word.size()) pieces << word.mid(start);
  }
  return pieces;
}

}  // namespace

WorkTabBar::WorkTabBar(QWidget* parent) : QTabBar(parent) {
  setObjectName("WorkTabBar");
  setExpanding(true);
  setUsesScrollButtons(false);  // all five tabs stay in view
  setElideMode(Qt::ElideNone);
}

// A narrow margin: five tabs must share a portrait window.
int WorkTabBar::Margin() const { return 6; }

QStringList WorkTabBar::TextLines(int index) const {
  const QString text = tabText(index);
  const QFontMetrics fm = fontMetrics();
  const int room = tabRect(index).width() - 2 * Margin();
  if (fm.horizontalAdvance(text) <= room) return {text};
  QStringList lines;
  QString line;
  for (const QString& piece : Pieces(text)) {
    const QString joined = line.isEmpty() || line.endsWith('-') ? line + piece : line + ' ' + piece;
    if (!line.isEmpty() && fm.horizontalAdvance(joined) > room) {
      lines << line;
      line = piece;
    } else {
      line = joined;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

QSize WorkTabBar::tabSizeHint(int index) const {
  const QFontMetrics fm = fontMetrics();
  // Room for two lines in every tab, so that the strip does not jump when one text breaks.
  const int height = std::max(kTabHeight, 2 * fm.lineSpacing() + 8);
  return {fm.horizontalAdvance(tabText(index)) + 2 * Margin(), height};
}

QSize WorkTabBar::minimumTabSizeHint(int index) const {
  // As narrow as the widest piece of the text: below that a word would be cut.
  const QFontMetrics fm = fontMetrics();
  int widest = 0;
  for (const QString& piece : Pieces(tabText(index)))
    widest = std::max(widest, fm.horizontalAdvance(piece));
  return {widest + 2 * Margin(), tabSizeHint(index).height()};
}

void WorkTabBar::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  auto draw = [&](int i) {
    if (!isTabVisible(i)) return;
    QStyleOptionTab opt;
    initStyleOption(&opt, i);
    opt.text.clear();  // the shape from the style, the text in lines of our own
    p.drawControl(QStyle::CE_TabBarTabShape, opt);
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(opt.rect.adjusted(Margin(), 2, -Margin(), -2), Qt::AlignCenter,
               TextLines(i).join('\n'));
  };
  // The current tab last: its shape overlaps its neighbours'.
  for (int i = 0; i < count(); ++i)
    if (i != currentIndex()) draw(i);
  if (currentIndex() >= 0) draw(currentIndex());
}

WorkTabs::WorkTabs(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new WorkTabBar(this));
  setTabPosition(QTabWidget::South);
}

}  // namespace vantora::shell
