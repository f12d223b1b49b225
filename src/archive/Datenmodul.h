// The data module Tdm: owns the record table TblItem and keeps it in the archive, a file
// (ITEM.DB, SQLite) or a database on a server (archive_store.h).
//
// Created first and destroyed last. DataModuleCreate loads the archive (creating an empty file
// when there is none); from then on every post and every delete is stored at once, each in its
// own transaction, where the archive checks the record's version and hands out IDs and case
// numbers (a tool may gather thousands of posts into one transaction: BeginBatch). A post the
// archive refuses (another program changed the record, the server went away, the login may only
// read) fails with a message in plain words; the entries stay in the pending record, so nothing
// typed is lost. Refresh takes in what other programs stored meanwhile. DataModuleDestroy
// cancels a pending edit of the current record, as closing the program always did.
//
// The file is never destroyed. One that exists but is not a readable archive of ours is renamed
// to ITEM.DB.damaged-YYYYMMDD-HHMMSS and the program starts with an empty archive; one that may
// not be written is read and changes are kept in memory only. Either way DataModuleCreate says so
// in plain words for the shell to show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_store.h"
#include "archive/item_table.h"
#include "core/entry.h"
#include "core/result.h"

namespace vantora {

class Tdm : private TableStore {
 public:
  enum class OnTrouble : std::uint8_t {
    // The program: a damaged or foreign file is moved aside and an empty archive starts; a file
    // that cannot be written is used read-only, changes kept in memory; an archive that cannot
    // be opened at all leaves an empty table in memory.
    kKeepRunning,
    // Tools: each of these is an error and the archive stays as it is.
    kStop,
  };

  // `location`: a file path, or a server (postgresql://..., postgres://..., service=NAME).
  explicit Tdm(std::string location = std::string(kArchiveFileName),
               OnTrouble on_trouble = OnTrouble::kKeepRunning);
  ~Tdm() override;  // runs DataModuleDestroy if it has not run
  Tdm(const Tdm&) = delete;
  Tdm& operator=(const Tdm&) = delete;

  // Opens the archive and loads its records into TblItem (index TblItemID, filtering off, the
  // cursor on the first record). OK when the archive opened as it should; otherwise the error's
  // message tells the user what happened (damaged records included). With kKeepRunning the
  // table is usable in either case.
  Status DataModuleCreate();
  // Cancels a pending edit and closes the archive.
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

  // --- Reports ------------------------------------------------------------------------------
  // Who signs a validation or release: the archive's login (on a server, the role; on a file,
  // the operating-system user).
  std::string Signer() const;
  // Posts the working record being edited, which amends the released report `replaced_id`, as
  // an archived case; the released report becomes a replaced one (kind 4) in the same step.
  // When the archive refuses, nothing is stored and the entries stay.
  Status PostAmendment(std::int32_t replaced_id);

  // --- Other writers --------------------------------------------------------------------------
  // Takes in the records other programs added, changed or removed since the last load or
  // refresh; the record being edited keeps its entries. True when anything changed. Cheap when
  // nothing did (one question to the archive).
  // kAlways looks at the archive's history even when no change was signalled yet (a store that
  // just met another program's record).
  enum class Look { kWhenSignalled, kAlways };
  Result<bool> Refresh(Look look = Look::kWhenSignalled);
  // Records whose stored values do not match their checksum, found by the last load.
  const std::vector<DamagedRecord>& damaged() const { return damaged_; }

  // --- Batches, for tools that store thousands of records -------------------------------------
  // From BeginBatch to CommitBatch the posts and deletes go into one transaction instead of each
  // into its own, so that they share one commit. A program killed meanwhile loses the batch and
  // nothing written before it. Only with kStop; an error otherwise, when the archive cannot be
  // written, or while a batch is open.
  Status BeginBatch();
  // Begins a batch and then takes in what others stored (as Refresh): the writer's turn comes
  // first, so that nothing another program stores can come between what the table shows and the
  // batch's posts. True when anything changed.
  Result<bool> BeginBatchSeeingOthers();
  // Ends the batch. Error: none of its posts and deletes is stored; the table still shows them,
  // so a tool stops there. DataModuleDestroy commits a batch left open.
  Status CommitBatch();
  bool InBatch() const { return store_ && store_->in_transaction(); }

  // Whether changes reach the archive.
  bool CanSave() const { return store_ && !store_->read_only(); }
  const std::string& location() const { return location_; }
  // The open archive; nullptr when none could be opened.
  ArchiveStore* store() { return store_.get(); }

 private:
  Result<bool> TakeInOthers(Look look);  // Refresh without its questions
  Status RowPosted(Record& r, RowState& state, bool is_new, bool allocate) override;
  Status RowDeleted(std::int32_t id, const RowState& state) override;
  Status Open();
  Status Load();
  Status OpenFailed(Error failure);
  Error WriteRefused(const Error& e) const;

  std::string location_;
  OnTrouble on_trouble_;
  ItemTable table_;
  std::unique_ptr<ArchiveStore> store_;
  bool created_ = false;
  std::int64_t seen_change_ = 0;           // the archive's change position at the last load
  bool batch_seeing_others_ = false;       // the open batch began by taking in the others
  std::set<std::int32_t> deferred_;        // changed by others while being edited here
  std::optional<std::int32_t> replacing_;  // the released report the post in progress amends
  std::vector<DamagedRecord> damaged_;
  EntryState own_entry_state_;
  EntryState* entry_state_ = &own_entry_state_;
};

}  // namespace vantora
