// The PostgreSQL driver against a real server (the ctest fixture "postgres"): how it connects,
// values that must come back exactly as bound, the error codes callers act on, the write lock,
// change notices, and a server that goes away and comes back.
#include "archive/pg_connection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "support/pg_test_server.h"
#include "support/temp_dir.h"

namespace vantora::sql {
namespace {

using test_support::TestDatabase;
using Clock = std::chrono::steady_clock;

#define ASSERT_OK(expr)                                                  \
  do {                                                                   \
    const auto& status = (expr);                                         \
    ASSERT_TRUE(status.ok()) << #expr << ": " << status.error().message; \
  } while (0)
#define EXPECT_OK(expr)                                                  \
  do {                                                                   \
    const auto& status = (expr);                                         \
    EXPECT_TRUE(status.ok()) << #expr << ": " << status.error().message; \
  } while (0)

const RowHandler kNoRows = [](const Row&) { return OkStatus(); };

// The rows of a query, each as its column texts joined with '|' ("NULL" for a null).
std::vector<std::string> Rows(Connection& c, std::string_view sql,
                              std::span<const Param> params = {}) {
  std::vector<std::string> rows;
  Status s = c.Query(sql, params, [&](const Row& row) {
    std::string text;
    for (int col = 0; col < row.Columns(); ++col)
      text += (col ? "|" : "") + (row.IsNull(col) ? "NULL" : std::string(row.Text(col)));
    rows.push_back(text);
    return OkStatus();
  });
  EXPECT_TRUE(s.ok()) << sql << ": " << s.error().message;
  return rows;
}

// Asks OthersChanged until it answers true or `ms` have passed: a notice travels through the
// server and may arrive a moment after the commit that sent it.
bool ChangeArrives(Connection& c, int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  do {
    Result<bool> changed = c.OthersChanged();
    EXPECT_TRUE(changed.ok()) << changed.error().message;
    if (!changed.ok() || changed.value()) return changed.ok();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < until);
  return false;
}

// The parts of the test server's address postgresql://USER@HOST:PORT/DB.
struct Address {
  std::string host, port, db;
};

Address AddressOf(const std::string& uri) {
  const auto at = uri.find('@'), colon = uri.find(':', at), slash = uri.find('/', at);
  return {uri.substr(at + 1, colon - at - 1), uri.substr(colon + 1, slash - colon - 1),
          uri.substr(slash + 1)};
}

class PgConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    db_ = std::make_unique<TestDatabase>(info->test_suite_name());
    if (HasFatalFailure()) return;
    conn_ = Connect(db_->uri());
    ASSERT_NE(conn_, nullptr);
  }

  static std::unique_ptr<Connection> Connect(const std::string& conninfo) {
    Result<std::unique_ptr<Connection>> c = ConnectPostgres(conninfo);
    EXPECT_TRUE(c.ok()) << conninfo << ": " << c.error().message;
    return c.ok() ? std::move(c).value() : nullptr;
  }

  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<Connection> conn_;
};

// --- connecting ---------------------------------------------------------------------------

struct ConninfoCase {
  const char* name;
  // The connection text for the server's host, port and database.
  std::string (*text)(const Address& a);
};

void PrintTo(const ConninfoCase& c, std::ostream* os) { *os << c.name; }

class PgConninfoTest : public PgConnectionTest, public testing::WithParamInterface<ConninfoCase> {};

// Whatever form the connection text has and whatever it asks for the session, the program's
// name and date style hold, and the login is the one of the text.
TEST_P(PgConninfoTest, ConnectsWithoutPasswordAndSaysWhereItLeads) {
  const Address a = AddressOf(db_->uri());
  test_support::TempDir dir;
  test_support::WriteBytes(dir / "pg_service.conf", "[vantora_t]\nhost=" + a.host +
                                                        "\nport=" + a.port + "\ndbname=" + a.db +
                                                        "\nuser=vantora_admin\n");
  ::setenv("PGSERVICEFILE", (dir / "pg_service.conf").c_str(), 1);
  std::unique_ptr<Connection> c = Connect(GetParam().text(a));
  ::unsetenv("PGSERVICEFILE");
  ASSERT_NE(c, nullptr);

  EXPECT_EQ(c->engine(), Engine::kPostgres);
  EXPECT_EQ(c->Describe(), "PostgreSQL archive " + a.db + " on " + a.host + ":" + a.port);
  Result<std::string> login = c->LoginName();
  ASSERT_TRUE(login.ok()) << login.error().message;
  EXPECT_EQ(login.value(), "vantora_admin");
  EXPECT_EQ(Rows(*c,
                 "SELECT current_setting('application_name'), "
                 "split_part(current_setting('DateStyle'), ',', 1), "
                 "current_setting('client_encoding')"),
            std::vector<std::string>{"vantora|ISO|UTF8"});
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PgConninfoTest,
    testing::Values(
        ConninfoCase{"Uri",
                     [](const Address& a) {
                       return "postgresql://vantora_admin@" + a.host + ":" + a.port + "/" + a.db;
                     }},
        ConninfoCase{"ShortSchemeAskingOtherSettings",
                     [](const Address& a) {
                       return "postgres://vantora_admin@" + a.host + ":" + a.port + "/" + a.db +
                              "?application_name=other&client_encoding=LATIN1"
                              "&options=-c%20datestyle%3DGerman";
                     }},
        ConninfoCase{"KeyValue",
                     [](const Address& a) {
                       return "host=" + a.host + " port=" + a.port + " dbname=" + a.db +
                              " user=vantora_admin options='-c datestyle=SQL'";
                     }},
        ConninfoCase{"Service", [](const Address&) { return std::string("service=vantora_t"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PgConnect, UnreachableServerIsUnavailable) {
  Result<std::unique_ptr<Connection>> c =
      ConnectPostgres("postgresql://someone@127.0.0.1:1/archive");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().code, ErrorCode::kUnavailable);
  EXPECT_TRUE(c.error().message.starts_with("the archive server could not be reached: "))
      << c.error().message;
  EXPECT_EQ(c.error().message.find('\n'), std::string::npos) << c.error().message;
}

// A password never belongs in a location (it would stand on a command line or in the settings):
// refused before anything is sent, and never repeated. libpq's own words, which quote the
// location, do not repeat it either.
TEST(PgConnect, ALocationWithAPasswordIsRefusedAndNeverRepeated) {
  for (const char* location :
       {"postgresql://someone:secret-word@127.0.0.1:1/archive",
        "postgres://someone:secret-word@[::1", "postgresql://h/db?user=a&password=secret-word",
        "host=127.0.0.1 port=1 password=secret-word", "password = secret-word host=x",
        // As libpq reads them: a percent-escaped key, keys parted by a tab or a new line.
        "postgresql://a@127.0.0.1:1/db?pass%77ord=secret-word",
        "postgresql://a@127.0.0.1:1/db?%70assword=secret-word",
        "host=127.0.0.1 port=1\tpassword=secret-word", "host=127.0.0.1\npassword=secret-word",
        // The password of a TLS key is a password too.
        "postgresql://a@127.0.0.1:1/db?sslpassword=secret-word"}) {
    Result<std::unique_ptr<Connection>> c = ConnectPostgres(location);
    ASSERT_FALSE(c.ok()) << location;
    EXPECT_EQ(c.error().code, ErrorCode::kInvalidInput) << location;
    EXPECT_NE(c.error().message.find("holds a password"), std::string::npos) << location;
    EXPECT_EQ(c.error().message.find("secret-word"), std::string::npos) << c.error().message;
  }
  Result<std::unique_ptr<Connection>> c = ConnectPostgres("postgresql://someone@[::1");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message.find("someone@[::1"), std::string::npos) << c.error().message;
}

// A location libpq cannot read names no server: it is said to be unreadable, not out of reach,
// and a key that looks like a password is never quoted back.
TEST(PgConnect, AnUnreadableLocationIsSaidToBeSo) {
  for (const char* location :
       {"postgresql://a@127.0.0.1:1/db?nonsense=1", "host=x nonsense=1",
        "postgresql://a@127.0.0.1:1/db?PASSWORD=secret-word", "host=x passWord=secret-word"}) {
    Result<std::unique_ptr<Connection>> c = ConnectPostgres(location);
    ASSERT_FALSE(c.ok()) << location;
    EXPECT_EQ(c.error().code, ErrorCode::kInvalidInput) << location;
    EXPECT_TRUE(c.error().message.starts_with(
        "the archive's location cannot be read as a PostgreSQL location"))
        << c.error().message;
    EXPECT_EQ(c.error().message.find("secret-word"), std::string::npos) << c.error().message;
  }
}

TEST(PgConnect, TellsServerLocationsFromFilePaths) {
  const struct {
    const char* location;
    bool server;
  } cases[] = {
      {"postgresql://archive.example/csf", true},
      {"postgres://user@host:5433/db", true},
      {"service=archive", true},
      {"service=", false},
      {"dbname=vantora", true},
      {"host=db.lab dbname=vantora user=alice", true},
      {"a=b", false},
      {"colour=red", false},
      {"/srv/archive/ITEM.DB", false},
      {"ITEM.DB", false},
      {"C:\\Archiv\\ITEM.DB", false},
      {"postgresql:/archive", false},
      {"my service=archive/ITEM.DB", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPostgresLocation(c.location), c.server) << c.location;
}

// --- values -------------------------------------------------------------------------------

struct ValueCase {
  const char* name;
  const char* column;  // the column type that stores the value
  Param value;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class PgValueTest : public PgConnectionTest, public testing::WithParamInterface<ValueCase> {};

// A bound value comes back as it was, whether stored in a column or read straight from the
// parameter: integers and texts exactly, doubles to the bit, NULL as NULL (not as 0 or "").
TEST_P(PgValueTest, ComesBackAsBound) {
  const ValueCase& c = GetParam();
  const std::string column = c.column;
  ASSERT_OK(conn_->Exec("CREATE TABLE v (x " + column + ")"));
  const Param params[] = {c.value};
  ASSERT_OK(conn_->Query("INSERT INTO v (x) VALUES ($1)", params, kNoRows));

  for (const bool from_table : {true, false}) {
    SCOPED_TRACE(from_table ? "stored" : "bound");
    int rows = 0;
    const auto check = [&](const Row& row) {
      ++rows;
      EXPECT_EQ(row.Columns(), 1);
      if (std::holds_alternative<std::monostate>(c.value)) {
        EXPECT_EQ(row.Kind(0), ValueKind::kNull);
        EXPECT_TRUE(row.IsNull(0));
      } else if (const auto* i = std::get_if<std::int64_t>(&c.value)) {
        EXPECT_EQ(row.Kind(0), ValueKind::kInteger);
        EXPECT_EQ(row.Int(0), *i);
        EXPECT_EQ(row.Double(0), static_cast<double>(*i));
      } else if (const auto* d = std::get_if<double>(&c.value)) {
        EXPECT_EQ(row.Kind(0), ValueKind::kFloat);
        if (std::isnan(*d))
          EXPECT_TRUE(std::isnan(row.Double(0))) << row.Text(0);
        else
          EXPECT_EQ(std::bit_cast<std::uint64_t>(row.Double(0)), std::bit_cast<std::uint64_t>(*d))
              << "read " << row.Text(0);
      } else {
        EXPECT_EQ(row.Kind(0), ValueKind::kText);
        EXPECT_EQ(row.Text(0), std::get<std::string_view>(c.value));
      }
      return OkStatus();
    };
    if (from_table)
      EXPECT_OK(conn_->Query("SELECT x FROM v", {}, check));
    else
      EXPECT_OK(conn_->Query("SELECT CAST($1 AS " + column + ")", params, check));
    EXPECT_EQ(rows, 1);
  }
}

constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, PgValueTest,
    testing::Values(
        ValueCase{"NullInteger", "bigint", std::monostate{}},
        ValueCase{"NullDouble", "double precision", std::monostate{}},
        ValueCase{"NullText", "text", std::monostate{}},
        ValueCase{"NullBoolean", "boolean", std::monostate{}},
        ValueCase{"SmallestInt64", "bigint", kMinInt}, ValueCase{"LargestInt64", "bigint", kMaxInt},
        ValueCase{"MinusOne", "bigint", std::int64_t{-1}},
        ValueCase{"Int32", "integer", std::int64_t{2147483647}},
        ValueCase{"True", "boolean", std::int64_t{1}},
        ValueCase{"False", "boolean", std::int64_t{0}},
        ValueCase{"OneTenth", "double precision", 0.1},
        ValueCase{"OneThird", "double precision", 1 / 3.0},
        ValueCase{"SumOfTenths", "double precision", 0.1 + 0.2},
        ValueCase{"Tiny", "double precision", 1e-300},
        ValueCase{"SmallestSubnormal", "double precision", 5e-324},
        ValueCase{"LargestDouble", "double precision", 1.7976931348623157e308},
        ValueCase{"NegativeZero", "double precision", -0.0},
        ValueCase{"Infinity", "double precision", kInf},
        ValueCase{"MinusInfinity", "double precision", -kInf},
        ValueCase{"NotANumber", "double precision", std::numeric_limits<double>::quiet_NaN()},
        ValueCase{"OneThirdAsNumeric", "numeric", 1 / 3.0},
        ValueCase{"QuotesBackslashUmlaut", "text", std::string_view("M\u00fcller's \"x\" \\")},
        ValueCase{"EmptyText", "text", std::string_view("")},
        ValueCase{"LinesAndSigns", "varchar(40)", std::string_view("a\nb\t\u00b5g/l \u2264 5")},
        ValueCase{"LooksLikeNull", "text", std::string_view("NULL")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PgConnectionTest, QueryIntReadsTheFirstValueOrTheFallback) {
  const Param forty_one[] = {std::int64_t{41}};
  const struct {
    const char* sql;
    std::span<const Param> params;
    std::int64_t expected;
  } cases[] = {
      {"SELECT 7", {}, 7},
      {"SELECT $1::bigint + 1", forty_one, 42},
      {"SELECT x FROM generate_series(3, 5) AS x", {}, 3},
      {"SELECT NULL::bigint", {}, -9},
      {"SELECT 1 WHERE false", {}, -9},
      {"SELECT true", {}, 1},
  };
  for (const auto& c : cases) {
    Result<std::int64_t> v = QueryInt(*conn_, c.sql, c.params, -9);
    ASSERT_TRUE(v.ok()) << c.sql << ": " << v.error().message;
    EXPECT_EQ(v.value(), c.expected) << c.sql;
  }
}

// A statement prepared before its table changed shape still runs, with the new shape.
TEST_F(PgConnectionTest, StatementRunsAgainAfterItsTableGainedAColumn) {
  ASSERT_OK(conn_->Exec("CREATE TABLE t (a bigint); INSERT INTO t VALUES (1)"));
  EXPECT_EQ(Rows(*conn_, "SELECT * FROM t"), std::vector<std::string>{"1"});
  ASSERT_OK(conn_->Exec("ALTER TABLE t ADD COLUMN b text DEFAULT 'x'"));
  EXPECT_EQ(Rows(*conn_, "SELECT * FROM t"), std::vector<std::string>{"1|x"});
}

// What the server remarks on the side (a table that exists already) is not printed.
TEST_F(PgConnectionTest, ServerNoticesStayOffTheConsole) {
  testing::internal::CaptureStderr();
  const Status s = conn_->Exec(
      "CREATE TABLE IF NOT EXISTS t (a bigint); "
      "CREATE TABLE IF NOT EXISTS t (a bigint)");
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_OK(s);
  EXPECT_EQ(printed, "");
}

// --- stopping a query ---------------------------------------------------------------------

// A query stopped by its row handler or failing on the server in the middle of a long result
// returns that error, and the connection (and an open write) is fine for the next statement.
TEST_F(PgConnectionTest, StoppedQueryLeavesTheConnectionUsable) {
  const struct {
    const char* name;
    const char* sql;
    int stop_at;  // the row the handler refuses; 0: never
    ErrorCode code;
    const char* words;
    int rows;             // rows handed over before the query stopped
    bool write_survives;  // whether an open write can still be committed
  } cases[] = {
      {"handler", "SELECT x FROM generate_series(1, 100000) AS x", 5, ErrorCode::kNotFound,
       "no more, thanks", 5, true},
      {"server", "SELECT 1 / (50000 - x) FROM generate_series(1, 100000) AS x", 0, ErrorCode::kIo,
       "the archive could not be read or written: division by zero", 49999, false},
  };
  ASSERT_OK(conn_->Exec("CREATE TABLE t (a bigint)"));
  for (const auto& c : cases) {
    for (const bool in_write : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_write ? " in a write" : ""));
      if (in_write) {
        ASSERT_OK(conn_->BeginWrite(1000));
        ASSERT_OK(conn_->Exec("INSERT INTO t VALUES (1)"));
      }
      int rows = 0;
      Status s = conn_->Query(c.sql, {}, [&](const Row&) -> Status {
        if (++rows == c.stop_at) return Error{ErrorCode::kNotFound, "no more, thanks"};
        return OkStatus();
      });
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().code, c.code);
      EXPECT_EQ(s.error().message, c.words);
      EXPECT_EQ(rows, c.rows);
      EXPECT_EQ(conn_->InTransaction(), in_write);
      if (in_write) {
        EXPECT_EQ(conn_->Commit().ok(), c.write_survives);
        EXPECT_FALSE(conn_->InTransaction());
      }
      Result<std::int64_t> next = QueryInt(*conn_, "SELECT count(*) FROM t", {}, -1);
      ASSERT_TRUE(next.ok()) << next.error().message;
      EXPECT_EQ(next.value(), c.write_survives && in_write ? 1 : 0);
      ASSERT_OK(conn_->Exec("DELETE FROM t"));
    }
  }
}

// --- errors -------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  const char* setup;  // run first by the database's owner
  bool as_reader;     // run the statement as a login without rights on the table
  const char* sql;
  ErrorCode code;
  const char* words;  // the server's words after "<what failed>: "
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class PgErrorTest : public PgConnectionTest, public testing::WithParamInterface<ErrorCase> {};

// A failed statement, run without or with parameters, carries the code a caller acts on and the
// server's words; the connection stays usable.
TEST_P(PgErrorTest, FailureCarriesTheCodeAndTheServersWords) {
  const ErrorCase& c = GetParam();
  ASSERT_OK(conn_->Exec(c.setup));
  std::unique_ptr<Connection> reader;
  if (c.as_reader) {
    // Roles belong to the whole server: one per test database.
    const std::string db = AddressOf(db_->uri()).db, role = "r_" + db;
    ASSERT_OK(conn_->Exec("CREATE ROLE \"" + role + "\" LOGIN; GRANT CONNECT ON DATABASE \"" + db +
                          "\" TO \"" + role + "\""));
    reader = Connect(test_support::WithUser(db_->uri(), role));
    ASSERT_NE(reader, nullptr);
    Result<std::string> login = reader->LoginName();
    ASSERT_TRUE(login.ok()) << login.error().message;
    EXPECT_EQ(login.value(), role);
  }
  Connection& conn = reader ? *reader : *conn_;
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "Query" : "Exec");
    Status s = prepared ? conn.Query(c.sql, {}, kNoRows) : conn.Exec(c.sql);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, c.code);
    EXPECT_TRUE(s.error().message.starts_with("the archive could not be read or written: "))
        << s.error().message;
    EXPECT_NE(s.error().message.find(c.words), std::string::npos) << s.error().message;
    Result<std::int64_t> next = QueryInt(conn, "SELECT 6 * 7", {}, 0);
    ASSERT_TRUE(next.ok()) << next.error().message;
    EXPECT_EQ(next.value(), 42);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PgErrorTest,
    testing::Values(ErrorCase{"UniqueIndex",
                              "CREATE TABLE t (a bigint UNIQUE); INSERT INTO t VALUES (1)", false,
                              "INSERT INTO t VALUES (1)", ErrorCode::kConflict,
                              "duplicate key value violates unique constraint"},
                    ErrorCase{"NoRightsOnTable", "CREATE TABLE t (a bigint)", true,
                              "INSERT INTO t VALUES (1)", ErrorCode::kDenied,
                              "permission denied for table t"},
                    ErrorCase{"ReadOnlySession",
                              "CREATE TABLE t (a bigint); SET default_transaction_read_only = on",
                              false, "INSERT INTO t VALUES (1)", ErrorCode::kReadOnly,
                              "cannot execute INSERT in a read-only transaction"},
                    ErrorCase{"MissingTable", "", false, "SELECT * FROM missing", ErrorCode::kIo,
                              "relation \"missing\" does not exist"},
                    ErrorCase{"Syntax", "", false, "SELEC 1", ErrorCode::kIo, "syntax error"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- writes -------------------------------------------------------------------------------

// While one connection writes, another's BeginWrite waits at most its time and then is busy;
// once the first commits or rolls back, the other gets the lock.
TEST_F(PgConnectionTest, SecondWriterIsBusyWhileTheFirstHoldsTheLock) {
  std::unique_ptr<Connection> other = Connect(db_->uri());
  ASSERT_NE(other, nullptr);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    ASSERT_OK(conn_->BeginWrite(5000));
    for (const int wait_ms : {300, 0}) {
      const auto start = Clock::now();
      Status s = other->BeginWrite(wait_ms);
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      ASSERT_FALSE(s.ok()) << wait_ms;
      EXPECT_EQ(s.error().code, ErrorCode::kBusy) << s.error().message;
      EXPECT_TRUE(s.error().message.starts_with("the archive is busy")) << s.error().message;
      EXPECT_GE(waited.count(), wait_ms);
      EXPECT_LT(waited.count(), wait_ms + 3000);
      EXPECT_FALSE(other->InTransaction());
    }
    EXPECT_TRUE(conn_->InTransaction());
    if (commit)
      ASSERT_OK(conn_->Commit());
    else
      conn_->Rollback();
    EXPECT_FALSE(conn_->InTransaction());
    ASSERT_OK(other->BeginWrite(300));
    EXPECT_TRUE(other->InTransaction());
    ASSERT_OK(other->Commit());
  }
}

// The server ends a transaction with a failed step by undoing it: Commit must say so. Commit
// without a write fails too; Rollback without one does nothing.
TEST_F(PgConnectionTest, CommitRefusesAWriteWithAFailedStep) {
  ASSERT_OK(conn_->Exec("CREATE TABLE t (a bigint UNIQUE)"));
  ASSERT_OK(conn_->BeginWrite(1000));
  ASSERT_OK(conn_->Exec("INSERT INTO t VALUES (1)"));
  EXPECT_EQ(conn_->Exec("INSERT INTO t VALUES (1)").error().code, ErrorCode::kConflict);
  EXPECT_TRUE(conn_->InTransaction());
  EXPECT_FALSE(conn_->Commit().ok());
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(QueryInt(*conn_, "SELECT count(*) FROM t", {}, -1).value(), 0);

  EXPECT_FALSE(conn_->Commit().ok());
  conn_->Rollback();
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(QueryInt(*conn_, "SELECT count(*) FROM t", {}, -1).value(), 0);
}

// --- change notices -----------------------------------------------------------------------

TEST_F(PgConnectionTest, OthersChangedCountsOnlyWhatOthersCommitted) {
  std::unique_ptr<Connection> other = Connect(db_->uri());
  ASSERT_NE(other, nullptr);
  ASSERT_OK(conn_->Exec("CREATE TABLE t (a bigint)"));
  ASSERT_OK(conn_->Listen());
  ASSERT_OK(other->Listen());
  EXPECT_GE(WatchSocket(*conn_), 0);

  const auto write = [](Connection& c, bool commit) {
    ASSERT_OK(c.BeginWrite(1000));
    ASSERT_OK(c.Exec("INSERT INTO t VALUES (1)"));
    ASSERT_OK(c.NotifyOnCommit());
    if (commit)
      ASSERT_OK(c.Commit());
    else
      c.Rollback();
  };
  // The first question only clears what came before.
  write(*other, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(conn_->OthersChanged().value());
  EXPECT_FALSE(other->OthersChanged().value());

  write(*conn_, true);
  EXPECT_FALSE(ChangeArrives(*conn_, 300)) << "own change";
  EXPECT_TRUE(ChangeArrives(*other, 5000));
  EXPECT_FALSE(other->OthersChanged().value());

  write(*other, false);
  EXPECT_FALSE(ChangeArrives(*conn_, 300)) << "rolled back";
  write(*other, true);
  EXPECT_TRUE(ChangeArrives(*conn_, 5000));
}

// A server process that stops answering in the middle of a call (here frozen with SIGSTOP, as
// a hung host or a network cut without a word would leave it) must not hold the program: the
// call gives up after the reply timeout, and the next one works on a fresh connection. A write
// that lets the server wait for the lock longer than the reply timeout is not cut short.
TEST_F(PgConnectionTest, ServerThatStopsAnsweringIsGivenUp) {
  SetReplyTimeout(*conn_, 700);
  ASSERT_OK(conn_->Exec("CREATE TABLE t (a bigint)"));
  const std::int64_t backend = QueryInt(*conn_, "SELECT pg_backend_pid()", {}, 0).value();
  ASSERT_GT(backend, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(backend), SIGSTOP), 0);
  const auto start = Clock::now();
  // A read: what a statement given up did once the server went on is not known.
  Status frozen = conn_->Query("SELECT count(*) FROM t", {}, kNoRows);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  ::kill(static_cast<pid_t>(backend), SIGCONT);
  ASSERT_FALSE(frozen.ok());
  EXPECT_EQ(frozen.error().code, ErrorCode::kUnavailable);
  EXPECT_NE(frozen.error().message.find("did not answer for 0.7 seconds"), std::string::npos)
      << frozen.error().message;
  EXPECT_GE(waited.count(), 700);
  EXPECT_LT(waited.count(), 5000);
  EXPECT_EQ(Rows(*conn_, "SELECT count(*) FROM t"), std::vector<std::string>{"0"});

  std::unique_ptr<Connection> other = Connect(db_->uri());
  ASSERT_NE(other, nullptr);
  ASSERT_OK(other->BeginWrite(1000));
  Status busy = conn_->BeginWrite(1500);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().code, ErrorCode::kBusy) << busy.error().message;
  other->Rollback();
  ASSERT_OK(conn_->BeginWrite(1500));
  conn_->Rollback();
}

// A table another login locked (an index being built, an administrator's LOCK) makes the archive
// busy, said as such, never a lost server; the wait is the connection's lock timeout.
TEST_F(PgConnectionTest, ATableLockedByAnotherLoginIsBusy) {
  ASSERT_OK(conn_->Exec("CREATE TABLE t (a bigint)"));
  std::string lock_timeout;
  ASSERT_OK(conn_->Query("SHOW lock_timeout", {}, [&](const sql::Row& row) {
    lock_timeout = std::string(row.Text(0));
    return OkStatus();
  }));
  EXPECT_EQ(lock_timeout, std::to_string(kTableLockWaitMs / 1000) + "s");
  std::unique_ptr<Connection> other = Connect(db_->uri());
  ASSERT_NE(other, nullptr);
  ASSERT_OK(other->Exec("BEGIN; LOCK TABLE t IN ACCESS EXCLUSIVE MODE"));
  ASSERT_OK(conn_->Exec("SET lock_timeout = '300ms'"));
  Status locked = conn_->Query("SELECT count(*) FROM t", {}, kNoRows);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().code, ErrorCode::kBusy);
  EXPECT_EQ(locked.error().message.rfind("the archive is busy: another program or login holds a "
                                         "lock on its tables",
                                         0),
            0u)
      << locked.error().message;
  ASSERT_OK(other->Exec("ROLLBACK"));
  EXPECT_EQ(Rows(*conn_, "SELECT count(*) FROM t"), std::vector<std::string>{"0"});
}

// --- a server that goes away --------------------------------------------------------------

// Runs alone (it stops the server that every test uses).
class PgConnectionLossTest : public PgConnectionTest {};

TEST_F(PgConnectionLossTest, CallAfterTheServerCameBackConnectsAgain) {
  std::unique_ptr<Connection> other = Connect(db_->uri());
  ASSERT_NE(other, nullptr);
  ASSERT_OK(conn_->Exec("CREATE TABLE t (a bigint)"));
  ASSERT_OK(conn_->Listen());
  EXPECT_FALSE(conn_->OthersChanged().value());
  const std::string count = "SELECT count(*) FROM t";
  EXPECT_EQ(QueryInt(*conn_, count, {}, -1).value(), 0);  // prepared before the loss
  ASSERT_OK(conn_->BeginWrite(1000));
  ASSERT_OK(conn_->Exec("INSERT INTO t VALUES (1)"));

  struct ServerBack {
    ~ServerBack() {
      if (stopped) test_support::StartTestServer();
    }
    bool stopped = false;
  } server_back;
  test_support::StopTestServer();
  server_back.stopped = true;
  if (HasFatalFailure()) return;

  Status lost = conn_->Exec("INSERT INTO t VALUES (2)");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().code, ErrorCode::kUnavailable);
  EXPECT_TRUE(lost.error().message.starts_with("the connection to the archive server was lost"))
      << lost.error().message;
  EXPECT_FALSE(conn_->InTransaction());
  Result<std::int64_t> away = QueryInt(*conn_, count, {}, -1);
  ASSERT_FALSE(away.ok());
  EXPECT_EQ(away.error().code, ErrorCode::kUnavailable);
  EXPECT_TRUE(away.error().message.starts_with("the archive server could not be reached"))
      << away.error().message;

  test_support::StartTestServer();
  server_back.stopped = false;
  if (HasFatalFailure()) return;

  // The write was lost with the connection: Commit must not pretend otherwise.
  Status commit = conn_->Commit();
  ASSERT_FALSE(commit.ok());
  EXPECT_EQ(commit.error().code, ErrorCode::kUnavailable);
  Result<std::int64_t> back = QueryInt(*conn_, count, {}, -1);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back.value(), 0);
  // What others did while we were away went unannounced: assume a change.
  EXPECT_TRUE(conn_->OthersChanged().value());
  EXPECT_FALSE(conn_->OthersChanged().value());

  // The subscription is back. The other connection broke too: its first call connects again.
  EXPECT_EQ(other->Exec("INSERT INTO t VALUES (3)").error().code, ErrorCode::kUnavailable);
  ASSERT_OK(other->BeginWrite(1000));
  ASSERT_OK(other->Exec("INSERT INTO t VALUES (3)"));
  ASSERT_OK(other->NotifyOnCommit());
  ASSERT_OK(other->Commit());
  EXPECT_TRUE(ChangeArrives(*conn_, 5000));
  EXPECT_EQ(QueryInt(*conn_, count, {}, -1).value(), 1);
}

}  // namespace
}  // namespace vantora::sql
