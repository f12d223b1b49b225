// Writing the archive: versions, case numbers, history, and the steps that bring older archives
// up to date.
#include <algorithm>
#include <ctime>
#include <deque>

#include "archive/archive_store.h"
#include "archive/report_steps.h"

namespace vantora {

namespace {

using sql::Engine;
using sql::Param;

constexpr std::size_t kIdField = FieldIndex("ID");
constexpr std::size_t kKindField = FieldIndex("Satzart");
constexpr std::size_t kCaseNoField = FieldIndex("CSF_ITEM_ID");

// Gives the current moment as UTC text in the form CHANGED_AT and the history keep. gmtime_r
// converts from epoch seconds, so the text does not depend on the workstation's time zone.
std::string UtcNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// "14:05" for a moment of today, "2026-12-11 14:05" for another day, in local time.
std::string LocalTimeOf(const std::string& utc) {
  std::tm tm{};
  // A text that does not parse is handed back unchanged, so a conflict message still shows
  // something when CHANGED_AT holds another form.
  if (!strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return utc;
  // strptime parsed a time ending in Z, so timegm reads the fields as UTC to get the epoch second
  // that localtime_r then shows in local time.
  const std::time_t t = timegm(&tm);
  std::tm local{};
  localtime_r(&t, &local);
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  char buf[32];
  // Compares the year and day of the year, both in local time. For example, 23:50 UTC may already
  // be the next day locally, and it then shows with its date.
  const bool same_day = local.tm_year == today.tm_year && local.tm_yday == today.tm_yday;
  std::strftime(buf, sizeof buf, same_day ? "%H:%M" : "%Y-%m-%d %H:%M", &local);
  return buf;
}

// An empty field gives nullopt. The comparisons of a kind with kWorkingKind and the other kinds
// below are therefore false for a record without a kind.
std::optional<std::int32_t> IntOf(const Record& r, std::size_t field) {
  if (r.IsNull(field)) return std::nullopt;
  return r.Int(field);
}

// A record's field values as parameters: every field but ID, in field order. The texts live as
// long as the object.
class FieldParams {
 public:
  // Makes one parameter per field except ID, in kFields order, to match the first placeholders of
  // InsertSql and UpdateSql. An empty field becomes monostate, which is SQL NULL.
  explicit FieldParams(const Record& r) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (i == kIdField) continue;
      if (r.IsNull(i)) {
        params.emplace_back(std::monostate{});
        continue;
      }
      switch (kFields[i].type) {
        case FieldType::kInt32:
        case FieldType::kAutoInc:
          // Both integer field types widen to int64, the one integer parameter type used in this
          // file.
          params.emplace_back(std::int64_t{r.Int(i)});
          break;
        case FieldType::kDouble:
          params.emplace_back(r.Float(i));
          break;
        case FieldType::kBool:
          // A boolean is stored as the integer 0 or 1, the same in both engines.
          params.emplace_back(std::int64_t{r.Bool(i) ? 1 : 0});
          break;
        case FieldType::kDate:
          // The formatted date is kept in texts_, so the string_view in params stays valid for as
          // long as this object lives.
          params.emplace_back(std::string_view(Keep(FormatDate(*r.DateValue(i)))));
          break;
        case FieldType::kText:
          params.emplace_back(r.Text(i));
          break;
      }
    }
  }
  // The caller's parameters must follow the fields in the order of kMetaColumns (version,
  // checksum, owner, changed by, changed at) and end with the ID.
  void Add(Param p) { params.push_back(p); }
  // Takes ownership of the text through Keep. A bare Add of a view would point into a string that
  // the caller may free.
  void AddText(std::string s) { params.emplace_back(std::string_view(Keep(std::move(s)))); }
  // An empty text is stored as NULL. The callers use this for OWNER, so a record that is not a
  // working record keeps no owner.
  void AddOptionalText(const std::string& s) {
    if (s.empty())
      params.emplace_back(std::monostate{});
    else
      AddText(s);
  }
  std::vector<Param> params;

 private:
  // Each kept string lives in texts_. emplace_back on a deque does not relocate the elements
  // already there, so views handed out earlier stay valid.
  const std::string& Keep(std::string s) { return texts_.emplace_back(std::move(s)); }
  std::deque<std::string> texts_;  // a deque never moves what it holds
};

// INSERT of every field and the record columns, ID last: $1 ... the fields but ID, then
// ROW_VERSION, CHECKSUM, OWNER, CHANGED_BY, CHANGED_AT, ID.
const std::string& InsertSql() {
  // Built once, on the first call. Placeholders are numbered in the order the columns are added.
  // With a field table of ID, A and B, this gives A $1, B $2, the five record columns $3 to $7,
  // and ID $8.
  static const std::string sql = [] {
    std::string names, values;
    int n = 0;
    auto add = [&](std::string_view name) {
      if (n) {
        names += ",";
        values += ",";
      }
      names += QuoteName(name);
      values += "$" + std::to_string(++n);
    };
    for (std::size_t i = 0; i < kFieldCount; ++i)
      if (i != kIdField) add(kFields[i].name);
    for (std::string_view m : kMetaColumns) add(m);
    // ID comes last so that one FieldParams, with the ID added after the record columns, serves
    // both this statement and UpdateSql.
    add("ID");
    return "INSERT INTO \"TblItem\" (" + names + ") VALUES (" + values + ")";
  }();
  return sql;
}

// UPDATE of every field and the record columns, with the same parameters as InsertSql.
const std::string& UpdateSql() {
  // Numbers its placeholders the same way as InsertSql. After the loop, n counts the SET columns,
  // and the ID in the WHERE clause is $n+1, the last parameter the callers add.
  static const std::string sql = [] {
    std::string sets;
    int n = 0;
    auto add = [&](std::string_view name) {
      if (n) sets += ",";
      sets += QuoteName(name) + "=$" + std::to_string(++n);
    };
    for (std::size_t i = 0; i < kFieldCount; ++i)
      if (i != kIdField) add(kFields[i].name);
    for (std::string_view m : kMetaColumns) add(m);
    return "UPDATE \"TblItem\" SET " + sets + " WHERE \"ID\" = $" + std::to_string(n + 1);
  }();
  return sql;
}

// Compares field by field for the history. With no record before (insert) or after (delete), every
// non-empty field is listed with the missing side as nullopt. Fields that are equal, or empty on
// both sides, are left out. For example, a field that goes from "A" to empty yields old "A" and
// new nullopt.
std::vector<HistoryChange> Diff(const Record* before, const Record* after) {
  std::vector<HistoryChange> changes;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const bool had = before && !before->IsNull(i);
    const bool has = after && !after->IsNull(i);
    if (!had && !has) continue;
    if (had && has && before->Value(i) == after->Value(i)) continue;
    HistoryChange c{std::string(kFields[i].name), std::nullopt, std::nullopt};
    if (had) c.old_value = HistoryValueText(*before, i);
    if (has) c.new_value = HistoryValueText(*after, i);
    changes.push_back(std::move(c));
  }
  return changes;
}

}  // namespace

// --- Transactions -------------------------------------------------------------------------------

bool ArchiveStore::CheckWritable(Status* s) const {
  // Builds the message for an archive that may only be read: kDenied on a server, kReadOnly for a
  // file. It uses the reason found on opening when there is one, and otherwise names the login or
  // the file.
  if (read_only_) {
    *s =
        Error{db_->engine() == Engine::kPostgres ? ErrorCode::kDenied : ErrorCode::kReadOnly,
              name_ + (!read_only_reason_.empty() ? " cannot be written: " + read_only_reason_ + "."
                       : db_->engine() == Engine::kPostgres
                           ? " may only be read with the login " + login_ + "."
                           : " is read-only.")};
    return false;
  }
  // After a failed write in a batch, the transaction has already been rolled back while in_batch_
  // stays true. Without this check, later writes would run outside any transaction until Commit or
  // Rollback.
  if (batch_lost_) {
    *s = Error{ErrorCode::kIo, "the batch of writes was undone; it must be ended first."};
    return false;
  }
  return true;
}

// Runs body inside a transaction. Within a batch it joins the open one. Otherwise it opens its
// own, waiting up to write_wait_ms_ for other writers, and commits it. Any failed step rolls back,
// so a body can return an error at any point without undoing its own statements.
Status ArchiveStore::Write(const std::function<Status()>& body) {
  Status s = OkStatus();
  if (!CheckWritable(&s)) return s;
  if (in_batch_) {
    s = body();
    if (!s.ok()) {
      // One failed write undoes the whole batch. batch_lost_ then makes every later write fail
      // through CheckWritable and makes Commit report the loss.
      db_->Rollback();
      batch_lost_ = true;
      return Error{s.error().code,
                   s.error().message + " (every write since the batch began was undone)"};
    }
    return s;
  }
  // Each step runs only if the one before it worked. The first failure is kept in s and leads to
  // the rollback below.
  s = db_->BeginWrite(write_wait_ms_);
  if (s.ok()) s = body();
  // NotifyOnCommit runs inside the transaction, right before Commit, here and in a batch's Commit
  // alike.
  if (s.ok()) s = db_->NotifyOnCommit();
  if (s.ok()) s = db_->Commit();
  if (s.ok()) return s;
  db_->Rollback();
  // A server that refuses the statement for lack of rights gets a message telling the user to ask
  // for a login that may store cases. Other errors pass through unchanged.
  if (s.error().code == ErrorCode::kDenied)
    return Error{ErrorCode::kDenied, name_ + " refused the change: the login " + login_ +
                                         " may only read it. Ask for a login that may store "
                                         "cases."};
  return s;
}

// Opens the batch's transaction at once, so the wait for other writers happens here. The batch
// then holds the transaction until Commit or Rollback.
Status ArchiveStore::Begin() {
  Status s = OkStatus();
  if (!CheckWritable(&s)) return s;
  if (in_batch_) return Error{ErrorCode::kInternal, "the archive has a batch open already."};
  if (s = db_->BeginWrite(write_wait_ms_); !s.ok()) return s;
  in_batch_ = true;
  return OkStatus();
}

// A snapshot is refused while a batch holds the connection's open transaction.
Status ArchiveStore::BeginSnapshot() {
  if (in_batch_) return Error{ErrorCode::kInternal, "the archive has a batch open already."};
  return db_->BeginSnapshot();
}

void ArchiveStore::EndSnapshot() {
  // A snapshot only reads, so it ends by rolling back. Inside a batch nothing is done, so the
  // batch's transaction is not cut short.
  if (!in_batch_) db_->Rollback();
}

Status ArchiveStore::Commit() {
  if (!in_batch_) return Error{ErrorCode::kInternal, "the archive has no batch open."};
  // in_batch_ is cleared first, so every return below leaves no batch open, whether the commit
  // succeeds or not.
  in_batch_ = false;
  // The transaction was already rolled back at the failed write. Here the flag is only reset and
  // the loss reported, so the next Begin starts clean.
  if (batch_lost_) {
    batch_lost_ = false;
    return Error{ErrorCode::kIo, "the batch of writes was undone after a failed write."};
  }
  Status s = db_->NotifyOnCommit();
  if (s.ok()) s = db_->Commit();
  // A commit that failed may leave the transaction open or undone; either way it ends here with
  // nothing written.
  if (!s.ok()) db_->Rollback();
  return s;
}

// Also clears batch_lost_, so a batch that was undone after a failed write can be ended here and a
// new one begun.
void ArchiveStore::Rollback() {
  if (!in_batch_) return;
  db_->Rollback();
  in_batch_ = false;
  batch_lost_ = false;
}

// --- Messages received --------------------------------------------------------------------------

Result<std::optional<ArchiveStore::Received>> ArchiveStore::ReceivedCases(
    std::string_view sender, std::string_view control_id) {
  // Stays nullopt when no row matches the sender and control ID, which is how an unknown message
  // shows.
  std::optional<Received> cases;
  std::vector<Param> p{sender, control_id};
  Status s = db_->Query(
      "SELECT \"CASES\", \"DIGEST\" FROM \"TblReceived\" WHERE \"SENDER\" = $1 AND "
      "\"CONTROL_ID\" = $2",
      p, [&](const sql::Row& row) {
        // A NULL CASES or DIGEST reads as "", as the header describes for messages noted before
        // digests.
        cases = Received{row.IsNull(0) ? std::string() : std::string(row.Text(0)),
                         row.IsNull(1) ? std::string() : std::string(row.Text(1))};
        return OkStatus();
      });
  if (!s.ok()) return s.error();
  return cases;
}

Status ArchiveStore::NoteReceived(std::string_view sender, std::string_view control_id,
                                  std::string_view cases, std::string_view digest) {
  return Write([&]() -> Status {
    const std::string at = UtcNow();
    // An empty digest is stored as NULL, just as a message noted before digests were kept.
    std::vector<Param> p{sender, control_id, std::string_view(at), cases,
                         digest.empty() ? Param() : Param(digest)};
    Status s = db_->Query(
        "INSERT INTO \"TblReceived\" "
        "(\"SENDER\",\"CONTROL_ID\",\"RECEIVED_AT\",\"CASES\",\"DIGEST\") "
        "VALUES ($1,$2,$3,$4,$5)",
        p, nullptr);
    // The archive's rule of one note per sender and control ID turns a second receiver's insert
    // into kConflict. Through Write, that also rolls back the batch holding the cases this
    // receiver stored.
    if (!s.ok() && s.error().code == ErrorCode::kConflict)
      return Error{ErrorCode::kConflict, "the message " + std::string(control_id) +
                                             " is stored in " + name_ + " already."};
    return s;
  });
}

Result<bool> ArchiveStore::HasReceivedFrom(std::string_view sender) {
  // Looks up the tables first: an archive from before messages has no TblReceived, and then the
  // answer is simply false.
  Result<ArchiveTables> tables = ReadTables(*db_);
  if (!tables.ok()) return tables.error();
  if (!tables.value().received) return false;
  bool any = false;
  // LIMIT 1 is used because only whether some row exists matters.
  std::vector<Param> p{sender};
  Status s = db_->Query("SELECT 1 FROM \"TblReceived\" WHERE \"SENDER\" = $1 LIMIT 1", p,
                        [&](const sql::Row&) {
                          any = true;
                          return OkStatus();
                        });
  if (!s.ok()) return s.error();
  return any;
}

Status ArchiveStore::RenoteReceived(std::string_view sender, std::string_view control_id,
                                    std::string_view cases) {
  // Runs through Write, so inside a batch the new note joins the transaction that stores the new
  // cases. Outside a batch it commits on its own.
  return Write([&]() -> Status {
    std::vector<Param> p{sender, control_id, cases};
    return db_->Query(
        "UPDATE \"TblReceived\" SET \"CASES\" = $3 WHERE \"SENDER\" = $1 AND \"CONTROL_ID\" = $2",
        p, nullptr);
  });
}

Status ArchiveStore::ForEachReceived(const std::function<void(const ReceivedMessage&)>& message) {
  Result<ArchiveTables> tables = ReadTables(*db_);
  if (!tables.ok()) return tables.error();
  if (!tables.value().received) return OkStatus();
  // An older TblReceived without a DIGEST column selects NULL in its place, which reads as ""
  // below, so every row has the same five columns.
  const std::string digest = tables.value().received_digest ? "\"DIGEST\"" : "NULL";
  return db_->Query("SELECT \"SENDER\", \"CONTROL_ID\", \"RECEIVED_AT\", \"CASES\", " + digest +
                        " FROM \"TblReceived\"",
                    {}, [&](const sql::Row& row) {
                      auto text = [&](int i) {
                        return row.IsNull(i) ? std::string() : std::string(row.Text(i));
                      };
                      message({text(0), text(1), text(2), text(3), text(4)});
                      return OkStatus();
                    });
}

// ON CONFLICT DO NOTHING skips a message this archive already knows without failing, so a batch of
// copies is not undone. RETURNING yields a row only when the insert took place, which is what sets
// stored.
Result<bool> ArchiveStore::CopyReceived(const ReceivedMessage& m) {
  bool stored = false;
  Status s = Write([&]() -> Status {
    std::vector<Param> p{std::string_view(m.sender), std::string_view(m.control_id),
                         std::string_view(m.received_at),
                         m.cases.empty() ? Param() : Param(std::string_view(m.cases)),
                         m.digest.empty() ? Param() : Param(std::string_view(m.digest))};
    return db_->Query(
        "INSERT INTO \"TblReceived\" "
        "(\"SENDER\",\"CONTROL_ID\",\"RECEIVED_AT\",\"CASES\",\"DIGEST\") "
        "VALUES ($1,$2,$3,$4,$5) ON CONFLICT (\"SENDER\", \"CONTROL_ID\") DO NOTHING "
        "RETURNING \"SENDER\"",
        p, [&](const sql::Row&) {
          stored = true;
          return OkStatus();
        });
  });
  if (!s.ok()) return s.error();
  return stored;
}

// --- Identity -----------------------------------------------------------------------------------

Result<std::int64_t> ArchiveStore::HighestIdUsed() {
  // The history names every record ever stored, removed ones too, and is written in the same
  // transaction; PostgreSQL's sequence is not (a batch rolled back leaves it advanced).
  if (db_->engine() == Engine::kPostgres)
    return sql::QueryInt(*db_,
                         "SELECT GREATEST(coalesce((SELECT max(\"ID\") FROM \"TblItem\"), 0), "
                         "coalesce((SELECT max(\"ITEM_ID\") FROM \"TblHistory\"), 0))",
                         {}, 0);
  // sqlite_sequence keeps the highest ID AUTOINCREMENT ever gave, also of rows since deleted;
  // a copied history names IDs this file never gave.
  Result<std::int64_t> highest =
      sql::QueryInt(*db_,
                    "SELECT max(coalesce((SELECT max(\"ID\") FROM \"TblItem\"), 0), "
                    "coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'TblItem'), 0), "
                    "coalesce((SELECT max(\"ITEM_ID\") FROM \"TblHistory\"), 0))",
                    {}, 0);
  // If the combined query fails, only the IDs now present in TblItem count.
  if (highest.ok()) return highest;
  return sql::QueryInt(*db_, "SELECT max(\"ID\") FROM \"TblItem\"", {}, 0);
}

// Runs inside the write transaction of the record it numbers. It takes the highest case number
// among records that are not examples (an empty Satzart counts), or kCaseNumberFloor when there is
// none, raises that to the floor and to the number the record showed, and adds one. For example,
// with the highest at 120 and the floor below it, a record showing 125 gets 126 and one showing
// 110 gets 121.
Result<std::int32_t> ArchiveStore::AllocateCaseNumber(std::optional<std::int32_t> shown) {
  Result<std::int64_t> highest =
      sql::QueryInt(*db_,
                    "SELECT \"CSF_ITEM_ID\" FROM \"TblItem\" WHERE \"CSF_ITEM_ID\" IS NOT NULL AND "
                    "(\"Satzart\" IS NULL OR \"Satzart\" <> 2) "
                    "ORDER BY \"CSF_ITEM_ID\" DESC LIMIT 1",
                    {}, kCaseNumberFloor);
  if (!highest.ok()) return highest.error();
  // The number a record showed so far was handed out; it is replaced, never taken again.
  const std::int64_t last = std::max<std::int64_t>(
      {highest.value(), std::int64_t{kCaseNumberFloor}, std::int64_t{shown.value_or(0)}});
  // Once the last number has reached kHighestCaseNumber, no further number is handed out, and the
  // caller gets an input error with CaseNumbersUsedUp's text.
  if (last >= kHighestCaseNumber) return Error{ErrorCode::kInvalidInput, CaseNumbersUsedUp()};
  return static_cast<std::int32_t>(last + 1);
}

// --- History ------------------------------------------------------------------------------------

Status ArchiveStore::LogChange(std::int32_t id, std::optional<std::int32_t> case_no,
                               std::int64_t version, std::string_view action,
                               const std::vector<HistoryChange>& changes) {
  // Every caller runs this inside the same Write transaction as the change it records, so a change
  // and its history entry are stored together or not at all.
  const std::string at = UtcNow();
  const std::string text = EncodeChanges(changes);
  // Parameters in the order of the column list below. A record without a case number gets a NULL
  // CASE_NO.
  std::vector<Param> p{std::int64_t{id},
                       case_no ? Param(std::int64_t{*case_no}) : Param(std::monostate{}),
                       version,
                       action,
                       std::string_view(login_),
                       std::string_view(workstation_),
                       std::string_view(at),
                       std::string_view(text)};
  return db_->Query(
      "INSERT INTO \"TblHistory\" (\"ITEM_ID\",\"CASE_NO\",\"ROW_VERSION\",\"ACTION\",\"LOGIN\","
      "\"WORKSTATION\",\"AT\",\"CHANGES\") VALUES ($1,$2,$3,$4,$5,$6,$7,$8)",
      p, nullptr);
}

// Builds the kConflict message for a version that no longer matches. It reads who last changed the
// record from its row, or, when the row is gone, from the newest delete entry of its history.
Error ArchiveStore::Refused(std::int32_t id, std::string_view what) {
  std::string by, at;
  std::optional<std::int32_t> case_no;
  // gone stays true unless the first query finds the row.
  bool gone = true;
  std::vector<Param> p{std::int64_t{id}};
  Status s = db_->Query(
      "SELECT \"CHANGED_BY\", \"CHANGED_AT\", \"CSF_ITEM_ID\" FROM \"TblItem\" "
      "WHERE \"ID\" = $1",
      p, [&](const sql::Row& row) {
        gone = false;
        by = row.IsNull(0) ? "" : std::string(row.Text(0));
        at = row.IsNull(1) ? "" : std::string(row.Text(1));
        if (!row.IsNull(2)) case_no = static_cast<std::int32_t>(row.Int(2));
        return OkStatus();
      });
  // If the first query fails, by stays empty and no history is read. The message then goes out
  // without an author or time instead of failing.
  if (s.ok() && gone) {
    s = db_->Query(
        "SELECT \"LOGIN\" || '@' || \"WORKSTATION\", \"AT\", \"CASE_NO\" FROM \"TblHistory\" "
        "WHERE \"ITEM_ID\" = $1 AND \"ACTION\" = 'delete' ORDER BY \"HIST_ID\" DESC LIMIT 1",
        p, [&](const sql::Row& row) {
          by = std::string(row.Text(0));
          at = std::string(row.Text(1));
          if (!row.IsNull(2)) case_no = static_cast<std::int32_t>(row.Int(2));
          return OkStatus();
        });
  }
  std::string message =
      "The record " + NameOfRecord(id, case_no) + " was " + (gone ? "removed" : "changed");
  // Both sources hold "login@workstation". rfind splits at the last '@', so a login that itself
  // contains '@' stays whole.
  const std::size_t sep = by.rfind('@');
  if (sep != std::string::npos) {
    const std::string login = by.substr(0, sep);
    const std::string station = by.substr(sep + 1);
    message += " by " + login;
    if (!at.empty()) message += " at " + LocalTimeOf(at);
    // A matching workstation name means another program on this machine. Otherwise the station is
    // named, giving for example "changed by user at 14:05 on another workstation (ST2)".
    message += station == workstation_ ? " in another program on this workstation"
                                       : " on another workstation (" + station + ")";
  }
  message += " since it was read, so it was not " + std::string(what) + ".";
  return Error{ErrorCode::kConflict, message};
}

// --- Records ------------------------------------------------------------------------------------

Status ArchiveStore::Insert(Record& r, RowState& state, bool allocate) {
  // Works on a copy and hands the record and state back only after the transaction has committed.
  // A failure leaves the caller's record without an ID or case number that was never stored.
  Record w = r;
  RowState st;
  Status s = Write([&] { return InsertRow(w, st, allocate); });
  if (!s.ok()) return s;
  r = std::move(w);
  state = st;
  return OkStatus();
}

Status ArchiveStore::InsertRow(Record& r, RowState& state, bool allocate) {
  if (allocate) {
    // The number is allocated before the checksum and the history are made, so both cover the new
    // number.
    Result<std::int32_t> number = AllocateCaseNumber(IntOf(r, kCaseNoField));
    if (!number.ok()) return number.error();
    r.SetInt(kCaseNoField, number.value());
  }
  Result<std::int64_t> highest = HighestIdUsed();
  if (!highest.ok()) return highest.error();
  // A record keeps an ID it brings only where the archive never used it; IDs never repeat.
  std::int64_t id = highest.value() + 1;
  if (!r.IsNull(kIdField) && r.Int(kIdField) > highest.value()) id = r.Int(kIdField);
  // IDs are capped at kHighestCaseNumber, the same ceiling as case numbers, which keeps them
  // within int32 for SetInt.
  if (id > kHighestCaseNumber)
    return Error{ErrorCode::kInternal, name_ + " has used up its record IDs."};
  r.SetInt(kIdField, static_cast<std::int32_t>(id));
  FieldParams p(r);
  // A new record starts at version 1. OWNER is set only for a working record, and CHANGED_BY is
  // this user's owner text.
  p.Add(std::int64_t{1});
  p.Add(RecordChecksum(r));
  p.AddOptionalText(IntOf(r, kKindField) == kWorkingKind ? owner_ : "");
  p.AddText(owner_);
  p.AddText(UtcNow());
  p.Add(id);
  if (Status s = db_->Query(InsertSql(), p.params, nullptr); !s.ok()) {
    // A duplicate number breaks a unique rule and comes back as kConflict. For archived cases and
    // examples it is reworded for the user.
    if (s.error().code == ErrorCode::kConflict && IntOf(r, kKindField) == kArchivedKind)
      return Error{ErrorCode::kConflict, "case number " + std::to_string(r.Int(kCaseNoField)) +
                                             " is held by another archived case in " + name_ + "."};
    if (s.error().code == ErrorCode::kConflict && IntOf(r, kKindField) == kExampleKind)
      return Error{ErrorCode::kConflict, "example " + std::to_string(r.Int(kCaseNoField)) +
                                             " is already in " + name_ + "."};
    return s;
  }
  // The explicit ID bypasses PostgreSQL's identity sequence, so setval moves the sequence to it
  // and the database's own next ID lands above it.
  if (db_->engine() == Engine::kPostgres) {
    std::vector<Param> q{id};
    Status s = db_->Query("SELECT setval('" + id_sequence_ + "', $1)", q, nullptr);
    if (!s.ok()) return s;
  }
  state.version = 1;
  state.damaged = false;
  return LogChange(static_cast<std::int32_t>(id), IntOf(r, kCaseNoField), 1, "insert",
                   Diff(nullptr, &r));
}

// Uses the same copy-then-commit pattern as Insert. On failure, the caller keeps the version it
// read.
Status ArchiveStore::Update(Record& r, RowState& state, bool allocate) {
  Record w = r;
  RowState st = state;
  Status s = Write([&] { return UpdateRow(w, st, allocate); });
  if (!s.ok()) return s;
  r = std::move(w);
  state = st;
  return OkStatus();
}

Status ArchiveStore::UpdateRow(Record& r, RowState& state, bool allocate) {
  // Reads the stored row inside the transaction. A different version, or no row at all, means
  // someone else changed or removed the record after the caller read it, and Refused explains who.
  const std::int32_t id = r.Int(kIdField);
  Result<std::optional<std::pair<Record, RowState>>> stored = Fetch(id, LoadView::kAll);
  if (!stored.ok()) return stored.error();
  if (!stored.value() || stored.value()->second.version != state.version)
    return Refused(id, "stored");
  if (allocate) {
    Result<std::int32_t> number = AllocateCaseNumber(IntOf(r, kCaseNoField));
    if (!number.ok()) return number.error();
    r.SetInt(kCaseNoField, number.value());
  }
  const Record& before = stored.value()->first;
  std::vector<HistoryChange> changes = Diff(&before, &r);
  // When no field changed, nothing is written and no version or history is added. A damaged record
  // is the exception: it is rewritten so its checksum matches its values again.
  if (changes.empty() && !stored.value()->second.damaged) return OkStatus();
  // The check above made the caller's version equal to the stored one, so the new version is one
  // past it.
  const std::int64_t version = state.version + 1;
  FieldParams p(r);
  p.Add(version);
  p.Add(RecordChecksum(r));
  p.AddOptionalText(IntOf(r, kKindField) == kWorkingKind ? owner_ : "");
  p.AddText(owner_);
  p.AddText(UtcNow());
  p.Add(std::int64_t{id});
  if (Status s = db_->Query(UpdateSql(), p.params, nullptr); !s.ok()) {
    if (s.error().code == ErrorCode::kConflict && IntOf(r, kKindField) == kArchivedKind)
      return Error{ErrorCode::kConflict, "case number " + std::to_string(r.Int(kCaseNoField)) +
                                             " is held by another archived case in " + name_ + "."};
    return s;
  }
  state.version = version;
  // The checksum just written matches the values, so the record no longer counts as damaged.
  state.damaged = false;
  return LogChange(id, IntOf(r, kCaseNoField), version, "update", changes);
}

Status ArchiveStore::Amend(Record& r, RowState& state, bool is_new, std::int32_t replaced_id,
                           std::int64_t replaced_version) {
  Record w = r;
  RowState st = state;
  // Replacing the old report and storing the amendment share one transaction. A conflict on either
  // one undoes both.
  Status s = Write([&]() -> Status {
    Result<std::optional<std::pair<Record, RowState>>> old = Fetch(replaced_id, LoadView::kAll);
    if (!old.ok()) return old.error();
    if (!old.value() || old.value()->second.version != replaced_version)
      return Refused(replaced_id, "replaced");
    Record replaced = old.value()->first;
    RowState replaced_state = old.value()->second;
    // Only the kind changes to kReplacedKind. UpdateRow gives the replaced report a new version
    // and an update history entry listing the kind.
    replaced.SetInt(kKindField, kReplacedKind);
    if (Status u = UpdateRow(replaced, replaced_state, false); !u.ok()) return u;
    // allocate is false: the amendment keeps the case number it carries.
    return is_new ? InsertRow(w, st, false) : UpdateRow(w, st, false);
  });
  if (!s.ok()) return s;
  r = std::move(w);
  state = st;
  return OkStatus();
}

Status ArchiveStore::Delete(std::int32_t id, const RowState& state) {
  return Write([&] { return DeleteRow(id, state); });
}

// Checks the version as UpdateRow does. The delete entry gets the next version, so it follows the
// last stored one in the history.
Status ArchiveStore::DeleteRow(std::int32_t id, const RowState& state) {
  Result<std::optional<std::pair<Record, RowState>>> stored = Fetch(id, LoadView::kAll);
  if (!stored.ok()) return stored.error();
  if (!stored.value() || stored.value()->second.version != state.version)
    return Refused(id, "removed");
  std::vector<Param> p{std::int64_t{id}};
  if (Status s = db_->Query("DELETE FROM \"TblItem\" WHERE \"ID\" = $1", p, nullptr); !s.ok())
    return s;
  // The history keeps every value of a removed record: nothing is lost for good.
  const Record& before = stored.value()->first;
  return LogChange(id, IntOf(before, kCaseNoField), state.version + 1, "delete",
                   Diff(&before, nullptr));
}

// --- Bringing older archives up to date ---------------------------------------------------------

Status ArchiveStore::AddChecksums() {
  // Gathers the missing checksums first and writes them only after the query has finished, so no
  // update runs while its rows are still being read.
  std::vector<std::pair<std::int64_t, std::int64_t>> sums;  // ID, checksum
  Record r;
  RowState state;
  std::int64_t ignored = 0;
  Status s =
      db_->Query(SelectSql(LoadView::kAll, "\"CHECKSUM\" IS NULL"), {}, [&](const sql::Row& row) {
        // count_damage is false: these rows have no checksum to compare yet, so none is counted as
        // damaged.
        if (Status read = ReadRow(row, r, state, nullptr, &ignored, false); !read.ok()) return read;
        sums.emplace_back(r.Int(kIdField), RecordChecksum(r));
        return OkStatus();
      });
  if (!s.ok()) return s;
  for (const auto& [id, sum] : sums) {
    std::vector<Param> p{sum, id};
    s = db_->Query("UPDATE \"TblItem\" SET \"CHECKSUM\" = $1 WHERE \"ID\" = $2", p, nullptr);
    if (!s.ok()) return s;
  }
  if (!sums.empty())
    notes_.push_back(
        std::to_string(sums.size()) + (sums.size() == 1 ? " record of " : " records of ") + name_ +
        (sums.size() == 1 ? " got a checksum of its values." : " got a checksum of their values."));
  return OkStatus();
}

// Returns the later holders of each duplicated number of one kind, sorted by number and then by
// ID. The first row of each number is skipped and every following one is listed. For example, if
// IDs 3, 8 and 12 all hold 105, the result is 8 and 12.
Result<std::vector<std::pair<std::int32_t, std::int64_t>>> ArchiveStore::LaterHolders(
    std::int32_t kind) {
  std::vector<std::pair<std::int32_t, std::int64_t>> later;  // ID, version
  std::optional<std::int64_t> last_number;
  std::vector<Param> p{std::int64_t{kind}};
  Status s = db_->Query(
      "SELECT \"ID\", \"CSF_ITEM_ID\", \"ROW_VERSION\" FROM \"TblItem\" WHERE \"Satzart\" = $1 "
      "AND \"CSF_ITEM_ID\" IN (SELECT \"CSF_ITEM_ID\" FROM \"TblItem\" WHERE \"Satzart\" = $1 "
      "GROUP BY \"CSF_ITEM_ID\" HAVING count(*) > 1) ORDER BY \"CSF_ITEM_ID\", \"ID\"",
      p, [&](const sql::Row& row) {
        // Comparing an empty optional with a value is false, so the very first row is never
        // listed.
        if (last_number == row.Int(1))
          later.emplace_back(static_cast<std::int32_t>(row.Int(0)), row.Int(2));
        last_number = row.Int(1);
        return OkStatus();
      });
  if (!s.ok()) return s.error();
  return later;
}

Status ArchiveStore::RenumberDuplicates() {
  // Archives from before the unique index may hold archived cases sharing a number; the first
  // keeps it, each later one gets the next free number, and the history says so.
  Result<std::vector<std::pair<std::int32_t, std::int64_t>>> later = LaterHolders(kArchivedKind);
  if (!later.ok()) return later.error();
  Status s = OkStatus();
  // Each later holder gets a fresh number. The update runs in the same transaction, so the next
  // AllocateCaseNumber already sees it and hands out the number after it.
  for (const auto& [id, version] : later.value()) {
    Result<std::optional<std::pair<Record, RowState>>> stored = Fetch(id, LoadView::kAll);
    if (!stored.ok()) return stored.error();
    Record r = stored.value()->first;
    RowState st = stored.value()->second;
    const std::int32_t old_number = r.Int(kCaseNoField);
    Result<std::int32_t> number = AllocateCaseNumber(std::nullopt);
    if (!number.ok()) return number.error();
    r.SetInt(kCaseNoField, number.value());
    FieldParams p(r);
    // Writes directly instead of through UpdateRow: there is no caller's version to check, and the
    // new version follows the stored one.
    p.Add(st.version + 1);
    p.Add(RecordChecksum(r));
    // OWNER is NULL: only archived cases are renumbered here, and only working records keep an
    // owner.
    p.Add(std::monostate{});
    p.AddText(owner_);
    p.AddText(UtcNow());
    p.Add(std::int64_t{id});
    if (s = db_->Query(UpdateSql(), p.params, nullptr); !s.ok()) return s;
    Record before = stored.value()->first;
    // Logged under the number it had: the history of either number finds the record.
    if (s = LogChange(id, old_number, st.version + 1, "renumber", Diff(&before, &r)); !s.ok())
      return s;
    notes_.push_back("Case number " + std::to_string(old_number) +
                     " was held by more than one archived case; " + NameOfRecord(id, std::nullopt) +
                     " now has case number " + std::to_string(number.value()) + ".");
  }
  return OkStatus();
}

Status ArchiveStore::RemoveDuplicateExamples() {
  // The examples are the program's own and are written anew at every start: of an example
  // number held twice (two programs once started together on an empty archive) the first record
  // stays and the others go, each kept whole in the history.
  Result<std::vector<std::pair<std::int32_t, std::int64_t>>> later = LaterHolders(kExampleKind);
  if (!later.ok()) return later.error();
  // Removes each record through DeleteRow with the version LaterHolders read, so each removal
  // writes a delete entry holding all of its values.
  for (const auto& [id, version] : later.value()) {
    RowState st;
    st.version = version;
    if (Status s = DeleteRow(id, st); !s.ok()) return s;
  }
  const std::size_t n = later.value().size();
  if (n > 0)
    notes_.push_back(std::to_string(n) + (n == 1 ? " example record of " : " example records of ") +
                     name_ + " held an example number twice and " + (n == 1 ? "was" : "were") +
                     " removed (kept in the history).");
  return OkStatus();
}

// --- History and copies -------------------------------------------------------------------------

namespace {

// The column list shared by History and ForEachHistory. EntryOf reads the columns by these
// positions.
constexpr char kHistoryColumns[] =
    "SELECT \"HIST_ID\",\"ITEM_ID\",\"CASE_NO\",\"ROW_VERSION\",\"ACTION\",\"LOGIN\","
    "\"WORKSTATION\",\"AT\",\"CHANGES\" FROM \"TblHistory\" ";

HistoryEntry EntryOf(const sql::Row& row) {
  HistoryEntry e;
  e.seq = row.Int(0);
  e.item_id = static_cast<std::int32_t>(row.Int(1));
  if (!row.IsNull(2)) e.case_no = static_cast<std::int32_t>(row.Int(2));
  // A NULL version reads as 0 and a NULL login or workstation as "", so entries from any archive
  // decode.
  e.version = row.IsNull(3) ? 0 : row.Int(3);
  e.action = std::string(row.Text(4));
  e.login = row.IsNull(5) ? "" : std::string(row.Text(5));
  e.workstation = row.IsNull(6) ? "" : std::string(row.Text(6));
  e.at = std::string(row.Text(7));
  // A NULL CHANGES column leaves the list of changes empty.
  if (!row.IsNull(8)) e.changes = DecodeChanges(row.Text(8));
  return e;
}

}  // namespace

Result<std::vector<HistoryEntry>> ArchiveStore::History(std::int32_t case_no) {
  std::vector<HistoryEntry> out;
  // Without the record columns the archive keeps no history, so the answer is an empty list.
  if (!has_meta_) return out;
  std::vector<Param> p{std::int64_t{case_no}};
  // Gathers the entries of every record that ever carried the number, found through the history's
  // CASE_NO, or carries it now. A renumbered record is thus found under either number. Entries are
  // ordered by HIST_ID, oldest first.
  Status s = db_->Query(std::string(kHistoryColumns) +
                            "WHERE \"ITEM_ID\" IN (SELECT \"ITEM_ID\" FROM \"TblHistory\" WHERE "
                            "\"CASE_NO\" = $1 UNION SELECT \"ID\" FROM \"TblItem\" WHERE "
                            "\"CSF_ITEM_ID\" = $1) ORDER BY \"HIST_ID\"",
                        p, [&](const sql::Row& row) {
                          out.push_back(EntryOf(row));
                          return OkStatus();
                        });
  if (!s.ok()) return s.error();
  return out;
}

Status ArchiveStore::ForEachHistory(const std::function<void(const HistoryEntry&)>& entry) {
  if (!has_meta_) return OkStatus();
  return db_->Query(std::string(kHistoryColumns) + "ORDER BY \"HIST_ID\"", {},
                    [&](const sql::Row& row) {
                      entry(EntryOf(row));
                      return OkStatus();
                    });
}

Result<std::int32_t> ArchiveStore::CopyIn(const Record& r, const RowState& state,
                                          const StoredAs& stored) {
  std::int64_t checksum = stored.checksum;
  std::int32_t stored_id = 0;
  std::optional<Error> held;
  Status s = Write([&]() -> Status {
    // A number held already is said before the insert, and not as a failure of the write: a
    // failed statement would undo the whole batch around it.
    const std::optional<std::int32_t> kind = IntOf(r, kKindField);
    // Only archived cases and examples need a number nobody else holds. Working records and other
    // kinds are never checked here.
    if ((kind == kArchivedKind || kind == kExampleKind) && !r.IsNull(kCaseNoField)) {
      const std::vector<Param> q{std::int64_t{*kind}, std::int64_t{r.Int(kCaseNoField)}};
      Result<std::int64_t> holders = sql::QueryInt(
          *db_, "SELECT count(*) FROM \"TblItem\" WHERE \"Satzart\" = $1 AND \"CSF_ITEM_ID\" = $2",
          q, 0);
      if (!holders.ok()) return holders.error();
      // Sets held and returns success, so Write commits, or the batch goes on, and the caller
      // still receives the conflict afterwards.
      if (holders.value() > 0) {
        held = Error{ErrorCode::kConflict, (kind == kArchivedKind ? "case number " : "example ") +
                                               std::to_string(r.Int(kCaseNoField)) +
                                               " is held by another record in " + name_ + "."};
        return OkStatus();
      }
    }
    Result<std::int64_t> highest = HighestIdUsed();
    if (!highest.ok()) return highest.error();
    // Uses the same ID rule as InsertRow: a brought ID is kept only when it is above every ID the
    // archive has used.
    std::int64_t id = highest.value() + 1;
    if (!r.IsNull(kIdField) && r.Int(kIdField) > highest.value()) id = r.Int(kIdField);
    if (id > kHighestCaseNumber)
      return Error{ErrorCode::kInternal, name_ + " has used up its record IDs."};
    // The checksum covers the ID: a sound record under a new ID gets the checksum of its new
    // self, a damaged one keeps the old and stays marked.
    if (r.IsNull(kIdField) || id != r.Int(kIdField)) {
      Record moved = r;
      moved.SetInt(kIdField, static_cast<std::int32_t>(id));
      if (checksum == RecordChecksum(r)) checksum = RecordChecksum(moved);
    }
    FieldParams p(r);
    // The version is kept as the source had it, so later conflict checks and history entries
    // continue from there.
    p.Add(state.version);
    p.Add(checksum);
    p.AddOptionalText(stored.owner);
    // An author or time left empty by an older file is filled with this user and the present
    // moment.
    p.AddText(stored.changed_by.empty() ? owner_ : stored.changed_by);
    p.AddText(stored.changed_at.empty() ? UtcNow() : stored.changed_at);
    p.Add(id);
    if (Status q = db_->Query(InsertSql(), p.params, nullptr); !q.ok()) return q;
    if (db_->engine() == Engine::kPostgres) {
      std::vector<Param> q{id};
      if (Status v = db_->Query("SELECT setval('" + id_sequence_ + "', $1)", q, nullptr); !v.ok())
        return v;
    }
    stored_id = static_cast<std::int32_t>(id);
    return OkStatus();
  });
  if (!s.ok()) return s.error();
  if (held) return *held;
  return stored_id;
}

// Stores the entry under the ID its record got in this archive, which may differ from e.item_id.
// e.seq is not written, so the order of the copied entries follows the order they are appended in.
Status ArchiveStore::AppendHistory(const HistoryEntry& e, std::int32_t item_id) {
  return Write([&] {
    const std::string text = EncodeChanges(e.changes);
    std::vector<Param> p{std::int64_t{item_id},
                         e.case_no ? Param(std::int64_t{*e.case_no}) : Param(std::monostate{}),
                         e.version,
                         std::string_view(e.action),
                         std::string_view(e.login),
                         std::string_view(e.workstation),
                         std::string_view(e.at),
                         std::string_view(text)};
    return db_->Query(
        "INSERT INTO \"TblHistory\" (\"ITEM_ID\",\"CASE_NO\",\"ROW_VERSION\",\"ACTION\","
        "\"LOGIN\",\"WORKSTATION\",\"AT\",\"CHANGES\") VALUES ($1,$2,$3,$4,$5,$6,$7,$8)",
        p, nullptr);
  });
}

}  // namespace vantora
