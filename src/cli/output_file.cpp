#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <streambuf>
#include <utility>

namespace vantora {

namespace fs = std::filesystem;

namespace {

std::string SystemReason(int error) { return std::strerror(error); }

Error WriteError(const std::string& name, int error) {
  return Error{ErrorCode::kIo, "writing '" + name + "' failed: " + SystemReason(error)};
}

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

// The file a name finally refers to, through any symbolic links (also a dangling one, whose
// target is then created).
fs::path FollowLinks(const std::string& name) {
  fs::path target = name;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

// Writes to a file descriptor through a buffer; keeps the first error and then writes no more.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd), buffer_(1 << 16) { Reset(); }
  int error() const { return error_; }
  bool Drain() {
    const char* p = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0 && error_ == 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    Reset();
    return error_ == 0;
  }

 protected:
  int overflow(int c) override {
    if (!Drain()) return traits_type::eof();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  void Reset() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  int fd_;
  std::vector<char> buffer_;
  int error_ = 0;
};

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

struct OutputFile::Impl {
  std::string name;    // as given, for messages
  fs::path target;     // the file finally written
  fs::path temporary;  // empty when the target is written into directly
  int fd = -1;
  FdBuf buf;
  std::ostream stream;
  bool committed = false;

  Impl(std::string n, fs::path t, fs::path tmp, int f)
      : name(std::move(n)),
        target(std::move(t)),
        temporary(std::move(tmp)),
        fd(f),
        buf(f),
        stream(&buf) {}
  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (!committed && !temporary.empty()) ::unlink(temporary.c_str());
  }
};

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

Result<OutputFile> OutputFile::Create(const std::string& name) {
  const fs::path target = FollowLinks(name);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    return Error{ErrorCode::kIo, "cannot write '" + name + "': it is a folder"};
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO: written into, as the user asked; there is nothing to replace.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Error{ErrorCode::kIo, "cannot write '" + name + "': " + SystemReason(errno)};
    return OutputFile(std::make_unique<Impl>(name, target, fs::path(), fd));
  }
  if (exists && ::access(target.c_str(), W_OK) != 0)
    return Error{ErrorCode::kIo, "cannot write '" + name + "': " + SystemReason(errno)};

  // Beside the target, so that the rename stays within one file system. Hidden, and named
  // after the target, so that one a crash leaves behind says where it comes from.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string stem =
      "." + target.filename().string().substr(0, 160) + ".part-" + std::to_string(::getpid()) + "-";
  static unsigned counter = 0;
  int fd = -1;
  fs::path temporary;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder / (stem + std::to_string(++counter));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return Error{ErrorCode::kIo,
                   "cannot write '" + name + "': there is no folder '" + folder.string() + "'"};
    return Error{ErrorCode::kIo, "cannot write '" + name + "': " + SystemReason(errno) +
                                     " (a temporary file in the folder '" + folder.string() +
                                     "' is needed)"};
  }
  // A replaced file keeps its permissions.
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);
  return OutputFile(std::make_unique<Impl>(name, target, temporary, fd));
}

std::ostream& OutputFile::stream() { return impl_->stream; }

Status OutputFile::Commit() {
  Impl& f = *impl_;
  f.stream.flush();
  bool ok = f.buf.Drain() && f.stream.good();  // a stream failed on the way is never put in place
  int error = f.buf.error() ? f.buf.error() : EIO;
  // On the disk before the rename: after a crash the name holds the old file or the new one.
  if (ok && !f.temporary.empty() && ::fsync(f.fd) != 0) {
    ok = false;
    error = errno;
  }
  const int fd = std::exchange(f.fd, -1);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && !f.temporary.empty() && ::rename(f.temporary.c_str(), f.target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    Error e = WriteError(f.name, error);
    if (!f.temporary.empty()) e.message += "; nothing was changed under that name";
    return e;
  }
  f.committed = true;
  return OkStatus();
}

Status WriteOutputFile(const std::string& name, std::string_view bytes) {
  Result<OutputFile> file = OutputFile::Create(name);
  if (!file.ok()) return file.error();
  file.value().stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file.value().Commit();
}

}  // namespace vantora
