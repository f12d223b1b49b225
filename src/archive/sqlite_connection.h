// The archive connection for one SQLite file (sql_connection.h), on top of the handles of
// sqlite_db.h.
#pragma once

#include <memory>

#include "archive/sql_connection.h"
#include "archive/sqlite_db.h"

namespace vantora::sql {

// Wraps an open database. `describe` names the file in messages.
std::unique_ptr<Connection> SqliteConnection(sqlite::Database db, std::string describe);

}  // namespace vantora::sql
