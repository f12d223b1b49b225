// The subcommands of vantora-cli. Each takes its arguments after the command word and returns
// the process exit status: 0 done, 1 usage or file error, 2 some input rejected.
#pragma once

#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

namespace vantora::cli {

using Args = std::vector<std::string>;

// The input of a command: the file `name` (opened into `file`), or standard input for "-" or an
// empty name. Null when the file cannot be opened.
std::istream* OpenInput(const std::string& name, std::ifstream& file);

int RunEval(const Args& args);
int RunSvg(const Args& args);
int RunReport(const Args& args);
int RunArchive(const Args& args);

}  // namespace vantora::cli
