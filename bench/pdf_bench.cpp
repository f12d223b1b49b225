// The PDF report: one case (target: under 50 ms), 1,000 cases into one file (targets: under
// 60 s and under 150 MB, the diagrams' shared drawing written once), and the layout alone, which
// the print preview pays for before it draws a page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "report/pdf_report.h"

namespace {

using namespace vantora;

std::filesystem::path TempPdf(const char* name) {
  return std::filesystem::temp_directory_path() /
         ("vantora_" + std::string(name) + "_" + std::to_string(::getpid()) + ".pdf");
}

// The bytes and the rate of a run that wrote `cases` cases into `bytes` per iteration.
void Count(benchmark::State& state, std::size_t cases, std::uintmax_t bytes) {
  state.counters["cases_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * cases), benchmark::Counter::kIsRate);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["bytes_per_case"] = static_cast<double>(bytes) / static_cast<double>(cases);
}

void BM_PdfOneCase(benchmark::State& state) {
  const std::vector<Record> cases = bench::EvaluatedCases(1);
  const std::filesystem::path file = TempPdf("pdf_one");
  std::uintmax_t size = 0;
  for (auto _ : state) {
    if (Status s = WritePdfReport(file, cases, {}); !s.ok()) {
      state.SkipWithError(s.error().message.c_str());
      break;
    }
    state.PauseTiming();
    size = std::filesystem::file_size(file);
    state.ResumeTiming();
  }
  std::filesystem::remove(file);
  Count(state, 1, size);
}
BENCHMARK(BM_PdfOneCase)->Unit(benchmark::kMillisecond)->UseRealTime();

// A further case in a document that has begun: what each case of a batch costs.
void BM_PdfFurtherCase(benchmark::State& state) {
  const std::vector<Record> cases = bench::EvaluatedCases(64);
  std::ostringstream out;
  PdfReportWriter writer(out);
  std::size_t i = 0;
  for (auto _ : state) {
    if (Status s = writer.AddCase(cases[i++ % cases.size()]); !s.ok()) {
      state.SkipWithError(s.error().message.c_str());
      break;
    }
  }
  if (!writer.Finish().ok()) state.SkipWithError("writing failed");
  Count(state, static_cast<std::size_t>(state.iterations()), out.str().size());
}
BENCHMARK(BM_PdfFurtherCase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pdf1000CasesToFile(benchmark::State& state) {
  const std::vector<Record> cases = bench::EvaluatedCases(1'000);
  const std::filesystem::path file = TempPdf("pdf_batch");
  std::uintmax_t size = 0;
  for (auto _ : state) {
    if (Status s = WritePdfReport(file, cases, {}); !s.ok()) {
      state.SkipWithError(s.error().message.c_str());
      break;
    }
    state.PauseTiming();
    size = std::filesystem::file_size(file);
    std::filesystem::remove(file);
    state.ResumeTiming();
  }
  if (size == 0) return;
  Count(state, cases.size(), size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Pdf1000CasesToFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Layout of one case without drawing it, and drawing its first page for the preview at 96 dpi.
void BM_PreviewFirstPage(benchmark::State& state) {
  const std::vector<Record> cases = bench::EvaluatedCases(1);
  for (auto _ : state) {
    Result<ReportPages> pages = LayoutReport(cases, {});
    if (!pages.ok()) {
      state.SkipWithError(pages.error().message.c_str());
      break;
    }
    Result<RgbaImage> image = RenderPageImage(pages.value(), 0, 96);
    if (!image.ok()) {
      state.SkipWithError(image.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(image.value().pixels.data());
  }
}
BENCHMARK(BM_PreviewFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
