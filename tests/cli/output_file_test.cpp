// The output files of vantora-cli: complete or absent, never an input, devices written into.
#include "cli/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace vantora {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public testing::Test {
 protected:
  fs::path dir_ = fs::temp_directory_path() / ("vantora_output_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void Write(const char* name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Names in the folder: no temporary file may stay behind.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
};

TEST_F(OutputFileTest, GuardRefusesInputsArchivesAndOutputsTwice) {
  Write("in.csv", "NAME\n");
  Write("ITEM.DB", std::string("SQLite format 3\0rest of a database", 35));
  Write("notes.txt", "SQLite");  // too short to be a database
  fs::create_symlink("in.csv", dir_ / "link.csv");
  fs::create_hard_link(dir_ / "in.csv", dir_ / "hard.csv");
  fs::create_directories(dir_ / "sub");
  struct Case {
    const char* name;
    std::string output;
    const char* says;  // nullptr: may be written
  };
  const Case kCases[] = {
      {"TheInput", Path("in.csv"), "it is the input file itself"},
      {"ThroughDotSlash", (dir_ / "sub" / ".." / "." / "in.csv").string(), "the input file itself"},
      {"ThroughASymlink", Path("link.csv"), "the input file itself"},
      {"ThroughAHardLink", Path("hard.csv"), "the input file itself"},
      {"AnArchive", Path("ITEM.DB"), "it is an archive file"},
      {"AnArchivesJournal", Path("ITEM.DB-journal"), "takes a file of that name for its journal"},
      {"AnArchivesLog", Path("ITEM.DB-wal"), "for its journal"},
      {"AJournalOfNoArchive", Path("notes.txt-journal"), nullptr},
      {"AnotherFile", Path("notes.txt"), nullptr},
      {"ANewName", Path("new.html"), nullptr},
      {"TheNewNameAgain", (dir_ / "sub" / ".." / "new.html").string(),
       "names the same file as the output"},
  };
  OutputGuard guard;
  guard.AddInput(Path("in.csv"));
  guard.AddInput(Path("missing.csv"));  // no file: nothing to protect
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status s = guard.Claim(c.output, "the report");
    if (!c.says) {
      EXPECT_TRUE(s.ok()) << s.error().message;
      continue;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find(c.says), std::string::npos) << s.error().message;
  }
}

TEST_F(OutputFileTest, ReplacesOnlyWhenComplete) {
  // A new name.
  ASSERT_TRUE(WriteOutputFile(Path("new.txt"), "fresh").ok());
  EXPECT_EQ(Read("new.txt"), "fresh");
  // An old file is replaced and keeps its permissions.
  Write("old.txt", "old");
  fs::permissions(dir_ / "old.txt", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(WriteOutputFile(Path("old.txt"), "new").ok());
  EXPECT_EQ(Read("old.txt"), "new");
  EXPECT_EQ(fs::status(dir_ / "old.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Without Commit nothing changes.
  {
    Result<OutputFile> file = OutputFile::Create(Path("old.txt"));
    ASSERT_TRUE(file.ok());
    file.value().stream() << "half a report";
  }
  EXPECT_EQ(Read("old.txt"), "new");
  // Through a symbolic link the file it names is replaced; the link stays.
  fs::create_symlink("old.txt", dir_ / "link.txt");
  ASSERT_TRUE(WriteOutputFile(Path("link.txt"), "via link").ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(Read("old.txt"), "via link");
  EXPECT_EQ(Entries(), 3u);
}

TEST_F(OutputFileTest, SizeLimitLeavesTheOldFile) {
  Write("report.html", "the old report");
  // ulimit -f: the write fails with "File too large" instead of killing the process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 100'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Status s = WriteOutputFile(Path("report.html"), std::string(300'000, 'x'));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("File too large"), std::string::npos) << s.error().message;
  EXPECT_EQ(Read("report.html"), "the old report");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, DevicesAndFifosAreWrittenIntoNotReplaced) {
  // A FIFO with a reader: the bytes go through it, and it stays a FIFO.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    std::ifstream in(dir_ / "pipe", std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), {});
  });
  const Status piped = WriteOutputFile(Path("pipe"), "through the pipe");
  reader.join();
  EXPECT_TRUE(piped.ok()) << piped.error().message;
  EXPECT_EQ(got, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));

  // A full device reports the disk's reason and stays the device.
  if (fs::is_character_file("/dev/full")) {
    const Status full = WriteOutputFile("/dev/full", std::string(100'000, 'x'));
    ASSERT_FALSE(full.ok());
    EXPECT_NE(full.error().message.find("No space left"), std::string::npos)
        << full.error().message;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  // A link to a FIFO is written into as well.
  fs::create_symlink("pipe", dir_ / "to_pipe");
  std::thread reader2([&] {
    std::ifstream in(dir_ / "pipe", std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), {});
  });
  EXPECT_TRUE(WriteOutputFile(Path("to_pipe"), "again").ok());
  reader2.join();
  EXPECT_EQ(got, "again");
  EXPECT_TRUE(fs::is_symlink(dir_ / "to_pipe"));
  EXPECT_EQ(Entries(), 2u);
}

// `-o /dev/stdout >> log` appends to the log, and a pipe stays a pipe: the descriptor is written
// through, never the file it leads to replaced or truncated.
TEST_F(OutputFileTest, DescriptorNamesAreWrittenThroughTheDescriptor) {
  Write("log", "KEEP\n");
  const int appending = ::open(Path("log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(appending, 0);
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const Status s = WriteOutputFile(prefix + std::to_string(appending), prefix + "\n");
    EXPECT_TRUE(s.ok()) << s.error().message;
  }
  ::close(appending);
  EXPECT_EQ(Read("log"), "KEEP\n/dev/fd/\n/proc/self/fd/\n");
  EXPECT_EQ(Entries(), 1u);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_TRUE(WriteOutputFile("/dev/fd/" + std::to_string(pipe_fds[1]), "piped").ok());
  ::close(pipe_fds[1]);
  char got[16] = {};
  EXPECT_EQ(::read(pipe_fds[0], got, sizeof got), 5);
  EXPECT_STREQ(got, "piped");
  ::close(pipe_fds[0]);

  const Status closed = WriteOutputFile("/dev/fd/999", "x");
  ASSERT_FALSE(closed.ok());
  EXPECT_NE(closed.error().message.find("Bad file descriptor"), std::string::npos)
      << closed.error().message;
}

TEST_F(OutputFileTest, SaysWhyItCannotWrite) {
  fs::create_directories(dir_ / "folder");
  struct Case {
    const char* name;
    std::string output;
    const char* says;
  };
  const Case kCases[] = {
      {"AFolder", Path("folder"), "it is a folder"},
      {"MissingFolder", Path("missing/out.html"), "there is no folder"},
      // A folder that takes no new files (the kernel's /proc answers as if there were none).
      {"FolderTakesNoFiles", "/proc/version", "(a temporary file in the folder '/proc' is needed)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status s = WriteOutputFile(c.output, "x");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find(c.says), std::string::npos) << s.error().message;
  }
}

// archive export from the outside: its output goes through the same helper.
TEST_F(OutputFileTest, ArchiveExportWritesIntoDevicesAndNeverOverAnArchive) {
  auto run = [&](const std::string& snippet) {
    std::string script = snippet;
    for (std::size_t at = script.find("CLI"); at != std::string::npos; at = script.find("CLI", at))
      script.replace(at, 3, VANTORA_CLI);
    const int rc = std::system(("cd " + dir_.string() + " && (" + script + ") 2>err").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  Write("cases.csv", "NAME,ALB_C,ALB_S\nA,220,45\n");
  ASSERT_EQ(
      run("CLI archive add A.DB cases.csv >/dev/null && CLI archive add B.DB cases.csv >/dev/null"),
      0)
      << Read("err");
  const std::string other_archive = Read("B.DB");

  // A FIFO: the export goes through it, and it stays a FIFO.
  EXPECT_EQ(
      run("mkfifo pipe; cat pipe >got.csv & CLI archive export A.DB pipe; st=$?; wait; exit $st"),
      0)
      << Read("err");
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_EQ(Read("got.csv").rfind("CSF_ITEM_ID,", 0), 0u);

  // Another archive is never the output.
  EXPECT_EQ(run("CLI archive export A.DB B.DB"), 1);
  EXPECT_NE(Read("err").find("'B.DB' is not written: it is an archive file"), std::string::npos)
      << Read("err");
  EXPECT_EQ(Read("B.DB"), other_archive);

  // A size limit leaves the old export, and no temporary file.
  Write("all.csv", "the old export");
  const std::size_t entries = Entries();
  EXPECT_EQ(run("ulimit -f 1; CLI archive export A.DB all.csv"), 1);
  EXPECT_NE(Read("err").find("File too large"), std::string::npos) << Read("err");
  EXPECT_EQ(Read("all.csv"), "the old export");
  EXPECT_EQ(Entries(), entries);
}

}  // namespace
}  // namespace vantora
