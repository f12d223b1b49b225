// Storing cases as archived cases from a tool, through the steps "Save to Archive" takes: the
// next case number (allocated by the archive in the write), the default name and remarks, the
// full recalculation, the history. `vantora-cli archive add` stores CSV cases with it, one
// transaction each; results from the laboratory system arrive as deliveries, whose cases are
// stored together or not at all, and once only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/Datenmodul.h"
#include "archive/workflow.h"
#include "core/entry.h"
#include "core/record.h"
#include "core/result.h"
#include "core/rule_sets.h"

namespace vantora {

// The archived case `stored` with the results of `arrived` added, which the laboratory system
// sent later for the same order (CSF and serum often come in messages of their own): each field
// `arrived` gives and `stored` lacks is taken, a field both give must agree, and the comment of
// `arrived` follows that of `stored`. Fields `stored` does not take from another message: its
// ID, kind, case number, report steps and rules. The requester and the clinical question are
// joined when they differ (each part once); the comment takes the lines of `arrived` it does not
// hold yet. A value `arrived` sends for what the program computes in the case with what `arrived`
// adds (a quotient of both concentrations, the age of the dates, evaluated as the post path does
// with `st`) is no difference. Errors, nothing changed: `stored` is validated or released (its
// values are signed), the two differ in the patient or in a value (named with both values; a
// correction is made in the program), or a joined text or the comment would be longer than its
// field (never cut: the notes of a message must reach the physician).
Result<Record> AddResults(const Record& stored, const Record& arrived, const EntryState& st);

class CaseArchiver {
 public:
  // Opens the archive at `location` (a file, created when missing, or a server) for writing.
  // An archive that opened with something to tell (damaged records) is used, and `note` holds
  // what; one that cannot be written is an error.
  static Result<std::unique_ptr<CaseArchiver>> Open(const std::string& location, std::string* note);
  ~CaseArchiver();
  CaseArchiver(const CaseArchiver&) = delete;
  CaseArchiver& operator=(const CaseArchiver&) = delete;

  // The laboratory's current choice of reference rules, which a case that brings none records
  // and is evaluated with (the program's defaults until this is called).
  void UseRules(const RuleSet& rules) { entry_state_.lab_rules = rules; }

  // Stores one case in its own transaction: the fields of `values` but ID, Satzart and
  // CSF_ITEM_ID, as a draft (DropSignOff). Returns it as stored. Error, and nothing stored, when
  // the archive refuses or the case numbers are used up.
  Result<Record> Archive(const Record& values);

  // A message from another system, known by its sender and its ID; the digest of its content
  // tells a resend of it from another message under the same ID.
  struct Delivery {
    std::string sender;
    std::string id;
    std::string digest;
  };
  struct Stored {
    std::vector<Record> cases;  // as stored, in the order given
    // For each of `cases`: its results were added to a case the archive held for its order.
    std::vector<bool> added;
    // Set when the archive held a delivery of this sender and ID already: the case numbers it
    // came with then ("101, 102"), and nothing is stored now.
    std::optional<std::string> earlier;
    // With `earlier`: that delivery had another digest, so this one is another message.
    bool different = false;
  };
  // Stores `cases` as Archive does and notes `delivery`, all in one transaction; a case whose
  // SAMPLE_NO an archived case holds already is added to that case (AddResults) instead. On an
  // error nothing of it is stored. When the connection to the server was lost, the archive is
  // opened anew and the delivery tried once more.
  Result<Stored> ArchiveDelivery(const std::vector<Record>& cases, const Delivery& delivery);

  // Closes the archive; says when a write could not be finished.
  Status Close();

 private:
  explicit CaseArchiver(std::string location) : location_(std::move(location)) {}
  Status Reopen(std::string* note);
  Result<Stored> StoreDelivery(const std::vector<Record>& cases, const Delivery& delivery);

  std::string location_;
  EntryState entry_state_;
  std::unique_ptr<Tdm> dm_;
  std::unique_ptr<ArchiveWorkflow> flow_;
};

}  // namespace vantora
