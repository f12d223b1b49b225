/*
 * Runs a query through any Connection and reads only the first column of the first row as an
 * integer, keeping `fallback` for no row or NULL.
 */
#include "archive/sql_connection.h"

namespace vantora::sql {

Result<std::int64_t> QueryInt(Connection& c, std::string_view sql, std::span<const Param> params,
                              std::int64_t fallback) {
  std::int64_t value = fallback;
  bool first = true;
  Status s = c.Query(sql, params, [&](const Row& row) {
    if (first && row.Columns() > 0 && !row.IsNull(0)) value = row.Int(0);
    first = false;
    return OkStatus();
  });
  if (!s.ok()) return s.error();
  return value;
}

}  // namespace vantora::sql
