// The frame every vantora-cli command runs in: its options declared once (name, value, help
// line), --help generated from those declarations, usage errors (an unknown option, a missing
// value, one operand too many) said in one place, the input options of every command that reads
// cases (--sep, --decimal, --map), and one loop that reads those cases from a file or standard
// input in any supported dialect and hands each to the command.
//
// A command is then its declaration plus what it does with a case.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/case_csv.h"
#include "cli/column_map.h"
#include "cli/output_file.h"
#include "core/rule_sets.h"
#include "settings/lab_settings.h"

namespace vantora::cli {

using Args = std::vector<std::string>;

// --- Declaring a command ------------------------------------------------------------------------

// One option of a command.
struct OptionDecl {
  std::string_view name;   // "--json", "-o"
  std::string_view value;  // the name of its value in help ("FILE"); empty: a switch
  std::string_view help;   // what it does; each '\n' starts a further line of help
  bool joined = false;     // also written as "--name=value"
};

// The options of the laboratory's settings and rules, declared once for the commands that
// evaluate cases: --settings FILE and --rules NAME=VALUE (which may be given more than once).
extern const OptionDecl kSettingsOption;
extern const OptionDecl kRulesOption;

struct CommandDecl {
  std::string_view name;      // "eval"; usage errors go out as "vantora-cli eval: ..."
  std::string_view operands;  // how usage shows them ("[FILE|-]")
  std::size_t max_operands = 1;
  std::string_view too_many;  // the message for one operand more
  std::vector<OptionDecl> options;
  bool reads_cases = false;   // takes the input options --sep, --decimal and --map
  std::string_view about;     // help before the options
  std::string_view more;      // help after them
  std::string_view try_help;  // ends each usage error ("Try --help.")
};

// How the cases of the input are written, as the options give it.
struct InputOptions {
  CsvDialect dialect;
  std::string map_file;  // empty: no map
  ColumnMap map;         // loaded by LoadMap
};

// A command line read by its declaration.
struct CommandLine {
  std::map<std::string, std::string, std::less<>> given;  // option name → value ("" for a switch)
  std::vector<std::pair<std::string, std::string>> in_order;  // every option given, as given
  std::vector<std::string> operands;
  InputOptions input;

  bool Has(std::string_view option) const { return given.find(option) != given.end(); }
  // The option's value; `fallback` when it was not given. Given twice: the last value.
  std::string Value(std::string_view option, std::string fallback = "") const;
  // Every value of an option given more than once, in order.
  std::vector<std::string> Values(std::string_view option) const;
};

// The whole of --help for the command.
std::string HelpText(const CommandDecl& decl);

// Reads `args` as `decl` declares them. nullopt when the command is done already: --help was
// printed (*exit 0) or a usage error said (*exit 1).
std::optional<CommandLine> ReadCommandLine(const CommandDecl& decl, const Args& args, int* exit);

// A usage error as ReadCommandLine says them ("vantora-cli svg: MESSAGE Try ..."); returns 1.
int UsageError(const CommandDecl& decl, const std::string& message);

// Says what went wrong as a sentence ("vantora-cli svg: MESSAGE.") after what standard output
// holds so far; returns `status`.
int Fail(const CommandDecl& decl, std::string message, int status);

// --- Reading the cases --------------------------------------------------------------------------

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

// The input of a command: the file `name` (opened into `file`), or standard input for "-" or an
// empty name. Null when the file cannot be opened, a folder included.
std::istream* OpenInput(const std::string& name, std::ifstream& file);

// What a case loop did: rows read, cases handed over, rows rejected.
struct CaseCount {
  std::size_t rows = 0;
  std::size_t cases = 0;
  std::size_t rejected = 0;
};

// The input of a command that reads cases: the file (operand `file`, "-" or empty for standard
// input), the column map, the reader with its header read. Notes and rejected rows go to the
// command's standard error lines.
class CaseInput {
 public:
  // Loads the map, opens the input, reads the header. On failure the message has been said and
  // *exit holds the status: 1 for the map or the file, 2 for a header that is no case table
  // (said as a sentence, or as a line of the notes as `eval` says it).
  static std::unique_ptr<CaseInput> Open(const CommandDecl& decl, const CommandLine& line,
                                         const std::string& file, int* exit,
                                         bool header_error_as_sentence = true);

  // A case handed over: evaluated or not, as the command needs; `line` is its input line, `row`
  // its number among the rows (1 for the first). An error ends the loop.
  using Handler = std::function<Status(Record& r, std::size_t line, std::size_t row)>;
  // Reads every row: a bad one is said and counted, a good one goes to `handle`.
  Result<CaseCount> ForEach(const Handler& handle);
  // The first row only, as a case: Error when it is bad or missing (the message says which).
  Result<Record> First();

  bool read_failed() const { return in_->bad(); }
  std::ostream& notes() { return notes_; }

 private:
  CaseInput(const CommandDecl& decl, const CommandLine& line);

  InputOptions input_;
  PrefixedErr notes_;
  std::ifstream file_;
  std::istream* in_ = nullptr;
  std::unique_ptr<CaseCsvReader> reader_;
};

// "2 cases", "1 row".
std::string Count(std::size_t n, const char* singular, const char* plural);

// --- The laboratory's settings and rules --------------------------------------------------------

// The settings file a command reads: --settings FILE, else this user's file (DefaultSettingsPath;
// empty when there is none).
std::filesystem::path SettingsFileOf(const CommandLine& line);
// The laboratory's settings: the file named by --settings (which must exist), else this user's
// file when there is one, else the defaults. Errors name the file and what is wrong in it.
Result<LabSettings> LoadLabSettings(const CommandLine& line);
// The settings file and the logo it names are inputs of the command: no output may replace them.
void GuardSettings(const CommandLine& line, const LabSettings& lab, OutputGuard& guard);
// Applies each --rules value (NAME=VALUE items, separated by blanks or commas) to `rules`, the
// laboratory's, in order; a later value wins. Errors name the item and the allowed values. Where
// an item replaces a rule the laboratory chose (not the program's default), a note on standard
// error says so.
Status ApplyRulesOptions(const CommandDecl& decl, const CommandLine& line, RuleSet* rules);

}  // namespace vantora::cli
