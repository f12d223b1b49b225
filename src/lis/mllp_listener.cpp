#include "lis/mllp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <vector>

#include "core/text.h"

namespace vantora::lis {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kStartBlock = 0x0B;
constexpr char kEndBlock = 0x1C;
// How long a 0x1C waits for its 0x0D before it is taken as the end of its frame.
constexpr std::chrono::milliseconds kEndWithoutReturn{1000};
constexpr char kCarriageReturn = 0x0D;
// Of a message above the size cap, this much is kept: enough for its header, so the refusal
// names its control ID.
constexpr std::size_t kKeptOfOversize = 4096;
// How long a listener out of file descriptors waits before it tries to take a connection again.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Answers a peer leaves unread, and bytes outside any frame, beyond which it is dropped.
constexpr std::size_t kMaxUnsent = std::size_t{1} << 20;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

std::string PeerName(const sockaddr_storage& addr) {
  char host[INET6_ADDRSTRLEN] = "?";
  std::uint16_t port = 0;
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
  }
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

// One peer: what it sent of the message in progress and what it has still to receive.
struct Connection {
  int fd = -1;
  std::string peer;
  Clock::time_point last_activity;
  bool in_frame = false;
  std::string frame;           // the message so far (its start only, above the cap)
  std::size_t frame_size = 0;  // its whole length so far
  bool frame_ended = false;    // 0x1C seen; a 0x0D may follow
  // When a 0x1C arrived in a frame and nothing after it yet: the end of the frame when a 0x0D
  // (or the next frame, or a pause) follows, else a byte inside the message.
  Clock::time_point end_seen_at{};
  std::string end_tail;     // blanks after that 0x1C, waiting to be told apart
  std::size_t outside = 0;  // bytes outside frames since the last frame
  // The first byte of what is being received now (a message, or stray bytes before one); the
  // epoch when nothing is pending.
  Clock::time_point pending_since{};
  std::string out;  // answers not yet sent
  bool closing = false;
  std::string why;  // why it is closed
};

}  // namespace

Result<std::unique_ptr<MllpListener>> MllpListener::Open(const MllpOptions& options) {
  const auto fail = [](std::string message) { return Error{ErrorCode::kUnavailable, message}; };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options.port);
  if (const int rc = ::getaddrinfo(options.bind.c_str(), port.c_str(), &hints, &found); rc != 0)
    return fail("cannot listen on '" + options.bind + "': " + ::gai_strerror(rc) +
                " (give an IP address)");
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd < 0) {
    ::freeaddrinfo(found);
    return fail(SystemError("cannot open a socket"));
  }
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const int bound = ::bind(fd, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  if (bound != 0 || ::listen(fd, 64) != 0 || !SetNonBlocking(fd)) {
    const std::string why = SystemError("cannot listen on " + options.bind + " port " + port);
    ::close(fd);
    return fail(why);
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t actual = addr.ss_family == AF_INET6
                                   ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  int wake[2];
  if (::pipe(wake) != 0 || !SetNonBlocking(wake[0]) || !SetNonBlocking(wake[1])) {
    const std::string why = SystemError("cannot set up the listener");
    ::close(fd);
    return fail(why);
  }
  return std::unique_ptr<MllpListener>(new MllpListener(fd, wake[0], wake[1], actual, options));
}

MllpListener::~MllpListener() {
  ::close(listen_fd_);
  ::close(wake_read_);
  ::close(wake_write_);
}

void MllpListener::Stop() {
  stopping_.store(true);
  const char byte = 1;
  // Only write(2): safe in a signal handler. A full pipe means the loop is being woken anyway.
  [[maybe_unused]] const ssize_t n = ::write(wake_write_, &byte, 1);
}

namespace {

// One run of Serve: the open connections and what becomes of the bytes they send.
class ServeLoop {
 public:
  ServeLoop(const MllpOptions& options, const std::atomic<bool>& stopping, int listen_fd,
            int wake_read, const MllpListener::Handler& handler, const MllpListener::Log& log)
      : options_(options),
        stopping_(stopping),
        listen_fd_(listen_fd),
        wake_read_(wake_read),
        handler_(handler),
        log_(log),
        buf_(64 * 1024) {}

  Status Run();

 private:
  void Say(const std::string& line) {
    if (log_) log_(line);
  }
  int Poll();
  void AcceptWaiting();
  void Serve(Connection& c, short revents, Clock::time_point polled_at);
  void Take(Connection& c, const char* data, std::size_t n);
  void AppendToFrame(Connection& c, const char* data, std::size_t run);
  // Ends the frame whose 0x1C came (end_seen_at) and answers it.
  void EndPendingFrame(Connection& c);
  void EndFrame(Connection& c);
  // Answers the frame read so far (the handler refuses one above the size cap) into c.out.
  void Answer(Connection& c);
  void DropClosed();
  void Finish();

  const MllpOptions& options_;
  const std::atomic<bool>& stopping_;
  const int listen_fd_;
  const int wake_read_;
  const MllpListener::Handler& handler_;
  const MllpListener::Log& log_;
  std::list<Connection> connections_;
  std::vector<pollfd> fds_;  // the wake pipe, the listening socket, then each of polled_
  std::vector<Connection*> polled_;
  std::vector<char> buf_;
  // When the process has no file descriptor left for a new connection, the waiting one stays
  // in the queue and the listening socket stays readable: it is left out of the poll for a
  // while, instead of being asked again at once, round after round.
  Clock::time_point accept_again_at_{};
};

Status ServeLoop::Run() {
  while (!stopping_.load()) {
    if (Poll() < 0) {
      if (errno == EINTR) continue;
      Error failed{ErrorCode::kIo, SystemError("the listener failed")};
      Finish();
      return failed;
    }
    if (fds_[0].revents & POLLIN) {
      char drain[64];
      while (::read(wake_read_, drain, sizeof drain) > 0) {
      }
    }
    if (fds_[1].revents & POLLIN) AcceptWaiting();
    const Clock::time_point polled_at = Clock::now();
    for (std::size_t k = 0; k < polled_.size(); ++k)
      Serve(*polled_[k], fds_[k + 2].revents, polled_at);
    DropClosed();
  }
  Finish();
  return OkStatus();
}

int ServeLoop::Poll() {
  fds_.clear();
  polled_.clear();
  const Clock::time_point now = Clock::now();
  Clock::duration wait = options_.idle_timeout;
  fds_.push_back({wake_read_, POLLIN, 0});
  if (now < accept_again_at_) {
    fds_.push_back({listen_fd_, 0, 0});
    wait = std::min<Clock::duration>(wait, accept_again_at_ - now);
  } else {
    fds_.push_back({listen_fd_, POLLIN, 0});
  }
  for (Connection& c : connections_) {
    short events = POLLIN;
    if (!c.out.empty()) events |= POLLOUT;
    fds_.push_back({c.fd, events, 0});
    polled_.push_back(&c);
    wait = std::min(wait, c.last_activity + options_.idle_timeout - now);
    if (c.pending_since != Clock::time_point{})
      wait = std::min(wait, c.pending_since + options_.message_timeout - now);
    if (c.end_seen_at != Clock::time_point{})
      wait = std::min<Clock::duration>(wait, c.end_seen_at + kEndWithoutReturn - now);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  return ::poll(fds_.data(), fds_.size(),
                static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000)));
}

void ServeLoop::AcceptWaiting() {
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (accept_again_at_ == Clock::time_point{})
          Say(SystemError("a connection waits: it cannot be taken now"));
        accept_again_at_ = Clock::now() + kAcceptPause;
      }
      return;
    }
    accept_again_at_ = Clock::time_point{};
    const std::string peer = PeerName(addr);
    if (static_cast<int>(connections_.size()) >= options_.max_connections) {
      ::close(fd);
      Say(peer + " refused: " +
          Counted(static_cast<std::size_t>(options_.max_connections), "connection is",
                  "connections are") +
          " open already");
      continue;
    }
    if (!SetNonBlocking(fd)) {
      ::close(fd);
      continue;
    }
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    c.peer = peer;
    c.last_activity = Clock::now();
    Say(peer + " connected");
  }
}

void ServeLoop::Serve(Connection& c, short revents, Clock::time_point polled_at) {
  // Idle only as the poll saw it: a peer that sent while another's message was being stored is
  // read in the next round, not dropped.
  if (revents == 0 && c.end_seen_at == Clock::time_point{} &&
      polled_at - c.last_activity >= options_.idle_timeout) {
    c.closing = true;
    c.why = "idle for longer than the timeout";
    return;
  }
  // A message whose end has come is complete: it waits for the pause, not for the deadline.
  if (c.pending_since != Clock::time_point{} && c.end_seen_at == Clock::time_point{} &&
      polled_at - c.pending_since >= options_.message_timeout) {
    c.closing = true;
    c.why =
        "its message did not arrive whole within " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(options_.message_timeout).count()) +
        " seconds";
    return;
  }
  // A sender that ends its frames without the 0x0D is answered when nothing follows a while.
  if (revents == 0 && c.end_seen_at != Clock::time_point{} &&
      polled_at - c.end_seen_at >= kEndWithoutReturn)
    EndPendingFrame(c);
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    const ssize_t n = ::recv(c.fd, buf_.data(), buf_.size(), 0);
    if (n > 0) {
      c.last_activity = Clock::now();
      Take(c, buf_.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // The frame's last byte was its end: answered as far as the peer still listens.
      if (n == 0 && c.end_seen_at != Clock::time_point{}) EndPendingFrame(c);
      c.closing = true;
      c.why = c.in_frame ? "it went away in the middle of a message, which is dropped"
                         : "it closed the connection";
    }
  }
  if (!c.out.empty()) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      c.closing = true;
      c.why = "its answer could not be sent";
    }
    if (c.out.size() > kMaxUnsent) {
      c.closing = true;
      c.why = "it does not read its answers";
    }
  }
}

// Takes the bytes a peer sent: frames completed go to the handler, their answers to `out`.
void ServeLoop::Take(Connection& c, const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char b = data[i];
    if (c.end_seen_at != Clock::time_point{}) {
      // As in a file of frames: a line end right after it, or the next frame after blanks, ends
      // the frame; anything else makes the 0x1C a byte of the message.
      const bool line_end = b == kCarriageReturn || b == '\n';
      const bool blank = b == ' ' || b == '\t' || line_end;
      const bool held = blank && !(line_end && c.end_tail.empty());
      if (held && c.end_tail.size() < options_.max_message_bytes) {
        c.end_tail += b;
        continue;
      }
      // More blanks than a message holds: the frame ended, and they are idle bytes after it.
      if ((line_end && c.end_tail.empty()) || b == kStartBlock || held) {
        EndPendingFrame(c);
        if (stopping_.load()) return;
        if (b != kStartBlock) continue;
      } else {
        // Inside the message: kept, and the message is refused for it when it ends.
        c.end_seen_at = Clock::time_point{};
        AppendToFrame(c, &kEndBlock, 1);
        AppendToFrame(c, c.end_tail.data(), c.end_tail.size());
        c.end_tail.clear();
      }
    }
    if (c.frame_ended) {
      c.frame_ended = false;
      if (b == kCarriageReturn) continue;  // the end of the frame proper
    }
    // Line ends and blanks between frames (FS CR LF) begin no message: the peer is idle.
    const bool blank_outside = !c.in_frame && (b == '\r' || b == '\n' || b == ' ' || b == '\t');
    if (c.pending_since == Clock::time_point{} && !blank_outside) c.pending_since = Clock::now();
    if (!c.in_frame) {
      if (b == kStartBlock) {
        c.in_frame = true;
        c.frame.clear();
        c.frame_size = 0;
        c.outside = 0;
      } else if (++c.outside > options_.max_message_bytes + kMaxUnsent) {
        c.closing = true;
        c.why = "it sends bytes outside any MLLP frame";
        return;
      }
      continue;
    }
    if (b == kStartBlock) {
      // A new frame before the end of the last: the sender gave that one up.
      Say(c.peer + ": a message was begun again before it ended; the first start is dropped");
      c.frame.clear();
      c.frame_size = 0;
      continue;
    }
    if (b == kEndBlock) {
      c.end_seen_at = Clock::now();
      continue;
    }
    // Bytes up to the next frame byte go in at once.
    std::size_t j = i;
    while (j < n && data[j] != kEndBlock && data[j] != kStartBlock) ++j;
    AppendToFrame(c, data + i, j - i);
    // A message above the cap is read to its end to be answered; one that goes on far beyond
    // would hold the connection for ever.
    if (c.frame_size >
        std::max(4 * options_.max_message_bytes, options_.max_message_bytes + kMaxUnsent)) {
      // Its refusal (AE, for its size, naming its control ID) goes out before the connection
      // ends: a sender that hears nothing would send the same again.
      Answer(c);
      c.in_frame = false;
      c.closing = true;
      c.why = "its message goes on far above the size cap; refused";
      return;
    }
    i = j - 1;
  }
}

void ServeLoop::EndPendingFrame(Connection& c) {
  c.end_seen_at = Clock::time_point{};
  c.end_tail.clear();
  EndFrame(c);
  c.frame_ended = false;  // its 0x0D came, or will not
}

void ServeLoop::AppendToFrame(Connection& c, const char* data, std::size_t run) {
  if (c.frame_size + run <= options_.max_message_bytes) {
    c.frame.append(data, run);
  } else if (c.frame.size() > kKeptOfOversize) {
    c.frame.resize(kKeptOfOversize);  // above the cap: its start is all that is kept
  } else {
    c.frame.append(data, std::min(run, kKeptOfOversize - c.frame.size()));
  }
  c.frame_size += run;
}

void ServeLoop::EndFrame(Connection& c) {
  c.in_frame = false;
  c.frame_ended = true;
  c.pending_since = Clock::time_point{};
  Answer(c);
}

void ServeLoop::Answer(Connection& c) {
  const std::string answer = handler_(c.frame, c.frame_size);
  c.out += kStartBlock;
  c.out += answer;
  c.out += kEndBlock;
  c.out += kCarriageReturn;
  c.frame.clear();
  c.frame.shrink_to_fit();
  c.frame_size = 0;
}

void ServeLoop::DropClosed() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->closing) {
      Say(it->peer + " dropped: " + it->why);
      ::close(it->fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void ServeLoop::Finish() {
  // Answers already made go out before the connections close, as far as the peers take them; a
  // message that has arrived whole and waits only for its 0x0D is the message in hand.
  for (Connection& c : connections_) {
    if (c.end_seen_at != Clock::time_point{}) EndPendingFrame(c);
    if (!c.out.empty()) {
      [[maybe_unused]] const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    }
    ::close(c.fd);
  }
}

}  // namespace

Status MllpListener::Serve(const Handler& handler, const Log& log) {
  ServeLoop loop(options_, stopping_, listen_fd_, wake_read_, handler, log);
  return loop.Run();
}

}  // namespace vantora::lis
