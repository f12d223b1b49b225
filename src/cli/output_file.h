// The files vantora-cli writes: each output is complete or absent, and never one of the inputs.
//
// A regular file (or a name not yet taken) is written to a temporary file in the same folder,
// flushed to the disk and renamed over the name only when complete: a full disk, a size limit
// (ulimit -f) or a killed run leaves the old file, or none, under the name, never a cut one. A
// symbolic link is followed and the file it names is replaced. A name that is no regular file
// (a FIFO, a terminal, /dev/null, /dev/full, a link to one) is written into as it is, never
// replaced: renaming over /dev/full would put a file in place of the device. /dev/stdout,
// /dev/stderr and /dev/fd/N are written through the descriptor the program holds, so that a
// shell's `>> log` appends and a pipe is a pipe.
//
// Before anything is written, OutputGuard refuses a name that is an input of the command (the
// same file: device and inode, so also through "./", a symbolic or a hard link), an existing
// archive (an SQLite file such as ITEM.DB) or another output of the same run.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vantora {

class OutputGuard {
 public:
  // An input of the command: a file name, or "-" for standard input (which counts when it is a
  // file redirected with '<'). A name that cannot be found is no file to protect. `what` names
  // it in the message ("the input file", "the archive file").
  void AddInput(const std::string& name, std::string_view what = "the input file");
  // Whether `name` may be written; on success it counts as taken for the rest of the run.
  // `what` names the output in the message ("the report", "the picture").
  Status Claim(const std::string& name, std::string_view what);

 private:
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;  // absolute, without ".", ".." and symbolic links where they exist
    std::string what;  // of an input: how messages name it
  };
  static Identity IdentityOf(const std::string& name);
  std::vector<Identity> inputs_;
  // The outputs claimed so far, by path and (when they existed) by file, with the name given.
  std::unordered_map<std::string, std::string> output_paths_;
  std::map<std::pair<dev_t, ino_t>, std::string> output_files_;
};

class OutputFile {
 public:
  // Opens `name` for writing as the file comment says. Errors: a folder, a file that may not be
  // written, a folder where no temporary file can be made.
  static Result<OutputFile> Create(const std::string& name);
  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  ~OutputFile();  // without Commit: the temporary file is removed, the name left as it was

  std::ostream& stream();
  // Writes what is buffered, flushes it to the disk and puts the file in place. Errors: any
  // write that failed (with the system's reason: no space left, file too large); the file is
  // then not put in place, so Commit may be called after any failure.
  Status Commit();

 private:
  struct Impl;
  explicit OutputFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Writes `bytes` to `name` through an OutputFile.
Status WriteOutputFile(const std::string& name, std::string_view bytes);

}  // namespace vantora
