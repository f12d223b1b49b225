// The printable HTML report: 10,000 cases into one file (targets: under 60 s and under 500 MB,
// the diagrams' shared drawing defined once), and one page.
//
// BM_CopyPageBytes is the floor for BM_ReportPage: a plain copy of the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "report/html_report.h"

namespace {

using namespace vantora;

// Counts what is written and keeps nothing.
class CountingBuffer : public std::streambuf {
 public:
  std::size_t bytes() const { return bytes_; }

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) ++bytes_;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes_ += static_cast<std::size_t>(n);
    return n;
  }

 private:
  std::size_t bytes_ = 0;
};

void BM_Report10000CasesToFile(benchmark::State& state) {
  const std::vector<Record> cases = bench::EvaluatedCases(10'000);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("vantora_report_bench_" + std::to_string(::getpid()) + ".html");
  std::uintmax_t size = 0;
  for (auto _ : state) {
    if (Status s = WriteReportFile(file, cases); !s.ok()) {
      state.SkipWithError(s.error().message.c_str());
      break;
    }
    state.PauseTiming();
    size = std::filesystem::file_size(file);
    std::filesystem::remove(file);
    state.ResumeTiming();
  }
  if (size == 0) return;
  state.counters["cases_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * cases.size()), benchmark::Counter::kIsRate);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.counters["bytes_per_case"] = static_cast<double>(size) / static_cast<double>(cases.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Report10000CasesToFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ReportPage(benchmark::State& state) {
  const std::vector<Record> cases = bench::EvaluatedCases(64);
  CountingBuffer sink;
  std::ostream out(&sink);
  ReportWriter writer(out);
  std::size_t i = 0;
  for (auto _ : state) writer.AddCase(cases[i++ % cases.size()]);
  if (!writer.Finish().ok()) state.SkipWithError("writing failed");
  state.counters["cases_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes_per_case"] =
      static_cast<double>(sink.bytes()) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes()));
}
BENCHMARK(BM_ReportPage)->Unit(benchmark::kMicrosecond);

// The floor: copying the bytes of one page into a fresh text.
void BM_CopyPageBytes(benchmark::State& state) {
  const std::vector<Record> cases = bench::EvaluatedCases(1);
  // The page alone, without the document's head and the diagrams' shared parts before it.
  const std::string document = BuildReport(cases);
  const std::size_t start = document.find("<section class=\"page\">");
  const std::string page = document.substr(start, document.rfind("</section>") + 10 - start);
  std::string copy;
  for (auto _ : state) {
    copy = std::string(page);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CopyPageBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
