#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace vantora {

namespace fs = std::filesystem;

namespace {

// The first bytes of every SQLite database file.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

bool IsSqliteFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char head[16];
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof head) &&
         std::string_view(head, sizeof head) == kSqliteHeader;
}

}  // namespace

OutputGuard::Identity OutputGuard::IdentityOf(const std::string& name) {
  Identity id;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(name, ec);
  if (!ec) id.path = fs::weakly_canonical(absolute, ec).string();
  if (ec || id.path.empty()) id.path = name;
  return id;
}

void OutputGuard::AddInput(const std::string& name, std::string_view what) {
  if (name.empty() || name == "-") {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode))
      inputs_.push_back(Identity{true, st.st_dev, st.st_ino, "", std::string(what)});
    return;
  }
  Identity id = IdentityOf(name);
  id.what = what;
  if (id.exists) inputs_.push_back(std::move(id));
}

Status OutputGuard::Claim(const std::string& name, std::string_view what) {
  const Identity id = IdentityOf(name);
  auto same = [&](const Identity& other) {
    return (id.exists && other.exists && id.device == other.device && id.inode == other.inode) ||
           (!id.path.empty() && id.path == other.path);
  };
  const std::string refused = "'" + name + "' is not written: ";
  for (const Identity& input : inputs_) {
    if (same(input))
      return Error{ErrorCode::kInvalidInput, refused + "it is " + input.what +
                                                 " itself. Choose another name for " +
                                                 std::string(what) + "."};
  }
  if (id.exists && IsSqliteFile(name)) {
    return Error{ErrorCode::kInvalidInput,
                 refused +
                     "it is an archive file (an SQLite database such as ITEM.DB). Choose "
                     "another name for " +
                     std::string(what) + "."};
  }
  // An archive's journal: SQLite takes a file of that name for its own and removes it.
  for (std::string_view suffix : {"-journal", "-wal", "-shm"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix) &&
        IsSqliteFile(name.substr(0, name.size() - suffix.size())))
      return Error{ErrorCode::kInvalidInput,
                   refused +
                       "the archive beside it takes a file of that name for its journal. "
                       "Choose another name for " +
                       std::string(what) + "."};
  }
  const std::string* earlier = nullptr;
  if (auto at = output_paths_.find(id.path); at != output_paths_.end()) earlier = &at->second;
  if (auto at = output_files_.find({id.device, id.inode}); id.exists && at != output_files_.end())
    earlier = &at->second;
  if (earlier) {
    return Error{ErrorCode::kInvalidInput,
                 refused + "it names the same file as the output '" + *earlier + "'."};
  }
  output_paths_.emplace(id.path, name);
  if (id.exists) output_files_.emplace(std::make_pair(id.device, id.inode), name);
  return OkStatus();
}

}  // namespace vantora
