// The actions of vantora-cli archive beside list, add, export and import, and what they share
// with them.
#pragma once

#include <memory>
#include <string>

#include "archive/archive_store.h"
#include "cli/args.h"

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

// args[0] is the action's name.
int ArchiveHistory(const Args& args);
int ArchiveCheck(const Args& args);
int ArchiveCopy(const Args& args);
int ArchiveInit(const Args& args);

}  // namespace vantora::cli
