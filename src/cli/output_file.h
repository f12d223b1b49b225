// The files vantora-cli writes: each output is complete or absent (core/output_file.h), and
// never one of the inputs.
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

#include "core/output_file.h"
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

}  // namespace vantora
