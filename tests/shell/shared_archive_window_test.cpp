// The main window beside other writers of its archive: cases the command line stores while the
// window is open appear in its archive view, the window's own case gets the next free number,
// and a store refused because someone else changed the case says so in a message box and keeps
// what was typed.
#include <QMessageBox>
#include <QStatusBar>
#include <set>

#include "support/cli_runner.h"
#include "support/window_fixture.h"

namespace vantora::shell {
namespace {

using SharedArchiveWindowTest = WindowFixture;

constexpr std::size_t kName = FieldIndex("NAME");
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");

TEST_F(SharedArchiveWindowTest, CasesStoredBesideTheWindowAppearAndNothingIsNumberedTwice) {
  form_->CornerDiagnosticClick();
  ASSERT_TRUE(dm_->TblItem().SetField(kName, std::string("window case")).ok());
  test_support::CliRunner cli(dir_.path().toStdString(), VANTORA_CLI);
  const test_support::CliRun added =
      cli.Run("archive add ITEM.DB -", "NAME,AGE\ncli one,40\ncli two,50\ncli three,60\n");
  ASSERT_EQ(added.exit, 0) << added.err;

  form_->ArchiveBtnClick();
  // The number the database gave, not one counted in the window.
  EXPECT_EQ(form_->statusBar()->currentMessage().toStdString(),
            "Saved to the archive as case no. 103.");
  form_->CornerArchiveClick();
  form_->RefreshArchive();
  ItemTable& t = dm_->TblItem();
  ASSERT_EQ(t.RecordCount(), 4u);
  std::set<std::int32_t> numbers;
  bool window_case = false;
  t.ForEachRecord([&](const Record& r) {
    if (r.Int(FieldIndex("Satzart")) != 1) return;
    numbers.insert(r.Int(kCaseNo));
    window_case = window_case || r.Text(kName) == "window case";
  });
  EXPECT_EQ(numbers, (std::set<std::int32_t>{100, 101, 102, 103}));
  EXPECT_TRUE(window_case);
}

TEST_F(SharedArchiveWindowTest, RefusedStoreIsSaidInABoxAndTheEntriesStay) {
  form_->CornerDiagnosticClick();
  ASSERT_TRUE(dm_->TblItem().SetField(kName, std::string("Case A")).ok());
  form_->ArchiveBtnClick();
  form_->CornerArchiveClick();
  {
    Tdm other;  // another program on the same file
    ASSERT_TRUE(other.DataModuleCreate().ok());
    ASSERT_TRUE(other.TblItem().SetFiltered(false).ok());
    ASSERT_TRUE(other.TblItem().Locate(form_->workflow().LastArchived()).value());
    ASSERT_TRUE(other.TblItem().Edit().ok());
    ASSERT_TRUE(other.TblItem().SetField("ALB_C", 310.0).ok());
    ASSERT_TRUE(other.TblItem().Post().ok());
  }
  ItemTable& t = dm_->TblItem();
  ASSERT_TRUE(t.Edit().ok());
  ASSERT_TRUE(t.SetField("ALB_C", 295.0).ok());
  form_->CornerDiagnosticClick();  // leaving the view stores the edit
  auto* box = form_->findChild<QMessageBox*>("StoreRefused");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains("was changed by")) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains("Your entries stay on screen"));
  EXPECT_TRUE(t.IsEditing());
  EXPECT_EQ(t.Current().Float(FieldIndex("ALB_C")), 295.0);
}

}  // namespace
}  // namespace vantora::shell
