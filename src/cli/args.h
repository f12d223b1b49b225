// The option frame the commands share: the input options of every command that reads cases
// (--sep, --decimal, --map), and standard error lines prefixed with the command's name.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/case_csv.h"
#include "cli/column_map.h"

namespace vantora::cli {

using Args = std::vector<std::string>;

// How the cases of the input are written, as the options give it.
struct InputOptions {
  CsvDialect dialect;
  std::string map_file;  // empty: no map
  ColumnMap map;         // loaded by LoadMap
};

// The lines of --help that describe the input options.
extern const char kInputOptionsHelp[];

enum class OptionRead { kNotMine, kTaken, kBad };
// Takes args[*i] (and its value, "--sep X" or "--sep=X") when it is an input option, moving *i
// past it. kBad with *error saying why: a missing or unknown value.
OptionRead ReadInputOption(const Args& args, std::size_t* i, InputOptions* options,
                           std::string* error);

// Loads the map file, if one was given. Errors: the map cannot be read or is not usable.
Status LoadMap(InputOptions* options);

// Reader options for the input: the dialect, the map when given, notes to `notes`.
CsvReadOptions ReadOptionsOf(const InputOptions& options, std::ostream* notes);

// A stream whose lines go to standard error as "vantora-cli COMMAND: line", each after
// standard output is flushed, so that messages and output keep their order.
class PrefixedErr : public std::ostream {
 public:
  explicit PrefixedErr(std::string prefix);

 private:
  struct Buf : std::streambuf {
    std::string prefix, line;
    int overflow(int c) override;
  } buf_;
};

}  // namespace vantora::cli
