#include "lis/result_inbox.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/field_table.h"
#include "core/text.h"
#include "lis/oru_mapping.h"

namespace vantora::lis {
namespace {

constexpr std::size_t kCaseNoField = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kIdField = FieldIndex("ID");
constexpr std::size_t kNameField = FieldIndex("NAME");
constexpr std::size_t kSampleField = FieldIndex("SAMPLE_NO");

std::vector<std::string> Components(const Hl7Segment& s, int field) {
  std::vector<std::string> out;
  for (int c = 1; c <= 3; ++c) out.emplace_back(s.Value(field, c));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

void TakeHeader(const Hl7Message& m, Receipt& r) {
  const Hl7Segment& msh = m.header();
  r.control_id = std::string(m.ControlId());
  r.sending_application = Components(msh, 3);
  r.sending_facility = Components(msh, 4);
  r.receiving_application = Components(msh, 5);
  r.receiving_facility = Components(msh, 6);
  r.processing_id = std::string(msh.Value(11));
  r.version = std::string(msh.Value(12));
}

// The header of a message that could not be read whole: its MSH line read alone, so that the
// refusal names the control ID when the header itself is sound.
void TakeHeaderOf(std::string_view bytes, Receipt& r) {
  while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
  const std::size_t end = bytes.find_first_of("\r\n");
  auto header = ParseHl7(bytes.substr(0, end));
  if (header.ok()) TakeHeader(header.value(), r);
}

std::string Plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

std::string CaseNumbers(const std::vector<StoredCase>& cases) {
  std::string out;
  for (const StoredCase& c : cases) out += (out.empty() ? "" : ", ") + std::to_string(c.case_no);
  return out;
}

void AppendComponents(std::string& out, const std::vector<std::string>& parts,
                      std::string_view fallback = "") {
  if (parts.empty()) {
    out += EscapeHl7(fallback);
    return;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '^';
    out += EscapeHl7(parts[i]);
  }
}

// An ERR segment: HL7 error code (table 0357), severity, and the words for a person (ERR-8).
void AppendErr(std::string& out, int code, std::string_view code_text, char severity,
               std::string_view message) {
  out += "ERR|||" + std::to_string(code) + "^" + std::string(code_text) + "^HL70357|";
  out += severity;
  out += "||||" + EscapeHl7(CutText(message, 250)) + "\r";
}

}  // namespace

std::string DescribeReceipt(const Receipt& r) {
  switch (r.outcome) {
    case Receipt::Outcome::kStored:
      return "stored as " + Plural(r.cases.size(), "case ", "cases ") + CaseNumbers(r.cases);
    case Receipt::Outcome::kAlreadyStored:
      return "stored before" + (r.reason.empty() ? std::string() : " as " + r.reason) +
             "; not stored again";
    case Receipt::Outcome::kUnreadable:
    case Receipt::Outcome::kRefused:
      return "refused: " + r.reason;
    case Receipt::Outcome::kFailed:
      return "not stored: " + r.reason;
  }
  return "";
}

std::string AckMessage(const Receipt& r, std::string_view control_id, std::string_view now) {
  const char* code = "AA";
  if (r.outcome == Receipt::Outcome::kUnreadable) code = "AR";
  if (r.outcome == Receipt::Outcome::kRefused || r.outcome == Receipt::Outcome::kFailed)
    code = "AE";
  std::string out = "MSH|^~\\&|";
  AppendComponents(out, r.receiving_application, "VANTORA");
  out += '|';
  AppendComponents(out, r.receiving_facility);
  out += '|';
  AppendComponents(out, r.sending_application);
  out += '|';
  AppendComponents(out, r.sending_facility);
  out += "|" + std::string(now) + "||ACK^R01^ACK|" + EscapeHl7(control_id) + "|" +
         EscapeHl7(r.processing_id.empty() ? "P" : r.processing_id) + "|" +
         EscapeHl7(r.version.empty() ? "2.5.1" : r.version) + "||||||UNICODE UTF-8\r";
  const std::string text = DescribeReceipt(r);
  out += "MSA|" + std::string(code) + "|" + EscapeHl7(r.control_id) + "|" +
         EscapeHl7(CutText(text, 80)) + "\r";
  switch (r.outcome) {
    case Receipt::Outcome::kUnreadable:
      AppendErr(out, 102, "Data type error", 'E', r.reason);
      break;
    case Receipt::Outcome::kRefused:
      AppendErr(out, 207, "Application internal error", 'E', r.reason);
      break;
    case Receipt::Outcome::kFailed:
      AppendErr(out, 207, "Application internal error", 'E', r.reason);
      break;
    case Receipt::Outcome::kStored:
    case Receipt::Outcome::kAlreadyStored:
      break;
  }
  for (const std::string& why : r.refused) AppendErr(out, 103, "Table value not found", 'W', why);
  return out;
}

Result<std::unique_ptr<ResultInbox>> ResultInbox::Open(const std::string& location, Options options,
                                                       std::string* note) {
  Result<std::unique_ptr<CaseArchiver>> archiver = CaseArchiver::Open(location, note);
  if (!archiver.ok()) return archiver.error();
  archiver.value()->UseRules(options.rules);
  return std::unique_ptr<ResultInbox>(
      new ResultInbox(std::move(archiver).value(), std::move(options)));
}

Receipt ResultInbox::Receive(std::string_view bytes, std::size_t total_bytes) {
  Receipt r;
  const std::size_t size = std::max(bytes.size(), total_bytes);
  if (size > options_.max_message_bytes) {
    TakeHeaderOf(bytes, r);
    r.outcome = Receipt::Outcome::kUnreadable;
    r.reason = "the message has " + std::to_string(size) + " bytes, more than the " +
               std::to_string(options_.max_message_bytes) + " accepted";
    return r;
  }
  Result<Hl7Message> parsed = ParseHl7(bytes, options_.max_message_bytes);
  if (!parsed.ok()) {
    TakeHeaderOf(bytes, r);
    r.outcome = Receipt::Outcome::kUnreadable;
    r.reason = parsed.error().message;
    return r;
  }
  TakeHeader(parsed.value(), r);
  Result<MappedMessage> mapped = MapOruR01(parsed.value(), options_.local_codes);
  if (!mapped.ok()) {
    r.outcome = parsed.value().MessageCode() == "ORU" ? Receipt::Outcome::kRefused
                                                      : Receipt::Outcome::kUnreadable;
    r.reason = mapped.error().message;
    return r;
  }
  r.sender = mapped.value().sender;
  r.refused = mapped.value().refused;
  std::vector<Record> cases;
  cases.reserve(mapped.value().cases.size());
  for (const MappedCase& c : mapped.value().cases) cases.push_back(c.values);
  Result<CaseArchiver::Stored> stored =
      archiver_->ArchiveDelivery(cases, CaseArchiver::Delivery{r.sender, r.control_id});
  if (!stored.ok()) {
    r.outcome = Receipt::Outcome::kFailed;
    r.reason = stored.error().message;
    r.refused.clear();
    return r;
  }
  if (stored.value().earlier) {
    r.outcome = Receipt::Outcome::kAlreadyStored;
    r.reason = *stored.value().earlier;
    const std::size_t n = std::count(r.reason.begin(), r.reason.end(), ',') + 1;
    if (!r.reason.empty()) r.reason.insert(0, n == 1 ? "case " : "cases ");
    r.refused.clear();
    return r;
  }
  r.outcome = Receipt::Outcome::kStored;
  for (const Record& c : stored.value().cases)
    r.cases.push_back(StoredCase{c.Int(kCaseNoField), c.Int(kIdField),
                                 std::string(c.Text(kNameField)),
                                 std::string(c.Text(kSampleField))});
  return r;
}

std::string ResultInbox::Acknowledge(const Receipt& r) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char now[16];
  std::strftime(now, sizeof now, "%Y%m%d%H%M%S", &tm);
  // Time and a running number: unique for this inbox, at most the 20 characters of MSH-10.
  char id[24];
  std::snprintf(id, sizeof id, "%s%06u", now, static_cast<unsigned>(++acks_ % 1000000));
  return AckMessage(r, id, now);
}

Status ResultInbox::Close() { return archiver_->Close(); }

}  // namespace vantora::lis
