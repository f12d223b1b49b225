// The archive: every case record in the table TblItem of a database that owns the records'
// identity, their versions and their history. One workstation keeps it in the SQLite file
// ITEM.DB; a department shares one on a PostgreSQL server. The logic here is the same for both
// (sql_connection.h runs the SQL).
//
// TblItem has a column per field of the field table, typed from it, and these of its own:
//   ROW_VERSION  1 when stored, one more with every change; an update or delete names the version
//                it read and is refused when the record has moved on
//   CHECKSUM     of the field values (RecordChecksum); a record whose values no longer match it is
//                damaged: reported by ID and case number, loaded read-only
//   OWNER        of a working record (kind 3): "login@workstation"; each user and workstation
//                sees and keeps only its own
//   CHANGED_BY, CHANGED_AT   who stored the current version, and when (UTC)
// ID comes from the database (AUTOINCREMENT, an identity column) and is never handed out twice.
// A case number is allocated inside the transaction that stores the record: the highest
// CSF_ITEM_ID of the records that are not examples (kind 2), at least 99, plus one; a number the
// record showed before (a working record's) counts as handed out. A unique
// index forbids two archived cases (kind 1) with one number.
//
// TblHistory is written in the same transaction as each change and never changed afterwards: the
// record's ID and case number, its version, the action (insert, update, delete, renumber), who,
// on which workstation, when, and every changed field with its old and new value.
//
// Every write is its own transaction unless a batch is open (Begin, Commit). Writers take turns
// through the archive's write lock; one that waits longer than kWriteWaitMs fails with kBusy.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_file.h"
#include "archive/archive_sql.h"
#include "archive/row_state.h"
#include "archive/sql_connection.h"
#include "core/field_table.h"
#include "core/record.h"
#include "core/result.h"

namespace vantora {

// The bare name of the archive file, resolved against the working directory.
inline constexpr std::string_view kArchiveFileName = "ITEM.DB";

// How long a writer waits for the others before the archive counts as busy.
inline constexpr int kWriteWaitMs = 20000;

// A checksum of a record's field values: the same for the same values in either engine, and
// unchanged when fields are added to the table (empty fields do not count).
std::int64_t RecordChecksum(const Record& r);

// The canonical text of a field's value, as the history keeps it ("" for empty).
std::string HistoryValueText(const Record& r, std::size_t field);

struct HistoryChange {
  std::string field;
  std::optional<std::string> old_value;  // nullopt: empty
  std::optional<std::string> new_value;
};

struct HistoryEntry {
  std::int64_t seq = 0;  // order of the changes
  std::int32_t item_id = 0;
  std::optional<std::int32_t> case_no;
  std::int64_t version = 0;
  std::string action;  // insert, update, delete, renumber
  std::string login;
  std::string workstation;
  std::string at;  // YYYY-MM-DDTHH:MM:SSZ
  std::vector<HistoryChange> changes;
};

// The changes text of a history row and back.
std::string EncodeChanges(const std::vector<HistoryChange>& changes);
std::vector<HistoryChange> DecodeChanges(std::string_view text);

struct DamagedRecord {
  std::int32_t id = 0;
  std::optional<std::int32_t> case_no;
};

// "ID 5 (case 101)" for messages.
std::string NameOfRecord(std::int32_t id, std::optional<std::int32_t> case_no);

// Which records a load reads.
enum class LoadView : std::uint8_t {
  kMine,  // all but the working records of other users and workstations (the program, add)
  kAll,   // every record (listings, exports, copies, checks)
};

class ArchiveStore {
 public:
  enum class Access : std::uint8_t {
    // Creates a missing file (or the tables on a server) and brings an older archive up to date.
    // A file or folder that may not be written opens read-only (read_only() then true).
    kReadWrite,
    // Changes nothing: no file is created, nothing migrated. kNotFound when the file is missing.
    kReadOnly,
  };

  // Opens the archive at `location`: a file path (SQLite), or a postgresql:// or postgres:// URI
  // or "service=NAME" (PostgreSQL). kCorrupt, with the reason, for a file that is not an archive
  // of ours (it is left as it was); kUnavailable for a server that cannot be reached.
  static Result<std::unique_ptr<ArchiveStore>> Open(std::string_view location, Access access);
  // Whether a location names a server rather than a file.
  static bool IsServerLocation(std::string_view location);

  ~ArchiveStore();
  ArchiveStore(const ArchiveStore&) = delete;
  ArchiveStore& operator=(const ArchiveStore&) = delete;

  // The archive for messages: the file's path in quotes, or the server's database.
  const std::string& name() const { return name_; }
  sql::Engine engine() const { return db_->engine(); }
  bool read_only() const { return read_only_; }
  // Why a server's archive opened read-only for a login that may store cases, in words for the
  // user; "" when it did not, or when the file or the login may only be read.
  const std::string& read_only_reason() const { return read_only_reason_; }
  // Why an archive opened at `location` may not be written, for a message: the reason found on
  // opening, else what a read-only server login or file means.
  std::string WhyReadOnly(std::string_view location) const {
    if (!read_only_reason_.empty()) return read_only_reason_;
    return IsServerLocation(location) ? "the login may only read it"
                                      : "the file or its folder is read-only";
  }
  // Columns the archive lacked, added (kReadWrite) or read as empty (kReadOnly).
  const std::vector<std::string>& missing_columns() const { return missing_columns_; }
  // What opening changed that a user should hear of (records renumbered, checksums added).
  const std::vector<std::string>& notes() const { return notes_; }
  // "login@workstation": the owner of this user's working record, and who writes.
  const std::string& owner() const { return owner_; }
  // The login that signs and writes: the server's role, or the operating-system user.
  const std::string& login() const { return login_; }

  // --- Reading ------------------------------------------------------------------------------
  // Hands every record of the view to `row`, in ID order. A stored value that does not fit its
  // field reads as empty and is counted in unreadable_values(); a record whose values do not
  // match its checksum comes with damaged set and is listed in damaged().
  Status Load(LoadView view, const std::function<void(const Record&, const RowState&)>& row);
  std::size_t unreadable_values() const { return unreadable_values_; }
  const std::vector<DamagedRecord>& damaged() const { return damaged_; }
  // The record with this ID as the view shows it; nullopt when it is gone (or not in the view).
  Result<std::optional<std::pair<Record, RowState>>> Fetch(std::int32_t id, LoadView view);

  // Whether another program committed a change since the last call (the first call: false).
  Result<bool> OthersChanged();
  // The position of the newest change; ChangesSince(position) lists the records changed after it.
  Result<std::int64_t> LastChange();
  struct Changes {
    std::int64_t upto = 0;
    std::vector<std::int32_t> ids;
  };
  Result<Changes> ChangesSince(std::int64_t position);
  // The number of records; with LastChange it tells whether a copy into the archive (which
  // writes no history of its own) went on.
  Result<std::int64_t> RecordCount();

  // --- Writing ------------------------------------------------------------------------------
  // Stores a new record. It keeps an ID it carries when that is above every ID the archive has
  // used, otherwise (or without one) the database gives it the next; `allocate` gives it the
  // next case number. `r` comes back as stored (ID, case number), `state` with its version.
  // kConflict when an archived case holds its case number already.
  Status Insert(Record& r, RowState& state, bool allocate);
  // Stores a changed record, whose version must still be `state.version`; `allocate` gives it the
  // next case number. kConflict, with who changed or removed it and when, otherwise.
  Status Update(Record& r, RowState& state, bool allocate);
  // Removes a record whose version must still be `state.version`. kConflict as for Update.
  Status Delete(std::int32_t id, const RowState& state);
  // Stores an amendment and, in the same transaction, turns the released report it replaces
  // (`replaced_id`, still at `replaced_version`) into a replaced report (kind 4), its values kept.
  // `r` is new (inserted) or the stored working record (updated); as for Insert and Update.
  Status Amend(Record& r, RowState& state, bool is_new, std::int32_t replaced_id,
               std::int64_t replaced_version);

  // A batch: from Begin to Commit every write is part of one transaction (a tool storing
  // thousands of records). A write that fails undoes the batch; later writes then fail, and
  // Commit says so.
  Status Begin();
  Status Commit();
  bool in_transaction() const { return in_batch_; }
  // Undoes the open batch: none of its writes is stored. Nothing when no batch is open.
  void Rollback();
  // Reading as one: from BeginSnapshot to EndSnapshot every read sees the archive as it was at
  // the start (a copy takes records, history and received messages of one moment). On a file,
  // writers wait meanwhile.
  Status BeginSnapshot();
  void EndSnapshot();
  // How long a write waits for other writers before the archive counts as busy (kWriteWaitMs
  // unless set).
  void SetWriteWait(int ms) { write_wait_ms_ = ms; }

  // --- Messages received ----------------------------------------------------------------------
  // A message of a laboratory system is known by its sender and its control ID (TblReceived).
  struct Received {
    std::string cases;   // as NoteReceived noted them
    std::string digest;  // of the message's content; "" for messages noted before digests
  };
  // The message as noted when the archive stored it; nullopt when it did not.
  Result<std::optional<Received>> ReceivedCases(std::string_view sender,
                                                std::string_view control_id);
  // Notes the message as stored with `cases` (for messages: "101, 102") and the digest of its
  // content, in the open batch beside its cases. kConflict when the archive holds it already:
  // another receiver stored it meanwhile, and the batch is undone.
  Status NoteReceived(std::string_view sender, std::string_view control_id, std::string_view cases,
                      std::string_view digest);
  // Whether the archive notes any message of `sender`.
  Result<bool> HasReceivedFrom(std::string_view sender);
  // Points the note of a message at other cases (a record it stored was removed or changed,
  // and the message's content stored anew), in the open batch.
  Status RenoteReceived(std::string_view sender, std::string_view control_id,
                        std::string_view cases);
  // A message as noted, for copies.
  struct ReceivedMessage {
    std::string sender, control_id, received_at, cases, digest;
  };
  // Every message noted, in no particular order; none in an archive from before messages were.
  Status ForEachReceived(const std::function<void(const ReceivedMessage&)>& message);
  // Notes a message of another archive as it was noted there, in the open batch or on its own;
  // false when this archive knows it already (by sender and control ID).
  Result<bool> CopyReceived(const ReceivedMessage& m);

  // --- History and checks ---------------------------------------------------------------------
  // The history of every record that ever had this case number, oldest first.
  Result<std::vector<HistoryEntry>> History(std::int32_t case_no);
  // Every history entry, oldest first (for copies).
  Status ForEachHistory(const std::function<void(const HistoryEntry&)>& entry);
  // Records whose values do not match their checksum; reads the whole archive.
  Result<std::vector<DamagedRecord>> Check();
  // Records the history says were stored and never deleted, yet the archive does not hold:
  // removed behind the program's back (a statement typed into the database by hand).
  Result<std::vector<DamagedRecord>> VanishedRecords();
  // What a full check of the file finds wrong in its structure, such as an index that no longer
  // matches its table (SQLite's integrity check, which opening leaves out for its cost): up to
  // `most` lines, none for a sound file or a server's archive (the server keeps its own).
  Result<std::vector<std::string>> StructureProblems(int most);

  // --- Copies ---------------------------------------------------------------------------------
  // How a record is kept besides its values: its checksum as stored, its owner (of a working
  // record) and who stored its current version, when (empty where an older file kept none).
  struct StoredAs {
    std::int64_t checksum = 0;
    std::string owner;
    std::string changed_by;
    std::string changed_at;
  };
  // Stores a record as another archive held it: its ID when that is free, its version, checksum,
  // owner and author as they were (a damaged record stays recognisable as damaged, a conflict
  // message names who really changed it). Returns the ID it got. No history entry: the history
  // is copied as it is (AppendHistory).
  Result<std::int32_t> CopyIn(const Record& r, const RowState& state, const StoredAs& stored);
  Status AppendHistory(const HistoryEntry& e, std::int32_t item_id);
  // Every record with how it is kept (for copies), in ID order.
  Status ForEachRaw(
      const std::function<void(const Record&, const RowState&, const StoredAs&)>& row);

 private:
  ArchiveStore(std::unique_ptr<sql::Connection> db, std::string name, bool read_only);
  static Result<std::unique_ptr<ArchiveStore>> OpenFile(const std::filesystem::path& file,
                                                        Access access);
  static Result<std::unique_ptr<ArchiveStore>> OpenServer(std::string_view location, Access access);
  Status Inspect(bool is_new);
  Status InspectServerLogin();
  Status Migrate(const ArchiveTables& seen);
  Status MigrateLocked();
  Status AddChecksums();
  Status RenumberDuplicates();
  // Each record of `kind` whose number an earlier record of that kind holds: ID and version.
  Result<std::vector<std::pair<std::int32_t, std::int64_t>>> LaterHolders(std::int32_t kind);
  Status AddExampleIndex();
  Status RemoveDuplicateExamples();
  Status Write(const std::function<Status()>& body);
  Status InsertRow(Record& r, RowState& state, bool allocate);
  Status UpdateRow(Record& r, RowState& state, bool allocate);
  Status DeleteRow(std::int32_t id, const RowState& state);
  Result<std::int32_t> AllocateCaseNumber(std::optional<std::int32_t> shown);
  Result<std::int64_t> HighestIdUsed();
  Status LogChange(std::int32_t id, std::optional<std::int32_t> case_no, std::int64_t version,
                   std::string_view action, const std::vector<HistoryChange>& changes);
  Error Refused(std::int32_t id, std::string_view what);
  std::string SelectSql(LoadView view, std::string_view where) const;
  Status ReadRow(const sql::Row& row, Record& r, RowState& state, std::string* owner,
                 std::int64_t* checksum, bool count_damage);
  bool CheckWritable(Status* s) const;

  std::unique_ptr<sql::Connection> db_;
  std::string name_;
  bool read_only_ = false;
  std::string read_only_reason_;
  bool in_batch_ = false;
  int write_wait_ms_ = kWriteWaitMs;
  bool batch_lost_ = false;
  std::bitset<kFieldCount> present_;  // columns the archive has
  bool has_meta_ = false;             // ROW_VERSION and the others
  std::vector<std::string> missing_columns_;
  std::vector<std::string> notes_;
  std::string login_;
  std::string workstation_;
  std::string owner_;
  std::string id_sequence_;  // PostgreSQL: the identity sequence of ID
  std::size_t unreadable_values_ = 0;
  std::vector<DamagedRecord> damaged_;
};

}  // namespace vantora
