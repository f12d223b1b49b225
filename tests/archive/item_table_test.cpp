// The record table: states, filter, cursor, locate, indexes, the before-post hook, the store
// hand-off and the change notifications.
#include "archive/item_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_test_util.h"

namespace vantora {
namespace {

using testing_util::Case;
using testing_util::RecordingStore;

constexpr std::size_t kId = FieldIndex("ID");
constexpr std::size_t kName = FieldIndex("NAME");
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kSatzart = FieldIndex("Satzart");

Record WithId(Record r, std::int32_t id) {
  r.SetInt(kId, id);
  return r;
}

class ItemTableTest : public testing::Test {
 protected:
  void SetUp() override { table_.SetStore(&store_); }

  // Appends and posts a record with these fields; returns its ID.
  std::int32_t Add(std::int32_t satzart, std::int32_t case_no, std::string name) {
    EXPECT_OK(table_.Append());
    EXPECT_OK(table_.SetField(kSatzart, satzart));
    EXPECT_OK(table_.SetField(kCaseNo, case_no));
    EXPECT_OK(table_.SetField(kName, name));
    EXPECT_OK(table_.Post());
    return table_.Current().Int(kId);
  }
  // Three archived cases, two examples and a working record, interleaved.
  void AddMixed() {
    Add(1, 100, "anna");    // ID 1
    Add(2, 1, "Example");   // ID 2
    Add(1, 101, "Bert");    // ID 3
    Add(3, 102, "work");    // ID 4
    Add(1, 103, "carla");   // ID 5
    Add(2, 2, "Example2");  // ID 6
  }
  void ShowKind(int kind) {
    ASSERT_OK(table_.SetFilterText("Satzart = " + std::to_string(kind)));
    ASSERT_OK(table_.SetFiltered(true));
  }
  std::vector<std::int32_t> ViewIds() {
    std::vector<std::int32_t> ids;
    EXPECT_OK(table_.First());
    for (std::size_t i = 0; i < table_.RecordCount(); ++i) {
      ids.push_back(table_.Current().Int(kId));
      EXPECT_OK(table_.Next());
    }
    return ids;
  }

  RecordingStore store_;
  ItemTable table_;
};

TEST_F(ItemTableTest, AppendPostTakesTheIdTheStoreGives) {
  EXPECT_EQ(table_.State(), EditState::kBrowse);
  ASSERT_OK(table_.Append());
  EXPECT_EQ(table_.State(), EditState::kInsert);
  EXPECT_TRUE(table_.Current().IsNull(kId));
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.State(), EditState::kBrowse);
  EXPECT_EQ(table_.Current().Int(kId), 1);
  EXPECT_EQ(Add(1, 100, "x"), 2);
  EXPECT_EQ(table_.RecordCount(), 2u);
  ASSERT_EQ(store_.posted.size(), 2u);
  EXPECT_EQ(store_.posted[1].Int(kId), 2);
  // A new record brings no ID of its own: the store gives it one.
  EXPECT_EQ(store_.asked_ids, (std::vector<std::int32_t>{0, 0}));
}

// Without a store the table hands out IDs itself, by the archive's rule.
TEST_F(ItemTableTest, IdOfADeletedNewestRecordIsNotHandedOutAgain) {
  table_.SetStore(nullptr);
  Add(1, 100, "a");
  Add(1, 101, "b");
  ASSERT_OK(table_.Last());
  ASSERT_OK(table_.Delete());
  EXPECT_EQ(Add(1, 102, "c"), 3);
}

TEST_F(ItemTableTest, LoadedTableContinuesAboveTheHighestIdUsed) {
  table_.SetStore(nullptr);
  table_.AddStoredRecord([] {
    Record r = Case(1, 100, "a");
    r.SetInt(kId, 4);
    return r;
  }());
  table_.FinishLoading(9);  // IDs up to 9 were handed out before, 5 to 9 since deleted
  EXPECT_EQ(table_.Current().Int(kId), 4);
  EXPECT_EQ(Add(1, 101, "b"), 10);
}

TEST_F(ItemTableTest, NextIdMovesUpOnlyAboveEveryIdUsed) {
  // The table's own IDs, and the ID a new record asks a store for.
  for (bool with_store : {false, true}) {
    SCOPED_TRACE(with_store ? "with a store" : "without a store");
    ItemTable table;
    RecordingStore store;
    table.SetStore(with_store ? &store : nullptr);
    auto add = [&](std::int32_t case_no) {
      EXPECT_OK(table.Append());
      EXPECT_OK(table.SetField(kCaseNo, case_no));
      EXPECT_OK(table.Post());
      return table.Current().Int(kId);
    };
    add(100);
    add(101);
    ASSERT_OK(table.Last());
    ASSERT_OK(table.Delete());  // ID 2 stays used
    EXPECT_EQ(table.NextId(), 3);
    EXPECT_FALSE(table.SetNextId(1).ok());
    EXPECT_FALSE(table.SetNextId(2).ok());
    ASSERT_OK(table.SetNextId(3));
    ASSERT_OK(table.SetNextId(40));
    EXPECT_EQ(add(102), 40);
    EXPECT_EQ(add(103), 41);
    EXPECT_FALSE(table.SetNextId(40).ok());
    if (with_store) {
      EXPECT_EQ(store.asked_ids, (std::vector<std::int32_t>{0, 0, 40, 0}));
    }
  }
}

TEST_F(ItemTableTest, FieldWritesAreRefusedWhereTheyMustBe) {
  Add(1, 100, "a");
  struct Row {
    const char* name;
    bool editing;
    std::string field;
    FieldValue value;
  };
  const Row rows[] = {
      {"browse state", false, "AGE", std::int32_t{4}},
      {"unknown field", true, "NO_SUCH", std::int32_t{4}},
      {"wrong kind", true, "AGE", std::string("four")},
      {"the ID", true, "ID", std::int32_t{7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.editing) ASSERT_OK(table_.Edit());
    EXPECT_FALSE(table_.SetField(row.field, row.value).ok());
    EXPECT_FALSE(table_.Modified());
    table_.Cancel();
  }
  EXPECT_FALSE(table_.ModifyCurrent([](Record&) {}).ok());
}

TEST_F(ItemTableTest, FieldNamesAreMatchedWithoutRegardToCase) {
  ASSERT_OK(table_.Append());
  ASSERT_OK(table_.SetField("alb_q", 4.8));
  ASSERT_OK(table_.SetField("SATZART", std::int32_t{3}));
  EXPECT_DOUBLE_EQ(table_.Current().Float("Alb_Q"), 4.8);
  EXPECT_EQ(table_.Current().Int("Satzart"), 3);
}

TEST_F(ItemTableTest, ModifyCurrentCannotChangeTheId) {
  Add(1, 100, "a");
  ASSERT_OK(table_.Edit());
  ASSERT_OK(table_.ModifyCurrent([](Record& r) {
    r.SetInt(kId, 99);
    r.SetFloat(FieldIndex("ALB_C"), 220);
  }));
  EXPECT_TRUE(table_.Modified());
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.Current().Int(kId), 1);
  EXPECT_EQ(table_.Current().Float(FieldIndex("ALB_C")), 220);
}

TEST_F(ItemTableTest, DetachedRecordIsShownButNeverStored) {
  AddMixed();
  ShowKind(1);
  ASSERT_OK(table_.Edit());
  ASSERT_OK(table_.SetField(kName, std::string("changed")));
  Record teaching;
  teaching.SetText(kName, "teaching case");
  teaching.SetInt(kId, 4);
  const std::size_t stored_before = store_.posted.size();
  ASSERT_OK(table_.ShowDetached(teaching));
  EXPECT_EQ(store_.posted.size(), stored_before + 1);  // the pending change was stored first
  EXPECT_TRUE(table_.Detached());
  EXPECT_EQ(table_.Current().Text(kName), "teaching case");
  EXPECT_TRUE(table_.Current().IsNull(kId));
  EXPECT_FALSE(table_.Edit().ok());
  EXPECT_FALSE(table_.Delete().ok());
  EXPECT_FALSE(table_.Post().ok());
  EXPECT_EQ(store_.posted.size(), stored_before + 1);
  ASSERT_OK(table_.First());  // back to the view
  EXPECT_FALSE(table_.Detached());
  EXPECT_EQ(table_.Current().Text(kName), "changed");
}

TEST_F(ItemTableTest, EditOnAnEmptyViewIsRefused) {
  EXPECT_FALSE(table_.Edit().ok());
  EXPECT_EQ(table_.State(), EditState::kBrowse);
}

TEST_F(ItemTableTest, CancelRestoresTheStoredValues) {
  Add(1, 100, "a");
  ASSERT_OK(table_.Edit());
  ASSERT_OK(table_.SetField(kName, std::string("changed")));
  table_.Cancel();
  EXPECT_EQ(table_.Current().Text(kName), "a");
  EXPECT_EQ(store_.posted.size(), 1u);
}

TEST_F(ItemTableTest, CancelOfAnAppendBringsBackThePreviousRecord) {
  Add(1, 100, "a");
  Add(1, 101, "b");
  ASSERT_OK(table_.First());
  ASSERT_OK(table_.Append());
  ASSERT_OK(table_.SetField(kName, std::string("new")));
  table_.Cancel();
  EXPECT_EQ(table_.Current().Text(kName), "a");
  EXPECT_EQ(table_.TotalCount(), 2u);
}

TEST_F(ItemTableTest, BeforePostRunsWhileEditingAndCountsOnlyStoredRecords) {
  Add(1, 100, "a");
  std::vector<std::pair<EditState, std::size_t>> seen;
  table_.SetBeforePost([&](ItemTable& t) {
    seen.emplace_back(t.State(), t.RecordCount());
    EXPECT_OK(t.SetField("BEM_1", std::string("_")));
  });
  ASSERT_OK(table_.Append());
  ASSERT_OK(table_.Post());
  ASSERT_OK(table_.Edit());
  ASSERT_OK(table_.Post());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(EditState::kInsert, std::size_t{1}));
  EXPECT_EQ(seen[1], std::make_pair(EditState::kEdit, std::size_t{2}));
  EXPECT_EQ(store_.posted.back().Text(FieldIndex("BEM_1")), "_");
}

TEST_F(ItemTableTest, ABeforePostStepRunAheadIsNotRunAgainUnlessAFieldChanged) {
  struct Row {
    const char* name;
    std::function<void(ItemTable&)> between;  // after RunBeforePost, before Post
    int runs;                                 // of the before-post step in all
  };
  const Row rows[] = {
      {"nothing between", [](ItemTable&) {}, 1},
      {"a field set", [](ItemTable& t) { EXPECT_OK(t.SetField(kName, std::string("b"))); }, 2},
      {"a record changed",
       [](ItemTable& t) { EXPECT_OK(t.ModifyCurrent([](Record& r) { r.SetInt(kCaseNo, 7); })); },
       2},
      {"run ahead twice", [](ItemTable& t) { EXPECT_OK(t.RunBeforePost()); }, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int runs = 0;
    table_.SetBeforePost([&](ItemTable& t) {
      ++runs;
      EXPECT_OK(t.SetField("BEM_1", std::string("_")));
    });
    ASSERT_OK(table_.Append());
    ASSERT_OK(table_.RunBeforePost());
    row.between(table_);
    ASSERT_OK(table_.Post());
    EXPECT_EQ(runs, row.runs);
    EXPECT_EQ(store_.posted.back().Text(FieldIndex("BEM_1")), "_");
    // The next post, after a cancelled run ahead, runs the step again.
    ASSERT_OK(table_.Edit());
    ASSERT_OK(table_.RunBeforePost());
    table_.Cancel();
    ASSERT_OK(table_.Edit());
    ASSERT_OK(table_.Post());
    EXPECT_EQ(runs, row.runs + 2);
  }
  EXPECT_FALSE(table_.RunBeforePost().ok());  // browse state
}

TEST_F(ItemTableTest, ARefusedPostKeepsTheEditAndUsesNoId) {
  Add(1, 100, "a");
  store_.refuse = true;
  ASSERT_OK(table_.Append());
  ASSERT_OK(table_.SetField(kName, std::string("b")));
  EXPECT_FALSE(table_.Post().ok());
  EXPECT_EQ(table_.State(), EditState::kInsert);
  EXPECT_EQ(table_.TotalCount(), 1u);
  store_.refuse = false;
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.Current().Int(kId), 2);
}

TEST_F(ItemTableTest, ARefusedDeleteKeepsTheRecord) {
  Add(1, 100, "a");
  store_.refuse = true;
  EXPECT_FALSE(table_.Delete().ok());
  EXPECT_EQ(table_.TotalCount(), 1u);
  EXPECT_EQ(table_.Current().Text(kName), "a");
}

TEST_F(ItemTableTest, PostsAndDeletesNameTheVersionTheTableHolds) {
  Add(1, 100, "a");
  EXPECT_EQ(table_.CurrentState().version, 1);
  ASSERT_OK(table_.Edit());
  ASSERT_OK(table_.SetField(kName, std::string("b")));
  EXPECT_EQ(table_.CurrentState().version, 1);
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.CurrentState().version, 2);
  ASSERT_OK(table_.Delete());
  EXPECT_EQ(store_.versions_read, (std::vector<std::int64_t>{0, 1, 2}));
  ASSERT_OK(table_.Append());
  EXPECT_EQ(table_.CurrentState().version, 0);  // not stored yet
}

TEST_F(ItemTableTest, OnlyAChangedRecordReachesTheStore) {
  struct Row {
    const char* name;
    std::function<void(ItemTable&)> change;
    bool stored;
  };
  const Row rows[] = {
      {"nothing set", [](ItemTable&) {}, false},
      {"a field set to the value it has",
       [](ItemTable& t) { EXPECT_OK(t.SetField(kName, std::string("a"))); }, false},
      {"a field changed", [](ItemTable& t) { EXPECT_OK(t.SetField(kName, std::string("b"))); },
       true},
      {"a case number requested", [](ItemTable& t) { EXPECT_OK(t.RequestCaseNumber()); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingStore store;
    ItemTable table;
    table.SetStore(&store);
    ASSERT_OK(table.Append());
    ASSERT_OK(table.SetField(kSatzart, std::int32_t{1}));
    ASSERT_OK(table.SetField(kName, std::string("a")));
    ASSERT_OK(table.Post());
    ASSERT_OK(table.Edit());
    row.change(table);
    ASSERT_OK(table.Post());
    EXPECT_EQ(store.posted.size(), row.stored ? 2u : 1u);
    EXPECT_EQ(table.State(), EditState::kBrowse);
    EXPECT_EQ(table.CurrentState().version, row.stored ? 2 : 1);
  }
}

TEST_F(ItemTableTest, ARequestedCaseNumberIsTheNextAboveEveryOwnCase) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, int>> records;  // (Satzart, CSF_ITEM_ID)
    std::int32_t next;
  };
  const Row rows[] = {
      {"none stored", {}, 100},
      {"examples do not count", {{2, 500}, {1, 120}}, 121},
      {"a working record counts", {{1, 120}, {3, 130}}, 131},
      {"low numbers only", {{1, 7}}, 100},
  };
  // Without a store the table allocates; with one, the store is asked to.
  for (bool with_store : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (with_store ? ", with a store" : ", without"));
      RecordingStore store;
      ItemTable table;
      table.SetStore(with_store ? &store : nullptr);
      for (auto [kind, number] : row.records) {
        ASSERT_OK(table.Append());
        ASSERT_OK(table.SetField(kSatzart, std::int32_t{kind}));
        ASSERT_OK(table.SetField(kCaseNo, std::int32_t{number}));
        ASSERT_OK(table.Post());
      }
      EXPECT_FALSE(table.RequestCaseNumber().ok());  // browse state
      ASSERT_OK(table.Append());
      ASSERT_OK(table.SetField(kSatzart, std::int32_t{1}));
      ASSERT_OK(table.SetField(kCaseNo, std::int32_t{7}));
      ASSERT_OK(table.RequestCaseNumber());
      ASSERT_OK(table.Post());
      EXPECT_EQ(table.Current().Int(kCaseNo), row.next);
      EXPECT_EQ(table.Find(table.LastPostedId())->Int(kCaseNo), row.next);
      // The request was for that post only.
      ASSERT_OK(table.Edit());
      ASSERT_OK(table.SetField(kName, std::string("changed")));
      ASSERT_OK(table.Post());
      EXPECT_EQ(table.Current().Int(kCaseNo), row.next);
    }
  }
}

TEST_F(ItemTableTest, ADamagedRecordIsShownButNeverEdited) {
  table_.AddStoredRecord(WithId(Case(1, 100, "damaged"), 1), RowState{4, true});
  table_.AddStoredRecord(WithId(Case(1, 101, "sound"), 2), RowState{1, false});
  table_.FinishLoading(2);
  EXPECT_EQ(table_.Current().Text(kName), "damaged");
  EXPECT_TRUE(table_.CurrentState().damaged);
  EXPECT_EQ(table_.CurrentState().version, 4);
  Status s = table_.Edit();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, ErrorCode::kCorrupt);
  EXPECT_EQ(table_.State(), EditState::kBrowse);
  EXPECT_FALSE(table_.SetField(kName, std::string("x")).ok());
  ASSERT_OK(table_.Next());
  ASSERT_OK(table_.Edit());
  EXPECT_TRUE(store_.posted.empty());
}

struct FilterTextCase {
  const char* text;
  bool valid;
};
constexpr FilterTextCase kFilterTexts[] = {
    {"Satzart = 1", true},      {"satzart=2", true},
    {"  SATZART  =  3 ", true}, {"", true},
    {"Satzart > 1", false},     {"Name = 1", false},
    {"Satzart = x", false},     {"Satzart = 1 2", false},
    {"Satzart =", false},
};

TEST_F(ItemTableTest, FilterTextsOfTheFormSatzartEqualsNAreUnderstood) {
  for (const FilterTextCase& c : kFilterTexts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(table_.SetFilterText(c.text).ok(), c.valid);
  }
}

TEST_F(ItemTableTest, FilterShowsOneKindAndStartsAtItsFirstRecord) {
  AddMixed();
  struct Row {
    int kind;
    std::vector<std::int32_t> ids;
  };
  const Row rows[] = {{1, {1, 3, 5}}, {2, {2, 6}}, {3, {4}}, {4, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    ShowKind(row.kind);
    EXPECT_EQ(table_.RecordCount(), row.ids.size());
    EXPECT_EQ(table_.Current().Int(kId), row.ids.empty() ? 0 : row.ids.front());
    EXPECT_EQ(ViewIds(), row.ids);
    ASSERT_OK(table_.SetFiltered(false));
  }
  EXPECT_EQ(table_.RecordCount(), 6u);
}

TEST_F(ItemTableTest, FilterTextWithFilteringOffChangesNothingYet) {
  AddMixed();
  ASSERT_OK(table_.SetFilterText("Satzart = 2"));
  EXPECT_EQ(table_.RecordCount(), 6u);
  ASSERT_OK(table_.SetFiltered(true));
  EXPECT_EQ(table_.RecordCount(), 2u);
  ASSERT_OK(table_.SetFilterText("Satzart = 1"));  // takes effect at once while on
  EXPECT_EQ(table_.RecordCount(), 3u);
}

// Each operation that ends a pending edit: posted if a field was changed, cancelled otherwise.
struct EndingOp {
  const char* name;
  std::function<void(ItemTable&)> prepare;  // before the edit starts
  std::function<Status(ItemTable&)> run;
};

Status LocateStatus(ItemTable& t, std::int32_t case_no) {
  Result<bool> r = t.Locate(case_no);
  return r.ok() ? OkStatus() : Status(r.error());
}

TEST(ItemTableEnding, OperationsEndAPendingEditByPostOrCancel) {
  const auto nothing = [](ItemTable&) {};
  const EndingOp ops[] = {
      {"filter on", nothing, [](ItemTable& t) { return t.SetFiltered(true); }},
      {"filter off", [](ItemTable& t) { EXPECT_OK(t.SetFiltered(true)); },
       [](ItemTable& t) { return t.SetFiltered(false); }},
      {"filter text while on", [](ItemTable& t) { EXPECT_OK(t.SetFiltered(true)); },
       [](ItemTable& t) { return t.SetFilterText("Satzart = 1"); }},
      {"First", nothing, [](ItemTable& t) { return t.First(); }},
      {"Prior", nothing, [](ItemTable& t) { return t.Prior(); }},
      {"Next", nothing, [](ItemTable& t) { return t.Next(); }},
      {"Last", nothing, [](ItemTable& t) { return t.Last(); }},
      {"Locate", nothing, [](ItemTable& t) { return LocateStatus(t, 101); }},
      {"Append", nothing, [](ItemTable& t) { return t.Append(); }},
      {"index", nothing, [](ItemTable& t) { return t.SetIndexName(kIndexByName); }},
  };
  for (const EndingOp& op : ops) {
    for (bool changed : {true, false}) {
      SCOPED_TRACE(std::string(op.name) + (changed ? ", changed" : ", unchanged"));
      RecordingStore store;
      ItemTable t;
      t.SetStore(&store);
      ASSERT_OK(t.SetFilterText("Satzart = 1"));
      for (std::int32_t n : {100, 101}) {
        ASSERT_OK(t.Append());
        ASSERT_OK(t.SetField(kSatzart, std::int32_t{1}));
        ASSERT_OK(t.SetField(kCaseNo, n));
        ASSERT_OK(t.Post());
      }
      op.prepare(t);
      ASSERT_OK(t.First());
      ASSERT_OK(t.Edit());
      if (changed) ASSERT_OK(t.SetField("AGE", std::int32_t{50}));
      store.posted.clear();
      ASSERT_OK(op.run(t));
      EXPECT_EQ(store.posted.size(), changed ? 1u : 0u);
      EXPECT_EQ(t.Find(1)->Int(FieldIndex("AGE")), changed ? 50 : 0);
      if (std::string_view(op.name) != "Append") {
        EXPECT_EQ(t.State(), EditState::kBrowse);
      }
    }
  }
}

TEST_F(ItemTableTest, FilterSwitchToItsOwnStateKeepsTheEdit) {
  AddMixed();
  ASSERT_OK(table_.Edit());
  ASSERT_OK(table_.SetFiltered(false));
  EXPECT_EQ(table_.State(), EditState::kEdit);
  ASSERT_OK(table_.SetFilterText("Satzart = 2"));  // filtering is off: no effect on the edit
  EXPECT_EQ(table_.State(), EditState::kEdit);
}

TEST_F(ItemTableTest, CursorStopsAtBothEnds) {
  AddMixed();
  ShowKind(1);
  EXPECT_TRUE(table_.Bof());
  ASSERT_OK(table_.Prior());
  EXPECT_TRUE(table_.Bof());
  EXPECT_EQ(table_.Current().Int(kId), 1);
  ASSERT_OK(table_.Next());
  EXPECT_FALSE(table_.Bof());
  EXPECT_EQ(table_.Current().Int(kId), 3);
  ASSERT_OK(table_.Last());
  EXPECT_TRUE(table_.Eof());
  ASSERT_OK(table_.Next());
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.Current().Int(kId), 5);
  EXPECT_EQ(table_.RecNo(), 2u);
}

TEST_F(ItemTableTest, AnEmptyViewHasNoCurrentRecordAndTheCursorGoesNowhere) {
  AddMixed();
  ShowKind(7);
  EXPECT_EQ(table_.RecordCount(), 0u);
  EXPECT_FALSE(table_.RecNo().has_value());
  for (auto move : {&ItemTable::First, &ItemTable::Next, &ItemTable::Prior, &ItemTable::Last}) {
    ASSERT_OK((table_.*move)());
    EXPECT_TRUE(table_.Bof() && table_.Eof());
    EXPECT_TRUE(table_.Current().IsNull(kId));
  }
  EXPECT_FALSE(table_.Delete().ok());
}

TEST_F(ItemTableTest, LocateSearchesTheViewOrAllRecordsWithFilteringOff) {
  AddMixed();
  Add(3, 101, "second 101");  // ID 7
  struct Row {
    const char* name;
    std::optional<int> kind;  // nullopt: filtering off
    std::int32_t case_no;
    std::optional<std::int32_t> want_id;
  };
  const Row rows[] = {
      {"archive finds its own", 1, 103, 5},
      {"archive does not see examples", 1, 1, std::nullopt},
      {"first match in view order", std::nullopt, 101, 3},
      {"only the view's match", 3, 101, 7},
      {"all records with filtering off", std::nullopt, 2, 6},
      {"no such number", std::nullopt, 555, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_OK(table_.SetFiltered(false));
    if (row.kind) ShowKind(*row.kind);
    ASSERT_OK(table_.Last());
    const std::int32_t before = table_.Current().Int(kId);
    Result<bool> found = table_.Locate(row.case_no);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), row.want_id.has_value());
    EXPECT_EQ(table_.Current().Int(kId), row.want_id.value_or(before));
  }
}

TEST_F(ItemTableTest, APostedRecordThatLeavesTheViewTakesTheCursorToTheNextOne) {
  AddMixed();
  ShowKind(1);  // IDs 1, 3, 5
  ASSERT_OK(table_.Next());
  ASSERT_OK(table_.Edit());
  ASSERT_OK(table_.SetField(kSatzart, std::int32_t{3}));
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.RecordCount(), 2u);
  EXPECT_EQ(table_.Current().Int(kId), 5);
  ASSERT_OK(table_.Edit());  // the last one leaves: the cursor goes to the one before
  ASSERT_OK(table_.SetField(kSatzart, std::int32_t{3}));
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.Current().Int(kId), 1);
  ASSERT_OK(table_.Edit());  // and the view runs empty
  ASSERT_OK(table_.SetField(kSatzart, std::int32_t{3}));
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.RecordCount(), 0u);
  EXPECT_TRUE(table_.Current().IsNull(kId));
}

TEST_F(ItemTableTest, AnAppendedRecordOfAnotherKindIsStoredButNotShown) {
  AddMixed();
  ShowKind(3);
  ASSERT_OK(table_.Append());
  ASSERT_OK(table_.SetField(kSatzart, std::int32_t{1}));
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.RecordCount(), 1u);
  EXPECT_EQ(table_.Current().Int(kId), 4);
  EXPECT_EQ(table_.TotalCount(), 7u);
}

TEST_F(ItemTableTest, NameIndexOrdersByNameWithoutCaseThenKind) {
  Add(2, 1, "bert");    // 1
  Add(1, 100, "Anna");  // 2
  Add(1, 101, "BERT");  // 3
  Add(1, 102, "anna");  // 4
  ASSERT_OK(table_.Last());
  ASSERT_OK(table_.SetIndexName("TblItemName"));
  EXPECT_EQ(table_.Current().Int(kId), 4);  // the current record stays current
  EXPECT_EQ(ViewIds(), (std::vector<std::int32_t>{2, 4, 3, 1}));
  Result<bool> found = table_.Locate(101);
  ASSERT_TRUE(found.ok() && found.value());
  EXPECT_EQ(table_.Current().Int(kId), 3);
  ASSERT_OK(table_.Edit());  // a renamed record moves to its new place
  ASSERT_OK(table_.SetField(kName, std::string("aaron")));
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.RecNo(), 0u);
  Add(1, 103, "Bernd");  // 5
  EXPECT_EQ(ViewIds(), (std::vector<std::int32_t>{3, 2, 4, 5, 1}));
  ASSERT_OK(table_.SetIndexName("tblitemid"));
  EXPECT_EQ(ViewIds(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(table_.SetIndexName("ByAge").ok());
}

TEST_F(ItemTableTest, DeleteMovesToTheNextRecordOrTheLast) {
  AddMixed();
  ShowKind(1);  // IDs 1, 3, 5
  ASSERT_OK(table_.Next());
  ASSERT_OK(table_.Delete());
  EXPECT_EQ(table_.Current().Int(kId), 5);
  ASSERT_OK(table_.Delete());
  EXPECT_EQ(table_.Current().Int(kId), 1);
  EXPECT_EQ(store_.deleted, (std::vector<std::int32_t>{3, 5}));
  EXPECT_FALSE(table_.Find(3).has_value());
  EXPECT_EQ(table_.TotalCount(), 4u);
  Result<bool> found = table_.Locate(101);  // the index of case numbers forgot it too
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found.value());
}

TEST_F(ItemTableTest, DeleteWhileAppendingOnlyCancelsAndWhileEditingDropsTheChanges) {
  Add(1, 100, "a");
  ASSERT_OK(table_.Append());
  ASSERT_OK(table_.Delete());
  EXPECT_EQ(table_.TotalCount(), 1u);
  EXPECT_EQ(table_.State(), EditState::kBrowse);
  EXPECT_TRUE(store_.deleted.empty());
  ASSERT_OK(table_.Edit());
  ASSERT_OK(table_.SetField(kName, std::string("changed")));
  ASSERT_OK(table_.Delete());
  EXPECT_EQ(table_.TotalCount(), 0u);
  EXPECT_EQ(store_.posted.size(), 1u);
}

TEST_F(ItemTableTest, ListenersFollowTheCurrentRecordAndTheState) {
  AddMixed();
  ASSERT_OK(table_.First());
  std::vector<TableEvent> heard;
  const int id = table_.AddListener([&](TableEvent e) { heard.push_back(e); });
  struct Row {
    const char* name;
    std::function<void()> act;
    std::vector<TableEvent> want;
  };
  const Row rows[] = {
      {"Next", [&] { EXPECT_OK(table_.Next()); }, {TableEvent::kRecordChanged}},
      {"Edit", [&] { EXPECT_OK(table_.Edit()); }, {TableEvent::kStateChanged}},
      {"SetField",
       [&] { EXPECT_OK(table_.SetField("AGE", std::int32_t{3})); },
       {TableEvent::kFieldsChanged}},
      {"Post",
       [&] { EXPECT_OK(table_.Post()); },
       {TableEvent::kStateChanged, TableEvent::kRecordChanged}},
      {"Append",
       [&] { EXPECT_OK(table_.Append()); },
       {TableEvent::kStateChanged, TableEvent::kRecordChanged}},
      {"Cancel", [&] { table_.Cancel(); }, {TableEvent::kStateChanged, TableEvent::kRecordChanged}},
      {"filter", [&] { EXPECT_OK(table_.SetFiltered(true)); }, {TableEvent::kRecordChanged}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    heard.clear();
    row.act();
    EXPECT_EQ(heard, row.want);
  }
  table_.RemoveListener(id);
  heard.clear();
  ASSERT_OK(table_.Last());
  EXPECT_TRUE(heard.empty());
}

TEST_F(ItemTableTest, StoredRecordsKeepEveryKindOfValue) {
  Record full;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    switch (kFields[i].type) {
      case FieldType::kInt32:
        full.SetInt(i, -static_cast<std::int32_t>(i) * 1000003);
        break;
      case FieldType::kDouble:
        full.SetFloat(i, 1.0 / static_cast<double>(i + 3));
        break;
      case FieldType::kText:
        full.SetText(i, "Müller-Lüdenscheidt, Ærø " + std::to_string(i));
        break;
      case FieldType::kBool:
        full.SetBool(i, i % 2 == 0);
        break;
      case FieldType::kDate:
        full.SetDate(i, Date{1957, 2, 28});
        break;
      case FieldType::kAutoInc:
        break;
    }
  }
  Record sparse;  // empty fields stay empty, also between set ones
  sparse.SetText(kName, "");
  sparse.SetFloat(FieldIndex("ALB_Q"), 0);
  sparse.SetBool(FieldIndex("Zusatz_IgM_p"), false);
  for (const Record* r : {&full, &sparse}) {
    ASSERT_OK(table_.Append());
    ASSERT_OK(table_.ModifyCurrent([&](Record& cur) { cur = *r; }));
    ASSERT_OK(table_.Post());
    Record want = *r;
    want.SetInt(kId, table_.Current().Int(kId));
    EXPECT_EQ(*table_.Find(want.Int(kId)), want);
    ASSERT_OK(table_.Next());  // read back through the cursor as well
    EXPECT_EQ(table_.Current(), want);
  }
}

TEST_F(ItemTableTest, HighestCaseNumberLeavesOneKindOut) {
  EXPECT_FALSE(table_.HighestCaseNumber(2).has_value());
  Add(2, 5, "example");
  EXPECT_FALSE(table_.HighestCaseNumber(2).has_value());
  Add(3, 104, "work");
  Add(1, 103, "archived");
  ASSERT_OK(table_.Append());  // no kind at all counts as another kind
  ASSERT_OK(table_.SetField(kCaseNo, std::int32_t{107}));
  ASSERT_OK(table_.Post());
  EXPECT_EQ(table_.HighestCaseNumber(2), 107);
}

}  // namespace
}  // namespace vantora
