// Archive records as CSV: the files `vantora-cli archive export` writes and `archive import`
// reads.
//
// The file: a header row of the 146 field names in table order, then one row per record in ID
// order; ',' between cells, '.' as decimal point, LF line ends, texts as stored (UTF-8). Every
// value reads back as it was: numbers in the shortest form that gives the same double, whole
// numbers as they are, dates YYYY-MM-DD, booleans true/false, texts quoted where they must be
// (separators, quotes, line breaks, blanks at either end). An empty field is an empty cell; an
// empty text is "" (the archive tells the two apart).
//
// Import never changes a stored record. Each row becomes a new record through the same post as
// in the program (name and remark defaults, full recalculation), under its own ID when that is free
// (above every ID the archive has used), else under the next new ID. A row that would be stored
// equal in every field but the ID to the record under its ID, or to a record of its kind and case
// number the archive held before, is there already and skipped: importing a file twice stores
// nothing twice, also when the first import gave new IDs. An example (Satzart 2) whose number the
// archive held before is skipped too: the program writes its examples itself. A case number
// (CSF_ITEM_ID) that another record of the same kind holds is reported; both are kept, since both
// may be real cases; two archived cases (kind 1) never share one, so an archived case whose
// number is held gets the next free number, and the note says which. Numbers that would leave no
// next one are not taken: a row with ID 2147483647 is stored under the next new ID, and a case
// number of 2147483647 rejects the row (but for an example, whose number does not count).
//
// The records go to the file in batches, each in one transaction: a batch shares one commit and
// its waits for the disk, and an import that is killed loses the batch in flight and nothing
// before it; importing the file again then stores the rest.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "archive/Datenmodul.h"
#include "archive/archive_store.h"
#include "cli/case_csv.h"
#include "core/record.h"
#include "core/result.h"

namespace vantora {

// The sender under which an import notes, among the archive's received messages, where a row
// it stored under another ID or case number came from (the note's cases: the record's ID).
inline constexpr std::string_view kImportOrigin = "vantora-cli archive import";

// The header row and one record's row, each with its line end.
std::string ArchiveCsvHeader();
std::string ArchiveCsvRow(const Record& r);

// Writes the header and every stored record of `store`. Error when the archive turns out to be
// damaged; store.unreadable_values() then tells how many values could not be read (they are
// written empty).
Status ExportArchiveCsv(ArchiveStore& store, std::ostream& out);

// Options for a reader of export files: the export's dialect unless the header shows another,
// cells as the archive stores them.
CsvReadOptions ArchiveCsvReadOptions();

struct ImportCounts {
  std::size_t imported = 0;          // new records stored
  std::size_t new_ids = 0;           // of these, stored under another ID than the row's
  std::size_t clashes = 0;           // of these, holding a case number their kind had already
  std::size_t renumbered = 0;        // of these, archived cases given a new number
  std::size_t drafts = 0;            // of these, signed reports that came as drafts
  std::size_t already_there = 0;     // rows the archive holds already, skipped
  std::size_t examples_skipped = 0;  // examples whose number the archive holds, skipped
  std::size_t rejected = 0;          // rows that could not be read or used, skipped
};

// Records a batch of the import holds. The posts of 5,000 records take well under a second,
// which is as long as another program that wants to write the file may have to wait; the commit
// at the end of a batch costs as much as that of a single record.
inline constexpr std::size_t kImportBatchRecords = 5000;

// Imports every row `reader` still holds (its header read, with ArchiveCsvReadOptions) into the
// archive of `dm` (created, kStop), as the file comment says, committing after every
// `batch_records` stored records. Writes one line to `notes` for each rejected or skipped
// example row, each row stored under a new ID and each case-number clash, naming the input
// line; a batch's lines go out once it is committed. `counts` counts records once they are in
// the file. Error when a record or a batch cannot be stored; the message names the lines
// whose records are not stored and says up to which line the rows before them are imported.
Status ImportArchiveCsv(Tdm& dm, CaseCsvReader& reader, std::ostream& notes, ImportCounts* counts,
                        std::size_t batch_records = kImportBatchRecords);

}  // namespace vantora
