// Vantora 2, the desktop program: the data module, the main window, the FLC-kappa builder, the
// event loop; at the end the archive is saved.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "archive/Datenmodul.h"
#include "diagrams/FLCK_Grafik.h"
#include "shell/CSFMain.h"
#include "shell/qt_convert.h"

namespace {

// Without a display QApplication aborts with a plugin trace; say what to do instead.
bool HasDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "vantora: no display found (DISPLAY and WAYLAND_DISPLAY are not set). Start it "
                 "on a desktop, or without one with 'xvfb-run vantora' or "
                 "'QT_QPA_PLATFORM=offscreen vantora'.\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantora 2");

  vantora::Tdm dm;
  const vantora::Status opened = dm.DataModuleCreate();
  const vantora::TFLCKForm flck;  // the scale values, computed once
  vantora::shell::TCSFMainForm form(dm, flck);
  form.show();
  if (!opened.ok()) form.ShowArchiveMessage(vantora::shell::ToQString(opened.error().message));

  const int rc = app.exec();
  if (vantora::Status saved = dm.DataModuleDestroy(); !saved.ok()) {
    std::fprintf(stderr, "vantora: %s\n", saved.error().message.c_str());
    return rc ? rc : 1;
  }
  return rc;
}
