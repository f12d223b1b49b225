// The record table TblItem: every case record of the program, in memory, with one current record
// that the pages show and edit.
//
// The table behaves like the data set the pages are bound to:
//  - states browse, edit and insert; Edit, Append, Post (running the before-post step first),
//    Cancel, Delete;
//  - a filter "Satzart = N" with an on/off switch, a cursor (First, Prior, Next, Last), the
//    number of records in the view, Locate by CSF_ITEM_ID;
//  - the index TblItemID (ID order, the order in which records were first stored) or
//    TblItemName (NAME without regard to case, then Satzart);
//  - switching the filter, moving the cursor, locating and appending first end a pending edit:
//    the record is posted if any field was changed, otherwise its pending state is cancelled.
// Posts and deletes are handed to a TableStore (the archive file), and listeners hear of every
// change of the current record and of the state, so that bound controls can follow.
//
// Records are kept compactly encoded; only the current record is held as a Record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/row_state.h"
#include "core/record.h"
#include "core/result.h"

namespace vantora {

// Where posted and deleted records go (the archive). An error makes the Post or Delete fail: the
// table then stays as it was before the call, the pending entries included.
class TableStore {
 public:
  virtual ~TableStore() = default;
  // `r` is the record to store; `is_new` for a record that was appended, which carries an ID only
  // when one was asked for (SetNextId). The store gives it its ID and, with `allocate`, the next
  // case number, and hands it back as stored; `state` holds the version that was read and comes
  // back with the stored one.
  virtual Status RowPosted(Record& r, RowState& state, bool is_new, bool allocate) = 0;
  virtual Status RowDeleted(std::int32_t id, const RowState& state) = 0;
};

// What listeners hear.
enum class TableEvent : std::uint8_t {
  kRecordChanged,  // another record is current, or the view changed: show the current one anew
  kFieldsChanged,  // fields of the current record changed
  kStateChanged,   // browse / edit / insert changed
};

inline constexpr std::string_view kIndexById = "TblItemID";
inline constexpr std::string_view kIndexByName = "TblItemName";

class ItemTable {
 public:
  ItemTable();
  ItemTable(const ItemTable&) = delete;
  ItemTable& operator=(const ItemTable&) = delete;

  // --- Hooks ---------------------------------------------------------------------------------
  // Runs before every post with the record still in edit or insert state (the data module's
  // TblItemBeforePost).
  void SetBeforePost(std::function<void(ItemTable&)> before_post);
  // Posts and deletes are written here; nullptr for a table that only lives in memory.
  void SetStore(TableStore* store) { store_ = store; }
  // Listeners are called after the change, in the order they were added.
  int AddListener(std::function<void(TableEvent)> listener);
  void RemoveListener(int id);

  // --- Loading (the data module fills the table from the file) ------------------------------
  // Empties the table: no records, no view, browse state. Filter and index stay.
  void Clear();
  // Adds a stored record; IDs must come in ascending order. No listener is called.
  void AddStoredRecord(const Record& r, const RowState& state = {});
  // Ends loading: new records get IDs above `highest_id_used` and above every loaded ID; the
  // view is built and the cursor stands on its first record.
  void FinishLoading(std::int32_t highest_id_used);

  // --- Records that other programs changed ---------------------------------------------------
  // Takes in a record as the archive now holds it (new, or changed by another program). The
  // record being edited keeps its pending entries; a record in browse state shows the new values.
  // Listeners hear kRecordChanged when the view or the current record changed.
  void ApplyStored(const Record& r, const RowState& state);
  // Drops a record another program removed; the cursor moves on as for Delete. Nothing while that
  // record is being edited (its post then says it was removed).
  void DropStored(std::int32_t id);
  // The ID of the record being edited; 0 when none is.
  std::int32_t EditingId() const;

  // --- The current record ---------------------------------------------------------------------
  // The current record: the pending values while editing or inserting; an empty record when the
  // view holds none. Fields read by name without regard to case; empty fields read as 0 or "".
  const Record& Current() const { return current_; }
  EditState State() const { return state_; }
  bool IsEditing() const { return vantora::IsEditing(state_); }
  // Whether a field of the pending record was set since Edit or Append.
  bool Modified() const { return modified_; }
  // ID of the record stored by the last successful Post (0 before any).
  std::int32_t LastPostedId() const { return last_posted_id_; }
  // Whether the last post changed a validated report and so took its validation back.
  bool ValidationTakenBack() const { return validation_taken_back_; }
  // The ID the next new record gets when it is posted: above every ID the table has used.
  std::int64_t NextId() const { return next_id_; }
  // Raises the ID of the next new record to `id`; the IDs in between are never handed out. For
  // a record that comes back under the ID it had (archive import). Error when `id` is not above
  // every ID used.
  Status SetNextId(std::int32_t id);

  // The stored state of the current record (version 0 when it is not stored).
  RowState CurrentState() const;
  // The stored state of the record with this ID; nullopt when there is none.
  std::optional<RowState> StateOf(std::int32_t id) const;
  // The pending post of an appended or edited record gives it the next case number, allocated
  // where the record is stored. Error in browse state.
  Status RequestCaseNumber();

  // Sets one field of the pending record (by name, without regard to case). Errors: not editing,
  // unknown field, a value of the wrong kind, or ID, which only the table assigns.
  Status SetField(std::string_view name, const FieldValue& value);
  Status SetField(std::size_t field, const FieldValue& value);
  // Runs `change` on the pending record and counts the record as changed (as setting a field
  // does). Error, and `change` not run, in browse state. ID stays as it was.
  template <class F>
  Status ModifyCurrent(F&& change);

  // --- States ---------------------------------------------------------------------------------
  // Puts the current record into edit state. Error when the view holds no record, when the
  // record is damaged, or when its report is released (both read-only); nothing happens while
  // already editing or inserting.
  Status Edit();
  // Ends a pending edit, then adds a new empty record in insert state. It joins the view when it
  // is posted.
  Status Append();
  // Runs the before-post step, assigns the ID of a new record and stores the record. A record
  // that no longer matches the filter leaves the view; the cursor then goes to the record after
  // it (or the last one). Error when not editing or inserting, or when the store refuses.
  Status Post();
  // Runs the before-post step on the pending record now, for a caller that must see the record
  // as Post will store it (an import comparing it with the stored ones). Post then does not run
  // the step again, unless a field is set meanwhile. Error when not editing or inserting.
  Status RunBeforePost();
  // Drops the pending changes; a record being appended disappears and the record that was
  // current before comes back.
  void Cancel();
  // Shows a record that is not stored (a teaching case) as the current record, after ending a
  // pending edit: browse state, no place in the view, so it can be neither edited, posted nor
  // deleted. The next move, filter change or Append returns to the view. Its ID is emptied.
  Status ShowDetached(const Record& r);
  // Whether the current record is such a record.
  bool Detached() const { return detached_; }
  // Removes the current record (a record being appended is only cancelled); the cursor goes to
  // the record after it, or the last one. Asks nobody: the navigator confirms first. Error, and
  // nothing removed, for a released report: it is amended, never deleted.
  Status Delete();

  // --- View -----------------------------------------------------------------------------------
  // The filter text: "" (all records) or "Satzart = N" (any spacing, the field name in any
  // case). Error for any other text. Takes effect at once while filtering is on.
  Status SetFilterText(std::string_view text);
  const std::string& FilterText() const { return filter_text_; }
  // Switches filtering on or off; the cursor then stands on the first record of the view.
  // Setting the switch to the state it has changes nothing.
  Status SetFiltered(bool on);
  bool Filtered() const { return filtered_; }
  // Selects the index that orders the view: kIndexById or kIndexByName. Error for other names.
  Status SetIndexName(std::string_view name);
  const std::string& IndexName() const { return index_name_; }

  // Number of records in the view; a record being appended is not counted yet.
  std::size_t RecordCount() const { return view_.size(); }
  // Number of records in the table, whatever the view.
  std::size_t TotalCount() const { return rows_.size(); }
  // Position of the current record in the view (0-based); nullopt when the view is empty.
  std::optional<std::size_t> RecNo() const;

  // --- Cursor ---------------------------------------------------------------------------------
  // Each first ends a pending edit. Next at the last record and Prior at the first stay put and
  // set Eof and Bof.
  Status First();
  Status Prior();
  Status Next();
  Status Last();
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  // Finds the first record of the view (all records with filtering off) whose CSF_ITEM_ID is
  // `case_no` and makes it current: true. False, and the cursor stays, when none matches.
  Result<bool> Locate(std::int32_t case_no);

  // --- Walking all records (for the data module and the tools) -------------------------------
  // Calls `visit` for every stored record in ID order, whatever the view. Decodes each record.
  void ForEachRecord(const std::function<void(const Record&)>& visit) const;
  // The stored record with this ID, if any.
  std::optional<Record> Find(std::int32_t id) const;
  // The highest CSF_ITEM_ID among records whose Satzart is not `except_kind` (an empty Satzart
  // counts as another kind); nullopt when no such record has a number.
  std::optional<std::int32_t> HighestCaseNumber(std::int32_t except_kind) const;

 private:
  struct Row {
    std::int32_t id = 0;
    std::optional<std::int32_t> satzart;
    std::optional<std::int32_t> case_no;
    std::string data;  // the encoded record
    RowState state;
  };

  Status EndPendingEdit();
  void MarkModified();
  bool InView(const Row& row) const;
  bool ViewBefore(std::int32_t a, std::int32_t b) const;  // view order of two IDs
  void RebuildView();
  std::size_t ViewInsertPos(std::int32_t id) const;
  const Row* RowById(std::int32_t id) const;
  Row* RowById(std::int32_t id);
  // Makes the view position current (npos: none) and loads its record.
  void MoveTo(std::size_t pos);
  void IndexCaseNumber(const Row& row, bool add);
  Status StoreRow(Record& r, RowState& state, bool inserting);
  Row& PlaceRow(Row row);
  void SetState(EditState s);
  void Notify(TableEvent e);

  std::vector<Row> rows_;           // in ID order
  std::vector<std::int32_t> view_;  // IDs of the visible rows, in index order
  std::size_t cursor_ = kNone;      // position in view_
  Record current_;
  EditState state_ = EditState::kBrowse;
  bool modified_ = false;
  bool prepared_ = false;  // the before-post step ran, and no field was set since
  bool detached_ = false;
  bool allocate_ = false;                     // the pending post gets the next case number
  std::optional<std::int32_t> requested_id_;  // the ID the next new record asks for
  std::int32_t last_posted_id_ = 0;
  bool validation_taken_back_ = false;
  bool bof_ = true;
  bool eof_ = true;
  std::int64_t next_id_ = 1;  // ID of the next appended record
  std::unordered_multimap<std::int32_t, std::int32_t> case_index_;  // CSF_ITEM_ID -> ID

  std::string filter_text_;
  std::optional<std::int32_t> filter_satzart_;  // nullopt: the empty filter
  bool filtered_ = false;
  std::string index_name_{kIndexById};
  bool by_name_ = false;

  std::function<void(ItemTable&)> before_post_;
  TableStore* store_ = nullptr;
  std::vector<std::pair<int, std::function<void(TableEvent)>>> listeners_;
  int next_listener_ = 1;

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

template <class F>
Status ItemTable::ModifyCurrent(F&& change) {
  if (!IsEditing()) return Error{ErrorCode::kInvalidInput, "The record is not being edited."};
  const FieldValue id = current_.Value(FieldIndex("ID"));
  std::forward<F>(change)(current_);
  current_.Set(FieldIndex("ID"), id);
  MarkModified();
  return OkStatus();
}

}  // namespace vantora
