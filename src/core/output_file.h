// Files written so that each is complete or absent.
//
// A regular file (or a name not yet taken) is written to a temporary file in the same folder,
// flushed to the disk and renamed over the name only when complete: a full disk, a size limit
// (ulimit -f) or a killed run leaves the old file, or none, under the name, never a cut one. A
// symbolic link is followed and the file it names is replaced. A name that is no regular file
// (a FIFO, a terminal, /dev/null, /dev/full, a link to one) is written into as it is, never
// replaced: renaming over /dev/full would put a file in place of the device. /dev/stdout,
// /dev/stderr and /dev/fd/N are written through the descriptor the program holds, so that a
// shell's `>> log` appends and a pipe is a pipe.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vantora {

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
