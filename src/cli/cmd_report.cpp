// vantora-cli report: the printable HTML report of CSV cases, one A4 page per case.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/case_csv.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "core/text.h"
#include "report/html_report.h"

namespace vantora::cli {

namespace {

const CommandDecl kReport = {
    .name = "report",
    .operands = "[FILE|-]",
    .max_operands = 1,
    .too_many = "only one input file, please.",
    .options = {{"-o", "OUT.html", "write the report to OUT.html ('-' or none: standard output)"},
                {"--kappa-cutoff", "X",
                 "cut-off of the kappa index (default 6.1; 5.8 to 6.6 are in use)"}},
    .reads_cases = true,
    .about =
        "Reads cases as CSV from FILE (or standard input for '-' or no FILE), evaluates each one\n"
        "as 'eval' does and writes one printable HTML document with an A4 page per case: the\n"
        "entered values, quotients with their limits, the albumin verdict, intrathecal fractions,\n"
        "FLC-kappa limit and index, antibody indices with their flags, the interpretation summary\n"
        "with its sources, and the Ig and FLC-kappa diagrams. Open it in a browser and print it.\n",
    .more =
        "\n"
        "OUT.html is complete or absent: the report is written to a temporary file in the same\n"
        "folder and renamed into place when complete (a FIFO or a device is written into as it\n"
        "is). An OUT.html that is the input file (also through another name or link) or an\n"
        "existing archive (an SQLite file such as ITEM.DB) is refused.\n"
        "\n"
        "The input is the CSV of 'eval' (see 'vantora-cli eval --help'). A bad row is reported on\n"
        "standard error with its line and column and skipped. Exit status: 0 all rows reported,\n"
        "2 some input rejected or no case at all, 1 usage or file error.\n",
    .try_help = "Try 'vantora-cli report --help'.",
};

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return "";
  char buf[16];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d", &local) ? buf : "";
}

// The report of a run, opened with the first good case, so that an input without one leaves no
// file behind; it takes its name only when complete.
class Report {
 public:
  Report(std::string out_path, ReportOptions options)
      : out_path_(std::move(out_path)), options_(std::move(options)) {}
  bool to_stdout() const { return out_path_.empty() || out_path_ == "-"; }
  bool empty() const { return !writer_; }

  Status Add(Record& r) {
    if (!writer_) {
      if (!to_stdout()) {
        Result<OutputFile> created = OutputFile::Create(out_path_);
        if (!created.ok()) return created.error();
        file_.emplace(std::move(created).value());
      }
      writer_ = std::make_unique<ReportWriter>(to_stdout() ? std::cout : file_->stream(), options_);
    }
    EvaluateCase(r);
    writer_->AddCase(r);
    return OkStatus();
  }

  Status Finish() {
    Status finished = writer_->Finish();
    // Commit gives the system's reason when writing failed, and then leaves the name alone.
    if (!to_stdout()) return file_->Commit();
    if (finished.ok() && !std::cout.flush())
      return Error{ErrorCode::kIo, "writing the report to standard output failed"};
    return finished;
  }

 private:
  std::string out_path_;
  ReportOptions options_;
  std::optional<OutputFile> file_;
  std::unique_ptr<ReportWriter> writer_;
};

}  // namespace

int RunReport(const Args& args) {
  int exit = 1;
  const std::optional<CommandLine> line = ReadCommandLine(kReport, args, &exit);
  if (!line) return exit;
  const std::string file = line->operands.empty() ? "" : line->operands[0];
  ReportOptions options;
  if (line->Has("--kappa-cutoff")) {
    const std::string value = line->Value("--kappa-cutoff");
    const std::optional<double> cutoff = ParseDecimal(value, '.');
    if (!cutoff || !(*cutoff > 0) || !std::isfinite(*cutoff)) {
      return UsageError(
          kReport,
          "the kappa index cut-off must be a number above 0, like 6.1, not '" + value + "'.");
    }
    options.interpretation.kappa_index_cutoff = *cutoff;
  }
  options.printed_on = Today();
  Report report(line->Value("-o"), options);

  // Refused before the input is read, so nothing is written at all.
  OutputGuard guard;
  guard.AddInput(file);
  if (!line->input.map_file.empty()) guard.AddInput(line->input.map_file, "the column map");
  if (!report.to_stdout()) {
    if (Status s = guard.Claim(line->Value("-o"), "the report"); !s.ok())
      return Fail(kReport, s.error().message, 1);
  }
  std::unique_ptr<CaseInput> cases = CaseInput::Open(kReport, *line, file, &exit);
  if (!cases) return exit;
  const Result<CaseCount> count =
      cases->ForEach([&](Record& r, std::size_t, std::size_t) { return report.Add(r); });
  if (!count.ok()) return Fail(kReport, count.error().message, 1);
  if (report.empty()) return Fail(kReport, "the input holds no usable case; nothing written.", 2);
  if (Status s = report.Finish(); !s.ok()) return Fail(kReport, s.error().message, 1);
  return count.value().rejected ? 2 : 0;
}

}  // namespace vantora::cli
