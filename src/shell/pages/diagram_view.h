// Shows an SVG document, rendered by the diagrams module's renderer at the widget's own size:
// aspect ratio kept, centred, rendered anew (sharp) whenever the size changes.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>
#include <string>

#include "diagrams/render.h"

namespace vantora::shell {

class DiagramView : public QWidget {
  Q_OBJECT
 public:
  explicit DiagramView(QWidget* parent = nullptr);

  // Replaces the drawing. An empty text clears the view.
  void SetDocument(std::string svg);
  // Shows only the part of the document that is drawn on, as large as the view allows, at the
  // top of the view: the FLC-kappa document puts its drawing into the middle of a square and
  // leaves a third of it empty above. Off by default: the whole document, centred.
  void SetFitToDrawing(bool on);
  // Renders a document that is likely to be shown next, in the background at the view's current
  // size, so that showing it later costs no rendering. Only the latest request is kept.
  void Prefetch(std::string svg);
  // Whether no background rendering is running or waiting.
  bool PrefetchIdle() const;
  const std::string& document() const { return svg_; }
  // The image last painted (for tests and export); null before the first paint.
  const QImage& image() const { return image_; }
  // What went wrong with the last rendering, or empty.
  const QString& error() const { return error_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Render();
  void StartPrefetch();
  QSize PixelSize() const;

  struct Prefetched {
    std::string svg;
    QSize size;
    QImage image;
  };

  std::string svg_;
  bool fit_to_drawing_ = false;
  DiagramRenderer renderer_;  // keeps the document read: same case again costs no parsing
  QImage image_;
  QString error_;
  bool stale_ = true;
  QFutureWatcher<Prefetched> watcher_;
  std::string pending_;  // the latest document asked for while a rendering was running
  Prefetched ready_;
};

}  // namespace vantora::shell
