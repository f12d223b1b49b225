// One connection to an archive database, whichever engine holds it: the embedded SQLite file of
// one workstation or a PostgreSQL server shared by a department. The archive's logic (schema,
// versions, case numbers, history, checksums) is written once against this; a driver only runs
// SQL and hands back rows.
//
// SQL passed in uses $1, $2 ... for parameters (the SQLite driver rewrites them to ?1, ?2 ...),
// quotes every identifier with double quotes, and keeps to what both engines read alike.
// Statements with parameters are prepared once per SQL text and kept for the connection's life.
//
// Every failure comes back as an Error with a code a caller can act on:
//   kBusy         the lock or the row stayed taken by another writer longer than we wait
//   kUnavailable  the server cannot be reached or the connection broke (the next call tries to
//                 connect again)
//   kDenied       the login may not do this (a reader's role)
//   kConflict     a unique index refused the row
//   kCorrupt      the file or the data in it is damaged
//   kReadOnly     the file or its folder cannot be written
//   kIo           anything else
// and a message of what failed, ": ", and the engine's own words.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace vantora::sql {

enum class Engine : std::uint8_t { kSqlite, kPostgres };

// A parameter: NULL, an integer, a double or a text (copied by the driver before the call
// returns).
using Param = std::variant<std::monostate, std::int64_t, double, std::string_view>;

enum class ValueKind : std::uint8_t { kNull, kInteger, kFloat, kText, kBlob };

// One row of a result, valid only during the callback that receives it. Column positions count
// from 0. Int and Double convert what they can (a boolean reads as 0 or 1); Text of a number is
// its text.
class Row {
 public:
  virtual ~Row() = default;
  virtual int Columns() const = 0;
  // What the column holds in this row. SQLite: the stored value's kind; PostgreSQL: the
  // column's type (integer and boolean types kInteger, floating kFloat, the rest kText).
  virtual ValueKind Kind(int col) const = 0;
  bool IsNull(int col) const { return Kind(col) == ValueKind::kNull; }
  virtual std::int64_t Int(int col) const = 0;
  virtual double Double(int col) const = 0;
  virtual std::string_view Text(int col) const = 0;
};

using RowHandler = std::function<Status(const Row&)>;

class Connection {
 public:
  virtual ~Connection() = default;

  virtual Engine engine() const = 0;
  // Where the connection leads, for messages: the file's path or the server's host, port and
  // database (never a password).
  virtual std::string Describe() const = 0;

  // Runs one or more statements without parameters and without rows.
  virtual Status Exec(std::string_view sql) = 0;
  // Runs one statement with parameters $1 ... and hands each row to `row` (none: the rows are
  // dropped); an error from `row` stops the query and is returned.
  virtual Status Query(std::string_view sql, std::span<const Param> params,
                       const RowHandler& row) = 0;
  // Whether a transaction is open on this connection (a failed write may have ended one).
  virtual bool InTransaction() const = 0;

  // Opens a transaction that writes. It holds the archive's write lock from the start, so that
  // writers take turns (SQLite: BEGIN IMMEDIATE; PostgreSQL: BEGIN and a transaction-level
  // advisory lock); a lock still held by another writer after `wait_ms` is kBusy.
  virtual Status BeginWrite(int wait_ms) = 0;
  virtual Status Commit() = 0;
  // Opens a transaction that only reads and sees the archive as it is now until Rollback ends
  // it. SQLite: BEGIN and a first read, whose lock holds off others' commits to the end (they
  // wait, then count the archive busy); PostgreSQL: REPEATABLE READ, which holds off nobody.
  virtual Status BeginSnapshot() = 0;
  // Undoes an open transaction; nothing when none is open.
  virtual void Rollback() = 0;

  // Whether another connection committed a change since the last call (the first call answers
  // false). SQLite: PRAGMA data_version; PostgreSQL: notifications on the archive's channel
  // (Listen first), own notifications not counted.
  virtual Result<bool> OthersChanged() = 0;
  // Subscribes to the archive's change channel (PostgreSQL; nothing for SQLite).
  virtual Status Listen() = 0;
  // Sends a change notice on the archive's channel when the open transaction commits
  // (PostgreSQL; nothing for SQLite, whose readers see the file's data_version change).
  virtual Status NotifyOnCommit() = 0;

  // The login that writes: the server's session role (PostgreSQL) or the operating-system user
  // (SQLite).
  virtual Result<std::string> LoginName() = 0;
};

// Runs a query that yields at most one integer; `fallback` when it yields no row or NULL.
Result<std::int64_t> QueryInt(Connection& c, std::string_view sql, std::span<const Param> params,
                              std::int64_t fallback);

}  // namespace vantora::sql
