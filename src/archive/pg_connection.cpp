#include "archive/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/text.h"

namespace vantora::sql {

namespace {

// The channel that tells other connections that the archive changed.
constexpr std::string_view kChannel = "vantora_archive";
// The key of the advisory lock that writers take turns on: "VANTORA" in ASCII.
constexpr std::int64_t kWriteLockKey = 0x56414E544F5241;
// How long connecting waits for the server, unless the connection text says otherwise.
constexpr const char* kConnectTimeoutSeconds = "10";

constexpr std::string_view kReadWrite = "the archive could not be read or written";
constexpr std::string_view kLost = "the connection to the archive server was lost";
constexpr std::string_view kUnreachable = "the archive server could not be reached";

// Type OIDs of the built-in types whose values are numbers or bytes (pg_type.h).
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// The owners of libpq's handles.
struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ConnHandle = std::unique_ptr<PGconn, ConnCloser>;
using ResultHandle = std::unique_ptr<PGresult, ResultClearer>;

// libpq's message for the connection on one line, without the line break at its end.
std::string ConnectionWords(const PGconn* c) {
  std::string words;
  bool space = false;
  for (const char* p = PQerrorMessage(c); *p; ++p) {
    if (*p == '\n' || *p == '\t' || *p == '\r') {
      space = !words.empty();
      continue;
    }
    if (space) words += ' ';
    space = false;
    words += *p;
  }
  return words.empty() ? "no reason given" : words;
}

ErrorCode CodeOf(std::string_view state) {
  if (state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03")
    return ErrorCode::kUnavailable;
  if (state == "42501") return ErrorCode::kDenied;
  if (state == "23505") return ErrorCode::kConflict;
  if (state == "55P03" || state == "40P01" || state == "40001") return ErrorCode::kBusy;
  if (state == "XX001" || state == "XX002") return ErrorCode::kCorrupt;
  if (state == "25006") return ErrorCode::kReadOnly;
  return ErrorCode::kIo;
}

bool Succeeded(const PGresult* res) {
  switch (PQresultStatus(res)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_SINGLE_TUPLE:
    case PGRES_EMPTY_QUERY:
      return true;
    default:
      return false;
  }
}

// "0.2 seconds", "1 second", "30 seconds".
std::string Seconds(int ms) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, ms / 1000.0).ptr;
  return std::string(buf, end) + (ms == 1000 ? " second" : " seconds");
}

std::string BusyMessage(int wait_ms) {
  if (wait_ms <= 0) return "the archive is busy: another writer holds it";
  return "the archive is busy: other writers held it for more than " + Seconds(wait_ms);
}

// A parameter as PostgreSQL reads it in text form. Doubles are written in their shortest form
// that reads back as the same bits.
std::string ParamText(const Param& p) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::string_view>) {
          return std::string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(v)) return "NaN";
          if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
          char buf[32];
          return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
        } else {
          char buf[24];
          return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
        }
      },
      p);
}

class PgRow final : public Row {
 public:
  PgRow(const PGresult* res, int row) : res_(res), row_(row) {}

  int Columns() const override { return PQnfields(res_); }

  ValueKind Kind(int col) const override {
    if (PQgetisnull(res_, row_, col)) return ValueKind::kNull;
    switch (PQftype(res_, col)) {
      case kBoolOid:
      case kInt2Oid:
      case kInt4Oid:
      case kInt8Oid:
      case kOidOid:
        return ValueKind::kInteger;
      case kFloat4Oid:
      case kFloat8Oid:
      case kNumericOid:
        return ValueKind::kFloat;
      case kByteaOid:
        return ValueKind::kBlob;
      default:
        return ValueKind::kText;
    }
  }

  std::int64_t Int(int col) const override {
    const std::string_view text = Text(col);
    if (PQftype(res_, col) == kBoolOid) return text == "t" ? 1 : 0;
    if (Kind(col) == ValueKind::kFloat) {
      const double d = Double(col);
      if (std::isnan(d)) return 0;
      if (d <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
      if (d >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
      return static_cast<std::int64_t>(d);
    }
    std::int64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
  }

  double Double(int col) const override {
    const std::string_view text = Text(col);
    if (PQftype(res_, col) == kBoolOid) return text == "t" ? 1.0 : 0.0;
    double v = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
  }

  std::string_view Text(int col) const override {
    const char* value = PQgetvalue(res_, row_, col);
    if (!value) return {};
    return {value, static_cast<std::size_t>(PQgetlength(res_, row_, col))};
  }

 private:
  const PGresult* res_;
  int row_;
};

class PgConnection final : public Connection {
 public:
  explicit PgConnection(ConnHandle conn) : conn_(std::move(conn)) {}

  void SetReplyTimeout(int ms) { reply_timeout_ms_ = ms; }

  Engine engine() const override { return Engine::kPostgres; }

  std::string Describe() const override {
    const auto text = [](const char* s) { return std::string(s ? s : ""); };
    const std::string host = text(PQhost(conn_.get()));
    return "PostgreSQL archive " + text(PQdb(conn_.get())) + " on " +
           (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" +
           text(PQport(conn_.get()));
  }

  Status Exec(std::string_view sql) override {
    if (Status s = Reconnect(); !s.ok()) return s;
    return Run(std::string(sql), kReadWrite);
  }

  Status Query(std::string_view sql, std::span<const Param> params,
               const RowHandler& row) override {
    if (Status s = Reconnect(); !s.ok()) return s;
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (std::holds_alternative<std::monostate>(params[i])) continue;
      texts[i] = ParamText(params[i]);
      values[i] = texts[i].c_str();
    }
    for (int attempt = 0;; ++attempt) {
      Result<std::string> name = Prepared(sql);
      if (!name.ok()) return name.error();
      bool rows_seen = false;
      Status s = RunPrepared(name.value(), values, row, rows_seen);
      // A prepared SELECT whose table gained or lost columns since it was prepared refuses to
      // run; it is prepared anew, and run again when that cannot have changed anything.
      if (s.ok() || last_state_ != "0A000" ||
          s.error().message.find("cached plan") == std::string::npos)
        return s;
      if (auto it = prepared_.find(sql); it != prepared_.end()) prepared_.erase(it);
      if (attempt > 0 || rows_seen || InTransaction()) return s;
    }
  }

  bool InTransaction() const override {
    switch (PQtransactionStatus(conn_.get())) {
      case PQTRANS_ACTIVE:
      case PQTRANS_INTRANS:
      case PQTRANS_INERROR:
        return true;
      default:
        return false;
    }
  }

  Status BeginWrite(int wait_ms) override {
    if (InTransaction()) return Error{ErrorCode::kInternal, "a write began inside another one"};
    if (Status s = Reconnect(); !s.ok()) return s;
    const std::string key = std::to_string(kWriteLockKey);
    const std::string sql = wait_ms > 0
                                ? "BEGIN; SET LOCAL lock_timeout = '" + std::to_string(wait_ms) +
                                      "ms'; SELECT pg_advisory_xact_lock(" + key + ")"
                                : "BEGIN; SELECT pg_try_advisory_xact_lock(" + key + ")";
    // The server waits for the lock up to wait_ms before it answers.
    ResultHandle res = Ask(sql, std::max(wait_ms, 0));
    if (!res || !Succeeded(res.get()) || PQstatus(conn_.get()) == CONNECTION_BAD) {
      Error e = Failure(res.get(), "the archive could not be locked for writing");
      Rollback();
      if (e.code == ErrorCode::kBusy) e.message = BusyMessage(wait_ms);
      return e;
    }
    if (wait_ms <= 0 && std::string_view(PQgetvalue(res.get(), 0, 0)) != "t") {
      Rollback();
      return Error{ErrorCode::kBusy, BusyMessage(wait_ms)};
    }
    write_open_ = true;
    return OkStatus();
  }

  Status Commit() override {
    const bool was_open = std::exchange(write_open_, false);
    if (!InTransaction()) {
      if (was_open)
        return Error{ErrorCode::kUnavailable,
                     "the changes could not be saved: the connection to the archive server was "
                     "lost during the write"};
      return Error{ErrorCode::kInternal, "the changes could not be saved: no write was open"};
    }
    ResultHandle res = Ask("COMMIT");
    if (!res || !Succeeded(res.get()) || PQstatus(conn_.get()) == CONNECTION_BAD)
      return Failure(res.get(), "the changes could not be saved");
    // The server ends a transaction in which a statement failed with a rollback.
    if (std::string_view(PQcmdStatus(res.get())) == "ROLLBACK")
      return Error{ErrorCode::kIo,
                   "the changes could not be saved: a step of the write had failed, so none of "
                   "it was kept"};
    return OkStatus();
  }

  Status BeginSnapshot() override {
    if (InTransaction())
      return Error{ErrorCode::kInternal, "a snapshot began inside a transaction"};
    if (Status s = Reconnect(); !s.ok()) return s;
    ResultHandle res = Ask("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (!res || !Succeeded(res.get()) || PQstatus(conn_.get()) == CONNECTION_BAD) {
      Error e = Failure(res.get(), "the archive could not be read as one");
      Rollback();
      return e;
    }
    return OkStatus();
  }

  void Rollback() override {
    write_open_ = false;
    if (!InTransaction()) return;
    // Nothing to report when this fails: the transaction ends with the connection anyway.
    ResultHandle res = Ask("ROLLBACK");
  }

  Result<bool> OthersChanged() override {
    if (Status s = Reconnect(); !s.ok()) return s.error();
    PGconn* c = conn_.get();
    if (!PQconsumeInput(c)) {
      last_state_.clear();
      return Error{ErrorCode::kUnavailable, std::string(kLost) + ": " + ConnectionWords(c)};
    }
    bool others = std::exchange(missed_changes_, false);
    const int own = PQbackendPID(c);
    while (PGnotify* n = PQnotifies(c)) {
      if (n->be_pid != own) others = true;
      PQfreemem(n);
    }
    if (std::exchange(first_check_, false)) return false;
    return others;
  }

  Status Listen() override {
    if (Status s = Reconnect(); !s.ok()) return s;
    if (Status s = Run("LISTEN " + std::string(kChannel), kReadWrite); !s.ok()) return s;
    listening_ = true;
    return OkStatus();
  }

  Status NotifyOnCommit() override {
    return Exec("SELECT pg_notify('" + std::string(kChannel) + "', '')");
  }

  Result<std::string> LoginName() override {
    std::string name;
    Status s = Query("SELECT current_user", {}, [&](const Row& row) {
      name = row.Text(0);
      return OkStatus();
    });
    if (!s.ok()) return s.error();
    return name;
  }

  // The settings every session starts with.
  Status Setup() {
    return Run("SET datestyle = ISO; SET client_encoding = 'UTF8'; SET lock_timeout = '" +
                   std::to_string(kTableLockWaitMs) + "ms'",
               kReadWrite);
  }

  int Socket() const { return PQsocket(conn_.get()); }

 private:
  // The error of a failed call: the server's words and code, or the lost connection.
  Error Failure(const PGresult* res, std::string_view what) {
    if (std::exchange(silent_, false)) {
      last_state_.clear();
      return Error{ErrorCode::kUnavailable,
                   std::string(kLost) + ": the server did not answer for " +
                       Seconds(silent_after_ms_) + ", so the program stopped waiting for it"};
    }
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    last_state_ = state ? state : "";
    const std::string words = primary ? primary : ConnectionWords(conn_.get());
    if (PQstatus(conn_.get()) == CONNECTION_BAD)
      return Error{ErrorCode::kUnavailable, std::string(kLost) + ": " + words};
    const ErrorCode code = CodeOf(last_state_);
    if (last_state_ == "55P03")
      return Error{code,
                   "the archive is busy: another program or login holds a lock on its "
                   "tables (the server says: " +
                       words + ")"};
    return Error{code, std::string(what) + ": " + words};
  }

  // The server's next result, once it is all in; null when there are no more. A server that
  // sends nothing for the reply timeout (plus `extra_ms` it was asked to wait) is given up: the
  // connection is cut, so that this and every later call read it as lost, and the next call
  // connects again. Without this a server that stopped answering, on a frozen host or behind a
  // cut without a word, would hold the program for good.
  ResultHandle NextResult(int extra_ms) {
    PGconn* c = conn_.get();
    const int wait_ms = reply_timeout_ms_ + extra_ms;
    while (PQisBusy(c)) {
      pollfd p{PQsocket(c), POLLIN, 0};
      if (p.fd < 0) break;
      const int ready = ::poll(&p, 1, wait_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        ::shutdown(p.fd, SHUT_RDWR);
        silent_ = true;
        silent_after_ms_ = wait_ms;
      }
      if (!PQconsumeInput(c)) break;
    }
    return ResultHandle{PQgetResult(c)};
  }

  // The last result of what was sent, as PQexec gives it, every result read.
  ResultHandle LastResult(int extra_ms) {
    ResultHandle last;
    while (ResultHandle res = NextResult(extra_ms)) last = std::move(res);
    return last;
  }

  // Sends statements without parameters and waits for their last result.
  ResultHandle Ask(const std::string& sql, int extra_ms = 0) {
    silent_ = false;
    if (!PQsendQuery(conn_.get(), sql.c_str())) return nullptr;
    return LastResult(extra_ms);
  }

  // Runs statements without parameters on the connection as it is.
  Status Run(const std::string& sql, std::string_view what) {
    ResultHandle res = Ask(sql);
    if (!res || !Succeeded(res.get()) || PQstatus(conn_.get()) == CONNECTION_BAD)
      return Failure(res.get(), what);
    return OkStatus();
  }

  // Connects again when the connection broke; once per call.
  Status Reconnect() {
    PGconn* c = conn_.get();
    if (PQstatus(c) == CONNECTION_OK) return OkStatus();
    PQreset(c);
    if (PQstatus(c) != CONNECTION_OK)
      return Error{ErrorCode::kUnavailable, std::string(kUnreachable) + ": " + ConnectionWords(c)};
    // The new session has no prepared statements and no subscription; whatever others changed
    // meanwhile went unannounced.
    prepared_.clear();
    if (Status s = Setup(); !s.ok()) return s;
    if (listening_) {
      if (Status s = Run("LISTEN " + std::string(kChannel), kReadWrite); !s.ok()) return s;
      missed_changes_ = true;
    }
    return OkStatus();
  }

  // The name of the statement prepared for `sql`, preparing it on first use.
  Result<std::string> Prepared(std::string_view sql) {
    if (auto it = prepared_.find(sql); it != prepared_.end()) return it->second;
    std::string name = "v" + std::to_string(++statements_);
    std::string text(sql);
    silent_ = false;
    ResultHandle res = PQsendPrepare(conn_.get(), name.c_str(), text.c_str(), 0, nullptr)
                           ? LastResult(0)
                           : nullptr;
    if (!res || !Succeeded(res.get()) || PQstatus(conn_.get()) == CONNECTION_BAD)
      return Failure(res.get(), kReadWrite);
    prepared_.emplace(std::move(text), name);
    return name;
  }

  // Runs a prepared statement and hands its rows to `row` one by one as they arrive. Whatever
  // happens, every result is read, so that the connection is ready for the next call.
  Status RunPrepared(const std::string& name, const std::vector<const char*>& values,
                     const RowHandler& row, bool& rows_seen) {
    PGconn* c = conn_.get();
    last_state_.clear();
    silent_ = false;
    if (!PQsendQueryPrepared(c, name.c_str(), static_cast<int>(values.size()), values.data(),
                             nullptr, nullptr, 0))
      return Failure(nullptr, kReadWrite);
    PQsetSingleRowMode(c);
    Status outcome = OkStatus();
    while (ResultHandle res = NextResult(0)) {
      const ExecStatusType status = PQresultStatus(res.get());
      if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
        for (int r = 0; r < PQntuples(res.get()) && outcome.ok(); ++r) {
          rows_seen = true;
          if (row) outcome = row(PgRow(res.get(), r));
        }
      } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
        // Copying is not part of what the archive asks; end it so the results can finish.
        if (outcome.ok()) outcome = Error{ErrorCode::kIo, std::string(kReadWrite) + ": COPY"};
        if (status == PGRES_COPY_OUT) {
          char* buffer = nullptr;
          while (PQgetCopyData(c, &buffer, 0) > 0) PQfreemem(buffer);
        } else {
          PQputCopyEnd(c, "not supported");
        }
      } else if (!Succeeded(res.get()) && outcome.ok()) {
        outcome = Failure(res.get(), kReadWrite);
      }
    }
    if (outcome.ok() && PQstatus(c) == CONNECTION_BAD) outcome = Failure(nullptr, kReadWrite);
    return outcome;
  }

  ConnHandle conn_;
  std::map<std::string, std::string, std::less<>> prepared_;  // SQL text -> statement name
  int statements_ = 0;           // statements prepared so far, for their names
  std::string last_state_;       // SQLSTATE of the last failure
  bool write_open_ = false;      // BeginWrite succeeded and neither Commit nor Rollback came
  bool listening_ = false;       // Listen was called
  bool first_check_ = true;      // OthersChanged has not been asked yet
  bool missed_changes_ = false;  // connected again while listening
  int reply_timeout_ms_ = kDefaultReplyTimeoutMs;
  bool silent_ = false;      // the last request went unanswered in time: the connection was cut
  int silent_after_ms_ = 0;  // how long it was waited for
};

}  // namespace

namespace {

// The first word of a libpq "key=value ..." text, if the text starts with one: "host" of
// "host=db.lab dbname=vantora".
std::string_view LeadingKey(std::string_view text) {
  text = TrimSpace(text);
  std::size_t n = 0;
  while (n < text.size() && (std::islower(static_cast<unsigned char>(text[n])) || text[n] == '_'))
    ++n;
  std::string_view rest = TrimSpace(text.substr(n));
  return n > 0 && rest.starts_with('=') ? text.substr(0, n) : std::string_view();
}

// Whether a URI names a user with a password ("user:secret@host"), read from the text alone.
bool UriHoldsPassword(std::string_view location) {
  if (!location.starts_with("postgresql://") && !location.starts_with("postgres://")) return false;
  const std::string_view rest = location.substr(location.find("//") + 2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  const std::size_t at = authority.rfind('@');
  return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string::npos;
}

// Whether a location carries a password, read as libpq reads it: "user:secret@" in a URI, a
// password parameter (also percent-escaped, "pass%77ord="), or a password key among the
// key=value pairs (whatever white space parts them). A text libpq cannot read is judged by its
// URI's user part; the connection then fails on it without repeating it.
bool HoldsPassword(std::string_view location) {
  const std::string info(location);
  PQconninfoOption* options = PQconninfoParse(info.c_str(), nullptr);
  if (!options) return UriHoldsPassword(location);
  bool holds = false;
  for (const PQconninfoOption* o = options; o->keyword; ++o) {
    const std::string_view key = o->keyword;
    holds = holds || ((key == "password" || key == "sslpassword") && o->val);
  }
  PQconninfoFree(options);
  return holds;
}

// libpq's messages quote the connection text; the user's own words stand there instead.
std::string WithoutLocation(std::string words, std::string_view location) {
  if (location.empty()) return words;
  for (std::size_t at; (at = words.find(location)) != std::string::npos;)
    words.replace(at, location.size(), "(the location given)");
  return words;
}

}  // namespace

Result<std::unique_ptr<Connection>> ConnectPostgres(std::string_view conninfo) {
  if (HoldsPassword(conninfo))
    return Error{ErrorCode::kInvalidInput,
                 "the archive's location holds a password, which never goes on a command line "
                 "or into the settings: put it in ~/.pgpass (or the file PGPASSFILE names), or "
                 "log in without one"};
  const std::string info(conninfo);
  // A text libpq cannot read names no server: it is said so, not that a server was out of reach.
  // libpq's words quote the part it could not read, which may be a secret: they are left out
  // when the text speaks of one.
  char* unreadable = nullptr;
  if (PQconninfoOption* parsed = PQconninfoParse(info.c_str(), &unreadable)) {
    PQconninfoFree(parsed);
  } else {
    std::string why(unreadable ? TrimSpace(unreadable) : std::string_view());
    PQfreemem(unreadable);
    std::string lower = info;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("pass") != std::string::npos) why.clear();
    return Error{ErrorCode::kInvalidInput,
                 "the archive's location cannot be read as a PostgreSQL location" +
                     (why.empty() ? std::string() : ": " + WithoutLocation(why, info))};
  }
  // Later keys override earlier ones: the text may set its own timeout, but not the name or the
  // encoding the program relies on.
  const char* const keys[] = {"connect_timeout", "dbname", "application_name", "client_encoding",
                              nullptr};
  const char* const values[] = {kConnectTimeoutSeconds, info.c_str(), "vantora", "UTF8", nullptr};
  ConnHandle conn{PQconnectdbParams(keys, values, 1)};
  if (!conn) return Error{ErrorCode::kUnavailable, std::string(kUnreachable) + ": out of memory"};
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    const std::string words = WithoutLocation(ConnectionWords(conn.get()), info);
    // A server that asks for a password was reached; libpq found none to give.
    if (words.find("no password supplied") != std::string::npos)
      return Error{ErrorCode::kUnavailable,
                   "the archive server asks for a password and none was found: put it in "
                   "~/.pgpass (or the file PGPASSFILE names), never into the location"};
    // A server that answers with FATAL was reached: it refused the login or the database.
    const bool answered = words.find("FATAL:") != std::string::npos;
    return Error{
        ErrorCode::kUnavailable,
        std::string(answered ? "the archive server refused the connection" : kUnreachable) + ": " +
            words};
  }
  // The server's notices (a table that already exists, ...) are not for the user's console.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  auto pg = std::make_unique<PgConnection>(std::move(conn));
  if (Status s = pg->Setup(); !s.ok()) return s.error();
  return std::unique_ptr<Connection>(std::move(pg));
}

bool IsPostgresLocation(std::string_view location) {
  if (location.starts_with("postgresql://") || location.starts_with("postgres://")) return true;
  // libpq's "key=value ..." form ("service=vantora", "host=db.lab dbname=vantora"): its first
  // key must be one libpq knows, so that a file named "a=b" stays a file.
  const std::string_view key = LeadingKey(location);
  if (key.empty() || TrimSpace(location.substr(location.find('=') + 1)).empty()) return false;
  PQconninfoOption* options = PQconndefaults();
  bool known = false;
  for (const PQconninfoOption* o = options; o && o->keyword; ++o)
    known = known || key == o->keyword;
  PQconninfoFree(options);
  return known;
}

int WatchSocket(Connection& c) {
  auto* pg = dynamic_cast<PgConnection*>(&c);
  return pg ? pg->Socket() : -1;
}

void SetReplyTimeout(Connection& c, int ms) {
  if (auto* pg = dynamic_cast<PgConnection*>(&c)) pg->SetReplyTimeout(ms);
}

}  // namespace vantora::sql
