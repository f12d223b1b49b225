// vantora-cli report: the printable HTML report of CSV cases, one A4 page per case.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "cli/case_csv.h"
#include "cli/commands.h"
#include "diagrams/box_text.h"
#include "report/html_report.h"

namespace vantora::cli {

namespace {

constexpr char kReportHelp[] =
    "Usage: vantora-cli report [FILE|-] [-o OUT.html] [--kappa-cutoff X]\n"
    "\n"
    "Reads cases as CSV from FILE (or standard input for '-' or no FILE), evaluates each one\n"
    "as 'eval' does and writes one printable HTML document with an A4 page per case: the\n"
    "entered values, quotients with their limits, the albumin verdict, intrathecal fractions,\n"
    "FLC-kappa limit and index, antibody indices with their flags, the interpretation summary\n"
    "with its sources, and the Ig and FLC-kappa diagrams. Open it in a browser and print it.\n"
    "\n"
    "  -o OUT.html        write the report to OUT.html ('-' or none: standard output)\n"
    "  --kappa-cutoff X   cut-off of the kappa index (default 6.1; 5.8 to 6.6 are in use)\n"
    "\n"
    "The input is the CSV of 'eval' (see 'vantora-cli eval --help'). A bad row is reported on\n"
    "standard error with its line and column and skipped. Exit status: 0 all rows reported,\n"
    "2 some input rejected or no case at all, 1 usage or file error.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "vantora-cli report: %s Try 'vantora-cli report --help'.\n",
               message.c_str());
  return 1;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return "";
  char buf[16];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d", &local) ? buf : "";
}

}  // namespace

int RunReport(const Args& args) {
  std::string file, out_path;
  ReportOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kReportHelp, stdout);
      return 0;
    } else if (a == "-o" || a == "--kappa-cutoff") {
      if (i + 1 >= args.size()) return Usage("'" + a + "' needs a value.");
      const std::string& value = args[++i];
      if (a == "-o") {
        out_path = value;
      } else {
        const std::optional<double> cutoff = ParseDecimal(value, NumberLocale{'.'});
        if (!cutoff || !(*cutoff > 0) || !std::isfinite(*cutoff)) {
          return Usage("the kappa index cut-off must be a number above 0, like 6.1, not '" + value +
                       "'.");
        }
        options.interpretation.kappa_index_cutoff = *cutoff;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'.");
    } else if (!file.empty()) {
      return Usage("only one input file, please.");
    } else {
      file = a;
    }
  }
  options.printed_on = Today();

  std::ifstream in_file;
  std::istream* in = OpenInput(file, in_file);
  if (!in) {
    std::fprintf(stderr, "vantora-cli report: cannot open '%s' for reading.\n", file.c_str());
    return 1;
  }

  CaseCsvReader reader(*in);
  if (Status s = reader.ReadHeader(); !s.ok()) {
    std::fprintf(stderr, "vantora-cli report: %s\n", s.error().message.c_str());
    return 2;
  }

  // The output is opened with the first good case, so that an input without one leaves no
  // file behind.
  const bool to_stdout = out_path.empty() || out_path == "-";
  std::ofstream out_file;
  std::unique_ptr<ReportWriter> writer;
  std::size_t rejected = 0;
  Record r;
  std::string error;
  for (;;) {
    const CaseCsvReader::Next next = reader.ReadCase(&r, &error);
    if (next == CaseCsvReader::Next::kEnd) break;
    if (next == CaseCsvReader::Next::kError) {
      std::fprintf(stderr, "vantora-cli report: %s\n", error.c_str());
      ++rejected;
      continue;
    }
    if (!writer) {
      if (!to_stdout) {
        out_file.open(out_path, std::ios::binary | std::ios::trunc);
        if (!out_file) {
          std::fprintf(stderr, "vantora-cli report: cannot write '%s'.\n", out_path.c_str());
          return 1;
        }
      }
      writer = std::make_unique<ReportWriter>(to_stdout ? std::cout : out_file, options);
    }
    EvaluateCase(r);
    writer->AddCase(r);
  }
  if (!writer) {
    std::fprintf(stderr, "vantora-cli report: the input holds no usable case; nothing written.\n");
    return 2;
  }
  Status finished = writer->Finish();
  if (!to_stdout) out_file.close();
  if (!finished.ok() || (!to_stdout && !out_file)) {
    std::fprintf(stderr, "vantora-cli report: writing the report to '%s' failed.\n",
                 to_stdout ? "standard output" : out_path.c_str());
    return 1;
  }
  return rejected ? 2 : 0;
}

}  // namespace vantora::cli
