#include "archive/item_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

namespace vantora {

namespace {

namespace fs = std::filesystem;
using sqlite::ColumnType;
using sqlite::Database;
using sqlite::QuoteName;
using sqlite::Statement;

constexpr std::size_t kIdField = FieldIndex("ID");
constexpr std::string_view kTable = "TblItem";

// SQLite's own files beside a database: an unfinished write lives in one of them.
constexpr std::string_view kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

fs::path FolderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Whether we may write `path`. A file or folder without any write permission bit counts as
// read-only even for the superuser, who could write it anyway: its owner marked it so.
bool MayWrite(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

std::string Quoted(const fs::path& p) {
  std::string out = "\"";
  out += p.string();
  out += '"';
  return out;
}

Error Corrupt(const fs::path& file, std::string_view why) {
  return Error{ErrorCode::kCorrupt,
               Quoted(file) + " is not a readable Vantora archive: " + std::string(why)};
}

// A read or check that failed on a damaged file comes back as kCorrupt with SQLite's reason.
Error AsCorrupt(const fs::path& file, const Error& e) {
  if (e.code != ErrorCode::kCorrupt) return e;
  const std::size_t colon = e.message.find(": ");
  const std::string detail = colon == std::string::npos ? e.message : e.message.substr(colon + 2);
  return Error{ErrorCode::kCorrupt,
               Quoted(file) + " is not a readable Vantora archive (" + detail + ")."};
}

// Stores one cell into `field` of `r`; false when the stored value does not fit the field.
bool ReadCell(const Statement& s, int col, std::size_t field, Record& r) {
  const ColumnType ct = s.Type(col);
  if (ct == ColumnType::kNull) return true;
  switch (kFields[field].type) {
    case FieldType::kInt32:
    case FieldType::kAutoInc: {
      std::int64_t v = 0;
      if (ct == ColumnType::kInteger) {
        v = s.Int(col);
      } else if (ct == ColumnType::kFloat) {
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
      if (ct != ColumnType::kInteger && ct != ColumnType::kFloat) return false;
      r.SetFloat(field, s.Double(col));
      return true;
    case FieldType::kText:
      if (ct == ColumnType::kBlob) return false;
      r.SetText(field, s.Text(col));
      return true;
    case FieldType::kBool:
      if (ct != ColumnType::kInteger || (s.Int(col) != 0 && s.Int(col) != 1)) return false;
      r.SetBool(field, s.Int(col) == 1);
      return true;
    case FieldType::kDate:
      if (ct != ColumnType::kText) return false;
      if (std::optional<Date> d = ParseDate(s.Text(col))) {
        r.SetDate(field, *d);
        return true;
      }
      return false;
  }
  return false;
}

void BindField(Statement& s, int pos, const Record& r, std::size_t field) {
  if (r.IsNull(field)) {
    s.BindNull(pos);
    return;
  }
  switch (kFields[field].type) {
    case FieldType::kInt32:
    case FieldType::kAutoInc:
      s.BindInt(pos, r.Int(field));
      break;
    case FieldType::kDouble:
      s.BindDouble(pos, r.Float(field));
      break;
    case FieldType::kText:
      s.BindText(pos, r.Text(field));
      break;
    case FieldType::kBool:
      s.BindInt(pos, r.Bool(field) ? 1 : 0);
      break;
    case FieldType::kDate:
      s.BindText(pos, FormatDate(*r.DateValue(field)));
      break;
  }
}

// INSERT of all columns; with `upsert`, a record of the same ID is replaced.
std::string WriteSql(bool upsert) {
  std::string names, values, updates;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const std::string name = QuoteName(kFields[i].name);
    if (i) {
      names += ",";
      values += ",";
    }
    names += name;
    values += '?';
    values += std::to_string(i + 1);
    if (i == kIdField) continue;
    if (!updates.empty()) updates += ",";
    updates += name + "=excluded." + name;
  }
  std::string sql = "INSERT INTO TblItem (" + names + ") VALUES (" + values + ")";
  if (upsert)
    sql += " ON CONFLICT(" + QuoteName(kFields[kIdField].name) + ") DO UPDATE SET " + updates;
  return sql;
}

std::string TimeStamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Renames without ever replacing an existing file: false with errno EEXIST when `to` exists.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse for us: check first, then rename.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Every SQLite database begins with these 16 bytes.
constexpr std::string_view kDatabaseMagic{"SQLite format 3\0", 16};

// Whether a file with bytes in it cannot be a database: it is shorter than the magic or does not
// begin with it. SQLite itself takes a file of a byte or two for an empty database and would
// write a new archive over it. False when the file cannot be read: SQLite says why.
bool NotADatabase(const fs::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  char head[kDatabaseMagic.size()];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  const bool read_failed = std::ferror(f) != 0;
  std::fclose(f);
  if (read_failed || n == 0) return false;  // an empty file is a new archive
  return std::string_view(head, n) != kDatabaseMagic;
}

fs::path WithSuffix(const fs::path& p, std::string_view suffix) {
  return fs::path(p.string() + std::string(suffix));
}

// The name index, by name without regard to case, then by kind; made with the table and added to
// an older file that lacks it.
std::string NameIndexSql() {
  return "CREATE INDEX TblItemName ON TblItem (" + QuoteName("NAME") + " COLLATE NOCASE, " +
         QuoteName("Satzart") + ");\n";
}

}  // namespace

std::string_view SqlTypeOf(FieldType type) {
  switch (type) {
    case FieldType::kInt32:
    case FieldType::kAutoInc:
      return "INTEGER";
    case FieldType::kDouble:
      return "REAL";
    case FieldType::kText:
      return "VARCHAR(50)";
    case FieldType::kBool:
      return "BOOLEAN";
    case FieldType::kDate:
      return "DATE";
  }
  return "";
}

std::string CreateSchemaSql() {
  static_assert(kTextFieldMax == 50, "the declared text type states the limit");
  std::string sql = "CREATE TABLE TblItem (\n";
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    sql += "  " + QuoteName(kFields[i].name) + " " + std::string(SqlTypeOf(kFields[i].type));
    // The primary index keeps the table's name for it; AUTOINCREMENT never hands out an ID
    // twice, also not that of a deleted newest record.
    if (kFields[i].type == FieldType::kAutoInc)
      sql += " CONSTRAINT TblItemID PRIMARY KEY AUTOINCREMENT";
    sql += i + 1 < kFields.size() ? ",\n" : "\n";
  }
  sql += ");\n";
  sql += NameIndexSql();
  return sql;
}

Result<ItemStore> ItemStore::Open(const fs::path& file, Access access) {
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  ItemStore store;
  store.file_ = file;
  Database::Mode mode = Database::Mode::kReadOnly;
  if (access == Access::kReadOnly) {
    if (!exists) return Error{ErrorCode::kNotFound, Quoted(file) + " does not exist."};
    store.read_only_ = true;
  } else if (!exists) {
    if (!MayWrite(FolderOf(file)))
      return Error{ErrorCode::kReadOnly, Quoted(file) + " cannot be created: the folder " +
                                             Quoted(FolderOf(file)) + " cannot be written."};
    mode = Database::Mode::kReadWriteCreate;
  } else {
    // The rollback journal is created beside the file, so its folder must be writable too.
    store.read_only_ = !MayWrite(file) || !MayWrite(FolderOf(file));
    if (!store.read_only_) mode = Database::Mode::kReadWrite;
  }
  if (fs::is_directory(file, ec)) return Corrupt(file, "it is a folder.");
  if (exists && NotADatabase(file)) return Corrupt(file, "it is not a database file.");
  Result<Database> db = Database::Open(file, mode);
  if (!db.ok()) return AsCorrupt(file, db.error());
  store.db_ = std::move(db).value();
  if (Status s = store.Inspect(file, !exists); !s.ok()) return s.error();
  return store;
}

Status ItemStore::Inspect(const fs::path& file, bool is_new) {
  // What the file holds besides our table tells an empty new file from a foreign one.
  Result<Statement> objects =
      db_.Prepare("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
  if (!objects.ok()) return AsCorrupt(file, objects.error());
  bool has_table = false;
  bool has_other = false;
  bool has_name_index = false;
  for (;;) {
    Result<bool> row = objects.value().Step();
    if (!row.ok()) return AsCorrupt(file, row.error());
    if (!row.value()) break;
    const std::string_view type = objects.value().Text(0);
    const std::string_view name = objects.value().Text(1);
    if (EqualsIgnoringCase(name, kTable))
      has_table = type == "table";
    else if (EqualsIgnoringCase(name, "TblItemName"))
      has_name_index = true;
    else
      has_other = true;
  }
  if (!has_table && has_other) return Corrupt(file, "it holds other data and no case table.");

  if (!is_new) {
    Result<Statement> check = db_.Prepare("PRAGMA quick_check(1)");
    if (!check.ok()) return AsCorrupt(file, check.error());
    Result<bool> row = check.value().Step();
    if (!row.ok()) return AsCorrupt(file, row.error());
    if (!row.value() || check.value().Text(0) != "ok")
      return Corrupt(file, "it is damaged (" + std::string(check.value().Text(0)) + ").");
  }

  std::string migration;
  if (!has_table) {
    if (!read_only_) migration = CreateSchemaSql();
  } else {
    Result<Statement> info = db_.Prepare("PRAGMA table_info(TblItem)");
    if (!info.ok()) return AsCorrupt(file, info.error());
    for (;;) {
      Result<bool> row = info.value().Step();
      if (!row.ok()) return AsCorrupt(file, row.error());
      if (!row.value()) break;
      const std::string_view name = info.value().Text(1);
      const std::string_view type = info.value().Text(2);
      const bool pk = info.value().Int(5) != 0;
      const std::optional<std::size_t> field = FindField(name);
      if (!field) continue;  // a column of someone else's: kept and left alone
      if (!EqualsIgnoringCase(type, SqlTypeOf(kFields[*field].type)))
        return Corrupt(file, "its column " + std::string(name) + " has the type \"" +
                                 std::string(type) + "\" instead of " +
                                 std::string(SqlTypeOf(kFields[*field].type)) + ".");
      if (*field == kIdField && !pk) return Corrupt(file, "its column ID is not the key.");
      present_.set(*field);
    }
    if (!present_.test(kIdField)) return Corrupt(file, "its case table has no ID column.");
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (present_.test(i)) continue;
      missing_columns_.emplace_back(kFields[i].name);
      migration += "ALTER TABLE TblItem ADD COLUMN " + QuoteName(kFields[i].name) + " " +
                   std::string(SqlTypeOf(kFields[i].type)) + ";\n";
    }
    if (!has_name_index) migration += NameIndexSql();
  }
  if (read_only_) return OkStatus();

  if (Status s = db_.Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"); !s.ok())
    return AsCorrupt(file, s.error());
  if (!migration.empty()) {
    Status s = db_.Exec("BEGIN IMMEDIATE;\n" + migration + "COMMIT;");
    if (!s.ok()) {
      IgnoreError(db_.Exec("ROLLBACK"), "the failed migration is what is reported");
      return AsCorrupt(file, s.error());
    }
  }
  present_.set();
  return PrepareWrites();
}

Status ItemStore::PrepareWrites() {
  Result<Statement> insert = db_.Prepare(WriteSql(false));
  if (!insert.ok()) return insert.error();
  Result<Statement> upsert = db_.Prepare(WriteSql(true));
  if (!upsert.ok()) return upsert.error();
  Result<Statement> erase = db_.Prepare("DELETE FROM TblItem WHERE \"ID\" = ?1");
  if (!erase.ok()) return erase.error();
  insert_ = std::move(insert).value();
  upsert_ = std::move(upsert).value();
  erase_ = std::move(erase).value();
  return OkStatus();
}

Status ItemStore::Load(const std::function<void(const Record&)>& row) {
  return Load(std::bitset<kFieldCount>().set(), row);
}

Status ItemStore::Load(const std::bitset<kFieldCount>& fields,
                       const std::function<void(const Record&)>& row) {
  if (!present_.test(kIdField)) return OkStatus();  // a new, empty file
  std::vector<std::size_t> columns;
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!present_.test(i) || !(fields.test(i) || i == kIdField)) continue;
    if (!columns.empty()) sql += ",";
    sql += QuoteName(kFields[i].name);
    columns.push_back(i);
  }
  sql += " FROM TblItem ORDER BY \"ID\"";
  Result<Statement> select = db_.Prepare(sql);
  if (!select.ok()) return AsCorrupt(file_, select.error());
  Statement& s = select.value();
  Record r;
  for (;;) {
    Result<bool> step = s.Step();
    if (!step.ok()) return AsCorrupt(file_, step.error());
    if (!step.value()) break;
    r = Record();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::size_t field = columns[c];
      if (ReadCell(s, static_cast<int>(c), field, r)) continue;
      if (field == kIdField) return Corrupt(file_, "a case in it has an unusable ID.");
      ++unreadable_values_;
    }
    row(r);
  }
  return OkStatus();
}

Result<std::int32_t> ItemStore::HighestIdUsed() {
  std::int64_t highest = 0;
  Result<Statement> max_id = db_.Prepare("SELECT max(\"ID\") FROM TblItem");
  if (max_id.ok()) {
    Result<bool> row = max_id.value().Step();
    if (!row.ok()) return row.error();
    if (row.value()) highest = max_id.value().Int(0);
  }
  // sqlite_sequence exists only once a table with AUTOINCREMENT got its first row.
  Result<Statement> seq = db_.Prepare("SELECT seq FROM sqlite_sequence WHERE name = 'TblItem'");
  if (seq.ok()) {
    Result<bool> row = seq.value().Step();
    if (!row.ok()) return row.error();
    if (row.value()) highest = std::max(highest, seq.value().Int(0));
  }
  if (highest > std::numeric_limits<std::int32_t>::max())
    return Error{ErrorCode::kCorrupt, "the archive has used up its case IDs."};
  return static_cast<std::int32_t>(highest);
}

Status ItemStore::BindAndRun(Statement& s, const Record& r) {
  for (std::size_t i = 0; i < kFields.size(); ++i) BindField(s, static_cast<int>(i + 1), r, i);
  Status status = s.Run();
  s.Reset();
  return AfterWrite(std::move(status));
}

Status ItemStore::AfterWrite(Status s) {
  if (s.ok() || !in_transaction_ || db_.InTransaction()) return s;
  // SQLite undid the whole transaction by itself (a full disk, an I/O error). The batch stays
  // open on our side, so that its Commit reports it as lost.
  transaction_lost_ = true;
  return Error{s.error().code,
               s.error().message + " (every write since the batch began was undone)"};
}

Status ItemStore::Insert(const Record& r) {
  if (Status s = CheckWritable(); !s.ok()) return s;
  return BindAndRun(insert_, r);
}

Status ItemStore::Write(const Record& r) {
  if (Status s = CheckWritable(); !s.ok()) return s;
  return BindAndRun(upsert_, r);
}

Status ItemStore::CheckWritable() const {
  if (read_only_) return Error{ErrorCode::kReadOnly, "the archive file is read-only."};
  // A write after a lost transaction would be stored on its own, apart from the batch it
  // belongs to, and Commit would then report as lost what is in the file.
  if (transaction_lost_)
    return Error{ErrorCode::kIo, "the batch of writes was undone; it must be ended first."};
  return OkStatus();
}

Status ItemStore::Erase(std::int32_t id) {
  if (Status s = CheckWritable(); !s.ok()) return s;
  erase_.BindInt(1, id);
  Status s = erase_.Run();
  erase_.Reset();
  return AfterWrite(std::move(s));
}

Status ItemStore::WriteBatch(std::span<const Record* const> inserts,
                             std::span<const Record* const> writes,
                             std::span<const std::int32_t> erases) {
  if (read_only_) return Error{ErrorCode::kReadOnly, "the archive file is read-only."};
  if (in_transaction_)
    return Error{ErrorCode::kInternal, "the archive has a transaction open already."};
  if (Status s = db_.Exec("BEGIN IMMEDIATE"); !s.ok()) return s;
  Status s = OkStatus();
  for (const Record* r : inserts) {
    if (s = BindAndRun(insert_, *r); !s.ok()) break;
  }
  for (const Record* r : writes) {
    if (!s.ok()) break;
    s = BindAndRun(upsert_, *r);
  }
  for (std::int32_t id : erases) {
    if (!s.ok()) break;
    erase_.BindInt(1, id);
    s = erase_.Run();
    erase_.Reset();
  }
  if (s.ok()) s = db_.Exec("COMMIT");
  if (!s.ok()) IgnoreError(db_.Exec("ROLLBACK"), "the failed write is what is reported");
  return s;
}

Status ItemStore::Begin() {
  if (read_only_) return Error{ErrorCode::kReadOnly, "the archive file is read-only."};
  if (in_transaction_)
    return Error{ErrorCode::kInternal, "the archive has a transaction open already."};
  // IMMEDIATE takes the write lock now: another writer waits for the commit, and no write of
  // ours can fail later for want of it.
  if (Status s = db_.Exec("BEGIN IMMEDIATE"); !s.ok()) return s;
  in_transaction_ = true;
  return OkStatus();
}

Status ItemStore::Commit() {
  if (!in_transaction_) return Error{ErrorCode::kInternal, "the archive has no transaction open."};
  in_transaction_ = false;
  if (transaction_lost_) {
    transaction_lost_ = false;
    return Error{ErrorCode::kIo, "the batch of writes was undone after a failed write."};
  }
  Status s = db_.Exec("COMMIT");
  // A commit that failed may leave the transaction open (a reader kept the file busy) or SQLite
  // may have undone it (a full disk); either way it ends here with nothing written.
  if (!s.ok() && db_.InTransaction())
    IgnoreError(db_.Exec("ROLLBACK"), "the failed commit is what is reported");
  return s;
}

Result<fs::path> MoveAside(const fs::path& file, std::chrono::system_clock::time_point now) {
  if (!MayWrite(FolderOf(file)))
    return Error{ErrorCode::kReadOnly, "the folder " + Quoted(FolderOf(file)) + " is read-only"};
  const std::string base = file.string() + ".damaged-" + TimeStamp(now);
  for (int n = 1; n < 1000; ++n) {
    const fs::path target(n == 1 ? base : base + "-" + std::to_string(n));
    std::error_code ec;
    bool taken = fs::exists(fs::symlink_status(target, ec));
    for (std::string_view suffix : kCompanionSuffixes)
      taken = taken || fs::exists(fs::symlink_status(WithSuffix(target, suffix), ec));
    if (taken) continue;

    // Companions first: a journal left behind would be applied to the next file of this name.
    std::vector<std::string_view> moved;
    bool failed = false;
    int error = 0;
    for (std::string_view suffix : kCompanionSuffixes) {
      const fs::path from = WithSuffix(file, suffix);
      if (!fs::exists(fs::symlink_status(from, ec))) continue;
      if (!RenameNoReplace(from, WithSuffix(target, suffix))) {
        failed = true;
        error = errno;
        break;
      }
      moved.push_back(suffix);
    }
    if (!failed && RenameNoReplace(file, target)) return target;
    if (!failed) error = errno;
    for (std::string_view suffix : moved)
      // Best effort: the companion files go back beside the file, which stays where it was.
      RenameNoReplace(WithSuffix(target, suffix), WithSuffix(file, suffix));
    if (error == EEXIST) continue;  // someone took the name meanwhile
    return Error{ErrorCode::kIo, Quoted(file) + " could not be renamed: " + std::strerror(error)};
  }
  return Error{ErrorCode::kIo, Quoted(file) + " could not be renamed: no free name."};
}

}  // namespace vantora
