// The sample boxes of the page "CSF Data": dates and date-times in the laboratory's forms are
// stored in one form, a wrong one is refused and what was stored comes back, and an infant's
// exact age from birth and puncture colours the albumin quotient by the infant's limit.
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <string>

#include "shell/number_box.h"
#include "shell/pages/data_page.h"
#include "shell/pages/work_area.h"
#include "support/window_fixture.h"

namespace vantora::shell {
namespace {

class SampleFields : public WindowFixture {
 protected:
  template <class Box>
  void Type(Box* box, const QString& text) {
    box->setFocus();
    QApplication::processEvents();
    box->selectAll();
    QTest::keyClicks(box, text);
    MenueBtn()->setFocus();  // leave the box
    QApplication::processEvents();
  }
  DataPage& data() { return *form_->work_area()->data(); }
  const Record& rec() { return dm_->TblItem().Current(); }
};

TEST_F(SampleFields, LaboratoryFormsAreStoredInOneForm) {
  form_->CornerDiagnosticClick();
  const struct {
    QLineEdit* DataPage::*box;
    const char* typed;
    const char* field;
    const char* stored;   // as the record holds it
    const char* refusal;  // the message of a refused text, which stays in its box to be corrected
  } cases[] = {
      {&DataPage::PunctureAt, "12.12.2026 09:30", "PUNCTURE_AT", "2026-12-12 09:30", nullptr},
      {&DataPage::SerumAt, "2026-12-12T08:05", "SERUM_AT", "2026-12-12 08:05", nullptr},
      {&DataPage::Sex, "F", "SEX", "f", nullptr},
      {&DataPage::SampleNo, "L-2026-0042", "SAMPLE_NO", "L-2026-0042", nullptr},
      {&DataPage::PunctureAt, "12.13.2026 09:30", "PUNCTURE_AT", "2026-12-12 09:30",
       "Puncture: \"12.13.2026 09:30\" is not a date and time written YYYY-MM-DD HH:MM or "
       "DD.MM.YYYY HH:MM."},
      {&DataPage::Sex, "female", "SEX", "f", "Sex: \"female\" is not a sex written f, m or x."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QLineEdit* box = data().*c.box;
    Type(box, c.typed);
    EXPECT_EQ(rec().Text(*FindField(c.field)), c.stored);
    if (!c.refusal) {
      EXPECT_EQ(box->text().toStdString(), c.stored);  // the box shows what is stored
      continue;
    }
    EXPECT_EQ(form_->statusBar()->currentMessage().toStdString(), c.refusal);
    EXPECT_EQ(box->text().toStdString(), c.typed);
    EXPECT_TRUE(box->property("refused").toBool());
    // Kept while other boxes are filled in, gone once it is corrected.
    Type(data().Requester, QString("Dr. ") + c.typed);
    EXPECT_EQ(box->text().toStdString(), c.typed);
    Type(box, c.stored);
    EXPECT_EQ(box->text().toStdString(), c.stored);
    EXPECT_FALSE(box->property("refused").toBool());
  }
  Type(data().Born, "13.13.2026");
  EXPECT_EQ(form_->statusBar()->currentMessage(),
            "Born: \"13.13.2026\" is not a date written YYYY-MM-DD or DD.MM.YYYY.");
  EXPECT_EQ(data().Born->text(), "13.13.2026");
  Type(data().Born, "01.08.2026");
  ASSERT_TRUE(rec().DateValue(FieldIndex("Geburtsdatum")).has_value());
  EXPECT_EQ(FormatDate(*rec().DateValue(FieldIndex("Geburtsdatum"))), "2026-08-01");
}

TEST_F(SampleFields, TheBandPatternIsOneToFiveAndNothingElse) {
  form_->CornerDiagnosticClick();
  NumberBox* box = data().OcbType;
  const struct {
    const char* typed;
    const char* shown;  // what the box shows afterwards
    int stored;         // OCB_TYPE; 0: empty
  } cases[] = {
      {"7", "", 0},     // refused: the box stays empty
      {"0", "", 0},     // refused: no pattern 0
      {"3", "3", 3},    // taken
      {"7", "3", 3},    // refused: 3 stays
      {"0", "3", 3},    // refused: 3 stays
      {"2.5", "3", 3},  // refused: patterns are whole numbers
      {"5", "5", 5},    // taken
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    form_->statusBar()->clearMessage();
    Type(box, c.typed);
    EXPECT_EQ(box->text().toStdString(), c.shown);
    if (c.stored)
      EXPECT_EQ(rec().Int(FieldIndex("OCB_TYPE")), c.stored);
    else
      EXPECT_TRUE(rec().IsNull(FieldIndex("OCB_TYPE")));
    if (std::string(c.typed) != c.shown) {
      EXPECT_EQ(form_->statusBar()->currentMessage(),
                QString("'%1' is not an oligoclonal-band pattern from 1 to 5.").arg(c.typed));
    }
  }
}

TEST_F(SampleFields, AnInfantsAlbuminQuotientIsJudgedByTheInfantsLimit) {
  form_->CornerDiagnosticClick();
  // 0.36 years at the puncture: the limit is 10, where a whole-year age of 0 gives none.
  Type(data().Born, "2026-08-01");
  Type(data().PunctureAt, "2026-12-12 09:30");
  Type(data().Row(EntryRow::kAlb).c, "330");
  Type(data().Row(EntryRow::kAlb).s, "30");
  EXPECT_DOUBLE_EQ(rec().Float(FieldIndex("ALB_Q")), 11);
  EXPECT_EQ(form_->entry_state().alb_q_color, AlbColor::kRed);
  Type(data().Row(EntryRow::kAlb).c, "270");
  EXPECT_EQ(form_->entry_state().alb_q_color, AlbColor::kBlack);
}

TEST_F(SampleFields, HintsAppearBesideTheValuesAndGoWhenAllIsWell) {
  form_->CornerDiagnosticClick();
  EXPECT_FALSE(data().Hints->isVisible());  // nothing entered, nothing to check
  Type(data().Row(EntryRow::kAlb).c, "300");
  Type(data().Row(EntryRow::kAlb).s, "40");
  Type(data().PunctureAt, "2026-12-12 09:30");
  Type(data().CsfEry, "5000");
  EXPECT_TRUE(data().Hints->isVisible());
  EXPECT_TRUE(data().Hints->text().contains("blood in the CSF"))
      << data().Hints->text().toStdString();
  Type(data().CsfEry, "10");
  EXPECT_FALSE(data().Hints->isVisible()) << data().Hints->text().toStdString();
}

}  // namespace
}  // namespace vantora::shell
