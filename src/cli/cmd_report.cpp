// vantora-cli report: the printable report of CSV cases as HTML (each case on its own A4 page) and
// as a PDF the laboratory can sign, with the laboratory's settings in the header and beside the
// values.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_store.h"
#include "archive/report_steps.h"
#include "cli/archive_actions.h"
#include "cli/args.h"
#include "cli/case_csv.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "core/record.h"
#include "core/text.h"
#include "report/html_report.h"
#include "report/pdf_report.h"
#include "report/report_model.h"
#include "settings/lab_settings.h"

namespace vantora::cli {

namespace {

const CommandDecl kReport = {
    .name = "report",
    .operands = "[FILE|-] | --archive LOCATION CASE_NUMBER...",
    .max_operands = std::numeric_limits<std::size_t>::max(),
    .too_many = "",
    .options = {{"-o", "OUT.html", "write the HTML report to OUT.html ('-': standard output)"},
                {"--pdf", "OUT.pdf",
                 "write the report as PDF to OUT.pdf ('-': standard output);\n"
                 "without -o only the PDF is written",
                 true},
                {"--settings", "FILE",
                 "the laboratory's settings (TOML); default: the settings file\n"
                 "of this user ($VANTORA_SETTINGS, else ~/.config/vantora/lab.toml),\n"
                 "and the defaults where there is none",
                 true},
                {"--archive", "LOCATION",
                 "report the archived cases of the archive at LOCATION whose case\n"
                 "numbers follow, as the archive holds them: with their signatures\n"
                 "and, for an amendment, the report it replaces"},
                {"--kappa-cutoff", "X",
                 "cut-off of the kappa index outside the table of rules; it replaces\n"
                 "the rules' cut-off and the report names it as given"},
                kRulesOption},
    .reads_cases = true,
    .about =
        "Reads cases as CSV from FILE (or standard input for '-' or no FILE), evaluates each one\n"
        "as 'eval' does and writes the report of each case: the laboratory and the patient, the\n"
        "sample and the request, cells, protein, lactate, erythrocytes and the IgG index with\n"
        "the laboratory's reference intervals, quotients with their limits, the albumin verdict,\n"
        "intrathecal fractions, FLC-kappa limit and index, antibody indices with their flags, the\n"
        "interpretation summary with its sources, the oligoclonal bands, the comment, the method\n"
        "notes, the validation and the status (a DRAFT banner until the report is released),\n"
        "and the Ig and FLC-kappa diagrams.\n"
        "\n"
        "A report is validated and released in the program, which records who did each step and\n"
        "when: the signed report of an archived case is printed with --archive. The report steps\n"
        "a CSV row gives (REPORT_STATUS, VALIDATED_BY/AT, RELEASED_BY/AT, VERSION, AMENDS_ID) are\n"
        "not printed as signatures, for a file cannot show that its values are the ones signed:\n"
        "such a case is reported as a draft, and a note says so.\n"
        "\n"
        "The HTML report (-o, or standard output when neither -o nor --pdf is given) begins each\n"
        "case on an A4 page of its own (a case with many findings goes on over a second): open it\n"
        "in a browser and print it. The PDF report (--pdf) is made by the\n"
        "program itself: A4, the laboratory and the patient on every page, 'page x of y' in the\n"
        "footer, each case on a new page and on as many pages as it needs.\n",
    .more =
        "\n"
        "Each report is complete or absent: it is written to a temporary file in the same folder\n"
        "and renamed into place when complete (a FIFO or a device is written into as it is). A\n"
        "report that is the input file (also through another name or link), the settings file,\n"
        "the other report or an existing archive (an SQLite file such as ITEM.DB) is refused.\n"
        "\n"
        "The input is the CSV of 'eval' (see 'vantora-cli eval --help'). A bad row is reported on\n"
        "standard error with its line and column and skipped. With --archive, a case number the\n"
        "archive does not hold as an archived case, or a damaged case, is named and left out.\n"
        "Exit status: 0 all rows or cases reported, 2 some input rejected or left out or no case\n"
        "at all, 1 usage, settings, archive or file error.\n",
    .try_help = "Try 'vantora-cli report --help'.",
};

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return "";
  char buf[16];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d", &local) ? buf : "";
}

// One output of a run: a file (complete or absent) or standard output.
struct Output {
  std::string path;  // empty: not written; "-": standard output
  std::optional<OutputFile> file;

  bool wanted() const { return !path.empty(); }
  bool to_stdout() const { return path == "-"; }
  Result<std::ostream*> Open() {
    if (to_stdout()) return &std::cout;
    Result<OutputFile> created = OutputFile::Create(path);
    if (!created.ok()) return created.error();
    file.emplace(std::move(created).value());
    return &file->stream();
  }
  // Commit gives the system's reason when writing failed, and then leaves the name alone.
  Status Commit() {
    if (!to_stdout()) return file->Commit();
    if (!std::cout.flush())
      return Error{ErrorCode::kIo, "writing the report to standard output failed"};
    return OkStatus();
  }
};

// The reports of a run, opened with the first good case, so that an input without one leaves no
// file behind; each takes its name only when both are complete.
class Report {
 public:
  Report(std::string html_path, std::string pdf_path, ReportOptions options)
      : options_(std::move(options)) {
    html_.path = std::move(html_path);
    pdf_.path = std::move(pdf_path);
  }
  bool empty() const { return !started_; }
  // Cases with letters the PDF's fonts lack.
  std::size_t cases_missing_letters() const {
    return pdf_writer_ ? pdf_writer_->cases_missing_letters() : 0;
  }
  // Cases of a file printed as drafts without the report steps the file gave them.
  std::size_t unsigned_cases() const { return unsigned_cases_; }

  // A case of a file: evaluated as eval does, and a draft whatever the file says of its report.
  Status AddFromFile(Record& r) {
    EvaluateCase(r, options_.lab.rules);
    if (!SignOffFields(r).empty()) {
      DropSignOff(r);
      ++unsigned_cases_;
    }
    return Add(r);
  }

  // A case as the archive holds it (evaluated when it was stored), with its report steps.
  Status Add(const Record& r, std::string_view amends = {}) {
    if (!started_) {
      started_ = true;
      if (html_.wanted()) {
        Result<std::ostream*> out = html_.Open();
        if (!out.ok()) return out.error();
        html_writer_ = std::make_unique<ReportWriter>(*out.value(), options_);
      }
      if (pdf_.wanted()) {
        Result<std::ostream*> out = pdf_.Open();
        if (!out.ok()) return out.error();
        pdf_writer_ = std::make_unique<PdfReportWriter>(*out.value(), options_);
      }
    }
    if (html_writer_) html_writer_->AddCase(r, amends);
    if (!pdf_writer_) return OkStatus();
    Status added = pdf_writer_->AddCase(r, amends);
    // A file that took no more bytes: its commit says why (no space left, file too large).
    if (!added.ok() && added.error().code == ErrorCode::kIo && !pdf_.to_stdout())
      if (Status committed = pdf_.file->Commit(); !committed.ok()) return committed;
    return added;
  }

  Status Finish() {
    Status html = html_writer_ ? html_writer_->Finish() : OkStatus();
    Status pdf = pdf_writer_ ? pdf_writer_->Finish() : OkStatus();
    // A report whose writing failed says why through its commit; the other is not put in place.
    for (auto [output, status] : {std::pair{&html_, &html}, std::pair{&pdf_, &pdf}}) {
      if (!output->wanted() || status->ok()) continue;
      if (output->to_stdout()) return *status;
      if (Status committed = output->file->Commit(); !committed.ok()) return committed;
      return *status;
    }
    for (Output* output : {&html_, &pdf_})
      if (output->wanted())
        if (Status s = output->Commit(); !s.ok()) return s;
    return OkStatus();
  }

 private:
  ReportOptions options_;
  Output html_, pdf_;
  bool started_ = false;
  std::unique_ptr<ReportWriter> html_writer_;
  std::unique_ptr<PdfReportWriter> pdf_writer_;
  std::size_t unsigned_cases_ = 0;
};

// Where the reports go: without -o and --pdf the HTML goes to standard output; with only
// --pdf, only the PDF. An empty name: that report is not wanted.
struct Targets {
  std::string html;
  std::string pdf;
};

Result<Targets> ReadTargets(const CommandLine& line) {
  const auto usage = [](std::string text) { return Error{ErrorCode::kInvalidInput, text}; };
  Targets t;
  if (line.Has("-o") || !line.Has("--pdf")) t.html = line.Value("-o", "-");
  t.pdf = line.Value("--pdf");
  if (line.Has("-o") && t.html.empty())
    return usage("-o needs a file name, or '-' for standard output.");
  if (line.Has("--pdf") && t.pdf.empty())
    return usage("--pdf needs a file name, or '-' for standard output.");
  if (t.html == "-" && t.pdf == "-")
    return usage(
        "the HTML and the PDF report cannot both go to standard output; name a file for one of "
        "them.");
  return t;
}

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
    // The index is printed with two decimals: a cut-off below 0.01 would print as 0.00.
    if (!cutoff || !(*cutoff >= 0.01 && *cutoff <= 1000)) {
      return UsageError(kReport,
                        "the kappa index cut-off must be a number from 0.01 to 1000, like 6.1, "
                        "not '" +
                            value + "'.");
    }
    options.interpretation.kappa_index_cutoff = *cutoff;
  }
  options.printed_on = Today();
  const bool from_archive = line->Has("--archive");
  const std::string location = line->Value("--archive");
  std::vector<std::int32_t> numbers;
  if (from_archive) {
    if (location.empty()) return UsageError(kReport, "--archive needs the archive's location.");
    if (line->operands.empty())
      return UsageError(kReport, "name the case numbers to report after --archive LOCATION.");
    for (const char* option : {"--sep", "--decimal", "--map"})
      if (line->Has(option))
        return UsageError(kReport, std::string(option) + " is for CSV input, not for --archive.");
    Result<std::vector<std::int32_t>> named = CaseNumbersOf(line->operands);
    if (!named.ok()) return UsageError(kReport, named.error().message);
    numbers = std::move(named).value();
  } else if (line->operands.size() > 1) {
    return UsageError(kReport, "only one input file, please.");
  }
  const Result<Targets> targets = ReadTargets(*line);
  if (!targets.ok()) return UsageError(kReport, targets.error().message);
  const std::string& html_path = targets.value().html;
  const std::string& pdf_path = targets.value().pdf;

  // The laboratory's settings: the file named, else this user's file when there is one.
  Result<LabSettings> lab = LoadLabSettings(*line);
  if (!lab.ok()) return Fail(kReport, lab.error().message, 1);
  options.lab = std::move(lab).value();

  // Refused before the input is read, so nothing is written at all.
  OutputGuard guard;
  if (from_archive) {
    if (!ArchiveStore::IsServerLocation(location)) guard.AddInput(location, "the archive file");
  } else {
    guard.AddInput(file);
  }
  if (!line->input.map_file.empty()) guard.AddInput(line->input.map_file, "the column map");
  GuardSettings(*line, options.lab, guard);
  for (const auto& [path, what] :
       {std::pair{&html_path, "the report"}, std::pair{&pdf_path, "the PDF report"}}) {
    if (path->empty() || *path == "-") continue;
    if (Status s = guard.Claim(*path, what); !s.ok()) return Fail(kReport, s.error().message, 1);
  }
  if (Status s = ApplyRulesOptions(kReport, *line, &options.lab.rules); !s.ok())
    return UsageError(kReport, s.error().message);
  Report report(html_path, pdf_path, options);

  bool left_out = false;
  if (from_archive) {
    Result<std::unique_ptr<ArchiveStore>> store =
        ArchiveStore::Open(location, ArchiveStore::Access::kReadOnly);
    if (!store.ok()) return Fail(kReport, store.error().message, 1);
    Result<ArchivedCases> found = FindArchivedCases(*store.value(), numbers);
    if (!found.ok()) return Fail(kReport, found.error().message, 1);
    for (std::int32_t n : numbers) {
      const Record* r = found.value().Find(n);
      if (!r) {
        Fail(kReport,
             found.value().IsDamaged(n)
                 ? "case " + std::to_string(n) +
                       " is damaged: its stored values do not match their checksum; it is left out"
                 : store.value()->name() + " holds no archived case number " + std::to_string(n),
             2);
        left_out = true;
        continue;
      }
      // The banner of an amendment names the report it replaces as the archive keeps it; one
      // that is damaged or gone is not quoted, and the user learns why the banner says less.
      std::string amends;
      if (!r->IsNull(FieldIndex("AMENDS_ID"))) {
        const std::int32_t id = r->Int(FieldIndex("AMENDS_ID"));
        const auto replaced = found.value().replaced.find(id);
        if (replaced != found.value().replaced.end()) {
          amends = ReplacedReportText(replaced->second);
        } else {
          Fail(kReport,
               "case " + std::to_string(n) + " amends the report with ID " + std::to_string(id) +
                   ", which is " +
                   (found.value().damaged_replaced.count(id)
                        ? "damaged (its stored values do not match their checksum)"
                        : "not in the archive") +
                   "; the banner names the version replaced only",
               2);
          left_out = true;
        }
      }
      if (Status s = report.Add(*r, amends); !s.ok()) return Fail(kReport, s.error().message, 1);
    }
    if (report.empty()) return Fail(kReport, "no case to report; nothing written.", 2);
  } else {
    std::unique_ptr<CaseInput> cases = CaseInput::Open(kReport, *line, file, &exit);
    if (!cases) return exit;
    const Result<CaseCount> count =
        cases->ForEach([&](Record& r, std::size_t, std::size_t) { return report.AddFromFile(r); });
    if (!count.ok()) return Fail(kReport, count.error().message, 1);
    if (report.empty()) return Fail(kReport, "the input holds no usable case; nothing written.", 2);
    left_out = count.value().rejected > 0;
  }
  if (Status s = report.Finish(); !s.ok()) return Fail(kReport, s.error().message, 1);
  if (const std::size_t n = report.cases_missing_letters(); n > 0)
    std::fprintf(stderr,
                 "vantora-cli report: note: %s letters that no installed font has; they print "
                 "as boxes in the PDF (install a font that has them, e.g. fonts-noto-cjk for "
                 "Chinese, Japanese and Korean).\n",
                 Count(n, "case holds", "cases hold").c_str());
  if (const std::size_t n = report.unsigned_cases(); n > 0)
    std::fprintf(stderr,
                 "vantora-cli report: note: %s report steps (REPORT_STATUS, signatures, VERSION, "
                 "AMENDS_ID) that a file cannot vouch for; reported as %s. A report is signed "
                 "in the program; its signed report comes from the archive: vantora-cli report "
                 "--archive LOCATION CASE_NUMBER.\n",
                 Count(n, "case gives", "cases give").c_str(), n == 1 ? "a draft" : "drafts");
  return left_out ? 2 : 0;
}

}  // namespace vantora::cli
