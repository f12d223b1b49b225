// The desktop program's two felt delays: start to the first painted start picture with a large
// archive, and the switch to "Ig(X) Quoringram" until the diagram is painted. Offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "archive/Datenmodul.h"
#include "archive/archive_store.h"
#include "diagrams/FLCK_Grafik.h"
#include "shell/CSFMain.h"
#include "shell/pages/diagram_view.h"
#include "shell/pages/start_page.h"
#include "shell/pages/work_area.h"

namespace vantora::shell {
namespace {

// A working directory whose ITEM.DB holds `cases` archived cases.
class ArchiveDir {
 public:
  explicit ArchiveDir(int cases) {
    Result<std::unique_ptr<ArchiveStore>> store = ArchiveStore::Open(
        (dir_.path() + "/ITEM.DB").toStdString(), ArchiveStore::Access::kReadWrite);
    if (!store.ok() || !store.value()->Begin().ok()) return;
    bool stored = true;
    for (int i = 0; i < cases; ++i) {
      Record r;
      r.SetInt(FieldIndex("ID"), i + 10);
      r.SetInt(FieldIndex("Satzart"), 1);
      r.SetInt(FieldIndex("CSF_ITEM_ID"), 100 + i);
      r.SetText(FieldIndex("NAME"), "Case " + std::to_string(i));
      r.SetInt(FieldIndex("AGE"), 20 + i % 60);
      r.SetFloat(FieldIndex("ALB_C"), 200 + i % 300);
      r.SetFloat(FieldIndex("ALB_S"), 40);
      r.SetFloat(FieldIndex("IGG_C"), 20 + i % 50);
      r.SetFloat(FieldIndex("IGG_S"), 10);
      RowState state;
      stored = stored && store.value()->Insert(r, state, false).ok();
    }
    ok_ = store.value()->Commit().ok() && stored;
  }
  bool ok() const { return ok_; }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  bool ok_ = false;
};

void BM_StartToFirstPicture(benchmark::State& state) {
  ArchiveDir dir(static_cast<int>(state.range(0)));
  if (!dir.ok()) return state.SkipWithError("could not build the archive");
  QDir::setCurrent(dir.path());
  const TFLCKForm flck;
  for (auto _ : state) {
    auto dm = std::make_unique<Tdm>();
    (void)dm->DataModuleCreate();
    auto form = std::make_unique<TCSFMainForm>(*dm, flck);
    form->show();
    benchmark::DoNotOptimize(form->start_page()->TabBildWeiss->grab());
    state.PauseTiming();
    (void)dm->DataModuleDestroy();
    form.reset();
    dm.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToFirstPicture)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SwitchToIgDiagram(benchmark::State& state) {
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  const TFLCKForm flck;
  Tdm dm;
  (void)dm.DataModuleCreate();
  TCSFMainForm form(dm, flck);
  form.resize(480, 950);
  form.show();
  // Arg 0: the same case each time (the renderer keeps the document it read); 1: another case
  // each time, switched to at once; 2: another case each time, switched to after the background
  // rendering of the data page had its moment (a user reading the values first).
  const bool alternate = state.range(0) != 0;
  const bool settle = state.range(0) == 2;
  (void)form.workflow().Show_Example(4, 0);
  form.ApplyView(form.workflow().view());
  int example = 4;
  for (auto _ : state) {
    state.PauseTiming();
    form.work_area()->tabs()->setCurrentIndex(0);
    if (alternate) {  // another record current, while "CSF Data" is shown
      example = example == 4 ? 1 : 4;
      (void)form.workflow().Show_Example(example, 0);
    }
    if (settle) {
      QTest::qWait(40);
      while (!form.work_area()->ig_view()->PrefetchIdle()) QTest::qWait(5);
    }
    QApplication::processEvents();
    state.ResumeTiming();
    form.work_area()->tabs()->setCurrentIndex(1);  // draws the diagram
    form.work_area()->ig_view()->repaint();        // and paints it
  }
  if (!form.work_area()->ig_view()->error().isEmpty())
    state.SkipWithError("the diagram was not drawn");
  (void)dm.DataModuleDestroy();
}
BENCHMARK(BM_SwitchToIgDiagram)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantora::shell

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
