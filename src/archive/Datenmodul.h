// The data module Tdm: owns the record table TblItem and keeps it in the archive file ITEM.DB.
//
// Created first and destroyed last. DataModuleCreate loads the file (creating an empty one when
// there is none); from then on every post and every delete is written to the file at once, each
// in its own transaction, so a program that is killed loses no stored case (a tool may gather
// thousands of posts into one transaction: BeginBatch). DataModuleDestroy cancels a pending
// edit of the current record, as closing the program always did, and writes whatever could not
// be written before.
//
// The file is never destroyed. One that exists but is not a readable archive of ours is renamed
// to ITEM.DB.damaged-YYYYMMDD-HHMMSS and the program starts with an empty archive; one that may
// not be written is read and changes are kept in memory only. Either way DataModuleCreate says so
// in plain words for the shell to show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "archive/item_store.h"
#include "archive/item_table.h"
#include "core/entry.h"
#include "core/result.h"

namespace vantora {

class Tdm : private TableStore {
 public:
  enum class OnTrouble : std::uint8_t {
    // The program: a damaged or foreign file is moved aside and an empty archive starts; a file
    // that cannot be written is used read-only; a write that fails is kept in memory, reported
    // to the error handler and tried again at DataModuleDestroy.
    kKeepRunning,
    // Tools: each of these is an error, the file stays as it is, and a post or delete that
    // cannot be written fails.
    kStop,
  };

  explicit Tdm(std::filesystem::path file = std::filesystem::path(kArchiveFileName),
               OnTrouble on_trouble = OnTrouble::kKeepRunning);
  ~Tdm() override;  // runs DataModuleDestroy if it has not run
  Tdm(const Tdm&) = delete;
  Tdm& operator=(const Tdm&) = delete;

  // Opens the archive file and loads every record into TblItem (index TblItemID, filtering off,
  // the cursor on the first record). OK when the archive opened as it should; otherwise the
  // error's message tells the user what happened. With kKeepRunning the table is usable in
  // either case.
  Status DataModuleCreate();
  // Cancels a pending edit, writes what is still unwritten and closes the file. An error when
  // changes could not be saved.
  Status DataModuleDestroy();
  // The step before every post: a name for a record without one (the number of records in the
  // current view plus one; a record being appended is not counted), the remark texts "_", "_"
  // and two blanks, and the full recalculation of the record.
  void TblItemBeforePost(ItemTable& DataSet);

  ItemTable& TblItem() { return table_; }
  const ItemTable& TblItem() const { return table_; }

  // The recalculation before a post uses the main window's entry state (recalc_erlaubt, the age
  // and the albumin colour); until the main window hands in its own, the module's own is used.
  void UseEntryState(EntryState& st) { entry_state_ = &st; }
  EntryState& entry_state() { return *entry_state_; }

  // --- Batches, for tools that store thousands of records -------------------------------------
  // From BeginBatch to CommitBatch the posts and deletes go into one transaction of the file
  // instead of each into its own, so that they share one commit and its waits for the disk. A
  // program killed meanwhile loses the batch and nothing written before it. Only with kStop,
  // where a write that fails fails its post; an error otherwise, when the file cannot be
  // written, or while a batch is open.
  Status BeginBatch();
  // Ends the batch. Error: none of its posts and deletes is in the file; the table still shows
  // them, so a tool stops there. DataModuleDestroy commits a batch left open.
  Status CommitBatch();
  bool InBatch() const { return store_ && store_->in_transaction(); }

  // Whether changes reach the file.
  bool CanSave() const { return store_ && !store_->read_only(); }
  // Records whose last post or delete is not in the file yet.
  std::size_t UnsavedCount() const { return unsaved_.size(); }
  // Receives each failed write while the program runs (kKeepRunning).
  void SetErrorHandler(std::function<void(const Error&)> handler) {
    on_error_ = std::move(handler);
  }
  const std::filesystem::path& file() const { return file_; }

 private:
  Status RowPosted(const Record& r, bool is_new) override;
  Status RowDeleted(std::int32_t id) override;
  Status Load();
  Status Flush();
  void ReportWriteError(const Error& e);

  std::filesystem::path file_;
  OnTrouble on_trouble_;
  ItemTable table_;
  std::optional<ItemStore> store_;
  bool created_ = false;
  std::set<std::int32_t> unsaved_;      // IDs of posts and deletes not yet in the file
  std::set<std::int32_t> not_in_file_;  // of these, new records the file never got
  EntryState own_entry_state_;
  EntryState* entry_state_ = &own_entry_state_;
  std::function<void(const Error&)> on_error_;
};

}  // namespace vantora
