// The one owner of SQLite handles: a connection and its prepared statements, move-only, closed
// by their destructors. Callers never see a return code: every failure comes back as an Error
// whose code tells a damaged or foreign file (kCorrupt) from a file or folder that cannot be
// written (kReadOnly) and from other I/O trouble (kIo). Its message is what failed, ": ", and
// SQLite's own words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vantora::sqlite {

enum class ColumnType : std::uint8_t { kNull, kInteger, kFloat, kText, kBlob };

// A prepared statement. Bind positions count from 1, column positions from 0.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool valid() const { return stmt_ != nullptr; }

  void BindNull(int pos);
  void BindInt(int pos, std::int64_t v);
  void BindDouble(int pos, double v);
  void BindText(int pos, std::string_view v);  // copied

  // Runs one step: true when a row is ready, false when the statement is done.
  Result<bool> Step();
  // Runs the statement to its end and makes it ready for the next use.
  Status Run();
  // Makes the statement ready for the next use; bindings are cleared.
  void Reset();

  int ColumnCount() const;
  ColumnType Type(int col) const;
  std::int64_t Int(int col) const;
  double Double(int col) const;
  std::string_view Text(int col) const;

 private:
  friend class Database;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

// A connection to one database file.
class Database {
 public:
  enum class Mode : std::uint8_t {
    kReadOnly,         // never writes, never creates
    kReadWrite,        // the file must exist
    kReadWriteCreate,  // creates a missing file
  };

  // Opens `file`. Whether the file really is a database shows only on the first read.
  static Result<Database> Open(const std::filesystem::path& file, Mode mode);

  Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();  // closes the connection; statements must be gone first

  bool is_open() const { return db_ != nullptr; }
  // How long a statement waits for another program's lock on the file before it fails (kBusy).
  void SetBusyTimeout(int ms);
  // Whether a transaction is open. SQLite ends one by itself when a write inside it fails on a
  // full disk or an I/O error, undoing all of it.
  bool InTransaction() const;

  // Runs one or more statements that return no rows.
  Status Exec(std::string_view sql);
  Result<Statement> Prepare(std::string_view sql);

  // The error of the last failed call on this connection, as an Error with `what` in front.
  Error LastError(std::string_view what) const;

 private:
  explicit Database(sqlite3* db);
  struct BusyWait;
  sqlite3* db_ = nullptr;
  std::unique_ptr<BusyWait> busy_;  // where it is: the handler keeps its address
};

// Quotes a name for use in SQL ("a""b").
std::string QuoteName(std::string_view name);

}  // namespace vantora::sqlite
