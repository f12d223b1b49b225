// vantora-cli: batch evaluation of CSF cases, on the same rules as the desktop program.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const vantora::cli::Args&);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"eval", vantora::cli::RunEval, "evaluate cases from CSV: quotients, limits, indices"},
    {"svg", vantora::cli::RunSvg, "the Ig or FLC-kappa diagram of a case as SVG (and PNG)"},
    {"report", vantora::cli::RunReport,
     "printable report of cases (HTML or PDF), each on its own A4 pages"},
    {"archive", vantora::cli::RunArchive,
     "an archive (file or PostgreSQL): list, add, import, export, copy, check"},
    {"hl7", vantora::cli::RunHl7, "HL7 v2.5.1 results: import, listen (MLLP), export"},
    {"fhir", vantora::cli::RunFhir, "results of archived cases as a FHIR R4 bundle"},
    {"rules", vantora::cli::RunRules, "the reference rules a laboratory can choose, with sources"},
};

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "vantora-cli: CSF protein analysis on the command line (Vantora 2)\n\n"
               "Usage: vantora-cli COMMAND [ARGS...]\n\nCommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'vantora-cli COMMAND --help' explains a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) then fails the write with "File too large", which the command
  // reports and cleans up after, instead of killing the process halfway through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(vantora::cli::Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "vantora-cli: unknown command '%s'. Try 'vantora-cli --help'.\n", argv[1]);
  return 1;
}
