// vantora-cli hl7: results from the laboratory system in (import from files, or listen for
// them over MLLP), and results of archived cases out (export, cmd_lis_export.cpp).
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "cli/args.h"
#include "cli/case_csv.h"
#include "cli/commands.h"
#include "core/text.h"
#include "lis/mllp_listener.h"
#include "lis/result_inbox.h"
#include "settings/lab_settings.h"

namespace vantora::cli {
namespace {

// Printed to standard error with status 1 when hl7 is given no action, and to standard output with
// status 0 for --help or -h.
constexpr char kHl7Help[] =
    "Usage: vantora-cli hl7 import LOCATION FILE... [--settings FILE] [--max-message-bytes N]\n"
    "       vantora-cli hl7 listen LOCATION --port N [--bind ADDR] [--max-connections N]\n"
    "                              [--max-message-bytes N] [--idle-timeout SECONDS]\n"
    "                              [--message-timeout SECONDS] [--settings FILE]\n"
    "       vantora-cli hl7 export LOCATION CASE_NUMBER... [-o FILE] [--settings FILE]\n"
    "\n"
    "Results from the laboratory system come as HL7 v2.5.1 ORU^R01 messages. Each message\n"
    "becomes archived cases in the archive at LOCATION (a file, or a PostgreSQL server as for\n"
    "'vantora-cli archive'), with draft reports: one case per patient and order number, CSF\n"
    "and serum of one order joined, also when they come in messages of their own: results\n"
    "for a sample number (SAMPLE_NO) an archived case holds already are added to that case\n"
    "while it is a draft; a message that would change a value stored there, or a case already\n"
    "validated or released, is refused with the reason (the physician corrects or amends it\n"
    "in the program). Values are converted to the units the program keeps;\n"
    "a result that cannot be taken (an unknown code or unit, a value out of range) is left out\n"
    "with its reason, which the case's report comment keeps for the physician. The laboratory's\n"
    "own result codes come from [local_codes] in the settings. A message is stored whole or\n"
    "not at all, and once: the same message again (control ID MSH-10 from the same sender\n"
    "MSH-3, MSH-4) stores nothing; another message under a control ID used before is refused.\n"
    "Only production messages (MSH-11 P) are stored; training (T) and debugging (D) ones are\n"
    "refused.\n"
    "\n"
    "import: reads the messages of each FILE ('-' for standard input): one after another, or\n"
    "each in an MLLP frame. Prints CSF_ITEM_ID, ID, NAME and SAMPLE_NO of each stored case as\n"
    "CSV; says on standard error what was refused and why. Every FILE is read before\n"
    "anything is stored, each at most 128 MB (a larger one stores nothing: split it).\n"
    "\n"
    "listen: waits for messages over MLLP (TCP) and answers each with an acknowledgement: AA\n"
    "once its cases are stored; AE, with the reason in MSA-3 and ERR, when the message has an\n"
    "error the sender must correct; AR when its type, event, processing ID or version is not\n"
    "taken here, or the archive cannot store it now (send it again later). Listens on\n"
    "127.0.0.1 unless --bind says otherwise; --port 0 takes a free port, which it prints.\n"
    "Stops on SIGTERM or SIGINT after the message in hand.\n"
    "\n"
    "export: writes the results of archived cases as ORU^R01 messages\n"
    "('vantora-cli hl7 export --help').\n"
    "\n"
    "Exit status: 0 done, 2 some message or result refused, 1 usage, file or archive error.\n";

// Shared by import and listen, so both take the laboratory's local codes and rules from the same
// settings file.
const OptionDecl kSettings = {"--settings", "FILE",
                              "the laboratory's settings (TOML) with its [local_codes];\n"
                              "default: $VANTORA_SETTINGS, else ~/.config/vantora/lab.toml",
                              true};
// The default named in this text is the one passed as lis::kDefaultMaxHl7Bytes in Import and
// Listen; the two must agree.
const OptionDecl kMaxBytes = {"--max-message-bytes", "N",
                              "refuse messages larger than N bytes (default 1048576)", true};

// The operands are the archive and then the files. Import itself requires at least one file
// besides the archive.
const CommandDecl kImport = {
    .name = "hl7 import",
    .operands = "LOCATION FILE...",
    .max_operands = 100000,
    .too_many = "too many files.",
    .options = {kSettings, kMaxBytes},
    .reads_cases = false,
    .about = "Stores the results of ORU^R01 messages in FILEs as archived cases.\n",
    .more =
        "\nA message that the file ends inside of (its last segment without a line end) may be\n"
        "cut short, and is refused.\n",
    .try_help = "Try --help.",
};

// The single operand is the archive. --port is required by Listen's own check, not by this
// declaration.
const CommandDecl kListen = {
    .name = "hl7 listen",
    .operands = "LOCATION",
    .max_operands = 1,
    .too_many = "only one archive, please.",
    .options = {{"--port", "N", "the TCP port (0: a free one, printed)", true},
                {"--bind", "ADDR", "the address to listen on (default 127.0.0.1)", true},
                {"--max-connections", "N", "connections served at once (default 16)", true},
                kMaxBytes,
                {"--idle-timeout", "SECONDS", "drop a peer silent this long (default 300)", true},
                {"--message-timeout", "SECONDS",
                 "drop a peer whose message is not whole this long after its first byte "
                 "(default 120)",
                 true},
                kSettings},
    .reads_cases = false,
    .about = "Stores results received over MLLP as archived cases and acknowledges each message.\n",
    .more = "",
    .try_help = "Try --help.",
};

// A whole number option within [low, high]; nullopt after saying why.
std::optional<long long> NumberOption(const CommandDecl& decl, const CommandLine& line,
                                      std::string_view option, long long fallback, long long low,
                                      long long high) {
  // An absent option yields the fallback without checking it against low and high.
  if (!line.Has(option)) return fallback;
  const std::string text = line.Value(option);
  // A text that is not a whole number, or lies outside 32 bits, gives nullopt and the same message
  // as one outside the range. For example, --port 70000 parses but exceeds 65535, so the user
  // reads that --port takes a whole number from 0 to 65535, not '70000'.
  const std::optional<std::int32_t> v = ParseWhole32(text);
  if (!v || *v < low || *v > high) {
    UsageError(decl, std::string(option) + " takes a whole number from " + std::to_string(low) +
                         " to " + std::to_string(high) + ", not '" + text + "'.");
    // UsageError's status is dropped here; callers return 1 on nullopt.
    return std::nullopt;
  }
  return *v;
}

// Opens the inbox on the archive with the settings' codes; nullptr after saying why.
std::unique_ptr<lis::ResultInbox> OpenInbox(const CommandDecl& decl, const CommandLine& line,
                                            std::size_t max_bytes) {
  // The laboratory's own codes and rules: from --settings, else this user's settings file.
  Result<LabSettings> settings = LoadLabSettings(line);
  if (!settings.ok()) {
    Fail(decl, settings.error().message, 1);
    return nullptr;
  }
  // The inbox gets the settings' local result codes and reference rules, plus the same
  // message-size limit the caller enforces.
  lis::ResultInbox::Options options;
  options.local_codes = settings.value().local_codes;
  options.rules = settings.value().rules;
  options.max_message_bytes = max_bytes;
  std::string note;
  Result<std::unique_ptr<lis::ResultInbox>> inbox =
      lis::ResultInbox::Open(line.operands[0], std::move(options), &note);
  if (!inbox.ok()) {
    Fail(decl, inbox.error().message, 1);
    return nullptr;
  }
  // A note from opening is reported with status 0, as information only: the inbox is still
  // returned and used.
  if (!note.empty()) Fail(decl, note, 0);
  return std::move(inbox).value();
}

// Writes one CSV row per case in the receipt, in the column order of the header that Import and
// Listen print. Name and sample number go through CsvCell. Output is flushed per receipt, so rows
// appear while listen keeps running.
void PrintCases(const lis::Receipt& r) {
  for (const lis::StoredCase& c : r.cases)
    std::cout << c.case_no << ',' << c.id << ',' << CsvCell(c.name) << ',' << CsvCell(c.sample_no)
              << '\n';
  std::cout.flush();
}

// What a receipt has to say on standard error, each line starting with `where`.
void ReportReceipt(const CommandDecl& decl, const std::string& where, const lis::Receipt& r) {
  // The control ID is added only when known, giving lines such as "a.hl7, message 3 (ID): reason".
  const std::string id = r.control_id.empty() ? "" : " (" + r.control_id + ")";
  // Only a message that was not stored gets a description of its outcome.
  if (r.outcome != lis::Receipt::Outcome::kStored)
    Fail(decl, where + id + ": " + lis::DescribeReceipt(r), 0);
  // A stored message can still have single results left out; each gets its own line.
  for (const std::string& why : r.refused) Fail(decl, where + id + ": result not taken: " + why, 0);
}

// The most a file of messages may hold: a day of a laboratory's CSF results is a few megabytes,
// and an endless input (a device, a wrong name) must not take the computer's memory.
constexpr std::size_t kMaxImportFileBytes = std::size_t{128} << 20;

// A file's bytes ("-": standard input); an error when it cannot be read or holds more than
// kMaxImportFileBytes.
Result<std::string> ReadWhole(const std::string& name) {
  std::ifstream file;
  // OpenInput returns standard input for "-" and otherwise opens the named file into file, which
  // must outlive in.
  std::istream* in = OpenInput(name, file);
  if (!in) return Error{ErrorCode::kIo, "cannot read '" + name + "'"};
  // Stream errors are left as state flags instead of exceptions, so that the bad() check below
  // sees them.
  in->exceptions(std::ios::goodbit);
  std::string bytes;
  char chunk[1 << 16];
  // The final short read fails but sets gcount above zero, so its tail is still appended. The loop
  // ends only on a read that brings nothing.
  while (in->read(chunk, sizeof chunk) || in->gcount() > 0) {
    // The limit is checked before appending: a file of exactly 128 MB is read, one byte more is
    // refused. That error is kInvalidInput, which Import turns into status 2.
    if (bytes.size() + static_cast<std::size_t>(in->gcount()) > kMaxImportFileBytes)
      return Error{ErrorCode::kInvalidInput,
                   "'" + name + "' holds more than " + std::to_string(kMaxImportFileBytes >> 20) +
                       " MB, more than a file of messages is read at once; split it"};
    bytes.append(chunk, static_cast<std::size_t>(in->gcount()));
  }
  // bad() separates a real read error from the end-of-file and fail flags that the last short read
  // always sets.
  if (in->bad()) return Error{ErrorCode::kIo, "cannot read '" + name + "'"};
  return bytes;
}

// Whether `part`, a message of the file `bytes`, is its last and ends without a segment end: the
// file was cut inside its last segment (a copy broken off, a full disk), and the value there
// may be cut short too (350 read as 35).
bool EndsInsideASegment(std::string_view part, std::string_view bytes) {
  // Compares pointers, so part must be a view into bytes itself, as SplitHl7Stream returns; only
  // the view that ends where the file ends can qualify. An empty part never does.
  if (part.empty() || part.data() + part.size() != bytes.data() + bytes.size()) return false;
  // What is no message at all is refused as that.
  if (!TrimSpace(part).starts_with("MSH")) return false;
  // Trailing blanks and tabs are skipped, then the last character must be CR or LF. For example, a
  // file ending "OBX|...|350" gives true, while one ending "OBX|...|350\r" gives false.
  const std::size_t last = part.find_last_not_of(" \t");
  return last == std::string_view::npos || (part[last] != '\r' && part[last] != '\n');
}

// Builds a refused receipt without touching the archive. It names the message by MSH-10 when the
// text still parses, so ReportReceipt can show the control ID.
lis::Receipt CutShort(std::string_view part) {
  lis::Receipt r;
  r.outcome = lis::Receipt::Outcome::kRefused;
  if (const auto parsed = lis::ParseHl7(part); parsed.ok())
    if (const lis::Hl7Segment* msh = parsed.value().Find("MSH")) r.control_id = msh->Value(10);
  r.reason =
      "the file ends inside this message's last segment, so a value there may be cut short; "
      "nothing of it is stored (a complete file ends its last segment with a line end)";
  return r;
}

// What the messages of an import came to.
struct ImportCounts {
  // messages counts every receipt; stored, again and refused split them by outcome; cases and
  // results_refused add up only over stored messages.
  std::size_t messages = 0, stored = 0, cases = 0, again = 0, refused = 0;
  std::size_t results_refused = 0;

  // Counts one receipt; false when the archive failed and the import stops.
  bool Add(const lis::Receipt& r) {
    ++messages;
    switch (r.outcome) {
      case lis::Receipt::Outcome::kStored:
        ++stored;
        cases += r.cases.size();
        results_refused += r.refused.size();
        return true;
      case lis::Receipt::Outcome::kAlreadyStored:
        ++again;
        return true;
      case lis::Receipt::Outcome::kUnreadable:
      case lis::Receipt::Outcome::kRefused:
      case lis::Receipt::Outcome::kRejected:
        ++refused;
        return true;
      case lis::Receipt::Outcome::kFailed:
        return false;
    }
    // Reached only for a value outside the listed outcomes, which is treated like an archive
    // failure.
    return false;
  }

  // Gives one line for standard error with all five counts; Import prints it after closing the
  // inbox, whether or not closing worked.
  std::string Summary() const {
    return Count(messages, "message", "messages") + ": " + std::to_string(stored) + " stored (" +
           Count(cases, "case", "cases") + "), " + std::to_string(again) + " stored before, " +
           std::to_string(refused) + " refused; " + Count(results_refused, "result", "results") +
           " not taken";
  }
};

int Import(const Args& args) {
  int exit = 1;
  const std::optional<CommandLine> line = ReadCommandLine(kImport, args, &exit);
  if (!line) return exit;
  // operands[0] is the archive; every later operand is a file of messages.
  if (line->operands.size() < 2)
    return UsageError(kImport, "it takes the archive and at least one file of messages.");
  const std::optional<long long> max_bytes =
      NumberOption(kImport, *line, "--max-message-bytes", lis::kDefaultMaxHl7Bytes, 1, 1 << 30);
  if (!max_bytes) return 1;

  // Every file is read before the archive is opened: a missing one stores nothing.
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t i = 1; i < line->operands.size(); ++i) {
    Result<std::string> bytes = ReadWhole(line->operands[i]);
    // An oversized file gives 2, an unreadable one gives 1. In both cases nothing is stored,
    // because the archive is not open yet.
    if (!bytes.ok())
      return Fail(kImport, bytes.error().message + "; nothing was stored",
                  bytes.error().code == ErrorCode::kInvalidInput ? 2 : 1);
    files.emplace_back(line->operands[i], std::move(bytes).value());
  }
  std::unique_ptr<lis::ResultInbox> inbox =
      OpenInbox(kImport, *line, static_cast<std::size_t>(*max_bytes));
  if (!inbox) return 1;

  std::ios::sync_with_stdio(false);
  // The header is printed even when no case ends up stored.
  std::cout << "CSF_ITEM_ID,ID,NAME,SAMPLE_NO\n";
  ImportCounts counts;
  // Files are taken in command-line order, and messages within a file in their order there.
  for (const auto& [name, bytes] : files) {
    std::size_t n = 0;
    // SplitHl7Stream returns views into bytes, which EndsInsideASegment relies on for its pointer
    // comparison.
    for (std::string_view part : lis::SplitHl7Stream(bytes)) {
      // The cut-short check comes before Receive, so a truncated last message never reaches the
      // archive.
      const lis::Receipt r =
          EndsInsideASegment(part, bytes) ? CutShort(part) : inbox->Receive(part);
      // n restarts at 1 for each file, so a message is named by its file and its position in it.
      ReportReceipt(kImport, name + ", message " + std::to_string(++n), r);
      if (r.outcome == lis::Receipt::Outcome::kStored) PrintCases(r);
      // On an archive failure, messages stored before stay stored. Close's own error is ignored
      // because the failure has already been reported.
      if (!counts.Add(r)) {
        Fail(kImport, "stopping: the messages after it are not stored", 0);
        IgnoreError(inbox->Close(), "the failure is being reported");
        return 1;
      }
    }
  }
  // Closed before the summary; a failure to close is reported after the summary, with status 1.
  const Status closed = inbox->Close();
  Fail(kImport, counts.Summary(), 0);
  if (!closed.ok()) return Fail(kImport, closed.error().message, 1);
  if (!std::cout) return Fail(kImport, "writing the output failed", 1);
  // Messages stored before do not raise the status; any refused message or result not taken gives
  // 2.
  return counts.refused > 0 || counts.results_refused > 0 ? 2 : 0;
}

// Set only while Serve runs, so the signal handler can reach the listener; it is null at all other
// times.
lis::MllpListener* g_listener = nullptr;

extern "C" void StopListening(int /*signal*/) {
  // The handler only asks the listener to stop. A signal arriving while g_listener is null does
  // nothing.
  if (g_listener) g_listener->Stop();
}

// The archive needs file descriptors of its own to store a message (the database, its journal,
// a server connection). The process's limit is raised as far as it may be; connections beyond
// what then leaves the archive its share are not taken, and the user is told.
int FitToDescriptors(int wanted) {
  // Descriptors kept back for the archive; connections get what is left of the process limit.
  constexpr rlim_t kForTheArchive = 64;
  rlimit limit{};
  // When the limit cannot be read, the wanted count is kept unchanged.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  // For example, 16 wanted connections need 80 descriptors.
  const rlim_t need = static_cast<rlim_t>(wanted) + kForTheArchive;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
    rlimit raised = limit;
    // The soft limit is raised to need, capped by the hard limit unless that is unlimited. If
    // setrlimit fails, the old limit stays in force.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need) return wanted;
  // Eight further descriptors are kept back besides the archive's 64. For example, a limit of 1024
  // with 10000 connections wanted gives 1024 − 72 = 952; a limit of 72 or less still allows one
  // connection.
  const int fits = limit.rlim_cur > kForTheArchive + 8
                       ? static_cast<int>(limit.rlim_cur - kForTheArchive - 8)
                       : 1;
  // Told with status 0: listening goes on with fewer connections.
  Fail(kListen,
       "serves at most " + Counted(static_cast<std::size_t>(fits), "connection", "connections") +
           " at once: the process may open " + std::to_string(limit.rlim_cur) +
           " files, and the archive needs some of them",
       0);
  return std::min(wanted, fits);
}

int Listen(const Args& args) {
  int exit = 1;
  const std::optional<CommandLine> line = ReadCommandLine(kListen, args, &exit);
  if (!line) return exit;
  if (line->operands.empty()) return UsageError(kListen, "it takes the archive.");
  // Required even though NumberOption would default to 0, so a free port is taken only when the
  // user asks for it with --port 0.
  if (!line->Has("--port")) return UsageError(kListen, "--port is needed.");
  lis::MllpOptions options;
  // Every option is parsed before any result is checked, so each bad one is reported before the
  // run ends with 1.
  const auto port = NumberOption(kListen, *line, "--port", 0, 0, 65535);
  const auto connections = NumberOption(kListen, *line, "--max-connections", 16, 1, 10000);
  const auto max_bytes =
      NumberOption(kListen, *line, "--max-message-bytes", lis::kDefaultMaxHl7Bytes, 1, 1 << 30);
  const auto idle = NumberOption(kListen, *line, "--idle-timeout", 300, 1, 86400);
  const auto whole = NumberOption(kListen, *line, "--message-timeout", 120, 1, 86400);
  if (!port || !connections || !max_bytes || !idle || !whole) return 1;
  // The range check in NumberOption, 0 to 65535, ensures the value fits in 16 bits.
  options.port = static_cast<std::uint16_t>(*port);
  // May be lowered below the requested count to leave the archive its descriptors.
  options.max_connections = FitToDescriptors(static_cast<int>(*connections));
  options.max_message_bytes = static_cast<std::size_t>(*max_bytes);
  options.idle_timeout = std::chrono::seconds(*idle);
  options.message_timeout = std::chrono::seconds(*whole);
  if (line->Has("--bind")) options.bind = line->Value("--bind");

  // The port first: one that is taken creates no archive.
  Result<std::unique_ptr<lis::MllpListener>> listener = lis::MllpListener::Open(options);
  if (!listener.ok()) return Fail(kListen, listener.error().message, 1);
  // The inbox is given the same size limit as the listener, so a message the listener accepts is
  // not refused for its size.
  std::unique_ptr<lis::ResultInbox> inbox = OpenInbox(kListen, *line, options.max_message_bytes);
  if (!inbox) return 1;

  // Set before the handlers are installed, so a signal from then on finds the listener.
  g_listener = listener.value().get();
  struct sigaction action {};
  action.sa_handler = StopListening;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // With SIGPIPE ignored, writing to a peer that has closed its connection makes the write fail
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // std::endl flushes, so a program reading standard output sees the header before any case.
  std::cout << "CSF_ITEM_ID,ID,NAME,SAMPLE_NO" << std::endl;
  // Prints the port actually bound, which is how a user learns the free port taken with --port 0.
  Fail(kListen,
       "listening on " + options.bind + " port " + std::to_string(listener.value()->port()), 0);
  std::size_t received = 0;
  // Blocks until Stop is called. Each whole message is passed to the first callback, whose return
  // value is the acknowledgement sent back to the sender.
  const Status served = listener.value()->Serve(
      [&](std::string_view message, std::size_t total) {
        const lis::Receipt r = inbox->Receive(message, total);
        ReportReceipt(kListen, "message " + std::to_string(++received), r);
        // Called for every receipt; it writes rows only for the cases the receipt lists.
        PrintCases(r);
        return inbox->Acknowledge(r);
      },
      [&](const std::string& event) { Fail(kListen, event, 0); });
  // Cleared once Serve has returned, so later signals do nothing.
  g_listener = nullptr;
  // The inbox is closed before either status is checked, so the archive is closed whichever way
  // serving ended.
  const Status closed = inbox->Close();
  if (!served.ok()) return Fail(kListen, served.error().message, 1);
  if (!closed.ok()) return Fail(kListen, closed.error().message, 1);
  Fail(kListen, "stopped after " + Count(received, "message", "messages"), 0);
  return 0;
}

}  // namespace

// Dispatches on the first argument and gives the action only the arguments after it.
int RunHl7(const Args& args) {
  if (args.empty()) {
    std::fputs(kHl7Help, stderr);
    return 1;
  }
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "import") return Import(rest);
  if (args[0] == "listen") return Listen(rest);
  if (args[0] == "export") return RunHl7Export(rest);
  // --help is recognised here only in first place; after an action it is passed on to that
  // action's own command line.
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kHl7Help, stdout);
    return 0;
  }
  std::fprintf(stderr,
               "vantora-cli hl7: unknown action '%s': use import, listen or export. Try --help.\n",
               args[0].c_str());
  return 1;
}

}  // namespace vantora::cli
