// vantora-cli archive: lists an archive, adds CSV cases to it as archived own cases, exports and
// imports all its records as CSV, and (archive_actions.h) prints a case's history, checks the
// records, copies an archive and prepares a new one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "archive/Datenmodul.h"
#include "archive/archive_store.h"
#include "archive/case_archiver.h"
#include "archive/report_steps.h"
#include "cli/archive_actions.h"
#include "cli/archive_csv.h"
#include "cli/args.h"
#include "cli/case_csv.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "settings/lab_settings.h"

namespace vantora::cli {

namespace {

namespace fs = std::filesystem;

constexpr char kArchiveHelp[] =
    "Usage: vantora-cli archive list [--json] [LOCATION]\n"
    "       vantora-cli archive add LOCATION [CSV|-]\n"
    "       vantora-cli archive export LOCATION [OUT.csv|-]\n"
    "       vantora-cli archive import LOCATION [IN.csv|-]\n"
    "       vantora-cli archive history LOCATION CASE_NUMBER\n"
    "       vantora-cli archive check LOCATION\n"
    "       vantora-cli archive copy FROM TO\n"
    "       vantora-cli archive init LOCATION\n"
    "\n"
    "LOCATION is an archive file (SQLite, ITEM.DB by default) or an archive on a PostgreSQL\n"
    "server: a postgresql:// or postgres:// URI, or service=NAME from libpq's service file.\n"
    "Passwords come from libpq's password file (~/.pgpass) or service file, never from the\n"
    "command line. Where LOCATION may be left out, VANTORA_ARCHIVE names it.\n"
    "\n"
    "list: prints every record of the archive (default $VANTORA_ARCHIVE, else ITEM.DB in the\n"
    "current folder) in\n"
    "the order they were first stored: ID, Satzart (1 archived case, 2 example, 3 working\n"
    "record), CSF_ITEM_ID, NAME and the quotients ALB_Q, IGG_Q, IGA_Q, IGM_Q, FLCK_Q (x1000).\n"
    "With --json: all fields, one JSON object per line, empty fields as null. The file is only\n"
    "read, never changed.\n"
    "\n"
    "add: appends each case of the CSV input (a file, or standard input for '-' or none; the\n"
    "same input as 'vantora-cli eval') to the archive FILE as an archived case, as \"Save to\n"
    "Archive\" does: the next case number, the default name and remarks, the full\n"
    "recalculation, and each case written to the file at once. Columns ID, Satzart and\n"
    "CSF_ITEM_ID of the input are ignored. A case comes as a draft: a REPORT_STATUS,\n"
    "signatures, VERSION and AMENDS_ID of the input are not taken, and a note says so. A\n"
    "case without a RULES column is evaluated with, and records, the laboratory's reference\n"
    "rules of this user's settings file ($VANTORA_SETTINGS, else ~/.config/vantora/lab.toml;\n"
    "the defaults without one). Prints CSF_ITEM_ID, ID and NAME of each stored case. A\n"
    "missing FILE is created. Case numbers end at 2147483647: once that one is given, 'add'\n"
    "stops with a message.\n"
    "\n"
    "export: writes every record of the archive FILE as CSV to OUT.csv (standard output for\n"
    "'-' or none): a header of all 146 field names, then one row per record in ID order, every\n"
    "kind (Satzart) included. ',' between cells, '.' as decimal point, UTF-8. Every value reads\n"
    "back exactly: numbers in their shortest exact form, dates YYYY-MM-DD, booleans true/false,\n"
    "texts quoted where needed; an empty field is an empty cell, an empty text is \"\". OUT.csv\n"
    "is replaced only when the export is complete (a FIFO or a device is written into as it\n"
    "is); an OUT.csv that is an archive file is refused. The archive is only read. (A\n"
    "spreadsheet program that opens and saves the file again may round numbers to 15 digits.)\n"
    "\n"
    "import: stores each row of an exported CSV (a file, or standard input for '-' or none) in\n"
    "the archive FILE as a new record, through the same steps as storing in the program (the\n"
    "default name and remarks, the full recalculation). The records are written in batches of\n"
    "5,000, each in one transaction: an import that is ended midway loses at most the batch\n"
    "it was writing, and importing the same input again stores the rest. Notes on a batch's\n"
    "rows come once it is written. It never changes a stored record:\n"
    "  - a row keeps its ID when the archive never used that ID (so an export imported into a\n"
    "    new file gives the same archive); otherwise, and for ID 2147483647, after which no\n"
    "    record could be stored, it is stored under the next new ID, and reported;\n"
    "  - a row that would be stored equal in every field but the ID to the record under its\n"
    "    ID, or to a record of its Satzart and case number, is there already: skipped, so\n"
    "    importing a file twice stores nothing twice;\n"
    "  - an archived case (Satzart 1) whose case number (CSF_ITEM_ID) the archive holds gets\n"
    "    the next free number, and is reported; for other kinds a held number is reported and\n"
    "    both records are kept; an example (Satzart 2) whose number the archive\n"
    "    holds is skipped, as the program writes its examples itself;\n"
    "  - a case number of 2147483647 is rejected for any Satzart but 2: no case number would\n"
    "    be left for the next case;\n"
    "  - a signed report (status validated, released or amended, signatures, a version, the\n"
    "    report it amends) comes as a draft without them, and is reported: signatures are\n"
    "    given in the program, which records each step ('copy' moves signed reports whole).\n"
    "The input needs the column Satzart: a record without a kind shows in no view of the\n"
    "program (new cases are added with 'add').\n"
    "Columns may come in any order and any subset; the header decides the dialect as for\n"
    "'vantora-cli eval'. To add new cases with new case numbers, use 'add'. A missing FILE is\n"
    "created. The last line on standard error counts what was done.\n"
    "\n"
    "history: prints every change of the records that held CASE_NUMBER: when, what (insert,\n"
    "update, delete, renumber), the version, who and on which workstation, and each changed\n"
    "field with its old and new value.\n"
    "\n"
    "check: reads every record and lists those whose stored values no longer match their\n"
    "checksum (damaged inside the file or the database), by ID and case number; of an\n"
    "archive file it also checks every table and index of the file (SQLite's integrity\n"
    "check) and says what is damaged. Exit status 2 when anything is.\n"
    "\n"
    "copy: copies every record, with its version, and the whole history from the archive FROM\n"
    "to the archive TO, between any two locations. A record keeps its ID where TO never used\n"
    "it; a record TO holds already, equal in every field, is skipped; an archived case whose\n"
    "number TO holds is reported and not copied; a damaged record is copied as it is, stays\n"
    "marked damaged in TO, and is reported (exit status 2). The messages of the laboratory\n"
    "system go with their cases (one whose case is not copied is not noted in TO, so that it\n"
    "can be sent there again). FROM is read as it is at the start: what others store meanwhile\n"
    "is left for the next copy (a FROM file holds other writers off until it is read; they\n"
    "wait, and say the archive is busy if that takes long).\n"
    "\n"
    "init: creates the tables of a new archive, or brings an older one up to date.\n"
    "\n"
    "Records of several users are written at once without harm: every record has a version,\n"
    "and a change to a record someone else changed meanwhile is refused and reported. A\n"
    "damaged file, or one that is not a Vantora archive, is reported and left untouched.\n"
    "Exit status: 0 done, 2 the archive is damaged or foreign, it holds damaged records, or some\n"
    "input rows were rejected (each is reported with its line and column and skipped), 1 usage\n"
    "or other error (the archive busy or out of reach included).\n";

// The columns of 'archive list', each field found once, when the program is compiled; the
// header row prints their names as the field table spells them.
constexpr std::size_t kListFields[] = {
    FieldIndex("ID"),    FieldIndex("Satzart"), FieldIndex("CSF_ITEM_ID"),
    FieldIndex("NAME"),  FieldIndex("ALB_Q"),   FieldIndex("IGG_Q"),
    FieldIndex("IGA_Q"), FieldIndex("IGM_Q"),   FieldIndex("FLCK_Q")};

// 'archive list' reads its options through the frame; the other actions take plain operands.
const CommandDecl kList = {
    .name = "archive",
    .operands = "[LOCATION]",
    .max_operands = 1,
    .too_many = "only one archive, please.",
    .options = {{"--json", "", "all fields, one JSON object per line"}},
    .reads_cases = false,
    .about = "",
    .more = "",
    .try_help = "Try --help.",
};

}  // namespace

void Complain(const std::string& message) {
  std::cout.flush();
  std::fprintf(stderr, "vantora-cli archive: %s\n", message.c_str());
}

int ExitFor(const Error& e) { return e.code == ErrorCode::kCorrupt ? 2 : 1; }

std::string DefaultLocation() {
  const char* env = std::getenv("VANTORA_ARCHIVE");
  return env && *env ? std::string(env) : std::string(kArchiveFileName);
}

Result<std::unique_ptr<ArchiveStore>> OpenForReading(const std::string& location) {
  Result<std::unique_ptr<ArchiveStore>> store =
      ArchiveStore::Open(location, ArchiveStore::Access::kReadOnly);
  if (!store.ok()) {
    std::string message = store.error().message;
    if (store.error().code == ErrorCode::kReadOnly)
      message += " (If the program was ended while writing, start it once to finish the write.)";
    Complain(message);
  }
  return store;
}

bool ReportDamage(ArchiveStore& store, const char* verb) {
  for (const DamagedRecord& d : store.damaged())
    Complain("record " + NameOfRecord(d.id, d.case_no) +
             " is damaged: its stored values do "
             "not match their checksum; it is " +
             verb + " as stored.");
  if (store.unreadable_values() > 0)
    Complain(std::to_string(store.unreadable_values()) + " stored values did not fit their " +
             "fields and are " + verb + " empty.");
  return !store.damaged().empty() || store.unreadable_values() > 0;
}

namespace {

int List(const Args& args) {
  int exit = 1;
  const std::optional<CommandLine> line =
      ReadCommandLine(kList, Args(args.begin() + 1, args.end()), &exit);
  if (!line) return exit;
  const bool json = line->Has("--json");
  const std::string file = line->operands.empty() ? DefaultLocation() : line->operands[0];

  Result<std::unique_ptr<ArchiveStore>> store = OpenForReading(file);
  if (!store.ok()) return ExitFor(store.error());
  std::ios::sync_with_stdio(false);
  if (!json) {
    for (std::size_t c = 0; c < std::size(kListFields); ++c)
      std::cout << (c ? "," : "") << kFields[kListFields[c]].name;
    std::cout << '\n';
  }
  // Every field is read, also for the table: only so can a damaged record be told.
  Status loaded = store.value()->Load(LoadView::kAll, [&](const Record& r, const RowState&) {
    if (json) {
      WriteJsonCase(std::cout, r, nullptr);
      return;
    }
    for (std::size_t c = 0; c < std::size(kListFields); ++c)
      std::cout << (c ? "," : "") << FieldCsvText(r, kListFields[c]);
    std::cout << '\n';
  });
  if (!loaded.ok()) {
    Complain(loaded.error().message);
    return ExitFor(loaded.error());
  }
  const bool damaged = ReportDamage(*store.value(), "shown");
  std::cout.flush();
  if (!std::cout) {
    Complain("writing the output failed.");
    return 1;
  }
  return damaged ? 2 : 0;
}

// The archive file and the CSV input of 'add' and 'import' (standard input without one). Null,
// after saying why, on a usage or file error.
std::istream* ArchiveAndInput(const Args& args, const char* verb, std::string* file,
                              std::string* input, std::ifstream& in_file) {
  if (args.size() < 2 || args.size() > 3) {
    Complain(std::string("'") + verb +
             "' takes the archive file and at most one CSV input. Try --help.");
    return nullptr;
  }
  *file = args[1];
  *input = args.size() == 3 ? args[2] : "-";
  std::istream* in = OpenInput(*input, in_file);
  if (!in) Complain("cannot open '" + *input + "' for reading.");
  return in;
}

// Stores each case `reader` gives as an archived case and prints its numbers: 0 when all were
// stored, 2 when a row was rejected (the others are stored), 1 when a store failed (the run
// stops there).
int ArchiveEach(CaseCsvReader& reader, CaseArchiver& archiver) {
  std::cout << "CSF_ITEM_ID,ID,NAME\n" << std::flush;
  bool rejected = false;
  Record values;
  std::string error;
  for (;;) {
    const CaseCsvReader::Next next = reader.ReadCase(&values, &error);
    if (next == CaseCsvReader::Next::kEnd) break;
    if (next == CaseCsvReader::Next::kError) {
      Complain(error);
      rejected = true;
      continue;
    }
    const std::vector<std::string_view> sign_off = SignOffFields(values);
    Result<Record> stored = archiver.Archive(values);
    if (!stored.ok()) {
      Complain("line " + std::to_string(reader.line()) +
               ": the case could not be stored, stopping: " + stored.error().message);
      return 1;
    }
    if (!sign_off.empty())
      Complain("line " + std::to_string(reader.line()) + ": " + DraftNote(sign_off) + ".");
    const Record& r = stored.value();
    // Each stored case is said at once: a run that is killed has said every case it stored.
    std::cout << FieldCsvText(r, FieldIndex("CSF_ITEM_ID")) << ','
              << FieldCsvText(r, FieldIndex("ID")) << ',' << FieldCsvText(r, FieldIndex("NAME"))
              << '\n'
              << std::flush;
  }
  return rejected ? 2 : 0;
}

int Add(const Args& args) {
  std::string file, input;
  std::ifstream in_file;
  std::istream* in = ArchiveAndInput(args, "add", &file, &input, in_file);
  if (!in) return 1;
  // A case that brings no RULES is evaluated with the laboratory's current choice, from this
  // user's settings file, as in the desktop program.
  Result<LabSettings> lab =
      ReadLabSettings(DefaultSettingsPath(), /*missing_ok=*/!SettingsNamedByEnvironment());
  if (!lab.ok()) {
    Complain(lab.error().message);
    return 1;
  }

  std::string note;
  Result<std::unique_ptr<CaseArchiver>> opened = CaseArchiver::Open(file, &note);
  if (!opened.ok()) {
    Complain(opened.error().message);
    return ExitFor(opened.error());
  }
  // Said before the cases, and in the exit status after them, as list and export do.
  const bool damaged = !note.empty();
  if (damaged) Complain(note);
  CaseArchiver& archiver = *opened.value();
  archiver.UseRules(lab.value().rules);

  // Before the first read: switching later drops what standard input had buffered, all of a
  // piped input that fits the buffer.
  std::ios::sync_with_stdio(false);
  CaseCsvReader reader(*in);
  if (Status s = reader.ReadHeader(); !s.ok()) {
    Complain(s.error().message);
    return 2;
  }
  const int stored = ArchiveEach(reader, archiver);
  if (stored == 1) {
    IgnoreError(archiver.Close(), "the failed store is being reported");
    return 1;
  }
  if (Status s = archiver.Close(); !s.ok()) {
    Complain(s.error().message);
    return 1;
  }
  std::cout.flush();
  if (!std::cout) {
    Complain("writing the output failed.");
    return 1;
  }
  return damaged ? 2 : stored;
}

int Export(const Args& args) {
  if (args.size() < 2 || args.size() > 3) {
    Complain("'export' takes the archive file and at most one output file. Try --help.");
    return 1;
  }
  const std::string file = args[1];
  const std::string output = args.size() == 3 ? args[2] : "-";
  // Never over the archive itself nor over another archive file; checked before it is opened.
  OutputGuard guard;
  if (!ArchiveStore::IsServerLocation(file)) guard.AddInput(file, "the archive file");
  if (output != "-") {
    if (Status s = guard.Claim(output, "the export"); !s.ok()) {
      Complain(s.error().message);
      return 1;
    }
  }

  Result<std::unique_ptr<ArchiveStore>> store = OpenForReading(file);
  if (!store.ok()) return ExitFor(store.error());

  // Complete or absent: a failed export leaves no half file under the name a script would read
  // next, and a device such as /dev/full is written into, never replaced.
  std::optional<OutputFile> out_file;
  std::ostream* out = &std::cout;
  if (output != "-") {
    Result<OutputFile> created = OutputFile::Create(output);
    if (!created.ok()) {
      Complain(created.error().message + ".");
      return 1;
    }
    out_file.emplace(std::move(created).value());
    out = &out_file->stream();
  } else {
    std::ios::sync_with_stdio(false);
  }
  Status exported = ExportArchiveCsv(*store.value(), *out);
  if (!exported.ok()) {
    Complain(exported.error().message);
    return ExitFor(exported.error());  // the temporary file goes with out_file
  }
  Status written = OkStatus();
  if (out_file) {
    written = out_file->Commit();
  } else if (!std::cout.flush()) {
    written = Error{ErrorCode::kIo, "writing '-' failed"};
  }
  if (!written.ok()) {
    Complain(written.error().message + ".");
    return 1;
  }
  return ReportDamage(*store.value(), "exported") ? 2 : 0;
}

int Import(const Args& args) {
  std::string file, input;
  std::ifstream in_file;
  std::istream* in = ArchiveAndInput(args, "import", &file, &input, in_file);
  if (!in) return 1;
  // The header first: an input that is no export creates no empty archive.
  CaseCsvReader reader(*in, ArchiveCsvReadOptions());
  if (Status s = reader.ReadHeader(); !s.ok()) {
    Complain(s.error().message);
    return 2;
  }
  const std::vector<std::size_t>& columns = reader.columns();
  if (std::find(columns.begin(), columns.end(), FieldIndex("Satzart")) == columns.end()) {
    Complain((input == "-" ? std::string("The input") : "'" + input + "'") +
             " has no column Satzart, so its records would have no kind and show in no view of "
             "the program; nothing was imported. 'import' takes an archive's export; new cases "
             "are added with 'vantora-cli archive add'.");
    return 2;
  }

  Tdm dm(file, Tdm::OnTrouble::kStop);
  bool damaged = false;
  if (Status s = dm.DataModuleCreate(); !s.ok()) {
    Complain(s.error().message);
    if (!dm.CanSave()) return ExitFor(s.error());
    damaged = true;
  }
  ImportCounts counts;
  // Notes go out one by one, prefixed like every message of the command.
  PrefixedErr notes("vantora-cli archive: ");
  Status imported = ImportArchiveCsv(dm, reader, notes, &counts);
  Status closed = dm.DataModuleDestroy();

  std::string summary = Count(counts.imported, "record", "records") + " imported";
  std::string details;
  auto detail = [&](std::size_t n, const std::string& text) {
    if (n) details += (details.empty() ? "" : ", ") + std::to_string(n) + text;
  };
  detail(counts.new_ids, " under a new ID");
  detail(counts.clashes, " with a case number held by another record");
  detail(counts.renumbered, " under a new case number");
  detail(counts.drafts, " as a draft without its report steps");
  if (!details.empty()) summary += " (" + details + ")";
  summary += ", " + std::to_string(counts.already_there) + " already in the archive";
  if (counts.examples_skipped)
    summary += ", " + Count(counts.examples_skipped, "example", "examples") + " skipped";
  summary += ", " + Count(counts.rejected, "row", "rows") + " rejected";
  if (!imported.ok()) {
    Complain(imported.error().message);
    Complain(summary);
    return 1;
  }
  if (in->bad()) {
    Complain("reading '" + input + "' failed; " + summary);
    return 1;
  }
  if (!closed.ok()) {
    Complain(closed.error().message);
    return 1;
  }
  Complain(summary);
  return counts.rejected || damaged ? 2 : 0;
}

}  // namespace

int RunArchive(const Args& args) {
  if (args.empty()) {
    std::fputs(kArchiveHelp, stderr);
    return 1;
  }
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kArchiveHelp, stdout);
      return 0;
    }
  }
  if (args[0] == "list") return List(args);
  if (args[0] == "add") return Add(args);
  if (args[0] == "export") return Export(args);
  if (args[0] == "import") return Import(args);
  if (args[0] == "history") return ArchiveHistory(args);
  if (args[0] == "check") return ArchiveCheck(args);
  if (args[0] == "copy") return ArchiveCopy(args);
  if (args[0] == "init") return ArchiveInit(args);
  Complain("unknown action '" + args[0] +
           "': use list, add, export, import, history, check, copy or init. Try --help.");
  return 1;
}

}  // namespace vantora::cli
