// The main window driven through its real widgets, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>

#include "archive/Datenmodul.h"
#include "diagrams/FLCK_Grafik.h"
#include "shell/CSFMain.h"
#include "shell/number_box.h"
#include "shell/pages/antibody_page.h"
#include "shell/pages/data_page.h"
#include "shell/pages/diagram_page.h"
#include "shell/pages/diagram_view.h"
#include "shell/pages/start_page.h"
#include "shell/pages/work_area.h"
#include "shell/qt_convert.h"
#include "support/window_fixture.h"

namespace vantora::shell {
namespace {

// Adds to the window fixture a few short ways to reach the work area, its data page, the output
// button and the item table's current record; form_, dm_, MenueBtn and the window's lifecycle come
// from the fixture.
class MainWindow : public WindowFixture {
 protected:
  // Types into a box and leaves it, as a user does.
  void Type(NumberBox* box, const QString& text) {
    // The box gets the focus and the pending events run before the text is selected, so the typed
    // keys replace the whole old content instead of being added to it.
    box->setFocus();
    QApplication::processEvents();
    box->selectAll();
    QTest::keyClicks(box, text);
    MenueBtn()->setFocus();  // leave the box
    // Running events delivers the focus change, and the tests read rec() right after Type, relying
    // on the value being in the record once the box has been left.
    QApplication::processEvents();
  }
  WorkArea& work() { return *form_->work_area(); }
  DataPage& data() { return *work().data(); }
  QToolButton* OutputBtn() { return form_->findChild<QToolButton*>("OutputBtn"); }
  // Read again on each call, because archiving, navigating or opening an example changes which
  // record is current.
  const Record& rec() { return dm_->TblItem().Current(); }
};

// Walks one request through entry, diagrams, antibodies and saving, then checks after a restart
// that the stored case kept its values.
TEST_F(MainWindow, TypicalRequestEndToEnd) {
  form_->CornerDiagnosticClick();
  EXPECT_EQ(ActiveWidget(), form_->work_area());
  // The working record already shows 100 before it is saved; the case stored from it later gets
  // 101.
  EXPECT_EQ(rec().Int("CSF_ITEM_ID"), 100);
  Type(data().Alter, "45");
  Type(data().Row(EntryRow::kAlb).c, "220");
  Type(data().Row(EntryRow::kAlb).s, "45");
  // Both the record field and the read-only quotient box must hold 4.8, so the value reaches the
  // screen as well as the data.
  EXPECT_EQ(rec().Float("ALB_Q"), 4.8);
  EXPECT_EQ(data().Row(EntryRow::kAlb).q->value(), 4.8);
  Type(data().Row(EntryRow::kIgG).c, "25");
  Type(data().Row(EntryRow::kIgG).s, "12");
  EXPECT_EQ(rec().Float("IGG_Q"), 2.1);
  EXPECT_NEAR(rec().Float("IGG_LIM"), 3.312, 0.0005);

  work().tabs()->setCurrentWidget(work().ig_page());
  // Switching to the Ig tab makes the view build its document; a closing svg tag shows that a
  // whole SVG was produced.
  EXPECT_NE(work().ig_view()->document().find("</svg>"), std::string::npos);

  work().tabs()->setCurrentWidget(work().antibody());
  Type(work().antibody()->row(0).qspec, "2.8");
  EXPECT_NEAR(rec().Float("MEASLES_AI"), 1.33, 0.005);
  // Typing the specific quotient alone sets the row's n check box, and that flag is later found
  // again in the stored case.
  EXPECT_TRUE(work().antibody()->row(0).n->isChecked());

  work().tabs()->setCurrentWidget(work().data());
  QTest::mouseClick(data().ArchiveBtn, Qt::LeftButton);
  EXPECT_TRUE(rec().IsNull(FieldIndex("CSF_ITEM_ID")));  // the new working record

  // The archive is read back after the restart, so these checks see what reached the store rather
  // than what the window still held.
  Restart();
  form_->CornerArchiveClick();
  EXPECT_EQ(dm_->TblItem().RecordCount(), 1u);
  EXPECT_EQ(rec().Int("CSF_ITEM_ID"), 101);
  EXPECT_EQ(rec().Float("ALB_Q"), 4.8);
  EXPECT_TRUE(rec().Bool("MEASLES_n"));
}

TEST_F(MainWindow, ReportAndDiagramsOfTheCurrentCase) {
  form_->ExampleButtonClick(kExampleButtons[3]);  // example 4
  // Opening an example shows the output button; going back to the menu below hides it again.
  EXPECT_TRUE(OutputBtn()->isVisible());
  const std::filesystem::path dir = dir_.path().toStdString();
  ASSERT_TRUE(form_->WriteCurrentReport(dir / "r.html").ok());
  ASSERT_TRUE(
      form_->ExportCurrentDiagram(DiagramKind::kIg, DiagramFormat::kPng, 300, dir / "ig.png").ok());
  ASSERT_TRUE(
      form_->ExportCurrentDiagram(DiagramKind::kFlck, DiagramFormat::kSvg, 0, dir / "flck.svg")
          .ok());
  QFile report(QString::fromStdString((dir / "r.html").string()));
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const QByteArray html = report.readAll();
  EXPECT_TRUE(html.contains("Inflammatory process (IgA,IgM)"));
  EXPECT_TRUE(html.contains("<svg"));
  QImage png(QString::fromStdString((dir / "ig.png").string()));
  EXPECT_EQ(png.width(), 300);
  // A PNG needs a pixel size: the same export with 0 fails, while the SVG above takes 0 and
  // succeeds.
  EXPECT_FALSE(
      form_->ExportCurrentDiagram(DiagramKind::kIg, DiagramFormat::kPng, 0, dir / "bad.png").ok());
  form_->MenueBtnClick();
  EXPECT_FALSE(OutputBtn()->isVisible());
}

// A working record has no case number yet: saving hands out the next free one, which the status
// bar then names. (Its report printed "Case no. 100" for a case stored as 101.)
TEST_F(MainWindow, SavingNamesTheCaseNumberAndAnUnsavedReportDoesNotGuessIt) {
  const std::filesystem::path dir = dir_.path().toStdString();
  auto report = [&] {
    EXPECT_TRUE(form_->WriteCurrentReport(dir / "r.html").ok());
    QFile f(QString::fromStdString((dir / "r.html").string()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
  };
  // The report carries the print date as yyyy-MM-dd after the word printed, so the test builds the
  // same text from today's date.
  const QString today = "printed " + QDate::currentDate().toString("yyyy-MM-dd");
  form_->CornerDiagnosticClick();
  Type(data().Alter, "45");
  ASSERT_EQ(rec().Int("CSF_ITEM_ID"), 100);
  QString html = report();
  EXPECT_TRUE(html.contains("<dt>Case no.</dt><dd>not archived</dd>"));
  // An unsaved report must not print the 100 shown for the working record, since saving assigns a
  // different number.
  EXPECT_FALSE(html.contains("<dd>100</dd>"));
  EXPECT_TRUE(html.contains(today)) << "the report carries the day it was printed";

  QTest::mouseClick(data().ArchiveBtn, Qt::LeftButton);
  // The status bar names the number given at saving, 101, not the 100 of the working record.
  EXPECT_EQ(form_->statusBar()->currentMessage(), "Saved to the archive as case no. 101.");
  form_->CornerArchiveClick();
  ASSERT_EQ(rec().Int("CSF_ITEM_ID"), 101);
  html = report();
  EXPECT_TRUE(html.contains("<dt>Case no.</dt><dd>101</dd>"));
  EXPECT_TRUE(html.contains(today));
}

TEST_F(MainWindow, DamagedArchiveIsMovedAsideAndSaidOnce) {
  Stop();
  {
    // A relative name, so the garbage file lands in the test's working directory, where the data
    // module looks for ITEM.DB.
    QFile f("ITEM.DB");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not an archive");
  }
  const Status opened = OpenDataModule();
  ASSERT_FALSE(opened.ok());
  OpenWindow();
  form_->show();
  form_->ShowArchiveMessage(ToQString(opened.error().message));
  // A second archive message while the first box is open must not make another box; only one
  // QMessageBox child may exist afterwards.
  form_->ShowArchiveMessage("a second message is not shown");
  auto* box = form_->findChild<QMessageBox*>("ArchiveMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().contains("damaged")) << box->text().toStdString();
  EXPECT_EQ(form_->findChildren<QMessageBox*>().size(), 1);
  // The damaged file is kept beside the new archive.
  EXPECT_FALSE(QDir().entryList({"ITEM.DB.damaged-*"}).isEmpty());
  box->close();
}

TEST_F(MainWindow, WithoutAnArchiveToWriteNothingSeemsSaved) {
  Stop();
  // A path under a directory that does not exist, so creating the data module fails and there is
  // no archive to write to.
  dm_ = std::make_unique<Tdm>("/nonexistent/dir/ITEM.DB");
  const Status opened = dm_->DataModuleCreate();
  ASSERT_FALSE(opened.ok());
  OpenWindow();
  form_->show();
  form_->ShowArchiveMessage(ToQString(opened.error().message));
  form_->findChild<QMessageBox*>("ArchiveMessage")->close();
  form_->activateWindow();  // the message had the focus
  form_->CornerDiagnosticClick();
  EXPECT_FALSE(form_->WouldLoseEntries());  // nothing typed yet
  Type(data().Row(EntryRow::kAlb).c, "250");
  QTest::mouseClick(data().ArchiveBtn, Qt::LeftButton);
  const QString said = form_->statusBar()->currentMessage();
  EXPECT_TRUE(said.startsWith("The case was not saved: ")) << said.toStdString();
  // The refusal repeats the reason the archive could not be opened, so the user learns why nothing
  // was saved.
  EXPECT_TRUE(said.contains(ToQString(opened.error().message))) << said.toStdString();
  auto* box = form_->findChild<QMessageBox*>("StoreRefused");
  ASSERT_NE(box, nullptr);
  box->close();
  // The entries stay, and closing now would lose them.
  EXPECT_EQ(rec().Float("ALB_C"), 250.0);
  // The record keeps its type and its entries after the refused save, and nothing is reset as if
  // it had been stored.
  EXPECT_EQ(rec().Int("Satzart"), 3);
  EXPECT_TRUE(form_->WouldLoseEntries());
  form_->CornerArchiveClick();
  // The archive view holds no case, and leaving it does not clear the risk of losing the unsaved
  // entries.
  EXPECT_EQ(dm_->TblItem().RecordCount(), 0u);
  EXPECT_TRUE(form_->WouldLoseEntries());
}

TEST_F(MainWindow, FitsAScreen768PixelsHighAndCanBeMaximised) {
  // Runs the same checks for both corner buttons through member-function pointers, since the entry
  // and archive states may lay out the window differently.
  for (auto open : {&TCSFMainForm::CornerDiagnosticClick, &TCSFMainForm::CornerArchiveClick}) {
    (form_.get()->*open)();
    QApplication::processEvents();
    // Keeping the minimum at 700 leaves 68 pixels of a 768-pixel screen free beyond the window's
    // own height.
    EXPECT_LE(form_->minimumSizeHint().height(), 700);
    EXPECT_LE(form_->minimumHeight(), 700);
  }
  EXPECT_TRUE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(MainWindow, BoxesAreReadOnlyWhileBrowsing) {
  form_->CornerArchiveClick();  // nothing archived: browse state
  work().tabs()->setCurrentWidget(work().data());
  NumberBox* box = data().Row(EntryRow::kAlb).c;
  box->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(box->isReadOnly());
  // The focus goes elsewhere and comes back so the box is looked at again after switching to
  // entry, where it must become editable.
  form_->CornerDiagnosticClick();
  MenueBtn()->setFocus();
  box->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(box->isReadOnly());
}

TEST_F(MainWindow, AlbuminQuotientTurnsRedAboveTheAgeLimit) {
  form_->CornerDiagnosticClick();
  // At age 3 the limit is 4.0, so a quotient of about 4.8 from 220 and 45 lies above it and must
  // show red.
  Type(data().Alter, "3");
  Type(data().Row(EntryRow::kAlb).c, "220");
  Type(data().Row(EntryRow::kAlb).s, "45");
  EXPECT_EQ(form_->entry_state().alb_q_color, AlbColor::kRed);
  EXPECT_EQ(data().Row(EntryRow::kAlb).q->palette().color(QPalette::Text), QColor(Qt::red));
}

// The colour of Alb_Q belongs to the case on screen: it follows every way a record or its age
// comes to be shown, not only the albumin boxes being left. (It stayed as it was when moving to
// another record or changing only the age: a normal case in red after an elevated one.)
TEST_F(MainWindow, AlbuminColourFollowsTheCaseOnScreen) {
  // Two archived cases at 45 years (limit 7.0): QAlb 14.6, then 4.8.
  for (const char* alb_c : {"660", "220"}) {
    form_->CornerDiagnosticClick();
    Type(data().Alter, "45");
    Type(data().Row(EntryRow::kAlb).c, alb_c);
    Type(data().Row(EntryRow::kAlb).s, "45");
    QTest::mouseClick(data().ArchiveBtn, Qt::LeftButton);
  }
  struct Step {
    const char* name;
    std::function<void()> act;
    AlbColor want;
  };
  // The steps run in order and each starts from the state the one before left behind: next and
  // prior rely on the archive having opened on the first case.
  const Step kSteps[] = {
      {"archive opens on 14.6 at 45", [&] { form_->CornerArchiveClick(); }, AlbColor::kRed},
      {"next: 4.8 at 45",
       [&] { ASSERT_TRUE(form_->workflow().NavigatorClick(NavButton::kNext).ok()); },
       AlbColor::kBlack},
      {"prior: 14.6 at 45",
       [&] { ASSERT_TRUE(form_->workflow().NavigatorClick(NavButton::kPrior).ok()); },
       AlbColor::kRed},
      {"example: normal CSF", [&] { form_->ExampleButtonClick(kExampleButtons[0]); },
       AlbColor::kBlack},
      {"example: 14.6 at limit 8.0", [&] { form_->ExampleButtonClick(kExampleButtons[1]); },
       AlbColor::kRed},
      {"own entry: empty record", [&] { form_->CornerDiagnosticClick(); }, AlbColor::kBlack},
      {"own entry: 4.8 at 45",
       [&] {
         Type(data().Alter, "45");
         Type(data().Row(EntryRow::kAlb).c, "220");
         Type(data().Row(EntryRow::kAlb).s, "45");
       },
       AlbColor::kBlack},
      {"only the age changes to 3 (limit 4)", [&] { Type(data().Alter, "3"); }, AlbColor::kRed},
      {"only the age changes back to 45", [&] { Type(data().Alter, "45"); }, AlbColor::kBlack},
  };
  // SCOPED_TRACE puts the step's name into any failure, so a wrong colour points at the action
  // that caused it.
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(form_->entry_state().alb_q_color, s.want);
    // AlbColor's values are used directly as QRgb, so the wanted enum value is compared with the
    // palette's text colour itself.
    EXPECT_EQ(data().Row(EntryRow::kAlb).q->palette().color(QPalette::Text).rgba(),
              static_cast<QRgb>(s.want));
  }
}

// The diagram pages carry their titles and name the case drawn, so that a user browsing the
// archive knows whose diagram it is.
TEST_F(MainWindow, DiagramPagesNameTheirDiagramAndTheCaseDrawn) {
  EXPECT_EQ(work().ig_page()->title()->text(), "IgG,IgA,IgM Quoringram");
  EXPECT_EQ(work().flck_page()->title()->text(), "Free light chain kappa");
  for (auto [name, age] : {std::pair("Jane Doe", "45"), std::pair("John Roe", "60")}) {
    form_->CornerDiagnosticClick();
    data().PName->setFocus();
    data().PName->selectAll();
    QTest::keyClicks(data().PName, name);
    // The name box is not a NumberBox, so Return ends the entry instead of the focus change that
    // Type uses.
    QTest::keyClick(data().PName, Qt::Key_Return);
    Type(data().Alter, age);
    QTest::mouseClick(data().ArchiveBtn, Qt::LeftButton);
  }
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* want;
  };
  // Each line must appear the same on both diagram pages, built from the case number, the name and
  // the age of the record on screen.
  const Step kSteps[] = {
      {"archive opens on the first case", [&] { form_->CornerArchiveClick(); },
       "Case no. 101 · Jane Doe · 45 years"},
      {"next case", [&] { ASSERT_TRUE(form_->workflow().NavigatorClick(NavButton::kNext).ok()); },
       "Case no. 102 · John Roe · 60 years"},
      {"an example", [&] { form_->ExampleButtonClick(kExampleButtons[1]); },
       "Case no. 2 · Blood CSF Barrier Dysfunction · 60 years"},
      // Its blank name was filled in with the record count when opening a view stored it.
      {"the working record", [&] { form_->CornerDiagnosticClick(); }, "Case not archived · 1"},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(work().ig_page()->case_line()->text().toStdString(), s.want);
    EXPECT_EQ(work().flck_page()->case_line()->text().toStdString(), s.want);
  }
}

// The FLC-kappa drawing fills its page: its document draws in the middle of a square, and the
// page showed the top third of it empty.
TEST_F(MainWindow, FlcKappaDrawingFillsItsPage) {
  form_->ExampleButtonClick(kExampleButtons[5]);  // FLC-kappa 12.1 / 20 mg/l
  work().tabs()->setCurrentWidget(work().flck_page());
  QApplication::processEvents();
  DiagramView* view = work().flck_view();
  // Grabs what the view paints on its page, so the test sees where the drawing lands on screen and
  // not the document's own size.
  const QImage shot = view->grab().toImage();
  ASSERT_TRUE(view->error().isEmpty()) << view->error().toStdString();
  // Starting with an empty box (top at the height, bottom at -1) lets the first dark pixel set all
  // four edges; bottom stays -1 if nothing dark is found.
  int top = shot.height(), bottom = -1, left = shot.width(), right = -1;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (qGray(shot.pixel(x, y)) > 200) continue;  // white or nearly
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  ASSERT_GE(bottom, 0) << "nothing drawn";
  // The first dark row must lie in the top twentieth, for example above row 30 of a 600-pixel-high
  // shot.
  EXPECT_LT(top, shot.height() / 20) << "empty above the drawing";
  const bool fills_width = right - left > shot.width() * 9 / 10;
  // A square drawing on a page that is not square can fill only one side, so filling either width
  // or height by more than 90 % passes.
  const bool fills_height = bottom - top > shot.height() * 9 / 10;
  EXPECT_TRUE(fills_width || fills_height) << "drawn " << right - left << " x " << bottom - top
                                           << " of " << shot.width() << " x " << shot.height();
}

TEST_F(MainWindow, AntibodyQuotientBoxesNeverClipAStoredValue) {
  form_->CornerDiagnosticClick();
  // 5000 is typed straight into the quotient box, beyond the values that typing concentrations
  // would normally give.
  Type(data().Row(EntryRow::kAlb).q, "5000");
  ASSERT_EQ(rec().Float("ALB_Q"), 5000);
  work().tabs()->setCurrentWidget(work().antibody());
  work().antibody()->QAlb_2->setFocus();
  MenueBtn()->setFocus();
  // Focusing the antibody page's copy of the quotient and leaving it would write back a clipped
  // number if the box's range were smaller than the stored value.
  QApplication::processEvents();
  EXPECT_EQ(work().antibody()->QAlb_2->value(), 5000);
  EXPECT_EQ(rec().Float("ALB_Q"), 5000);
}

// The five work tabs read in full at the window's default width (they read "CSF …" and
// "Comm…"), and still when the window is as narrow as it goes: a text breaks between words
// within its tab rather than being cut.
TEST_F(MainWindow, TheFiveWorkTabsReadInFull) {
  Stop();
  IgnoreError(OpenDataModule(), kArchiveTestedElsewhere);
  OpenWindow();
  form_->show();                                  // at its own default size
  // The example is needed because only then are all five tabs shown, and each one is checked for
  // visibility before measuring.
  form_->ExampleButtonClick(kExampleButtons[5]);  // shows all five tabs
  QTabBar* bar = work().tabs()->tabBar();
  for (int i = 0; i < bar->count(); ++i) ASSERT_TRUE(bar->isTabVisible(i));
  // Checked at the default width and again at the narrowest width the layout allows.
  for (int width : {form_->width(), form_->minimumSizeHint().width()}) {
    SCOPED_TRACE(testing::Message() << "window width " << width);
    form_->resize(width, form_->height());
    QApplication::processEvents();
    const QFontMetrics fm = bar->fontMetrics();
    for (int i = 0; i < bar->count(); ++i) {
      const QString text = bar->tabText(i);
      SCOPED_TRACE(text.toStdString());
      const QRect r = bar->tabRect(i);
      ASSERT_TRUE(bar->rect().contains(r))
          << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
          << bar->width() << "x" << bar->height();
      // Lines the text needs when it breaks only between words (or after a hyphen), with the
      // tab's own margins, against the lines its height holds.
      const int room = r.width() - 12;  // six pixels of margin either side
      int lines = 1, used = 0;
      // Every hyphen is followed by a space so that a hyphenated word may break after its hyphen,
      // like a break between words.
      for (const QString& word : QString(text).replace("-", "- ").split(' ', Qt::SkipEmptyParts)) {
        // A word's advance includes the space after it, unless it ends in a hyphen and the next
        // part follows it directly.
        const int w = fm.horizontalAdvance(word + (word.endsWith('-') ? "" : " "));
        ASSERT_LE(fm.horizontalAdvance(word), room) << "a word does not fit";
        // The break test leaves out the trailing space, since a space at the end of a line takes
        // no room: with room 100, words of 40 and 50 plus a 5-pixel space fit on one line (45 +
        // 50), and a third word of 30 then starts line two.
        if (used > 0 && used + fm.horizontalAdvance(word) > room) {
          ++lines;
          used = 0;
        }
        used += w;
      }
      // The lines needed times the font's line spacing must fit in the tab's height, or the text
      // would be cut.
      EXPECT_LE(lines * fm.lineSpacing(), r.height()) << lines << " lines in " << r.height();
    }
  }
}

TEST_F(MainWindow, StartPicturesAlternateThenTheMenuStays) {
  StartPage* p = form_->start_page();
  EXPECT_EQ(p->currentWidget(), p->TabBildWeiss);
  QWidget* expected[] = {p->TabBildBlau,  p->TabBildWeiss, p->TabBildBlau,
                         p->TabBildWeiss, p->TabBildBlau,  p->TabStartScreen};
  // Each timer tick moves to the next picture; after five alternations the sixth tick shows the
  // start menu.
  for (QWidget* want : expected) {
    form_->StartTimerTimer();
    EXPECT_EQ(p->currentWidget(), want);
  }
  // After the sixth tick the timer is stopped and the counter stays at 6, so the menu is not
  // replaced again.
  EXPECT_FALSE(form_->StartTimer().isActive());
  EXPECT_EQ(form_->StartCounter(), 6);
}

TEST_F(MainWindow, ArchiveDeleteAsksFirst) {
  form_->CornerDiagnosticClick();
  QTest::mouseClick(data().ArchiveBtn, Qt::LeftButton);
  form_->CornerArchiveClick();
  ASSERT_EQ(dm_->TblItem().RecordCount(), 1u);
  bool answer = false;
  // The callback takes the place of the question shown to the user and reads answer by reference,
  // so setting it to true below changes the next reply.
  form_->workflow().SetDeleteConfirmation([&](std::string_view) { return answer; });
  // Saying no is not an error: the click still succeeds and the record stays.
  ASSERT_EQ(form_->workflow().NavigatorClick(NavButton::kDelete).ok(), true);
  EXPECT_EQ(dm_->TblItem().RecordCount(), 1u);
  answer = true;
  ASSERT_TRUE(form_->workflow().NavigatorClick(NavButton::kDelete).ok());
  EXPECT_EQ(dm_->TblItem().RecordCount(), 0u);
}

}  // namespace
}  // namespace vantora::shell
