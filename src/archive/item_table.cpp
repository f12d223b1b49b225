/*
 * Keeps the archive's records in memory as an ID-sorted list of rows, each holding a compact byte
 * encoding of the record with its ID, Satzart and case number pulled out for quick filtering and
 * lookup. A view lists the IDs that pass the Satzart filter, ordered by ID or by name, and a
 * cursor into it selects the current record, which is kept decoded for editing. Records arrive
 * through AddStoredRecord and then FinishLoading, which builds the view; later outside changes
 * come through ApplyStored and DropStored. Edit or Append starts an edit, SetField changes the
 * current record, and Post runs the before-post hook and stores the result, through the attached
 * store when there is one. Listeners hear of state, field and record changes, and every move first
 * ends a pending edit.
 */
#include "archive/item_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "archive/report_steps.h"
#include "core/lab_fields.h"

namespace vantora {

namespace {

// Field positions the table reads straight from records, looked up by name at compile time.
constexpr std::size_t kIdField = FieldIndex("ID");
constexpr std::size_t kSatzartField = FieldIndex("Satzart");
constexpr std::size_t kCaseNoField = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kNameField = FieldIndex("NAME");

// --- Compact encoding of a stored record ------------------------------------------------------
// Each non-empty field as its position (one byte) and its value: int32 4 bytes, double 8, bool 1,
// date year/month/day 4+1+1, text a 4-byte length and the bytes. The types come from the field
// table, so no tag is needed. Only this file reads or writes the encoding; it is never stored.
static_assert(kFieldCount <= 255);

// Appends the value's bytes in the machine's own byte order; memcpy places no alignment demand on
// the output buffer.
template <class T>
void Put(std::string& out, const T& v) {
  char buf[sizeof(T)];
  std::memcpy(buf, &v, sizeof(T));
  out.append(buf, sizeof(T));
}

// Reads sizeof(T) bytes at `at` and advances `at` past them. Precondition: that many bytes remain,
// which holds for data made by Encode.
template <class T>
T Take(std::string_view data, std::size_t& at) {
  T v;
  std::memcpy(&v, data.data() + at, sizeof(T));
  at += sizeof(T);
  return v;
}

// Writes fields in ascending position and skips empty ones, so equal records always give equal
// bytes; Post relies on this when it compares encodings to tell whether anything changed. Example:
// a record holding only an int32 field and a two-letter text takes 1+4 plus 1+4+2, which is 12
// bytes.
std::string Encode(const Record& r) {
  std::string out;
  out.reserve(256);
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (r.IsNull(i)) continue;
    out.push_back(static_cast<char>(i));
    switch (kFields[i].type) {
      case FieldType::kInt32:
      case FieldType::kAutoInc:
        Put(out, r.Int(i));
        break;
      case FieldType::kDouble:
        Put(out, r.Float(i));
        break;
      case FieldType::kBool:
        Put(out, static_cast<std::uint8_t>(r.Bool(i)));
        break;
      case FieldType::kDate: {
        const Date d = *r.DateValue(i);
        Put(out, static_cast<std::int32_t>(d.year));
        Put(out, static_cast<std::uint8_t>(d.month));
        Put(out, static_cast<std::uint8_t>(d.day));
        break;
      }
      case FieldType::kText: {
        const std::string_view t = r.Text(i);
        Put(out, static_cast<std::uint32_t>(t.size()));
        out.append(t);
        break;
      }
    }
  }
  return out;
}

// Walks the encoded fields; `visit(field, at)` reads the value at `at` and returns the position
// after it, or kStop to end the walk.
constexpr std::size_t kStop = static_cast<std::size_t>(-1);

// Returns the position just after a value without decoding it. For text, Take advances only the
// local copy of `at`: a 5-byte text whose length starts at 10 ends at 10+4+5 = 19. The final
// return of data.size() ends a caller's walk.
std::size_t SkipValue(std::string_view data, std::size_t field, std::size_t at) {
  switch (kFields[field].type) {
    case FieldType::kInt32:
    case FieldType::kAutoInc:
      return at + 4;
    case FieldType::kDouble:
      return at + 8;
    case FieldType::kBool:
      return at + 1;
    case FieldType::kDate:
      return at + 6;
    case FieldType::kText:
      return at + 4 + Take<std::uint32_t>(data, at);
  }
  return data.size();
}

// The inverse of Encode: each position byte is followed by a value whose width and kind come from
// the field table. Fields absent from the data stay empty in the result.
Record Decode(std::string_view data) {
  Record r;
  std::size_t at = 0;
  while (at < data.size()) {
    const auto field = static_cast<std::uint8_t>(data[at++]);
    switch (kFields[field].type) {
      case FieldType::kInt32:
      case FieldType::kAutoInc:
        r.SetInt(field, Take<std::int32_t>(data, at));
        break;
      case FieldType::kDouble:
        r.SetFloat(field, Take<double>(data, at));
        break;
      case FieldType::kBool:
        r.SetBool(field, Take<std::uint8_t>(data, at) != 0);
        break;
      case FieldType::kDate: {
        Date d;
        d.year = Take<std::int32_t>(data, at);
        d.month = Take<std::uint8_t>(data, at);
        d.day = Take<std::uint8_t>(data, at);
        r.SetDate(field, d);
        break;
      }
      case FieldType::kText: {
        const auto size = Take<std::uint32_t>(data, at);
        r.SetText(field, data.substr(at, size));
        at += size;
        break;
      }
    }
  }
  return r;
}

// The stored name as the name index compares it: without regard to case.
std::string NameKey(std::string_view data) {
  std::size_t at = 0;
  while (at < data.size()) {
    const auto field = static_cast<std::uint8_t>(data[at++]);
    // Stops at the name field. Only ASCII letters are upper-cased, so other bytes compare as they
    // are.
    if (field == kNameField) {
      const auto size = Take<std::uint32_t>(data, at);
      std::string key(data.substr(at, size));
      for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return key;
    }
    at = SkipValue(data, field, at);
  }
  // A record without a name gets the empty key, so by name it sorts before every named record.
  return {};
}

// An empty field becomes nullopt rather than a number, so rows without a Satzart or case number
// can be told apart.
std::optional<std::int32_t> IntOf(const Record& r, std::size_t field) {
  if (r.IsNull(field)) return std::nullopt;
  return r.Int(field);
}

// "Satzart = N" -> N; "" -> no condition.
Result<std::optional<std::int32_t>> ParseFilter(std::string_view text) {
  // Examples: " satzart = 3 " gives 3, "Kind = 3" and "Satzart =" are refused; the word is trimmed
  // and compared ignoring case. An empty optional inside an ok result means no condition.
  const std::string_view t = TrimSpace(text);
  if (t.empty()) return std::optional<std::int32_t>();
  const std::size_t eq = t.find('=');
  const Error bad{ErrorCode::kInvalidInput,
                  "The filter \"" + std::string(text) + "\" is not of the form \"Satzart = N\"."};
  if (eq == std::string_view::npos || !EqualsIgnoringCase(TrimSpace(t.substr(0, eq)), "Satzart"))
    return bad;
  const std::optional<std::int32_t> n = ParseWhole32(t.substr(eq + 1));
  if (!n) return bad;
  return n;
}

Error NotEditing() { return Error{ErrorCode::kInvalidInput, "The record is not being edited."}; }

}  // namespace

ItemTable::ItemTable() = default;

// --- Hooks ---------------------------------------------------------------------------------------

void ItemTable::SetBeforePost(std::function<void(ItemTable&)> before_post) {
  before_post_ = std::move(before_post);
}

// Listener IDs count up and are not handed out again, so removing by ID never hits a listener
// added later.
int ItemTable::AddListener(std::function<void(TableEvent)> listener) {
  listeners_.emplace_back(next_listener_, std::move(listener));
  return next_listener_++;
}

void ItemTable::RemoveListener(int id) {
  // An unknown ID removes nothing.
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void ItemTable::Notify(TableEvent e) {
  // A listener may add or remove listeners while it is called.
  const auto listeners = listeners_;
  // Because the copy is walked, a listener added during this call is not called this time, and one
  // removed during it still is.
  for (const auto& l : listeners) l.second(e);
}

// --- Loading
// ---------------------------------------------------------------------------------------

void ItemTable::Clear() {
  // Leaves no view and no cursor; FinishLoading builds them once records have been added again.
  rows_.clear();
  view_.clear();
  case_index_.clear();
  cursor_ = kNone;
  current_ = Record();
  detached_ = false;
  state_ = EditState::kBrowse;
  modified_ = false;
  bof_ = eof_ = true;
  next_id_ = 1;
}

void ItemTable::AddStoredRecord(const Record& r, const RowState& state) {
  // Appends without sorting, updating the view or notifying. RowById and PlaceRow search rows_ by
  // halving, so records must arrive in ascending ID order, as Load hands them.
  Row row{r.Int(kIdField), IntOf(r, kSatzartField), IntOf(r, kCaseNoField), Encode(r), state};
  if (row.case_no) case_index_.emplace(*row.case_no, row.id);
  rows_.push_back(std::move(row));
}

// case_index_ maps a case number to every ID carrying it. Removal erases only the entry of this
// row's ID, since several records can share a case number; rows without one are never indexed.
void ItemTable::IndexCaseNumber(const Row& row, bool add) {
  if (!row.case_no) return;
  if (add) {
    case_index_.emplace(*row.case_no, row.id);
    return;
  }
  auto [from, to] = case_index_.equal_range(*row.case_no);
  for (auto it = from; it != to; ++it) {
    if (it->second == row.id) {
      case_index_.erase(it);
      return;
    }
  }
}

ItemTable::Row& ItemTable::PlaceRow(Row row) {
  // An existing row with the ID is replaced: its old case-number entry is removed first and the
  // new one added after, so the index follows a changed number. The returned reference is valid
  // until rows_ next changes size.
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), row.id,
                                   [](const Row& r, std::int32_t v) { return r.id < v; });
  if (it != rows_.end() && it->id == row.id) {
    IndexCaseNumber(*it, false);
    *it = std::move(row);
    IndexCaseNumber(*it, true);
    return *it;
  }
  Row& placed = *rows_.insert(it, std::move(row));
  IndexCaseNumber(placed, true);
  return placed;
}

std::int32_t ItemTable::EditingId() const {
  // 0 stands for none; only the edit state has a stored row behind the pending record, while an
  // inserted one has none yet.
  if (state_ != EditState::kEdit || cursor_ == kNone) return 0;
  return view_[cursor_];
}

void ItemTable::ApplyStored(const Record& r, const RowState& state) {
  const std::int32_t id = r.Int(kIdField);
  if (id == EditingId()) return;  // its post compares versions and says what happened
  // Remembered so the current record can be found again by ID after the view changes below.
  const std::int32_t current_id = cursor_ == kNone ? 0 : view_[cursor_];
  const std::size_t before = view_.size();
  if (const auto at = std::find(view_.begin(), view_.end(), id); at != view_.end()) {
    const auto pos = static_cast<std::size_t>(at - view_.begin());
    view_.erase(at);
    // Removing an entry before the cursor moves it back one, so it keeps pointing at the same
    // record.
    if (cursor_ != kNone && pos < cursor_) --cursor_;
  }
  Row& row = PlaceRow(Row{id, IntOf(r, kSatzartField), IntOf(r, kCaseNoField), Encode(r), state});
  // Keeps later inserts from reusing an ID stored elsewhere: with next_id_ 30, a record stored as
  // 40 raises it to 41.
  next_id_ = std::max<std::int64_t>(next_id_, std::int64_t{id} + 1);
  if (InView(row)) {
    const std::size_t pos = ViewInsertPos(id);
    view_.insert(view_.begin() + static_cast<std::ptrdiff_t>(pos), id);
    // An entry placed at or before the cursor pushes it up, except when it is the current record
    // itself.
    if (cursor_ != kNone && pos <= cursor_ && id != current_id) ++cursor_;
  }
  if (IsEditing()) return;  // the pending record stays as the user left it
  if (current_id != 0) {
    const auto it = std::find(view_.begin(), view_.end(), current_id);
    // The cursor follows the current record by ID; when that record left the view, the cursor is
    // clamped to the last position.
    cursor_ =
        it == view_.end() ? std::min(cursor_, view_.size() - 1) : std::size_t(it - view_.begin());
  } else if (!view_.empty() && cursor_ == kNone && !detached_) {
    cursor_ = 0;
  }
  if (detached_) return;
  // Re-shows and notifies when the current record itself changed, the view grew or shrank, or
  // there was no current record before.
  if (id == current_id || before != view_.size() || current_id == 0) {
    MoveTo(cursor_);
    Notify(TableEvent::kRecordChanged);
  }
}

// Mirrors ApplyStored for a record removed elsewhere: the record being edited is left alone, and
// the cursor keeps its record or is clamped to the last one.
void ItemTable::DropStored(std::int32_t id) {
  if (id == EditingId()) return;
  Row* row = RowById(id);
  if (!row) return;
  const std::int32_t current_id = cursor_ == kNone ? 0 : view_[cursor_];
  IndexCaseNumber(*row, false);
  rows_.erase(rows_.begin() + (row - rows_.data()));
  const auto at = std::find(view_.begin(), view_.end(), id);
  if (at == view_.end()) return;
  const auto pos = static_cast<std::size_t>(at - view_.begin());
  view_.erase(at);
  if (cursor_ == kNone) return;
  if (pos < cursor_) --cursor_;
  if (cursor_ >= view_.size()) cursor_ = view_.empty() ? kNone : view_.size() - 1;
  if (IsEditing() || detached_) return;
  // Re-decodes only when the current record was the one removed; otherwise the adjusted cursor
  // already points at the same record.
  if (id == current_id) MoveTo(cursor_);
  Notify(TableEvent::kRecordChanged);
}

std::optional<RowState> ItemTable::StateOf(std::int32_t id) const {
  const Row* row = RowById(id);
  if (!row) return std::nullopt;
  return row->state;
}

RowState ItemTable::CurrentState() const {
  // A new record, no cursor or a detached record give the default state. Every ID in the view has
  // a row, so the lookup below finds one.
  if (state_ == EditState::kInsert || cursor_ == kNone || detached_) return RowState{};
  return RowById(view_[cursor_])->state;
}

// Only marks the request; the number is given when Post stores the record.
Status ItemTable::RequestCaseNumber() {
  if (!IsEditing()) return NotEditing();
  allocate_ = true;
  return OkStatus();
}

// The next ID lies above both the highest the file ever used and the highest loaded row, which is
// the last since rows_ is ID-sorted. Example: file reports 120, last row 95, next ID 121; with no
// rows and 0 reported, it is 1.
void ItemTable::FinishLoading(std::int32_t highest_id_used) {
  std::int32_t highest = std::max<std::int32_t>(highest_id_used, 0);
  if (!rows_.empty()) highest = std::max(highest, rows_.back().id);
  next_id_ = std::int64_t{highest} + 1;
  RebuildView();
  MoveTo(view_.empty() ? kNone : 0);
  bof_ = true;
  eof_ = view_.empty();
  Notify(TableEvent::kRecordChanged);
}

// Only raises the next ID: with next_id_ 50, 49 is refused and 50 accepted. With a store attached,
// requested_id_ also becomes the ID of the next inserted record.
Status ItemTable::SetNextId(std::int32_t id) {
  if (id < next_id_)
    return Error{ErrorCode::kInvalidInput,
                 "The ID " + std::to_string(id) + " is not above every ID the table has used."};
  next_id_ = id;
  requested_id_ = id;
  return OkStatus();
}

// --- Fields --------------------------------------------------------------------------------------

Status ItemTable::SetField(std::string_view name, const FieldValue& value) {
  const std::optional<std::size_t> field = FindField(name);
  if (!field)
    return Error{ErrorCode::kInvalidInput, "There is no field \"" + std::string(name) + "\"."};
  return SetField(*field, value);
}

// The ID is never set by hand. Every accepted value marks the record modified and drops prepared_.
Status ItemTable::SetField(std::size_t field, const FieldValue& value) {
  if (!IsEditing()) return NotEditing();
  if (field == kIdField)
    return Error{ErrorCode::kInvalidInput, "The ID of a record is assigned by the table."};
  if (!current_.Set(field, value))
    return Error{ErrorCode::kInvalidInput,
                 "The value does not fit the field " + std::string(kFields[field].name) + "."};
  MarkModified();
  return OkStatus();
}

// Clearing prepared_ makes Post run the before-post hook again, since a field changed after it
// last ran.
void ItemTable::MarkModified() {
  modified_ = true;
  prepared_ = false;
  Notify(TableEvent::kFieldsChanged);
}

// --- States --------------------------------------------------------------------------------------

void ItemTable::SetState(EditState s) {
  // Notifies only when the state actually changes.
  if (state_ == s) return;
  state_ = s;
  Notify(TableEvent::kStateChanged);
}

// Refuses damaged rows and released reports. The flags are reset so Post can tell whether the edit
// changed anything.
Status ItemTable::Edit() {
  if (IsEditing()) return OkStatus();
  if (cursor_ == kNone) return Error{ErrorCode::kNotFound, "There is no record to edit."};
  if (const Row* row = RowById(view_[cursor_]); row->state.damaged)
    return Error{ErrorCode::kCorrupt,
                 "This record is damaged (its stored values do not match their checksum) and is "
                 "shown read-only."};
  if (IsReleased(current_))
    return Error{ErrorCode::kInvalidInput,
                 "This report is released and stays as it was signed; to change it, amend it."};
  modified_ = false;
  allocate_ = false;
  prepared_ = false;
  SetState(EditState::kEdit);
  return OkStatus();
}

// Ends a pending edit first (posting it when modified); when that fails nothing changes. The
// cursor stays where it was, so Cancel returns to that record.
Status ItemTable::Append() {
  if (Status s = EndPendingEdit(); !s.ok()) return s;
  detached_ = false;
  current_ = Record();
  modified_ = false;
  prepared_ = false;
  allocate_ = false;
  SetState(EditState::kInsert);
  Notify(TableEvent::kRecordChanged);
  return OkStatus();
}

// Lets a caller run the hook ahead of Post, for example to show computed values; Post then skips
// it unless a field changed since.
Status ItemTable::RunBeforePost() {
  if (!IsEditing()) return NotEditing();
  if (before_post_) before_post_(*this);
  prepared_ = true;
  return OkStatus();
}

Status ItemTable::Post() {
  if (!IsEditing()) return NotEditing();
  validation_taken_back_ = false;
  // The step recalculates the whole record; a record it prepared and nobody changed since
  // would come out of it the same.
  if (before_post_ && !prepared_) before_post_(*this);
  prepared_ = false;
  const bool inserting = state_ == EditState::kInsert;
  // In the edit state the cursor points at the row being edited, which ApplyStored and DropStored
  // leave in place.
  const Row* stored = inserting ? nullptr : RowById(view_[cursor_]);
  Record posted = current_;
  RowState state = stored ? stored->state : RowState{};
  bool taken_back = false;
  if (stored && stored->data != Encode(posted)) {
    // A validation vouches for the values it saw: changed, the report is a draft again.
    if (const Record before = Decode(stored->data);
        ReportStatusOf(before) == kStatusValidated && ChangesSignedValues(before, posted)) {
      TakeBackValidation(posted);
      taken_back = true;
    }
  }
  // Unchanged and no case number requested: nothing is stored and the row keeps its version.
  if (stored && !allocate_ && stored->data == Encode(posted)) {
    // Nothing to store: the archive keeps its version.
    last_posted_id_ = stored->id;
    modified_ = false;
    state_ = EditState::kBrowse;
    MoveTo(cursor_);
    Notify(TableEvent::kStateChanged);
    Notify(TableEvent::kRecordChanged);
    return OkStatus();
  }
  // On failure the table stays in its edit state with the user's values, since only the copy
  // `posted` was changed.
  if (Status s = StoreRow(posted, state, inserting); !s.ok()) return s;
  validation_taken_back_ = taken_back;
  allocate_ = false;
  requested_id_.reset();
  const std::int32_t id = posted.Int(kIdField);
  next_id_ = std::max<std::int64_t>(next_id_, std::int64_t{id} + 1);
  // The old view entry goes; the record may move under the name order or leave a filtered view.
  if (!inserting) view_.erase(view_.begin() + static_cast<std::ptrdiff_t>(cursor_));
  current_ = posted;
  const Row& row = PlaceRow(
      Row{id, IntOf(posted, kSatzartField), IntOf(posted, kCaseNoField), Encode(posted), state});
  last_posted_id_ = id;
  if (InView(row)) {
    cursor_ = ViewInsertPos(id);
    view_.insert(view_.begin() + static_cast<std::ptrdiff_t>(cursor_), id);
  } else if (!inserting && cursor_ >= view_.size()) {
    cursor_ = view_.empty() ? kNone : view_.size() - 1;
  }
  modified_ = false;
  state_ = EditState::kBrowse;
  // Re-decodes the row just placed, so current_ shows exactly what was stored.
  MoveTo(cursor_);
  Notify(TableEvent::kStateChanged);
  Notify(TableEvent::kRecordChanged);
  return OkStatus();
}

// With a store attached, a new record carries the requested ID or none for the store to fill, and
// the store does the storing. Otherwise the table assigns next_id_ and the case number itself and
// raises the row's version by one.
Status ItemTable::StoreRow(Record& r, RowState& state, bool inserting) {
  if (store_) {
    if (inserting) {
      if (requested_id_)
        r.SetInt(kIdField, *requested_id_);
      else
        r.SetNull(kIdField);
    }
    return store_->RowPosted(r, state, inserting, allocate_);
  }
  // A table of its own: it hands out IDs and case numbers itself, by the archive's rules.
  if (inserting) {
    if (next_id_ > std::numeric_limits<std::int32_t>::max())
      return Error{ErrorCode::kInternal, "The table has used up its record IDs."};
    r.SetInt(kIdField, static_cast<std::int32_t>(next_id_));
  }
  if (allocate_) {
    // The number the record showed so far counts as handed out, as in the archive.
    std::int64_t highest = std::max<std::int64_t>(kCaseNumberFloor, r.Int(kCaseNoField));
    for (const Row& row : rows_)
      if (row.satzart != 2 && row.case_no) highest = std::max<std::int64_t>(highest, *row.case_no);
    if (highest >= kHighestCaseNumber) return Error{ErrorCode::kInvalidInput, CaseNumbersUsedUp()};
    r.SetInt(kCaseNoField, static_cast<std::int32_t>(highest + 1));
  }
  state.version += 1;
  return OkStatus();
}

// Changes are dropped by re-decoding the stored row at the cursor; after Append that is the record
// current before it.
void ItemTable::Cancel() {
  if (!IsEditing()) return;
  modified_ = false;
  allocate_ = false;
  prepared_ = false;
  state_ = EditState::kBrowse;
  MoveTo(cursor_);
  Notify(TableEvent::kStateChanged);
  Notify(TableEvent::kRecordChanged);
}

Status ItemTable::Delete() {
  // An unsaved new record is simply dropped.
  if (state_ == EditState::kInsert) {
    Cancel();
    return OkStatus();
  }
  if (cursor_ == kNone) return Error{ErrorCode::kNotFound, "There is no record to delete."};
  // A released report stays as it was signed, and its earlier versions with it.
  if (IsReleased(current_))
    return Error{ErrorCode::kInvalidInput,
                 "This report is released; it cannot be deleted. Amend it to correct it."};
  const std::int32_t id = view_[cursor_];
  Row* row = RowById(id);
  if (store_) {
    // The store removes the record first; when it fails, nothing changes in memory.
    if (Status s = store_->RowDeleted(id, row->state); !s.ok()) return s;
  }
  const bool was_editing = IsEditing();
  modified_ = false;
  state_ = EditState::kBrowse;
  IndexCaseNumber(*row, false);
  rows_.erase(rows_.begin() + (row - rows_.data()));
  view_.erase(view_.begin() + static_cast<std::ptrdiff_t>(cursor_));
  if (cursor_ >= view_.size()) cursor_ = view_.empty() ? kNone : view_.size() - 1;
  MoveTo(cursor_);
  // The state change is announced only when an edit was ended by the delete.
  if (was_editing) Notify(TableEvent::kStateChanged);
  Notify(TableEvent::kRecordChanged);
  return OkStatus();
}

// Called before every move: an unchanged edit is cancelled rather than posted, and a failed post
// stops the move.
Status ItemTable::EndPendingEdit() {
  if (!IsEditing()) return OkStatus();
  if (modified_) return Post();
  Cancel();
  return OkStatus();
}

// --- View ----------------------------------------------------------------------------------------

Status ItemTable::SetFilterText(std::string_view text) {
  // Parsed before anything changes, so bad text leaves the filter and any edit as they were. The
  // view is rebuilt only while filtering is on.
  Result<std::optional<std::int32_t>> parsed = ParseFilter(text);
  if (!parsed.ok()) return parsed.error();
  if (filtered_) {
    if (Status s = EndPendingEdit(); !s.ok()) return s;
  }
  filter_text_ = std::string(text);
  filter_satzart_ = parsed.value();
  if (filtered_) {
    RebuildView();
    return First();
  }
  return OkStatus();
}

Status ItemTable::SetFiltered(bool on) {
  if (on == filtered_) return OkStatus();
  if (Status s = EndPendingEdit(); !s.ok()) return s;
  filtered_ = on;
  RebuildView();
  return First();
}

// Names are compared ignoring case; index_name_ takes the canonical spelling even when the order
// stays the same.
Status ItemTable::SetIndexName(std::string_view name) {
  bool by_name = false;
  if (EqualsIgnoringCase(name, kIndexByName)) {
    by_name = true;
  } else if (!EqualsIgnoringCase(name, kIndexById)) {
    return Error{ErrorCode::kInvalidInput, "There is no index \"" + std::string(name) + "\"."};
  }
  if (Status s = EndPendingEdit(); !s.ok()) return s;
  const std::int32_t current_id = cursor_ == kNone ? 0 : view_[cursor_];
  index_name_ = by_name ? kIndexByName : kIndexById;
  if (by_name == by_name_) return OkStatus();
  by_name_ = by_name;
  RebuildView();
  // The current record stays current; it only moves to its place in the new order.
  const auto it = std::find(view_.begin(), view_.end(), current_id);
  MoveTo(it == view_.end() ? (view_.empty() ? kNone : 0) : std::size_t(it - view_.begin()));
  Notify(TableEvent::kRecordChanged);
  return OkStatus();
}

bool ItemTable::InView(const Row& row) const {
  // A row without Satzart never matches a condition, since nullopt differs from every number.
  if (!filtered_ || !filter_satzart_) return true;
  return row.satzart == filter_satzart_;
}

// Must give the same order as RebuildView's sort, or ViewInsertPos would find wrong places;
// nullopt Satzart sorts first.
bool ItemTable::ViewBefore(std::int32_t a, std::int32_t b) const {
  if (!by_name_) return a < b;
  const Row* ra = RowById(a);
  const Row* rb = RowById(b);
  const std::string ka = NameKey(ra->data);
  const std::string kb = NameKey(rb->data);
  if (ka != kb) return ka < kb;
  if (ra->satzart != rb->satzart) return ra->satzart < rb->satzart;  // empty first
  return a < b;
}

void ItemTable::RebuildView() {
  view_.clear();
  // rows_ is ID-sorted, so the view in ID order needs no sort.
  for (const Row& row : rows_)
    if (InView(row)) view_.push_back(row.id);
  if (!by_name_) return;
  // Sort by precomputed keys: decoding names inside the comparison would cost n log n decodes.
  struct Key {
    std::string name;
    std::optional<std::int32_t> satzart;
    std::int32_t id;
  };
  std::vector<Key> keys;
  keys.reserve(view_.size());
  for (std::int32_t id : view_) {
    const Row* row = RowById(id);
    keys.push_back({NameKey(row->data), row->satzart, id});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.satzart != b.satzart) return a.satzart < b.satzart;
    return a.id < b.id;
  });
  for (std::size_t i = 0; i < keys.size(); ++i) view_[i] = keys[i].id;
}

// Ties are broken by ID, so the order is strict and the search also lands exactly on an ID already
// in the view, which Locate uses. By name, each step decodes two names.
std::size_t ItemTable::ViewInsertPos(std::int32_t id) const {
  const auto it =
      std::lower_bound(view_.begin(), view_.end(), id,
                       [this](std::int32_t a, std::int32_t b) { return ViewBefore(a, b); });
  return static_cast<std::size_t>(it - view_.begin());
}

const ItemTable::Row* ItemTable::RowById(std::int32_t id) const {
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                                   [](const Row& r, std::int32_t v) { return r.id < v; });
  return it != rows_.end() && it->id == id ? &*it : nullptr;
}

ItemTable::Row* ItemTable::RowById(std::int32_t id) {
  // Shares the const search; the row belongs to this non-const table.
  return const_cast<Row*>(std::as_const(*this).RowById(id));
}

std::optional<std::size_t> ItemTable::RecNo() const {
  if (cursor_ == kNone) return std::nullopt;
  return cursor_;
}

// --- Cursor --------------------------------------------------------------------------------------

Status ItemTable::ShowDetached(const Record& r) {
  if (Status s = EndPendingEdit(); !s.ok()) return s;
  current_ = r;
  current_.SetNull(FieldIndex("ID"));
  cursor_ = kNone;
  bof_ = eof_ = true;
  detached_ = true;
  Notify(TableEvent::kRecordChanged);
  return OkStatus();
}

// A position past the end selects no record. Every move ends the detached view.
void ItemTable::MoveTo(std::size_t pos) {
  detached_ = false;
  cursor_ = pos < view_.size() ? pos : kNone;
  current_ = cursor_ == kNone ? Record() : Decode(RowById(view_[cursor_])->data);
  bof_ = eof_ = cursor_ == kNone;
}

Status ItemTable::First() {
  if (Status s = EndPendingEdit(); !s.ok()) return s;
  MoveTo(view_.empty() ? kNone : 0);
  bof_ = true;
  Notify(TableEvent::kRecordChanged);
  return OkStatus();
}

Status ItemTable::Last() {
  if (Status s = EndPendingEdit(); !s.ok()) return s;
  MoveTo(view_.empty() ? kNone : view_.size() - 1);
  // EOF is set although the last record is current.
  eof_ = true;
  Notify(TableEvent::kRecordChanged);
  return OkStatus();
}

// At the last record only EOF is set, with no move and no notification.
Status ItemTable::Next() {
  if (Status s = EndPendingEdit(); !s.ok()) return s;
  if (cursor_ != kNone && cursor_ + 1 < view_.size()) {
    MoveTo(cursor_ + 1);
    Notify(TableEvent::kRecordChanged);
  } else {
    eof_ = true;
  }
  return OkStatus();
}

Status ItemTable::Prior() {
  if (Status s = EndPendingEdit(); !s.ok()) return s;
  if (cursor_ != kNone && cursor_ > 0) {
    MoveTo(cursor_ - 1);
    Notify(TableEvent::kRecordChanged);
  } else {
    bof_ = true;
  }
  return OkStatus();
}

// Among the records carrying this case number that pass the filter, picks the first in view order:
// IDs 12 and 7 sharing a number, viewed by ID, give 7. Without a match the cursor stays and false
// is returned.
Result<bool> ItemTable::Locate(std::int32_t case_no) {
  if (Status s = EndPendingEdit(); !s.ok()) return s.error();
  // The first match in view order: the candidate that no other candidate precedes.
  std::optional<std::int32_t> best;
  auto [from, to] = case_index_.equal_range(case_no);
  for (auto it = from; it != to; ++it) {
    const std::int32_t id = it->second;
    if (!InView(*RowById(id))) continue;
    if (!best || ViewBefore(id, *best)) best = id;
  }
  if (!best) return false;
  MoveTo(ViewInsertPos(*best));
  Notify(TableEvent::kRecordChanged);
  return true;
}

// --- Walking -------------------------------------------------------------------------------------

void ItemTable::ForEachRecord(const std::function<void(const Record&)>& visit) const {
  for (const Row& row : rows_) visit(Decode(row.data));
}

std::optional<Record> ItemTable::Find(std::int32_t id) const {
  const Row* row = RowById(id);
  if (!row) return std::nullopt;
  return Decode(row->data);
}

// Skips rows of except_kind and rows without a number; nullopt when none remain.
std::optional<std::int32_t> ItemTable::HighestCaseNumber(std::int32_t except_kind) const {
  std::optional<std::int32_t> highest;
  for (const Row& row : rows_) {
    if (row.satzart == except_kind || !row.case_no) continue;
    if (!highest || *row.case_no > *highest) highest = row.case_no;
  }
  return highest;
}

}  // namespace vantora
