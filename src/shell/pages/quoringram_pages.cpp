#include "shell/pages/quoringram_pages.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "shell/pages/diagram_view.h"
#include "shell/pages/library_viewer.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {

// The case values of the pictures, read once from the program's resources.
const CasePictureTable& CaseValues() {
  static const CasePictureTable table = [] {
    QFile f(":/docs/case_pictures.csv");
    if (!f.open(QIODevice::ReadOnly)) return CasePictureTable();
    Result<CasePictureTable> t = ParseCasePictures(f.readAll().toStdString());
    return t.ok() ? t.value() : CasePictureTable();
  }();
  return table;
}

}  // namespace

const std::vector<CasePoint>& CasePointsOf(const TeachingPage& page) {
  static const std::vector<CasePoint> kNone;
  const CasePictureTable& values = CaseValues();
  auto it = values.find(page.picture.name);
  return it != values.end() ? it->second : kNone;
}

namespace {

// A case picture: the diagram drawn from the case values at the page's size, with the design
// size of the picture as its preferred size.
class CasePictureView : public DiagramView {
 public:
  CasePictureView(const TeachingPage& def, QWidget* parent)
      : DiagramView(parent), design_(def.picture.width, def.picture.height) {
    setObjectName(ToQString(def.picture.name));
    SetDocument(CasePictureDocument(CasePointsOf(def)));
  }
  QSize sizeHint() const override { return design_; }

 private:
  QSize design_;
};

}  // namespace

QuoringramPages::QuoringramPages(QWidget* parent) : QStackedWidget(parent) {
  setObjectName("PageControlQuoringram");
  auto add = [this](const TeachingPage& def) {
    auto* page = new QWidget(this);
    page->setObjectName(ToQString(def.page));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new QTabWidget(page);
    tabs->setObjectName(ToQString(def.picture.tab_set));
    tabs->setTabPosition(QTabWidget::South);
    QTextBrowser* viewer = MakeViewer(ToQString(def.viewer), tabs);
    tabs->addTab(viewer, "Interpretation/Comments");
    auto* picture_tab = new QWidget(tabs);
    auto* picture_col = new QVBoxLayout(picture_tab);
    picture_col->setContentsMargins(0, 0, 0, 4);
    picture_col->addWidget(new CasePictureView(def, picture_tab), 1);
    std::vector<QPushButton*> buttons;
    const std::vector<CasePoint>& points = CasePointsOf(def);
    if (!points.empty()) {
      // The caption on its own line: beside four buttons it was cut off.
      auto* caption = new QLabel("Open in the work area:", picture_tab);
      caption->setContentsMargins(6, 2, 6, 0);
      picture_col->addWidget(caption);
      auto* row = new QHBoxLayout();
      row->setContentsMargins(6, 0, 6, 0);
      for (std::size_t i = 0; i < points.size(); ++i) {
        auto* b = new QPushButton(QString("%1  %2").arg(i + 1).arg(ToQString(points[i].label)),
                                  picture_tab);
        b->setToolTip("Shows this case on \"CSF Data\" and in the diagram, read-only");
        row->addWidget(b);
        buttons.push_back(b);
      }
      row->addStretch(1);
      picture_col->addLayout(row);
    }
    tabs->addTab(picture_tab, ToQString(def.picture.tab_caption));
    col->addWidget(tabs);
    addWidget(page);
    pages_.push_back({&def, page, tabs, viewer, std::move(buttons)});
  };
  for (const TeachingPage& d : kDiseasePages) add(d);
  add(kIntroductionPage);
}

const QuoringramPages::Page& QuoringramPages::Find(const TeachingPage& def) const {
  for (const Page& p : pages_)
    if (p.def->page == def.page) return p;
  return pages_.back();
}

}  // namespace vantora::shell
