#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <streambuf>
#include <utility>
#include <vector>

#include "core/file_replace.h"

namespace vantora {

namespace fs = std::filesystem;

namespace {

std::string SystemReason(int error) { return std::strerror(error); }

Error WriteError(const std::string& name, int error) {
  return Error{ErrorCode::kIo, "writing '" + name + "' failed: " + SystemReason(error)};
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

namespace {

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N.
// Such a name is the shell's own redirection (`>> log`, a pipe): written into through the
// descriptor, it keeps its mode; opened anew it would be truncated, or replaced.
std::optional<int> DescriptorOfName(std::string_view name) {
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view digits = name.substr(prefix.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (ec == std::errc() && end == digits.data() + digits.size() && fd >= 0) return fd;
  }
  return std::nullopt;
}

}  // namespace

Result<OutputFile> OutputFile::Create(const std::string& name) {
  if (const std::optional<int> descriptor = DescriptorOfName(name)) {
    const int fd = ::fcntl(*descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Error{ErrorCode::kIo, "cannot write '" + name + "': " + SystemReason(errno)};
    return OutputFile(std::make_unique<Impl>(name, fs::path(name), fs::path(), fd));
  }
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

  const TemporaryFile temporary = CreateTemporaryBeside(target);
  if (temporary.fd < 0) {
    const std::string folder =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");
    std::error_code ec;
    if ((temporary.error == ENOENT || temporary.error == ENOTDIR) && !fs::is_directory(folder, ec))
      return Error{ErrorCode::kIo,
                   "cannot write '" + name + "': there is no folder '" + folder + "'"};
    return Error{ErrorCode::kIo, "cannot write '" + name + "': " + SystemReason(temporary.error) +
                                     " (a temporary file in the folder '" + folder +
                                     "' is needed)"};
  }
  // A replaced file keeps its permissions; where they cannot be given, it gets the usual ones.
  if (exists) ::fchmod(temporary.fd, st.st_mode & 07777);
  return OutputFile(std::make_unique<Impl>(name, target, temporary.path, temporary.fd));
}

std::ostream& OutputFile::stream() { return impl_->stream; }

Status OutputFile::Commit() {
  Impl& f = *impl_;
  f.stream.flush();
  bool ok = f.buf.Drain() && f.stream.good();  // a stream failed on the way is never put in place
  int error = f.buf.error() ? f.buf.error() : EIO;
  const int fd = std::exchange(f.fd, -1);
  if (!ok) {
    ::close(fd);
  } else if (f.temporary.empty()) {
    if (::close(fd) != 0) {
      ok = false;
      error = errno;
    }
  } else if (const int failed = PutInPlace({.fd = fd, .path = f.temporary}, f.target); failed) {
    ok = false;
    error = failed;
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
