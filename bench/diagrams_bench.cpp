// The diagrams: building the Ig block and documents, and drawing them into pixels.
//
// BM_CopyBlockBytes is the floor for BM_ZeichneKurven: a plain copy of the same 421,695 bytes.
// Allocation counters count operator new calls per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "diagrams/FLCK_Grafik.h"
#include "diagrams/base_drawing.h"
#include "diagrams/ig_diagram.h"
#include "diagrams/render.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. g++ takes the free() in the
// replacement delete for a mismatch with the replacement new; they are a matched pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vantora;

// QAlb 8.0, QIgG 10.0, QIgA 5.0, QIgM 3.0, age 40, a square of 50.
const IgBoxTexts kReferenceBoxes{"8.0", "10.0", "5.0", "3.0", "", "40", "", ""};
constexpr NumberLocale kLocale{'.'};

std::string ReferenceBlock() { return Zeichne_Kurven(40, 8.0, 10.0, 5.0, 3.0, 0, 50, 0); }

// Allocations per iteration, measured around the timed loop.
class AllocationCounter {
 public:
  AllocationCounter() : start_(g_allocations.load()) {}
  void Report(benchmark::State& state) const {
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  std::size_t start_;
};

void BM_ZeichneKurven(benchmark::State& state) {
  std::string block = ReferenceBlock();  // the first call builds the fixed curves
  AllocationCounter allocs;
  for (auto _ : state) {
    block = Zeichne_Kurven(40, 8.0, 10.0, 5.0, 3.0, 0, 50, 0);
    benchmark::DoNotOptimize(block.data());
  }
  allocs.Report(state);
  if (block.size() != 421'695) state.SkipWithError("unexpected block size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_ZeichneKurven);

// The floor: copying the same bytes into a fresh text.
void BM_CopyBlockBytes(benchmark::State& state) {
  const std::string source = ReferenceBlock();
  std::string copy;
  AllocationCounter allocs;
  for (auto _ : state) {
    copy = std::string(source);
    benchmark::DoNotOptimize(copy.data());
  }
  allocs.Report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_CopyBlockBytes);

// What the first drawing of a run pays once: the titles, 18 curves and the percent labels,
// built by the builders one by one.
void BM_CaseIndependentFragments(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = Zeichne_Achsentitel();
    for (const IGX_art panel : {I_IgG, I_IgA, i_IgM}) {
      for (const int kurve : {0, 2, 4, 6, 8}) text += Zeichne_Grenzkurve(kurve, panel);
      text += Zeichne_Untergrenze(panel);
      text += Zeichne_Prozente(panel);
    }
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CaseIndependentFragments);

// The age lines dominate what is built per drawing; an infant has the most (3 x 731).
void BM_ZeichneKurvenInfant(benchmark::State& state) {
  std::string block = Zeichne_Kurven(3, 8.0, 10.0, 5.0, 3.0, 0, 50, 0);
  for (auto _ : state) {
    block = Zeichne_Kurven(3, 8.0, 10.0, 5.0, 3.0, 0, 50, 0);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_ZeichneKurvenInfant);

void BM_ShowIgDiagramText(benchmark::State& state) {
  IgDrawing d = Show_IgDiagram(kReferenceBoxes, kLocale);
  AllocationCounter allocs;
  for (auto _ : state) {
    d = Show_IgDiagram(kReferenceBoxes, kLocale);
    benchmark::DoNotOptimize(d.document.data());
  }
  allocs.Report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.document.size()));
}
BENCHMARK(BM_ShowIgDiagramText);

// A page switch as the shell does it without keeping anything: text, then a fresh rendering.
void BM_ShowIgDiagramAndRender600x1700(benchmark::State& state) {
  for (auto _ : state) {
    const IgDrawing d = Show_IgDiagram(kReferenceBoxes, kLocale);
    Result<RgbaImage> image = RenderSvg(d.document, 600, 1700);
    if (!image.ok()) {
      state.SkipWithError(image.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(image.value().pixels.data());
  }
}
BENCHMARK(BM_ShowIgDiagramAndRender600x1700)->Unit(benchmark::kMillisecond);

// The same with a DiagramRenderer kept by the view: the case has not changed since the last
// drawing, so only the text is built and compared.
void BM_ShowIgDiagramAndRenderUnchanged(benchmark::State& state) {
  DiagramRenderer renderer;
  (void)renderer.Render(Show_IgDiagram(kReferenceBoxes, kLocale).document, 600, 1700);
  for (auto _ : state) {
    const IgDrawing d = Show_IgDiagram(kReferenceBoxes, kLocale);
    Result<const RgbaImage*> image = renderer.Render(d.document, 600, 1700);
    if (!image.ok()) {
      state.SkipWithError(image.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(image.value());
  }
}
BENCHMARK(BM_ShowIgDiagramAndRenderUnchanged)->Unit(benchmark::kMillisecond);

// A resize: the document stays read, only the drawing is redone.
void BM_RedrawIgAtNewSize(benchmark::State& state) {
  DiagramRenderer renderer;
  const std::string doc = Show_IgDiagram(kReferenceBoxes, kLocale).document;
  int width = 600;
  for (auto _ : state) {
    width = width == 600 ? 601 : 600;
    Result<const RgbaImage*> image = renderer.Render(doc, width, 1700);
    if (!image.ok()) {
      state.SkipWithError(image.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(image.value());
  }
}
BENCHMARK(BM_RedrawIgAtNewSize)->Unit(benchmark::kMillisecond);

void BM_ShowFlckDiagramAndRender600(benchmark::State& state) {
  const TFLCKForm form;
  for (auto _ : state) {
    const std::string doc = Show_FLCKDiagram(form, {"10.0", "8.0"}, kLocale, 50, 0);
    Result<RgbaImage> image = RenderSvg(doc, 600, 600);
    if (!image.ok()) {
      state.SkipWithError(image.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(image.value().pixels.data());
  }
}
BENCHMARK(BM_ShowFlckDiagramAndRender600)->Unit(benchmark::kMillisecond);

// Ig documents of `n` different cases: ages 1 to 90, quotients spread over the panels.
std::vector<std::string> IgDocumentsOfCases(int n) {
  std::vector<std::string> docs;
  for (int i = 0; i < n; ++i) {
    const std::string alb = std::to_string(2 + i % 30) + ".0",
                      igg = std::to_string(1 + i % 50) + ".5",
                      iga = std::to_string(1 + i % 20) + ".0",
                      igm = std::to_string(1 + i % 9) + ".0",
                      age = std::to_string(1 + (i * 37) % 90);
    docs.push_back(Show_IgDiagram({alb, igg, iga, igm, "", age, "", ""}, kLocale).document);
  }
  return docs;
}

// A run of Ig pictures 800 pixels wide, as `vantora-cli svg ig` draws every case of its input:
// one renderer for the run, the PNG bytes in memory. The time is per run of 100 cases.
void BM_IgPngRun100(benchmark::State& state) {
  const std::vector<std::string> docs = IgDocumentsOfCases(100);
  std::size_t bytes = 0;
  for (auto _ : state) {
    DiagramRenderer renderer;
    bytes = 0;
    for (const std::string& doc : docs) {
      Result<const RgbaImage*> image = renderer.RenderToWidth(doc, 800, Frame::kDrawing);
      if (!image.ok()) return state.SkipWithError(image.error().message.c_str());
      Result<std::string> png = EncodePng(*image.value());
      if (!png.ok()) return state.SkipWithError(png.error().message.c_str());
      bytes += png.value().size();
    }
  }
  state.counters["png_bytes_per_case"] = static_cast<double>(bytes) / 100;
}
BENCHMARK(BM_IgPngRun100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The floor it is measured against: each case read and drawn whole, as a fresh process would.
void BM_IgPngEachAlone100(benchmark::State& state) {
  const std::vector<std::string> docs = IgDocumentsOfCases(100);
  for (auto _ : state) {
    for (const std::string& doc : docs) {
      Result<RgbaImage> image = RenderSvgToWidth(doc, 800, Background::kWhite, Frame::kDrawing);
      if (!image.ok()) return state.SkipWithError(image.error().message.c_str());
      Result<std::string> png = EncodePng(image.value());
      if (!png.ok()) return state.SkipWithError(png.error().message.c_str());
    }
  }
}
BENCHMARK(BM_IgPngEachAlone100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_GenerateBaseDrawings(benchmark::State& state) {
  for (auto _ : state) {
    std::string ig = GenerateDiagramBaseDrawing();
    std::string flck = GenerateFlckBaseDrawing();
    benchmark::DoNotOptimize(ig.data());
    benchmark::DoNotOptimize(flck.data());
  }
}
BENCHMARK(BM_GenerateBaseDrawings);

}  // namespace

BENCHMARK_MAIN();
