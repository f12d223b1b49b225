// vantora-cli report: the printable HTML report of CSV cases, one A4 page per case.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/args.h"
#include "cli/case_csv.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "diagrams/box_text.h"
#include "report/html_report.h"

namespace vantora::cli {

namespace {

constexpr char kReportHelpUsage[] =
    "Usage: vantora-cli report [FILE|-] [-o OUT.html] [--kappa-cutoff X]\n"
    "                          [--sep S] [--decimal D] [--map FILE]\n"
    "\n"
    "Reads cases as CSV from FILE (or standard input for '-' or no FILE), evaluates each one\n"
    "as 'eval' does and writes one printable HTML document with an A4 page per case: the\n"
    "entered values, quotients with their limits, the albumin verdict, intrathecal fractions,\n"
    "FLC-kappa limit and index, antibody indices with their flags, the interpretation summary\n"
    "with its sources, and the Ig and FLC-kappa diagrams. Open it in a browser and print it.\n"
    "\n"
    "  -o OUT.html        write the report to OUT.html ('-' or none: standard output)\n"
    "  --kappa-cutoff X   cut-off of the kappa index (default 6.1; 5.8 to 6.6 are in use)\n";

constexpr char kReportHelpRest[] =
    "\n"
    "OUT.html is complete or absent: the report is written to a temporary file in the same\n"
    "folder and renamed into place when complete (a FIFO or a device is written into as it\n"
    "is). An OUT.html that is the input file (also through another name or link) or an\n"
    "existing archive (an SQLite file such as ITEM.DB) is refused.\n"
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

// Says what went wrong, as a sentence, and gives the exit status.
int Fail(std::string message, int status) {
  if (!message.empty() && message.back() != '.') message += '.';
  std::cout.flush();
  std::fprintf(stderr, "vantora-cli report: %s\n", message.c_str());
  return status;
}

}  // namespace

int RunReport(const Args& args) {
  std::string file, out_path;
  ReportOptions options;
  InputOptions input;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (a == "--help" || a == "-h") {
      std::fputs(kReportHelpUsage, stdout);
      std::fputs(kInputOptionsHelp, stdout);
      std::fputs(kReportHelpRest, stdout);
      return 0;
    } else if (const OptionRead read = ReadInputOption(args, &i, &input, &error);
               read != OptionRead::kNotMine) {
      if (read == OptionRead::kBad) return Usage(error);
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

  // Refused before the input is read, so nothing is written at all.
  const bool to_stdout = out_path.empty() || out_path == "-";
  OutputGuard guard;
  guard.AddInput(file);
  if (!input.map_file.empty()) guard.AddInput(input.map_file, "the column map");
  if (!to_stdout) {
    if (Status s = guard.Claim(out_path, "the report"); !s.ok()) return Fail(s.error().message, 1);
  }
  if (Status s = LoadMap(&input); !s.ok()) return Fail(s.error().message, 1);

  std::ifstream in_file;
  std::istream* in = OpenInput(file, in_file);
  if (!in) return Fail("cannot open '" + file + "' for reading.", 1);

  PrefixedErr notes("vantora-cli report: ");
  CaseCsvReader reader(*in, ReadOptionsOf(input, &notes));
  if (Status s = reader.ReadHeader(); !s.ok()) return Fail(s.error().message, 2);

  // The output is opened with the first good case, so that an input without one leaves no
  // file behind; it takes its name only when complete.
  std::optional<OutputFile> out_file;
  std::unique_ptr<ReportWriter> writer;
  std::size_t rejected = 0;
  Record r;
  std::string error;
  for (;;) {
    const CaseCsvReader::Next next = reader.ReadCase(&r, &error);
    if (next == CaseCsvReader::Next::kEnd) break;
    if (next == CaseCsvReader::Next::kError) {
      notes << error << '\n';
      ++rejected;
      continue;
    }
    if (!writer) {
      if (!to_stdout) {
        Result<OutputFile> created = OutputFile::Create(out_path);
        if (!created.ok()) return Fail(created.error().message, 1);
        out_file.emplace(std::move(created).value());
      }
      writer = std::make_unique<ReportWriter>(to_stdout ? std::cout : out_file->stream(), options);
    }
    EvaluateCase(r);
    writer->AddCase(r);
  }
  if (!writer) return Fail("the input holds no usable case; nothing written.", 2);
  Status finished = writer->Finish();
  // Commit gives the system's reason when writing failed, and then leaves the name alone.
  if (!to_stdout) finished = out_file->Commit();
  if (finished.ok() && to_stdout && !std::cout.flush()) {
    finished = Error{ErrorCode::kIo, "writing the report to standard output failed"};
  }
  if (!finished.ok()) return Fail(finished.error().message, 1);
  return rejected ? 2 : 0;
}

}  // namespace vantora::cli
