// The archive on a PostgreSQL server: a Connection that speaks libpq.
//
// The connection names itself "vantora" to the server, reads dates in ISO form and talks UTF-8.
// It never holds a password: libpq finds one in ~/.pgpass, the service file or PGPASSWORD.
// Writers take turns through one transaction-level advisory lock. Changes are announced on the
// channel "vantora_archive". When the server goes away, the call that notices fails with
// kUnavailable and the next call connects again (prepared statements and the subscription are
// set up anew; an open transaction is lost and nothing is repeated on its own). A server that
// stops answering in the middle of a call (a frozen host, a network cut off without a word) is
// treated the same way once it has sent nothing for the reply timeout.
#pragma once

#include <memory>
#include <string_view>

#include "archive/sql_connection.h"
#include "core/result.h"

namespace vantora::sql {

// Connects to `conninfo`: a postgresql:// or postgres:// URI, "service=NAME", or libpq's
// key=value text. Waits at most 10 seconds for the server unless the text says otherwise.
Result<std::unique_ptr<Connection>> ConnectPostgres(std::string_view conninfo);

// Whether a location names a PostgreSQL server (postgresql://, postgres:// or service=NAME)
// rather than a file path.
bool IsPostgresLocation(std::string_view location);

// The socket a PostgreSQL connection reads notifications from, for an event loop to watch; -1
// for a connection of another engine or one that is broken. It changes when the connection is
// made again, so ask again after a failed call.
int WatchSocket(Connection& c);

// How long a call waits for the server's next reply before it gives the connection up as lost;
// a write waits longer by the time it lets the server wait for the write lock. Rows of a long
// answer each count as a reply.
inline constexpr int kDefaultReplyTimeoutMs = 30'000;
// Sets it for one PostgreSQL connection; nothing for a connection of another engine.
void SetReplyTimeout(Connection& c, int ms);
// How long a statement waits for a lock another program or login holds on the archive's tables
// (an index being built, a VACUUM FULL, an administrator's LOCK) before it gives up and the
// archive is reported busy; shorter than the reply timeout, so that a locked table is never
// taken for a lost server. A write sets its own wait for the write lock.
inline constexpr int kTableLockWaitMs = 20'000;

}  // namespace vantora::sql
