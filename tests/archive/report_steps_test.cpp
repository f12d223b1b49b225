// The report's steps on an archived case: validate, release, and an amendment that keeps the
// released report as it was signed.
#include "archive/report_steps.h"

#include <gtest/gtest.h>

#include <memory>

#include "archive/Datenmodul.h"
#include "archive/workflow.h"
#include "archive_test_util.h"
#include "core/lab_fields.h"

namespace vantora {
namespace {

using testing_util::TempDir;

constexpr std::size_t kStatus = FieldIndex("REPORT_STATUS");
constexpr std::size_t kKind = FieldIndex("Satzart");
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kAlbC = FieldIndex("ALB_C");

class ReportStepsTest : public testing::Test {
 protected:
  void SetUp() override { Start(); }
  void Start() {
    dm_ = std::make_unique<Tdm>((dir_ / "ITEM.DB").string());
    IgnoreError(dm_->DataModuleCreate(), "a fresh archive");
    flow_ = std::make_unique<ArchiveWorkflow>(*dm_, st_);
    ASSERT_OK(flow_->PrepareAtStart());
  }
  // One archived case, open in the archive view.
  void ArchiveOne() {
    Record values;
    values.SetText(FieldIndex("NAME"), "Anna");
    values.SetFloat(kAlbC, 250);
    values.SetFloat(FieldIndex("ALB_S"), 40);
    ASSERT_TRUE(flow_->ArchiveCase(values).ok());
    ASSERT_OK(flow_->CornerArchiveClick());
  }
  ItemTable& t() { return dm_->TblItem(); }
  std::vector<Record> OfKind(std::int32_t kind) {
    std::vector<Record> out;
    t().ForEachRecord([&](const Record& r) {
      if (r.Int(kKind) == kind) out.push_back(r);
    });
    return out;
  }

  TempDir dir_;
  EntryState st_;
  std::unique_ptr<Tdm> dm_;
  std::unique_ptr<ArchiveWorkflow> flow_;
};

TEST_F(ReportStepsTest, DraftIsValidatedThenReleasedAndThenReadOnly) {
  ArchiveOne();
  EXPECT_EQ(ReportStatusOf(t().Current()), "draft");
  EXPECT_TRUE(flow_->view().report_buttons_visible);
  // Out of order: refused, nothing changed.
  EXPECT_FALSE(flow_->ReleaseClick().ok());
  ASSERT_OK(flow_->ValidateClick());
  EXPECT_EQ(t().Current().Text(kStatus), "validated");
  EXPECT_EQ(t().Current().Text(FieldIndex("VALIDATED_BY")), dm_->Signer());
  EXPECT_TRUE(ParseDateTime(t().Current().Text(FieldIndex("VALIDATED_AT"))).has_value());
  EXPECT_FALSE(flow_->ValidateClick().ok());
  ASSERT_OK(flow_->ReleaseClick());
  EXPECT_EQ(t().Current().Text(kStatus), "released");
  EXPECT_FALSE(t().Current().Text(FieldIndex("RELEASED_BY")).empty());
  // Signed: the values stay as they are, also after a restart.
  Status edit = t().Edit();
  ASSERT_FALSE(edit.ok());
  EXPECT_NE(edit.error().message.find("amend"), std::string::npos);
  // Nor deleted: the navigator says why without asking first.
  bool asked = false;
  flow_->SetDeleteConfirmation([&](std::string_view) { return asked = true; });
  const Status deleted = flow_->NavigatorClick(NavButton::kDelete);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().message,
            "This report is released; it cannot be deleted. Amend it to correct it.");
  EXPECT_FALSE(asked);
  EXPECT_FALSE(t().Delete().ok());
  EXPECT_EQ(t().RecordCount(), 1u);
  ASSERT_OK(dm_->DataModuleDestroy());
  Start();
  ASSERT_OK(flow_->CornerArchiveClick());
  EXPECT_EQ(t().Current().Text(kStatus), "released");
  EXPECT_FALSE(t().Edit().ok());
}

TEST_F(ReportStepsTest, AmendmentReplacesTheReleasedReportAndKeepsIt) {
  ArchiveOne();
  ASSERT_OK(flow_->ValidateClick());
  ASSERT_OK(flow_->ReleaseClick());
  const Record released = t().Current();
  EXPECT_FALSE(flow_->AmendClick("  ").ok());  // a reason is needed
  ASSERT_OK(flow_->AmendClick("albumin re-measured"));
  EXPECT_EQ(flow_->open_view(), WorkView::kOwnEntry);
  EXPECT_EQ(t().Current().Int(FieldIndex("AMENDS_ID")), released.Int(FieldIndex("ID")));
  EXPECT_EQ(t().Current().Int(FieldIndex("VERSION")), 2);
  EXPECT_EQ(t().Current().Text(FieldIndex("REPORT_COMMENT")), "Amended: albumin re-measured.");
  ASSERT_OK(t().SetField(kAlbC, 300.0));
  ASSERT_OK(flow_->ArchiveBtnClick());

  // The amendment is the archived case, under the same number; the released report is kept.
  const std::vector<Record> archived = OfKind(1);
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived[0].Int(kCaseNo), released.Int(kCaseNo));
  EXPECT_EQ(archived[0].Float(kAlbC), 300.0);
  EXPECT_EQ(ReportStatusOf(archived[0]), "draft");
  const std::vector<Record> replaced = OfKind(kReplacedKind);
  ASSERT_EQ(replaced.size(), 1u);
  Record expected = released;
  expected.SetInt(kKind, kReplacedKind);
  EXPECT_EQ(replaced[0], expected);

  // Released again, it is marked as an amendment.
  ASSERT_OK(flow_->CornerArchiveClick());
  ASSERT_OK(flow_->ValidateClick());
  ASSERT_OK(flow_->ReleaseClick());
  EXPECT_EQ(t().Current().Text(kStatus), "amended");
  // All of it is in the archive file, not only on screen.
  ASSERT_OK(dm_->DataModuleDestroy());
  Start();
  EXPECT_EQ(OfKind(1).size(), 1u);
  EXPECT_EQ(OfKind(kReplacedKind).size(), 1u);
}

TEST_F(ReportStepsTest, AmendmentIsRefusedWhereItWouldLoseSomething) {
  ArchiveOne();
  // Not released yet.
  EXPECT_FALSE(flow_->AmendClick("typo").ok());
  ASSERT_OK(flow_->ValidateClick());
  ASSERT_OK(flow_->ReleaseClick());
  // The working record holds a case of its own.
  ASSERT_OK(flow_->CornerDiagnosticClick());
  ASSERT_OK(t().SetField(kAlbC, 111.0));
  ASSERT_OK(flow_->CornerArchiveClick());
  // Refused before the reason is asked, and by "Amend…" itself.
  EXPECT_FALSE(flow_->AmendAllowed().ok());
  const Status refused = flow_->AmendClick("typo");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("working record"), std::string::npos);
  ASSERT_OK(flow_->CornerDiagnosticClick());
  EXPECT_EQ(t().Current().Float(kAlbC), 111.0);
}

TEST_F(ReportStepsTest, AnAmendmentWaitingSaysSoAndCanBeDiscarded) {
  ArchiveOne();
  EXPECT_EQ(flow_->ReportStatusLine(), "Draft, not yet validated");
  ASSERT_OK(flow_->ValidateClick());
  ASSERT_OK(flow_->ReleaseClick());
  const Record released = t().Current();
  const std::string at(released.Text(FieldIndex("RELEASED_AT")));
  EXPECT_EQ(flow_->ReportStatusLine(), "Released by " + dm_->Signer() + " at " + at);
  EXPECT_EQ(flow_->AmendmentNote(), "");
  ASSERT_OK(flow_->AmendAllowed());
  ASSERT_OK(flow_->AmendClick("albumin re-measured"));
  const std::string case_no = std::to_string(released.Int(kCaseNo));
  EXPECT_EQ(flow_->AmendmentNote(),
            "Amendment of case " + case_no + " (released report of " + at +
                ", version 1): correct the values and save them to the archive, or discard the "
                "amendment.");
  EXPECT_EQ(flow_->ReportStatusLine(), "Amendment, not yet in the archive");

  // Stored as the working record when the view changes; a second amendment is refused before
  // its reason is asked, naming the way out.
  ASSERT_OK(flow_->CornerArchiveClick());
  const Status refused = flow_->AmendAllowed();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("amendment of case " + case_no), std::string::npos)
      << refused.error().message;
  EXPECT_NE(refused.error().message.find("\"Discard amendment\""), std::string::npos);

  // Discarded: a new, empty case; the released report as it was signed.
  ASSERT_OK(flow_->CornerDiagnosticClick());
  ASSERT_OK(flow_->DiscardAmendment());
  EXPECT_EQ(flow_->open_view(), WorkView::kOwnEntry);
  EXPECT_TRUE(t().Current().IsNull(FieldIndex("AMENDS_ID")));
  EXPECT_TRUE(t().Current().IsNull(kAlbC));
  EXPECT_EQ(flow_->AmendmentNote(), "");
  EXPECT_FALSE(flow_->DiscardAmendment().ok());
  EXPECT_FALSE(flow_->WorkingRecordHoldsEntries());
  ASSERT_EQ(OfKind(1).size(), 1u);
  EXPECT_EQ(OfKind(1)[0], released);
  EXPECT_TRUE(OfKind(kReplacedKind).empty());
  ASSERT_OK(flow_->CornerArchiveClick());
  ASSERT_OK(flow_->AmendAllowed());
}

TEST_F(ReportStepsTest, AmendmentOfAReportSomeoneElseReplacedIsRefusedAndKeepsEntries) {
  ArchiveOne();
  ASSERT_OK(flow_->ValidateClick());
  ASSERT_OK(flow_->ReleaseClick());
  ASSERT_OK(flow_->AmendClick("first"));
  ASSERT_OK(t().SetField(kAlbC, 300.0));
  {
    // Another workstation amends the same report first.
    EntryState st;
    Tdm other((dir_ / "ITEM.DB").string());
    ASSERT_OK(other.DataModuleCreate());
    ArchiveWorkflow other_flow(other, st);
    ASSERT_OK(other_flow.CornerArchiveClick());
    ASSERT_OK(other_flow.AmendClick("second"));
    ASSERT_OK(other_flow.ArchiveBtnClick());
  }
  const Status refused = flow_->ArchiveBtnClick();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::kConflict) << refused.error().message;
  EXPECT_TRUE(t().IsEditing());
  EXPECT_EQ(t().Current().Float(kAlbC), 300.0);
}

// The laboratory's default comment, which the draft's report shows, is validated with the case;
// a comment of its own stays.
TEST_F(ReportStepsTest, ValidationKeepsTheDefaultCommentInTheCase) {
  ArchiveOne();
  ASSERT_OK(flow_->ValidateClick("Findings discussed with the ward."));
  EXPECT_EQ(t().Current().Text(FieldIndex("REPORT_COMMENT")), "Findings discussed with the ward.");
  ArchiveOne();
  ASSERT_OK(t().Edit());
  ASSERT_OK(t().SetField(FieldIndex("REPORT_COMMENT"), std::string("Own words.")));
  ASSERT_OK(t().Post());
  ASSERT_OK(flow_->ValidateClick("Findings discussed with the ward."));
  EXPECT_EQ(t().Current().Text(FieldIndex("REPORT_COMMENT")), "Own words.");
}

TEST_F(ReportStepsTest, AChangeToAValidatedReportTakesItsValidationBack) {
  ArchiveOne();
  ASSERT_OK(flow_->ValidateClick());
  const Record validated = t().Current();
  // Posted without a change of value: the validation stands.
  ASSERT_OK(t().Edit());
  ASSERT_OK(t().SetField(kAlbC, 250.0));
  ASSERT_OK(t().Post());
  EXPECT_FALSE(t().ValidationTakenBack());
  EXPECT_EQ(t().Current(), validated);
  // A changed value, or a changed comment, is no longer what the validation saw.
  for (const auto& [field, value] : {std::pair<std::size_t, FieldValue>{kAlbC, 999.0},
                                     {FieldIndex("REPORT_COMMENT"), std::string("later note")}}) {
    SCOPED_TRACE(kFields[field].name);
    if (ReportStatusOf(t().Current()) == "draft") ASSERT_OK(flow_->ValidateClick());
    ASSERT_OK(t().Edit());
    ASSERT_OK(t().SetField(field, value));
    ASSERT_OK(t().Post());
    EXPECT_TRUE(t().ValidationTakenBack());
    EXPECT_EQ(ReportStatusOf(t().Current()), "draft");
    EXPECT_TRUE(t().Current().IsNull(FieldIndex("VALIDATED_BY")));
    EXPECT_TRUE(t().Current().IsNull(FieldIndex("VALIDATED_AT")));
    EXPECT_EQ(t().Current().Value(field), value);
    EXPECT_FALSE(flow_->ReleaseClick().ok());
  }
  // So the archive keeps it.
  ASSERT_OK(dm_->DataModuleDestroy());
  Start();
  ASSERT_OK(flow_->CornerArchiveClick());
  EXPECT_EQ(ReportStatusOf(t().Current()), "draft");
  EXPECT_EQ(t().Current().Float(kAlbC), 999.0);
}

TEST_F(ReportStepsTest, AnAmendmentCarriesTheReleasedCommentWholeOrIsRefused) {
  const std::string comment(1900, 'c');
  // "Amended: " + reason + ". " + comment: 89 characters are left for the reason.
  const struct {
    std::string comment;
    std::string reason;
    const char* refusal;  // nullptr: made
  } kCases[] = {
      {comment, std::string(89, 'r'), nullptr},
      {comment, std::string(90, 'r'), "give a reason of at most 89 characters"},
      {std::string(2000, 'c'), "typo", "leaves no room for the reason"},
      {"", std::string(1990, 'r'), nullptr},
      {"", std::string(1991, 'r'), "give a reason of at most 1990 characters"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reason.size());
    Record released;
    released.SetText(FieldIndex("REPORT_STATUS"), "released");
    released.SetInt(FieldIndex("ID"), 7);
    if (!c.comment.empty()) released.SetText(FieldIndex("REPORT_COMMENT"), c.comment);
    const Result<Record> amendment = AmendmentOf(released, c.reason);
    if (c.refusal) {
      ASSERT_FALSE(amendment.ok());
      EXPECT_NE(amendment.error().message.find(c.refusal), std::string::npos)
          << amendment.error().message;
      continue;
    }
    ASSERT_TRUE(amendment.ok()) << amendment.error().message;
    const std::string_view text = amendment.value().Text(FieldIndex("REPORT_COMMENT"));
    EXPECT_EQ(text.substr(0, 9 + c.reason.size() + 1), "Amended: " + c.reason + ".");
    EXPECT_TRUE(text.ends_with(c.comment));
    EXPECT_EQ(text.size(), 2000u);
  }
}

}  // namespace
}  // namespace vantora
