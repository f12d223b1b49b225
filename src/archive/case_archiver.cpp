#include "archive/case_archiver.h"

#include <algorithm>
#include <iterator>

#include "antibody/recalc.h"
#include "archive/archive_store.h"
#include "archive/report_steps.h"
#include "core/field_table.h"
#include "core/lab_fields.h"
#include "core/text.h"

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

namespace {

constexpr std::size_t kSampleField = FieldIndex("SAMPLE_NO");

// The fields another message never changes in a stored case.
bool KeptFromStored(std::size_t f) {
  static const std::size_t kKept[] = {FieldIndex("ID"),           FieldIndex("Satzart"),
                                      FieldIndex("CSF_ITEM_ID"),  FieldIndex("REPORT_STATUS"),
                                      FieldIndex("VALIDATED_BY"), FieldIndex("VALIDATED_AT"),
                                      FieldIndex("RELEASED_BY"),  FieldIndex("RELEASED_AT"),
                                      FieldIndex("VERSION"),      FieldIndex("AMENDS_ID"),
                                      FieldIndex("RULES"),        FieldIndex("REPORT_COMMENT")};
  return std::find(std::begin(kKept), std::end(kKept), f) != std::end(kKept);
}

bool IsEmptyField(const Record& r, std::size_t f) {
  return r.IsNull(f) || (kFields[f].type == FieldType::kText && TrimSpace(r.Text(f)).empty());
}

// The values a laboratory may send that the program computes when it can: the quotients (from
// both concentrations) and the age (from the date of birth and the puncture).
const std::vector<std::size_t>& SentAndComputed() {
  static const std::vector<std::size_t> fields = [] {
    std::vector<std::size_t> out = {FieldIndex("AGE")};
    for (EntryRow row :
         {EntryRow::kAlb, EntryRow::kIgG, EntryRow::kIgA, EntryRow::kIgM, EntryRow::kFlck})
      out.push_back(RowDef(row).q_field);
    return out;
  }();
  return fields;
}

// The pieces of `text` between the separators `sep`, as they stand.
std::vector<std::string_view> Pieces(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t cut = rest.find(sep);
    out.push_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  return out;
}

// The texts of an order that several messages may give differently: joined, "; " between, each
// part (between semicolons, blanks aside) once.
bool IsJoinedText(std::size_t f) {
  return f == FieldIndex("REQUESTER") || f == FieldIndex("QUESTION");
}

std::string JoinedText(std::string_view had, std::string_view text) {
  const auto parts = [](std::string_view joined) {
    std::vector<std::string_view> out;
    for (std::string_view piece : Pieces(joined, ';'))
      if (const std::string_view part = TrimSpace(piece); !part.empty()) out.push_back(part);
    return out;
  };
  std::vector<std::string_view> known = parts(had);
  std::string joined(had);
  for (std::string_view part : parts(text)) {
    if (std::find(known.begin(), known.end(), part) != known.end()) continue;
    joined += (joined.empty() ? "" : "; ") + std::string(part);
    known.push_back(part);
  }
  return joined;
}

// The note a result of the laboratory that is not yet final carries in the comment.
std::string PreliminaryMark(std::size_t field) {
  return "(" + std::string(kFields[field].name) + "): a preliminary result (status P)";
}

// The comment of `stored` followed by the lines of `text` it does not hold yet (a message sent
// again under another ID repeats its comments), whatever its length; lines of `stored` that
// hold one of `outdated` are left out.
std::string CommentWithLinesOf(const Record& stored, std::string_view text,
                               const std::vector<std::string>& outdated) {
  const std::size_t field = FieldIndex("REPORT_COMMENT");
  const std::string_view had(stored.IsNull(field) ? std::string_view() : stored.Text(field));
  std::vector<std::string_view> old_lines;
  std::string kept;
  for (std::string_view line : Pieces(had, '\n')) {
    if (std::any_of(outdated.begin(), outdated.end(),
                    [&](const std::string& mark) { return line.find(mark) != line.npos; }))
      continue;
    old_lines.push_back(TrimSpace(line));
    if (!kept.empty()) kept += "\n";
    kept += line;
  }
  for (std::string_view line : Pieces(text, '\n')) {
    if (TrimSpace(line).empty() ||
        std::find(old_lines.begin(), old_lines.end(), TrimSpace(line)) != old_lines.end())
      continue;
    old_lines.push_back(TrimSpace(line));
    if (!TrimSpace(kept).empty()) kept += "\n";
    kept += line;
  }
  return kept;
}

}  // namespace

Result<Record> AddResults(const Record& stored, const Record& arrived, const EntryState& st) {
  const std::string number = std::to_string(stored.Int(FieldIndex("CSF_ITEM_ID")));
  const std::string_view sample = stored.Text(kSampleField);
  const std::string_view status = ReportStatusOf(stored);
  if (status != kStatusDraft)
    return Error{ErrorCode::kInvalidInput,
                 "sample " + std::string(sample) + " is case " + number + ", which is " +
                     std::string(status) + ": its results are not changed by a message (" +
                     (status == kStatusValidated
                          ? "a change is made in the program, and takes the validation back"
                          : "a change is an amendment, made in the program") +
                     "); nothing of this message was stored"};
  const auto refused = [&](const std::string& why) {
    return Error{ErrorCode::kInvalidInput, "sample " + std::string(sample) + " is case " + number +
                                               why + "; nothing of this message was stored"};
  };
  // First what the message adds: fields the case lacks, and texts that are joined.
  Record merged = stored;
  std::vector<std::size_t> differing;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (KeptFromStored(f) || IsEmptyField(arrived, f)) continue;
    if (IsEmptyField(stored, f)) {
      merged.Set(f, arrived.Value(f));
    } else if (IsJoinedText(f)) {
      const std::string joined = JoinedText(stored.Text(f), arrived.Text(f));
      if (CharCount(joined) > kFields[f].max_length)
        return refused(", whose " + std::string(kFields[f].name) +
                       " and this message's together are longer than the " +
                       std::to_string(kFields[f].max_length) + " characters it holds");
      merged.SetText(f, joined);
    } else if (stored.Value(f) != arrived.Value(f)) {
      differing.push_back(f);
    }
  }
  // Then what it gives otherwise: no difference where the case, with what the message adds, puts
  // back its own value (a quotient of both concentrations, the age of the dates).
  EntryState scratch = st;
  Record evaluated = merged;
  recalc_Datensatz(scratch, evaluated, EditState::kEdit);
  std::string differ;
  std::string notes;  // lines for the comment: what the program kept of its own
  for (std::size_t f : differing) {
    Record trial = merged;
    trial.Set(f, arrived.Value(f));
    recalc_Datensatz(scratch, trial, EditState::kEdit);
    if (trial.Value(f) == evaluated.Value(f)) continue;
    if (!differ.empty()) differ += "; ";
    const auto shown = [f](const Record& r) {
      const std::string text = HistoryValueText(r, f);
      return kFields[f].type == FieldType::kText ? "\"" + text + "\"" : text;
    };
    differ +=
        std::string(kFields[f].name) + " " + shown(stored) + " there, " + shown(arrived) + " here";
  }
  if (!differ.empty())
    return refused(" already, which holds other values (" + differ +
                   "); a correction is made in the program");
  // What the laboratory sent for a value the program computes, now or before, and what it keeps.
  for (std::size_t f : SentAndComputed()) {
    if (evaluated.IsNull(f)) continue;
    const bool now = !IsEmptyField(arrived, f);
    const Record& sent = now ? arrived : stored;
    if (IsEmptyField(sent, f) || sent.Value(f) == evaluated.Value(f)) continue;
    notes += "\n" + std::string(kFields[f].name) + " " + HistoryValueText(sent, f) +
             (now ? " of a later message is not taken" : " sent before is replaced") +
             "; the program keeps its own " + HistoryValueText(evaluated, f);
  }
  const std::size_t comment = FieldIndex("REPORT_COMMENT");
  const std::string_view arrived_comment =
      arrived.IsNull(comment) ? std::string_view() : arrived.Text(comment);
  // A value the case holds as preliminary that this message gives again, and not as
  // preliminary, is final now: the note that it is not yet confirmed goes.
  std::vector<std::string> outdated;
  const std::string_view had = stored.IsNull(comment) ? std::string_view() : stored.Text(comment);
  for (std::size_t f = 0; f < kFieldCount && !had.empty(); ++f) {
    if (IsEmptyField(arrived, f) || merged.Value(f) != arrived.Value(f)) continue;
    const std::string mark = PreliminaryMark(f);
    if (had.find(mark) == had.npos || arrived_comment.find(mark) != arrived_comment.npos) continue;
    outdated.push_back(mark);
    notes += "\n" + std::string(kFields[f].name) + ": the preliminary result is final now";
  }
  if (!arrived_comment.empty() || !notes.empty()) {
    // The notes of a message (results not taken, preliminary ones) must reach the physician:
    // a comment that cannot take them refuses the message rather than lose them.
    const std::string text =
        CommentWithLinesOf(stored, std::string(arrived_comment) + notes, outdated);
    if (CharCount(text) > kFields[comment].max_length)
      return refused(
          ", whose comment and this message's comments and notes together are "
          "longer than the " +
          std::to_string(kFields[comment].max_length) +
          " characters REPORT_COMMENT holds (the comment is shortened in the program)");
    merged.SetText(comment, text);
  }
  return merged;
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
  // The writer's turn, then what others stored until now: the case another receiver stored for
  // a sample a moment ago is the one this delivery's results of that sample join.
  if (Result<bool> s = dm_->BeginBatchSeeingOthers(); !s.ok()) return s.error();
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
  std::vector<std::int32_t> stored_now;  // IDs this delivery stored
  for (const Record& values : cases) {
    Result<Record> r = Error{ErrorCode::kInternal, ""};
    std::optional<Record> earlier;
    if (!values.IsNull(kSampleField) && !values.Text(kSampleField).empty())
      earlier = flow_->ArchivedCaseOfSample(values.Text(kSampleField), values);
    if (earlier && std::find(stored_now.begin(), stored_now.end(),
                             earlier->Int(FieldIndex("ID"))) != stored_now.end())
      return Error{ErrorCode::kInvalidInput,
                   "two patients of this message have the sample number " +
                       std::string(values.Text(kSampleField)) +
                       "; nothing of this message was stored"};
    if (earlier) {
      Result<Record> merged = AddResults(*earlier, values, entry_state_);
      if (!merged.ok()) return merged.error();
      r = flow_->UpdateArchivedCase(merged.value());
    } else {
      r = flow_->ArchiveCase(values);
    }
    if (!r.ok()) return r.error();
    out.added.push_back(earlier.has_value());
    stored_now.push_back(r.value().Int(FieldIndex("ID")));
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
