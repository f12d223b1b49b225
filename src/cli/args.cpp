#include "cli/args.h"

#include <cstdio>
#include <iostream>
#include <utility>

namespace vantora::cli {

const char kInputOptionsHelp[] =
    "  --sep ';'|','|tab        the separator between cells, instead of the header's\n"
    "  --decimal comma|point    the decimal separator of numbers; default: comma with ';',\n"
    "                           point otherwise\n"
    "  --map FILE               the lab's column names mapped to field names\n";

OptionRead ReadInputOption(const Args& args, std::size_t* i, InputOptions* options,
                           std::string* error) {
  const std::string& a = args[*i];
  std::string value;
  std::string option;
  for (const char* name : {"--sep", "--decimal", "--map"}) {
    if (a == name) {
      if (*i + 1 >= args.size()) {
        *error = a + " needs a value.";
        return OptionRead::kBad;
      }
      value = args[++*i];
      option = name;
    } else if (a.rfind(std::string(name) + "=", 0) == 0) {
      value = a.substr(std::string(name).size() + 1);
      option = name;
    }
    if (!option.empty()) break;
  }
  if (option.empty()) return OptionRead::kNotMine;
  if (option == "--sep") {
    if (value == ";" || value == "semicolon") {
      options->dialect.separator = ';';
    } else if (value == "," || value == "comma") {
      options->dialect.separator = ',';
    } else if (value == "tab" || value == "\t") {
      options->dialect.separator = '\t';
    } else {
      *error = "--sep takes ';', ',' or tab, not '" + value + "'.";
      return OptionRead::kBad;
    }
  } else if (option == "--decimal") {
    if (value == "comma" || value == ",") {
      options->dialect.decimal = ',';
    } else if (value == "point" || value == ".") {
      options->dialect.decimal = '.';
    } else {
      *error = "--decimal takes comma or point, not '" + value + "'.";
      return OptionRead::kBad;
    }
  } else {
    if (value.empty()) {
      *error = "--map needs a file.";
      return OptionRead::kBad;
    }
    options->map_file = value;
  }
  return OptionRead::kTaken;
}

Status LoadMap(InputOptions* options) {
  if (options->map_file.empty()) return OkStatus();
  Result<ColumnMap> loaded = ColumnMap::Load(options->map_file);
  if (!loaded.ok()) return loaded.error();
  options->map = std::move(loaded).value();
  return OkStatus();
}

CsvReadOptions ReadOptionsOf(const InputOptions& options, std::ostream* notes) {
  CsvReadOptions read;
  read.dialect = options.dialect;
  read.map = options.map_file.empty() ? nullptr : &options.map;
  read.notes = notes;
  read.options_in_hints = true;
  return read;
}

PrefixedErr::PrefixedErr(std::string prefix) : std::ostream(nullptr) {
  buf_.prefix = std::move(prefix);
  rdbuf(&buf_);
}

int PrefixedErr::Buf::overflow(int c) {
  if (c == '\n') {
    std::cout.flush();
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), line.c_str());
    line.clear();
  } else if (c != EOF) {
    line += static_cast<char>(c);
  }
  return c;
}

}  // namespace vantora::cli
