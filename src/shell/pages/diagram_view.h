// Shows an SVG document, rendered by the diagrams module's renderer at the widget's own size:
// aspect ratio kept, centred, rendered anew (sharp) whenever the size changes.
#pragma once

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

  std::string svg_;
  DiagramRenderer renderer_;  // keeps the document read: same case again costs no parsing
  QImage image_;
  QString error_;
  bool stale_ = true;
};

}  // namespace vantora::shell
