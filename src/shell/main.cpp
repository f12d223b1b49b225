// Vantora 2, the desktop program: the data module, the main window, the FLC-kappa builder, the
// event loop; at the end the archive is saved.
#include <QApplication>
#include <QSettings>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/Datenmodul.h"
#include "diagrams/FLCK_Grafik.h"
#include "shell/CSFMain.h"
#include "shell/qt_convert.h"

namespace {

constexpr char kHelp[] =
    "Usage: vantora [--archive LOCATION] [--help] [--version]\n"
    "\n"
    "Vantora 2: interpretation of cerebrospinal fluid (CSF) protein analyses. CSF/serum\n"
    "quotients with their reference limits, antibody indices, quotient diagrams, an archive of\n"
    "cases and teaching texts, in one window.\n"
    "\n"
    "The archive is the file ITEM.DB in the working directory, unless --archive, the\n"
    "environment variable VANTORA_ARCHIVE or the setting archive/location (in that order) name\n"
    "another: a file, or a department's archive on a PostgreSQL server as a postgresql:// URI\n"
    "or service=NAME (passwords come from libpq's password or service file). Several\n"
    "workstations and programs may write one archive at once; each window shows what the\n"
    "others store. The program needs a desktop; without one, start it under a virtual\n"
    "display: xvfb-run vantora\n"
    "vantora-cli evaluates, draws and reports cases from CSV files without a window.\n"
    "\n"
    "Options:\n"
    "  --archive LOCATION  the archive to open (a file or a server, see above)\n"
    "  -h, --help          print this help and exit\n"
    "  --version           print the version and exit\n";

// Without a display QApplication aborts with a plugin trace; say what to do instead.
bool HasDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

// The archive to open: --archive, then VANTORA_ARCHIVE, then the setting, then ITEM.DB.
std::string ArchiveLocation(const QStringList& args) {
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--archive" && i + 1 < args.size()) return args[i + 1].toStdString();
    if (args[i].startsWith("--archive=")) return args[i].mid(10).toStdString();
  }
  if (const char* env = std::getenv("VANTORA_ARCHIVE"); env && *env) return env;
  const QString setting = QSettings().value("archive/location").toString();
  if (!setting.isEmpty()) return setting.toStdString();
  return std::string(vantora::kArchiveFileName);
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything needs a display: the help and the version are read in a terminal.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--archive") == 0 && i + 1 == argc) {
      std::fputs("vantora: --archive needs a location: a file or a postgresql:// URI.\n", stderr);
      return 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vantora (Vantora 2) %s\n", VANTORA_VERSION);
      return 0;
    }
  }
  if (!HasDisplay()) {
    // Not the offscreen platform: it shows nothing and never ends, as no one can close it.
    std::fprintf(stderr,
                 "vantora: no display found (DISPLAY and WAYLAND_DISPLAY are not set). Start it "
                 "on a desktop, or without one under a virtual display: 'xvfb-run vantora'.\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantora 2");
  QApplication::setOrganizationName("Vantora");

  vantora::Tdm dm(ArchiveLocation(QApplication::arguments()));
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
