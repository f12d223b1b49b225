// The archive's schema in either engine's words, and what an existing database holds of it.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

#include "archive/sql_connection.h"
#include "core/field_table.h"
#include "core/result.h"

namespace vantora {

// Quotes a name for use in SQL ("a""b"); both engines read it alike.
std::string QuoteName(std::string_view name);

// The declared type of a field's column in each engine: a file declares a text field's limit
// (VARCHAR(50)), the server keeps texts as they come.
std::string SqlTypeOf(std::size_t field, sql::Engine engine);

// The record's own columns beside the fields, in the order the reads select them.
inline constexpr std::string_view kMetaColumns[] = {"ROW_VERSION", "CHECKSUM", "OWNER",
                                                    "CHANGED_BY", "CHANGED_AT"};
// "ROW_VERSION","CHECKSUM",... for a SELECT.
std::string MetaColumnList();

// What a database holds of ours.
struct ArchiveTables {
  bool item = false;             // TblItem
  bool history = false;          // TblHistory
  bool case_index = false;       // the unique index of archived case numbers
  bool example_index = false;    // the unique index of example numbers
  bool received = false;         // TblReceived, the messages whose cases are stored
  bool received_digest = false;  // its DIGEST column (archives before it lack it)
  bool foreign = false;          // any table that is not ours
};
Result<ArchiveTables> ReadTables(sql::Connection& db);

struct ArchiveColumns {
  std::bitset<kFieldCount> fields;  // field columns present
  bool meta = false;                // ROW_VERSION and the others present
};
// Reads TblItem's columns; kCorrupt (naming `archive`) when a field's column has another type
// or ID is not the key.
Result<ArchiveColumns> ReadColumns(sql::Connection& db, const std::string& archive);

// The statements that bring the archive up to date: the tables and indexes it lacks, the field
// and record columns it lacks. Empty when there is nothing to do. The unique index of case
// numbers is apart (UniqueCaseNumberSql): older archives may first need renumbering.
std::string MigrationSql(sql::Engine engine, const ArchiveTables& tables,
                         const std::bitset<kFieldCount>& fields, bool meta);
std::string UniqueCaseNumberSql();
// Each example number is held by one example record at most.
std::string UniqueExampleNumberSql();

// Runs a query that yields one text (the first column of the first row; "" for none).
Result<std::string> QueryText(sql::Connection& db, std::string_view sql);

}  // namespace vantora
