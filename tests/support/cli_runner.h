// Runs a built program as a user runs it: shell words in a working folder, standard input from a
// text, standard output, standard error and the exit status back.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace vantora::test_support {

struct CliRun {
  int exit = -1;  // -1 when the program did not exit normally (a signal)
  std::string out;
  std::string err;
};

class CliRunner {
 public:
  // `program` is the path of the built program (the test target's VANTORA_CLI); runs happen in
  // `dir`, which also takes the files stdin.txt, stdout.txt and stderr.txt.
  CliRunner(const fs::path& dir, std::string program) : dir_(dir), program_(std::move(program)) {}

  // `program ARGS`, ARGS as shell words; standard input from a file, or with `piped` through a
  // pipe, which cannot seek back.
  CliRun Run(std::string_view args, std::string_view stdin_text = "", bool piped = false) const {
    const std::string quoted = "'" + program_ + "' " + std::string(args);
    return Shell(piped ? "cat stdin.txt | " + quoted : quoted + " <stdin.txt", stdin_text);
  }

  // A shell snippet; the word CLI in it stands for the program.
  CliRun Shell(std::string snippet, std::string_view stdin_text = "") const {
    for (std::size_t at = snippet.find("CLI"); at != std::string::npos;
         at = snippet.find("CLI", at + program_.size() + 2)) {
      snippet.replace(at, 3, "'" + program_ + "'");
    }
    WriteBytes(dir_ / "stdin.txt", stdin_text);
    const std::string command =
        "cd '" + dir_.string() + "' && (" + snippet + ") >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    CliRun r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadBytes(dir_ / "stdout.txt");
    r.err = ReadBytes(dir_ / "stderr.txt");
    return r;
  }

 private:
  fs::path dir_;
  std::string program_;
};

}  // namespace vantora::test_support
