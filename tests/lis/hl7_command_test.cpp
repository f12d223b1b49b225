// vantora-cli hl7 import and hl7 listen from the outside: files of messages in, cases stored
// once and printed, what went wrong said with the right status; a listener started, fed over
// TCP and stopped by a signal; an import killed in the middle of its work.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lis/inbox_test_util.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace vantora::lis {
namespace {

using std::chrono::milliseconds;
using test_support::CliRun;
using test_support::CliRunner;
using test_support::MemoryFolder;
using test_support::TempDir;
using test_support::WriteBytes;
using test_util::ArchivedCases;
using test_util::FieldOf;
using test_util::Framed;
using test_util::OruR01;

constexpr char kHeader[] = "CSF_ITEM_ID,ID,NAME,SAMPLE_NO\n";

// Two messages: Jane Doe's one order, Richard Roe's two.
const std::string kTwo =
    OruR01("M1", "Doe^Jane", {"F1"}) + OruR01("M2", "Roe^Richard", {"F2", "F3"});
const std::string kTwoOut = std::string(kHeader) +
                            "100,1,\"Doe, Jane\",F1\n"
                            "101,2,\"Roe, Richard\",F2\n"
                            "102,3,\"Roe, Richard\",F3\n";

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

class Hl7CommandTest : public testing::Test {
 protected:
  // In memory: these tests are about the command, not about the disk's write-through.
  Hl7CommandTest() : dir_(MemoryFolder()) {
    // An empty settings file: the program's defaults, whatever this user's own file says.
    std::ofstream(dir_ / "no-settings.toml").flush();
    ::setenv("VANTORA_SETTINGS", (dir_ / "no-settings.toml").c_str(), 1);
  }

  CliRun Run(const std::string& args, std::string_view stdin_text = "", bool piped = false) const {
    return CliRunner(dir_.path(), VANTORA_CLI).Run(args, stdin_text, piped);
  }
  void Write(const char* name, std::string_view bytes) const { WriteBytes(dir_ / name, bytes); }
  std::string Archive(const char* name = "x.db") const { return (dir_ / name).string(); }
  // The archived cases as `archive list` shows them, without its header.
  std::size_t Listed(const char* name = "x.db") const {
    const CliRun list = Run(std::string("archive list ") + name);
    EXPECT_EQ(list.exit, 0) << list.err;
    return list.out.empty() ? 0 : Lines(list.out) - 1;
  }

  TempDir dir_;
};

TEST_F(Hl7CommandTest, ImportStoresEachMessageOnceAndPrintsItsCases) {
  Write("two.hl7", kTwo);
  const CliRun run = Run("hl7 import x.db two.hl7");
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, kTwoOut);
  EXPECT_TRUE(Contains(run.err, "2 messages: 2 stored (3 cases), 0 stored before, 0 refused"))
      << run.err;
  EXPECT_EQ(Listed(), 3u);

  const CliRun again = Run("hl7 import x.db two.hl7");
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(again.out, kHeader);
  EXPECT_TRUE(Contains(again.err, "two.hl7, message 2 (M2): stored before as cases 101, 102"))
      << again.err;
  EXPECT_TRUE(Contains(again.err, "0 stored (0 cases), 2 stored before")) << again.err;
  EXPECT_EQ(Listed(), 3u);
}

struct InputCase {
  const char* name;
  std::string file;  // written as in.hl7 unless empty
  const char* args;
  std::string stdin_text;
  bool piped;
};

TEST_F(Hl7CommandTest, ImportReadsTheFormsMessagesComeIn) {
  const std::string framed =
      Framed(OruR01("M1", "Doe^Jane", {"F1"})) + Framed(OruR01("M2", "Roe^Richard", {"F2", "F3"}));
  std::string lf = kTwo;
  std::replace(lf.begin(), lf.end(), '\r', '\n');
  const InputCase table[] = {
      {"Plain", kTwo, "in.hl7", "", false},
      {"MllpFrames", framed, "in.hl7", "", false},
      {"LineFeeds", lf, "in.hl7", "", false},
      {"BatchEnvelope", "FHS|^~\\&|LAB\rBHS|^~\\&|LAB\r" + kTwo + "BTS|2\rFTS|1\r", "in.hl7", "",
       false},
      {"ByteOrderMark", "\xEF\xBB\xBF" + kTwo, "in.hl7", "", false},
      {"StandardInput", "", "-", kTwo, false},
      {"StandardInputPiped", "", "-", framed, true},
      {"TwoFiles", OruR01("M2", "Roe^Richard", {"F2", "F3"}), "first.hl7 in.hl7", "", false},
  };
  Write("first.hl7", OruR01("M1", "Doe^Jane", {"F1"}));
  int n = 0;
  for (const InputCase& c : table) {
    SCOPED_TRACE(c.name);
    const std::string archive = "in" + std::to_string(++n) + ".db";
    if (!c.file.empty()) Write("in.hl7", c.file);
    const CliRun run = Run("hl7 import " + archive + " " + c.args, c.stdin_text, c.piped);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, kTwoOut);
    EXPECT_EQ(Listed(archive.c_str()), 3u);
  }
}

struct ExitCase {
  const char* name;
  std::string file;  // in.hl7
  const char* args;
  int exit;
  const char* err;     // part of standard error
  std::size_t stored;  // cases in x.db afterwards (SIZE_MAX: no archive made)
};

constexpr std::size_t kNoArchive = static_cast<std::size_t>(-1);

TEST_F(Hl7CommandTest, ExitStatusSaysWhatWasRefused) {
  const std::string good = OruR01("G1", "Doe^Jane", {"F1"});
  const ExitCase table[] = {
      {"AllStored", good, "hl7 import x.db in.hl7", 0, "1 stored (1 case)", 1},
      {"AResultRefused",
       OruR01("G1", "Doe^Jane", {"F1"}, "OBX|3|NM|9999-9^Other^LN||1|mg/L|||||F\r"),
       "hl7 import x.db in.hl7", 2,
       "in.hl7, message 1 (G1): result not taken: order F1, OBX 3 (9999-9): the code 9999-9", 1},
      {"AMessageRefused", "MSH|^~\\&|LAB|HOSP|V|N|20250314||ADT^A01|A1|P|2.5.1\rPID|1\r" + good,
       "hl7 import x.db in.hl7", 2, "in.hl7, message 1 (A1): refused: the message is ADT^A01", 1},
      {"TextBeforeTheFirstMessage", "garbage\r" + good, "hl7 import x.db in.hl7", 2,
       "in.hl7, message 1: refused:", 1},
      // A file broken off inside its last segment: the value there (42) may be cut short.
      {"CutInsideTheLastSegment", good + good.substr(0, good.size() - 13), "hl7 import x.db in.hl7",
       2, "in.hl7, message 2 (G1): refused: the file ends inside this message's last segment", 1},
      {"LastSegmentEndedByBlanks", good + "  \n", "hl7 import x.db in.hl7", 0, "1 stored", 1},
      // Bytes that are no message at all are refused as that, line end or none.
      {"NoMessageAtAll", std::string("\x7f\x01garbage", 9), "hl7 import x.db in.hl7", 2,
       "in.hl7, message 1: refused: the message does not start with an MSH segment", 0},
      // Another message under a control ID used before: refused, not taken for a resend.
      {"ControlIdReused", good + OruR01("G1", "Roe^Karl", {"B2"}), "hl7 import x.db in.hl7", 2,
       "in.hl7, message 2 (G1): refused: control ID G1 was used before for a different message "
       "(case 100); send it under a new control ID",
       1},
      {"TrainingMessage", OruR01("T1", "Test^Patient", {"T1"}).replace(good.find("|P|"), 3, "|T|"),
       "hl7 import x.db in.hl7", 2,
       "in.hl7, message 1 (T1): refused: the processing ID is T (training)", 0},
      {"SampleNumberTooLong",
       OruR01("L1", "Doe^Jane", {"ACC-2025-03-14-NEUROLOGY-WARD7-BED12-000123"}) +
           OruR01("L2", "Doe^Jane", {"ACC-2025-03-14-NEUROLOGY-WARD7-BED12-000124"}),
       "hl7 import x.db in.hl7", 2,
       "in.hl7, message 2 (L2): refused: the order number 'ACC-2025-03-14-NEUROLOGY-WARD7-BED12-"
       "000...' (43 bytes) has 43 characters, more than the 40 SAMPLE_NO holds",
       0},
      // A start byte inside a message of a plain file spoils that message alone.
      {"StrayStartByte", OruR01("S1", "Doe^Ja\x0Bne", {"F1"}) + good, "hl7 import x.db in.hl7", 2,
       "in.hl7, message 1 (S1): refused: line 2 holds the byte 0x0B", 1},
      {"TooLargeForTheCap", good, "hl7 import x.db in.hl7 --max-message-bytes 100", 2,
       "more than the 100 accepted", 0},
      // Every file is read before the archive is opened: a missing one stores nothing.
      {"MissingFile", good, "hl7 import x.db in.hl7 missing.hl7", 1, "cannot read 'missing.hl7'",
       kNoArchive},
      {"AFolder", good, "hl7 import x.db in.hl7 .", 1, "cannot read '.'", kNoArchive},
      // An endless input is read up to a bound, not into all of memory.
      {"EndlessInput", good, "hl7 import x.db in.hl7 /dev/zero", 2,
       "'/dev/zero' holds more than 128 MB, more than a file of messages is read at once; split "
       "it; nothing was stored",
       kNoArchive},
      {"NoFile", good, "hl7 import x.db", 1, "at least one file", kNoArchive},
      {"BadCap", good, "hl7 import x.db in.hl7 --max-message-bytes 0", 1,
       "--max-message-bytes takes a whole number from 1", kNoArchive},
      {"ArchiveNotWritable", good, "hl7 import no/such/folder/x.db in.hl7", 1, "cannot be created",
       kNoArchive},
      {"UnknownAction", good, "hl7 send x.db in.hl7", 1, "unknown action 'send'", kNoArchive},
      {"NoAction", good, "hl7", 1, "Usage: vantora-cli hl7 import", kNoArchive},
  };
  for (const ExitCase& c : table) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "x.db");
    Write("in.hl7", c.file);
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_TRUE(Contains(run.err, c.err)) << run.err;
    if (c.stored == kNoArchive) {
      EXPECT_FALSE(std::filesystem::exists(dir_ / "x.db"));
    } else {
      EXPECT_EQ(Listed(), c.stored);
    }
  }
}

TEST_F(Hl7CommandTest, NamesKeepQuotesPipesAndLatin1) {
  const std::string latin1 = OruR01("L1", "M\xFCller^J\xF6rg", {"F4"});
  const std::string declared =
      latin1.substr(0, latin1.find('\r')) + "||||||8859/1" + latin1.substr(latin1.find('\r'));
  Write("names.hl7", OruR01("Q1", "O'Brien \"Ted\"^Anna", {"F1"}) +
                         OruR01("Q2", "Smith\\F\\Jones^Ann", {"F2"}) +
                         OruR01("Q3", "\"\"^Nobody", {"F3"}) + declared);
  const CliRun run = Run("hl7 import x.db names.hl7");
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kHeader) +
                         "100,1,\"O'Brien \"\"Ted\"\", Anna\",F1\n"
                         "101,2,\"Smith|Jones, Ann\",F2\n"
                         "102,3,Nobody,F3\n"
                         "103,4,\"M\xC3\xBCller, J\xC3\xB6rg\",F4\n");
  EXPECT_EQ(FieldOf(ArchivedCases(Archive()), "NAME"),
            (std::vector<std::string>{"O'Brien \"Ted\", Anna", "Smith|Jones, Ann", "Nobody",
                                      "M\xC3\xBCller, J\xC3\xB6rg"}));
  // ISO 8859-1 without saying so in MSH-18 is refused with the reason, not stored garbled.
  Write("undeclared.hl7", OruR01("L2", "M\xFCller^J\xF6rg", {"F5"}));
  const CliRun undeclared = Run("hl7 import x.db undeclared.hl7");
  EXPECT_EQ(undeclared.exit, 2);
  EXPECT_TRUE(Contains(undeclared.err, "declares 8859/1 in MSH-18")) << undeclared.err;
}

TEST_F(Hl7CommandTest, ImportTakesTheLaboratorysOwnCodesAndRules) {
  Write("lab.toml", "[rules]\nalbumin = \"2016\"\n[local_codes]\n\"ALB-L\" = \"ALB_C\"\n");
  Write("local.hl7", OruR01("C1", "Doe^Jane", {}, "OBR|1||F1\rOBX|1|NM|ALB-L^Alb^L||350|mg/L\r"));
  const CliRun run = Run("hl7 import x.db local.hl7 --settings lab.toml");
  EXPECT_EQ(run.exit, 0) << run.err;
  const std::vector<Record> cases = ArchivedCases(Archive());
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0].Float("ALB_C"), 350);
  // Each received case is evaluated with, and records, the laboratory's rules.
  EXPECT_EQ(cases[0].Text("RULES"),
            "albumin=2016@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1");
}

// A file of messages, each with two orders (A<i> and B<i>): two cases stored together.
std::string Pairs(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    out += OruR01("P" + k, "Pair^P" + k, {"A" + k, "B" + k});
  }
  return out;
}

// Each message's cases stand in the archive whole or not at all, once.
void ExpectWholeMessages(const std::vector<Record>& cases, int messages, bool all) {
  std::map<std::string, int> seen;
  for (const std::string& order : FieldOf(cases, "SAMPLE_NO")) ++seen[order];
  int whole = 0;
  for (int i = 0; i < messages; ++i) {
    const std::string k = std::to_string(i);
    const int a = seen.count("A" + k) ? seen["A" + k] : 0;
    const int b = seen.count("B" + k) ? seen["B" + k] : 0;
    EXPECT_EQ(a, b) << "message " << i << " is stored in part";
    EXPECT_LE(a, 1) << "message " << i << " is stored twice";
    if (all) {
      EXPECT_EQ(a, 1) << "message " << i << " is missing";
    }
    whole += a;
  }
  EXPECT_EQ(cases.size(), static_cast<std::size_t>(2 * whole));
}

TEST(Hl7ImportKilled, TheArchiveHoldsEachMessageWholeOrNotAtAll) {
  TempDir dir(MemoryFolder());
  constexpr int kMessages = 600;
  WriteBytes(dir / "pairs.hl7", Pairs(kMessages));
  const std::string archive = (dir / "x.db").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = ::open((dir / "out.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::execl(VANTORA_CLI, VANTORA_CLI, "hl7", "import", archive.c_str(), (dir / "pairs.hl7").c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Killed once some messages are stored: their cases are printed after each commit.
  for (int i = 0; i < 1000 && Lines(test_support::ReadBytes(dir / "out.csv")) < 21; ++i)
    std::this_thread::sleep_for(milliseconds(2));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_NO_FATAL_FAILURE(ExpectWholeMessages(ArchivedCases(archive), kMessages, false));
  const std::size_t before = ArchivedCases(archive).size();
  EXPECT_GT(before, 0u);
  EXPECT_LT(before, 2u * kMessages) << "the import ended before it was killed";

  CliRunner cli(dir.path(), VANTORA_CLI);
  EXPECT_EQ(cli.Run("archive check x.db").exit, 0);
  const CliRun rerun = cli.Run("hl7 import x.db pairs.hl7");
  EXPECT_EQ(rerun.exit, 0) << rerun.err;
  EXPECT_TRUE(Contains(rerun.err, std::to_string(before / 2) + " stored before")) << rerun.err;
  ExpectWholeMessages(ArchivedCases(archive), kMessages, true);
}

// --- hl7 listen ---------------------------------------------------------------------------------

// `vantora-cli hl7 listen` as a process of its own, its standard error read through a pipe.
class ListenProcess {
 public:
  // `max_files`, when not 0, is the most file descriptors the process may hold.
  ListenProcess(const std::filesystem::path& dir, const std::vector<std::string>& args,
                rlim_t max_files = 0) {
    int err[2];
    if (::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (max_files > 0) {
        const rlimit limit{max_files, max_files};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      const int out = ::open((dir / "listen.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err[1], 2);
      ::close(err[0]);
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv{const_cast<char*>(VANTORA_CLI)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VANTORA_CLI, argv.data());
      ::_exit(127);
    }
    ::close(err[1]);
    err_ = err[0];
  }
  ~ListenProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }

  // Standard error until a line holds `part` or `timeout` passes.
  bool WaitFor(std::string_view part, milliseconds timeout = milliseconds(10000)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!Contains(err_text_, part)) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now())
              .count();
      pollfd p{err_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[1024];
      const ssize_t n = ::read(err_, buf, sizeof buf);
      if (n <= 0) return false;
      err_text_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  // The port it printed ("listening on 127.0.0.1 port N."); 0 when it did not.
  int Port() {
    if (!WaitFor(" port ") || !WaitFor(".\n")) return 0;
    return std::atoi(err_text_.c_str() + err_text_.find(" port ") + 6);
  }
  // Its exit status after `signal`; -1 when it did not exit by itself within 10 s.
  int Stop(int signal) {
    ::kill(pid_, signal);
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        WaitFor("\x01", milliseconds(100));  // the rest of standard error
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return -1;
  }
  const std::string& err() const { return err_text_; }
  // The processor time it has used so far, user and system.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(in), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stod(field);  // utime and stime
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string err_text_;
};

// Sends `bytes` to the port and returns what comes back until the first frame ends.
std::string Exchange(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string in;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (!Contains(in, "\x1c\r") && ::poll(&p, 1, 10000) > 0) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return in;
}

TEST_F(Hl7CommandTest, ListenStoresWhatArrivesAndStopsCleanlyOnSigterm) {
  ListenProcess listen(dir_.path(), {"hl7", "listen", "x.db", "--port", "0"});
  const int port = listen.Port();
  ASSERT_GT(port, 0) << listen.err();
  const std::string ack = Exchange(port, Framed(OruR01("L1", "Doe^Jane", {"F1"})));
  EXPECT_TRUE(Contains(ack, "\rMSA|AA|L1|stored as case 100\r")) << ack;
  EXPECT_TRUE(ack.starts_with("\x0bMSH|^~\\&|VANTORA|NEURO|LAB|HOSP|")) << ack;
  EXPECT_TRUE(ack.ends_with("\x1c\r"));
  const std::string nak = Exchange(port, Framed("no message"));
  EXPECT_TRUE(Contains(nak, "\rMSA|AE||refused: the message does not start with an MSH")) << nak;
  EXPECT_EQ(listen.Stop(SIGTERM), 0) << listen.err();
  EXPECT_TRUE(Contains(listen.err(), "stopped after 2 messages")) << listen.err();
  EXPECT_EQ(test_support::ReadBytes(dir_ / "listen.csv"),
            std::string(kHeader) + "100,1,\"Doe, Jane\",F1\n");
  EXPECT_EQ(Listed(), 1u);
}

// Out of file descriptors, the listener waits for one instead of asking for the waiting
// connections round after round; those it holds are served, and so are the others once
// descriptors are free again.
// With few file descriptors the listener keeps enough for the archive: it serves fewer
// connections at once, says so, refuses the others without spinning, and stores what comes.
TEST_F(Hl7CommandTest, ListenWithFewFileDescriptorsKeepsSomeForTheArchive) {
  ListenProcess listen(dir_.path(), {"hl7", "listen", "x.db", "--port", "0"}, 24);
  const int port = listen.Port();
  ASSERT_GT(port, 0) << listen.err();
  EXPECT_TRUE(Contains(listen.err(), "serves at most 1 connection at once")) << listen.err();
  std::vector<int> clients;
  for (int i = 0; i < 30; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    clients.push_back(fd);
  }
  ASSERT_TRUE(listen.WaitFor("refused: 1 connection is open already")) << listen.err();
  const double before = listen.CpuSeconds();
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_LT(listen.CpuSeconds() - before, 0.3) << "the listener spins";
  for (int fd : clients) ::close(fd);
  // The closed connections still waiting in the queue are taken and dropped first; until then
  // a new one may find every place taken.
  std::string ack;
  for (int attempt = 0; attempt < 50 && !Contains(ack, "\rMSA|AA|"); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(milliseconds(100));
    ack = Exchange(port, Framed(OruR01("E1", "Doe^Jane", {"F1"})));
  }
  EXPECT_TRUE(Contains(ack, "\rMSA|AA|E1|")) << ack << listen.err();
  EXPECT_EQ(listen.Stop(SIGTERM), 0) << listen.err();
}

TEST_F(Hl7CommandTest, ListenSaysWhatItCannotDo) {
  const std::pair<const char*, const char*> table[] = {
      {"hl7 listen x.db", "--port is needed"},
      {"hl7 listen --port 0", "it takes the archive"},
      {"hl7 listen x.db --port 70000", "--port takes a whole number from 0 to 65535"},
      {"hl7 listen x.db --port 0 --bind nowhere", "cannot listen on 'nowhere'"},
      {"hl7 listen x.db --port 0 --idle-timeout 0", "--idle-timeout takes a whole number"},
  };
  for (const auto& [args, err] : table) {
    SCOPED_TRACE(args);
    const CliRun run = Run(args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_TRUE(Contains(run.err, err)) << run.err;
    // Nothing it could not do leaves an archive behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.db"));
  }
  const CliRun help = Run("hl7 --help");
  EXPECT_EQ(help.exit, 0);
  EXPECT_TRUE(Contains(help.out, "hl7 listen LOCATION --port N")) << help.out;
}

}  // namespace
}  // namespace vantora::lis
