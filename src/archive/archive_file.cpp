// Opening an archive file: the checks that tell an archive of ours from a damaged or foreign file
// before SQLite is let near it, and moving a damaged one aside.
#include "archive/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace vantora {

namespace {

namespace fs = std::filesystem;

// SQLite's own files beside a database: an unfinished write lives in one of them.
constexpr std::string_view kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

std::string TimeStamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Renames without ever replacing an existing file: false with errno EEXIST when `to` exists.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse for us: check first, then rename.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

fs::path WithSuffix(const fs::path& p, std::string_view suffix) {
  return fs::path(p.string() + std::string(suffix));
}

// Every SQLite database begins with these 16 bytes.
constexpr std::string_view kDatabaseMagic{"SQLite format 3\0", 16};

}  // namespace

bool MayWrite(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

fs::path FolderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string QuotedPath(const fs::path& p) {
  std::string out = "\"";
  out += p.string();
  out += '"';
  return out;
}

Error CorruptFileError(const fs::path& file, std::string_view why) {
  return Error{ErrorCode::kCorrupt,
               QuotedPath(file) + " is not a readable Vantora archive: " + std::string(why)};
}

Error AsCorrupt(const fs::path& file, const Error& e) {
  if (e.code != ErrorCode::kCorrupt) return e;
  const std::size_t colon = e.message.find(": ");
  const std::string detail = colon == std::string::npos ? e.message : e.message.substr(colon + 2);
  return Error{ErrorCode::kCorrupt,
               QuotedPath(file) + " is not a readable Vantora archive (" + detail + ")."};
}

bool NotADatabase(const fs::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  char head[kDatabaseMagic.size()];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  const bool read_failed = std::ferror(f) != 0;
  std::fclose(f);
  if (read_failed || n == 0) return false;  // an empty file is a new archive
  return std::string_view(head, n) != kDatabaseMagic;
}

Result<fs::path> MoveAside(const fs::path& file, std::chrono::system_clock::time_point now) {
  if (!MayWrite(FolderOf(file)))
    return Error{ErrorCode::kReadOnly,
                 "the folder " + QuotedPath(FolderOf(file)) + " is read-only"};
  const std::string base = file.string() + ".damaged-" + TimeStamp(now);
  for (int n = 1; n < 1000; ++n) {
    const fs::path target(n == 1 ? base : base + "-" + std::to_string(n));
    std::error_code ec;
    bool taken = fs::exists(fs::symlink_status(target, ec));
    for (std::string_view suffix : kCompanionSuffixes)
      taken = taken || fs::exists(fs::symlink_status(WithSuffix(target, suffix), ec));
    if (taken) continue;

    // Companions first: a journal left behind would be applied to the next file of this name.
    std::vector<std::string_view> moved;
    bool failed = false;
    int error = 0;
    for (std::string_view suffix : kCompanionSuffixes) {
      const fs::path from = WithSuffix(file, suffix);
      if (!fs::exists(fs::symlink_status(from, ec))) continue;
      if (!RenameNoReplace(from, WithSuffix(target, suffix))) {
        failed = true;
        error = errno;
        break;
      }
      moved.push_back(suffix);
    }
    if (!failed && RenameNoReplace(file, target)) return target;
    if (!failed) error = errno;
    for (std::string_view suffix : moved)
      // Best effort: the companion files go back beside the file, which stays where it was.
      RenameNoReplace(WithSuffix(target, suffix), WithSuffix(file, suffix));
    if (error == EEXIST) continue;  // someone took the name meanwhile
    return Error{ErrorCode::kIo,
                 QuotedPath(file) + " could not be renamed: " + std::strerror(error)};
  }
  return Error{ErrorCode::kIo, QuotedPath(file) + " could not be renamed: no free name."};
}

}  // namespace vantora
