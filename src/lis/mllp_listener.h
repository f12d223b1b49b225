// The MLLP listener: HL7 messages over TCP, each framed as 0x0B message 0x1C 0x0D, each
// answered in the same framing by what the handler returns (the acknowledgement).
//
// One thread serves every connection with poll(): messages are handed to the handler one at a
// time, in the order they complete, so the archive behind it has one writer. A sender waits for
// the answer to a message before it sends the next (as MLLP senders do); the answer goes out
// after the handler returns, that is after the message's cases are committed.
//
// Guard rails: it listens on 127.0.0.1 unless told otherwise; connections beyond the cap are
// closed at once; a message above the size cap is answered by the handler as too large (only
// its start is kept, the rest is read and dropped); a peer that sends nothing for the idle time
// is dropped, as is one that does not read its answers or sends only bytes outside frames; a
// peer that goes away mid-message loses that message, nothing of it is handed on. Out of file
// descriptors, it says so once and tries again for waiting connections every 100 ms. A peer
// whose message goes on beyond four times the size cap (and 1 MiB above it) is dropped. Stop() ends
// the loop after the message being handled; it may be called from a signal handler.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "lis/hl7_message.h"

namespace vantora::lis {

struct MllpOptions {
  std::string bind = "127.0.0.1";  // an IPv4 or IPv6 address, "0.0.0.0" for every interface
  std::uint16_t port = 0;          // 0: one the system chooses (port() tells it)
  int max_connections = 16;
  std::size_t max_message_bytes = kDefaultMaxHl7Bytes;
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(5)};
  // A message must arrive whole within this time of its first byte: a peer that trickles a byte
  // now and then is not idle, yet it must not hold a connection for ever.
  std::chrono::milliseconds message_timeout{std::chrono::minutes(2)};
};

class MllpListener {
 public:
  // The answer to one message. `total_bytes` is the message's length; when it is larger than
  // `message`, the message was above the size cap and `message` holds its start only.
  using Handler = std::function<std::string(std::string_view message, std::size_t total_bytes)>;
  // Told of what happens to connections ("192.0.2.7:4711 connected", "... dropped: idle").
  using Log = std::function<void(const std::string& line)>;

  // Binds and listens. Error (kUnavailable) with the system's words when the address or port
  // cannot be had.
  static Result<std::unique_ptr<MllpListener>> Open(const MllpOptions& options);
  ~MllpListener();
  MllpListener(const MllpListener&) = delete;
  MllpListener& operator=(const MllpListener&) = delete;

  std::uint16_t port() const { return port_; }

  // Serves until Stop(): each complete message goes to `handler`, its answer back to the peer.
  // Returns an error only when the listening socket itself fails.
  Status Serve(const Handler& handler, const Log& log = nullptr);

  // Ends Serve after the message in hand. Safe from another thread and from a signal handler.
  void Stop();

 private:
  MllpListener(int listen_fd, int wake_read, int wake_write, std::uint16_t port,
               const MllpOptions& options)
      : listen_fd_(listen_fd),
        wake_read_(wake_read),
        wake_write_(wake_write),
        port_(port),
        options_(options) {}

  int listen_fd_;
  int wake_read_, wake_write_;  // a pipe: Stop writes a byte, the loop wakes
  std::uint16_t port_;
  MllpOptions options_;
  std::atomic<bool> stopping_{false};
};

}  // namespace vantora::lis
