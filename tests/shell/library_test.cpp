// The teaching library through the real widgets, offscreen: every menu entry, the documents it
// loads, the origin marker and where "Menue" leads back.
#include "shell/library.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <memory>

#include "archive/Datenmodul.h"
#include "diagrams/FLCK_Grafik.h"
#include "shell/CSFMain.h"
#include "shell/pages/diagram_page.h"
#include "shell/pages/diagram_view.h"
#include "shell/pages/library_pages.h"
#include "shell/pages/start_page.h"
#include "shell/pages/teaching_pages_tab.h"
#include "shell/pages/work_area.h"
#include "support/window_fixture.h"

namespace vantora::shell {
namespace {

// Pairs a document name with the exact heading TitleOf must read from it; the name goes straight
// to DocumentExists and DocumentPath, so it must be spelled as the catalogue spells it.
struct Document {
  const char* name;
  const char* title;
};
// Every document of the library with the title it must open with.
constexpr Document kDocuments[] = {
    {"QuorinComments", "Quoringrams with interpretation and commentary"},
    {"Quoringram_Interpretation", "Quoringram Interpretation"},
    {"Meningitis", "Bacterial Meningitis"},
    {"Abscess", "Brain Abscess"},
    {"Facial_Nerve", "Facial Nerve Palsies"},
    {"Polyradiculitis", "Guillain-Barré Polyradiculitis"},
    {"Haemorrhage", "Haemorrhage"},
    {"Herpes", "Herpes simplex Virus encephalitis-HSVE"},
    {"Lymphoma", "Intrathecal Lymphoma"},
    {"Meningeosis", "Meningeosis and Therapy control"},
    {"MS", "Multiple sclerosis/CIS/ ADEM"},
    {"Syphilis", "Neurosyphilis"},
    {"Neurotryp", "Neurotrypanosomiasis"},
    {"Tuberculosis", "Neurotuberculosis"},
    {"ADL", "Adrenoleukodystrophy"},
    {"Neuroborreliosis", "Neuroborreliosis"},
    {"Psychiatric", "Psychiatric diseases"},
    {"Opportunistic", "Opportunistic infections"},
    {"BloodCSFBarrier", "Blood CSF Barrier dysfunction"},
    {"Immunglobulin", "Immunoglobulin patterns"},
    {"Immunglobulin_2", "Immunoglobulin patterns"},
    {"IntrathealIgG", "Intrathecal IgG Synthesis"},
    {"Polyspecific", "Acute antibody response, Al"},
    {"BloodCont", "Haemorrhage /blood contamination"},
    {"Diff", "Differential Cell count"},
    {"Traps", "Interpretation Traps"},
    {"References", "REFERENCES"},
    {"Editorial", "EDITORIAL"},
    {"Preface", "Preface"},
    {"Help", "Help"},
};

// Every document of the catalogue, in table order.
std::vector<std::string_view> AllDocuments() {
  // Catalogue rows with an empty document field are skipped, so the count covers only rows that
  // carry a document; the first test compares that count with kDocuments, so a document listed on
  // one side only fails it.
  std::vector<std::string_view> documents;
  for (const CatalogueEntry& e : kCatalogue)
    if (!e.document.empty()) documents.push_back(e.document);
  return documents;
}

// Returns the text between the first "<h1>" and the first "</h1>", or an empty string if the file
// won't open, either tag is absent or the close tag comes first. Example:
// "<p>x</p><h1>Preface</h1>" gives a = 8, b = 19, mid(12, 7) = "Preface".
QString TitleOf(const QString& name) {
  QFile f(DocumentPath(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QString html = QString::fromUtf8(f.readAll());
  // Only the bare tag is found, so a heading written as "<h1 class=...>" yields an empty title; a
  // == -1 is caught by a < 0, and b == -1 with a found is caught by b < a.
  const qsizetype a = html.indexOf("<h1>"), b = html.indexOf("</h1>");
  return a < 0 || b < a ? QString() : html.mid(a + 4, b - a - 4);
}

// The count is checked with ASSERT so a mismatch stops the test before the per-document checks.
// The 1500 limit applies to the file size in bytes, markup included, not to the visible text.
TEST(Catalogue, EveryDocumentExistsWithItsTitleAndText) {
  ASSERT_EQ(std::size(kDocuments), AllDocuments().size());
  for (const Document& d : kDocuments) {
    SCOPED_TRACE(d.name);
    ASSERT_TRUE(DocumentExists(d.name));
    EXPECT_TRUE(DocumentExists(QString(d.name).toLower()));  // any case finds it
    EXPECT_EQ(TitleOf(d.name), QString::fromUtf8(d.title));
    QFile f(DocumentPath(d.name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_GT(f.size(), 1500) << "too little text";
  }
}

// Parsing through QTextDocument drops tags and resolves entities, and simplified() folds line
// breaks and runs of spaces into single spaces, so a phrase wrapped across source lines still
// matches. An unreadable file yields an empty string, which the next test treats as a failure.
QString PlainTextOf(std::string_view name) {
  QFile f(DocumentPath(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QTextDocument doc;
  doc.setHtml(QString::fromUtf8(f.readAll()));
  return doc.toPlainText().simplified();
}

// The documents describe the diagram the program draws: its fraction lines are 1.2 x QLim (about
// 17 %, unlabelled), 40, 60 and 80 %, all solid; the grey area lies right of the age line. They
// give one figure for oligoclonal bands in MS, describe no page the program lacks, and name no
// part of the program's inside.
TEST(Catalogue, DocumentsDescribeWhatTheProgramShows) {
  // Each forbidden phrase carries the reason printed beside it when it turns up.
  struct Wrong {
    const char* text;
    const char* why;
  };
  // Matching is a case-sensitive substring search on the plain text. The trailing space in "Quorin
  // " means words that only begin with those letters, such as "Quoringram", still pass; "RE_" is
  // the prefix the viewer names below use.
  constexpr Wrong kNowhere[] = {
      {"20 %, 40 %", "no 20 % line is drawn"},
      {"20, 40, 60", "no 20 % line is drawn"},
      {"20–80", "no 20 % line is drawn"},
      {"the 20 % and", "no 20 % line is drawn"},
      {"4.35 (20 %)", "the lowest line at QAlb 5 is 1.2 x QLim = 4.17"},
      {"dashed", "the lines of the Ig diagram are solid"},
      {"grey band between", "the grey area lies right of the age line only"},
      {"around 90 % or more", "oligoclonal bands in MS: more than 95 %"},
      {"nearly all have oligoclonal", "oligoclonal bands in MS: more than 95 %"},
      {"room for notes", "the program keeps no notes on a case"},
      {"Quorin ", "an internal name"},
      {"_Image", "an internal name"},
      {"Satzart", "an internal name"},
      {"TblItem", "an internal name"},
      {"RE_", "an internal name"},
  };
  // Every catalogue document is checked against every forbidden phrase. An unreadable or empty
  // document ends the whole test at the ASSERT, since ASSERT returns from the test body, not just
  // from the loop.
  for (std::string_view name : AllDocuments()) {
    SCOPED_TRACE(std::string(name));
    const QString text = PlainTextOf(name);
    ASSERT_FALSE(text.isEmpty());
    for (const Wrong& w : kNowhere)
      EXPECT_FALSE(text.contains(QString::fromUtf8(w.text))) << w.text << ": " << w.why;
  }
  struct Right {
    const char* document;
    const char* text;
  };
  // Required phrases, each looked up only in the document named beside it. "1.2 × QLim" uses the
  // multiplication sign, so text written with a plain letter x would fail this check.
  constexpr Right kSaid[] = {
      {"Quoringram_Interpretation", "1.2 × QLim"},
      {"Quoringram_Interpretation", "light grey"},
      {"Immunglobulin", "4.17"},
      {"MS", "more than 95 %"},
      {"IntrathealIgG", "more than 95 %"},
      {"Immunglobulin", "more than 95 %"},
      {"Help", "\"Comments\": the teaching commentary of an example case"},
  };
  // PlainTextOf returns an empty string for an unreadable file, so a missing document shows up
  // here as a failed EXPECT rather than an ASSERT.
  for (const Right& r : kSaid)
    EXPECT_TRUE(PlainTextOf(r.document).contains(QString::fromUtf8(r.text)))
        << r.document << ": " << r.text;
}

// Helpers over WindowFixture, which supplies form_, Click and ActivePage for the tests below.
class Library : public WindowFixture {
 protected:
  // Takes the first line of the viewer's plain text, which the tables compare with the document
  // heading. An unknown viewer name gives "<no viewer>", so the comparison fails with a readable
  // value instead of dereferencing null.
  QString ViewerTitle(const char* viewer) const {
    QTextBrowser* v = form_->Viewer(viewer);
    return v ? v->toPlainText().section('\n', 0, 0).trimmed() : QString("<no viewer>");
  }
  // The teaching pages widget that disease pages and their tabs are looked up in.
  QuoringramPages& teaching() { return *form_->teaching_pages()->pages(); }
  MenuOrigin Origin() { return form_->workflow().menu_origin(); }
};

// kSame marks a row whose click must leave the origin marker as it was; the test compares it with
// the value read just before the click.
constexpr std::optional<MenuOrigin> kSame = std::nullopt;
constexpr MenuOrigin kList = MenuOrigin::kDiseaseList;
constexpr MenuOrigin kStart = MenuOrigin::kStartMenu;
constexpr MenuOrigin kTut = MenuOrigin::kTutorial;

// One row per library button: where it sits, what it shows and where "Menue" then leads.
struct Entry {
  const char* button;
  const char* from;                  // menu page the entry sits on
  const char* page;                  // TabControl1 page shown
  const char* viewer;                // viewer that must show a document, or nullptr
  const char* title;                 // its first line
  std::optional<MenuOrigin> origin;  // origin marker after the click (nullopt: unchanged)
  const char* back;                  // page "Menue" leads to
};
// The from field chooses the walk before the click. "start" needs no clicks, "tutorial" clicks
// CornerTutorial, "basic" adds CornerButton14 and "list" adds CornerButton10. Rows with a null
// viewer check only the page, the origin and the way back.
constexpr Entry kEntries[] = {
    {"CornerTutorial", "start", "Tutorial", nullptr, nullptr, kSame, "TabItemStart"},
    {"CornerReference", "start", "TabItemReferences", "RE_Reference", "REFERENCES", kStart,
     "TabItemStart"},
    {"CornerBtnEditorial", "start", "TabItemReferences", "RE_Editorial", "EDITORIAL", kStart,
     "TabItemStart"},
    {"CornerButton47", "start", "TabItemReferences", "RE_Preface", "Preface", kStart,
     "TabItemStart"},
    {"CornerButton10", "tutorial", "TabDifferentialDiagnostic", "RE_Quoringram_Interpretation",
     "Quoringrams with interpretation and commentary", kSame, "Tutorial"},
    {"CornerButton12", "tutorial", "TabQuoringram", "RE_Quoringram", "Quoringram Interpretation",
     kTut, "Tutorial"},
    {"CornerButton14", "tutorial", "TabBasicDataInterPre", nullptr, nullptr, kSame, "Tutorial"},
    {"CornerButton7", "basic", "TabItemArchive", nullptr, nullptr, kStart, "TabBasicDataInterPre"},
    {"CornerButton9", "basic", "TabItemArchive", "RE_BloodCSFBarrier",
     "Blood CSF Barrier dysfunction", kStart, "TabBasicDataInterPre"},
    {"CornerButton11", "basic", "TabItemArchive", "RE_Immunglobulin_2", "Immunoglobulin patterns",
     kStart, "TabBasicDataInterPre"},
    {"CornerButton13", "basic", "TabItemArchive", "RE_IntrathealIgG", "Intrathecal IgG Synthesis",
     kStart, "TabBasicDataInterPre"},
    {"CornerButton15", "basic", "TabItemArchive", nullptr, nullptr, kStart, "TabBasicDataInterPre"},
    {"CornerButton17", "basic", "TabItemArchive", nullptr, nullptr, kStart, "TabBasicDataInterPre"},
    {"CornerButton19", "basic", "TabItemArchive", "RE_Polyspecific", "Acute antibody response, Al",
     kStart, "TabBasicDataInterPre"},
    {"CornerButton37", "basic", "TabItemArchive", "RE_BloodContamination",
     "Haemorrhage /blood contamination", kStart, "TabBasicDataInterPre"},
    {"CornerButton38", "basic", "TabItemArchive", "RE_Diff", "Differential Cell count", kStart,
     "TabBasicDataInterPre"},
    {"CornerButton39", "basic", "TabItemArchive", "RE_TRAPS", "Interpretation Traps", kStart,
     "TabBasicDataInterPre"},
    {"CornerButton33", "list", "TabQuoringram", "RE_ADL", "Adrenoleukodystrophy", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton24", "list", "TabQuoringram", "RE_Meningitis", "Bacterial Meningitis", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton25", "list", "TabQuoringram", "RE_Abscess", "Brain Abscess", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton22", "list", "TabQuoringram", "RE_Facial_Nerve", "Facial Nerve Palsies", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton30", "list", "TabQuoringram", "RE_Polyradiculitis",
     "Guillain-Barré Polyradiculitis", kList, "TabDifferentialDiagnostic"},
    {"CornerButton34", "list", "TabQuoringram", "RE_Haemorrhage", "Haemorrhage", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton26", "list", "TabQuoringram", "RE_Herpes",
     "Herpes simplex Virus encephalitis-HSVE", kList, "TabDifferentialDiagnostic"},
    {"CornerButton28", "list", "TabQuoringram", "RE_Lymphoma", "Intrathecal Lymphoma", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton29", "list", "TabQuoringram", "RE_Meninggeosis",
     "Meningeosis and Therapy control", kList, "TabDifferentialDiagnostic"},
    {"CornerButton32", "list", "TabQuoringram", "RE_MS", "Multiple sclerosis/CIS/ ADEM", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton21", "list", "TabQuoringram", "RE_Neuroborreliosis", "Neuroborreliosis", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton23", "list", "TabQuoringram", "RE_Syphilis", "Neurosyphilis", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton31", "list", "TabQuoringram", "RE_Neurotryp", "Neurotrypanosomiasis", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton20", "list", "TabQuoringram", "RE_Tuberculosis", "Neurotuberculosis", kList,
     "TabDifferentialDiagnostic"},
    {"CornerButton35", "list", "TabQuoringram", "RE_OportunisticInfection",
     "Opportunistic infections", kList, "TabDifferentialDiagnostic"},
    {"CornerButton36", "list", "TabQuoringram", "RE_Psychiatric", "Psychiatric diseases", kList,
     "TabDifferentialDiagnostic"},
};

TEST_F(Library, EveryEntryShowsItsPageLoadsItsDocumentAndLeadsBack) {
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.button);
    // Walk to the menu page the entry sits on, as a user would.
    form_->MenueBtnClick();
    // Two presses, then an ASSERT that the start page is shown, so each row begins from
    // TabItemStart whatever page the previous row left open.
    form_->MenueBtnClick();
    ASSERT_EQ(ActivePage(), "TabItemStart");
    const std::string from = e.from;
    if (from != "start") Click("CornerTutorial");
    if (from == "basic") Click("CornerButton14");
    if (from == "list") Click("CornerButton10");
    // Read after the walk, because the walk's own clicks may set the marker; kSame rows expect
    // exactly this value afterwards.
    const MenuOrigin origin_before = Origin();
    Click(e.button);
    EXPECT_EQ(ActivePage(), e.page);
    if (e.viewer) {
      EXPECT_EQ(ViewerTitle(e.viewer), QString::fromUtf8(e.title));
      // Besides the title, every library viewer must refuse mouse selection.
      EXPECT_FALSE(form_->Viewer(e.viewer)->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(Origin(), e.origin.value_or(origin_before));
    // A disease page reached from the list must open its inner tabs on index 1.
    if (std::string(e.page) == "TabQuoringram") {
      auto* tabs = teaching().currentWidget()->findChild<QTabWidget*>();
      ASSERT_NE(tabs, nullptr);
      EXPECT_EQ(tabs->currentIndex(), 1);  // the picture
    }
    Click("MenueBtn");
    // Example: CornerButton24 is reached start → tutorial → list, and "Menue" must then lead to
    // the list page TabDifferentialDiagnostic, not to the start page.
    EXPECT_EQ(ActivePage(), e.back);
  }
}

// Opening the same disease page twice must read the file once. A later Load_Literatur with another
// name neither reloads nor replaces: the viewer keeps its first document and the read count stays
// at 1.
TEST_F(Library, EachViewerReadsItsDocumentOnce) {
  QTextBrowser* v = form_->Viewer("RE_Meningitis");
  ASSERT_NE(v, nullptr);
  form_->DiseaseButtonClick(kDiseasePages[1]);
  form_->DiseaseButtonClick(kDiseasePages[1]);
  EXPECT_EQ(DocumentReads(v), 1);
  Load_Literatur(v, "Abscess");  // a second name leaves the first document in place
  EXPECT_EQ(ViewerTitle("RE_Meningitis"), "Bacterial Meningitis");
  EXPECT_EQ(DocumentReads(v), 1);
}

// An unknown name leaves the viewer empty, read-only, and with a placeholder that contains
// "missing".
TEST_F(Library, MissingDocumentIsSaidInPlainWords) {
  QTextBrowser* v = MakeViewer("RE_Test", form_.get());
  Load_Literatur(v, "NoSuchDocument");
  EXPECT_TRUE(v->toPlainText().isEmpty());
  EXPECT_TRUE(v->placeholderText().contains("missing"));
  EXPECT_TRUE(v->isReadOnly());
}

// Covers every disease page and the introduction page. Each picture view is found by its object
// name, must hint the width and height from its page definition, and its document must contain a
// "<text" element for the case values.
TEST_F(Library, EveryCasePictureHasItsSizeAndItsCaseValues) {
  std::vector<const TeachingPage*> pages;
  for (const TeachingPage& p : kDiseasePages) pages.push_back(&p);
  pages.push_back(&kIntroductionPage);
  for (const TeachingPage* p : pages) {
    SCOPED_TRACE(std::string(p->picture.name));
    auto* view = form_->findChild<DiagramView*>(
        QString::fromUtf8(p->picture.name.data(), p->picture.name.size()));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->sizeHint(), QSize(p->picture.width, p->picture.height));
    EXPECT_NE(view->document().find("<text"), std::string::npos) << "no case values";
    // Showing the page makes the view visible, and processEvents lets that show happen before the
    // checks.
    form_->DiseaseButtonClick(*p);  // shows the picture tab
    QApplication::processEvents();
    ASSERT_TRUE(view->isVisible());
    (void)view->grab();
    // The grab above forces a real paint, so error and image report an actual render, not only a
    // loaded document.
    EXPECT_TRUE(view->error().isEmpty()) << view->error().toStdString();
    EXPECT_FALSE(view->image().isNull());
  }
}

// A disease page opens on its picture; the text of the other tab must not stay painted over
// the picture and its "Open in the work area" row (it did on a second visit, seen on the
// psychiatric page).
TEST_F(Library, OnlyTheShownTabOfADiseasePageIsPainted) {
  std::vector<const TeachingPage*> pages;
  for (const TeachingPage& p : kDiseasePages) pages.push_back(&p);
  pages.push_back(&kIntroductionPage);
  for (const TeachingPage* def : pages) {
    SCOPED_TRACE(std::string(def->page));
    const QuoringramPages::Page& page = teaching().Find(*def);
    // Both the first and the second visit must open on the picture with the text viewer hidden.
    for (int visit = 0; visit < 2; ++visit) {
      form_->DiseaseButtonClick(*def);
      QApplication::processEvents();
      ASSERT_EQ(page.tabs->currentIndex(), 1);
      EXPECT_FALSE(page.viewer->isVisible()) << "visit " << visit + 1;
      EXPECT_TRUE(page.tabs->widget(1)->isVisible());
    }
    // After the user switches to the text tab, a further click on the disease button must bring
    // the picture back and hide the viewer again.
    page.tabs->setCurrentIndex(0);  // the user reads the text, then comes back
    QApplication::processEvents();
    EXPECT_TRUE(page.viewer->isVisible());
    form_->DiseaseButtonClick(*def);
    QApplication::processEvents();
    EXPECT_FALSE(page.viewer->isVisible());
  }
}

// The teaching texts are read, not copied: no selection by keyboard or mouse.
TEST_F(Library, ViewersAllowNoSelection) {
  // Loads a disease page and the help page so the viewers checked below hold text. Each viewer
  // must refuse Ctrl+A, Ctrl+Shift+End and a double click without gaining a selection.
  form_->DiseaseButtonClick(kDiseasePages[15]);
  form_->HelpButtonClick();
  for (const char* name : {"RE_Psychiatric", "RE_HELP", "RE_Quoringram_Interpretation"}) {
    SCOPED_TRACE(name);
    QTextBrowser* v = form_->Viewer(name);
    ASSERT_NE(v, nullptr);
    ASSERT_FALSE(v->toPlainText().isEmpty());
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(v->textCursor().hasSelection());
    QTest::keyClick(v, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(v->textCursor().hasSelection());
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_FALSE(v->textCursor().hasSelection());
    EXPECT_EQ(v->contextMenuPolicy(), Qt::NoContextMenu);  // no "Select All" there either
  }
}

// OpenDocumentLink returns true and shows the matching page and viewer for a doc: URL that names a
// known document. An unknown doc name and any other scheme return false.
TEST_F(Library, DocumentsLinkToEachOther) {
  struct Link {
    const char* target;
    const char* page;
    const char* viewer;
    const char* title;
  };
  constexpr Link kLinks[] = {
      {"doc:Abscess", "TabQuoringram", "RE_Abscess", "Brain Abscess"},
      {"doc:BloodCSFBarrier", "TabItemArchive", "RE_BloodCSFBarrier",
       "Blood CSF Barrier dysfunction"},
      {"doc:References", "TabItemReferences", "RE_Reference", "REFERENCES"},
  };
  for (const Link& l : kLinks) {
    SCOPED_TRACE(l.target);
    EXPECT_TRUE(form_->OpenDocumentLink(QUrl(l.target)));
    EXPECT_EQ(ActivePage(), l.page);
    EXPECT_EQ(ViewerTitle(l.viewer), QString::fromUtf8(l.title));
  }
  EXPECT_FALSE(form_->OpenDocumentLink(QUrl("doc:Nothing")));
  EXPECT_FALSE(form_->OpenDocumentLink(QUrl("https://example.org")));
  // Every link in every document leads somewhere.
  for (std::string_view name : AllDocuments()) {
    QFile f(DocumentPath(QString::fromUtf8(name.data(), name.size())));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // Scans the raw HTML for href="...". The target runs from six characters after the match to
    // the next double quote: href="doc:Abscess" found at p yields mid(p + 6, 11) = "doc:Abscess".
    // Searching again from at + 1 steps past the current match. Only double-quoted targets are
    // found, and each link is really opened, so pages change during the scan.
    for (qsizetype at = html.indexOf("href=\""); at >= 0; at = html.indexOf("href=\"", at + 1)) {
      const QString target = html.mid(at + 6, html.indexOf('"', at + 6) - at - 6);
      EXPECT_TRUE(form_->OpenDocumentLink(QUrl(target))) << target.toStdString();
    }
  }
}

// Needs at least two case points, because the second case button is the one clicked.
TEST_F(Library, TeachingCaseOpensReadOnlyInTheWorkArea) {
  const TeachingPage& ms = kDiseasePages[9];
  const std::vector<CasePoint>& points = CasePointsOf(ms);
  ASSERT_GE(points.size(), 2u);
  form_->CornerButton10Click();
  form_->DiseaseButtonClick(ms);
  // The stored count before the teaching case opens; after returning to the archive it must be the
  // same.
  const std::size_t stored = dm_->TblItem().TotalCount();
  const QuoringramPages::Page& page = teaching().Find(ms);
  ASSERT_EQ(page.case_buttons.size(), points.size());
  // The second case button must open the work area on the Ig page with that point's ALB_Q and
  // IGG_Q, compared with exact float equality, and with IGG_LIM above zero.
  QTest::mouseClick(page.case_buttons[1], Qt::LeftButton);
  EXPECT_EQ(ActivePage(), "TabItemArchive");
  EXPECT_EQ(form_->work_area()->tabs()->currentWidget(), form_->work_area()->ig_page());
  const Record& r = dm_->TblItem().Current();
  EXPECT_EQ(r.Float("ALB_Q"), points[1].q_alb);
  EXPECT_EQ(r.Float("IGG_Q"), points[1].q_igg);
  EXPECT_GT(r.Float("IGG_LIM"), 0);  // limits as for a stored case
  // The record stays in browse state and Edit is refused, so the teaching case cannot be changed.
  EXPECT_EQ(dm_->TblItem().State(), EditState::kBrowse);
  EXPECT_FALSE(dm_->TblItem().Edit().ok());
  EXPECT_NE(form_->work_area()->ig_view()->document().find("</svg>"), std::string::npos);
  // "Menue" from the work area returns to the same teaching page, not to the list.
  form_->MenueBtnClick();
  EXPECT_EQ(ActivePage(), "TabQuoringram");
  EXPECT_EQ(teaching().currentWidget(), page.page);
  form_->CornerArchiveClick();  // back to stored records: nothing of the teaching case stays
  EXPECT_EQ(dm_->TblItem().TotalCount(), stored);
  EXPECT_FALSE(dm_->TblItem().Detached());
}

// CornerButton4 must set the start-menu origin. The later walk to a disease page must change it to
// the disease list, opening help must leave it there, and "Menue" from help must still lead to
// TabItemStart.
TEST_F(Library, HelpKeepsTheOriginMarker) {
  form_->CornerButton4Click();
  ASSERT_EQ(Origin(), MenuOrigin::kStartMenu);
  form_->CornerButton1Click();
  form_->CornerButton10Click();
  form_->DiseaseButtonClick(kDiseasePages[0]);
  form_->HelpButtonClick();
  EXPECT_EQ(ActivePage(), "TabItemHelp");
  EXPECT_EQ(ViewerTitle("RE_HELP"), "Help");
  EXPECT_EQ(Origin(), MenuOrigin::kDiseaseList);
  form_->MenueBtnClick();
  EXPECT_EQ(ActivePage(), "TabItemStart");
}

}  // namespace
}  // namespace vantora::shell
