#include "shell/pages/diagram_view.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "diagrams/render.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

DiagramView::DiagramView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
}

void DiagramView::SetDocument(std::string svg) {
  svg_ = std::move(svg);
  stale_ = true;
  update();
}

void DiagramView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  stale_ = true;
}

void DiagramView::Render() {
  stale_ = false;
  error_.clear();
  image_ = QImage();
  if (svg_.empty()) return;
  const qreal dpr = devicePixelRatioF();
  const int w = std::max(1, static_cast<int>(width() * dpr));
  const int h = std::max(1, static_cast<int>(height() * dpr));
  Result<const RgbaImage*> img =
      renderer_.Render(svg_, std::min(w, kMaxRenderSide), std::min(h, kMaxRenderSide));
  if (!img.ok()) {
    error_ = ToQString(img.error().message);
    return;
  }
  const RgbaImage& rgba = *img.value();
  image_ =
      QImage(rgba.pixels.data(), rgba.width, rgba.height, rgba.width * 4, QImage::Format_RGBA8888)
          .copy();
  image_.setDevicePixelRatio(dpr);
}

void DiagramView::paintEvent(QPaintEvent*) {
  if (stale_) Render();
  QPainter painter(this);
  if (!error_.isEmpty()) {
    painter.drawText(rect().adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap,
                     "The diagram cannot be drawn: " + error_);
    return;
  }
  if (!image_.isNull()) painter.drawImage(QPointF(0, 0), image_);
}

}  // namespace vantora::shell
