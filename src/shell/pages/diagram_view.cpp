/*
 * Renders an SVG text into an image of the widget's size in device pixels and paints it. Rendering
 * is lazy: a change of document, mode or size only sets stale_, and the next paint renders.
 * Prefetch keeps just the newest text in pending_, and StartPrefetch renders one text at a time on
 * a worker thread, which watcher_ hands back into ready_. Render uses ready_ only when both the
 * text and the pixel size match exactly. Fit-to-drawing mode always renders on the GUI thread and
 * never prefetches.
 */
#include "shell/pages/diagram_view.h"

#include <QPainter>
#include <QResizeEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "diagrams/render.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

DiagramView::DiagramView(QWidget* parent) : QWidget(parent) {
  // Runs on the GUI thread when a background rendering ends: it keeps the result, then starts the
  // newest waiting request, so requests that arrived in the meantime collapse into one.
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
  // A 400x300 widget at ratio 2.0 asks for 800x600. The clamp to [1, kMaxRenderSide] keeps a
  // zero-sized widget at 1x1 and bounds huge screens.
  const qreal dpr = devicePixelRatioF();
  return QSize(std::clamp(static_cast<int>(width() * dpr), 1, kMaxRenderSide),
               std::clamp(static_cast<int>(height() * dpr), 1, kMaxRenderSide));
}

void DiagramView::Prefetch(std::string svg) {
  // Nothing is queued in fit mode (Render never reads ready_ there), for an empty text, for the
  // document already shown, or when ready_ already holds this text at the current size.
  if (fit_to_drawing_ || svg.empty() || svg == svg_ ||
      (svg == ready_.svg && ready_.size == PixelSize()))
    return;
  pending_ = std::move(svg);
  // While a rendering runs, the request only replaces pending_; the finished handler starts it
  // later.
  if (!watcher_.isRunning()) StartPrefetch();
}

bool DiagramView::PrefetchIdle() const { return !watcher_.isRunning() && pending_.empty(); }

void DiagramView::StartPrefetch() {
  // The size is taken when the job starts. If the widget is resized meanwhile, ready_.size no
  // longer matches and Render renders again itself.
  Prefetched job{std::move(pending_), PixelSize(), {}};
  pending_.clear();
  // Each rendering thread keeps its own renderer: librsvg handles are not shared.
  watcher_.setFuture(QtConcurrent::run([job = std::move(job)]() mutable {
    thread_local DiagramRenderer renderer;
    Result<const RgbaImage*> img = renderer.Render(job.svg, job.size.width(), job.size.height());
    // On failure the image stays null, so Render skips ready_ and renders itself, which then
    // reports the error.
    if (img.ok()) job.image = ToQImage(*img.value());
    return job;
  }));
}

void DiagramView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Only marks the image out of date; the rendering at the new size waits for the next paint.
  stale_ = true;
}

void DiagramView::Render() {
  // Everything is reset first so each early return leaves a consistent state: an empty document
  // ends with a null image and no error, and only the white background is painted.
  stale_ = false;
  error_.clear();
  image_ = QImage();
  if (svg_.empty()) return;
  const qreal dpr = devicePixelRatioF();
  const QSize size = PixelSize();
  if (fit_to_drawing_) {
    // What the document draws, as wide as the view; narrower where that would be too tall.
    Result<const RgbaImage*> img = renderer_.RenderToWidth(svg_, size.width(), Frame::kDrawing);
    // Example: the view is 600x400 and the drawing at width 600 comes out 800 high; shrink is 0.5,
    // so it is rendered again 300 wide and about 400 high. max(1, …) keeps the width positive.
    if (img.ok() && img.value()->height > size.height()) {
      const double shrink = static_cast<double>(size.height()) / img.value()->height;
      img = renderer_.RenderToWidth(svg_, std::max(1, static_cast<int>(size.width() * shrink)),
                                    Frame::kDrawing);
    }
    if (!img.ok()) {
      error_ = ToQString(img.error().message);
      return;
    }
    image_ = ToQImage(*img.value());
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
  // An 800x600 image at ratio 2 paints over 400x300 logical pixels, so the image matches the
  // widget.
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
  // The device-independent width is used because width() is in logical pixels. max(0, …) pins an
  // image wider than the view to the left edge.
  painter.drawImage(QPointF(std::max(0.0, (width() - shown.width()) / 2), 0), image_);
}

}  // namespace vantora::shell
