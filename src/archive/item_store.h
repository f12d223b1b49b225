// ITEM.DB, the archive file: a SQLite database with one table TblItem whose columns are the
// record's fields in field order, typed from the field table, and the two indexes of the table:
// the primary key TblItemID on ID (assigned upward from 1, never reused) and TblItemName on
// NAME (case-insensitive) and Satzart. The field and index definitions live in the file's
// schema.
//
// Every write is its own transaction in a rollback journal with synchronous=FULL, so a program
// killed at any moment leaves every finished write on disk; a tool that stores thousands of
// records opens one transaction for many of them instead (Begin, Commit). Nothing here ever
// deletes, empties or overwrites a file that is not a readable archive of ours: such files are
// refused (kCorrupt) and can be moved aside with MoveAside.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/sqlite_db.h"
#include "core/field_table.h"
#include "core/record.h"
#include "core/result.h"

namespace vantora {

// The bare name of the archive file, resolved against the working directory.
inline constexpr std::string_view kArchiveFileName = "ITEM.DB";

// The declared SQL type of a field's column.
std::string_view SqlTypeOf(FieldType type);
// The statements that create TblItem and its index in an empty database.
std::string CreateSchemaSql();

class ItemStore {
 public:
  enum class Access : std::uint8_t {
    // Creates a missing file and adds missing columns and the name index to an older one. A file
    // or folder that may not be written opens read-only (read_only() is then true). Error
    // kReadOnly when a missing file cannot be created.
    kReadWrite,
    // Changes nothing on disk: no file is created, nothing is added. Error kNotFound when the
    // file is missing.
    kReadOnly,
  };

  // Opens the archive file and checks that it is one: a database whose table TblItem has an
  // integer key ID and, for every column it shares with the record, the record's type; and whose
  // pages pass SQLite's quick check. A file of zero bytes and an empty database count as a new
  // archive; a file with bytes in it must begin as a database does, however short it is. Error
  // kCorrupt, with the reason, for anything else; the file is left as it was.
  static Result<ItemStore> Open(const std::filesystem::path& file, Access access);

  ItemStore(ItemStore&&) noexcept = default;
  ItemStore& operator=(ItemStore&&) noexcept = default;

  bool read_only() const { return read_only_; }
  // Columns the file lacked and that were added (kReadWrite) or read as empty (kReadOnly).
  const std::vector<std::string>& missing_columns() const { return missing_columns_; }

  // Hands every stored record to `row`, in ID order. A stored value that does not fit its field
  // reads as empty and is counted in unreadable_values(). Error kCorrupt when the file turns out
  // to be damaged.
  Status Load(const std::function<void(const Record&)>& row);
  // The same, reading only the columns of `fields` (ID always); the other fields stay empty.
  // For a listing that shows a few fields: SQLite then decodes only those.
  Status Load(const std::bitset<kFieldCount>& fields,
              const std::function<void(const Record&)>& row);
  std::size_t unreadable_values() const { return unreadable_values_; }

  // The highest ID the file ever handed out, also of rows since deleted (0 for none).
  Result<std::int32_t> HighestIdUsed();

  // Stores a new record under its ID, in its own transaction (or the open one, see Begin). Fails,
  // replacing nothing, when another program stored a record under that ID meanwhile.
  Status Insert(const Record& r);
  // Stores one record under its ID, inserting or replacing it, in its own transaction (or the
  // open one).
  Status Write(const Record& r);
  // Removes the record with this ID (nothing when there is none), in its own transaction (or
  // the open one).
  Status Erase(std::int32_t id);
  // Inserts, stores and removes many records in one transaction: all of it or nothing.
  Status WriteBatch(std::span<const Record* const> inserts, std::span<const Record* const> writes,
                    std::span<const std::int32_t> erases);

  // An open transaction for many writes of the caller's own making (a tool storing thousands of
  // records): from Begin to Commit, Insert, Write and Erase are part of it and cost no commit of
  // their own. A program killed meanwhile leaves the file as it was at Begin. Should SQLite undo
  // the transaction after a failed write (a full disk), every later write fails until Commit.
  // Begin fails while one is open, and WriteBatch may not be called then.
  Status Begin();
  // Makes every write since Begin lasting and ends the transaction. Error: none of them is in
  // the file.
  Status Commit();
  bool in_transaction() const { return in_transaction_; }

 private:
  ItemStore() = default;
  Status Inspect(const std::filesystem::path& file, bool is_new);
  Status PrepareWrites();
  Status BindAndRun(sqlite::Statement& s, const Record& r);
  Status CheckWritable() const;
  Status AfterWrite(Status s);

  std::filesystem::path file_;
  sqlite::Database db_;
  sqlite::Statement insert_;
  sqlite::Statement upsert_;
  sqlite::Statement erase_;
  bool read_only_ = false;
  bool in_transaction_ = false;       // between Begin and Commit
  bool transaction_lost_ = false;     // SQLite undid that transaction after a failed write
  std::bitset<kFieldCount> present_;  // columns the file has
  std::vector<std::string> missing_columns_;
  std::size_t unreadable_values_ = 0;
};

// Moves a damaged archive file out of the way, keeping it: renames it to
// "<file>.damaged-YYYYMMDD-HHMMSS" (local time of `now`; "-2", "-3" ... appended when that name
// is taken), together with SQLite's companion files (-journal, -wal, -shm) so that an unfinished
// write of the old file can never be applied to a new one. Never replaces an existing file, and
// leaves a folder marked read-only alone.
// Returns the new path of the file.
Result<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                        std::chrono::system_clock::time_point now);

}  // namespace vantora
