// The MLLP listener over loopback, storing through a result inbox as `vantora-cli hl7 listen`
// does: many messages from several senders, good and bad, each answered and each good one
// stored once; and the guard rails (idle peers, the connection cap, the size cap, a peer that
// goes away in the middle of a message).
#include "lis/mllp_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lis/hl7_message.h"
#include "lis/inbox_test_util.h"
#include "lis/result_inbox.h"
#include "support/temp_dir.h"

namespace vantora::lis {
namespace {

using std::chrono::milliseconds;
using test_support::MemoryFolder;
using test_support::TempDir;
using test_util::ArchivedCases;
using test_util::FieldOf;
using test_util::Framed;
using test_util::OruR01;
using Clock = std::chrono::steady_clock;

// A sender: one TCP connection to the listener.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ADD_FAILURE() << "cannot connect to port " << port;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void Send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // The next answer without its frame; "" when the listener closed the connection or nothing
  // came within `timeout`.
  std::string Answer(milliseconds timeout = milliseconds(10000)) {
    const Clock::time_point until = Clock::now() + timeout;
    for (;;) {
      const std::size_t end = in_.find("\x1c\r");
      if (end != std::string::npos) {
        const std::size_t start = in_.find('\x0b');
        std::string answer = in_.substr(start + 1, end - start - 1);
        in_.erase(0, end + 2);
        return answer;
      }
      if (!Read(until)) return "";
    }
  }

  // Whether the listener closes the connection within `timeout` (what it sends is dropped).
  bool ClosedWithin(milliseconds timeout) {
    const Clock::time_point until = Clock::now() + timeout;
    while (Read(until)) {
    }
    return closed_;
  }

 private:
  // Reads what has come; false on close or at `until`.
  bool Read(Clock::time_point until) {
    if (fd_ < 0 || closed_) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool closed_ = false;
  std::string in_;
};

struct Msa {
  std::string code, control_id, text;
};

Msa MsaOf(const std::string& ack) {
  Msa m;
  auto parsed = ParseHl7(ack);
  if (!parsed.ok()) return m;
  if (const Hl7Segment* msa = parsed.value().Find("MSA")) {
    m.code = msa->Value(1);
    m.control_id = msa->Value(2);
    m.text = msa->Value(3);
  }
  return m;
}

// A listener serving on its own thread, storing into an archive on a memory file system where
// there is one: these tests are about the network, not about the disk's write-through.
class MllpListenerTest : public testing::Test {
 protected:
  MllpListenerTest() : dir_(MemoryFolder()) {}
  ~MllpListenerTest() override { StopServing(); }

  std::string location() const { return (dir_ / "ITEM.DB").string(); }

  void Start(MllpOptions options) {
    std::string note;
    ResultInbox::Options inbox_options;
    inbox_options.max_message_bytes = options.max_message_bytes;
    auto inbox = ResultInbox::Open(location(), inbox_options, &note);
    ASSERT_TRUE(inbox.ok()) << inbox.error().message;
    inbox_ = std::move(inbox).value();
    auto listener = MllpListener::Open(options);
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    listener_ = std::move(listener).value();
    ASSERT_NE(listener_->port(), 0);
    serving_ = std::thread([this] {
      served_ = listener_->Serve(
          [this](std::string_view message, std::size_t total) {
            return inbox_->Acknowledge(inbox_->Receive(message, total));
          },
          [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(log_mutex_);
            log_.push_back(line);
          });
    });
  }

  void StopServing() {
    if (!serving_.joinable()) return;
    listener_->Stop();
    serving_.join();
    EXPECT_TRUE(served_.ok()) << served_.error().message;
  }

  // Whether the listener tells of `part` within a while: it may tell after the peer saw it.
  bool Logged(std::string_view part) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(log_mutex_);
        for (const std::string& line : log_)
          if (line.find(part) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }

  // Sends one good message on a new connection and expects it stored.
  void ExpectStillAnswering(const std::string& id) {
    Client c(listener_->port());
    c.Send(Framed(OruR01(id, "Late^Lucy", {id})));
    const Msa msa = MsaOf(c.Answer());
    EXPECT_EQ(msa.code, "AA") << msa.text;
    EXPECT_EQ(msa.control_id, id);
  }

  TempDir dir_;
  std::unique_ptr<ResultInbox> inbox_;
  std::unique_ptr<MllpListener> listener_;
  std::thread serving_;
  Status served_ = OkStatus();
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// What message `i` of the stream is, and what its answer must be.
struct StreamMessage {
  std::string bytes;
  const char* code;        // MSA-1
  std::string control_id;  // MSA-2
  std::string order;       // the stored case's SAMPLE_NO; "" for none
};

StreamMessage MessageNo(int i) {
  const std::string id = "M" + std::to_string(i);
  switch (i % 10) {
    case 3:  // no HL7 at all
      return {"not a message " + id, "AE", "", ""};
    case 6:  // a message cut short in its header
      return {OruR01(id).substr(0, 20), "AE", "", ""};
    case 8:  // read, but every result refused
      return {OruR01(id, "Doe^Jane", {}, "OBR|1||X\rOBX|1|NM|1746-7^^LN||350|mg/kg|||||F\r"), "AE",
              id, ""};
    default:
      return {OruR01(id, "Doe^Jane", {"F" + std::to_string(i)}), "AA", id, "F" + std::to_string(i)};
  }
}

TEST_F(MllpListenerTest, AThousandMessagesFromFourSendersAreEachAnsweredAndStoredOnce) {
  ASSERT_NO_FATAL_FAILURE(Start(MllpOptions{}));
  constexpr int kSenders = 4;
  constexpr int kEach = 250;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([this, s] {
      Client c(listener_->port());
      for (int k = 0; k < kEach;) {
        // The last sender sends five messages in one write and then reads the five answers: the
        // frames arrive in one piece and are answered in order.
        const int batch = s == kSenders - 1 ? 5 : 1;
        std::string bytes;
        for (int b = 0; b < batch; ++b) bytes += Framed(MessageNo(s * kEach + k + b).bytes);
        c.Send(bytes);
        for (int b = 0; b < batch; ++b, ++k) {
          const StreamMessage want = MessageNo(s * kEach + k);
          const Msa msa = MsaOf(c.Answer());
          EXPECT_EQ(msa.code, want.code) << "message " << s * kEach + k << ": " << msa.text;
          EXPECT_EQ(msa.control_id, want.control_id) << "message " << s * kEach + k;
          if (std::string_view(want.code) != "AA") {
            EXPECT_NE(msa.text, "");
          }
        }
      }
    });
  }
  for (std::thread& t : senders) t.join();

  // A good message sent again is acknowledged and not stored a second time.
  {
    Client c(listener_->port());
    c.Send(Framed(MessageNo(0).bytes));
    const Msa msa = MsaOf(c.Answer());
    EXPECT_EQ(msa.code, "AA");
    EXPECT_NE(msa.text.find("not stored again"), std::string::npos) << msa.text;
  }

  std::set<std::string> want;
  for (int i = 0; i < kSenders * kEach; ++i)
    if (const StreamMessage m = MessageNo(i); !m.order.empty()) want.insert(m.order);
  const std::vector<std::string> stored = FieldOf(ArchivedCases(location()), "SAMPLE_NO");
  EXPECT_EQ(stored.size(), want.size());
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), want);
  ExpectStillAnswering("AFTER");
}

TEST_F(MllpListenerTest, ASilentPeerIsDroppedAfterTheIdleTime) {
  MllpOptions options;
  options.idle_timeout = milliseconds(200);
  ASSERT_NO_FATAL_FAILURE(Start(options));
  const Clock::time_point start = Clock::now();
  Client silent(listener_->port());
  Client half(listener_->port());
  half.Send("\x0b" + OruR01("HALF").substr(0, 40));
  // A sender with a message every 100 ms is never idle for 200 ms.
  Client busy(listener_->port());
  for (int i = 0; i < 5; ++i) {
    busy.Send(Framed(OruR01("B" + std::to_string(i), "Busy^Bea", {"B" + std::to_string(i)})));
    EXPECT_EQ(MsaOf(busy.Answer()).code, "AA");
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_TRUE(silent.ClosedWithin(milliseconds(3000)));
  EXPECT_TRUE(half.ClosedWithin(milliseconds(3000)));
  EXPECT_GE(Clock::now() - start, milliseconds(200));
  EXPECT_TRUE(Logged("dropped: idle"));
  busy.Send(Framed(OruR01("B9", "Busy^Bea", {"B9"})));
  EXPECT_EQ(MsaOf(busy.Answer()).code, "AA") << "the busy sender is still connected";
  // Of the half message nothing is stored; each of the busy sender's six messages is.
  EXPECT_EQ(FieldOf(ArchivedCases(location()), "SAMPLE_NO"),
            (std::vector<std::string>{"B0", "B1", "B2", "B3", "B4", "B9"}));
}

TEST_F(MllpListenerTest, APeerThatTricklesItsMessageIsDroppedAtTheMessageDeadline) {
  MllpOptions options;
  options.idle_timeout = milliseconds(2000);
  options.message_timeout = milliseconds(400);
  ASSERT_NO_FATAL_FAILURE(Start(options));
  // Never idle for 2 s, yet its message is not whole after 400 ms. Its neighbour, which sends
  // at once, is answered throughout.
  Client trickle(listener_->port());
  Client prompt(listener_->port());
  const std::string message = "\x0b" + OruR01("SLOW");
  bool closed = false;
  for (std::size_t i = 0; i < 20 && !closed; ++i) {
    trickle.Send(message.substr(i, 1));
    prompt.Send(Framed(OruR01("P" + std::to_string(i), "Prompt^Pia", {"P"})));
    EXPECT_EQ(MsaOf(prompt.Answer()).code, "AA");
    closed = trickle.ClosedWithin(milliseconds(100));
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Logged("did not arrive whole within"));
}

// A line end after each frame (FS CR LF) begins no message: such a peer is idle, not slow.
TEST_F(MllpListenerTest, ALineEndAfterAFrameBeginsNoMessage) {
  MllpOptions options;
  options.idle_timeout = milliseconds(3000);
  options.message_timeout = milliseconds(300);
  ASSERT_NO_FATAL_FAILURE(Start(options));
  Client c(listener_->port());
  c.Send(Framed(OruR01("L1", "Doe^Jane", {"F1"})) + "\n");
  EXPECT_EQ(MsaOf(c.Answer()).code, "AA");
  EXPECT_FALSE(c.ClosedWithin(milliseconds(800)));
  c.Send(Framed(OruR01("L2", "Doe^Jane", {"F2"})) + "\r\n");
  EXPECT_EQ(MsaOf(c.Answer()).code, "AA");
}

// A frame ends with 0x1C 0x0D. A 0x1C inside a message ends nothing: the message is refused
// whole, nothing of it stored. A sender that leaves out the 0x0D is answered all the same, at
// the next frame or after a pause.
TEST_F(MllpListenerTest, AnEndByteInsideAMessageEndsNoFrame) {
  ASSERT_NO_FATAL_FAILURE(Start(MllpOptions{}));
  Client c(listener_->port());
  const std::string cut = OruR01("E1", "Doe^Jane", {"F1"});
  const std::size_t at = cut.find("OBX");
  ASSERT_NE(at, std::string::npos);
  c.Send("\x0b" + cut.substr(0, at) + "\x1c" + cut.substr(at) + "\x1c\r");
  const Msa refused = MsaOf(c.Answer());
  EXPECT_EQ(refused.code, "AE") << refused.text;
  EXPECT_TRUE(ArchivedCases(location()).empty());

  std::string without_returns;
  for (const char* id : {"E2", "E3"})
    without_returns += "\x0b" + OruR01(id, "Doe^Jane", {std::string("F") + id}) + "\x1c";
  c.Send(without_returns);
  EXPECT_EQ(MsaOf(c.Answer()).control_id, "E2");
  EXPECT_EQ(MsaOf(c.Answer()).control_id, "E3");  // after the pause
  EXPECT_EQ(ArchivedCases(location()).size(), 2u);

  // A line feed, or blanks and the next frame, end a frame as they do in a file.
  c.Send("\x0b" + OruR01("E4", "Doe^Jane", {"F4"}) + "\x1c\n\x0b" +
         OruR01("E5", "Doe^Jane", {"F5"}) + "\x1c \t\x0b" + OruR01("E6", "Doe^Jane", {"F6"}) +
         "\x1c\r");
  for (const char* id : {"E4", "E5", "E6"}) EXPECT_EQ(MsaOf(c.Answer()).control_id, id);
  // However many blanks stand between two frames.
  c.Send("\x0b" + OruR01("E8", "Doe^Jane", {"F8"}) + "\x1c" + std::string(1000, ' ') + "\x0b" +
         OruR01("E9", "Doe^Jane", {"F9"}) + "\x1c\r");
  for (const char* id : {"E8", "E9"}) EXPECT_EQ(MsaOf(c.Answer()).control_id, id);

  // Blanks and then a line end inside a message end nothing either: refused whole.
  const std::string seventh = OruR01("E7", "Doe^Jane", {"F7"});
  const std::size_t obx = seventh.find("OBX");
  c.Send("\x0b" + seventh.substr(0, obx) + "\x1c \r" + seventh.substr(obx) + "\x1c\r");
  EXPECT_EQ(MsaOf(c.Answer()).code, "AE");
  EXPECT_EQ(ArchivedCases(location()).size(), 7u);
}

// A message whose end has come waits for its 0x0D, not for the deadline of a message still
// arriving.
TEST_F(MllpListenerTest, AMessageEndedInTimeIsAnsweredPastTheDeadline) {
  MllpOptions options;
  options.message_timeout = milliseconds(300);
  ASSERT_NO_FATAL_FAILURE(Start(options));
  Client c(listener_->port());
  const std::string m = OruR01("D1", "Doe^Jane", {"F1"});
  c.Send("\x0b" + m.substr(0, 40));
  std::this_thread::sleep_for(milliseconds(200));
  c.Send(m.substr(40) + "\x1c");
  const Msa msa = MsaOf(c.Answer());
  EXPECT_EQ(msa.code, "AA") << msa.text;
  EXPECT_EQ(ArchivedCases(location()).size(), 1u);
}

TEST_F(MllpListenerTest, ConnectionsBeyondTheCapAreClosed) {
  MllpOptions options;
  options.max_connections = 2;
  ASSERT_NO_FATAL_FAILURE(Start(options));
  auto first = std::make_unique<Client>(listener_->port());
  Client second(listener_->port());
  // Both are served: the listener has taken them.
  first->Send(Framed(OruR01("C1", "A^A", {"O1"})));
  second.Send(Framed(OruR01("C2", "B^B", {"O2"})));
  EXPECT_EQ(MsaOf(first->Answer()).code, "AA");
  EXPECT_EQ(MsaOf(second.Answer()).code, "AA");
  Client third(listener_->port());
  EXPECT_TRUE(third.ClosedWithin(milliseconds(3000)));
  EXPECT_TRUE(Logged("2 connections are open already"));
  // Once one goes, the place is free again.
  first.reset();
  std::string answer;
  for (int attempt = 0; attempt < 50 && answer.empty(); ++attempt) {
    Client next(listener_->port());
    next.Send(Framed(OruR01("C3", "C^C", {"O3"})));
    answer = next.Answer(milliseconds(500));
  }
  EXPECT_EQ(MsaOf(answer).code, "AA");
  EXPECT_EQ(ArchivedCases(location()).size(), 3u);
}

TEST_F(MllpListenerTest, AMessageAboveTheSizeCapIsRefusedAndTheConnectionGoesOn) {
  MllpOptions options;
  options.max_message_bytes = 4096;
  ASSERT_NO_FATAL_FAILURE(Start(options));
  Client c(listener_->port());
  const std::string big = OruR01("BIG", "Doe^Jane", {"F1"}, "NTE|1||" + std::string(10000, 'x'));
  c.Send(Framed(big));
  const Msa msa = MsaOf(c.Answer());
  EXPECT_EQ(msa.code, "AE");
  EXPECT_EQ(msa.control_id, "BIG");
  EXPECT_NE(msa.text.find("more than the 4096 accepted"), std::string::npos) << msa.text;
  c.Send(Framed(OruR01("SMALL", "Doe^Jane", {"F2"})));
  EXPECT_EQ(MsaOf(c.Answer()).code, "AA");
  EXPECT_EQ(FieldOf(ArchivedCases(location()), "SAMPLE_NO"), (std::vector<std::string>{"F2"}));
}

TEST_F(MllpListenerTest, AMessageThatNeverEndsIsDroppedFarAboveTheCap) {
  MllpOptions options;
  options.max_message_bytes = 4096;
  ASSERT_NO_FATAL_FAILURE(Start(options));
  Client endless(listener_->port());
  endless.Send("\x0b" + OruR01("ENDLESS", "Doe^Jane", {"F1"},
                               "NTE|1||" + std::string((std::size_t{1} << 20) + 8192, 'x')));
  // Refused before the connection ends, so that the sender does not send it again.
  const Msa msa = MsaOf(endless.Answer());
  EXPECT_EQ(msa.code, "AE");
  EXPECT_EQ(msa.control_id, "ENDLESS");
  EXPECT_NE(msa.text.find("accepted"), std::string::npos) << msa.text;
  EXPECT_TRUE(endless.ClosedWithin(milliseconds(3000)));
  EXPECT_TRUE(Logged("its message goes on far above the size cap"));
  ExpectStillAnswering("AFTER");
}

TEST_F(MllpListenerTest, APeerGoneInTheMiddleOfAMessageLosesItAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Start(MllpOptions{}));
  const std::string whole = OruR01("CUT", "Doe^Jane", {"F1"});
  {
    Client c(listener_->port());
    c.Send(Framed(OruR01("BEFORE", "Doe^Jane", {"F0"})));
    EXPECT_EQ(MsaOf(c.Answer()).code, "AA");
    // The end of the frame never comes: all of the message but its last segment.
    c.Send("\x0b" + whole.substr(0, whole.size() - 10));
  }
  EXPECT_TRUE(Logged("it went away in the middle of a message, which is dropped"));
  // Sent again whole, it is stored.
  Client again(listener_->port());
  again.Send(Framed(whole));
  EXPECT_EQ(MsaOf(again.Answer()).code, "AA");
  EXPECT_EQ(FieldOf(ArchivedCases(location()), "SAMPLE_NO"),
            (std::vector<std::string>{"F0", "F1"}));
}

TEST_F(MllpListenerTest, StopEndsServingWithOpenConnections) {
  ASSERT_NO_FATAL_FAILURE(Start(MllpOptions{}));
  Client idle(listener_->port());
  ExpectStillAnswering("ONE");
  // A message that arrived whole and waits for its 0x0D is the message in hand: stored.
  Client waiting(listener_->port());
  waiting.Send("\x0b" + OruR01("TWO", "Doe^Jane", {"F2"}) + "\x1c");
  ASSERT_TRUE(Logged("connected"));
  std::this_thread::sleep_for(milliseconds(200));
  StopServing();
  EXPECT_TRUE(idle.ClosedWithin(milliseconds(3000)));
  EXPECT_EQ(ArchivedCases(location()).size(), 2u);
}

// An idle time as short as the pause after a frame without its 0x0D does not drop that frame.
TEST_F(MllpListenerTest, AFrameWithoutItsReturnIsAnsweredWhateverTheIdleTime) {
  MllpOptions options;
  options.idle_timeout = milliseconds(1000);
  ASSERT_NO_FATAL_FAILURE(Start(options));
  Client c(listener_->port());
  c.Send("\x0b" + OruR01("I1", "Doe^Jane", {"F1"}) + "\x1c");
  EXPECT_EQ(MsaOf(c.Answer()).code, "AA");
}

TEST(MllpListenerOpen, SaysWhyItCannotListen) {
  const char* const table[] = {"not-an-address", "192.0.2.300", "203.0.113.1"};
  for (const char* bind : table) {
    SCOPED_TRACE(bind);
    MllpOptions options;
    options.bind = bind;
    auto listener = MllpListener::Open(options);
    ASSERT_FALSE(listener.ok());
    EXPECT_EQ(listener.error().code, ErrorCode::kUnavailable);
    EXPECT_NE(listener.error().message.find(bind), std::string::npos) << listener.error().message;
  }
  // A port in use.
  auto taken = MllpListener::Open(MllpOptions{});
  ASSERT_TRUE(taken.ok());
  MllpOptions same;
  same.port = taken.value()->port();
  EXPECT_FALSE(MllpListener::Open(same).ok());
}

}  // namespace
}  // namespace vantora::lis
