// vantora-cli archive history, check, copy and init.
#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "archive/report_steps.h"
#include "cli/archive_actions.h"
#include "cli/archive_csv.h"
#include "core/text.h"

namespace vantora::cli {

namespace {

constexpr std::size_t kIdField = FieldIndex("ID");
constexpr std::size_t kCaseNoField = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kKindField = FieldIndex("Satzart");

// A record's kind; 0 when it has none.
std::int32_t IntOf(const Record& r, std::size_t field) {
  return r.IsNull(field) ? 0 : r.Int(field);
}

int WrongOperands(const Args& args, const char* usage) {
  Complain("'" + args[0] + "' takes " + usage + ". Try --help.");
  return 1;
}

std::string Shown(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "(empty)"; }

void PrintEntry(std::ostream& out, const HistoryEntry& e) {
  out << e.at << "  " << e.action << "  " << NameOfRecord(e.item_id, e.case_no) << "  version "
      << e.version << "  by " << (e.login.empty() ? "?" : e.login) << " on "
      << (e.workstation.empty() ? "?" : e.workstation) << '\n';
  for (const HistoryChange& c : e.changes)
    out << "  " << c.field << ": " << Shown(c.old_value) << " -> " << Shown(c.new_value) << '\n';
}

}  // namespace

int ArchiveHistory(const Args& args) {
  if (args.size() != 3) return WrongOperands(args, "the archive and one case number");
  const std::optional<std::int32_t> number = ParseWhole32(args[2]);
  if (!number) {
    Complain("'" + args[2] + "' is not a case number.");
    return 1;
  }
  Result<std::unique_ptr<ArchiveStore>> store = OpenForReading(args[1]);
  if (!store.ok()) return ExitFor(store.error());
  Result<std::vector<HistoryEntry>> entries = store.value()->History(*number);
  if (!entries.ok()) {
    Complain(entries.error().message);
    return ExitFor(entries.error());
  }
  if (entries.value().empty()) {
    Complain(store.value()->name() + " holds no history of case number " + args[2] + ".");
    return 1;
  }
  std::ios::sync_with_stdio(false);
  for (const HistoryEntry& e : entries.value()) PrintEntry(std::cout, e);
  std::cout.flush();
  return std::cout ? 0 : 1;
}

int ArchiveCheck(const Args& args) {
  if (args.size() != 2) return WrongOperands(args, "one archive");
  Result<std::unique_ptr<ArchiveStore>> store = OpenForReading(args[1]);
  if (!store.ok()) return ExitFor(store.error());
  std::size_t records = 0;
  Status loaded =
      store.value()->Load(LoadView::kAll, [&](const Record&, const RowState&) { ++records; });
  if (!loaded.ok()) {
    Complain(loaded.error().message);
    return ExitFor(loaded.error());
  }
  Result<std::vector<DamagedRecord>> vanished = store.value()->VanishedRecords();
  if (!vanished.ok()) {
    Complain(vanished.error().message);
    return ExitFor(vanished.error());
  }
  Result<std::vector<std::string>> structure = store.value()->StructureProblems(20);
  if (!structure.ok()) {
    Complain(structure.error().message);
    return ExitFor(structure.error());
  }
  for (const std::string& problem : structure.value())
    std::cout << "the file is damaged: " << problem << '\n';
  for (const DamagedRecord& d : store.value()->damaged())
    std::cout << NameOfRecord(d.id, d.case_no)
              << ": the stored values do not match their checksum\n";
  for (const DamagedRecord& d : vanished.value())
    std::cout << NameOfRecord(d.id, d.case_no)
              << ": missing, though its history has no delete (removed outside the program)\n";
  std::cout.flush();
  Complain(Count(records, "record", "records") + " checked, " +
           Count(store.value()->damaged().size(), "damaged", "damaged") +
           (vanished.value().empty()
                ? std::string()
                : ", " + Count(vanished.value().size(), "missing", "missing")) +
           (structure.value().empty()
                ? std::string()
                : "; the file itself is damaged (copy the records out with 'vantora-cli "
                  "archive copy' into a new archive, or restore a backup)") +
           ".");
  return store.value()->damaged().empty() && vanished.value().empty() && structure.value().empty()
             ? 0
             : 2;
}

namespace {

// Copies the records and the history of `from` into `to`, in batches. Copying again, also
// after a copy that was cut short, stores nothing twice: a record whose values the target holds
// already (under its ID or another) is not copied, nor is a history entry the target holds.
class ArchiveCopier {
 public:
  ArchiveCopier(ArchiveStore& from, ArchiveStore& to) : from_(from), to_(to) {}

  Status Run() {
    // The position first: what others store while the target is read is taken in again later.
    Result<std::pair<std::int64_t, std::int64_t>> position = TargetPosition();
    if (!position.ok()) return position.error();
    seen_ = position.value();
    Status s = ReadTarget();
    if (!s.ok()) return s;
    // Records, history and received messages of one moment: a case another program stores
    // meanwhile is not half copied (its history or its message without it).
    if (s = from_.BeginSnapshot(); !s.ok()) return s;
    s = from_.ForEachRaw(
        [&](const Record& r, const RowState& state, const ArchiveStore::StoredAs& as) {
          if (failure_) return;
          source_ids_.insert(r.Int(kIdField));
          CopyRecord(r, state, as);
        });
    if (s.ok() && failure_) s = *failure_;
    if (s.ok()) s = from_.ForEachHistory([&](const HistoryEntry& e) { CopyHistory(e); });
    if (s.ok() && failure_) s = *failure_;
    // The messages of the laboratory system go with their cases: one sent again to the target
    // is known there and not stored twice.
    if (s.ok())
      s = from_.ForEachReceived([&](const ArchiveStore::ReceivedMessage& m) { CopyReceived(m); });
    if (s.ok() && failure_) s = *failure_;
    from_.EndSnapshot();
    if (s.ok() && to_.in_transaction()) s = CommitBatch();
    return s;
  }

  // Records and history entries count once their batch is stored.
  std::size_t copied = 0, skipped = 0, refused = 0, damaged = 0;
  std::size_t history() const { return history_; }
  std::size_t received() const { return received_; }
  // Messages not noted in the target, for their cases are not copied (or not as FROM holds them).
  std::size_t received_left() const { return received_left_; }

 private:
  static std::int64_t ChecksumWithoutId(const Record& r) {
    Record without = r;
    without.SetNull(kIdField);
    return RecordChecksum(without);
  }

  // A history entry as the target would hold it, under the target's ID of its record; kept as a
  // hash, so that a long history costs little memory.
  static std::size_t KeyOf(const HistoryEntry& e, std::int32_t item) {
    return std::hash<std::string>{}(std::to_string(item) + '\x1f' + std::to_string(e.version) +
                                    '\x1f' + e.action + '\x1f' + e.at + '\x1f' + e.login + '\x1f' +
                                    e.workstation + '\x1f' + EncodeChanges(e.changes));
  }

  void Remember(const Record& r) {
    const std::int32_t id = r.Int(kIdField);
    there_.insert_or_assign(id, r);
    by_values_.emplace(ChecksumWithoutId(r), id);
  }

  Status ReadHistoryThere() {
    return to_.ForEachHistory([&](const HistoryEntry& e) {
      history_there_.insert(KeyOf(e, e.item_id));
      with_history_there_.insert(e.item_id);
    });
  }

  // Where the target stands: its newest change and its number of records (a copy writes records
  // before their history).
  Result<std::pair<std::int64_t, std::int64_t>> TargetPosition() {
    Result<std::int64_t> change = to_.LastChange();
    if (!change.ok()) return change.error();
    Result<std::int64_t> records = to_.RecordCount();
    if (!records.ok()) return records.error();
    return std::pair{change.value(), records.value()};
  }

  // The target's records and history as this copy knows them.
  Status ReadTarget() {
    there_.clear();
    by_values_.clear();
    history_there_.clear();
    with_history_there_.clear();
    Status s = to_.Load(LoadView::kAll, [&](const Record& r, const RowState&) { Remember(r); });
    return s.ok() ? ReadHistoryThere() : s;
  }

  // What others stored in the target since it was read, read again under the write lock a
  // batch begins with: two copies into one archive at once store each record once.
  Status TakeInOthers() {
    Result<std::pair<std::int64_t, std::int64_t>> position = TargetPosition();
    if (!position.ok()) return position.error();
    if (position.value() == seen_) return OkStatus();
    seen_ = position.value();
    return ReadTarget();
  }

  // The target's record that holds `r`'s values already, not matched to another record yet.
  std::optional<std::int32_t> HeldAlready(const Record& r) {
    const std::int32_t id = r.Int(kIdField);
    if (const auto it = there_.find(id);
        it != there_.end() && it->second == r && !matched_.count(id))
      return id;
    const auto [first, last] = by_values_.equal_range(ChecksumWithoutId(r));
    for (auto it = first; it != last; ++it) {
      if (matched_.count(it->second)) continue;
      const auto there = there_.find(it->second);
      if (there == there_.end()) continue;  // removed since
      Record same = r;
      same.SetInt(kIdField, it->second);
      if (there->second == same) return it->second;
    }
    return std::nullopt;
  }

  void CopyRecord(const Record& r, const RowState& state, const ArchiveStore::StoredAs& as) {
    if (!OpenBatch()) return;
    const std::int32_t id = r.Int(kIdField);
    if (const std::optional<std::int32_t> held = HeldAlready(r)) {
      Carried(r);
      matched_.insert(*held);
      ids_[id] = *held;
      found_.insert(*held);
      ++skipped;
      return;
    }
    // A replaced report belongs to its case: where the target's case of that number is another
    // record, it would join a history that is not its own.
    if (IntOf(r, kKindField) == kReplacedKind && !r.IsNull(kCaseNoField)) {
      for (const auto& [there_id, there] : there_) {
        if (matched_.count(there_id) || IntOf(there, kKindField) != kArchivedKind ||
            there.Value(kCaseNoField) != r.Value(kCaseNoField))
          continue;
        Complain(NameOfRecord(id, r.Int(kCaseNoField)) +
                 ", a replaced report, is not copied: case number " +
                 std::to_string(r.Int(kCaseNoField)) + " is held by another record in " +
                 to_.name() + ".");
        ++refused;
        return;
      }
    }
    Result<std::int32_t> stored = to_.CopyIn(r, state, as);
    if (!stored.ok() && stored.error().code != ErrorCode::kConflict) {
      failure_ = stored.error();
      return;
    }
    if (!stored.ok()) {
      // The same record in another version: the same ID, number and patient.
      const auto there = there_.find(id);
      const auto same = [&](std::size_t f) { return there->second.Value(f) == r.Value(f); };
      if (there != there_.end() && !r.IsNull(kCaseNoField) && same(kCaseNoField) &&
          same(FieldIndex("NAME")) && same(FieldIndex("Geburtsdatum")))
        Complain(NameOfRecord(id, r.Int(kCaseNoField)) + " is not copied: " + to_.name() +
                 " holds it in another state (changed there or here since an earlier copy); it "
                 "is not overwritten.");
      else
        Complain(NameOfRecord(id, std::nullopt) + " is not copied: " + stored.error().message);
      ++refused;
      return;
    }
    ids_[id] = stored.value();
    Carried(r);
    matched_.insert(stored.value());
    if (state.damaged) {
      // Copied as it is, so that nothing is lost; the target knows it damaged as well.
      const std::size_t case_no = FieldIndex("CSF_ITEM_ID");
      Complain(NameOfRecord(id, r.IsNull(case_no) ? std::optional<std::int32_t>()
                                                  : std::optional<std::int32_t>(r.Int(case_no))) +
               " is damaged (its stored values do not match their checksum); copied as it is "
               "and marked damaged there too.");
      ++damaged;
    }
    if (stored.value() != id)
      Complain(NameOfRecord(id, std::nullopt) + " is held in the target; copied as ID " +
               std::to_string(stored.value()) + ".");
    ++copied_in_batch_;
    Wrote();
  }

  // The history of a record copied or found in the target goes with it; that of a record FROM
  // no longer holds goes along under its own ID where the target has no record of that ID.
  void CopyHistory(const HistoryEntry& e) {
    if (failure_) return;
    std::int32_t item = e.item_id;
    if (const auto moved = ids_.find(e.item_id); moved != ids_.end()) {
      item = moved->second;
    } else if (source_ids_.count(e.item_id) || there_.count(e.item_id) ||
               matched_.count(e.item_id)) {
      return;  // a record not copied, or another record's ID in the target
    }
    if (!OpenBatch()) return;
    if (!HistoryGoesTo(e, item)) return;
    if (!history_there_.insert(KeyOf(e, item)).second) return;
    if (Status s = to_.AppendHistory(e, item); !s.ok()) {
      failure_ = s.error();
      return;
    }
    ++history_in_batch_;
    Wrote();
  }

  // Whether the history of a record the target held already goes to it: only when that record
  // is a copy of this one (a copy cut short before its history), known by the first entry of
  // FROM's history being the target's too. A record of its own, equal in its values, keeps the
  // history it has. Decided at the first entry of the record; FROM gives them in order.
  bool HistoryGoesTo(const HistoryEntry& e, std::int32_t item) {
    if (!found_.count(item)) return true;
    const auto [decided, first] = history_goes_.try_emplace(item, true);
    if (first)
      decided->second = !with_history_there_.count(item) || history_there_.count(KeyOf(e, item));
    return decided->second;
  }

  // A record the target holds now as FROM does: its case number, for the messages it came with.
  void Carried(const Record& r) {
    if (IntOf(r, kKindField) == kArchivedKind && !r.IsNull(kCaseNoField))
      carried_cases_.insert(r.Int(kCaseNoField));
  }

  // Whether every case a message of the laboratory system came with is in the target as FROM
  // holds it: a message noted without its results would be refused there as stored before.
  bool CasesCarried(std::string_view cases) const {
    for (std::string_view rest = cases; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      const std::string_view number = TrimSpace(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      std::int32_t n = 0;
      const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
      if (ec != std::errc() || end != number.data() + number.size() || !carried_cases_.count(n))
        return false;
    }
    return true;
  }

  void CopyReceived(const ArchiveStore::ReceivedMessage& m) {
    if (m.sender != kImportOrigin && !CasesCarried(m.cases)) {
      Result<std::optional<ArchiveStore::Received>> there =
          to_.ReceivedCases(m.sender, m.control_id);
      if (!there.ok()) {
        failure_ = there.error();
        return;
      }
      if (!there.value()) ++received_left_;
      return;
    }
    if (!OpenBatch()) return;
    ArchiveStore::ReceivedMessage copy = m;
    if (m.sender == kImportOrigin) {
      // Where an import's row went: the record under its ID in the target, and no note for a
      // record not copied (its row is not in the target).
      std::int32_t id = 0;
      if (std::from_chars(m.cases.data(), m.cases.data() + m.cases.size(), id).ec != std::errc())
        return;
      const auto moved = ids_.find(id);
      if (moved == ids_.end()) return;
      copy.cases = std::to_string(moved->second);
    }
    Result<bool> stored = to_.CopyReceived(copy);
    if (!stored.ok()) {
      failure_ = stored.error();
      return;
    }
    if (stored.value()) ++received_in_batch_;
    Wrote();
  }

  bool OpenBatch() {
    if (failure_) return false;
    if (to_.in_transaction()) return true;
    Status s = to_.Begin();
    if (s.ok()) s = TakeInOthers();
    if (!s.ok()) failure_ = s.error();
    return !failure_;
  }

  // Counts a write of the open batch; the batch is committed after kBatch writes.
  void Wrote() {
    if (++in_batch_ < kBatch) return;
    if (Status s = CommitBatch(); !s.ok()) failure_ = s.error();
  }

  Status CommitBatch() {
    in_batch_ = 0;
    // Under the write lock since the others were taken in: every change up to here is known.
    Result<std::pair<std::int64_t, std::int64_t>> position = TargetPosition();
    if (!position.ok()) return position.error();
    if (Status s = to_.Commit(); !s.ok()) return s;
    seen_ = position.value();
    copied += std::exchange(copied_in_batch_, 0);
    history_ += std::exchange(history_in_batch_, 0);
    received_ += std::exchange(received_in_batch_, 0);
    return OkStatus();
  }

  static constexpr std::size_t kBatch = 2000;
  ArchiveStore& from_;
  ArchiveStore& to_;
  std::map<std::int32_t, Record> there_;                 // the target's records by ID
  std::multimap<std::int64_t, std::int32_t> by_values_;  // their checksums without the ID
  std::set<std::int32_t> matched_;                       // target IDs that hold a FROM record
  std::set<std::int32_t> source_ids_;
  std::unordered_set<std::size_t> history_there_;
  std::unordered_set<std::int32_t> with_history_there_;  // target IDs with a history
  std::set<std::int32_t> found_;                         // target IDs held before this copy
  std::map<std::int32_t, bool> history_goes_;            // see HistoryGoesTo
  std::map<std::int32_t, std::int32_t> ids_;             // ID in FROM -> ID in TO
  std::optional<Error> failure_;
  std::pair<std::int64_t, std::int64_t> seen_;  // the target's position the maps above hold
  std::size_t in_batch_ = 0;
  std::size_t copied_in_batch_ = 0;
  std::size_t history_in_batch_ = 0;
  std::size_t history_ = 0;
  std::size_t received_in_batch_ = 0;
  std::size_t received_ = 0;
  std::size_t received_left_ = 0;
  std::set<std::int32_t> carried_cases_;  // case numbers of the records carried
};

}  // namespace

Result<std::vector<std::int32_t>> CaseNumbersOf(std::span<const std::string> operands) {
  std::vector<std::int32_t> numbers;
  std::unordered_set<std::int32_t> seen;
  for (const std::string& operand : operands) {
    const std::optional<std::int32_t> n = ParseWhole32(operand);
    if (!n || *n <= 0)
      return Error{ErrorCode::kInvalidInput, "'" + operand + "' is not a case number."};
    if (seen.insert(*n).second) numbers.push_back(*n);
  }
  return numbers;
}

const Record* ArchivedCases::Find(std::int32_t number) const {
  const auto it = records.find(number);
  return it == records.end() ? nullptr : &it->second;
}

bool ArchivedCases::IsDamaged(std::int32_t number) const { return damaged.count(number) > 0; }

Result<ArchivedCases> FindArchivedCases(ArchiveStore& store,
                                        const std::vector<std::int32_t>& numbers) {
  const std::unordered_set<std::int32_t> wanted(numbers.begin(), numbers.end());
  ArchivedCases found;
  Status loaded = store.Load(LoadView::kAll, [&](const Record& r, const RowState& state) {
    if (r.Int(kKindField) == kReplacedKind) {
      if (state.damaged)
        found.damaged_replaced.insert(r.Int(kIdField));
      else
        found.replaced.emplace(r.Int(kIdField), r);
      return;
    }
    if (r.Int(kKindField) != kArchivedKind || r.IsNull(kCaseNoField)) return;
    const std::int32_t number = r.Int(kCaseNoField);
    if (!wanted.count(number)) return;
    if (state.damaged)
      found.damaged.insert(number);
    else
      found.records.emplace(number, r);
  });
  if (!loaded.ok()) return loaded.error();
  // Only the replaced reports an amendment found names are kept.
  std::set<std::int32_t> named;
  for (const auto& [n, r] : found.records)
    if (!r.IsNull(FieldIndex("AMENDS_ID"))) named.insert(r.Int(FieldIndex("AMENDS_ID")));
  std::erase_if(found.replaced, [&](const auto& entry) { return !named.count(entry.first); });
  return found;
}

int ArchiveCopy(const Args& args) {
  if (args.size() != 3)
    return WrongOperands(args, "the archive to copy from and the one to copy to");
  if (args[1] == args[2]) {
    Complain("an archive cannot be copied onto itself.");
    return 1;
  }
  Result<std::unique_ptr<ArchiveStore>> from = OpenForReading(args[1]);
  if (!from.ok()) return ExitFor(from.error());
  Result<std::unique_ptr<ArchiveStore>> to =
      ArchiveStore::Open(args[2], ArchiveStore::Access::kReadWrite);
  if (!to.ok()) {
    Complain(to.error().message);
    return ExitFor(to.error());
  }
  if (to.value()->read_only()) {
    Complain(to.value()->name() + " cannot be written (" + to.value()->WhyReadOnly(args[2]) + ").");
    return 1;
  }
  ArchiveCopier copier(*from.value(), *to.value());
  Status s = copier.Run();
  const std::string summary =
      Count(copier.copied, "record", "records") + " copied, " + std::to_string(copier.skipped) +
      " already there, " + std::to_string(copier.refused) + " not copied, " +
      Count(copier.history(), "history entry", "history entries") + " copied, " +
      Count(copier.received(), "received message", "received messages") + " noted" +
      (copier.received_left() ? " (" + Count(copier.received_left(), "message", "messages") +
                                    " not, whose cases are not copied)"
                              : "");
  if (!s.ok()) {
    Complain(s.error().message + "; the last batch is not stored. " + summary);
    return 1;
  }
  Complain(summary + ".");
  return copier.refused || copier.damaged || copier.received_left() ? 2 : 0;
}

int ArchiveInit(const Args& args) {
  if (args.size() != 2) return WrongOperands(args, "one archive");
  Result<std::unique_ptr<ArchiveStore>> store =
      ArchiveStore::Open(args[1], ArchiveStore::Access::kReadWrite);
  if (!store.ok()) {
    Complain(store.error().message);
    return ExitFor(store.error());
  }
  for (const std::string& note : store.value()->notes()) Complain(note);
  if (store.value()->read_only()) {
    Complain(store.value()->name() + " can only be read with this login.");
    return 1;
  }
  Complain(store.value()->name() + " is ready.");
  return 0;
}

}  // namespace vantora::cli
