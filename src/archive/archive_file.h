// The archive file on disk: what may be written, what is not a database of ours, and moving a
// damaged file aside.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vantora {

// Whether we may write `path`. A file or folder without any write permission bit counts as
// read-only even for the superuser, who could write it anyway: its owner marked it so.
bool MayWrite(const std::filesystem::path& path);
std::filesystem::path FolderOf(const std::filesystem::path& file);
// The path in double quotes, for messages.
std::string QuotedPath(const std::filesystem::path& p);

// kCorrupt: `file` "is not a readable Vantora archive: " `why`.
Error CorruptFileError(const std::filesystem::path& file, std::string_view why);
// A read or check that failed on a damaged file comes back as kCorrupt with SQLite's reason;
// other errors as they are.
Error AsCorrupt(const std::filesystem::path& file, const Error& e);

// Whether a file with bytes in it cannot be a database: it is shorter than SQLite's magic or does
// not begin with it. SQLite itself takes a file of a byte or two for an empty database and would
// write a new archive over it. False when the file cannot be read: SQLite says why.
bool NotADatabase(const std::filesystem::path& file);

// Moves a damaged archive file out of the way, keeping it: renames it to
// "<file>.damaged-YYYYMMDD-HHMMSS" (local time of `now`; "-2", "-3" ... appended when that name
// is taken), together with SQLite's companion files (-journal, -wal, -shm) so that an unfinished
// write of the old file can never be applied to a new one. Never replaces an existing file, and
// leaves a folder marked read-only alone. Returns the new path of the file.
Result<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                        std::chrono::system_clock::time_point now);

}  // namespace vantora
