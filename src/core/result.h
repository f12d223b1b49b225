// Result and Status: a value, or the reason in plain words why there is none.
//
// Errors that reach a user (an input file, the archive file) travel as these; exceptions never
// cross a module boundary. The message is written for the user and shown as is.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vantora {

enum class ErrorCode {
  kInvalidInput,  // a value, a line or a file the user gave us is not usable
  kIo,            // reading or writing a file failed
  kCorrupt,       // a stored file is damaged or not ours
  kReadOnly,      // the file or its directory cannot be written
  kNotFound,
  kBusy,         // the archive stayed locked by other writers for longer than we wait
  kConflict,     // another writer changed or removed the record since it was read
  kUnavailable,  // the archive server cannot be reached, or the connection was lost
  kDenied,       // the archive refuses this login the change (a reader's login)
  kInternal,
};

struct Error {
  ErrorCode code = ErrorCode::kInternal;
  std::string message;  // plain words, shown as is
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

using Status = Result<std::monostate>;

inline Status OkStatus() { return Status(std::monostate{}); }

// Drops a result whose failure changes nothing at this place; `why` says why, for the reader
// (a rollback after a failure that is already being reported, a string stream that cannot fail).
template <class T>
void IgnoreError(const Result<T>& /*result*/, std::string_view /*why*/) {}

}  // namespace vantora
