// vantora-cli archive: lists an archive file, or adds CSV cases to it as archived own cases.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "archive/Datenmodul.h"
#include "archive/item_store.h"
#include "archive/workflow.h"
#include "cli/case_csv.h"
#include "cli/commands.h"

namespace vantora::cli {

namespace {

constexpr char kArchiveHelp[] =
    "Usage: vantora-cli archive list [--json] [FILE]\n"
    "       vantora-cli archive add FILE [CSV|-]\n"
    "\n"
    "list: prints every record of the archive FILE (default ITEM.DB in the current folder) in\n"
    "the order they were first stored: ID, Satzart (1 archived case, 2 example, 3 working\n"
    "record), CSF_ITEM_ID, NAME and the quotients ALB_Q, IGG_Q, IGA_Q, IGM_Q, FLCK_Q (x1000).\n"
    "With --json: all fields, one JSON object per line, empty fields as null. The file is only\n"
    "read, never changed.\n"
    "\n"
    "add: appends each case of the CSV input (a file, or standard input for '-' or none; the\n"
    "same input as 'vantora-cli eval') to the archive FILE as an archived case, as \"Save to\n"
    "Archive\" does: the next case number, the default name and remarks, the full\n"
    "recalculation, and each case written to the file at once. Columns ID, Satzart and\n"
    "CSF_ITEM_ID of the input are ignored. Prints CSF_ITEM_ID, ID and NAME of each stored case.\n"
    "A missing FILE is created.\n"
    "\n"
    "A damaged file, or one that is not a Vantora archive, is reported and left untouched.\n"
    "Exit status: 0 done, 2 the file is damaged or foreign, or some input rows were rejected\n"
    "(each is reported with its line and column and skipped), 1 usage or other file error.\n";

constexpr const char* kListColumns[] = {"ID",    "Satzart", "CSF_ITEM_ID", "NAME",  "ALB_Q",
                                        "IGG_Q", "IGA_Q",   "IGM_Q",       "FLCK_Q"};

void Complain(const std::string& message) {
  std::cout.flush();
  std::fprintf(stderr, "vantora-cli archive: %s\n", message.c_str());
}

int ExitFor(const Error& e) { return e.code == ErrorCode::kCorrupt ? 2 : 1; }

int List(const Args& args) {
  bool json = false;
  std::string file(kArchiveFileName);
  bool have_file = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      Complain("unknown option '" + a + "'. Try --help.");
      return 1;
    } else if (have_file) {
      Complain("only one archive file, please.");
      return 1;
    } else {
      file = a;
      have_file = true;
    }
  }

  Result<ItemStore> store = ItemStore::Open(file, ItemStore::Access::kReadOnly);
  if (!store.ok()) {
    std::string message = store.error().message;
    if (store.error().code == ErrorCode::kReadOnly)
      message += " (If the program was ended while writing, start it once to finish the write.)";
    Complain(message);
    return ExitFor(store.error());
  }
  std::ios::sync_with_stdio(false);
  if (!json) {
    for (std::size_t c = 0; c < std::size(kListColumns); ++c)
      std::cout << (c ? "," : "") << kListColumns[c];
    std::cout << '\n';
  }
  Status loaded = store.value().Load([&](const Record& r) {
    if (json) {
      WriteJsonCase(std::cout, r, nullptr);
      return;
    }
    for (std::size_t c = 0; c < std::size(kListColumns); ++c)
      std::cout << (c ? "," : "") << FieldCsvText(r, *FindField(kListColumns[c]));
    std::cout << '\n';
  });
  if (!loaded.ok()) {
    Complain(loaded.error().message);
    return ExitFor(loaded.error());
  }
  if (store.value().unreadable_values() > 0)
    Complain(std::to_string(store.value().unreadable_values()) +
             " stored values did not fit their fields and are shown empty.");
  std::cout.flush();
  if (!std::cout) {
    Complain("writing the output failed.");
    return 1;
  }
  return 0;
}

int Add(const Args& args) {
  if (args.size() < 2 || args.size() > 3) {
    Complain("'add' takes the archive file and at most one CSV input. Try --help.");
    return 1;
  }
  const std::string file = args[1];
  const std::string input = args.size() == 3 ? args[2] : "-";
  std::ifstream in_file;
  std::istream* in = &std::cin;
  if (input != "-") {
    in_file.open(input, std::ios::binary);
    if (!in_file) {
      Complain("cannot open '" + input + "' for reading.");
      return 1;
    }
    in = &in_file;
  }

  Tdm dm(file, Tdm::OnTrouble::kStop);
  if (Status s = dm.DataModuleCreate(); !s.ok()) {
    Complain(s.error().message);
    if (!dm.CanSave()) return ExitFor(s.error());
  }
  EntryState st;
  ArchiveWorkflow flow(dm, st);
  flow.DeriveLastID();

  CaseCsvReader reader(*in);
  if (Status s = reader.ReadHeader(); !s.ok()) {
    Complain(s.error().message);
    return 2;
  }
  std::ios::sync_with_stdio(false);
  std::cout << "CSF_ITEM_ID,ID,NAME\n";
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
    Result<Record> stored = flow.ArchiveCase(values);
    if (!stored.ok()) {
      Complain("line " + std::to_string(reader.line()) +
               ": the case could not be stored, stopping: " + stored.error().message);
      (void)dm.DataModuleDestroy();
      return 1;
    }
    const Record& r = stored.value();
    std::cout << FieldCsvText(r, FieldIndex("CSF_ITEM_ID")) << ','
              << FieldCsvText(r, FieldIndex("ID")) << ',' << FieldCsvText(r, FieldIndex("NAME"))
              << '\n';
  }
  if (Status s = dm.DataModuleDestroy(); !s.ok()) {
    Complain(s.error().message);
    return 1;
  }
  std::cout.flush();
  if (!std::cout) {
    Complain("writing the output failed.");
    return 1;
  }
  return rejected ? 2 : 0;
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
  Complain("unknown action '" + args[0] + "': use 'list' or 'add'. Try --help.");
  return 1;
}

}  // namespace vantora::cli
