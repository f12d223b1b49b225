// Replacing a file through a temporary beside it: the name holds the old bytes or the new ones.
#include "core/file_replace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ReadBytes;
using test_support::SortedNames;
using test_support::TempDir;
using test_support::WriteBytes;

TEST(FileReplace, TheNewBytesReplaceTheOldAndNoTemporaryStays) {
  TempDir dir;
  const fs::path target = dir / "report.pdf";
  WriteBytes(target, "old");
  const TemporaryFile t = CreateTemporaryBeside(target);
  ASSERT_GE(t.fd, 0) << t.error;
  // Hidden, beside the target and named after it.
  EXPECT_EQ(t.path.parent_path(), dir.path());
  EXPECT_EQ(t.path.filename().string().rfind(".report.pdf.part-", 0), 0u) << t.path;
  ASSERT_EQ(::write(t.fd, "new", 3), 3);
  EXPECT_EQ(PutInPlace(t, target), 0);
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"report.pdf"}));
}

TEST(FileReplace, AFailedRenameLeavesTheTargetAndRemovesTheTemporary) {
  TempDir dir;
  const fs::path target = dir / "taken";
  fs::create_directory(target);
  WriteBytes(target / "inside", "kept");
  const TemporaryFile t = CreateTemporaryBeside(target);
  ASSERT_GE(t.fd, 0) << t.error;
  EXPECT_NE(PutInPlace(t, target), 0);  // a file cannot be renamed over a folder that holds files
  EXPECT_EQ(ReadBytes(target / "inside"), "kept");
  EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"taken"}));
}

TEST(FileReplace, NoFolderSaysWhy) {
  TempDir dir;
  const TemporaryFile t = CreateTemporaryBeside(dir / "no" / "such" / "file");
  EXPECT_LT(t.fd, 0);
  EXPECT_EQ(t.error, ENOENT);
}

TEST(FileReplace, LinksAreFollowedToTheFileTheyName) {
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_symlink("real/target", dir / "link");  // dangling: its target is made on writing
  fs::create_symlink("link", dir / "link2");
  EXPECT_EQ(FollowLinks(dir / "link2"), dir / "real" / "target");
  EXPECT_EQ(FollowLinks(dir / "plain"), dir / "plain");
}

}  // namespace
}  // namespace vantora
