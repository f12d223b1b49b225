// vantora-cli eval: evaluates each CSV case as a record being stored.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/case_csv.h"
#include "cli/commands.h"

namespace vantora::cli {

namespace {

constexpr char kEvalHelp[] =
    "Usage: vantora-cli eval [--json] [FILE|-]\n"
    "\n"
    "Reads cases as CSV from FILE (or standard input for '-' or no FILE) and evaluates each one\n"
    "as the program does when a case is stored: quotients, reference limits, albumin verdict\n"
    "and the fourteen antibody indices with their flags.\n"
    "\n"
    "Input: a header row of field names (any case, e.g. ALB_C,Alb_S,IgG_C,IGG_S,AGE), then one\n"
    "case per row. '.' is the decimal point; an empty cell is an empty field. Numbers must be\n"
    "finite and not negative, integer fields (AGE 0 to 120, Cell_Count, TP...) whole numbers,\n"
    "booleans true/false, dates YYYY-MM-DD. Quotients are on the x1000 scale.\n"
    "\n"
    "Output: one row per case with all 129 fields in table order, then ALB_AGE_LIMIT (the\n"
    "upper limit of the albumin quotient for the age) and ALB_Q_ELEVATED (true when the albumin\n"
    "quotient lies above it). With --json: one JSON object per line, empty fields as null.\n"
    "\n"
    "A bad row is reported on standard error with its line and column and skipped; the other\n"
    "rows are written. Exit status: 0 all rows evaluated, 2 some input rejected, 1 usage or\n"
    "file error.\n";

}  // namespace

int RunEval(const Args& args) {
  bool json = false;
  std::string file;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kEvalHelp, stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "vantora-cli eval: unknown option '%s'. Try --help.\n", a.c_str());
      return 1;
    } else if (!file.empty()) {
      std::fprintf(stderr, "vantora-cli eval: only one input file, please.\n");
      return 1;
    } else {
      file = a;
    }
  }

  std::ifstream in_file;
  std::istream* in = &std::cin;
  if (!file.empty() && file != "-") {
    in_file.open(file, std::ios::binary);
    if (!in_file) {
      std::fprintf(stderr, "vantora-cli eval: cannot open '%s' for reading.\n", file.c_str());
      return 1;
    }
    in = &in_file;
  }

  std::ios::sync_with_stdio(false);
  // Messages go out prefixed, each right after the rows before it.
  struct PrefixedErr : std::streambuf {
    std::string line;
    int overflow(int c) override {
      if (c == '\n') {
        std::cout.flush();
        std::fprintf(stderr, "vantora-cli eval: %s\n", line.c_str());
        line.clear();
      } else if (c != EOF) {
        line += static_cast<char>(c);
      }
      return c;
    }
  } err_buf;
  std::ostream err(&err_buf);
  const EvalSummary summary = EvaluateCsv(*in, std::cout, err, json);
  if (!summary.header_ok) return 2;
  std::cout.flush();
  if (!std::cout) {
    std::fprintf(stderr, "vantora-cli eval: writing the output failed.\n");
    return 1;
  }
  return summary.rejected ? 2 : 0;
}

}  // namespace vantora::cli
