#include "cli/archive_csv.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/report_steps.h"

namespace vantora {

namespace {

constexpr std::size_t kIdField = FieldIndex("ID");
constexpr std::size_t kKindField = FieldIndex("Satzart");
constexpr std::size_t kCaseNoField = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kNameField = FieldIndex("NAME");
// IDs and case numbers are counted upward from the highest one in use; at this one there is no
// next.
constexpr std::int32_t kHighestNumber = std::numeric_limits<std::int32_t>::max();

std::optional<std::int32_t> IntOf(const Record& r, std::size_t field) {
  if (r.IsNull(field)) return std::nullopt;
  return r.Int(field);
}

// A record kind and case number; an empty kind is a kind of its own.
using NumberKey = std::pair<std::int64_t, std::int32_t>;
constexpr std::int64_t kNoKind = std::numeric_limits<std::int64_t>::min();

std::optional<NumberKey> NumberKeyOf(const Record& r) {
  const std::optional<std::int32_t> number = IntOf(r, kCaseNoField);
  if (!number) return std::nullopt;
  const std::optional<std::int32_t> kind = IntOf(r, kKindField);
  return NumberKey{kind ? *kind : kNoKind, *number};
}

std::string KindName(std::int64_t kind) {
  switch (kind) {
    case 1:
      return "archived cases";
    case 2:
      return "examples";
    case 3:
      return "working records";
    case kNoKind:
      return "records without a Satzart";
  }
  return "records of Satzart " + std::to_string(kind);
}

// "column 3 (CSF_ITEM_ID)": where `field` stands in the input, for messages.
std::string ColumnOf(const CaseCsvReader& reader, std::size_t field) {
  const std::vector<std::size_t>& columns = reader.columns();
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c] == field)
      return "column " + std::to_string(c + 1) + " (" + std::string(kFields[field].name) + ")";
  return std::string(kFields[field].name);
}

// "line 7" or "lines 7 to 12".
std::string LineRange(std::size_t first, std::size_t last) {
  if (last <= first) return "line " + std::to_string(first);
  return "lines " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

std::string ArchiveCsvHeader() {
  std::string line;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (f) line += ',';
    line += kFields[f].name;
  }
  line += '\n';
  return line;
}

std::string ArchiveCsvRow(const Record& r) {
  std::string line;
  line.reserve(1024);
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (f) line += ',';
    // An empty text is stored apart from an empty field: "" keeps the difference.
    if (kFields[f].type == FieldType::kText && !r.IsNull(f) && r.Text(f).empty())
      line += "\"\"";
    else
      line += FieldCsvText(r, f);
  }
  line += '\n';
  return line;
}

Status ExportArchiveCsv(ArchiveStore& store, std::ostream& out) {
  out << ArchiveCsvHeader();
  return store.Load(LoadView::kAll,
                    [&](const Record& r, const RowState&) { out << ArchiveCsvRow(r); });
}

CsvReadOptions ArchiveCsvReadOptions() {
  CsvReadOptions options;
  options.rules = CellRules::kStored;
  return options;
}

namespace {

// One run of ImportArchiveCsv: the rows of the input, stored batch by batch.
class ArchiveImport {
 public:
  ArchiveImport(Tdm& dm, CaseCsvReader& reader, std::ostream& notes, ImportCounts* counts,
                std::size_t batch_records)
      : dm_(dm),
        table_(dm.TblItem()),
        reader_(reader),
        notes_(notes),
        counts_(counts),
        batch_records_(batch_records) {
    TakeHolders();
  }

  // What the table holds, by case number and by content; the records this import stored are
  // no records "there before" it.
  void TakeHolders() {
    // Whether any import noted where it put a row: without such notes no row needs looking up.
    origins_in_archive_ = true;
    if (ArchiveStore* store = dm_.store()) {
      Result<bool> any = store->HasReceivedFrom(kImportOrigin);
      origins_in_archive_ = !any.ok() || any.value();
    }
    holders_.clear();
    table_.ForEachRecord([&](const Record& r) {
      const std::int32_t id = r.Int(kIdField);
      const bool before = !stored_here_.count(id);
      if (std::optional<NumberKey> key = NumberKeyOf(r)) holders_.emplace(*key, Holder{id, before});
    });
  }

  Status Run() {
    Record row;
    std::string error;
    while (true) {
      const CaseCsvReader::Next next = reader_.ReadCase(&row, &error);
      if (next == CaseCsvReader::Next::kEnd) break;
      const std::size_t line = reader_.line();
      if (batch_.first_line == 0) batch_.first_line = line;
      batch_.last_line = line;
      if (next == CaseCsvReader::Next::kError) {
        Say(false, error);
        ++counts_->rejected;
        continue;
      }
      if (Status s = ImportRow(row, line); !s.ok()) return s;
    }
    return EndBatch();
  }

 private:
  // The records holding each case number of a kind, in ID order; `before`: there before this
  // import. Only those count as the row being there already, so that two equal records of the
  // input (an archive may hold such) both come back.
  struct Holder {
    std::int32_t id;
    bool before;
  };
  using Holders = std::multimap<NumberKey, Holder>;
  // The rows since the last commit. What is said of the records stored among them waits for
  // the commit: should it fail, none of them is in the file. The other notes wait too, so that
  // every note comes in the order of the input.
  struct Note {
    bool of_stored;  // about a record the commit must bring to the file
    std::string text;
  };
  struct Batch {
    std::size_t first_line = 0;  // 0: no row read since the last commit
    std::size_t last_line = 0;
    std::size_t posts = 0;
    ImportCounts stored;  // imported, new_ids and clashes, counted once the batch is in the file
    std::vector<Note> notes;
  };

  // The values of a record but its ID, case number and name, as a key (a row without a name
  // gets one from the post path that differs from run to run).
  static std::int64_t ContentKey(Record r) {
    r.SetNull(kIdField);
    r.SetNull(kCaseNoField);
    r.SetNull(kNameField);
    return RecordChecksum(r);
  }
  bool HoldsApartFromNumber(std::int32_t id, Record values) const {
    std::optional<Record> stored = table_.Find(id);
    if (!stored) return false;
    values.Set(kCaseNoField, stored->Value(kCaseNoField));
    return Holds(id, values);
  }

  // Whether the record with this ID holds `values`, its ID aside, and its name aside when the
  // row gave none (the name the post path gave it then depends on when it was stored).
  bool Holds(std::int32_t id, const Record& values) const {
    std::optional<Record> stored = table_.Find(id);
    if (!stored) return false;
    stored->Set(kIdField, values.Value(kIdField));
    if (row_without_name_) stored->Set(kNameField, values.Value(kNameField));
    return *stored == values;
  }

  bool row_without_name_ = false;       // the row being imported gave no name
  std::optional<std::int32_t> row_id_;  // the ID the row being imported gave
  bool origin_noted_ = false;           // the archive has a note of its origin (StoredBefore)
  bool origins_in_archive_ = true;      // the archive holds notes of an import (TakeHolders)

  std::string Done() const {
    if (imported_before_ == 0) return "; nothing of this input was stored";
    return "; the rows before line " + std::to_string(imported_before_) + " are imported";
  }

  void Say(bool of_stored, std::string text) {
    batch_.notes.push_back(Note{of_stored, std::move(text)});
  }

  // Ends the batch: commits its posts and writes its notes. On failure nothing of it is in the
  // file; the error says which lines that concerns.
  Status EndBatch() {
    Status committed = dm_.InBatch() ? dm_.CommitBatch() : OkStatus();
    for (const Note& n : batch_.notes)
      if (committed.ok() || !n.of_stored) notes_ << n.text << '\n';
    if (committed.ok()) {
      counts_->imported += batch_.stored.imported;
      counts_->new_ids += batch_.stored.new_ids;
      counts_->clashes += batch_.stored.clashes;
      counts_->renumbered += batch_.stored.renumbered;
      counts_->drafts += batch_.stored.drafts;
    }
    const Batch ended = std::move(batch_);
    batch_ = Batch();
    if (committed.ok()) {
      imported_before_ = ended.last_line + 1;
      return committed;
    }
    return Error{committed.error().code,
                 "the records of " + LineRange(ended.first_line, ended.last_line) +
                     " could not be stored (" + committed.error().message + ")" + Done()};
  }

  // Stops at `line`, whose record could not be stored, after committing the rows before it.
  Status Stop(std::size_t line, const Error& e) {
    std::string message = "line " + std::to_string(line) +
                          ": the record could not be stored, import stopped: " + e.message;
    batch_.last_line = line - 1;
    if (Status ended = EndBatch(); !ended.ok())
      return Error{e.code, message + "; " + ended.error().message};
    return Error{e.code, message + Done()};
  }

  // Puts the row in the table's pending record as the post will store it (defaults,
  // recalculation), to compare with what the archive holds; the post then keeps it as it is.
  Status Prepare(const Record& row) {
    if (Status s = table_.Append(); !s.ok()) return s;
    Status s = table_.ModifyCurrent([&](Record& r) {
      for (std::size_t f = 0; f < kFieldCount; ++f)
        if (f != kIdField) r.Set(f, row.Value(f));
    });
    if (s.ok()) s = table_.RunBeforePost();
    if (!s.ok()) table_.Cancel();
    return s;
  }

  // Whether the pending record is there already: under its ID, or (imported before under a new
  // ID) under its case number. Skips it, counted and noted, when it is.
  bool SkipIfThere(std::optional<std::int32_t> id, const std::optional<NumberKey>& key,
                   Holders::iterator first, Holders::iterator end, const std::string& where) {
    const Record& pending = table_.Current();
    origin_noted_ = false;
    bool there = id && Holds(*id, pending);
    bool example_there = false;
    for (auto h = first; !there && h != end; ++h) {
      if (!h->second.before) continue;
      there = Holds(h->second.id, pending);
      example_there = key->first == kExampleKind;
    }
    // A row an earlier import stored under a new ID or number, as that import noted it.
    // Values hashed only when the archive holds notes to look in, or the row is counted.
    std::string base;
    if (!there && origins_in_archive_) {
      base = OriginBase(pending);
      there = StoredBefore(pending, base);
    }
    if (!there && !example_there) return false;
    CountOrigin(base.empty() ? OriginBase(pending) : base);
    table_.Cancel();
    if (there) {
      ++counts_->already_there;
    } else {
      Say(false, where + ": example " + std::to_string(key->second) +
                     " is in the archive already (the program writes its examples itself); "
                     "skipped");
      ++counts_->examples_skipped;
    }
    return true;
  }

  // Where a row comes from: its ID, kind, case number and values as the input gives them, and
  // how often this input brought the same before (two equal rows are two records). An import
  // that stores a row under another ID or number notes its origin in the archive, so that the
  // same input imported again finds it, and an equal record of another origin never counts as
  // this row.
  std::string OriginBase(const Record& pending) const {
    auto part = [&](std::size_t field) {
      return pending.IsNull(field) ? std::string() : std::to_string(pending.Int(field));
    };
    // The pending record has the table's next ID; the row's own is kept aside.
    return "ID " + (row_id_ ? std::to_string(*row_id_) : std::string()) + ", Satzart " +
           part(kKindField) + ", case " + part(kCaseNoField) + ", values " +
           std::to_string(ContentKey(pending));
  }
  // The origin of the next row of this base (OriginBase).
  std::string OriginOf(const std::string& base) const {
    const auto seen = origins_seen_.find(base);
    return base + ", row " + std::to_string(seen == origins_seen_.end() ? 1 : seen->second + 1);
  }
  // Counts a row of this base as come.
  void CountOrigin(const std::string& base) { ++origins_seen_[base]; }

  // Whether an earlier import stored the pending row (of this base) under another ID or number,
  // and that record still holds it.
  bool StoredBefore(const Record& pending, const std::string& base) {
    origin_noted_ = false;
    ArchiveStore* store = dm_.store();
    if (!store) return false;
    Result<std::optional<ArchiveStore::Received>> noted =
        store->ReceivedCases(kImportOrigin, OriginOf(base));
    if (!noted.ok() || !noted.value()) return false;
    origin_noted_ = true;
    std::int32_t id = 0;
    const std::string& text = noted.value()->cases;
    if (std::from_chars(text.data(), text.data() + text.size(), id).ec != std::errc()) return false;
    return HoldsApartFromNumber(id, pending);
  }

  // What is said of a record stored under another ID than the row's, or holding a case number
  // its kind had already; "" when neither.
  std::string StoredNote(std::optional<std::int32_t> id, std::int32_t stored_id,
                         const std::optional<NumberKey>& key, Holders::iterator first,
                         Holders::iterator end) {
    std::string note;
    if (id && *id != stored_id) {
      note = "ID " + std::to_string(*id);
      if (table_.Find(*id))
        note += " belongs to another record in this archive";
      else if (*id == kHighestNumber)
        note += " leaves no room for the IDs of later records";
      else
        note += " is not above every ID used in this archive";
      note += "; stored as ID " + std::to_string(stored_id);
      ++batch_.stored.new_ids;
    }
    if (first != end) {
      if (!note.empty()) note += "; ";
      note += "case number " + std::to_string(key->second) + " is held by ID " +
              std::to_string(first->second.id) + " too";
      if (key->first == kArchivedKind) {
        // Two archived cases never share a number: this one gets the next free one.
        note +=
            "; stored as case number " + std::to_string(table_.Find(stored_id)->Int(kCaseNoField));
        ++batch_.stored.renumbered;
      } else {
        note += " (both " + KindName(key->first) + "), both are kept";
        ++batch_.stored.clashes;
      }
    }
    return note;
  }

  Status ImportRow(const Record& row, std::size_t line) {
    const std::string where = "line " + std::to_string(line);
    // A batch begins with the writer's turn and what others stored until then: two imports of
    // one file at once store each record once.
    if (!dm_.InBatch()) {
      Result<bool> others = dm_.BeginBatchSeeingOthers();
      if (!others.ok()) return Stop(line, others.error());
      if (others.value()) TakeHolders();
    }
    const std::optional<std::int32_t> id = IntOf(row, kIdField);
    row_id_ = id;
    const std::optional<NumberKey> key = NumberKeyOf(row);
    if (key && key->first != kExampleKind && key->second == kHighestNumber) {
      // Own case numbers continue above the highest one; examples keep theirs and do not count.
      Say(false, where + ", " + ColumnOf(reader_, kCaseNoField) + ": case number " +
                     std::to_string(kHighestNumber) +
                     " leaves no room for the numbers of later cases; row skipped");
      ++counts_->rejected;
      return OkStatus();
    }
    const auto [first_holder, end_holders] =
        key ? holders_.equal_range(*key) : std::make_pair(holders_.end(), holders_.end());
    if (Status s = Prepare(row); !s.ok()) return Stop(line, s.error());
    row_without_name_ = row.IsNull(kNameField) || TrimSpace(row.Text(kNameField)).empty();
    if (SkipIfThere(id, key, first_holder, end_holders, where)) return OkStatus();
    // A signed report is there already only as it was signed; any other comes as a draft (an
    // import of the same input again finds that draft).
    const std::vector<std::string_view> sign_off = SignOffFields(table_.Current());
    if (!sign_off.empty()) {
      if (Status s = table_.ModifyCurrent(DropSignOff); !s.ok()) {
        table_.Cancel();
        return Stop(line, s.error());
      }
      if (SkipIfThere(id, key, first_holder, end_holders, where)) return OkStatus();
    }

    // Its own ID when the archive never used it and it leaves room for the IDs of later records;
    // IDs are never handed out twice.
    Status s = OkStatus();
    if (id && *id > 0 && *id < kHighestNumber && *id >= table_.NextId()) s = table_.SetNextId(*id);
    if (s.ok() && !dm_.InBatch()) s = dm_.BeginBatch();
    if (s.ok() && key && key->first == kArchivedKind && first_holder != end_holders)
      s = table_.RequestCaseNumber();
    const Record pending = table_.Current();
    const std::string base = OriginBase(pending);
    const std::string origin = OriginOf(base);
    if (s.ok()) s = table_.Post();
    if (!s.ok()) {
      table_.Cancel();
      return Stop(line, s.error());
    }
    const std::int32_t stored_id = table_.LastPostedId();
    CountOrigin(base);
    const Record stored = *table_.Find(stored_id);
    const bool moved =
        !id || *id != stored_id || IntOf(pending, kCaseNoField) != IntOf(stored, kCaseNoField);
    if (moved && dm_.store()) {
      // A note that pointed at a record since removed or changed points at this one now.
      const std::string id_text = std::to_string(stored_id);
      Status noted = origin_noted_ ? dm_.store()->RenoteReceived(kImportOrigin, origin, id_text)
                                   : dm_.store()->NoteReceived(kImportOrigin, origin, id_text, "");
      if (!noted.ok()) return Stop(line, noted.error());
      origins_in_archive_ = true;
    }
    stored_here_.insert(stored_id);
    ++batch_.stored.imported;
    std::string note = StoredNote(id, stored_id, key, first_holder, end_holders);
    if (!sign_off.empty()) {
      if (!note.empty()) note += "; ";
      note += DraftNote(sign_off);
      ++batch_.stored.drafts;
    }
    if (!note.empty()) Say(true, where + ": " + note);
    if (std::optional<NumberKey> stored_key = NumberKeyOf(stored))
      holders_.emplace(*stored_key, Holder{stored_id, false});
    if (++batch_.posts >= batch_records_) return EndBatch();
    return OkStatus();
  }

  Tdm& dm_;
  ItemTable& table_;
  CaseCsvReader& reader_;
  std::ostream& notes_;
  ImportCounts* counts_;
  std::size_t batch_records_;
  Holders holders_;
  std::unordered_set<std::int32_t> stored_here_;  // IDs this import stored
  // How often each origin came in this input so far (see OriginOf).
  std::unordered_map<std::string, std::size_t> origins_seen_;
  Batch batch_;
  // The rows before this line are in the file as far as they are imported; 0: none yet.
  std::size_t imported_before_ = 0;
};

}  // namespace

Status ImportArchiveCsv(Tdm& dm, CaseCsvReader& reader, std::ostream& notes, ImportCounts* counts,
                        std::size_t batch_records) {
  return ArchiveImport(dm, reader, notes, counts, batch_records).Run();
}

}  // namespace vantora
