// The report from the desktop: the print preview has as many pages as the PDF, a report is saved
// as PDF, and the laboratory settings dialog writes what was typed into the settings file.
#include "shell/pages/report_printing.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStatusBar>
#include <QTimer>
#include <cstdlib>

#include "shell/pages/data_page.h"
#include "shell/pages/report_menu.h"
#include "shell/pages/settings_dialog.h"
#include "shell/pages/work_area.h"
#include "shell/qt_convert.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace vantora::shell {
namespace {

class ReportPrinting : public WindowFixture {
 protected:
  void SetUp() override {
    // The settings of this test only.
    ::setenv("VANTORA_SETTINGS", (settings_dir_ / "lab.toml").c_str(), 1);
    // The variable is set before the base SetUp, so whatever that SetUp builds and reads from
    // VANTORA_SETTINGS sees this test's own file inside settings_dir_ rather than a shared one.
    WindowFixture::SetUp();
  }
  void TearDown() override {
    // The base fixture is torn down first, so the window keeps the test's settings path until it
    // is gone; only then is the variable removed, and the next test's SetUp sets it again.
    WindowFixture::TearDown();
    ::unsetenv("VANTORA_SETTINGS");
  }
  // An own case with a comment long enough for a second page, or none.
  void EnterCase(bool long_comment) {
    // Opens a new own-entry case in the window; the fields below are written straight into the
    // current record of the item table.
    form_->CornerDiagnosticClick();
    ItemTable& t = dm_->TblItem();
    ASSERT_TRUE(t.SetField("NAME", std::string("Anna Beispiel")).ok());
    ASSERT_TRUE(t.SetField("ALB_C", 250.0).ok());
    ASSERT_TRUE(t.SetField("ALB_S", 40.0).ok());
    std::string comment;
    // Sixty lines when a long comment is asked for; otherwise the loop never runs and the comment
    // stays empty.
    for (int i = 0; long_comment && i < 60; ++i) comment += "A line of the integrated comment.\n";
    // The field is written in both cases, so each call replaces whatever comment the record had
    // before.
    ASSERT_TRUE(t.SetField("REPORT_COMMENT", comment).ok());
  }

  // Holds lab.toml and every PDF the tests write, so nothing lands outside the temporary folder.
  test_support::TempDir settings_dir_;
};

TEST_F(ReportPrinting, PreviewHasThePagesOfThePdf) {
  // Runs the short case first and the long one second; each pass enters its own case and cancels
  // it at the end.
  for (bool long_comment : {false, true}) {
    SCOPED_TRACE(long_comment ? "two pages" : "one page");
    EnterCase(long_comment);
    Result<ReportModelOptions> options =
        DesktopReportOptions(dm_->TblItem(), dm_->TblItem().Current());
    ASSERT_TRUE(options.ok()) << options.error().message;
    const Record& r = dm_->TblItem().Current();
    // The layout takes a span of records, here just the current one, with the options the desktop
    // would use.
    Result<ReportPages> pages = LayoutReport(std::span<const Record>(&r, 1), options.value());
    ASSERT_TRUE(pages.ok());
    // Sixty comment lines push the layout onto a second page; without them one page holds the
    // whole report.
    EXPECT_EQ(pages.value().size(), long_comment ? 2u : 1u);

    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The printer writes into a PDF file in the temporary folder, so the preview renders against a
    // file rather than a real device.
    printer.setOutputFileName(QString::fromStdString((settings_dir_ / "preview.pdf").string()));
    QPrintPreviewWidget preview(&printer);
    Status painted = OkStatus();
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                     [&](QPrinter* p) { painted = PaintReport(*p, pages.value()); });
    preview.updatePreview();
    EXPECT_TRUE(painted.ok()) << painted.error().message;
    // The preview's page count must equal the layout's, so the preview and the saved PDF cannot
    // disagree on pagination.
    EXPECT_EQ(preview.pageCount(), static_cast<int>(pages.value().size()));

    const auto pdf = settings_dir_ / "saved.pdf";
    // Starts as true so that the check below proves SaveReportPdf actively reports that no letters
    // were missing.
    bool letters_missing = true;
    ASSERT_TRUE(SaveReportPdf(dm_->TblItem(), pdf, &letters_missing).ok());
    // rfind at position 0 returns 0 only when the file begins with the PDF header.
    EXPECT_EQ(test_support::ReadBytes(pdf).rfind("%PDF-", 0), 0u);
    EXPECT_FALSE(letters_missing);
    // Drops the unsaved case so the next pass starts from a fresh entry.
    dm_->TblItem().Cancel();
  }
}

// A letter no font has (one of the private use area) prints as a box; saving says so, so that
// the menu can tell the user.
TEST_F(ReportPrinting, SavedPdfSaysWhenALetterHasNoFont) {
  EnterCase(false);
  ASSERT_TRUE(dm_->TblItem().SetField("NAME", std::string("Anna \xF4\x8F\xBF\xBD")).ok());
  // Starts as false so that only SaveReportPdf can make the check below pass.
  bool letters_missing = false;
  ASSERT_TRUE(SaveReportPdf(dm_->TblItem(), settings_dir_ / "odd.pdf", &letters_missing).ok());
  EXPECT_TRUE(letters_missing);
  dm_->TblItem().Cancel();
}

TEST_F(ReportPrinting, SettingsDialogWritesWhatWasTyped) {
  LabSettings with_notes = DefaultLabSettings();
  // Two notes are present before the dialog opens, so its method boxes are filled from them.
  with_notes.method_notes = {{"albumin", "Nephelometry"}, {"ocb", "Isoelectric focusing"}};
  SettingsDialog dialog(with_notes);
  dialog.findChild<QLineEdit*>("LabName")->setText("Neurochemistry Lab \"Nord\"");
  dialog.findChild<QLineEdit*>("LabAccreditation")->setText("ISO 15189");
  // A note changed, one cleared, one added; the others stay as the file had them.
  auto* albumin = dialog.findChild<QLineEdit*>("Method_albumin");
  ASSERT_NE(albumin, nullptr);
  EXPECT_EQ(albumin->text(), "Nephelometry");
  // The spaces around the text are typed on purpose; the expected map below holds the trimmed
  // text.
  albumin->setText("  Nephelometry, BN ProSpec ");
  // A cleared box removes its note entirely: "ocb" is absent from the expected map, not stored as
  // an empty string.
  dialog.findChild<QLineEdit*>("Method_ocb")->clear();
  dialog.findChild<QLineEdit*>("Method_flc_kappa")->setText("Turbidimetry");
  // Settings() builds a LabSettings from what the boxes currently show.
  const LabSettings typed = dialog.Settings();
  EXPECT_EQ(typed.name, "Neurochemistry Lab \"Nord\"");
  const std::map<std::string, std::string> notes = {{"albumin", "Nephelometry, BN ProSpec"},
                                                    {"flc_kappa", "Turbidimetry"}};
  EXPECT_EQ(typed.method_notes, notes);
  ASSERT_TRUE(WriteLabSettings(DefaultSettingsPath(), typed).ok());
  Result<LabSettings> read = ReadLabSettings(DefaultSettingsPath(), false);
  ASSERT_TRUE(read.ok()) << read.error().message;
  // Writing and reading back must give exactly what the dialog returned, quotes in the laboratory
  // name included.
  EXPECT_EQ(read.value(), typed);
  // The desktop's report takes it.
  form_->CornerDiagnosticClick();
  Result<ReportModelOptions> options =
      DesktopReportOptions(dm_->TblItem(), dm_->TblItem().Current());
  ASSERT_TRUE(options.ok());
  // The accreditation reaches the report options from the file just written.
  EXPECT_EQ(options.value().lab.accreditation, "ISO 15189");
}

TEST_F(ReportPrinting, RulesChosenInTheSettingsGoIntoNewCasesAndOldCasesSaySo) {
  SettingsDialog dialog(DefaultLabSettings());
  auto* albumin = dialog.findChild<QComboBox*>("RuleAlbumin");
  auto* igg_index = dialog.findChild<QComboBox*>("RuleIggIndex");
  ASSERT_TRUE(albumin && igg_index);
  // The albumin combo starts on the default rule; its entries are matched by their data strings,
  // not by the text shown.
  EXPECT_EQ(albumin->currentData().toString(), "albumin=1994@1");
  // findData looks an entry up by its data string, so the selection does not depend on the
  // position of that entry in the list.
  albumin->setCurrentIndex(albumin->findData("albumin=2016@1"));
  igg_index->setCurrentIndex(igg_index->findData("igg_index=0.85@1"));
  const LabSettings lab2016 = dialog.Settings();
  // The rule text keeps a fixed order of five rules; only albumin and igg_index differ from the
  // defaults.
  EXPECT_EQ(RuleSetText(lab2016.rules),
            "albumin=2016@1 infant=steps@1 kappa=6.1@1 igg_index=0.85@1 ai=1.5@1");
  EXPECT_EQ(lab2016.igg_index.high, 0.85) << "the report's interval follows the rule";
  ReportMenu* menu = form_->findChild<ReportMenu*>();
  ASSERT_NE(menu, nullptr);
  // Writes the file and then emits the menu's signal, as the dialog's save would, so the window
  // picks up the new rules.
  auto save = [&](const LabSettings& lab) {
    ASSERT_TRUE(WriteLabSettings(DefaultSettingsPath(), lab).ok());
    emit menu->labSettingsSaved();
  };
  save(lab2016);

  // Age 60, QAlb 8.7: within the 2016 limit of 10.4, above the 1994 limit of 8.
  form_->CornerDiagnosticClick();
  // 348 / 40 gives the 8.7 quotient named above, which ALB_Q is then set to explicitly.
  ItemTable& t = dm_->TblItem();
  ASSERT_TRUE(t.SetField("AGE", std::int32_t{60}).ok());
  ASSERT_TRUE(t.SetField("ALB_C", 348.0).ok());
  ASSERT_TRUE(t.SetField("ALB_S", 40.0).ok());
  auto* note = form_->findChild<QLabel*>("LblRulesNote");
  ASSERT_NE(note, nullptr);
  // The note stays hidden while the case is being entered under the rules the laboratory has in
  // force.
  EXPECT_TRUE(note->isHidden()) << "the working record follows the laboratory's choice";
  ASSERT_TRUE(t.SetField("ALB_Q", 8.7).ok());
  EXPECT_EQ(form_->entry_state().alb_q_color, AlbColor::kBlack);
  // Storing the case also stores the rule text it was judged by in its RULES field.
  form_->ArchiveBtnClick();

  // The laboratory goes back to the defaults: the stored case keeps its rules and says so.
  save(DefaultLabSettings());
  form_->CornerArchiveClick();
  // The last record of the archive is the case stored just before.
  ASSERT_TRUE(form_->workflow().NavigatorClick(NavButton::kLast).ok());
  EXPECT_EQ(t.Current().Text(FieldIndex("RULES")), RuleSetText(lab2016.rules));
  // The colour follows the rules stored with the case: 8.7 is within 2016's 10.4, though above
  // 1994's 8.
  EXPECT_EQ(form_->entry_state().alb_q_color, AlbColor::kBlack) << "8.7 within 10.4 of 2016";
  EXPECT_FALSE(note->isHidden());
  EXPECT_TRUE(note->text().startsWith(
      "Evaluated with albumin=2016, igg_index=0.85; the current rules albumin=1994, "
      "igg_index=0.7 would give:"))
      << note->text().toStdString();
  Result<ReportModelOptions> options = DesktopReportOptions(t, t.Current());
  ASSERT_TRUE(options.ok());
  const ReportModel m = BuildReportModel(t.Current(), options.value());
  EXPECT_EQ(m.albumin.badge_text, "normal");
  // The printed report carries the same note the page shows.
  EXPECT_EQ(m.rules_note, note->text().toStdString());
}

TEST_F(ReportPrinting, ReleasedCaseIsReadOnlyAndAmendedAsANewVersion) {
  EnterCase(false);
  form_->ArchiveBtnClick();
  form_->CornerArchiveClick();
  ItemTable& t = dm_->TblItem();
  // The id is taken before releasing, so the amendment can be checked against it.
  const std::int32_t released_id = t.Current().Int(FieldIndex("ID"));
  Click("ValidateBtn");
  Click("ReleaseBtn");
  EXPECT_EQ(t.Current().Text(FieldIndex("REPORT_STATUS")), "released");
  // A released record cannot be put into edit mode.
  EXPECT_FALSE(t.Edit().ok());
  // Amending opens a new own-entry record whose AMENDS_ID points at the released one.
  form_->Amend("albumin re-measured");
  EXPECT_EQ(form_->workflow().open_view(), WorkView::kOwnEntry);
  EXPECT_EQ(t.Current().Int(FieldIndex("AMENDS_ID")), released_id);
  ASSERT_TRUE(t.SetField("ALB_C", 300.0).ok());
  form_->ArchiveBtnClick();
  // The released report is kept as it was signed, as a replaced report.
  const std::optional<Record> kept = t.Find(released_id);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->Int(FieldIndex("Satzart")), 4);
  EXPECT_EQ(kept->Float(FieldIndex("ALB_C")), 250.0);
  // The amendment's report names the one it replaces, which stays reachable from it.
  form_->CornerArchiveClick();
  ASSERT_EQ(t.Current().Int(FieldIndex("AMENDS_ID")), released_id);
  Result<Record> replaced = ReplacedReportOf(t);
  ASSERT_TRUE(replaced.ok()) << replaced.error().message;
  EXPECT_EQ(replaced.value().Int(FieldIndex("ID")), released_id);
  Result<ReportModelOptions> options = DesktopReportOptions(t, t.Current());
  ASSERT_TRUE(options.ok());
  // The amendment's options mention the version it replaces, while the replaced report itself
  // names none.
  EXPECT_NE(options.value().amends.find("version 1"), std::string::npos) << options.value().amends;
  EXPECT_TRUE(DesktopReportOptions(t, replaced.value()).value().amends.empty());
}

// Typing into a validated report says, before the change, that it takes the validation back;
// the change stored, the report is a draft again.
TEST_F(ReportPrinting, AChangeToAValidatedReportMakesItADraftAgain) {
  EnterCase(false);
  form_->ArchiveBtnClick();
  form_->CornerArchiveClick();
  ItemTable& t = dm_->TblItem();
  DataPage& data = *form_->work_area()->data();
  Click("ValidateBtn");
  ASSERT_EQ(t.Current().Text(FieldIndex("REPORT_STATUS")), "validated");
  form_->work_area()->tabs()->setCurrentWidget(&data);
  data.PName->setFocus();
  // The warning appears while typing, before the edit is stored.
  QTest::keyClicks(data.PName, "X");
  EXPECT_EQ(form_->statusBar()->currentMessage(),
            "This report is validated; a change makes it a draft again, to be validated anew.");
  QTest::keyClick(data.PName, Qt::Key_Return);
  // Posting the edit is what reverts the status and clears who validated it.
  ASSERT_TRUE(form_->workflow().NavigatorClick(NavButton::kPost).ok());
  EXPECT_EQ(t.Current().Text(FieldIndex("NAME")), "Anna BeispielX");
  EXPECT_EQ(t.Current().Text(FieldIndex("REPORT_STATUS")), "draft");
  EXPECT_TRUE(t.Current().IsNull(FieldIndex("VALIDATED_BY")));
  EXPECT_EQ(data.ReportStatus->text(), "Draft, not yet validated");
}

TEST_F(ReportPrinting, TheCaseSaysWhereItsReportStandsAndAnAmendmentCanBeDiscarded) {
  EnterCase(false);
  DataPage& data = *form_->work_area()->data();
  EXPECT_EQ(data.ReportStatus->text(), "New case, not yet in the archive");
  form_->ArchiveBtnClick();
  form_->CornerArchiveClick();
  ItemTable& t = dm_->TblItem();
  const std::int32_t released_id = t.Current().Int(FieldIndex("ID"));
  EXPECT_EQ(data.ReportStatus->text(), "Draft, not yet validated");
  Click("ValidateBtn");
  Click("ReleaseBtn");
  EXPECT_FALSE(data.ReportStatus->isHidden());
  // The status line is built from the signer and the stored RELEASED_AT text.
  EXPECT_EQ(data.ReportStatus->text(),
            ToQString("Released by " + dm_->Signer() + " at " +
                      std::string(t.Current().Text(FieldIndex("RELEASED_AT")))));
  // Typing into the released report says why nothing happens.
  form_->work_area()->tabs()->setCurrentWidget(&data);
  data.PName->setFocus();
  QTest::keyClicks(data.PName, "X");
  EXPECT_EQ(form_->statusBar()->currentMessage(),
            "This report is released; amend it to change it.");
  // The typed X is refused, so the box still shows the released name.
  EXPECT_EQ(data.PName->text(), "Anna Beispiel");

  form_->Amend("albumin re-measured");
  EXPECT_FALSE(data.AmendmentBar->isHidden());
  // 101 is the case number the archive gave this case.
  EXPECT_TRUE(data.AmendmentNote->text().startsWith("Amendment of case 101 (released report of "))
      << data.AmendmentNote->text().toStdString();
  EXPECT_FALSE(data.DiscardAmendmentBtn->isHidden());
  EXPECT_EQ(data.ReportStatus->text(), "Amendment, not yet in the archive");

  // A second "Amend…" says what stands in the way before it asks for a reason.
  form_->CornerArchiveClick();
  EXPECT_TRUE(data.AmendmentBar->isHidden());
  bool asked = false;
  // The zero-delay timer runs as soon as events are processed, also inside a modal dialog's loop;
  // it rejects any visible input dialog and records that one was shown.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QInputDialog*>(w); dialog && dialog->isVisible()) {
        asked = true;
        dialog->reject();
      }
  });
  form_->AmendClick();
  QApplication::processEvents();
  // No dialog was seen, so the second amendment was stopped before asking for a reason.
  EXPECT_FALSE(asked);
  EXPECT_TRUE(form_->statusBar()->currentMessage().contains("\"Discard amendment\""))
      << form_->statusBar()->currentMessage().toStdString();

  form_->CornerDiagnosticClick();
  EXPECT_FALSE(data.AmendmentBar->isHidden());
  // Discarding clears the amendment link and the entries and leaves the released case untouched.
  form_->DiscardAmendment();
  EXPECT_TRUE(data.AmendmentBar->isHidden());
  EXPECT_TRUE(t.Current().IsNull(FieldIndex("AMENDS_ID")));
  EXPECT_TRUE(data.PName->text().isEmpty());
  EXPECT_EQ(t.Find(released_id)->Text(FieldIndex("REPORT_STATUS")), "released");
}

}  // namespace
}  // namespace vantora::shell
