// A temporary folder for a test, and small file verbs on it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vantora::test_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temp folder, removed with everything in it at the end
// (also when a test left it read-only, or made a file in it immutable).
class TempDir {
 public:
  TempDir() : TempDir(fs::temp_directory_path()) {}
  // A fresh folder under `base` (MemoryFolder() for tests that store thousands of cases and are
  // not about the disk).
  explicit TempDir(const fs::path& base) {
    std::string pattern = (base / "vantora-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    for (const fs::path& p : immutable_) Unlock(p);
    std::error_code ec;
    ::chmod(path_.c_str(), 0755);  // a test may have left it read-only
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

  static void Unlock(const fs::path& p) {
    if (HaveChattr()) std::system(("chattr -i '" + p.string() + "' 2>/dev/null").c_str());
  }
  // Whether files can be made immutable here (chattr +i; refuses writes even to root).
  static bool HaveChattr() {
    static const bool have = std::system("command -v chattr >/dev/null 2>&1") == 0;
    return have;
  }
  bool MakeImmutable(const fs::path& p) {
    if (!HaveChattr() || std::system(("chattr +i '" + p.string() + "' 2>/dev/null").c_str()) != 0)
      return false;
    immutable_.push_back(p);
    return true;
  }

 private:
  fs::path path_;
  std::vector<fs::path> immutable_;
};

// A folder in memory (/dev/shm) when the system has one we may write, else the temp folder.
// Each transaction an archive commits waits for the disk; in memory it does not.
inline fs::path MemoryFolder() {
  const fs::path shm = "/dev/shm";
  std::error_code ec;
  if (fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK | X_OK) == 0) return shm;
  return fs::temp_directory_path();
}

// The whole file, "" when it cannot be read.
inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names of the files in `dir`, sorted.
inline std::vector<std::string> SortedNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Files in `dir` whose name starts with `prefix`.
inline std::vector<fs::path> FilesStartingWith(const fs::path& dir, std::string_view prefix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

}  // namespace vantora::test_support
