/*
 * Parses a command's arguments against its declared options, prints its help and usage errors, and
 * opens the cases it reads. ReadCommandLine walks the arguments once and matches each one to the
 * command's own options or, for commands that read cases, to the shared input options, whose
 * values it checks into CommandLine::input; anything else becomes an operand. CaseInput::Open then
 * loads the column map, opens the file or standard input and reads the header, after which ForEach
 * or First pull cases from the reader and send rejected rows as notes to a prefixed stderr stream.
 * The settings and --rules helpers load the laboratory's settings and lay rule options over them.
 */
#include "cli/args.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <utility>

namespace vantora::cli {

// The final true lets FindOption also accept this option joined, as --settings=FILE.
const OptionDecl kSettingsOption = {
    "--settings", "FILE",
    "the laboratory's settings (TOML); default: the settings file\n"
    "of this user ($VANTORA_SETTINGS, else ~/.config/vantora/lab.toml),\n"
    "and the defaults where there is none",
    true};
const OptionDecl kRulesOption = {"--rules", "NAME=VALUE",
                                 "a reference rule instead of the laboratory's, e.g. albumin=2016\n"
                                 "or \"kappa=6.6 igg_index=0.85\"; may be given more than once;\n"
                                 "'vantora-cli rules' lists them",
                                 true};

namespace {

// The input options of every command that reads cases, declared once for all of them.
const OptionDecl kInputOptions[] = {
    {"--sep", "';'|','|tab", "the separator between cells, instead of the header's", true},
    {"--decimal", "comma|point",
     "the decimal separator of numbers; default: comma with ';',\npoint otherwise", true},
    {"--map", "FILE", "the lab's column names mapped to field names", true},
};

// Help lines of options: the option and its value in a column of 25, its help beside it.
void AppendOptionHelp(const OptionDecl& o, std::string* out) {
  // For --map with value FILE the head is "  --map FILE", 12 characters, padded to 25; a head of
  // 25 or more puts the help on the next line, indented 25.
  std::string head = "  " + std::string(o.name);
  if (!o.value.empty()) head += " " + std::string(o.value);
  std::string_view help = o.help;
  bool first = true;
  // The loop runs at least once, so an option with empty help still gets its own line, and a help
  // ending in a newline gets no blank line after it.
  while (!help.empty() || first) {
    const std::size_t end = help.find('\n');
    const std::string_view line = help.substr(0, end);
    std::string left = first ? head : "";
    if (left.size() < 25)
      left.resize(25, ' ');
    else
      left += "\n" + std::string(25, ' ');
    *out += left + std::string(line) + "\n";
    // Without a further newline the whole rest is consumed and the loop ends; otherwise the
    // newline itself is skipped.
    help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
    first = false;
  }
}

// Takes the value of an input option; false with *error saying why it is no value of it.
bool TakeInputOption(std::string_view name, const std::string& value, InputOptions* input,
                     std::string* error) {
  // Only the three input option names are handled; any other name sets no error and so succeeds.
  if (name == "--sep") {
    if (value == ";" || value == "semicolon")
      input->dialect.separator = ';';
    else if (value == "," || value == "comma")
      input->dialect.separator = ',';
    else if (value == "tab" || value == "\t")
      input->dialect.separator = '\t';
    else
      *error = "--sep takes ';', ',' or tab, not '" + value + "'.";
  } else if (name == "--decimal") {
    if (value == "comma" || value == ",")
      input->dialect.decimal = ',';
    else if (value == "point" || value == ".")
      input->dialect.decimal = '.';
    else
      *error = "--decimal takes comma or point, not '" + value + "'.";
  } else if (name == "--map") {
    if (value.empty()) *error = "--map needs a file.";
    input->map_file = value;
  }
  // Success is judged by *error staying empty, so the caller must pass an empty string, as
  // ReadCommandLine does with a fresh one per argument.
  return error->empty();
}

// The declared option `arg` names (also as "--name=value" when it is joined); *value gets a
// joined value.
const OptionDecl* FindOption(const CommandDecl& decl, const std::string& arg, std::string* value,
                             bool* joined_value) {
  // An exact name matches with its value still to come; a joined option also matches "name=value",
  // so "--sep=," yields "," and "--sep=" yields an empty joined value.
  auto match = [&](const OptionDecl& o) {
    if (arg == o.name) return true;
    if (!o.joined || !arg.starts_with(std::string(o.name) + "=")) return false;
    *value = arg.substr(o.name.size() + 1);
    *joined_value = true;
    return true;
  };
  // The command's own options are searched before the shared input options, so a command declaring
  // the same name takes precedence.
  for (const OptionDecl& o : decl.options)
    if (match(o)) return &o;
  if (decl.reads_cases)
    for (const OptionDecl& o : kInputOptions)
      if (match(o)) return &o;
  return nullptr;
}

// A pointer into the shared table, compared by address, is what marks an option as one of the
// input options.
bool IsInputOption(const OptionDecl* o) {
  return o >= std::begin(kInputOptions) && o < std::end(kInputOptions);
}

}  // namespace

// given holds only the last value per option, because each later occurrence overwrites it.
std::string CommandLine::Value(std::string_view option, std::string fallback) const {
  const auto it = given.find(option);
  return it == given.end() ? fallback : it->second;
}

// Every occurrence is kept, in command-line order, which is what lets repeated --rules accumulate.
std::vector<std::string> CommandLine::Values(std::string_view option) const {
  std::vector<std::string> values;
  for (const auto& [name, value] : in_order)
    if (name == option) values.push_back(value);
  return values;
}

std::string HelpText(const CommandDecl& decl) {
  std::vector<std::string> words;
  for (const OptionDecl& o : decl.options)
    words.push_back("[" + std::string(o.name) + (o.value.empty() ? "" : " ") +
                    std::string(o.value) + "]");
  // These fixed words must stay in step with the names and values in kInputOptions.
  if (decl.reads_cases) words.insert(words.end(), {"[--sep S]", "[--decimal D]", "[--map FILE]"});
  words.emplace_back(decl.operands);
  // The usage line wraps under the command's first word, within the width of the help.
  const std::string head = "Usage: vantora-cli " + std::string(decl.name);
  std::string text = head, line = head;
  for (const std::string& w : words) {
    // A word that would push the line past 90 characters starts a new line indented by the width
    // of "Usage: vantora-cli NAME".
    if (line.size() + 1 + w.size() > 90) {
      text += "\n" + std::string(head.size(), ' ');
      line = std::string(head.size(), ' ');
    }
    text += " " + w;
    line += " " + w;
  }
  text += "\n\n" + std::string(decl.about);
  // A blank line separates the about text from the option help when there is any.
  if (!decl.options.empty() || decl.reads_cases) text += "\n";
  for (const OptionDecl& o : decl.options) AppendOptionHelp(o, &text);
  if (decl.reads_cases)
    for (const OptionDecl& o : kInputOptions) AppendOptionHelp(o, &text);
  return text + std::string(decl.more);
}

// Always returns 1, so callers can return its result as the exit status.
int UsageError(const CommandDecl& decl, const std::string& message) {
  std::fprintf(stderr, "vantora-cli %s: %s %s\n", std::string(decl.name).c_str(), message.c_str(),
               std::string(decl.try_help).c_str());
  return 1;
}

// A missing final period is added; stdout is flushed first so earlier output appears before the
// message when both share a terminal.
int Fail(const CommandDecl& decl, std::string message, int status) {
  if (!message.empty() && message.back() != '.') message += '.';
  std::cout.flush();
  std::fprintf(stderr, "vantora-cli %s: %s\n", std::string(decl.name).c_str(), message.c_str());
  return status;
}

// A null result means stop: *exit is 0 after --help and 1 after a usage error, so the caller tells
// them apart by *exit.
std::optional<CommandLine> ReadCommandLine(const CommandDecl& decl, const Args& args, int* exit) {
  CommandLine line;
  *exit = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value, error;
    bool joined_value = false;
    // Help is checked before option lookup, but an error in an earlier argument already returned,
    // so help only wins if everything before it parsed.
    if (a == "--help" || a == "-h") {
      std::fputs(HelpText(decl).c_str(), stdout);
      *exit = 0;
      return std::nullopt;
    }
    if (const OptionDecl* o = FindOption(decl, a, &value, &joined_value)) {
      // A value that is not joined is taken from the next argument as it stands, even if that
      // argument begins with '-'.
      if (!o->value.empty() && !joined_value) {
        if (i + 1 >= args.size()) {
          // The input options have always said it without quotes.
          UsageError(decl, (o->joined ? a : "'" + a + "'") + " needs a value.");
          return std::nullopt;
        }
        value = args[++i];
      }
      if (IsInputOption(o) && !TakeInputOption(o->name, value, &line.input, &error)) {
        UsageError(decl, error);
        return std::nullopt;
      }
      line.given[std::string(o->name)] = value;
      line.in_order.emplace_back(std::string(o->name), value);
    } else if (a.size() > 1 && a[0] == '-') {
      UsageError(decl, "unknown option '" + a + "'.");
      return std::nullopt;
    } else if (line.operands.size() >= decl.max_operands) {
      UsageError(decl, std::string(decl.too_many));
      return std::nullopt;
    } else {
      line.operands.push_back(a);
    }
  }
  return line;
}

// The base is built without a buffer because buf_ does not exist yet; rdbuf attaches it once it
// does.
PrefixedErr::PrefixedErr(std::string prefix) : std::ostream(nullptr) {
  buf_.prefix = std::move(prefix);
  rdbuf(&buf_);
}

// With no buffer area set, every character arrives here: characters collect in line, and a newline
// writes the prefixed line to stderr after flushing stdout.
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

// An empty name or "-" means standard input; the caller's ifstream holds any file that is opened.
std::istream* OpenInput(const std::string& name, std::ifstream& file) {
  if (name.empty() || name == "-") return &std::cin;
  // A folder opens, but reads as an empty input; it is no input at all.
  std::error_code ec;
  // A failing check sets ec instead of throwing and yields false, leaving the open below to fail.
  if (std::filesystem::is_directory(name, ec)) return nullptr;
  file.open(name, std::ios::binary);
  return file ? &file : nullptr;
}

CaseInput::CaseInput(const CommandDecl& decl, const CommandLine& line)
    : input_(line.input), notes_("vantora-cli " + std::string(decl.name) + ": ") {}

std::unique_ptr<CaseInput> CaseInput::Open(const CommandDecl& decl, const CommandLine& line,
                                           const std::string& file, int* exit,
                                           bool header_error_as_sentence) {
  // Built on the heap and handed out by pointer, so in_ may point at its own file_ and the reader
  // gets the address of notes_ without either ever moving.
  std::unique_ptr<CaseInput> cases(new CaseInput(decl, line));
  *exit = 1;
  // The map, if one is named, is loaded before the input is opened, so a bad map fails with status
  // 1 before any read.
  if (!cases->input_.map_file.empty()) {
    Result<ColumnMap> loaded = ColumnMap::Load(cases->input_.map_file);
    if (!loaded.ok()) return Fail(decl, loaded.error().message, 1), nullptr;
    cases->input_.map = std::move(loaded).value();
  }
  cases->in_ = OpenInput(file, cases->file_);
  if (!cases->in_) return Fail(decl, "cannot open '" + file + "' for reading.", 1), nullptr;
  CsvReadOptions read;
  read.dialect = cases->input_.dialect;
  read.map = cases->input_.map_file.empty() ? nullptr : &cases->input_.map;
  read.notes = &cases->notes_;
  read.options_in_hints = true;
  cases->reader_ = std::make_unique<CaseCsvReader>(*cases->in_, read);
  // A header error gives status 2: either as a sentence through Fail, or as a prefixed note line,
  // as rejected rows are reported.
  if (Status s = cases->reader_->ReadHeader(); !s.ok()) {
    *exit = 2;
    if (header_error_as_sentence) return Fail(decl, s.error().message, 2), nullptr;
    cases->notes_ << s.error().message << '\n';
    return nullptr;
  }
  return cases;
}

// rows counts every row read, rejected those the reader refused, and cases those the handler
// accepted; if row 2 is rejected, the next call passes 3 as its row number.
Result<CaseCount> CaseInput::ForEach(const Handler& handle) {
  CaseCount count;
  Record r;
  std::string error;
  for (;;) {
    const CaseCsvReader::Next next = reader_->ReadCase(&r, &error);
    if (next == CaseCsvReader::Next::kEnd) return count;
    ++count.rows;
    if (next == CaseCsvReader::Next::kError) {
      notes_ << error << '\n';
      ++count.rejected;
      continue;
    }
    // The first handler failure ends the loop with that error, and later rows are not read.
    if (Status s = handle(r, reader_->line(), count.rows); !s.ok()) return s.error();
    ++count.cases;
  }
}

// Reads exactly one case; a bad first row is an error here rather than a note, and an input
// holding only its header is an error too.
Result<Record> CaseInput::First() {
  Record r;
  std::string error;
  switch (reader_->ReadCase(&r, &error)) {
    case CaseCsvReader::Next::kCase:
      return r;
    case CaseCsvReader::Next::kError:
      return Error{ErrorCode::kInvalidInput, error};
    case CaseCsvReader::Next::kEnd:
      break;
  }
  return Error{ErrorCode::kInvalidInput, "the input holds no case, only its header."};
}

// Count(1, "case", "cases") gives "1 case" and Count(0, ...) gives "0 cases".
std::string Count(std::size_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::filesystem::path SettingsFileOf(const CommandLine& line) {
  return line.Has("--settings") ? std::filesystem::path(line.Value("--settings"))
                                : DefaultSettingsPath();
}

// An explicit but empty --settings is refused rather than read as meaning the defaults.
Result<LabSettings> LoadLabSettings(const CommandLine& line) {
  if (line.Has("--settings") && line.Value("--settings").empty())
    return Error{ErrorCode::kInvalidInput, "--settings needs the name of a settings file."};
  const std::filesystem::path file = SettingsFileOf(line);
  // An empty path, when there is neither an option nor a default file, means the built-in
  // defaults.
  if (file.empty()) return DefaultLabSettings();
  // A file named on purpose, by --settings or $VANTORA_SETTINGS, must be there: a report must not
  // go out under the defaults because of a typing error. The user's usual file may be missing.
  const bool named = line.Has("--settings") || SettingsNamedByEnvironment();
  return ReadLabSettings(file, /*missing_ok=*/!named);
}

void GuardSettings(const CommandLine& line, const LabSettings& lab, OutputGuard& guard) {
  // Each file the report was made from is registered with the guard, the settings file and the
  // logo each only when set.
  if (const std::filesystem::path file = SettingsFileOf(line); !file.empty())
    guard.AddInput(file.string(), "the settings file");
  if (!lab.logo.empty()) guard.AddInput(lab.logo.string(), "the laboratory's logo");
}

Status ApplyRulesOptions(const CommandDecl& decl, const CommandLine& line, RuleSet* rules) {
  // Each option over the ones before, as a later option goes over an earlier one.
  Result<RuleSet> applied = *rules;
  for (const std::string& value : line.Values("--rules")) {
    if (TrimSpace(value).empty())
      return Error{ErrorCode::kInvalidInput,
                   "--rules needs NAME=VALUE, e.g. albumin=2016; 'vantora-cli rules' lists them."};
    applied = ParseRuleSetText(value, applied.value());
    if (!applied.ok())
      return Error{ErrorCode::kInvalidInput, "--rules: " + applied.error().message + "."};
  }
  const RuleSet defaults;
  // Kinds that the options changed can get a note on stderr naming the new rule and the
  // laboratory's rule it replaces.
  for (RuleKind kind : DifferingKinds(*rules, applied.value()))
    if (&rules->Of(kind) != &defaults.Of(kind))
      std::fprintf(stderr, "vantora-cli %s: note: --rules %s in place of the laboratory's %s.\n",
                   std::string(decl.name).c_str(), RuleKey(applied.value().Of(kind), false).c_str(),
                   RuleKey(rules->Of(kind), false).c_str());
  *rules = applied.value();
  return OkStatus();
}

}  // namespace vantora::cli
