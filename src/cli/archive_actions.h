// The actions of vantora-cli archive beside list, add, export and import, and what they share
// with them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_store.h"
#include "cli/args.h"
#include "core/record.h"

namespace vantora::cli {

// Writes "vantora-cli archive: MESSAGE" to standard error, after what standard output holds.
void Complain(const std::string& message);
// 2 for a damaged or foreign archive, 1 for everything else.
int ExitFor(const Error& e);
// $VANTORA_ARCHIVE, else ITEM.DB.
std::string DefaultLocation();
// Opens an archive without changing it; says why when it cannot.
Result<std::unique_ptr<ArchiveStore>> OpenForReading(const std::string& location);
// Reports the damaged records and unreadable values the last load found ("are `verb` as
// stored"); true when there were any.
bool ReportDamage(ArchiveStore& store, const char* verb);

// The case numbers `operands` name, each once, in their order; an error names the first that
// is none.
Result<std::vector<std::int32_t>> CaseNumbersOf(std::span<const std::string> operands);

// The archived cases (kind 1) of an archive with some of the case numbers asked for, and the
// replaced reports (kind 4), by ID, for the amendments among them.
struct ArchivedCases {
  std::map<std::int32_t, Record> records;  // by case number
  std::set<std::int32_t> damaged;          // case numbers of damaged ones
  std::map<std::int32_t, Record> replaced;
  std::set<std::int32_t> damaged_replaced;  // IDs of replaced reports that are damaged

  const Record* Find(std::int32_t number) const;
  bool IsDamaged(std::int32_t number) const;
};
Result<ArchivedCases> FindArchivedCases(ArchiveStore& store,
                                        const std::vector<std::int32_t>& numbers);

// args[0] is the action's name.
int ArchiveHistory(const Args& args);
int ArchiveCheck(const Args& args);
int ArchiveCopy(const Args& args);
int ArchiveInit(const Args& args);

}  // namespace vantora::cli
