#include "core/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace vantora {

namespace fs = std::filesystem;

fs::path FollowLinks(const fs::path& name) {
  fs::path target = name;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

namespace {

fs::path FolderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

}  // namespace

TemporaryFile CreateTemporaryBeside(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  const std::string stem =
      "." + target.filename().string().substr(0, 160) + ".part-" + std::to_string(::getpid()) + "-";
  TemporaryFile t;
  for (int attempt = 0; attempt < 100 && t.fd < 0; ++attempt) {
    t.path = FolderOf(target) / (stem + std::to_string(++counter));
    t.fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (t.fd < 0 && errno != EEXIST) break;
  }
  if (t.fd < 0) t.error = errno;
  return t;
}

int PutInPlace(const TemporaryFile& temporary, const fs::path& target) {
  int error = 0;
  if (::fsync(temporary.fd) != 0) error = errno;
  if (::close(temporary.fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.path.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.path.c_str());
    return error;
  }
  // The rename itself on the disk, as far as the folder can be synced.
  if (const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

}  // namespace vantora
