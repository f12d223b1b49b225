// The desktop program run from the outside, as a user runs it: its options and its message
// without a display, and a normal close on a (virtual) display. ctest runs this under xvfb-run.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct ProgramRun {
  int status = -1;
  QByteArray out, err;
};

// The program's environment in the test build, as a user starts it by hand: its leak check on
// and no sanitizer options from outside; the program itself leaves out the memory that system
// libraries keep to the end on purpose.
QProcessEnvironment ProgramEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* var : {"QT_QPA_PLATFORM", "ASAN_OPTIONS", "LSAN_OPTIONS"}) env.remove(var);
  return env;
}

// The same in a terminal without any display.
QProcessEnvironment WithoutDisplay() {
  QProcessEnvironment env = ProgramEnvironment();
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) env.remove(var);
  return env;
}

ProgramRun RunProgram(const QStringList& args, const QProcessEnvironment& env, const QString& dir) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(dir);
  p.start(VANTORA_PROGRAM, args);
  ProgramRun r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

struct OptionCase {
  const char* name;
  QStringList args;
  int status;
  const char* out_has;                // nullptr: stdout is empty
  const char* err_has;                // nullptr: stderr is empty
  const char* archive_env = nullptr;  // VANTORA_ARCHIVE, when set
};

// `--help` started the window; both options now answer in a terminal without a display.
const OptionCase kOptionCases[] = {
    {"Help", {"--help"}, 0, "Usage: vantora", nullptr},
    {"ShortHelp", {"-h"}, 0, "--version", nullptr},
    {"Version", {"--version"}, 0, "vantora (Vantora 2) 2.", nullptr},
    {"HelpAfterAnotherArgument", {"-style", "fusion", "--help"}, 0, "Usage: vantora", nullptr},
    // The offscreen platform shows nothing and never ends: the advice is a virtual display.
    {"NoDisplay", {}, 1, nullptr, "'xvfb-run vantora'"},
    // An archive location is never empty: nothing is opened in its place.
    {"ArchiveWithoutLocation", {"--archive"}, 2, nullptr, "--archive needs a location"},
    {"EmptyArchive", {"--archive", ""}, 2, nullptr, "--archive needs a location"},
    {"EmptyArchiveAfterEquals", {"--archive="}, 2, nullptr, "--archive needs a location"},
    {"EmptyArchiveVariable", {}, 2, nullptr, "VANTORA_ARCHIVE is set but empty", ""},
};

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, AnswerWithoutADisplay) {
  const OptionCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcessEnvironment env = WithoutDisplay();
  if (c.archive_env) env.insert("VANTORA_ARCHIVE", c.archive_env);
  const ProgramRun r = RunProgram(c.args, env, dir.path());
  EXPECT_EQ(r.status, c.status) << r.err.toStdString();
  if (c.out_has)
    EXPECT_TRUE(r.out.contains(c.out_has)) << r.out.toStdString();
  else
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  if (c.err_has)
    EXPECT_TRUE(r.err.contains(c.err_has)) << r.err.toStdString();
  else
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("offscreen"));
  EXPECT_FALSE(QFile::exists(dir.filePath("ITEM.DB"))) << "no archive for a question";
}

INSTANTIATE_TEST_SUITE_P(Program, Options, testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Arguments the program does not know are refused once Qt has taken its own options, with the
// usage and status 2, before any archive is opened.
const OptionCase kRefusedArguments[] = {
    {"MistypedOption", {"--achive", "x.db"}, 2, nullptr, "unknown option '--achive'"},
    {"StrayArgument", {"-style", "fusion", "x.db"}, 2, nullptr, "unexpected argument 'x.db'"},
};

class RefusedArguments : public testing::TestWithParam<OptionCase> {};

TEST_P(RefusedArguments, EndWithTheUsage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";
  const OptionCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const ProgramRun r = RunProgram(c.args, ProgramEnvironment(), dir.path());
  EXPECT_EQ(r.status, c.status) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(c.err_has)) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Usage: vantora")) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath("ITEM.DB"))) << "no archive for a wrong command line";
  EXPECT_FALSE(QFile::exists(dir.filePath("x.db")));
}

INSTANTIATE_TEST_SUITE_P(Program, RefusedArguments, testing::ValuesIn(kRefusedArguments),
                         [](const auto& info) { return std::string(info.param.name); });

// Asks the program's main window to close, as a window manager's close button does.
class WindowCloser {
 public:
  WindowCloser() : c_(xcb_connect(nullptr, nullptr)) {}
  ~WindowCloser() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_); }

  // Sends WM_DELETE_WINDOW to each top-level window titled `title` that takes it. The number of
  // windows asked.
  int Close(const char* title) {
    const xcb_atom_t protocols = Atom("WM_PROTOCOLS"), del = Atom("WM_DELETE_WINDOW");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr), &std::free);
    if (!tree) return 0;
    int asked = 0;
    const xcb_window_t* w = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (Property(w[i], XCB_ATOM_WM_NAME) != title) continue;
      const QByteArray atoms = Property(w[i], protocols);
      bool takes_delete = false;
      for (qsizetype at = 0; at + 4 <= atoms.size(); at += 4)
        takes_delete |= std::memcmp(atoms.constData() + at, &del, 4) == 0;
      if (!takes_delete) continue;
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = w[i];
      e.type = protocols;
      e.data.data32[0] = del;
      e.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(c_, 0, w[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
      ++asked;
    }
    xcb_flush(c_);
    return asked;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
  QByteArray Property(xcb_window_t w, xcb_atom_t property) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
        xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr),
        &std::free);
    if (!r) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                      xcb_get_property_value_length(r.get()));
  }

  xcb_connection_t* c_;
};

// Closing the window ends the program with status 0, in the test build too: the system's D-Bus
// library kept memory to the end, LeakSanitizer reported it and the status was 1. Our own
// leaks are still checked.
TEST(Program, NormalCloseEndsWithStatusZero) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";
  WindowCloser closer;
  ASSERT_TRUE(closer.ok());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess p;
  p.setProcessEnvironment(ProgramEnvironment());
  p.setWorkingDirectory(dir.path());
  p.start(VANTORA_PROGRAM, {});
  ASSERT_TRUE(p.waitForStarted(30000));
  QElapsedTimer waited;
  waited.start();
  int asked = 0;
  while (asked == 0 && waited.elapsed() < 60000 && p.state() == QProcess::Running) {
    QThread::msleep(200);
    asked = closer.Close("Vantora 2");
  }
  ASSERT_GT(asked, 0) << "no window appeared: " << p.readAllStandardError().toStdString();
  ASSERT_TRUE(p.waitForFinished(60000));
  const QByteArray err = p.readAllStandardError();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
  EXPECT_FALSE(err.contains("LeakSanitizer")) << err.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("ITEM.DB"))) << "the archive is written at the close";
}

}  // namespace
