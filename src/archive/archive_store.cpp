// Opening an archive, its schema and its migration, and reading records.
#include "archive/archive_store.h"

#include <unistd.h>

#include <cmath>
#include <limits>

#include "archive/archive_sql.h"
#include "archive/pg_connection.h"
#include "archive/sqlite_connection.h"
#include "core/text.h"

namespace vantora {

namespace {

namespace fs = std::filesystem;
using sql::Engine;
using sql::Param;
using sql::ValueKind;

constexpr std::size_t kIdField = FieldIndex("ID");
constexpr std::size_t kCaseNoField = FieldIndex("CSF_ITEM_ID");

std::string Hostname() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0) return "unknown";
  return buf;
}

// Stores one cell into `field` of `r`; false when the stored value does not fit the field.
bool ReadCell(const sql::Row& s, int col, std::size_t field, Record& r) {
  const ValueKind kind = s.Kind(col);
  if (kind == ValueKind::kNull) return true;
  switch (kFields[field].type) {
    case FieldType::kInt32:
    case FieldType::kAutoInc: {
      std::int64_t v = 0;
      if (kind == ValueKind::kInteger) {
        v = s.Int(col);
      } else if (kind == ValueKind::kFloat) {
        const double d = s.Double(col);
        if (d != std::trunc(d) || std::fabs(d) > 2147483648.0) return false;
        v = static_cast<std::int64_t>(d);
      } else {
        return false;
      }
      if (v < std::numeric_limits<std::int32_t>::min() ||
          v > std::numeric_limits<std::int32_t>::max())
        return false;
      r.SetInt(field, static_cast<std::int32_t>(v));
      return true;
    }
    case FieldType::kDouble:
      if (kind != ValueKind::kInteger && kind != ValueKind::kFloat) return false;
      r.SetFloat(field, s.Double(col));
      return true;
    case FieldType::kText:
      if (kind == ValueKind::kBlob) return false;
      r.SetText(field, s.Text(col));
      return true;
    case FieldType::kBool:
      if (kind != ValueKind::kInteger || (s.Int(col) != 0 && s.Int(col) != 1)) return false;
      r.SetBool(field, s.Int(col) == 1);
      return true;
    case FieldType::kDate:
      if (kind != ValueKind::kText) return false;
      if (std::optional<Date> d = ParseDate(s.Text(col))) {
        r.SetDate(field, *d);
        return true;
      }
      return false;
  }
  return false;
}

}  // namespace

// --- Opening ------------------------------------------------------------------------------------

bool ArchiveStore::IsServerLocation(std::string_view location) {
  return sql::IsPostgresLocation(location);
}

ArchiveStore::ArchiveStore(std::unique_ptr<sql::Connection> db, std::string name, bool read_only)
    : db_(std::move(db)), name_(std::move(name)), read_only_(read_only) {}

ArchiveStore::~ArchiveStore() {
  if (db_ && db_->InTransaction()) db_->Rollback();
}

Result<std::unique_ptr<ArchiveStore>> ArchiveStore::Open(std::string_view location, Access access) {
  // SQLite takes an empty name for a private temporary database that is gone at the close:
  // every case stored there would be lost while the store reports success.
  if (TrimSpace(location).empty())
    return Error{ErrorCode::kInvalidInput,
                 "No archive was named: the location is empty. Name an archive file such as "
                 "ITEM.DB or a server address."};
  if (IsServerLocation(location)) return OpenServer(location, access);
  return OpenFile(fs::path(std::string(location)), access);
}

Result<std::unique_ptr<ArchiveStore>> ArchiveStore::OpenFile(const fs::path& file, Access access) {
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  bool read_only = false;
  sqlite::Database::Mode mode = sqlite::Database::Mode::kReadOnly;
  if (access == Access::kReadOnly) {
    if (!exists) return Error{ErrorCode::kNotFound, QuotedPath(file) + " does not exist."};
    // Opened for writing where we may, so that SQLite can finish a write a crash left in the
    // journal; nothing else is written.
    read_only = true;
    if (MayWrite(file) && MayWrite(FolderOf(file))) mode = sqlite::Database::Mode::kReadWrite;
  } else if (!exists) {
    if (!fs::is_directory(FolderOf(file), ec))
      return Error{ErrorCode::kNotFound, QuotedPath(file) +
                                             " cannot be created: there is no folder " +
                                             QuotedPath(FolderOf(file)) + "."};
    if (!MayWrite(FolderOf(file)))
      return Error{ErrorCode::kReadOnly, QuotedPath(file) + " cannot be created: the folder " +
                                             QuotedPath(FolderOf(file)) + " cannot be written."};
    mode = sqlite::Database::Mode::kReadWriteCreate;
  } else {
    // The rollback journal is created beside the file, so its folder must be writable too.
    read_only = !MayWrite(file) || !MayWrite(FolderOf(file));
    if (!read_only) mode = sqlite::Database::Mode::kReadWrite;
  }
  // A folder is no damaged archive: it is never moved aside, and the user learns what to name.
  if (fs::is_directory(file, ec))
    return Error{ErrorCode::kInvalidInput,
                 QuotedPath(file) +
                     " cannot be used as an archive: it is a folder. Name a file "
                     "in it, such as " +
                     QuotedPath(file / "ITEM.DB") + "."};
  // A FIFO or a device would hang the reading or feed it endless bytes; it is left alone.
  if (exists && !fs::is_regular_file(file, ec))
    return Error{ErrorCode::kIo, QuotedPath(file) +
                                     " cannot be used as an archive: it is no "
                                     "regular file (a FIFO or a device)."};
  if (exists && NotADatabase(file)) return CorruptFileError(file, "it is not a database file.");
  Result<sqlite::Database> db = sqlite::Database::Open(file, mode);
  if (!db.ok()) return AsCorrupt(file, db.error());
  std::unique_ptr<ArchiveStore> store(new ArchiveStore(
      sql::SqliteConnection(std::move(db).value(), QuotedPath(file)), QuotedPath(file), read_only));
  if (Status s = store->Inspect(!exists); !s.ok()) return AsCorrupt(file, s.error());
  return store;
}

Result<std::unique_ptr<ArchiveStore>> ArchiveStore::OpenServer(std::string_view location,
                                                               Access access) {
  Result<std::unique_ptr<sql::Connection>> db = sql::ConnectPostgres(location);
  if (!db.ok()) return db.error();
  std::string name = db.value()->Describe();
  std::unique_ptr<ArchiveStore> store(
      new ArchiveStore(std::move(db).value(), std::move(name), access == Access::kReadOnly));
  if (Status s = store->db_->Listen(); !s.ok()) return s.error();
  if (Status s = store->Inspect(false); !s.ok()) return s.error();
  return store;
}

// What the database holds tells an empty new archive from a foreign database and an older
// archive from a current one.
Status ArchiveStore::Inspect(bool is_new) {
  Result<std::string> login = db_->LoginName();
  if (!login.ok()) return login.error();
  login_ = login.value();
  workstation_ = Hostname();
  owner_ = login_ + "@" + workstation_;

  Result<ArchiveTables> tables = ReadTables(*db_);
  if (!tables.ok()) return tables.error();
  if (!tables.value().item && tables.value().foreign)
    return Error{ErrorCode::kCorrupt, name_ +
                                          " is not a readable Vantora archive: it holds other "
                                          "data and no case table."};
  if (!is_new && db_->engine() == Engine::kSqlite) {
    Result<std::string> check = QueryText(*db_, "PRAGMA quick_check(1)");
    if (!check.ok()) return check.error();
    if (check.value() != "ok")
      return Error{
          ErrorCode::kCorrupt,
          name_ + " is not a readable Vantora archive: it is damaged (" + check.value() + ")."};
  }
  if (tables.value().item) {
    Result<ArchiveColumns> columns = ReadColumns(*db_, name_);
    if (!columns.ok()) return columns.error();
    present_ = columns.value().fields;
    has_meta_ = columns.value().meta;
    for (std::size_t i = 0; i < kFieldCount; ++i)
      if (!present_.test(i)) missing_columns_.emplace_back(kFields[i].name);
  }
  if (read_only_) return OkStatus();
  if (Status s = Migrate(tables.value()); !s.ok()) {
    // A reader's login cannot bring the server's archive up to date; it still reads it.
    if (s.error().code != ErrorCode::kDenied || !tables.value().item) return s;
    if (!has_meta_) return s;
    read_only_ = true;
    // A writer's login that may store cases but not add tables or columns: the archive is older
    // than the program, and only its administrator can bring it up to date.
    read_only_reason_ =
        "it needs tables or columns added, which the login " + login_ +
        " may not do; its administrator brings it up to date (scripts/setup-shared-archive)";
  }
  if (!read_only_ && !tables.value().example_index) {
    // A login that may store cases but not add indexes goes on without it; the administrator's
    // next set-up adds it.
    if (Status s = AddExampleIndex(); !s.ok() && s.error().code != ErrorCode::kDenied) return s;
  }
  if (db_->engine() == Engine::kPostgres) return InspectServerLogin();
  return OkStatus();
}

// On the server: the sequence that numbers the records, and whether this login may store.
Status ArchiveStore::InspectServerLogin() {
  Result<std::string> seq = QueryText(*db_, "SELECT pg_get_serial_sequence('\"TblItem\"', 'ID')");
  if (!seq.ok()) return seq.error();
  id_sequence_ = seq.value();
  // A reader's login (students) is told at the start, not at the first refused store.
  Result<std::int64_t> may_write = sql::QueryInt(
      *db_, "SELECT CASE WHEN has_table_privilege('\"TblItem\"', 'INSERT') THEN 1 ELSE 0 END", {},
      0);
  if (!may_write.ok()) return may_write.error();
  if (may_write.value() == 0) {
    read_only_ = true;
    read_only_reason_.clear();  // a reader's login: adding tables would not help it
  }
  return OkStatus();
}

Status ArchiveStore::Migrate(const ArchiveTables& seen) {
  if (MigrationSql(db_->engine(), seen, present_, has_meta_).empty() && seen.case_index) {
    // Records from before checksums and owners existed are brought up to date once; most opens
    // find none and write nothing.
    Result<std::int64_t> stale = sql::QueryInt(
        *db_,
        "SELECT count(*) FROM (SELECT 1 FROM \"TblItem\" WHERE \"CHECKSUM\" IS NULL OR "
        "(\"Satzart\" = 3 AND \"OWNER\" IS NULL) LIMIT 1) AS s",
        {}, 0);
    if (!stale.ok()) return stale.error();
    if (stale.value() == 0) return OkStatus();
  }
  if (Status s = db_->BeginWrite(kWriteWaitMs); !s.ok()) return s;
  Status s = MigrateLocked();
  if (s.ok()) s = db_->Commit();
  if (!s.ok()) db_->Rollback();
  return s;
}

Status ArchiveStore::MigrateLocked() {
  // Another program may have brought the archive up to date while we waited for the lock.
  Result<ArchiveTables> tables = ReadTables(*db_);
  if (!tables.ok()) return tables.error();
  if (tables.value().item) {
    Result<ArchiveColumns> columns = ReadColumns(*db_, name_);
    if (!columns.ok()) return columns.error();
    present_ = columns.value().fields;
    has_meta_ = columns.value().meta;
  }
  const std::string steps = MigrationSql(db_->engine(), tables.value(), present_, has_meta_);
  if (!steps.empty()) {
    if (Status s = db_->Exec(steps); !s.ok()) return s;
  }
  present_.set();
  has_meta_ = true;
  if (Status s = AddChecksums(); !s.ok()) return s;
  if (!tables.value().case_index) {
    if (Status s = RenumberDuplicates(); !s.ok()) return s;
    if (Status s = db_->Exec(UniqueCaseNumberSql()); !s.ok()) return s;
  }
  // Working records from before owners existed go to the first user who opens the archive.
  std::vector<Param> p{std::string_view(owner_)};
  return db_->Query(
      "UPDATE \"TblItem\" SET \"OWNER\" = $1 WHERE \"Satzart\" = 3 AND \"OWNER\" IS NULL", p,
      nullptr);
}

// Two programs that start at once on an empty archive both write the examples; the unique
// index makes the later one find the earlier one's records instead of adding its own.
Status ArchiveStore::AddExampleIndex() {
  if (Status s = db_->BeginWrite(kWriteWaitMs); !s.ok()) return s;
  Result<ArchiveTables> tables = ReadTables(*db_);
  Status s = tables.ok() ? OkStatus() : Status(tables.error());
  if (s.ok() && !tables.value().example_index) {
    s = RemoveDuplicateExamples();
    if (s.ok()) s = db_->Exec(UniqueExampleNumberSql());
  }
  if (s.ok()) s = db_->Commit();
  if (!s.ok()) db_->Rollback();
  return s;
}

// --- Reading ------------------------------------------------------------------------------------

std::string ArchiveStore::SelectSql(LoadView view, std::string_view where) const {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    sql += present_.test(i) ? QuoteName(kFields[i].name) : std::string("NULL");
    sql += ",";
  }
  sql += has_meta_ ? MetaColumnList() : std::string("1,NULL,NULL,NULL,NULL");
  sql += " FROM \"TblItem\" WHERE ";
  if (view == LoadView::kMine && has_meta_)
    sql += "(\"Satzart\" IS NULL OR \"Satzart\" <> 3 OR \"OWNER\" IS NULL OR \"OWNER\" = $1) AND ";
  sql += where.empty() ? std::string_view("1 = 1") : where;
  sql += " ORDER BY \"ID\"";
  return sql;
}

Status ArchiveStore::ReadRow(const sql::Row& row, Record& r, RowState& state, std::string* owner,
                             std::int64_t* checksum, bool count_damage) {
  r = Record();
  bool unreadable = false;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (ReadCell(row, static_cast<int>(f), f, r)) continue;
    if (f == kIdField)
      return Error{ErrorCode::kCorrupt,
                   name_ + " is not a readable Vantora archive: a case in it has an unusable ID."};
    ++unreadable_values_;
    unreadable = true;
  }
  const int meta = static_cast<int>(kFieldCount);
  state.version = row.IsNull(meta) ? 1 : row.Int(meta);
  const std::optional<std::int64_t> stored =
      row.IsNull(meta + 1) ? std::nullopt : std::optional<std::int64_t>(row.Int(meta + 1));
  state.damaged = unreadable || (stored && *stored != RecordChecksum(r));
  if (checksum) *checksum = stored.value_or(RecordChecksum(r));
  if (owner) *owner = row.IsNull(meta + 2) ? "" : std::string(row.Text(meta + 2));
  if (state.damaged && count_damage) {
    std::optional<std::int32_t> case_no;
    if (!r.IsNull(kCaseNoField)) case_no = r.Int(kCaseNoField);
    damaged_.push_back(DamagedRecord{r.Int(kIdField), case_no});
  }
  return OkStatus();
}

Status ArchiveStore::Load(LoadView view,
                          const std::function<void(const Record&, const RowState&)>& row) {
  unreadable_values_ = 0;
  damaged_.clear();
  if (!present_.test(kIdField)) return OkStatus();  // a new, empty archive
  std::vector<Param> params;
  if (view == LoadView::kMine && has_meta_) params.emplace_back(std::string_view(owner_));
  Record r;
  RowState state;
  return db_->Query(SelectSql(view, ""), params, [&](const sql::Row& s) {
    if (Status read = ReadRow(s, r, state, nullptr, nullptr, true); !read.ok()) return read;
    row(r, state);
    return OkStatus();
  });
}

Result<std::optional<std::pair<Record, RowState>>> ArchiveStore::Fetch(std::int32_t id,
                                                                       LoadView view) {
  std::optional<std::pair<Record, RowState>> found;
  if (!present_.test(kIdField)) return found;
  std::vector<Param> params;
  std::string where = "\"ID\" = $1";
  if (view == LoadView::kMine && has_meta_) {
    params.emplace_back(std::string_view(owner_));
    where = "\"ID\" = $2";
  }
  params.emplace_back(std::int64_t{id});
  Status s = db_->Query(SelectSql(view, where), params, [&](const sql::Row& row) {
    found.emplace();
    return ReadRow(row, found->first, found->second, nullptr, nullptr, false);
  });
  if (!s.ok()) return s.error();
  return found;
}

Result<bool> ArchiveStore::OthersChanged() { return db_->OthersChanged(); }

Result<std::int64_t> ArchiveStore::LastChange() {
  if (!has_meta_) return std::int64_t{0};
  return sql::QueryInt(*db_, "SELECT max(\"HIST_ID\") FROM \"TblHistory\"", {}, 0);
}

Result<std::int64_t> ArchiveStore::RecordCount() {
  return sql::QueryInt(*db_, "SELECT count(*) FROM \"TblItem\"", {}, 0);
}

Result<ArchiveStore::Changes> ArchiveStore::ChangesSince(std::int64_t position) {
  Changes changes;
  changes.upto = position;
  if (!has_meta_) return changes;
  std::vector<Param> p{std::int64_t{position}};
  Status s = db_->Query(
      "SELECT \"ITEM_ID\", max(\"HIST_ID\") FROM \"TblHistory\" WHERE \"HIST_ID\" > $1 "
      "GROUP BY \"ITEM_ID\" ORDER BY \"ITEM_ID\"",
      p, [&](const sql::Row& row) {
        changes.ids.push_back(static_cast<std::int32_t>(row.Int(0)));
        changes.upto = std::max(changes.upto, row.Int(1));
        return OkStatus();
      });
  if (!s.ok()) return s.error();
  return changes;
}

Result<std::vector<DamagedRecord>> ArchiveStore::Check() {
  Status s = Load(LoadView::kAll, [](const Record&, const RowState&) {});
  if (!s.ok()) return s.error();
  return damaged_;
}

Result<std::vector<std::string>> ArchiveStore::StructureProblems(int most) {
  std::vector<std::string> problems;
  if (db_->engine() != Engine::kSqlite) return problems;
  Status s = db_->Query("PRAGMA integrity_check(" + std::to_string(most) + ")", {},
                        [&](const sql::Row& row) {
                          std::string line = row.IsNull(0) ? "" : std::string(row.Text(0));
                          if (line != "ok") problems.push_back(std::move(line));
                          return OkStatus();
                        });
  if (!s.ok()) return s.error();
  return problems;
}

Result<std::vector<DamagedRecord>> ArchiveStore::VanishedRecords() {
  std::vector<DamagedRecord> gone;
  if (!has_meta_) return gone;
  Status s = db_->Query(
      "SELECT h.\"ITEM_ID\", max(h.\"CASE_NO\") FROM \"TblHistory\" h WHERE NOT EXISTS "
      "(SELECT 1 FROM \"TblItem\" i WHERE i.\"ID\" = h.\"ITEM_ID\") GROUP BY h.\"ITEM_ID\" "
      "HAVING sum(CASE WHEN h.\"ACTION\" = 'delete' THEN 1 ELSE 0 END) = 0 "
      "ORDER BY h.\"ITEM_ID\"",
      {}, [&](const sql::Row& row) {
        DamagedRecord d;
        d.id = static_cast<std::int32_t>(row.Int(0));
        if (!row.IsNull(1)) d.case_no = static_cast<std::int32_t>(row.Int(1));
        gone.push_back(d);
        return OkStatus();
      });
  if (!s.ok()) return s.error();
  return gone;
}

Status ArchiveStore::ForEachRaw(
    const std::function<void(const Record&, const RowState&, const StoredAs&)>& row) {
  if (!present_.test(kIdField)) return OkStatus();
  Record r;
  RowState state;
  StoredAs as;
  const int meta = static_cast<int>(kFieldCount);
  return db_->Query(SelectSql(LoadView::kAll, ""), {}, [&](const sql::Row& s) {
    if (Status read = ReadRow(s, r, state, &as.owner, &as.checksum, false); !read.ok()) return read;
    as.changed_by = s.IsNull(meta + 3) ? "" : std::string(s.Text(meta + 3));
    as.changed_at = s.IsNull(meta + 4) ? "" : std::string(s.Text(meta + 4));
    row(r, state, as);
    return OkStatus();
  });
}

}  // namespace vantora
