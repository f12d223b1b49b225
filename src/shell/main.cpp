// Vantora 2, the desktop program: the data module, the main window, the FLC-kappa builder, the
// event loop; at the end the archive is saved.
#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

constexpr char kUsage[] = "Usage: vantora [--archive LOCATION] [--help] [--version]\n";
constexpr int kUsageError = 2;

// A command line the program cannot follow: what was wrong, the usage, status 2.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "vantora: %s\n%s", what.c_str(), kUsage);
  return kUsageError;
}

// The value of --archive at argv[i] ("--archive X" or "--archive=X"); nullptr for another
// argument. `i` moves past a separate value.
const char* ArchiveValue(int argc, char** argv, int& i) {
  if (std::strcmp(argv[i], "--archive") == 0) return i + 1 < argc ? argv[++i] : "";
  if (std::strncmp(argv[i], "--archive=", 10) == 0) return argv[i] + 10;
  return nullptr;
}

// The archive to open: --archive, then VANTORA_ARCHIVE, then the setting, then ITEM.DB.
std::string ArchiveLocation(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (const char* value = ArchiveValue(argc, argv, i)) return value;
  if (const char* env = std::getenv("VANTORA_ARCHIVE")) return env;
  const QString setting = QSettings().value("archive/location").toString();
  if (!setting.isEmpty()) return setting.toStdString();
  return std::string(vantora::kArchiveFileName);
}

// Checks the options that need no display: an archive location is never empty.
int CheckArchiveOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* value = ArchiveValue(argc, argv, i);
    if (value && !*value)
      return UsageError("--archive needs a location: a file or a postgresql:// URI.");
  }
  if (const char* env = std::getenv("VANTORA_ARCHIVE"); env && !*env)
    return UsageError(
        "VANTORA_ARCHIVE is set but empty: set it to a file or a postgresql:// URI, or unset "
        "it.");
  return 0;
}

// What is left once Qt took its own options (-style, -platform, ...) must be ours.
int CheckRemainingArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (ArchiveValue(argc, argv, i)) continue;
    const std::string arg = argv[i];
    if (arg.rfind('-', 0) == 0) return UsageError("unknown option '" + arg + "'.");
    return UsageError("unexpected argument '" + arg + "'.");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything needs a display: the help and the version are read in a terminal.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vantora (Vantora 2) %s\n", VANTORA_VERSION);
      return 0;
    }
  }
  if (const int wrong = CheckArchiveOptions(argc, argv)) return wrong;
  if (!HasDisplay()) {
    // Not the offscreen platform: it shows nothing and never ends, as no one can close it.
    std::fprintf(stderr,
                 "vantora: no display found (DISPLAY and WAYLAND_DISPLAY are not set). Start it "
                 "on a desktop, or without one under a virtual display: 'xvfb-run vantora'.\n");
    return 1;
  }
  QApplication app(argc, argv);  // takes its own options out of argv
  if (const int wrong = CheckRemainingArguments(argc, argv)) return wrong;
  QApplication::setApplicationName("Vantora 2");
  QApplication::setOrganizationName("Vantora");

  vantora::Tdm dm(ArchiveLocation(argc, argv));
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
