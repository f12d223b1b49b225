#include "archive/case_archiver.h"

namespace vantora {

Result<std::unique_ptr<CaseArchiver>> CaseArchiver::Open(const std::string& location,
                                                         std::string* note) {
  std::unique_ptr<CaseArchiver> archiver(new CaseArchiver(location));
  if (Status s = archiver->Reopen(note); !s.ok()) return s.error();
  return archiver;
}

CaseArchiver::~CaseArchiver() { IgnoreError(Close(), "a destructor has no one to tell"); }

Status CaseArchiver::Reopen(std::string* note) {
  flow_.reset();
  if (dm_) IgnoreError(dm_->DataModuleDestroy(), "the archive is opened anew");
  dm_ = std::make_unique<Tdm>(location_, Tdm::OnTrouble::kStop);
  if (Status s = dm_->DataModuleCreate(); !s.ok()) {
    if (!dm_->CanSave()) {
      dm_.reset();
      return s;
    }
    if (note) *note = s.error().message;
  }
  flow_ = std::make_unique<ArchiveWorkflow>(*dm_, entry_state_);
  flow_->DeriveLastID();
  return OkStatus();
}

Status CaseArchiver::Close() {
  flow_.reset();
  if (!dm_) return OkStatus();
  Status s = dm_->DataModuleDestroy();
  dm_.reset();
  return s;
}

Result<Record> CaseArchiver::Archive(const Record& values) {
  if (!dm_) return Error{ErrorCode::kUnavailable, "the archive is closed."};
  return flow_->ArchiveCase(values);
}

Result<CaseArchiver::Stored> CaseArchiver::ArchiveDelivery(const std::vector<Record>& cases,
                                                           const Delivery& delivery) {
  if (!dm_) {
    // A delivery that failed before closed the archive; it may be back by now.
    if (Status s = Reopen(nullptr); !s.ok()) return s.error();
  }
  Result<Stored> stored = StoreDelivery(cases, delivery);
  if (!stored.ok()) {
    // The table in memory may show posts the archive undid: it is read anew, so that the next
    // delivery starts from what the archive holds.
    dm_->store()->Rollback();
    if (!Reopen(nullptr).ok()) {
      IgnoreError(Close(), "the next delivery opens it again");
      return stored;
    }
    // A server that restarted since the last delivery is back: the connection opened anew
    // stores what the lost one could not.
    if (stored.error().code == ErrorCode::kUnavailable) {
      stored = StoreDelivery(cases, delivery);
      if (!stored.ok()) {
        dm_->store()->Rollback();
        if (!Reopen(nullptr).ok()) IgnoreError(Close(), "the next delivery opens it again");
      }
    }
  }
  return stored;
}

Result<CaseArchiver::Stored> CaseArchiver::StoreDelivery(const std::vector<Record>& cases,
                                                         const Delivery& delivery) {
  ArchiveStore* store = dm_->store();
  if (Status s = dm_->BeginBatch(); !s.ok()) return s.error();
  Stored out;
  // Asked inside the write: writers take turns, so no other receiver can store the same
  // message between this question and the commit. The key on TblReceived stands behind it.
  Result<std::optional<ArchiveStore::Received>> earlier =
      store->ReceivedCases(delivery.sender, delivery.id);
  if (!earlier.ok()) return earlier.error();
  if (earlier.value()) {
    out.earlier = earlier.value()->cases;
    // Deliveries noted before digests were kept count as this one, as they always did.
    const std::string& was = earlier.value()->digest;
    out.different = !was.empty() && !delivery.digest.empty() && was != delivery.digest;
    store->Rollback();
    return out;
  }
  std::string numbers;
  for (const Record& values : cases) {
    Result<Record> r = flow_->ArchiveCase(values);
    if (!r.ok()) return r.error();
    if (!numbers.empty()) numbers += ", ";
    numbers += std::to_string(r.value().Int(FieldIndex("CSF_ITEM_ID")));
    out.cases.push_back(std::move(r).value());
  }
  if (Status s = store->NoteReceived(delivery.sender, delivery.id, numbers, delivery.digest);
      !s.ok())
    return s.error();
  if (Status s = dm_->CommitBatch(); !s.ok()) return s.error();
  return out;
}

}  // namespace vantora
