// The views of the work area as a user goes through them: first start, the examples, own entry,
// "Save to Archive", the archive with its navigator, restarts, and a second program archiving
// cases on the same file.
#include "archive/workflow.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/report_steps.h"
#include "archive_test_util.h"
#include "core/lab_fields.h"
#include "core/rule_sets.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing_util::TempDir;
using testing_util::WriteBytes;

class WorkflowTest : public testing::Test {
 protected:
  ~WorkflowTest() override { Exit(); }

  // Program start: the data module, then the main window's archive steps.
  void Start(Tdm::OnTrouble on_trouble = Tdm::OnTrouble::kKeepRunning) {
    Exit();
    dm_ = std::make_unique<Tdm>(dir_ / "ITEM.DB", on_trouble);
    start_status_ = dm_->DataModuleCreate();
    flow_ = std::make_unique<ArchiveWorkflow>(*dm_, st_);
    prepare_status_ = flow_->PrepareAtStart();
  }
  // Program end: windows first, the data module last.
  void Exit() {
    flow_.reset();
    if (dm_) EXPECT_OK(dm_->DataModuleDestroy());
    dm_.reset();
  }
  ItemTable& table() { return dm_->TblItem(); }
  const Record& current() { return table().Current(); }

  // Number of stored records of each kind (0 for an empty Satzart).
  std::map<int, int> Kinds() {
    std::map<int, int> kinds;
    table().ForEachRecord([&](const Record& r) { ++kinds[r.Int("Satzart")]; });
    return kinds;
  }
  // (ID, CSF_ITEM_ID) of the records in the current view, in view order.
  std::vector<std::pair<int, int>> View() {
    std::vector<std::pair<int, int>> out;
    EXPECT_OK(table().First());
    for (std::size_t i = 0; i < table().RecordCount(); ++i) {
      out.emplace_back(current().Int("ID"), current().Int("CSF_ITEM_ID"));
      EXPECT_OK(table().Next());
    }
    return out;
  }
  // The stored example with this case number.
  Record Example(int number) {
    Record out;
    bool found = false;
    table().ForEachRecord([&](const Record& r) {
      if (!found && r.Int("Satzart") == 2 && r.Int("CSF_ITEM_ID") == number) {
        out = r;
        found = true;
      }
    });
    EXPECT_TRUE(found) << "no example " << number;
    return out;
  }
  // Types a value into the current record as a bound control does: editing starts by itself.
  void Type(std::string_view field, FieldValue value) {
    if (!table().IsEditing()) ASSERT_OK(table().Edit());
    ASSERT_OK(table().SetField(field, value));
  }

  TempDir dir_;
  std::unique_ptr<Tdm> dm_;
  EntryState st_;
  std::unique_ptr<ArchiveWorkflow> flow_;
  Status start_status_ = OkStatus();
  Status prepare_status_ = OkStatus();
};

// --- First start and the examples -----------------------------------------------------------

TEST_F(WorkflowTest, FirstStartWritesFiveExamplesAndNumberingStartsAt100) {
  Start();
  ASSERT_OK(start_status_);
  ASSERT_OK(prepare_status_);
  EXPECT_EQ(table().TotalCount(), 5u);
  for (int id = 1; id <= 5; ++id) {
    SCOPED_TRACE(id);
    std::optional<Record> r = table().Find(id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Int("Satzart"), 2);
    EXPECT_EQ(r->Int("CSF_ITEM_ID"), id);
    EXPECT_EQ(r->Text("NAME"), kExampleCases[id - 1].W_Name);
  }
  EXPECT_FALSE(table().Filtered());
  EXPECT_EQ(table().State(), EditState::kBrowse);
  EXPECT_EQ(current().Int("ID"), 1);
  EXPECT_TRUE(st_.recalc_erlaubt);
  EXPECT_EQ(flow_->LastID(), 99);
  EXPECT_EQ(flow_->get_NextID(), 100);
  EXPECT_EQ(flow_->Bsp_arr()[2].W_Name, "Bacterial Meningitis");
  EXPECT_TRUE(flow_->Bsp_arr()[5].W_Name.empty());
}

// Expected values: the quotient rules applied to the table of examples by hand.
struct ExampleCase {
  int number;
  double alb_q;   // (Round(C * 100) div Round(S * 10)) / 10
  double iga_q;   // Round(C / S * 10) / 10, the typed 2.1 of example 1 is replaced
  double igm_q;   // same; the typed 2.5 of example 2 is replaced
  double flck_q;  // Round(C * 1000 / S * 10) / 10
  int cells, tp, age;
  double lactat;
  double bor_igg, bor_igm;
};
constexpr ExampleCase kExampleValues[] = {
    {1, 4.8, 1.2, 0.4, 9.1, 3, 380, 60, 1.5, 0, 0},
    {2, 14.6, 1.6, 0.6, 19.0, 4, 850, 60, 1.8, 0, 0},
    {3, 14.6, 4.8, 1.8, 19.0, 1500, 900, 60, 4.8, 0, 0},  // not the 7.6 of the table
    {4, 6.6, 5.2, 5.0, 30.0, 15, 400, 40, 2.5, 8, 25},
    {5, 4.8, 1.2, 0.4, 605.0, 5, 300, 50, 1.8, 0, 0},
};

TEST_F(WorkflowTest, ExampleValuesAreWrittenAndTheirQuotientsComputed) {
  Start();
  for (const ExampleCase& c : kExampleValues) {
    SCOPED_TRACE(c.number);
    const Record& r = Example(c.number);
    EXPECT_DOUBLE_EQ(r.Float("ALB_Q"), c.alb_q);
    EXPECT_DOUBLE_EQ(r.Float("IGA_Q"), c.iga_q);
    EXPECT_DOUBLE_EQ(r.Float("IGM_Q"), c.igm_q);
    EXPECT_DOUBLE_EQ(r.Float("FLCK_Q"), c.flck_q);
    EXPECT_EQ(r.Int("Cell_Count"), c.cells);
    EXPECT_EQ(r.Int("TP"), c.tp);
    EXPECT_EQ(r.Int("AGE"), c.age);
    EXPECT_EQ(r.Int("Abnahmeort"), 0);
    EXPECT_DOUBLE_EQ(r.Float("Lactat"), c.lactat);
    EXPECT_DOUBLE_EQ(r.Float("Borrelia_IgG_QSpec"), c.bor_igg);
    EXPECT_DOUBLE_EQ(r.Float("Borrelia_IgM_QSpec"), c.bor_igm);
    // A Borrelia QSpec of 0 yields no index.
    EXPECT_EQ(r.IsNull(FieldIndex("Borrelia_IgM_AI")), c.bor_igm == 0);
    EXPECT_GT(r.Float("IGG_LIM"), 0);
    EXPECT_GT(r.Float("MEASLES_AI"), 0);
    EXPECT_EQ(r.Float("CEA_C"), 0);
    EXPECT_FALSE(r.IsNull(FieldIndex("IGG_IF")));
    // The post defaults replace the build's remark texts.
    EXPECT_EQ(r.Text("BEM_1"), "_");
    EXPECT_EQ(r.Text("BEM_2"), "_");
    EXPECT_EQ(r.Text("BEM_3"), "  ");
    EXPECT_TRUE(r.IsNull(FieldIndex("EBV_QSpec")));
  }
}

TEST_F(WorkflowTest, SecondStartRewritesTheExamplesInPlace) {
  Start();
  ASSERT_OK(flow_->Show_Example(3, 0));
  Type("Cell_Count", std::int32_t{7});
  Type("EBV_QSpec", 3.3);
  ASSERT_OK(flow_->CornerArchiveClick());  // stores the change
  EXPECT_EQ(Example(3).Int("Cell_Count"), 7);
  Start();
  const Record& r = Example(3);
  EXPECT_EQ(r.Int("ID"), 3);
  EXPECT_EQ(r.Int("Cell_Count"), 1500);
  EXPECT_DOUBLE_EQ(r.Float("EBV_QSpec"), 3.3);  // a field the build does not write survives
  EXPECT_EQ(table().TotalCount(), 5u);
}

TEST_F(WorkflowTest, RecalcErlaubtIsOffWhileTheExamplesAreBuilt) {
  Start();
  std::vector<bool> seen;
  table().AddListener([&](TableEvent e) {
    if (e == TableEvent::kFieldsChanged) seen.push_back(st_.recalc_erlaubt);
  });
  ASSERT_OK(flow_->Init_Examples());
  ASSERT_FALSE(seen.empty());
  for (bool on : seen) EXPECT_FALSE(on);
  EXPECT_TRUE(st_.recalc_erlaubt);
}

TEST_F(WorkflowTest, RecalcErlaubtComesBackWhenTheBuildFails) {
  WriteBytes(dir_ / "ITEM.DB", "damaged");
  Start(Tdm::OnTrouble::kStop);  // nothing can be posted
  EXPECT_FALSE(start_status_.ok());
  EXPECT_FALSE(prepare_status_.ok());
  EXPECT_TRUE(st_.recalc_erlaubt);
  EXPECT_EQ(table().State(), EditState::kBrowse);
  EXPECT_FALSE(table().Filtered());
}

TEST_F(WorkflowTest, AnOwnCaseNumberedLikeAnExampleIsNotOverwritten) {
  {
    Tdm dm(dir_ / "ITEM.DB");
    ASSERT_OK(dm.DataModuleCreate());
    ASSERT_OK(dm.TblItem().Append());
    ASSERT_OK(dm.TblItem().SetField("Satzart", std::int32_t{1}));
    ASSERT_OK(dm.TblItem().SetField("CSF_ITEM_ID", std::int32_t{3}));
    ASSERT_OK(dm.TblItem().SetField("NAME", std::string("Meier")));
    ASSERT_OK(dm.TblItem().Post());
  }
  Start();
  EXPECT_EQ(table().Find(1)->Text("NAME"), "Meier");
  EXPECT_EQ(table().Find(1)->Int("Satzart"), 1);
  EXPECT_EQ(Example(3).Text("NAME"), "Bacterial Meningitis");
  EXPECT_EQ(Kinds(), (std::map<int, int>{{1, 1}, {2, 5}}));
}

// --- The example view
// -----------------------------------------------------------------------------

struct ExampleViewCase {
  const char* button;
  int record;  // case number of the current example
  bool daten, graphic, flck, antibody, comments;
  std::optional<CommentPage> comment;
  WorkPage active;
};
constexpr ExampleViewCase kExampleViews[] = {
    {"CornerButton7", 1, true, true, true, true, false, std::nullopt, WorkPage::kTabGraphic},
    {"CornerButton9", 2, true, true, false, false, true, CommentPage::kPageBloodCSFBarrier,
     WorkPage::kTabGraphic},
    {"CornerButton15", 3, true, true, true, true, false, std::nullopt, WorkPage::kTabGraphic},
    {"CornerButton11", 4, true, true, false, false, true, CommentPage::kPageImmunglobulin,
     WorkPage::kTabGraphic},
    {"CornerButton17", 4, true, false, false, true, false, std::nullopt,
     WorkPage::kTabAntibodyIndex},
    {"CornerButton13", 5, true, true, true, true, true, CommentPage::kPageIntrathealIgG,
     WorkPage::kTabGraphic},
    {"CornerButton19", 5, false, false, false, true, true, CommentPage::kPagePolyspecific,
     WorkPage::kTabAntibodyIndex},
    {"CornerButton37", 1, false, false, false, false, true, CommentPage::kPageBloodContamination,
     WorkPage::kTabComments},
    {"CornerButton38", 1, false, false, false, false, true, CommentPage::kPageDiff,
     WorkPage::kTabComments},
    {"CornerButton39", 1, false, false, false, false, true, CommentPage::kPageTraps,
     WorkPage::kTabComments},
};

TEST_F(WorkflowTest, EachExampleButtonShowsItsRecordPagesAndCommentary) {
  Start();
  ASSERT_OK(flow_->CornerDiagnosticClick());  // start from another view, with an edit pending
  for (const ExampleViewCase& c : kExampleViews) {
    SCOPED_TRACE(c.button);
    const ExampleButton* button = nullptr;
    for (const ExampleButton& b : kExampleButtons)
      if (b.button == c.button) button = &b;
    ASSERT_NE(button, nullptr);
    ASSERT_OK(flow_->Show_Example(button->example.typ, button->example.sub));
    const ViewState& v = flow_->view();
    EXPECT_EQ(current().Int("CSF_ITEM_ID"), c.record);
    EXPECT_EQ(table().State(), EditState::kBrowse);
    EXPECT_EQ(table().FilterText(), "Satzart = 2");
    EXPECT_TRUE(table().Filtered());
    EXPECT_EQ(v.WorkPageVisible(WorkPage::kTabDaten), c.daten);
    EXPECT_EQ(v.WorkPageVisible(WorkPage::kTabGraphic), c.graphic);
    EXPECT_EQ(v.WorkPageVisible(WorkPage::kTabFLCK), c.flck);
    EXPECT_EQ(v.WorkPageVisible(WorkPage::kTabAntibodyIndex), c.antibody);
    EXPECT_EQ(v.WorkPageVisible(WorkPage::kTabComments), c.comments);
    if (c.comment) {
      EXPECT_EQ(v.comment_page, c.comment);
    }
    EXPECT_EQ(v.active_work_page, c.active);
    EXPECT_FALSE(v.panel_ai_enabled);
    EXPECT_FALSE(v.archive_btn_visible);
    EXPECT_TRUE(v.navigator_visible);
    EXPECT_EQ(v.navigator_buttons, MakeNavButtons({NavButton::kFirst, NavButton::kPrior,
                                                   NavButton::kNext, NavButton::kLast}));
    EXPECT_EQ(flow_->open_view(), WorkView::kExamples);
    EXPECT_TRUE(v.work_area_active);
    EXPECT_EQ(table().RecordCount(), 5u);
  }
}

TEST_F(WorkflowTest, WorkPagesComeBackAndTheLastCommentaryStaysSelected) {
  Start();
  ASSERT_OK(flow_->Show_Example(2, 0));
  EXPECT_FALSE(flow_->view().WorkPageVisible(WorkPage::kTabFLCK));
  EXPECT_FALSE(flow_->view().WorkPageVisible(WorkPage::kTabAntibodyIndex));
  ASSERT_OK(flow_->Show_Example(4, 0));
  ASSERT_OK(flow_->Show_Example(1, 0));
  const ViewState& v = flow_->view();
  for (WorkPage p : {WorkPage::kTabDaten, WorkPage::kTabGraphic, WorkPage::kTabFLCK,
                     WorkPage::kTabAntibodyIndex})
    EXPECT_TRUE(v.WorkPageVisible(p));
  EXPECT_FALSE(v.WorkPageVisible(WorkPage::kTabComments));
  EXPECT_EQ(v.comment_page, CommentPage::kPageImmunglobulin);
}

TEST_F(WorkflowTest, AnExampleViewNoButtonUsesChangesNothing) {
  Start();
  ASSERT_OK(flow_->CornerArchiveClick());
  const ViewState before = flow_->view();
  EXPECT_FALSE(flow_->Show_Example(1, 1).ok());
  EXPECT_FALSE(flow_->Show_Example(6, 0).ok());
  EXPECT_EQ(flow_->view(), before);
  EXPECT_EQ(table().FilterText(), "Satzart = 1");
}

TEST_F(WorkflowTest, TheNavigatorWalksTheExamplesInIdOrder) {
  Start();
  ASSERT_OK(flow_->Show_Example(3, 0));
  ASSERT_OK(flow_->NavigatorClick(NavButton::kNext));
  EXPECT_EQ(current().Int("CSF_ITEM_ID"), 4);
  ASSERT_OK(flow_->NavigatorClick(NavButton::kLast));
  EXPECT_EQ(current().Int("CSF_ITEM_ID"), 5);
  ASSERT_OK(flow_->NavigatorClick(NavButton::kFirst));
  EXPECT_EQ(current().Int("CSF_ITEM_ID"), 1);
}

// --- Own entry, "Save to Archive" and the archive view ----------------------------------------

TEST_F(WorkflowTest, SaveToArchiveSequenceOnAFreshArchive) {
  Start();
  ASSERT_OK(flow_->CornerDiagnosticClick());
  EXPECT_EQ(table().State(), EditState::kInsert);
  EXPECT_EQ(current().Int("Satzart"), 3);
  EXPECT_EQ(current().Int("CSF_ITEM_ID"), 100);
  const ViewState& v = flow_->view();
  EXPECT_EQ(v.filter, "Satzart = 3");
  EXPECT_TRUE(v.panel_ai_enabled);
  EXPECT_TRUE(v.archive_btn_visible);
  EXPECT_FALSE(v.navigator_visible);
  EXPECT_FALSE(v.WorkPageVisible(WorkPage::kTabComments));
  EXPECT_EQ(v.active_work_page, WorkPage::kTabDaten);
  EXPECT_TRUE(v.work_area_active);

  // Nothing entered: an empty case is archived, named after the own-entry view's count + 1. The
  // archive gives it the next number where it is stored; the one the working record showed
  // counts as handed out.
  ASSERT_OK(flow_->ArchiveBtnClick());
  std::optional<Record> archived = table().Find(6);
  ASSERT_TRUE(archived.has_value());
  EXPECT_EQ(archived->Int("Satzart"), 1);
  EXPECT_EQ(archived->Int("CSF_ITEM_ID"), 101);
  EXPECT_EQ(archived->Text("NAME"), "1");
  // The next working record: new, empty, no number yet.
  EXPECT_EQ(table().State(), EditState::kInsert);
  EXPECT_EQ(current().Int("Satzart"), 3);
  EXPECT_TRUE(current().IsNull(FieldIndex("CSF_ITEM_ID")));
  EXPECT_TRUE(current().IsNull(FieldIndex("NAME")));
  EXPECT_TRUE(flow_->view().archive_btn_visible);

  // A second case, with values: the values go with it, none is carried into the next one.
  Type("ALB_C", 220.0);
  Type("ALB_S", 45.0);
  Type("NAME", std::string("Meier"));
  ASSERT_OK(flow_->ArchiveBtnClick());
  EXPECT_EQ(table().Find(7)->Int("CSF_ITEM_ID"), 102);
  EXPECT_DOUBLE_EQ(table().Find(7)->Float("ALB_Q"), 4.8);
  EXPECT_TRUE(current().IsNull(FieldIndex("ALB_C")));

  // The archive shows both, in the order they were first stored, the first in browse state.
  ASSERT_OK(flow_->CornerArchiveClick());
  EXPECT_EQ(View(), (std::vector<std::pair<int, int>>{{6, 101}, {7, 102}}));
  ASSERT_OK(table().First());
  EXPECT_EQ(table().State(), EditState::kBrowse);
  const ViewState& a = flow_->view();
  EXPECT_FALSE(a.archive_btn_visible);
  EXPECT_FALSE(a.panel_ai_enabled);
  EXPECT_TRUE(a.navigator_visible);
  EXPECT_EQ(a.navigator_buttons,
            MakeNavButtons({NavButton::kFirst, NavButton::kPrior, NavButton::kNext,
                            NavButton::kLast, NavButton::kDelete}));
  EXPECT_EQ(a.active_work_page, WorkPage::kTabGraphic);
  // The unnumbered working record was stored when the view changed.
  EXPECT_EQ(Kinds(), (std::map<int, int>{{1, 2}, {2, 5}, {3, 1}}));
}

TEST_F(WorkflowTest, TheWorkingRecordIsEditedAgainOnTheNextVisit) {
  Start();
  ASSERT_OK(flow_->CornerDiagnosticClick());
  Type("AGE", std::int32_t{45});
  ASSERT_OK(flow_->Show_Example(1, 0));  // stores the working record
  ASSERT_OK(flow_->CornerDiagnosticClick());
  EXPECT_EQ(table().State(), EditState::kEdit);
  EXPECT_EQ(current().Int("AGE"), 45);
  EXPECT_EQ(current().Int("CSF_ITEM_ID"), 100);
  EXPECT_EQ(flow_->LastID(), 100);
  // The own-entry view shows all four work pages again after an example hid some.
  ASSERT_OK(flow_->Show_Example(5, 2));
  ASSERT_OK(flow_->CornerDiagnosticClick());
  EXPECT_TRUE(flow_->view().WorkPageVisible(WorkPage::kTabGraphic));
  EXPECT_TRUE(flow_->view().WorkPageVisible(WorkPage::kTabDaten));
}

TEST_F(WorkflowTest, SaveToArchiveWorksOnlyInTheOwnEntryView) {
  Start();
  ASSERT_OK(flow_->CornerArchiveClick());
  EXPECT_FALSE(flow_->ArchiveBtnClick().ok());
  EXPECT_EQ(flow_->LastID(), 99);
  EXPECT_EQ(Kinds(), (std::map<int, int>{{2, 5}}));
}

TEST_F(WorkflowTest, AChangedArchivedCaseIsStoredAndRecomputedOnNext) {
  Start();
  ASSERT_OK(flow_->CornerDiagnosticClick());
  Type("ALB_C", 220.0);
  Type("ALB_S", 45.0);
  ASSERT_OK(flow_->ArchiveBtnClick());
  ASSERT_OK(flow_->ArchiveBtnClick());
  ASSERT_OK(flow_->CornerArchiveClick());
  Type("ALB_C", 350.0);
  Type("ALB_S", 40.0);
  ASSERT_OK(flow_->NavigatorClick(NavButton::kNext));
  EXPECT_DOUBLE_EQ(table().Find(6)->Float("ALB_Q"), 8.7);  // 35000 div 400, cut: not 8.8
  // A change followed by closing the program is dropped.
  Type("NAME", std::string("unsaved"));
  Exit();
  Start();
  for (int id : {6, 7}) EXPECT_NE(table().Find(id)->Text("NAME"), "unsaved");
  EXPECT_DOUBLE_EQ(table().Find(6)->Float("ALB_Q"), 8.7);
}

TEST_F(WorkflowTest, DeletingAnArchivedCaseAsksFirst) {
  Start();
  ASSERT_OK(flow_->CornerDiagnosticClick());
  ASSERT_OK(flow_->ArchiveBtnClick());
  ASSERT_OK(flow_->ArchiveBtnClick());
  ASSERT_OK(flow_->CornerArchiveClick());
  std::vector<std::string> asked;
  bool answer = false;
  flow_->SetDeleteConfirmation([&](std::string_view q) {
    asked.emplace_back(q);
    return answer;
  });
  ASSERT_OK(flow_->NavigatorClick(NavButton::kDelete));
  EXPECT_EQ(asked, (std::vector<std::string>{"Datensatz löschen?"}));
  EXPECT_EQ(table().RecordCount(), 2u);
  answer = true;
  ASSERT_OK(flow_->NavigatorClick(NavButton::kDelete));
  EXPECT_EQ(table().RecordCount(), 1u);
  EXPECT_EQ(current().Int("CSF_ITEM_ID"), 102);
  Exit();
  Start();
  EXPECT_EQ(Kinds()[1], 1);
}

TEST_F(WorkflowTest, WithoutAConfirmationNothingIsDeleted) {
  Start();
  ASSERT_OK(flow_->Show_Example(1, 0));
  ASSERT_OK(flow_->NavigatorClick(NavButton::kDelete));
  EXPECT_EQ(table().RecordCount(), 5u);
}

TEST_F(WorkflowTest, AnEmptyArchiveViewShowsNothingAndTheNavigatorMovesNowhere) {
  Start();
  ASSERT_OK(flow_->CornerArchiveClick());
  EXPECT_EQ(table().RecordCount(), 0u);
  bool asked = false;
  flow_->SetDeleteConfirmation([&](std::string_view) { return asked = true; });
  for (NavButton b : {NavButton::kFirst, NavButton::kPrior, NavButton::kNext, NavButton::kLast,
                      NavButton::kDelete}) {
    ASSERT_OK(flow_->NavigatorClick(b));
    EXPECT_TRUE(current().IsNull(FieldIndex("ID")));
  }
  EXPECT_FALSE(asked);
  EXPECT_EQ(table().TotalCount(), 5u);
}

// --- Closing and restarting ----------------------------------------------------------------------

TEST_F(WorkflowTest, AnUnsavedWorkingRecordIsDroppedAtExit) {
  Start();
  ASSERT_OK(flow_->CornerDiagnosticClick());  // appended, numbered 100, never stored
  Type("AGE", std::int32_t{30});
  Exit();
  Start();
  EXPECT_EQ(Kinds(), (std::map<int, int>{{2, 5}}));
  ASSERT_OK(flow_->CornerDiagnosticClick());
  EXPECT_EQ(current().Int("CSF_ITEM_ID"), 100);
  ASSERT_OK(flow_->CornerArchiveClick());  // stored now
  ASSERT_OK(flow_->CornerDiagnosticClick());
  Type("AGE", std::int32_t{31});  // an edit of a stored working record is dropped too
  Exit();
  Start();
  ASSERT_OK(flow_->CornerDiagnosticClick());
  EXPECT_EQ(current().Int("AGE"), 0);
  EXPECT_EQ(table().State(), EditState::kEdit);
}

struct ClosingCase {
  const char* view;
  std::function<Status(ArchiveWorkflow&)> open;
  int working_records;  // the new working record is stored when a view is opened after it
};

TEST_F(WorkflowTest, ClosingInAnyViewKeepsEveryKindStored) {
  const ClosingCase cases[] = {
      {"own entry, staying", [](ArchiveWorkflow&) { return OkStatus(); }, 0},
      {"own entry, opened again", [](ArchiveWorkflow& f) { return f.CornerDiagnosticClick(); }, 1},
      {"archive", [](ArchiveWorkflow& f) { return f.CornerArchiveClick(); }, 1},
      {"example", [](ArchiveWorkflow& f) { return f.Show_Example(2, 0); }, 1},
      {"commentary", [](ArchiveWorkflow& f) { return f.Show_Example(12, 0); }, 1},
  };
  for (const ClosingCase& c : cases) {
    SCOPED_TRACE(c.view);
    fs::remove(dir_ / "ITEM.DB");
    Start();
    ASSERT_OK(flow_->CornerDiagnosticClick());
    ASSERT_OK(flow_->ArchiveBtnClick());
    ASSERT_OK(c.open(*flow_));
    Exit();
    Start();
    std::map<int, int> want{{1, 1}, {2, 5}};
    if (c.working_records) want[3] = c.working_records;
    EXPECT_EQ(Kinds(), want);
  }
}

// The case-number counter after a restart, for the files a user can have.
struct RestartCase {
  const char* name;
  std::vector<std::pair<int, int>> records;  // (Satzart, CSF_ITEM_ID), 0 = empty, in ID order
  int next;
};

TEST_F(WorkflowTest, NumberingAfterARestartContinuesAboveEveryOwnCase) {
  const RestartCase cases[] = {
      {"nothing stored", {}, 100},
      {"archived up to 140, the newest 140", {{1, 120}, {1, 140}}, 141},
      {"archived up to 140, an older one highest", {{1, 140}, {1, 120}}, 141},
      // The newest record is the unnumbered working record after "Save to Archive".
      {"newest is the unnumbered working record", {{1, 139}, {1, 140}, {3, 0}}, 141},
      {"a stored working record counts", {{3, 100}}, 101},
      {"a record without a kind counts", {{0, 150}, {1, 120}}, 151},
      {"only low numbers", {{1, 7}}, 100},
  };
  for (const RestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "ITEM.DB");
    {
      Tdm dm(dir_ / "ITEM.DB");
      ASSERT_OK(dm.DataModuleCreate());
      for (auto [kind, number] : c.records) {
        ASSERT_OK(dm.TblItem().Append());
        if (kind) ASSERT_OK(dm.TblItem().SetField("Satzart", std::int32_t{kind}));
        if (number) ASSERT_OK(dm.TblItem().SetField("CSF_ITEM_ID", std::int32_t{number}));
        ASSERT_OK(dm.TblItem().SetField("NAME", std::string("x")));
        ASSERT_OK(dm.TblItem().Post());
      }
    }
    Start();  // the examples, numbered 1 to 5, are now the newest records
    EXPECT_EQ(flow_->get_NextID(), c.next);
  }
}

// 2026-12: an archived case numbered 2147483647 made the next number overflow, and "Save to
// Archive" and vantora-cli archive add aborted.
TEST_F(WorkflowTest, CaseNumbersAtTheTopOfTheRangeRunOutWithoutOverflow) {
  constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
  enum class Path { kSaveToArchive, kArchiveCase };
  struct TopCase {
    const char* name;
    Path path;
    std::int32_t highest;             // the highest case number stored before the start
    std::vector<std::int32_t> saved;  // the number each of two attempts gets; 0: refused
  };
  const TopCase cases[] = {
      // The new working record takes kTop - 1 when the view opens, the archived case kTop.
      {"save, two left", Path::kSaveToArchive, kTop - 2, {kTop, 0}},
      {"save, none left", Path::kSaveToArchive, kTop, {0, 0}},
      {"tool, one left", Path::kArchiveCase, kTop - 1, {kTop, 0}},
      {"tool, none left", Path::kArchiveCase, kTop, {0, 0}},
  };
  for (const TopCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "ITEM.DB");
    {
      Tdm dm(dir_ / "ITEM.DB");
      ASSERT_OK(dm.DataModuleCreate());
      ASSERT_OK(dm.TblItem().Append());
      ASSERT_OK(dm.TblItem().SetField("Satzart", std::int32_t{1}));
      ASSERT_OK(dm.TblItem().SetField("CSF_ITEM_ID", c.highest));
      ASSERT_OK(dm.TblItem().Post());
    }
    Start();
    if (c.path == Path::kSaveToArchive) ASSERT_OK(flow_->CornerDiagnosticClick());
    for (std::size_t attempt = 0; attempt < c.saved.size(); ++attempt) {
      SCOPED_TRACE(attempt);
      const int archived_before = Kinds()[1];
      const std::string name = "Neu " + std::to_string(attempt);
      Status s = OkStatus();
      if (c.path == Path::kSaveToArchive) {
        Type("NAME", name);
        s = flow_->ArchiveBtnClick();
      } else {
        Record values;
        values.SetText(FieldIndex("NAME"), name);
        Result<Record> stored = flow_->ArchiveCase(values);
        if (!stored.ok()) s = stored.error();
      }
      if (c.saved[attempt] != 0) {
        ASSERT_OK(s);
        ASSERT_EQ(Kinds()[1], archived_before + 1);
        EXPECT_EQ(table().Find(table().LastPostedId())->Int("CSF_ITEM_ID"), c.saved[attempt]);
        continue;
      }
      ASSERT_FALSE(s.ok());
      EXPECT_NE(s.error().message.find("2147483647"), std::string::npos) << s.error().message;
      EXPECT_EQ(Kinds()[1], archived_before);
      EXPECT_EQ(flow_->LastID(), kTop);
      if (c.path == Path::kSaveToArchive) {
        // The case stays open as the working record, nothing typed is lost.
        EXPECT_TRUE(table().IsEditing());
        EXPECT_EQ(current().Int("Satzart"), 3);
        EXPECT_EQ(current().Text("NAME"), name);
      }
    }
  }
}

TEST_F(WorkflowTest, NumbersHandedOutAcrossRestartsAreNeverRepeated) {
  std::vector<int> numbers;
  for (int run = 0; run < 3; ++run) {
    Start();
    ASSERT_OK(flow_->CornerDiagnosticClick());
    ASSERT_OK(flow_->ArchiveBtnClick());
    ASSERT_OK(flow_->ArchiveBtnClick());
    ASSERT_OK(flow_->CornerArchiveClick());
    Exit();
  }
  Start();
  table().ForEachRecord([&](const Record& r) {
    if (r.Int("Satzart") != 2 && !r.IsNull(FieldIndex("CSF_ITEM_ID")))
      numbers.push_back(r.Int("CSF_ITEM_ID"));
  });
  EXPECT_EQ(numbers, (std::vector<int>{101, 102, 103, 104, 105, 106}));
}

// Two programs on one archive (two users, or the program and `vantora-cli archive add`): the
// archive hands out the numbers, so neither repeats one the other gave.
TEST_F(WorkflowTest, TwoProgramsArchivingAlternatelyGetConsecutiveNumbers) {
  enum class Path { kSaveToArchive, kArchiveCase };
  for (Path path : {Path::kSaveToArchive, Path::kArchiveCase}) {
    SCOPED_TRACE(path == Path::kSaveToArchive ? "Save to Archive" : "tool");
    Exit();
    fs::remove(dir_ / "ITEM.DB");
    Start();
    Tdm other_dm(dir_ / "ITEM.DB");
    ASSERT_OK(other_dm.DataModuleCreate());
    EntryState other_st;
    ArchiveWorkflow other(other_dm, other_st);
    ASSERT_OK(other.PrepareAtStart());
    ArchiveWorkflow* const flows[] = {flow_.get(), &other};
    if (path == Path::kSaveToArchive)
      for (ArchiveWorkflow* f : flows) ASSERT_OK(f->CornerDiagnosticClick());
    std::vector<int> numbers;
    for (int round = 0; round < 3; ++round) {
      for (ArchiveWorkflow* f : flows) {
        if (path == Path::kSaveToArchive) {
          ASSERT_OK(f->ArchiveBtnClick());
        } else {
          ASSERT_TRUE(f->ArchiveCase(Record()).ok());
        }
        numbers.push_back(f->table().Find(f->table().LastPostedId())->Int("CSF_ITEM_ID"));
      }
    }
    // The first two working records showed 100 in both programs, which counts as handed out.
    EXPECT_EQ(numbers, path == Path::kSaveToArchive
                           ? (std::vector<int>{101, 102, 103, 104, 105, 106})
                           : (std::vector<int>{100, 101, 102, 103, 104, 105}));
    ASSERT_OK(other_dm.DataModuleDestroy());
  }
}

// After a case is archived, the counter stands on the number the archive gave it, also when
// another program archived cases meanwhile, and up to the last number there is.
TEST_F(WorkflowTest, LastIdFollowsTheNumberTheArchiveGave) {
  Start();
  {
    Tdm tool(dir_ / "ITEM.DB", Tdm::OnTrouble::kStop);
    ASSERT_OK(tool.DataModuleCreate());
    EntryState st;
    ArchiveWorkflow tool_flow(tool, st);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tool_flow.ArchiveCase(Record()).ok());  // 100-102
  }
  enum class Path { kSaveToArchive, kArchiveCase };
  for (Path path : {Path::kSaveToArchive, Path::kSaveToArchive, Path::kArchiveCase}) {
    SCOPED_TRACE(path == Path::kSaveToArchive ? "Save to Archive" : "tool");
    if (path == Path::kSaveToArchive) {
      if (flow_->open_view() != WorkView::kOwnEntry) ASSERT_OK(flow_->CornerDiagnosticClick());
      ASSERT_OK(flow_->ArchiveBtnClick());
    } else {
      ASSERT_TRUE(flow_->ArchiveCase(Record()).ok());
    }
    const int stored = table().Find(table().LastPostedId())->Int("CSF_ITEM_ID");
    EXPECT_GE(stored, 103);
    EXPECT_EQ(flow_->LastID(), stored);
  }

  Exit();
  fs::remove(dir_ / "ITEM.DB");
  constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
  {
    Tdm dm(dir_ / "ITEM.DB");
    ASSERT_OK(dm.DataModuleCreate());
    ASSERT_OK(dm.TblItem().Append());
    ASSERT_OK(dm.TblItem().SetField("Satzart", std::int32_t{1}));
    ASSERT_OK(dm.TblItem().SetField("CSF_ITEM_ID", kTop - 2));
    ASSERT_OK(dm.TblItem().Post());
  }
  Start();
  ASSERT_OK(flow_->CornerDiagnosticClick());  // the working record shows kTop - 1
  ASSERT_OK(flow_->ArchiveBtnClick());
  EXPECT_EQ(flow_->LastID(), kTop);
  EXPECT_FALSE(flow_->ArchiveBtnClick().ok());
  EXPECT_EQ(flow_->LastID(), kTop);
}

// --- Tools
// -----------------------------------------------------------------------------------------

TEST_F(WorkflowTest, ArchiveCaseStoresACaseAsSaveToArchiveDoes) {
  Start();
  Record values;
  values.SetInt(FieldIndex("ID"), 77);
  values.SetInt(FieldIndex("Satzart"), 2);
  values.SetInt(FieldIndex("CSF_ITEM_ID"), 3);
  values.SetFloat(FieldIndex("IGG_C"), 25);
  values.SetFloat(FieldIndex("IGG_S"), 12);
  Result<Record> first = flow_->ArchiveCase(values);
  Result<Record> second = flow_->ArchiveCase(values);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value().Int("CSF_ITEM_ID"), 100);
  EXPECT_EQ(second.value().Int("CSF_ITEM_ID"), 101);
  EXPECT_EQ(second.value().Int("ID"), 7);
  const std::optional<Record> r = table().Find(6);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Int("Satzart"), 1);
  EXPECT_EQ(r->Int("CSF_ITEM_ID"), 100);
  EXPECT_DOUBLE_EQ(r->Float("IGG_Q"), 2.1);
  EXPECT_EQ(r->Text("NAME"), "1");
  EXPECT_EQ(r->Text("BEM_1"), "_");
  EXPECT_FALSE(table().Find(77).has_value());
  EXPECT_EQ(Example(3).Text("NAME"), "Bacterial Meningitis");
}

TEST_F(WorkflowTest, ANewCaseRecordsTheLaboratorysRulesAnExistingOneKeepsItsOwn) {
  const RuleSet lab2016 = ParseRuleSetText("albumin=2016").value();
  const RuleSet lab1993 = ParseRuleSetText("albumin=1993 kappa=6.6").value();
  st_.lab_rules = lab2016;
  Start();
  // Age 60 and QAlb 8.7: above the program's 8, within 10.4 of the laboratory's rule.
  ASSERT_OK(flow_->CornerDiagnosticClick());
  Type("AGE", std::int32_t{60});
  Type("ALB_C", 350.0);
  Type("ALB_S", 40.0);
  ASSERT_OK(flow_->ArchiveBtnClick());
  EXPECT_EQ(table().Find(6)->Text("RULES"), RuleSetText(lab2016));
  EXPECT_EQ(st_.alb_q_color, AlbColor::kBlack);

  // The laboratory changes its choice: the stored case keeps its rules when it is changed.
  st_.lab_rules = lab1993;
  ASSERT_OK(flow_->CornerArchiveClick());
  Type("NAME", std::string("changed"));
  ASSERT_OK(flow_->NavigatorClick(NavButton::kLast));
  EXPECT_EQ(table().Find(6)->Text("NAME"), "changed");
  EXPECT_EQ(table().Find(6)->Text("RULES"), RuleSetText(lab2016));

  // A tool's case records the choice of now, unless it brings rules of its own.
  Record values;
  values.SetFloat(FieldIndex("ALB_Q"), 9);
  Result<Record> tool = flow_->ArchiveCase(values);
  ASSERT_TRUE(tool.ok()) << tool.error().message;
  EXPECT_EQ(tool.value().Text("RULES"), RuleSetText(lab1993));
  values.SetText(FieldIndex("RULES"), RuleSetText(lab2016));
  Result<Record> own = flow_->ArchiveCase(values);
  ASSERT_TRUE(own.ok()) << own.error().message;
  EXPECT_EQ(own.value().Text("RULES"), RuleSetText(lab2016));

  // The examples are written anew at every start and record none: they follow the choice.
  EXPECT_TRUE(Example(1).IsNull(FieldIndex("RULES")));

  // An amendment keeps the rules of the report it amends; one released before rules were
  // recorded was evaluated with the defaults.
  Record released = *table().Find(6);
  released.SetText(FieldIndex("REPORT_STATUS"), std::string(kStatusReleased));
  EXPECT_EQ(AmendmentOf(released, "typo").value().Text("RULES"), RuleSetText(lab2016));
  released.SetNull(FieldIndex("RULES"));
  EXPECT_EQ(AmendmentOf(released, "typo").value().Text("RULES"), RuleSetText(DefaultRuleSet()));
}

// --- The catalogue ------------------------------------------------------------------------------

// Walks the catalogue: each entry carries what its kind needs, with the origin marker the kind
// gives; names are unique, and every commentary page is shown by an example button.
TEST(Catalogue, EveryEntryHasWhatItsKindNeeds) {
  struct KindCase {
    EntryKind kind;
    const char* name;
    MenuOrigin origin;
    bool picture, example, document;
  };
  constexpr KindCase kKinds[] = {
      {EntryKind::kDiseasePage, "disease page", MenuOrigin::kDiseaseList, true, false, true},
      {EntryKind::kIntroduction, "introduction", MenuOrigin::kTutorial, true, false, true},
      {EntryKind::kCommentary, "commentary", MenuOrigin::kKeep, false, false, true},
      {EntryKind::kListCommentary, "list commentary", MenuOrigin::kKeep, false, false, true},
      {EntryKind::kReference, "reference", MenuOrigin::kStartMenu, false, false, true},
      {EntryKind::kHelp, "help", MenuOrigin::kKeep, false, false, true},
      {EntryKind::kExampleButton, "example button", MenuOrigin::kStartMenu, false, true, false},
  };
  std::set<std::string> buttons, documents;
  std::size_t rows = 0;
  for (const KindCase& k : kKinds) {
    for (const CatalogueEntry& e : Section(k.kind)) {
      SCOPED_TRACE(std::string(k.name) + " " + std::string(e.button) + std::string(e.document));
      ++rows;
      EXPECT_EQ(e.origin, k.origin);
      EXPECT_FALSE(e.page.empty());
      EXPECT_EQ(!e.document.empty(), k.document);
      EXPECT_EQ(!e.viewer.empty(), k.document);
      EXPECT_EQ(!e.picture.name.empty() && !e.picture.tab_set.empty() && e.picture.width > 0 &&
                    e.picture.height > 0,
                k.picture);
      EXPECT_EQ(FindExamplePages(e.example.typ, e.example.sub) == &e.example, k.example);
      if (!e.button.empty()) {
        EXPECT_TRUE(buttons.insert(std::string(e.button)).second);
      }
      std::string doc(e.document);
      for (char& c : doc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!doc.empty()) {
        EXPECT_TRUE(documents.insert(doc).second) << "documents differ in name";
      }
      if (k.kind == EntryKind::kCommentary) {
        EXPECT_NE(ExampleShowing(e), nullptr);
      }
    }
  }
  EXPECT_EQ(rows, kCatalogue.size());
  EXPECT_EQ(documents.size(), 30u);
}

// --- Where "Menue" leads
// --------------------------------------------------------------------------

struct MenueCase {
  const char* name;
  const CatalogueEntry* opened;       // the catalogue entry opened last, or nullptr
  Status (ArchiveWorkflow::*view)();  // the view opened, or nullptr
  MainPage active;
  std::optional<MainPage> want;
};
const MenueCase kMenueCases[] = {
    {"disease page from the list", &kDiseasePages[3], nullptr, MainPage::kTeachingPage,
     MainPage::kDiseaseList},
    {"the introduction", &kIntroductionPage, nullptr, MainPage::kTeachingPage, MainPage::kTutorial},
    {"references", &kReferenceDocument, nullptr, MainPage::kReferences, MainPage::kStartMenu},
    {"a disease page before any entry", nullptr, nullptr, MainPage::kTeachingPage, std::nullopt},
    {"help keeps the marker", &kHelpDocument, nullptr, MainPage::kReferences, std::nullopt},
    {"disease list", nullptr, nullptr, MainPage::kDiseaseList, MainPage::kTutorial},
    {"basic data", nullptr, nullptr, MainPage::kBasicData, MainPage::kTutorial},
    {"example view", nullptr, nullptr, MainPage::kWorkArea, MainPage::kBasicData},
    {"own entry", nullptr, &ArchiveWorkflow::CornerDiagnosticClick, MainPage::kWorkArea,
     MainPage::kStartMenu},
    {"archive", nullptr, &ArchiveWorkflow::CornerArchiveClick, MainPage::kWorkArea,
     MainPage::kStartMenu},
    {"tutorial", nullptr, nullptr, MainPage::kTutorial, MainPage::kStartMenu},
    {"help", nullptr, nullptr, MainPage::kHelp, MainPage::kStartMenu},
    {"start menu", nullptr, nullptr, MainPage::kStartMenu, MainPage::kStartMenu},
};

TEST_F(WorkflowTest, MenueLeadsBackByTheOriginMarkerAndTheOpenView) {
  for (const MenueCase& c : kMenueCases) {
    SCOPED_TRACE(c.name);
    Start();
    EXPECT_EQ(flow_->menu_origin(), MenuOrigin::kKeep);
    EXPECT_EQ(flow_->open_view(), WorkView::kNone);
    if (std::string_view(c.name) == "example view") ASSERT_OK(flow_->Show_Example(2, 0));
    if (c.view) ASSERT_OK((flow_.get()->*c.view)());
    if (c.opened) flow_->Opened(*c.opened);
    EXPECT_EQ(flow_->MenueTarget(c.active), c.want);
  }
}

TEST_F(WorkflowTest, OriginMarkerFollowsTheLastEntryThatSetsOne) {
  Start();
  flow_->Opened(kReferenceDocument);
  EXPECT_EQ(flow_->menu_origin(), MenuOrigin::kStartMenu);
  flow_->Opened(kDiseasePages[0]);
  flow_->Opened(kHelpDocument);  // help changes nowhere "Menue" leads
  EXPECT_EQ(flow_->menu_origin(), MenuOrigin::kDiseaseList);
  flow_->Opened(kIntroductionPage);
  EXPECT_EQ(flow_->MenueTarget(MainPage::kTeachingPage), MainPage::kTutorial);
  flow_->Opened(kExampleButtons[4]);
  EXPECT_EQ(flow_->MenueTarget(MainPage::kReferences), MainPage::kStartMenu);
}

// --- Teaching cases
// -------------------------------------------------------------------------------

TEST_F(WorkflowTest, ATeachingCaseIsShownReadOnlyAndLeadsBackToItsPage) {
  Start();
  ASSERT_OK(flow_->Show_Example(3, 0));
  const std::size_t stored = table().TotalCount();
  // Two points as a picture's table gives them; values x1000, the age rounds half to even.
  const std::vector<CasePoint> points = {{"a", 30, 5.0, 3.0, 2.0, 1.0},
                                         {"", 44.5, 12.5, 9.0, 6.0, 4.0}};
  const TeachingPage& ms = kDiseasePages[9];
  ASSERT_OK(flow_->OpenTeachingCase(ms, points, 1));
  EXPECT_TRUE(table().Detached());
  EXPECT_EQ(current().Text("NAME"), "Multiple sclerosis");
  EXPECT_EQ(current().Int("AGE"), 44);
  EXPECT_EQ(current().Float("ALB_Q"), 12.5);
  EXPECT_EQ(current().Float("IGM_Q"), 4.0);
  EXPECT_GT(current().Float("IGG_LIM"), 0);  // limits as for a stored case
  const ViewState& v = flow_->view();
  EXPECT_FALSE(v.panel_ai_enabled);
  EXPECT_FALSE(v.archive_btn_visible);
  EXPECT_FALSE(v.navigator_visible);
  for (WorkPage p : {WorkPage::kTabDaten, WorkPage::kTabGraphic}) EXPECT_TRUE(v.WorkPageVisible(p));
  for (WorkPage p : {WorkPage::kTabFLCK, WorkPage::kTabAntibodyIndex, WorkPage::kTabComments})
    EXPECT_FALSE(v.WorkPageVisible(p));
  EXPECT_EQ(v.active_work_page, WorkPage::kTabGraphic);
  EXPECT_TRUE(v.work_area_active);
  EXPECT_EQ(flow_->teaching_case_page(), &ms);
  EXPECT_EQ(flow_->MenueTarget(MainPage::kWorkArea), MainPage::kTeachingPage);

  ASSERT_OK(flow_->OpenTeachingCase(ms, points, 0));
  EXPECT_EQ(current().Text("NAME"), "Multiple sclerosis - a");
  const ViewState before = flow_->view();
  EXPECT_FALSE(flow_->OpenTeachingCase(ms, points, 2).ok());
  EXPECT_EQ(flow_->view(), before);

  // Back to the stored records: the teaching case is gone and nothing of it was stored.
  ASSERT_OK(flow_->Show_Example(3, 0));
  EXPECT_FALSE(table().Detached());
  EXPECT_EQ(table().TotalCount(), stored);
  EXPECT_EQ(flow_->MenueTarget(MainPage::kWorkArea), MainPage::kBasicData);
}

}  // namespace
}  // namespace vantora
