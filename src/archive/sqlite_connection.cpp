#include "archive/sqlite_connection.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>

namespace vantora::sql {

namespace {

// $1, $2 ... become ?1, ?2 ...: SQLite reads "$1" as a named parameter numbered by its first
// appearance, which would bind a reused or reordered parameter to the wrong value.
std::string WithQuestionMarks(std::string_view sql) {
  // Characters inside single- or double-quoted text are left alone, so a dollar sign in a literal
  // or a quoted identifier stays as written: SELECT '$1' FROM t WHERE x = $1 becomes SELECT '$1'
  // FROM t WHERE x = ?1.
  std::string out(sql);
  bool quoted = false;
  char quote = 0;
  for (char& c : out) {
    if (quoted) {
      if (c == quote) quoted = false;
      continue;
    }
    if (c == '\'' || c == '"') {
      quoted = true;
      quote = c;
    } else if (c == '$') {
      c = '?';
    }
  }
  return out;
}

// Reads straight from the statement's current step, so it is valid only until the next Step or
// Reset.
class StatementRow final : public Row {
 public:
  explicit StatementRow(const sqlite::Statement& s) : s_(s) {}
  int Columns() const override { return s_.ColumnCount(); }
  ValueKind Kind(int col) const override {
    switch (s_.Type(col)) {
      case sqlite::ColumnType::kNull:
        return ValueKind::kNull;
      case sqlite::ColumnType::kInteger:
        return ValueKind::kInteger;
      case sqlite::ColumnType::kFloat:
        return ValueKind::kFloat;
      case sqlite::ColumnType::kText:
        return ValueKind::kText;
      case sqlite::ColumnType::kBlob:
        return ValueKind::kBlob;
    }
    return ValueKind::kNull;
  }
  std::int64_t Int(int col) const override { return s_.Int(col); }
  double Double(int col) const override { return s_.Double(col); }
  std::string_view Text(int col) const override { return s_.Text(col); }

 private:
  const sqlite::Statement& s_;
};

class Sqlite final : public Connection {
 public:
  Sqlite(sqlite::Database db, std::string describe)
      : db_(std::move(db)), describe_(std::move(describe)) {}

  Engine engine() const override { return Engine::kSqlite; }
  std::string Describe() const override { return describe_; }

  Status Exec(std::string_view sql) override { return db_.Exec(sql); }

  Status Query(std::string_view sql, std::span<const Param> params,
               const RowHandler& row) override {
    // The cache is keyed by the caller's text, not the rewritten one, so the rewrite and the
    // prepare run only on a first use of each text.
    auto it = statements_.find(std::string(sql));
    if (it == statements_.end()) {
      Result<sqlite::Statement> prepared = db_.Prepare(WithQuestionMarks(sql));
      if (!prepared.ok()) return prepared.error();
      it = statements_.emplace(std::string(sql), std::move(prepared).value()).first;
    }
    sqlite::Statement& s = it->second;
    // Parameter i binds at position i + 1, matching ?1, ?2 ... after the rewrite; an empty variant
    // binds NULL.
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int pos = static_cast<int>(i + 1);
      const Param& p = params[i];
      if (const auto* v = std::get_if<std::int64_t>(&p))
        s.BindInt(pos, *v);
      else if (const auto* d = std::get_if<double>(&p))
        s.BindDouble(pos, *d);
      else if (const auto* t = std::get_if<std::string_view>(&p))
        s.BindText(pos, *t);
      else
        s.BindNull(pos);
    }
    Status result = OkStatus();
    // One view serves every row: it reads whatever the statement holds after the latest Step.
    StatementRow view(s);
    for (;;) {
      Result<bool> step = s.Step();
      if (!step.ok()) {
        result = step.error();
        break;
      }
      if (!step.value()) break;
      // Without a handler the statement still runs to its end, so a write takes effect and its
      // rows are dropped.
      if (row) {
        result = row(view);
        if (!result.ok()) break;
      }
    }
    // Reset runs on every path (done, a step error, a handler's error), so the cached statement
    // starts again from its first row with cleared bindings on its next use.
    s.Reset();
    return result;
  }

  bool InTransaction() const override { return db_.InTransaction(); }

  Status BeginWrite(int wait_ms) override {
    // The long wait covers only taking the write lock; statements inside the transaction go back
    // to the shorter read wait.
    db_.SetBusyTimeout(wait_ms);
    // IMMEDIATE takes the write lock now: another writer waits for our commit, and no write of
    // ours can fail later for want of the lock.
    Status s = db_.Exec("BEGIN IMMEDIATE");
    db_.SetBusyTimeout(kReadWaitMs);
    // The seconds in the message round up: a wait_ms of 1500 reads as 2 seconds, 1000 as 1.
    if (!s.ok() && s.error().code == ErrorCode::kBusy)
      return Error{ErrorCode::kBusy, "the archive is busy: another program kept " + describe_ +
                                         " locked for more than " +
                                         std::to_string((wait_ms + 999) / 1000) + " seconds"};
    return s;
  }

  Status Commit() override { return db_.Exec("COMMIT"); }

  Status BeginSnapshot() override {
    if (Status s = db_.Exec("BEGIN"); !s.ok()) return s;
    // The first read takes the lock that keeps what is read of one moment.
    if (Result<std::int64_t> n = QueryInt(*this, "SELECT count(*) FROM sqlite_master", {}, 0);
        !n.ok()) {
      // A failed first read leaves no half-open transaction behind.
      Rollback();
      return n.error();
    }
    return OkStatus();
  }

  void Rollback() override {
    // Only an open transaction is rolled back; one that SQLite already ended after a failed write
    // is left alone.
    if (db_.InTransaction()) IgnoreError(db_.Exec("ROLLBACK"), "the failure is what is reported");
  }

  Result<bool> OthersChanged() override {
    Result<std::int64_t> v = QueryInt(*this, "PRAGMA data_version", {}, 0);
    if (!v.ok()) return v.error();
    // The first call only records the version and answers false; later calls compare with the
    // value seen last, so 7 then 8 answers true and 8 then 8 false.
    const bool changed = data_version_ && *data_version_ != v.value();
    data_version_ = v.value();
    return changed;
  }

  Status Listen() override { return OkStatus(); }
  Status NotifyOnCommit() override { return OkStatus(); }

  Result<std::string> LoginName() override {
    // Tries the effective user's name from the password database, then the USER variable, then the
    // bare id, such as "uid 1000".
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
      return std::string(pw->pw_name);
    if (const char* user = std::getenv("USER"); user && *user) return std::string(user);
    return "uid " + std::to_string(::geteuid());
  }

  // The busy wait in milliseconds for ordinary statements; BeginWrite sets its own wait and
  // restores this one afterwards.
  static constexpr int kReadWaitMs = 10000;

 private:
  sqlite::Database db_;
  std::string describe_;
  std::unordered_map<std::string, sqlite::Statement> statements_;
  std::optional<std::int64_t> data_version_;
};

}  // namespace

std::unique_ptr<Connection> SqliteConnection(sqlite::Database db, std::string describe) {
  // Set before wrapping, so statements outside BeginWrite wait this long for another program's
  // lock instead of the Database's default.
  db.SetBusyTimeout(Sqlite::kReadWaitMs);
  return std::make_unique<Sqlite>(std::move(db), std::move(describe));
}

}  // namespace vantora::sql
