/*
 * Wraps the SQLite C API in move-only Database and Statement owners and turns every failing result
 * code into an Error. CodeOf maps a result code to an archive error code, and MakeError words the
 * message with the connection's own text, replacing any busy failure with one fixed message.
 * Database installs a BusyWait handler on the heap whose address must stay fixed, and each
 * Statement keeps the raw connection pointer only to word its errors. Open switches on extended
 * result codes, which CodeOf needs to tell a unique conflict from other constraint failures.
 */
#include "archive/sqlite_db.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <utility>

namespace vantora::sqlite {

namespace {

// How long a connection waits for another program that is writing the same file.
constexpr int kBusyTimeoutMs = 5000;

ErrorCode CodeOf(int rc) {
  // Masking with 0xFF takes the primary code out of an extended one, so SQLITE_CONSTRAINT_UNIQUE
  // falls into the SQLITE_CONSTRAINT case below.
  switch (rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      return ErrorCode::kCorrupt;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return ErrorCode::kReadOnly;
    case SQLITE_NOTFOUND:
      return ErrorCode::kNotFound;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorCode::kBusy;
    case SQLITE_CONSTRAINT:
      // Only a unique or primary-key violation becomes kConflict, which a caller can act on; NOT
      // NULL, CHECK and other constraint failures count as kIo.
      return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY
                 ? ErrorCode::kConflict
                 : ErrorCode::kIo;
    default:
      return ErrorCode::kIo;
  }
}

Error MakeError(sqlite3* db, int rc, std::string_view what) {
  // Another program holds the file locked for longer than we wait: no fault of the file.
  if (CodeOf(rc) == ErrorCode::kBusy)
    return Error{ErrorCode::kBusy,
                 "the archive is busy: another program kept it locked for longer than we "
                 "wait; try again when it is done"};
  std::string message(what);
  message += ": ";
  // The connection's message is preferred; when no handle is given, the text comes from the code
  // alone.
  message += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return Error{CodeOf(rc), std::move(message)};
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held before is finalized before the other's is taken over.
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::BindNull(int pos) { sqlite3_bind_null(stmt_, pos); }
void Statement::BindInt(int pos, std::int64_t v) { sqlite3_bind_int64(stmt_, pos, v); }
void Statement::BindDouble(int pos, double v) { sqlite3_bind_double(stmt_, pos, v); }
void Statement::BindText(int pos, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the string_view may end as soon as the
  // call returns.
  sqlite3_bind_text(stmt_, pos, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

Result<bool> Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error e = MakeError(db_, rc, "the archive file could not be read or written");
  // The error is built before the reset, then the statement is reset so it can be stepped again on
  // its next use.
  sqlite3_reset(stmt_);
  return e;
}

Status Statement::Run() {
  Result<bool> r = Step();
  while (r.ok() && r.value()) r = Step();
  if (!r.ok()) return r.error();
  // Reset only on success: after a failure Step has already reset the statement.
  Reset();
  return OkStatus();
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // Clearing the bindings makes a position left unbound on the next run read NULL rather than the
  // previous value.
  sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

ColumnType Statement::Type(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return ColumnType::kInteger;
    case SQLITE_FLOAT:
      return ColumnType::kFloat;
    case SQLITE_TEXT:
      return ColumnType::kText;
    case SQLITE_BLOB:
      return ColumnType::kBlob;
    default:
      return ColumnType::kNull;
  }
}

std::int64_t Statement::Int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::Double(int col) const { return sqlite3_column_double(stmt_, col); }
std::string_view Statement::Text(int col) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // A NULL column reads as an empty view; the length is asked after the text, so it is the byte
  // count of that text, and no terminator is relied on.
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}

Result<Database> Database::Open(const std::filesystem::path& file, Mode mode) {
  // NOMUTEX: the connection does no locking of its own between threads, so one connection must be
  // used by one thread at a time.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::kReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case Mode::kReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::kReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = MakeError(db, rc, "the archive file could not be opened");
    // A failed open can still leave a handle; its message is read first, then the handle is
    // closed.
    sqlite3_close_v2(db);
    return e;
  }
  // Without extended codes the unique and primary-key constraint codes never reach CodeOf, and a
  // conflict would read as kIo.
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

// Waits for another program's lock in steps of a millisecond or two, up to the timeout. SQLite's
// own timeout sleeps up to 100 ms a time, so that writers taking turns at a busy archive mostly
// sleep while the lock is free.
struct Database::BusyWait {
  int timeout_ms = kBusyTimeoutMs;
  std::chrono::steady_clock::time_point since;

  // Returning 0 makes SQLite give up with SQLITE_BUSY, 1 makes it try again; attempt 0 starts the
  // clock, so each wait is measured from its own first try.
  static int Handler(void* self, int attempt) {
    auto* w = static_cast<BusyWait*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) w->since = now;
    if (now - w->since >= std::chrono::milliseconds(w->timeout_ms)) return 0;
    // Sleeps 500 µs plus 250 µs per step of attempt modulo 7, cycling between 0.5 and 2 ms:
    // attempt 3 sleeps 1250 µs, and attempt 7 is back at 500 µs.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 250 * (attempt % 7)));
    return 1;
  }
};

Database::Database() = default;

// The handler receives busy_.get(); the heap object keeps that pointer valid when the Database
// itself moves.
Database::Database(sqlite3* db) : db_(db), busy_(std::make_unique<BusyWait>()) {
  sqlite3_busy_handler(db_, &BusyWait::Handler, busy_.get());
}

// busy_ moves along with the handle, so the installed handler still points at the same BusyWait.
Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), busy_(std::move(other.busy_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // The connection held before is closed first, then both the handle and its BusyWait are taken
    // from the other.
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    busy_ = std::move(other.busy_);
  }
  return *this;
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::SetBusyTimeout(int ms) {
  // A default-constructed or moved-from Database has no BusyWait, and the call does nothing.
  if (busy_) busy_->timeout_ms = ms;
}

// Autocommit off means a transaction is open; a Database without a handle answers false.
bool Database::InTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

Status Database::Exec(std::string_view sql) {
  const std::string text(sql);
  // sqlite3_exec needs a zero-terminated string, hence the copy of the view.
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return MakeError(db_, rc, "the archive file could not be read or written");
  return OkStatus();
}

Result<Statement> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return MakeError(db_, rc, "the archive file could not be read");
  return Statement(stmt, db_);
}

Error Database::LastError(std::string_view what) const {
  return MakeError(db_, sqlite3_extended_errcode(db_), what);
}

std::string QuoteName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Each double quote is doubled inside the surrounding quotes: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace vantora::sqlite
