// vantora-cli rules: every reference rule the laboratory can choose, with its formula and source.
#include <iostream>
#include <optional>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "core/rule_sets.h"

namespace vantora::cli {

namespace {

// With max_operands 0, any operand is refused with the too_many text. The settings and rules
// options decide which entries get the '*'.
const CommandDecl kRules = {
    .name = "rules",
    .operands = "",
    .max_operands = 0,
    .too_many = "it takes no operands.",
    .options = {kSettingsOption, kRulesOption},
    .reads_cases = false,
    .about =
        "Lists every reference rule a laboratory can choose, kind by kind: its NAME=VALUE key and\n"
        "version, the formula and the source. '*' marks the laboratory's choice (its settings\n"
        "file, with any --rules given instead); '(default)' the program's own. A case records the\n"
        "keys it was evaluated with in its RULES field; 'eval', 'svg' and 'report' take --rules.\n",
    .more = "\nExit status: 0 done, 1 usage or settings error.\n",
    .try_help = "Try --help.",
};

// "J Neurol Sci 1994: Title"; "" for a rule without a publication.
std::string SourceLine(const RuleSource& s) {
  // A source with neither journal nor year counts as none even when it has a title, and PrintRules
  // prints "none cited".
  if (s.journal.empty() && s.year == 0) return "";
  std::string line(s.journal);
  // The space goes in only after a journal. A year alone gives "1994"; a journal with year 0 gives
  // the journal only.
  if (s.year > 0) line += (line.empty() ? "" : " ") + std::to_string(s.year);
  // With year 0 and a journal, the title follows the journal directly: "J Neurol Sci: Title".
  if (!s.title.empty()) line += ": " + std::string(s.title);
  return line;
}

// For each kind in kRuleKinds order, walks all of RuleEntries and prints the entries of that kind.
// An entry whose kind is not in kRuleKinds is never printed.
void PrintRules(std::ostream& out, const RuleSet& chosen) {
  out << "Chosen: " << RuleSetShortText(chosen) << "\n";
  for (RuleKind kind : kRuleKinds) {
    out << "\n" << RuleKindName(kind) << ": " << RuleKindTitle(kind) << "\n";
    const RuleEntry* first = nullptr;
    for (const RuleEntry& e : RuleEntries()) {
      if (e.kind != kind) continue;
      if (!first) first = &e;
      // Chosen and default are matched by address: Of must return a reference into the entries of
      // RuleEntries for '*' or "(default)" to appear, and an equal copy would not match.
      const bool is_chosen = &chosen.Of(kind) == &e;
      const bool is_default = &DefaultRuleSet().Of(kind) == &e;
      out << (is_chosen ? "* " : "  ") << RuleKey(e) << "  " << e.label
          << (is_default ? " (default)" : "") << "\n";
      out << "      " << e.formula << "\n";
      if (const std::string source = SourceLine(e.source); !source.empty())
        out << "      Source: " << source << "\n";
      else
        out << "      Source: none cited\n";
    }
  }
}

}  // namespace

int RunRules(const Args& args) {
  int exit = 1;
  const std::optional<CommandLine> line = ReadCommandLine(kRules, args, &exit);
  if (!line) return exit;
  Result<LabSettings> lab = LoadLabSettings(*line);
  if (!lab.ok()) return Fail(kRules, lab.error().message, 1);
  // A copy of the settings' rules, so --rules changes the listing only.
  RuleSet rules = lab.value().rules;
  if (Status s = ApplyRulesOptions(kRules, *line, &rules); !s.ok())
    return UsageError(kRules, s.error().message);
  PrintRules(std::cout, rules);
  // Flushing before the stream is tested lets a failed write, such as one to a closed pipe, give
  // status 1 instead of 0.
  std::cout.flush();
  if (!std::cout) return Fail(kRules, "writing the output failed.", 1);
  return 0;
}

}  // namespace vantora::cli
