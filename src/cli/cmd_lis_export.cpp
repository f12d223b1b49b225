// vantora-cli hl7 export and fhir export: the results of archived cases for the laboratory
// system, as HL7 v2.5.1 ORU^R01 messages or as one FHIR R4 bundle.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_store.h"
#include "cli/archive_actions.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "core/field_table.h"
#include "core/text.h"
#include "lis/fhir_writer.h"
#include "lis/hl7_writer.h"
#include "lis/result_set.h"
#include "settings/lab_settings.h"

namespace vantora::cli {

namespace {

// Picks the encoding in Encode. The two commands share RunExport and differ only in this value and
// in their CommandDecl.
enum class Format { kHl7, kFhir };

constexpr std::size_t kKind = FieldIndex("Satzart");
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");

// Help text of --settings, shared by the declarations of both commands.
constexpr char kSettingsHelp[] =
    "the laboratory's settings (TOML): reference intervals and the\n"
    "laboratory's name; default: the settings file of this user\n"
    "($VANTORA_SETTINGS, else ~/.config/vantora/lab.toml), and the\n"
    "defaults where there is none";

// The .more text of both commands. RunExport returns 2 when CollectCases leaves a case out or none
// is left, 1 for settings, output-claim and writing errors, and whatever ExitFor gives for archive
// errors.
constexpr char kCommonHelp[] =
    "\n"
    "LOCATION is an archive file (SQLite, such as ITEM.DB) or an archive on a PostgreSQL server\n"
    "(a postgresql:// URI or service=NAME, as for 'vantora-cli archive'); it is only read. A\n"
    "CASE_NUMBER is the number of an archived case (CSF_ITEM_ID). Each case goes out as its\n"
    "report says it: the measured values, the quotients with their limits, the intrathecal\n"
    "fractions, the IgG index, the kappa index and the antibody indices, each with its unit\n"
    "(UCUM), the laboratory's reference range and a flag (H high, L low, N normal), and the\n"
    "albumin verdict, the interpretation summary, the plausibility hints and the comment in\n"
    "words. A value that is not entered is left out. The report's status decides the results'\n"
    "status: a draft or a validated report is preliminary, a released one final, an amended one\n"
    "a correction.\n"
    "\n"
    "The output is complete or absent: it is written to a temporary file in the same folder and\n"
    "renamed into place when complete (a FIFO or a device is written into as it is). An output\n"
    "that is the archive file or the settings file is refused.\n"
    "\n"
    "Exit status: 0 every case written, 2 a case number the archive does not hold as an archived\n"
    "case, or a damaged record (each is named and left out; the others are written), or a\n"
    "damaged or foreign archive, 1 usage, settings, archive or file error.\n";

// max_operands at the largest size_t leaves the count of case numbers unbounded. RunExport itself
// requires at least the location and one number.
const CommandDecl kHl7Export = {
    .name = "hl7 export",
    .operands = "LOCATION CASE_NUMBER...",
    .max_operands = std::numeric_limits<std::size_t>::max(),
    .too_many = "",
    .options = {{"-o", "FILE", "write the messages to FILE (default, or '-': standard output)"},
                {"--settings", "FILE", kSettingsHelp, true}},
    .reads_cases = false,
    .about =
        "Writes one HL7 v2.5.1 ORU^R01 message for each case number, in the order given: the\n"
        "patient (PID), the order with the sample number and the requester (ORC, OBR), the "
        "report's\n"
        "words (NTE), one OBX per value, coded with LOINC (LN) where LOINC has the value and "
        "always\n"
        "with the program's own code (99VAN), and the CSF and serum samples (SPM). The sending\n"
        "application is VANTORA, the sending facility the laboratory's name from the settings;\n"
        "every message has a control ID of its own. The text is UTF-8 (MSH-18 UNICODE UTF-8).\n"
        "\n"
        "Segments end with a carriage return, as HL7 requires; on a terminal they are shown one a\n"
        "line instead.\n",
    .more = kCommonHelp,
    .try_help = "Try 'vantora-cli hl7 export --help'.",
};

// Same layout as for 'hl7 export'. It is reached through RunFhir after RunFhir drops the word
// "export".
const CommandDecl kFhirExport = {
    .name = "fhir export",
    .operands = "LOCATION CASE_NUMBER...",
    .max_operands = std::numeric_limits<std::size_t>::max(),
    .too_many = "",
    .options = {{"-o", "FILE", "write the bundle to FILE (default, or '-': standard output)"},
                {"--settings", "FILE", kSettingsHelp, true}},
    .reads_cases = false,
    .about =
        "Writes one FHIR R4 Bundle (type collection, JSON) that holds for each case number, in "
        "the\n"
        "order given: the Patient, a Specimen for the CSF (SNOMED CT 258450006) and one for the\n"
        "serum (119364003), one Observation per value, coded with LOINC where LOINC has the value\n"
        "and always with the program's own code system urn:vantora:csf-result, and a\n"
        "DiagnosticReport that lists them with the report's words as its conclusion. Quotients "
        "and\n"
        "indices name the Observations they are computed from (derivedFrom). Every entry has a\n"
        "fullUrl urn:uuid:..., and the resources refer to each other by it.\n",
    .more = kCommonHelp,
    .try_help = "Try 'vantora-cli fhir export --help'.",
};

// RunFhir prints this to standard error with status 1 when 'fhir' has no action, or to standard
// output with status 0 for a help word.
constexpr char kFhirHelp[] =
    "Usage: vantora-cli fhir export LOCATION CASE_NUMBER... [-o FILE] [--settings FILE]\n"
    "\n"
    "export: the results of archived cases as one FHIR R4 bundle (JSON).\n"
    "'vantora-cli fhir export --help' says more.\n";

// Where the output goes: a file (complete or absent) or standard output.
class Output {
 public:
  // Takes the -o value; RunExport passes "-" when -o is absent.
  explicit Output(std::string path) : path_(std::move(path)) {}
  // An empty path counts as standard output too, though RunExport refuses an empty -o before it
  // builds an Output.
  bool to_stdout() const { return path_.empty() || path_ == "-"; }
  const std::string& path() const { return path_; }

  // Takes the whole encoded output in one call. A path other than standard output is handed to
  // WriteOutputFile.
  Status Write(const std::string& bytes) {
    if (to_stdout()) {
      std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // The flush brings a write error to light now, while the exit status can still report it.
      if (!std::cout.flush()) return Error{ErrorCode::kIo, "writing to standard output failed"};
      return OkStatus();
    }
    return WriteOutputFile(path_, bytes);
  }

 private:
  std::string path_;
};

// The cases in the order asked for; each one missing or damaged is named (and `left_out` set).
std::vector<lis::CaseResults> CollectCases(const CommandDecl& decl, const std::string& archive,
                                           const ArchivedCases& found,
                                           const std::vector<std::int32_t>& numbers,
                                           const lis::ExportOptions& options, bool* left_out) {
  // Holds only the cases found whole, in the order of numbers; a skipped number leaves no gap.
  std::vector<lis::CaseResults> cases;
  for (std::int32_t n : numbers) {
    const std::string name = std::to_string(n);
    // Damage is tested before Find, so a damaged case gets this message and never reaches
    // CollectResults.
    if (found.IsDamaged(n)) {
      // Fail's return value is dropped and the loop goes on; RunExport turns left_out into status
      // 2 after the others are written.
      Fail(decl,
           "case " + name +
               " is damaged: its stored values do not match their checksum; it is "
               "left out",
           2);
      *left_out = true;
      continue;
    }
    const Record* record = found.Find(n);
    if (!record) {
      Fail(decl, archive + " holds no archived case number " + name, 2);
      *left_out = true;
      continue;
    }
    // Every found record is collected under the same options, so all cases share the laboratory's
    // settings and rules.
    cases.push_back(lis::CollectResults(*record, options));
  }
  return cases;
}

// Builds the whole output in memory, so Output::Write gets it in one piece. FHIR puts every case
// into one bundle; HL7 concatenates one message per case, in case order.
std::string Encode(Format format, const std::vector<lis::CaseResults>& cases,
                   const lis::ExportOptions& options, bool to_terminal) {
  if (format == Format::kFhir) return lis::WriteFhirBundle(cases);
  std::string bytes;
  lis::Hl7Options hl7;
  hl7.sending_facility = options.lab.name;
  // A carriage return alone sends the cursor back over the same line of a terminal, and every
  // segment would overwrite the one before.
  if (to_terminal) hl7.segment_end = "\n";
  // One ControlIds serves the whole loop, so each message takes the next ID from the same source.
  lis::ControlIds ids;
  for (const lis::CaseResults& c : cases) bytes += lis::WriteOruR01(c, ids.Next(), hl7);
  return bytes;
}

int RunExport(const CommandDecl& decl, Format format, const Args& args) {
  // Shared body of both commands: it reads the command line, checks the operands, loads the
  // settings, claims the output path, opens the archive read-only, collects the cases, encodes
  // them and writes them. It returns 0, 1 or 2.
  int exit = 1;
  // Whatever ReadCommandLine leaves in exit is returned when it gives no command line.
  const std::optional<CommandLine> line = ReadCommandLine(decl, args, &exit);
  if (!line) return exit;
  // Example: 'hl7 export ITEM.DB' alone has one operand and gets this usage error.
  if (line->operands.size() < 2)
    return UsageError(decl, "name the archive and at least one case number.");
  const std::string location = line->operands[0];
  // A number named twice goes out once.
  const Result<std::vector<std::int32_t>> numbers_named =
      CaseNumbersOf(std::span(line->operands).subspan(1));
  if (!numbers_named.ok()) return UsageError(decl, numbers_named.error().message);
  const std::vector<std::int32_t>& numbers = numbers_named.value();
  // Has tells an -o given with an empty value apart from an absent -o. An absent -o falls back to
  // "-" below.
  if (line->Has("-o") && line->Value("-o").empty())
    return UsageError(decl, "-o needs a file name, or '-' for standard output.");
  Output output(line->Value("-o", "-"));

  // Loaded before the guard, because GuardSettings takes the loaded settings to know which file to
  // protect.
  Result<LabSettings> lab = LoadLabSettings(*line);
  if (!lab.ok()) return Fail(decl, lab.error().message, 1);

  // Refused before the archive is opened, so nothing is written at all.
  OutputGuard guard;
  // A server location is no file on disk, so the output cannot overwrite it.
  if (!ArchiveStore::IsServerLocation(location)) guard.AddInput(location, "the archive file");
  GuardSettings(*line, lab.value(), guard);
  // Standard output has no path to claim. A claimed path that is the archive file or the settings
  // file fails here with status 1.
  if (!output.to_stdout())
    if (Status s = guard.Claim(output.path(), "the export"); !s.ok())
      return Fail(decl, s.error().message, 1);

  lis::ExportOptions options;
  // The settings are moved in; lab is not read after this.
  options.lab = std::move(lab).value();
  // A case is interpreted under the rules it records; the laboratory's choice serves one that
  // records none (see RulesOfCase).
  options.interpretation.rules = options.lab.rules;

  Result<std::unique_ptr<ArchiveStore>> store =
      ArchiveStore::Open(location, ArchiveStore::Access::kReadOnly);
  // ExitFor picks the exit status from the error instead of a fixed 1.
  if (!store.ok()) return Fail(decl, store.error().message, ExitFor(store.error()));
  // Fetches all the named cases at once. Trouble with a single case comes back inside
  // ArchivedCases and is sorted out by CollectCases.
  Result<ArchivedCases> found = FindArchivedCases(*store.value(), numbers);
  if (!found.ok()) return Fail(decl, found.error().message, ExitFor(found.error()));

  bool left_out = false;
  const std::vector<lis::CaseResults> cases =
      CollectCases(decl, store.value()->name(), found.value(), numbers, options, &left_out);
  // When every named case is left out, nothing is written, not even an empty bundle or message,
  // and the status is 2.
  if (cases.empty()) return Fail(decl, "no case to export; nothing written", 2);
  const std::string bytes =
      Encode(format, cases, options, output.to_stdout() && ::isatty(STDOUT_FILENO));
  if (Status s = output.Write(bytes); !s.ok()) return Fail(decl, s.error().message, 1);
  // Some cases written and some left out still gives 2, though the output has been written.
  return left_out ? 2 : 0;
}

}  // namespace

// Entry of 'hl7 export': the same RunExport with the HL7 declaration and format.
int RunHl7Export(const Args& args) { return RunExport(kHl7Export, Format::kHl7, args); }

// Dispatch of 'fhir'. Its only action is "export"; any other first word prints an error naming it
// and returns 1.
int RunFhir(const Args& args) {
  if (args.empty()) {
    std::fputs(kFhirHelp, stderr);
    return 1;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kFhirHelp, stdout);
    return 0;
  }
  if (args[0] == "export")
    return RunExport(kFhirExport, Format::kFhir, Args(args.begin() + 1, args.end()));
  std::fprintf(stderr, "vantora-cli fhir: unknown action '%s'. Try 'vantora-cli fhir --help'.\n",
               args[0].c_str());
  return 1;
}

}  // namespace vantora::cli
