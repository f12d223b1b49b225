/*
 * Builds the teaching library pages: the tutorial menu, the BASIC data page, the disease list, and
 * a stack of Quoringram pages, each with a text tab and a picture tab. The picture case values are
 * parsed once from a resource CSV and shared by the picture views and the per-case buttons.
 * Viewers come from MakeViewer, which blocks selecting and copying. The pages keep their buttons
 * in public members or in pages_ for the caller to connect.
 */
#include "shell/pages/library_pages.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "diagrams/case_picture.h"
#include "shell/pages/diagram_view.h"
#include "shell/qt_convert.h"

namespace vantora::shell {

namespace {

QLabel* Title(const QString& text, int px, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPixelSize(px);
  f.setBold(true);
  l->setFont(f);
  return l;
}

QPushButton* MenuEntry(std::string_view name, const QString& text, int px, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(ToQString(name));
  QFont f = b->font();
  f.setPixelSize(px);
  b->setFont(f);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The minimum height is twice the font size, so a 20 px entry is at least 40 high.
  b->setMinimumHeight(px * 2);
  return b;
}

// The case values of the pictures, read once from the program's resources.
const CasePictureTable& CaseValues() {
  // The function-local static is built once, on first use. A missing resource or a parse failure
  // gives an empty table, so every page then has no case points and no case buttons.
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
  // The static empty vector keeps the returned reference valid for pictures with no entry in the
  // table.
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
    // The document is built once, here, from the case values of this page's picture.
    SetDocument(CasePictureDocument(CasePointsOf(def)));
  }
  QSize sizeHint() const override { return design_; }

 private:
  QSize design_;
};

}  // namespace

namespace {

// The teaching texts are read, not copied: besides the interaction flags, which leave the
// shortcuts of the text control alone, no key selects or copies and there is no context menu
// offering "Select All".
class LibraryViewer : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Accepting the event stops it here, so neither the text control nor a parent acts on
    // select-all or copy.
    if (e == QKeySequence::SelectAll || e == QKeySequence::Copy) {
      e->accept();
      return;
    }
    QTextBrowser::keyPressEvent(e);
  }
};

}  // namespace

QTextBrowser* MakeViewer(const QString& name, QWidget* parent) {
  auto* v = new LibraryViewer(parent);
  v->setContextMenuPolicy(Qt::NoContextMenu);
  v->setObjectName(name);
  v->setFrameShape(QFrame::NoFrame);
  v->setOpenLinks(false);
  QFont f = v->font();
  f.setPixelSize(14);
  v->setFont(f);
  v->setReadOnly(true);
  // NoTextInteraction also rules out selecting with the mouse; the key filter above covers the
  // shortcuts.
  v->setTextInteractionFlags(Qt::NoTextInteraction);
  return v;
}

void ClickLabel::mousePressEvent(QMouseEvent* e) {
  // Emits on every press of any mouse button, after the label's own handling; no release is
  // needed.
  QLabel::mousePressEvent(e);
  emit clicked();
}

TutorialPage::TutorialPage(QWidget* parent) : QWidget(parent) {
  setObjectName("Tutorial");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(16, 8, 16, 8);
  grid->addWidget(Title("Tutorial", 30, this), 0, 0);
  // Each entry is a box holding a growing button over a wrapped subtitle. The subtitle is moved
  // into the box, so labels created without a parent end up owned by the page.
  auto entry = [this](std::string_view name, const char* text, QLabel* subtitle) {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    QPushButton* b = MenuEntry(name, text, 20, box);
    col->addWidget(b, 1);
    QFont f = subtitle->font();
    f.setPixelSize(16);
    subtitle->setFont(f);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setParent(box);
    col->addWidget(subtitle);
    return std::make_pair(box, b);
  };
  // Kept as a member so the caller can connect its clicked signal; the entry call below gives it
  // its parent.
  Label72 =
      new ClickLabel("Examples of patterns in Quoringrams with interpretations and commentary");
  Label72->setObjectName("Label72");
  auto [e10, b10] = entry("CornerButton10", "Deasease related Data patterns", Label72);
  auto [e12, b12] =
      entry("CornerButton12", "Quotient diagram - Quoringram", new QLabel("Introduction"));
  auto [e14, b14] =
      entry("CornerButton14", "Basic Data Interpretations", new QLabel("Terms and knowledge base"));
  CornerButton10 = b10;
  CornerButton12 = b12;
  CornerButton14 = b14;
  grid->addWidget(e10, 2, 0);
  grid->addWidget(e12, 3, 0);
  grid->addWidget(e14, 4, 0);
  // Rows 0 to 6 all stretch equally, but only rows 0 and 2 to 4 hold widgets, so the empty rows 1,
  // 5 and 6 become evenly sized gaps.
  for (int r = 0; r < 7; ++r) grid->setRowStretch(r, 1);
}

BasicDataPage::BasicDataPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TabBasicDataInterPre");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 8, 16, 8);
  col->addWidget(Title("BASIC Data Interpretations", 34, this));
  for (const ExampleButton& e : kExampleButtons) {
    // Captions are trimmed, so leading or trailing spaces in the catalogue do not shift the button
    // text.
    QPushButton* b = MenuEntry(e.button, ToQString(e.caption).trimmed(), 17, this);
    col->addWidget(b, 1);
    entries.push_back(b);
  }
}

DiseaseListPage::DiseaseListPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TabDifferentialDiagnostic");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 4, 8, 4);
  col->setSpacing(3);
  CornerButton6 = new QWidget(this);
  CornerButton6->setObjectName("CornerButton6");
  CornerButton6->setFixedHeight(240);
  auto* top = new QVBoxLayout(CornerButton6);
  top->setContentsMargins(0, 0, 0, 0);
  RE_Quoringram_Interpretation = MakeViewer("RE_Quoringram_Interpretation", CornerButton6);
  top->addWidget(RE_Quoringram_Interpretation);
  col->addWidget(CornerButton6);
  for (const TeachingPage& d : kDiseasePages) {
    QPushButton* b = MenuEntry(d.button, ToQString(d.caption), 15, this);
    // Lowers MenuEntry's 30 px minimum (2 × 15) to 26 so that all disease entries fit in less
    // height.
    b->setMinimumHeight(26);
    col->addWidget(b, 1);
    entries.push_back(b);
  }
}

QuoringramPages::QuoringramPages(QWidget* parent) : QStackedWidget(parent) {
  setObjectName("PageControlQuoringram");
  // Builds one stacked page for a teaching definition: a viewer tab, and a picture tab with
  // optional case buttons.
  auto add = [this](const TeachingPage& def) {
    auto* page = new QWidget(this);
    page->setObjectName(ToQString(def.page));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new QTabWidget(page);
    tabs->setObjectName(ToQString(def.picture.tab_set));
    // The tabs sit at the bottom, so the text or picture fills the page above them.
    tabs->setTabPosition(QTabWidget::South);
    QTextBrowser* viewer = MakeViewer(ToQString(def.viewer), tabs);
    tabs->addTab(viewer, "Interpretation/Comments");
    auto* picture_tab = new QWidget(tabs);
    auto* picture_col = new QVBoxLayout(picture_tab);
    picture_col->setContentsMargins(0, 0, 0, 4);
    picture_col->addWidget(new CasePictureView(def, picture_tab), 1);
    std::vector<QPushButton*> buttons;
    const std::vector<CasePoint>& points = CasePointsOf(def);
    // A picture without case values gets neither the caption nor a button row, only the picture.
    if (!points.empty()) {
      // The caption on its own line: beside four buttons it was cut off.
      auto* caption = new QLabel("Open in the work area:", picture_tab);
      caption->setContentsMargins(6, 2, 6, 0);
      picture_col->addWidget(caption);
      auto* row = new QHBoxLayout();
      row->setContentsMargins(6, 0, 6, 0);
      for (std::size_t i = 0; i < points.size(); ++i) {
        // Buttons are numbered from 1, e.g. "1  " followed by the first point's label.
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
    // Stores a pointer to the definition, so the definition must outlive this page set. The button
    // list is moved in.
    pages_.push_back({&def, page, tabs, viewer, std::move(buttons)});
  };
  // Disease pages come first and the introduction last; Find falls back to this last page.
  for (const TeachingPage& d : kDiseasePages) add(d);
  add(kIntroductionPage);
}

const QuoringramPages::Page& QuoringramPages::Find(const TeachingPage& def) const {
  // Matches on the page name, not the address. An unknown definition gets the last page, the
  // introduction, which always exists because the constructor adds it.
  for (const Page& p : pages_)
    if (p.def->page == def.page) return p;
  return pages_.back();
}

}  // namespace vantora::shell
