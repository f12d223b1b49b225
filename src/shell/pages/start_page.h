// The start page: two start pictures that alternate, then the start menu over its background.
#pragma once

#include <QImage>
#include <QStackedWidget>
#include <string>

class QPushButton;

namespace vantora::shell {

class PictureView;

class StartPage : public QStackedWidget {
  Q_OBJECT
 public:
  explicit StartPage(QWidget* parent = nullptr);

  // The two pictures alternate for this many ticks of the start timer; then the menu stays.
  static constexpr int kPictureTicks = 5;
  // Shows tick `tick` (from 1) of the start sequence and paints it at once.
  void ShowStartTick(int tick);

  QWidget* TabBildWeiss;
  QWidget* TabBildBlau;
  QWidget* TabStartScreen;

  QPushButton* CornerTutorial;
  QPushButton* CornerDiagnostic;
  QPushButton* CornerButton47;  // Preface
  QPushButton* CornerArchive;
  QPushButton* CornerReference;
  QPushButton* CornerBtnEditorial;
};

// Shows an SVG picture resource scaled into the widget, aspect ratio kept (or filling it).
class PictureView : public QWidget {
  Q_OBJECT
 public:
  PictureView(const QString& resource, bool fill, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  std::string svg_;
  QImage image_;
  bool fill_;
};

}  // namespace vantora::shell
