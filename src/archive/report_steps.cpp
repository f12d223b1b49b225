/*
 * Carries an archived report through its sign-off steps: a draft is validated, then released, or
 * marked amended when it replaces an earlier release. `ValidateReport` and `ReleaseReport` first
 * check that the table's current record is an archived case in the step's expected status. `Sign`
 * then edits that record, writes the status and who and when, and posts it, or cancels if any step
 * fails. The remaining helpers list or clear the sign-off fields, tell whether non-sign-off values
 * changed, and build an amendment as a new working record.
 */
#include "archive/report_steps.h"

#include <algorithm>
#include <ctime>

#include "core/field_table.h"
#include "core/lab_fields.h"
#include "core/rule_sets.h"
#include "core/text.h"

namespace vantora {

namespace {

constexpr std::size_t kStatus = FieldIndex("REPORT_STATUS");
constexpr std::size_t kKind = FieldIndex("Satzart");
constexpr std::size_t kVersion = FieldIndex("VERSION");
// The fields the report steps fill, REPORT_STATUS first.
constexpr std::string_view kSignOffFields[] = {"REPORT_STATUS", "VALIDATED_BY", "VALIDATED_AT",
                                               "RELEASED_BY",   "RELEASED_AT",  "VERSION",
                                               "AMENDS_ID"};

Error Refused(std::string message) { return Error{ErrorCode::kInvalidInput, std::move(message)}; }

// Sets the step's fields on the current record and stores it; the record goes back as it was
// when the store refuses.
Status Sign(ItemTable& t, std::string_view status, std::size_t by_field, std::size_t at_field,
            std::string_view who, std::string_view at, std::string_view default_comment = {}) {
  // The status is written first. Each later step runs only while all before it succeeded, and
  // `Cancel` undoes every field already set. The default comment fills only a blank comment, so an
  // existing one is kept.
  if (Status s = t.Edit(); !s.ok()) return s;
  Status s = t.SetField(kStatus, std::string(status));
  constexpr std::size_t kComment = FieldIndex("REPORT_COMMENT");
  if (s.ok() && !TrimSpace(default_comment).empty() &&
      TrimSpace(t.Current().Text(kComment)).empty())
    s = t.SetField(kComment, std::string(default_comment));
  if (s.ok()) s = t.SetField(by_field, std::string(who));
  if (s.ok()) s = t.SetField(at_field, std::string(at));
  if (s.ok()) s = t.Post();
  if (!s.ok()) t.Cancel();
  return s;
}

Status CheckArchived(const ItemTable& t) {
  // `RecordCount` is tested before `Current` is read, so an empty table is refused without
  // touching a record.
  if (t.IsEditing() || t.Detached() || t.RecordCount() == 0 ||
      t.Current().Int(kKind) != kArchivedKind)
    return Refused("Reports are validated and released on archived cases, in the archive view.");
  return OkStatus();
}

}  // namespace

std::string_view ReportStatusOf(const Record& r) {
  // An empty status reads as a draft.
  const std::string_view s = r.Text(kStatus);
  return s.empty() ? kStatusDraft : s;
}

bool IsReleased(const Record& r) {
  const std::string_view s = ReportStatusOf(r);
  // An amended report counts as released, so it can itself be amended.
  return s == kStatusReleased || s == kStatusAmended;
}

std::string NowForReport() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[24];
  // Local time to the minute; with a four-digit year that is 16 characters, which fits `buf`.
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

Status ValidateReport(ItemTable& t, std::string_view who, std::string_view at,
                      std::string_view default_comment) {
  if (Status s = CheckArchived(t); !s.ok()) return s;
  if (ReportStatusOf(t.Current()) != kStatusDraft)
    return Refused("Only a draft is validated; this report is " +
                   std::string(ReportStatusOf(t.Current())) + ".");
  return Sign(t, kStatusValidated, FieldIndex("VALIDATED_BY"), FieldIndex("VALIDATED_AT"), who, at,
              default_comment);
}

Status ReleaseReport(ItemTable& t, std::string_view who, std::string_view at) {
  if (Status s = CheckArchived(t); !s.ok()) return s;
  if (ReportStatusOf(t.Current()) != kStatusValidated)
    return Refused("Only a validated report is released; this report is " +
                   std::string(ReportStatusOf(t.Current())) + ".");
  // A release whose `AMENDS_ID` is set gets the amended status instead of released.
  const bool amends = !t.Current().IsNull(FieldIndex("AMENDS_ID"));
  return Sign(t, amends ? kStatusAmended : kStatusReleased, FieldIndex("RELEASED_BY"),
              FieldIndex("RELEASED_AT"), who, at);
}

std::vector<std::string_view> SignOffFields(const Record& r) {
  std::vector<std::string_view> set;
  for (std::string_view name : kSignOffFields) {
    // Dereferences without a check, so every name in `kSignOffFields` must be a known field.
    const std::size_t f = *FindField(name);
    if (r.IsNull(f)) continue;
    // Skips values that only restate the defaults: a draft status, version 1 or empty text. A
    // plain draft at version 1 therefore yields an empty list.
    if (f == kStatus && TrimSpace(r.Text(f)) == kStatusDraft) continue;
    if (f == kVersion && r.Int(f) == 1) continue;
    if (kFields[f].type == FieldType::kText && r.Text(f).empty()) continue;
    set.push_back(name);
  }
  return set;
}

void DropSignOff(Record& r) {
  for (std::string_view name : kSignOffFields) r.SetNull(*FindField(name));
  // Status ends as draft, not null, because it is set after the loop clears it.
  r.SetText(kStatus, std::string(kStatusDraft));
}

bool ChangesSignedValues(const Record& signed_record, const Record& now) {
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const bool step = std::find(std::begin(kSignOffFields), std::end(kSignOffFields),
                                kFields[f].name) != std::end(kSignOffFields);
    // Sign-off fields are skipped, so a step's own writes never count as a change; the first
    // difference elsewhere returns true.
    if (!step && signed_record.Value(f) != now.Value(f)) return true;
  }
  return false;
}

void TakeBackValidation(Record& r) {
  // Only validation is cleared; release fields stay as they are.
  r.SetText(kStatus, std::string(kStatusDraft));
  r.SetNull(FieldIndex("VALIDATED_BY"));
  r.SetNull(FieldIndex("VALIDATED_AT"));
}

std::string DraftNote(const std::vector<std::string_view>& dropped) {
  std::string note = "stored as a draft without its ";
  for (std::size_t i = 0; i < dropped.size(); ++i) {
    // Joins names as "A", "A and B", "A, B and C".
    if (i > 0) note += i + 1 == dropped.size() ? " and " : ", ";
    note += dropped[i];
  }
  return note +
         " (a report is validated and released in the program, which records who did each step "
         "and when)";
}

Result<Record> AmendmentOf(const Record& released, std::string_view reason) {
  if (!IsReleased(released)) return Refused("Only a released report is amended.");
  const std::string_view why = TrimSpace(reason);
  if (why.empty()) return Refused("An amendment needs its reason.");
  Record r = released;
  // The copy loses its ID so it is stored as a new record. `AMENDS_ID` links it to the release,
  // and a null version counts as 1, so the first amendment becomes version 2.
  r.SetNull(FieldIndex("ID"));
  r.SetInt(kKind, kWorkingKind);
  r.SetInt(FieldIndex("AMENDS_ID"), released.Int(FieldIndex("ID")));
  const std::size_t version = FieldIndex("VERSION");
  r.SetInt(version, (released.IsNull(version) ? 1 : released.Int(version)) + 1);
  r.SetText(kStatus, std::string(kStatusDraft));
  for (const char* f : {"VALIDATED_BY", "VALIDATED_AT", "RELEASED_BY", "RELEASED_AT"})
    r.SetNull(*FindField(f));
  const std::size_t comment = FieldIndex("REPORT_COMMENT");
  std::string text = "Amended: " + std::string(why) + ".";
  if (!released.Text(comment).empty()) text += " " + std::string(released.Text(comment));
  // The released comment goes on whole, or the amendment is not made: the reason is shortened.
  const std::size_t holds = kFields[comment].max_length;
  if (const std::size_t length = CharCount(text); length > holds) {
    // `length - CharCount(why)` is the text without the reason. Example: holds 200 and a
    // 180-character comment give 9 + 1 + 1 + 180 = 191 fixed characters, so room is 9. A fixed
    // part over 200 is clamped, giving room 0.
    const std::size_t room = holds - std::min(holds, length - CharCount(why));
    return Refused(room == 0
                       ? "The report's comment leaves no room for the reason of an amendment (a "
                         "comment holds " +
                             std::to_string(holds) + " characters)."
                       : "The reason and the report's comment together are longer than a comment "
                         "holds (" +
                             std::to_string(holds) + " characters); give a reason of at most " +
                             std::to_string(room) + " characters.");
  }
  r.SetText(comment, text);
  // The amendment keeps the rules the released report was evaluated with; one stored before
  // rules were recorded was evaluated with the defaults, which it now records.
  RecordRules(r, RulesOfCase(released, DefaultRuleSet()).rules);
  return r;
}

}  // namespace vantora
