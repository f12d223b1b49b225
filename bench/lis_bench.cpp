// The interface to the laboratory system, both ways.
//
// Results out: what one case costs to work out (CollectResults), to write as an ORU^R01 message
// and as a FHIR bundle, and a bundle of 1,000 cases, as one export of a day's work would make it.
// BM_CopyMessageBytes is the floor for BM_WriteOruR01: a plain copy of the same bytes.
//
// Results in: reading and mapping 10,000 messages (the target: all of them within 1 s), and the
// MLLP listener storing cases over loopback into an archive file, each written through before
// its ACK goes out (the target: at least 200 cases/s). Its floor is the same store without the
// network: the same messages handed straight to a result inbox. The archive lies in the temp
// folder; TMPDIR=/dev/shm shows the cost without the disk's write-through.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_cases.h"
#include "lis/fhir_writer.h"
#include "lis/hl7_message.h"
#include "lis/hl7_writer.h"
#include "lis/mllp_listener.h"
#include "lis/oru_mapping.h"
#include "lis/result_inbox.h"
#include "lis/result_set.h"

namespace {

using namespace vantora;

void BM_CollectResults(benchmark::State& state) {
  const Record r = bench::EvaluatedCases(1).front();
  lis::CaseResults results;
  for (auto _ : state) benchmark::DoNotOptimize(results = lis::CollectResults(r, {}));
  if (results.values.empty()) state.SkipWithError("no values");
}

void BM_WriteOruR01(benchmark::State& state) {
  const lis::CaseResults c = lis::CollectResults(bench::EvaluatedCases(1).front(), {});
  lis::Hl7Options options;
  options.now = 1741942800;
  std::string message;
  for (auto _ : state) benchmark::DoNotOptimize(message = lis::WriteOruR01(c, "bench-1", options));
  if (message.empty()) state.SkipWithError("empty message");
  state.counters["bytes"] = static_cast<double>(message.size());
}

void BM_CopyMessageBytes(benchmark::State& state) {
  const lis::CaseResults c = lis::CollectResults(bench::EvaluatedCases(1).front(), {});
  const std::string message = lis::WriteOruR01(c, "bench-1", {});
  std::string copy;
  for (auto _ : state) {
    copy.assign(message);
    benchmark::DoNotOptimize(copy.data());
  }
  if (copy != message) state.SkipWithError("copy differs");
}

void BM_WriteFhirBundle(benchmark::State& state) {
  std::vector<lis::CaseResults> cases;
  for (const Record& r : bench::EvaluatedCases(static_cast<std::size_t>(state.range(0))))
    cases.push_back(lis::CollectResults(r, {}));
  lis::FhirOptions options;
  options.now = 1741942800;
  options.uuid_seed = 1;
  std::string bundle;
  for (auto _ : state) benchmark::DoNotOptimize(bundle = lis::WriteFhirBundle(cases, options));
  if (bundle.empty()) state.SkipWithError("empty bundle");
  state.counters["bytes_per_case"] =
      static_cast<double>(bundle.size()) / static_cast<double>(cases.size());
  state.counters["cases_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * cases.size()), benchmark::Counter::kIsRate);
}

// --- Results in ---------------------------------------------------------------------------------

// `n` messages as a laboratory system sends them: the program's own ORU^R01 of the benchmark
// cases, each with its own control ID.
std::vector<std::string> IncomingMessages(std::size_t n, std::string_view prefix) {
  std::vector<std::string> out;
  out.reserve(n);
  lis::Hl7Options options;
  options.now = 1741942800;
  std::size_t i = 0;
  for (const Record& r : bench::EvaluatedCases(n))
    out.push_back(lis::WriteOruR01(lis::CollectResults(r, {}),
                                   std::string(prefix) + std::to_string(++i), options));
  return out;
}

// One iteration: all 10,000 messages read and mapped onto cases.
void BM_ParseAndMap10000(benchmark::State& state) {
  constexpr std::size_t kMessages = 10000;
  const std::vector<std::string> messages = IncomingMessages(kMessages, "in-");
  const std::map<std::string, std::string> local_codes;
  std::size_t cases = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    cases = 0;
    failed = 0;
    for (const std::string& m : messages) {
      Result<lis::Hl7Message> parsed = lis::ParseHl7(m);
      if (!parsed.ok()) {
        ++failed;
        continue;
      }
      Result<lis::MappedMessage> mapped = lis::MapOruR01(parsed.value(), local_codes);
      if (mapped.ok()) {
        cases += mapped.value().cases.size();
        benchmark::DoNotOptimize(mapped.value().cases.data());
      } else {
        ++failed;
      }
    }
  }
  if (failed > 0 || cases != kMessages) state.SkipWithError("a message did not map onto a case");
  state.counters["s_per_10000"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["target_s"] = 1.0;
  state.counters["bytes_per_message"] = static_cast<double>(messages.front().size());
}

// A fresh folder in the temp folder, removed at the end.
class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantora-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Archive(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::unique_ptr<lis::ResultInbox> OpenInbox(const std::string& location) {
  std::string note;
  Result<std::unique_ptr<lis::ResultInbox>> inbox = lis::ResultInbox::Open(location, {}, &note);
  return inbox.ok() ? std::move(inbox).value() : nullptr;
}

// Sends one framed message and reads its answer; false when none comes.
bool SendAndAwaitAck(int fd, const std::string& framed, std::string& answer) {
  if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(framed.size()))
    return false;
  answer.clear();
  char buf[4096];
  while (answer.find("\x1c\r") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// One iteration: one message (one case) sent over loopback, stored, acknowledged. Before the
// loop the floor: as many messages stored through an inbox directly.
void BM_ListenerStoresCases(benchmark::State& state) {
  const auto messages_needed = static_cast<std::size_t>(state.max_iterations);
  const std::vector<std::string> direct = IncomingMessages(messages_needed, "direct-");
  std::vector<std::string> framed;
  for (const std::string& m : IncomingMessages(messages_needed, "mllp-"))
    framed.push_back("\x0b" + m + "\x1c\r");
  BenchFolder folder;

  // The floor: the inbox alone, on an archive file of its own.
  std::unique_ptr<lis::ResultInbox> floor_inbox = OpenInbox(folder.Archive("floor.db"));
  if (!floor_inbox) return state.SkipWithError("the floor's archive cannot be opened");
  const auto floor_start = std::chrono::steady_clock::now();
  for (const std::string& m : direct)
    if (floor_inbox->Receive(m).outcome != lis::Receipt::Outcome::kStored)
      return state.SkipWithError("the floor did not store a message");
  const std::chrono::duration<double> floor_time = std::chrono::steady_clock::now() - floor_start;
  if (!floor_inbox->Close().ok()) return state.SkipWithError("the floor's archive did not close");
  const double floor_rate = static_cast<double>(direct.size()) / floor_time.count();

  std::unique_ptr<lis::ResultInbox> inbox = OpenInbox(folder.Archive("ITEM.DB"));
  Result<std::unique_ptr<lis::MllpListener>> listener = lis::MllpListener::Open({});
  if (!inbox || !listener.ok()) return state.SkipWithError("the listener cannot start");
  std::thread serving([&] {
    IgnoreError(listener.value()->Serve([&](std::string_view m, std::size_t total) {
      return inbox->Acknowledge(inbox->Receive(m, total));
    }),
                "a failure shows as a missing answer");
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(listener.value()->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  std::string answer;
  std::size_t i = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!ok) break;
    ok = SendAndAwaitAck(fd, framed[i++ % framed.size()], answer) &&
         answer.find("\rMSA|AA|") != std::string::npos;
  }
  const std::chrono::duration<double> time = std::chrono::steady_clock::now() - start;
  ::close(fd);
  listener.value()->Stop();
  serving.join();
  if (!inbox->Close().ok()) ok = false;
  if (!ok) return state.SkipWithError("a message was not stored and acknowledged");
  const double rate = static_cast<double>(i) / time.count();
  state.counters["cases_per_s"] = rate;
  state.counters["floor_cases_per_s"] = floor_rate;
  state.counters["ratio_to_floor"] = rate / floor_rate;
  state.counters["target_cases_per_s"] = 200;
}

}  // namespace

BENCHMARK(BM_CollectResults);
BENCHMARK(BM_WriteOruR01);
BENCHMARK(BM_CopyMessageBytes);
BENCHMARK(BM_WriteFhirBundle)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndMap10000)->Unit(benchmark::kMillisecond);
// A fixed count: every iteration stores a case for good, and the floor stores as many first.
BENCHMARK(BM_ListenerStoresCases)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
