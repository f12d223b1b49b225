#include "shell/pages/start_page.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "diagrams/render.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {

QPushButton* Entry(const QString& name, const QString& text, const QString& subtitle, int font_px,
                   QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setText(subtitle.isEmpty() ? text : text + "\n" + subtitle);
  QFont f = b->font();
  f.setPixelSize(font_px);
  b->setFont(f);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  b->setStyleSheet(
      "QPushButton { background-color: rgba(235, 242, 255, 178); color: #0b1a33;"
      " border: 1px solid rgba(255,255,255,200); border-radius: 10px; padding: 4px; }"
      "QPushButton:hover { background-color: rgba(255, 255, 255, 215); }"
      "QPushButton:pressed { background-color: rgba(190, 215, 255, 230); }");
  return b;
}

}  // namespace

PictureView::PictureView(const QString& resource, bool fill, QWidget* parent)
    : QWidget(parent), fill_(fill) {
  QFile f(resource);
  if (f.open(QIODevice::ReadOnly)) svg_ = f.readAll().toStdString();
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
}

void PictureView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  image_ = QImage();
}

void PictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (svg_.empty()) return;
  const qreal dpr = devicePixelRatioF();
  if (image_.isNull()) {
    Result<SvgPixelSize> size = DocumentPixelSize(svg_);
    if (!size.ok()) return;
    double w = width() * dpr, h = height() * dpr;
    const double aspect = size.value().width / size.value().height;
    int rw, rh;
    if (fill_) {  // cover the widget, cut what stands out
      rw = static_cast<int>(std::max(w, h * aspect));
      rh = static_cast<int>(std::max(h, w / aspect));
    } else {
      rw = static_cast<int>(std::min(w, h * aspect));
      rh = static_cast<int>(std::min(h, w / aspect));
    }
    Result<RgbaImage> img =
        RenderSvg(svg_, std::clamp(rw, 1, kMaxRenderSide), std::clamp(rh, 1, kMaxRenderSide));
    if (!img.ok()) return;
    image_ = ToQImage(img.value());
    image_.setDevicePixelRatio(dpr);
  }
  const QSizeF s = image_.deviceIndependentSize();
  painter.drawImage(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), image_);
}

StartPage::StartPage(QWidget* parent) : QStackedWidget(parent) {
  setObjectName("TabControl2");
  TabBildWeiss = new PictureView(":/shell/start_white.svg", false, this);
  TabBildWeiss->setObjectName("TabBildWeiss");
  TabBildBlau = new PictureView(":/shell/start_blue.svg", false, this);
  TabBildBlau->setObjectName("TabBildBlau");

  TabStartScreen = new QWidget(this);
  TabStartScreen->setObjectName("TabStartScreen");
  auto* stack = new QGridLayout(TabStartScreen);
  stack->setContentsMargins(0, 0, 0, 0);
  auto* background = new PictureView(":/shell/start_background.svg", true, TabStartScreen);
  background->setObjectName("StartImage");
  stack->addWidget(background, 0, 0);

  auto* menu = new QWidget(TabStartScreen);
  auto* column = new QVBoxLayout(menu);
  column->setContentsMargins(10, 10, 10, 10);
  auto* banner = new QLabel("Cerebrospinal Fluid - Menu", menu);
  banner->setObjectName("CornerButton5");
  banner->setAlignment(Qt::AlignCenter);
  QFont bf = banner->font();
  bf.setPixelSize(24);
  bf.setBold(true);
  banner->setFont(bf);
  banner->setStyleSheet(
      "color: white; background-color: rgba(20, 60, 130, 170); border-radius: 10px;"
      " padding: 10px;");
  column->addWidget(banner);

  auto* grid = new QGridLayout();
  grid->setSpacing(8);
  // Rows 0 to 3 leave the upper picture free; rows 4 to 8 hold the entries, row 9 stays empty.
  const int kRowStretch[] = {88, 36, 37, 237, 100, 100, 100, 100, 100, 102};
  for (int r = 0; r < 10; ++r) grid->setRowStretch(r, kRowStretch[r]);
  grid->setColumnStretch(0, 5144);
  grid->setColumnStretch(1, 4856);
  CornerTutorial = Entry("CornerTutorial", "Tutorial", "Diseas patterns", 20, menu);
  CornerDiagnostic =
      Entry("CornerDiagnostic", "Own interpretations", "Diagrams + Ab-Index", 16, menu);
  CornerButton47 = Entry("CornerButton47", "Preface", "", 16, menu);
  CornerArchive = Entry("CornerArchive", "Archive", "", 16, menu);
  CornerReference = Entry("CornerReference", "References", "", 16, menu);
  CornerBtnEditorial = Entry("CornerBtnEditorial", "Editorial", "", 16, menu);
  grid->addWidget(CornerTutorial, 4, 0);
  grid->addWidget(CornerDiagnostic, 5, 0);
  grid->addWidget(CornerButton47, 5, 1);
  grid->addWidget(CornerArchive, 6, 0);
  grid->addWidget(CornerReference, 7, 0);
  grid->addWidget(CornerBtnEditorial, 8, 0);
  column->addLayout(grid, 1);
  stack->addWidget(menu, 0, 0);

  addWidget(TabBildWeiss);
  addWidget(TabBildBlau);
  addWidget(TabStartScreen);
}

void StartPage::ShowStartTick(int tick) {
  if (tick <= kPictureTicks)
    setCurrentWidget(currentWidget() == TabBildWeiss ? TabBildBlau : TabBildWeiss);
  else
    setCurrentWidget(TabStartScreen);
  repaint();
}

}  // namespace vantora::shell
