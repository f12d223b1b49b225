// Replacing a file so that its name holds the old content or the new, never a cut one: the new
// bytes go to a temporary file beside it, which is flushed to the disk and renamed over the
// name, and the folder is synced so that the rename itself survives a crash.
#pragma once

#include <filesystem>

namespace vantora {

// The file a name finally refers to, through any symbolic links (also a dangling one, whose
// target is then created).
std::filesystem::path FollowLinks(const std::filesystem::path& name);

// A new temporary file beside `target`: beside it, so that the rename stays within one file
// system; hidden and named after it (".NAME.part-PID-N"), so that one a crash leaves behind
// says where it comes from.
struct TemporaryFile {
  int fd = -1;  // open for writing; -1 when none could be made
  std::filesystem::path path;
  int error = 0;  // errno when none could be made
};
TemporaryFile CreateTemporaryBeside(const std::filesystem::path& target);

// Flushes the temporary to the disk, closes it, renames it over `target` and syncs the folder.
// 0, or the errno of the step that failed: then the temporary is removed and `target` is as it
// was. The temporary's descriptor is closed in either case.
int PutInPlace(const TemporaryFile& temporary, const std::filesystem::path& target);

}  // namespace vantora
