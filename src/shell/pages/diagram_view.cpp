#include "shell/pages/diagram_view.h"

#include <QPainter>
#include <QResizeEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "diagrams/render.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

DiagramView::DiagramView(QWidget* parent) : QWidget(parent) {
  connect(&watcher_, &QFutureWatcher<Prefetched>::finished, this, [this] {
    ready_ = watcher_.result();
    if (!pending_.empty()) StartPrefetch();
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
}

namespace {

// The part of a document that is drawn on, as fractions of the square it is rendered into (the
// renderer fits and centres a document in any square alike), with a narrow margin. Found on a
// small transparent rendering; the whole square when nothing is drawn or the document fails.
QRectF DrawnPart(const std::string& svg) {
  constexpr int kProbe = 400;
  constexpr double kMargin = 0.01;
  Result<RgbaImage> probe = RenderSvg(svg, kProbe, kProbe, Background::kTransparent);
  if (!probe.ok()) return {0, 0, 1, 1};
  const RgbaImage& img = probe.value();
  int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.At(x, y)[3] == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {0, 0, 1, 1};
  const QRectF part(
      QPointF(double(x0) / img.width - kMargin, double(y0) / img.height - kMargin),
      QPointF(double(x1 + 1) / img.width + kMargin, double(y1 + 1) / img.height + kMargin));
  return part.intersected(QRectF(0, 0, 1, 1));
}

}  // namespace

void DiagramView::SetFitToDrawing(bool on) {
  fit_to_drawing_ = on;
  stale_ = true;
  update();
}

void DiagramView::SetDocument(std::string svg) {
  svg_ = std::move(svg);
  stale_ = true;
  update();
}

QSize DiagramView::PixelSize() const {
  const qreal dpr = devicePixelRatioF();
  return QSize(std::clamp(static_cast<int>(width() * dpr), 1, kMaxRenderSide),
               std::clamp(static_cast<int>(height() * dpr), 1, kMaxRenderSide));
}

void DiagramView::Prefetch(std::string svg) {
  if (fit_to_drawing_ || svg.empty() || svg == svg_ ||
      (svg == ready_.svg && ready_.size == PixelSize()))
    return;
  pending_ = std::move(svg);
  if (!watcher_.isRunning()) StartPrefetch();
}

bool DiagramView::PrefetchIdle() const { return !watcher_.isRunning() && pending_.empty(); }

void DiagramView::StartPrefetch() {
  Prefetched job{std::move(pending_), PixelSize(), {}};
  pending_.clear();
  // Each rendering thread keeps its own renderer: librsvg handles are not shared.
  watcher_.setFuture(QtConcurrent::run([job = std::move(job)]() mutable {
    thread_local DiagramRenderer renderer;
    Result<const RgbaImage*> img = renderer.Render(job.svg, job.size.width(), job.size.height());
    if (img.ok()) job.image = ToQImage(*img.value());
    return job;
  }));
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
  const QSize size = PixelSize();
  if (fit_to_drawing_) {
    if (drawn_part_of_ != svg_) {
      drawn_part_ = DrawnPart(svg_);
      drawn_part_of_ = svg_;
    }
    // The side of the square the whole document is rendered into, so that its drawn part fills
    // the view's width or height; the image is that part.
    const double side =
        std::min(size.width() / drawn_part_.width(), size.height() / drawn_part_.height());
    const int s = std::clamp(static_cast<int>(side), 1, kMaxRenderSide);
    Result<const RgbaImage*> img = renderer_.Render(svg_, s, s);
    if (!img.ok()) {
      error_ = ToQString(img.error().message);
      return;
    }
    const QRect part(static_cast<int>(drawn_part_.x() * s), static_cast<int>(drawn_part_.y() * s),
                     static_cast<int>(drawn_part_.width() * s),
                     static_cast<int>(drawn_part_.height() * s));
    image_ = ToQImage(*img.value()).copy(part);
  } else if (ready_.svg == svg_ && ready_.size == size && !ready_.image.isNull()) {
    image_ = ready_.image;  // rendered in the background already
  } else {
    Result<const RgbaImage*> img = renderer_.Render(svg_, size.width(), size.height());
    if (!img.ok()) {
      error_ = ToQString(img.error().message);
      return;
    }
    image_ = ToQImage(*img.value());
  }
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
  if (image_.isNull()) return;
  // A whole document fills the view (the renderer centred it); a drawn part is centred across
  // and sits at the top, under the page's title.
  const QSizeF shown = image_.deviceIndependentSize();
  painter.drawImage(QPointF(std::max(0.0, (width() - shown.width()) / 2), 0), image_);
}

}  // namespace vantora::shell
