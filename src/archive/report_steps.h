// The steps of a case's report: a draft is validated by one signer and released by one (on a
// shared archive, a login that may store cases; on one workstation, the operating-system user).
// A released report is read-only; it is changed only by an amendment: a new version of the case
// that names the report it replaces (AMENDS_ID) and the reason, while the released one is kept,
// unchanged, as a replaced report (kind 4), reachable from the amendment and in the history.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/item_table.h"
#include "core/record.h"
#include "core/result.h"

namespace vantora {

// The record kind of a released report that an amendment replaced.
inline constexpr std::int32_t kReplacedKind = 4;

// The report's status ("draft" when none is set).
std::string_view ReportStatusOf(const Record& r);
// Whether the report is released (or released as an amendment): its values are then read-only.
bool IsReleased(const Record& r);

// The local time as the report fields keep it, "YYYY-MM-DD HH:MM".
std::string NowForReport();

// Marks the current record (an archived case in browse state, a draft) as validated by `who` at
// `at` and stores it; a case without a comment takes `default_comment` (the laboratory's), so
// that the comment validated is the one the report keeps. Errors say why not: another status,
// not an archived case, a refused store.
Status ValidateReport(ItemTable& t, std::string_view who, std::string_view at,
                      std::string_view default_comment = {});
// Releases the current record (validated) by `who` at `at` and stores it; an amendment is
// released as "amended".
Status ReleaseReport(ItemTable& t, std::string_view who, std::string_view at);

// The report steps a record carries besides a draft: the names of REPORT_STATUS (when not
// draft), the signatures, VERSION (when above 1) and AMENDS_ID where they hold something.
std::vector<std::string_view> SignOffFields(const Record& r);
// Takes the report steps out of `r`: a draft of version 1 that amends nothing. A case that comes
// from a file arrives so, whatever it says of itself: a report is validated and released in the
// program, where each step is recorded with who and when, and signatures typed into a file would
// vouch for values nobody signed.
void DropSignOff(Record& r);
// Whether `now` holds anything other than `signed_record` outside the report steps: a value,
// a text, an identifier or the comment that a signature vouched for.
bool ChangesSignedValues(const Record& signed_record, const Record& now);
// Takes a validation back: status draft, VALIDATED_BY and VALIDATED_AT emptied. A validated
// report whose values change is a draft again and is validated anew.
void TakeBackValidation(Record& r);

// What a note says of a case stored as a draft without the report steps `dropped` (the names
// SignOffFields gave): "stored as a draft without its REPORT_STATUS, VALIDATED_BY (…)".
std::string DraftNote(const std::vector<std::string_view>& dropped);

// The working record that amends `released`: its values and case number, the next VERSION, the
// released one's ID in AMENDS_ID, status draft and the signatures emptied, and the reason at the
// head of the report comment; it keeps the rules the released report was evaluated with (the
// defaults for one stored before rules were recorded). Error when `released` is not a released
// report, the reason is empty, or the reason and the comment together are longer than a comment
// holds (the comment is never cut).
Result<Record> AmendmentOf(const Record& released, std::string_view reason);

}  // namespace vantora
