#include "archive/Datenmodul.h"

#include <chrono>
#include <string>
#include <vector>

#include "antibody/recalc.h"

namespace vantora {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNameField = FieldIndex("NAME");

bool IsBlank(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

std::string Quoted(const fs::path& p) {
  std::string out = "\"";
  out += p.string();
  out += '"';
  return out;
}

constexpr std::string_view kStartsEmpty = " The program starts with an empty archive";

}  // namespace

Tdm::Tdm(fs::path file, OnTrouble on_trouble) : file_(std::move(file)), on_trouble_(on_trouble) {
  table_.SetBeforePost([this](ItemTable& t) { TblItemBeforePost(t); });
  table_.SetStore(this);
}

Tdm::~Tdm() {
  if (created_) IgnoreError(DataModuleDestroy(), "a destructor has no one to tell");
}

Status Tdm::Load() {
  table_.Clear();
  Status s = store_->Load([this](const Record& r) { table_.AddStoredRecord(r); });
  if (!s.ok()) return s;
  Result<std::int32_t> highest = store_->HighestIdUsed();
  if (!highest.ok()) return highest.error();
  table_.FinishLoading(highest.value());
  return OkStatus();
}

Status Tdm::DataModuleCreate() {
  created_ = true;
  unsaved_.clear();
  not_in_file_.clear();
  store_.reset();
  // The table's own index and the designed filter (off until a view opens): fixed names and
  // texts that the table always takes.
  constexpr std::string_view kFixed = "a fixed index name and filter text";
  IgnoreError(table_.SetIndexName(kIndexById), kFixed);
  IgnoreError(table_.SetFiltered(false), kFixed);
  IgnoreError(table_.SetFilterText("Satzart = 1"), kFixed);

  Error failure;
  Result<ItemStore> opened = ItemStore::Open(file_, ItemStore::Access::kReadWrite);
  if (opened.ok()) {
    store_.emplace(std::move(opened).value());
    Status loaded = Load();
    if (loaded.ok()) {
      std::string notes;
      if (store_->read_only())
        notes = Quoted(file_) +
                " cannot be written (the file or its folder is read-only): "
                "changes cannot be saved.";
      if (store_->unreadable_values() > 0) {
        if (!notes.empty()) notes += " ";
        notes += std::to_string(store_->unreadable_values()) + " stored values in " +
                 Quoted(file_) + " did not fit their fields and are shown empty.";
      }
      if (notes.empty()) return OkStatus();
      if (on_trouble_ == OnTrouble::kStop && store_->read_only()) {
        store_.reset();
        table_.Clear();
        table_.FinishLoading(0);
      }
      return Error{store_ && !store_->read_only() ? ErrorCode::kCorrupt : ErrorCode::kReadOnly,
                   notes};
    }
    failure = loaded.error();
    store_.reset();
  } else {
    failure = opened.error();
  }
  table_.Clear();
  table_.FinishLoading(0);
  if (on_trouble_ == OnTrouble::kStop) return failure;

  if (failure.code == ErrorCode::kCorrupt) {
    Result<fs::path> aside = MoveAside(file_, std::chrono::system_clock::now());
    if (!aside.ok()) {
      return Error{ErrorCode::kCorrupt, failure.message + " It could not be moved aside (" +
                                            aside.error().message + ") and is left untouched." +
                                            std::string(kStartsEmpty) +
                                            " and cannot save changes."};
    }
    std::string message = failure.message + " It was kept unchanged as " + Quoted(aside.value()) +
                          "." + std::string(kStartsEmpty);
    Result<ItemStore> fresh = ItemStore::Open(file_, ItemStore::Access::kReadWrite);
    if (fresh.ok()) {
      store_.emplace(std::move(fresh).value());
      IgnoreError(Load(), "a fresh archive holds nothing to load");
      return Error{ErrorCode::kCorrupt, message + "."};
    }
    return Error{ErrorCode::kCorrupt,
                 message + " and cannot save changes (" + fresh.error().message + ")."};
  }
  // Missing permissions, a file locked by another program, an unfinished write that cannot be
  // completed here: nothing is changed on disk.
  return Error{failure.code, failure.message + std::string(kStartsEmpty) +
                                 " and cannot save changes; " + Quoted(file_) +
                                 " is left untouched."};
}

Status Tdm::DataModuleDestroy() {
  if (!created_) return OkStatus();
  table_.Cancel();
  Status s = InBatch() ? CommitBatch() : OkStatus();
  if (Status flushed = Flush(); s.ok()) s = flushed;
  store_.reset();
  created_ = false;
  return s;
}

Status Tdm::BeginBatch() {
  if (on_trouble_ != OnTrouble::kStop)
    return Error{ErrorCode::kInternal, "Batches of posts are for tools that stop on trouble."};
  if (!CanSave()) return Error{ErrorCode::kReadOnly, Quoted(file_) + " cannot be written."};
  return store_->Begin();
}

Status Tdm::CommitBatch() {
  if (!store_) return Error{ErrorCode::kInternal, "No batch of posts is open."};
  return store_->Commit();
}

void Tdm::TblItemBeforePost(ItemTable& DataSet) {
  // Before a post the record is being edited, so these writes cannot be refused.
  constexpr std::string_view kEditing = "the record is being edited before its post";
  if (IsBlank(DataSet.Current().Text(kNameField)))
    IgnoreError(DataSet.SetField(kNameField, std::to_string(DataSet.RecordCount() + 1)), kEditing);
  IgnoreError(DataSet.SetField("Bem_1", std::string("_")), kEditing);
  IgnoreError(DataSet.SetField("Bem_2", std::string("_")), kEditing);
  IgnoreError(DataSet.SetField("Bem_3", std::string("  ")), kEditing);
  const EditState state = DataSet.State();
  IgnoreError(DataSet.ModifyCurrent([&](Record& r) { recalc_Datensatz(*entry_state_, r, state); }),
              kEditing);
}

Status Tdm::RowPosted(const Record& r, bool is_new) {
  const std::int32_t id = r.Int(FieldIndex("ID"));
  // A new record is inserted, never written over a record of the same ID: another program
  // (vantora-cli archive add) may have stored one meanwhile.
  const bool insert = is_new || not_in_file_.count(id) > 0;
  if (on_trouble_ == OnTrouble::kStop) {
    if (!CanSave()) return Error{ErrorCode::kReadOnly, Quoted(file_) + " cannot be written."};
    return insert ? store_->Insert(r) : store_->Write(r);
  }
  if (CanSave()) {
    Status s = insert ? store_->Insert(r) : store_->Write(r);
    if (s.ok()) {
      unsaved_.erase(id);
      not_in_file_.erase(id);
      return s;
    }
    ReportWriteError(s.error());
  }
  unsaved_.insert(id);
  if (insert) not_in_file_.insert(id);
  return OkStatus();
}

Status Tdm::RowDeleted(std::int32_t id) {
  if (on_trouble_ == OnTrouble::kStop) {
    if (!CanSave()) return Error{ErrorCode::kReadOnly, Quoted(file_) + " cannot be written."};
    return store_->Erase(id);
  }
  if (not_in_file_.erase(id) > 0) {  // the file never had it
    unsaved_.erase(id);
    return OkStatus();
  }
  if (CanSave()) {
    Status s = store_->Erase(id);
    if (s.ok()) {
      unsaved_.erase(id);
      return s;
    }
    ReportWriteError(s.error());
  }
  unsaved_.insert(id);
  return OkStatus();
}

void Tdm::ReportWriteError(const Error& e) {
  if (on_error_)
    on_error_(Error{e.code, "A change could not be saved to " + Quoted(file_) + " (" + e.message +
                                "); it is kept and tried again when the program ends."});
}

Status Tdm::Flush() {
  if (unsaved_.empty() || !CanSave()) return OkStatus();  // a read-only archive was announced
  std::vector<Record> records;
  std::vector<std::int32_t> erases;
  for (std::int32_t id : unsaved_) {
    if (std::optional<Record> r = table_.Find(id))
      records.push_back(std::move(*r));
    else
      erases.push_back(id);
  }
  std::vector<const Record*> inserts, writes;
  for (const Record& r : records)
    (not_in_file_.count(r.Int(FieldIndex("ID"))) ? inserts : writes).push_back(&r);
  Status s = store_->WriteBatch(inserts, writes, erases);
  if (!s.ok())
    return Error{s.error().code, std::to_string(unsaved_.size()) +
                                     " changes could not be saved to " + Quoted(file_) + ": " +
                                     s.error().message};
  unsaved_.clear();
  not_in_file_.clear();
  return OkStatus();
}

}  // namespace vantora
