/*
 * Implements Tdm, which owns the ItemTable and also serves as its TableStore. The table calls
 * RowPosted and RowDeleted for each write; these pass the write to the ArchiveStore and turn a
 * refusal into a user message through WriteRefused. DataModuleCreate runs Open, which resets the
 * state, fixes the table's index and filter, opens the store and loads the records. Open failures
 * go to OpenFailed, which under kKeepRunning may move a corrupt file aside and open a fresh one.
 * TakeInOthers keeps the table in step with other writers by reading the store's change history
 * from seen_change_ onward, holding back the record under edit.
 */
#include "archive/Datenmodul.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "antibody/recalc.h"
#include "archive/archive_file.h"
#include "archive/report_steps.h"

namespace vantora {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNameField = FieldIndex("NAME");

// Every byte at or below a space, control characters included, counts as blank, and an empty name
// is blank too; bytes above 127 are compared as unsigned and so count as text.
bool IsBlank(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

constexpr std::string_view kStartsEmpty = " The program starts with an empty archive";

}  // namespace

// The hook and the store pointer are set here, so until DataModuleCreate every post reaches
// RowPosted, which refuses it while no store is open.
Tdm::Tdm(std::string location, OnTrouble on_trouble)
    : location_(std::move(location)), on_trouble_(on_trouble) {
  table_.SetBeforePost([this](ItemTable& t) { TblItemBeforePost(t); });
  table_.SetStore(this);
}

// Only a created module is torn down; the returned status, which may carry a failed batch commit,
// is dropped.
Tdm::~Tdm() {
  if (created_) IgnoreError(DataModuleDestroy(), "a destructor has no one to tell");
}

// Every kMine record is streamed into a cleared table, and deferred_ is emptied because every
// record it held is now fresh.
Status Tdm::Load() {
  table_.Clear();
  // The change position first: whatever others store while we read comes again at the next
  // refresh, and taking a record in twice does no harm.
  Result<std::int64_t> position = store_->LastChange();
  if (!position.ok()) return position.error();
  seen_change_ = position.value();
  deferred_.clear();
  Status s = store_->Load(LoadView::kMine, [this](const Record& r, const RowState& state) {
    table_.AddStoredRecord(r, state);
  });
  if (!s.ok()) return s;
  // damaged_ is taken from the store only after a successful load; on failure it stays as Open
  // cleared it.
  damaged_ = store_->damaged();
  table_.FinishLoading(0);
  IgnoreError(store_->OthersChanged(), "only resets the question for the next refresh");
  return OkStatus();
}

namespace {

// Names at most ten records and counts the rest: 13 damaged records give ten names followed by "
// and 3 more".
std::string DamagedList(const std::vector<DamagedRecord>& damaged) {
  std::string out;
  for (std::size_t i = 0; i < damaged.size() && i < 10; ++i)
    out += (i ? ", " : "") + NameOfRecord(damaged[i].id, damaged[i].case_no);
  if (damaged.size() > 10) out += " and " + std::to_string(damaged.size() - 10) + " more";
  return out;
}

}  // namespace

// Open's status is returned unchanged, but the table's store is chosen afterwards whatever that
// status was.
Status Tdm::DataModuleCreate() {
  Status s = Open();
  // An archive the program cannot write leaves it a table of its own, kept in memory, which
  // hands out IDs and case numbers itself; a tool is told of every write that cannot be stored.
  table_.SetStore(CanSave() || on_trouble_ == OnTrouble::kStop ? this : nullptr);
  return s;
}

// created_ is set first, so DataModuleDestroy and the destructor still run when opening fails.
Status Tdm::Open() {
  created_ = true;
  store_.reset();
  damaged_.clear();
  // The table's own index and the designed filter (off until a view opens): fixed names and
  // texts that the table always takes.
  constexpr std::string_view kFixed = "a fixed index name and filter text";
  IgnoreError(table_.SetIndexName(kIndexById), kFixed);
  IgnoreError(table_.SetFiltered(false), kFixed);
  IgnoreError(table_.SetFilterText("Satzart = 1"), kFixed);

  Result<std::unique_ptr<ArchiveStore>> opened =
      ArchiveStore::Open(location_, ArchiveStore::Access::kReadWrite);
  if (!opened.ok()) return OpenFailed(opened.error());
  store_ = std::move(opened).value();
  // A failed load drops the store before OpenFailed, so CanSave is false and no half-loaded
  // archive stays open.
  if (Status loaded = Load(); !loaded.ok()) {
    store_.reset();
    return OpenFailed(loaded.error());
  }
  std::string notes;
  // Joins the notes with single spaces.
  auto note = [&](const std::string& n) { notes += (notes.empty() ? "" : " ") + n; };
  for (const std::string& n : store_->notes()) note(n);
  if (store_->read_only())
    note(store_->name() + " cannot be written (" + store_->WhyReadOnly(location_) +
         "): changes cannot be saved.");
  if (store_->unreadable_values() > 0)
    note(std::to_string(store_->unreadable_values()) + " stored values in " + store_->name() +
         " did not fit their fields and are shown empty.");
  if (!damaged_.empty())
    note(damaged_.size() == 1
             ? "1 record of " + store_->name() +
                   " is damaged (its stored values do not match their checksum) and is shown "
                   "read-only: " +
                   DamagedList(damaged_) + "."
             : std::to_string(damaged_.size()) + " records of " + store_->name() +
                   " are damaged (their stored values do not match their checksum) and are "
                   "shown read-only: " +
                   DamagedList(damaged_) + ".");
  if (notes.empty()) return OkStatus();
  // Only these three conditions count as trouble; the store's own notes alone are handed back as
  // information under kInvalidInput.
  const bool trouble = store_->read_only() || store_->unreadable_values() > 0 || !damaged_.empty();
  if (!trouble) return Error{ErrorCode::kInvalidInput, notes};  // for the user to read, no fault
  // A tool that stops on trouble gets no read-only table: the store is dropped and the table
  // emptied, so the code below becomes kReadOnly because store_ is null.
  if (on_trouble_ == OnTrouble::kStop && store_->read_only()) {
    store_.reset();
    table_.Clear();
    table_.FinishLoading(0);
  }
  // kCorrupt means the archive is still writable but has unreadable values or damaged records;
  // kReadOnly covers a read-only store, whether kept or dropped.
  return Error{store_ && !store_->read_only() ? ErrorCode::kCorrupt : ErrorCode::kReadOnly, notes};
}

// The table is always emptied and marked as loaded, so the caller has a usable empty table; with
// kStop the failure is returned untouched.
Status Tdm::OpenFailed(Error failure) {
  table_.Clear();
  table_.FinishLoading(0);
  if (on_trouble_ == OnTrouble::kStop) return failure;
  const bool server = ArchiveStore::IsServerLocation(location_);
  // Only a corrupt local file is moved aside; a server, or any other error code, leaves everything
  // as it is.
  if (failure.code == ErrorCode::kCorrupt && !server) {
    const fs::path file(location_);
    Result<fs::path> aside = MoveAside(file, std::chrono::system_clock::now());
    if (!aside.ok()) {
      return Error{ErrorCode::kCorrupt, failure.message + " It could not be moved aside (" +
                                            aside.error().message + ") and is left untouched." +
                                            std::string(kStartsEmpty) +
                                            " and cannot save changes."};
    }
    std::string message = failure.message + " It was kept unchanged as " +
                          QuotedPath(aside.value()) + "." + std::string(kStartsEmpty);
    // With the old file moved away, opening the same location again gives an empty archive.
    Result<std::unique_ptr<ArchiveStore>> fresh =
        ArchiveStore::Open(location_, ArchiveStore::Access::kReadWrite);
    if (fresh.ok()) {
      store_ = std::move(fresh).value();
      IgnoreError(Load(), "a fresh archive holds nothing to load");
      // The code stays kCorrupt even when the fresh archive opens, so the shell still reports the
      // moved file.
      return Error{ErrorCode::kCorrupt, message + "."};
    }
    // store_ stays null here, so CanSave is false and RowPosted refuses every write.
    return Error{ErrorCode::kCorrupt,
                 message + " and cannot save changes (" + fresh.error().message + ")."};
  }
  // Missing permissions, a file locked by another program, an unfinished write that cannot be
  // completed here, a server out of reach: nothing is changed anywhere.
  if (server)
    return Error{failure.code, "The archive on the server could not be opened: " + failure.message +
                                   "." + std::string(kStartsEmpty) +
                                   " and cannot save changes; the teaching library works as "
                                   "always. Restart the program once the server is back."};
  // As on the server path, store_ stays null and the table is empty.
  return Error{failure.code, failure.message + std::string(kStartsEmpty) +
                                 " and cannot save changes; " + QuotedPath(fs::path(location_)) +
                                 " is left untouched."};
}

// A second call returns OK because created_ is reset even when the commit fails; the pending edit
// is cancelled first, then an open batch is committed rather than lost.
Status Tdm::DataModuleDestroy() {
  if (!created_) return OkStatus();
  table_.Cancel();
  Status s = InBatch() ? CommitBatch() : OkStatus();
  store_.reset();
  created_ = false;
  return s;
}

// The mode is checked before writability, so a kKeepRunning module always gets kInternal.
Status Tdm::BeginBatch() {
  if (on_trouble_ != OnTrouble::kStop)
    return Error{ErrorCode::kInternal, "Batches of posts are for tools that stop on trouble."};
  if (!CanSave())
    return Error{ErrorCode::kReadOnly, (store_ ? store_->name() : QuotedPath(fs::path(location_))) +
                                           " cannot be written."};
  return store_->Begin();
}

Status Tdm::CommitBatch() {
  if (!store_) return Error{ErrorCode::kInternal, "No batch of posts is open."};
  // A batch that took in the others' changes first, under the write lock, leaves the table
  // holding everything up to its own last change: the next batch need look only past that.
  std::optional<std::int64_t> upto;
  // The exchange clears the flag whether or not the commit then succeeds.
  if (std::exchange(batch_seeing_others_, false)) {
    Result<std::int64_t> position = store_->LastChange();
    if (position.ok()) upto = position.value();
  }
  if (Status s = store_->Commit(); !s.ok()) return s;
  // seen_change_ moves only after a successful commit; after a failure the old position stays and
  // the next refresh looks again.
  if (upto) seen_change_ = *upto;
  return OkStatus();
}

Result<bool> Tdm::Refresh(Look look) {
  // With no archive or with a batch open, the answer is "no change" and the store is not asked.
  if (!store_ || InBatch()) return false;
  return TakeInOthers(look);
}

Result<bool> Tdm::BeginBatchSeeingOthers() {
  if (Status s = BeginBatch(); !s.ok()) return s.error();
  // The history's position, not a signal: a server does not pass on its notifications while
  // the session waits for the lock inside a transaction.
  Result<std::int64_t> position = store_->LastChange();
  if (!position.ok()) return position.error();
  Result<bool> changed =
      position.value() == seen_change_ ? Result<bool>(false) : TakeInOthers(Look::kAlways);
  // The flag is set only when taking in succeeded, so after a failure CommitBatch leaves
  // seen_change_ where it is.
  if (changed.ok()) batch_seeing_others_ = true;
  return changed;
}

// Asks for the change signal, then reads every ID changed since seen_change_ plus the deferred
// ones, fetches each, and applies it to the table or drops it.
Result<bool> Tdm::TakeInOthers(Look look) {
  Result<bool> changed = store_->OthersChanged();
  if (!changed.ok()) return changed.error();
  if (look == Look::kAlways) changed = true;
  const std::int32_t editing = table_.EditingId();
  // A record that was being edited when others changed it is looked at again once the edit
  // has ended.
  bool deferred_due = false;
  // Deferred {7} while record 7 is still being edited keeps waiting; once the edit ends, record 7
  // makes the history read due even without a signal.
  for (std::int32_t id : deferred_) deferred_due = deferred_due || id != editing;
  if (!changed.value() && !deferred_due) return false;
  Result<ArchiveStore::Changes> changes = store_->ChangesSince(seen_change_);
  if (!changes.ok()) return changes.error();
  // The set merges IDs that appear both in the history and in deferred_, and visits them in
  // ascending order.
  std::set<std::int32_t> ids(changes.value().ids.begin(), changes.value().ids.end());
  ids.insert(deferred_.begin(), deferred_.end());
  deferred_.clear();
  bool any = false;
  for (std::int32_t id : ids) {
    // The record under edit goes back into deferred_ instead of having its entries overwritten.
    if (id == editing) {
      deferred_.insert(id);
      continue;
    }
    Result<std::optional<std::pair<Record, RowState>>> now = store_->Fetch(id, LoadView::kMine);
    if (!now.ok()) return now.error();
    if (now.value()) {
      // A record that only looks changed (its own post, seen again) counts for nothing.
      const std::optional<Record> mine = table_.Find(id);
      // Equality is checked before ApplyStored replaces the table's copy; the stored state is
      // applied even when equal, so the row's version stays current.
      const bool same = mine && *mine == now.value()->first;
      table_.ApplyStored(now.value()->first, now.value()->second);
      if (same) continue;
    } else {
      // A record gone from the archive and absent from the table is no change.
      if (!table_.Find(id)) continue;
      table_.DropStored(id);
    }
    any = true;
  }
  // An early error return above leaves seen_change_ where it was, so those changes are read again
  // next time.
  seen_change_ = changes.value().upto;
  return any;
}

void Tdm::TblItemBeforePost(ItemTable& DataSet) {
  // Before a post the record is being edited, so these writes cannot be refused.
  constexpr std::string_view kEditing = "the record is being edited before its post";
  // With 41 records in the current view, a nameless record is named "42".
  if (IsBlank(DataSet.Current().Text(kNameField)))
    IgnoreError(DataSet.SetField(kNameField, std::to_string(DataSet.RecordCount() + 1)), kEditing);
  IgnoreError(DataSet.SetField("Bem_1", std::string("_")), kEditing);
  IgnoreError(DataSet.SetField("Bem_2", std::string("_")), kEditing);
  IgnoreError(DataSet.SetField("Bem_3", std::string("  ")), kEditing);
  const EditState state = DataSet.State();
  // The recalculation runs last, on the record as changed above, with the state read before
  // ModifyCurrent.
  IgnoreError(DataSet.ModifyCurrent([&](Record& r) { recalc_Datensatz(*entry_state_, r, state); }),
              kEditing);
}

// Falls back, only when no archive is open, to the effective user's name, or to "uid N" when the
// lookup gives no name.
std::string Tdm::Signer() const {
  if (store_) return store_->login();
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  return "uid " + std::to_string(::geteuid());
}

Status Tdm::PostAmendment(std::int32_t replaced_id) {
  const std::optional<Record> replaced = table_.Find(replaced_id);
  if (!replaced || !IsReleased(*replaced))
    return Error{ErrorCode::kInvalidInput,
                 "The report this amends is no longer a released report in the archive."};
  // replacing_ is set only for the length of Post, so RowPosted turns just this post into an
  // amendment; it is reset before s is checked, so a failure leaves no amendment pending.
  replacing_ = replaced_id;
  Status s = table_.Post();
  replacing_.reset();
  if (!s.ok()) return s;
  // The replaced report as the archive now keeps it.
  if (CanSave()) {
    Result<std::optional<std::pair<Record, RowState>>> now =
        store_->Fetch(replaced_id, LoadView::kMine);
    if (now.ok() && now.value()) table_.ApplyStored(now.value()->first, now.value()->second);
    return OkStatus();
  }
  // Without a writable archive the table does the replacement itself: its copy gets kReplacedKind
  // and its version is raised by one.
  Record kept = *replaced;
  kept.SetInt(FieldIndex("Satzart"), kReplacedKind);
  RowState state = table_.StateOf(replaced_id).value_or(RowState{});
  state.version += 1;
  table_.ApplyStored(kept, state);
  return OkStatus();
}

// Sends an amendment to Amend with the replaced row's version for the store's check, and any other
// post to Insert or Update; with no writable archive it refuses with kReadOnly.
Status Tdm::RowPosted(Record& r, RowState& state, bool is_new, bool allocate) {
  if (!CanSave())
    return Error{ErrorCode::kReadOnly, QuotedPath(fs::path(location_)) + " cannot be written."};
  if (replacing_) {
    // value_or gives a default state when the replaced row is no longer in the table.
    const RowState replaced = table_.StateOf(*replacing_).value_or(RowState{});
    Status s = store_->Amend(r, state, is_new, *replacing_, replaced.version);
    if (!s.ok()) return WriteRefused(s.error());
    return s;
  }
  Status s = is_new ? store_->Insert(r, state, allocate) : store_->Update(r, state, allocate);
  if (!s.ok()) return WriteRefused(s.error());
  return s;
}

Status Tdm::RowDeleted(std::int32_t id, const RowState& state) {
  if (!CanSave())
    return Error{ErrorCode::kReadOnly, QuotedPath(fs::path(location_)) + " cannot be written."};
  Status s = store_->Delete(id, state);
  if (!s.ok()) return WriteRefused(s.error());
  return s;
}

// Tools get the store's error as it is; the program keeps the error code and gets a message that
// also says what happens to the entries.
Error Tdm::WriteRefused(const Error& e) const {
  if (on_trouble_ == OnTrouble::kStop) return e;
  std::string message;
  switch (e.code) {
    case ErrorCode::kConflict:
      message = e.message + " Your entries stay on screen — reload, or store them as a new case.";
      break;
    case ErrorCode::kUnavailable:
      message = "The archive server cannot be reached (" + e.message +
                "). Your entries stay on screen; store them again once the server is back.";
      break;
    case ErrorCode::kDenied:
      message = e.message + " Your entries stay on screen.";
      break;
    case ErrorCode::kBusy:
      message = "The archive is busy (" + e.message + "). Your entries stay on screen; try again.";
      break;
    case ErrorCode::kInvalidInput:
      return e;  // a rule of the archive (no case number left), said as it is
    default:
      // store_ is set here, because RowPosted and RowDeleted call this only after CanSave passed.
      message = "The change could not be saved to " + store_->name() + " (" + e.message +
                "). Your entries stay on screen.";
  }
  return Error{e.code, message};
}

}  // namespace vantora
