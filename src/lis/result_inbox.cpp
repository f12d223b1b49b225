/*
 * Turns the bytes of one received HL7 message into a Receipt, and the Receipt into an
 * acknowledgement. Receive checks the size, parses the message, screens its header
 * (RejectedByHeader) and maps the ORU^R01 with MapOruR01. It then hands the cases to the
 * CaseArchiver together with the sender, the control ID and a digest of the bytes. Each step that
 * fails fills in the outcome, an HL7 error code and a reason, and returns early. When parsing
 * fails, the header is still read from the MSH line alone so the answer can name the message.
 * Acknowledge builds the ACK from the Receipt, with its own control ID made from the time and a
 * counter kept in the inbox.
 */
#include "lis/result_inbox.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/field_table.h"
#include "core/text.h"
#include "lis/oru_mapping.h"

namespace vantora::lis {
namespace {

// Column indices of the stored case records, resolved at compile time; Receive reads case number,
// ID, name and sample number of each stored record through them.
constexpr std::size_t kCaseNoField = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kIdField = FieldIndex("ID");
constexpr std::size_t kNameField = FieldIndex("NAME");
constexpr std::size_t kSampleField = FieldIndex("SAMPLE_NO");

// Components 1 to 3 of a field, with trailing empty ones dropped so an absent field gives an empty
// list: "LAB^^" gives {"LAB"}, "^HOSP" gives {"", "HOSP"}.
std::vector<std::string> Components(const Hl7Segment& s, int field) {
  std::vector<std::string> out;
  for (int c = 1; c <= 3; ++c) out.emplace_back(s.Value(field, c));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Copies what the acknowledgement echoes from a readable MSH; the charset is kept so the answer
// can be written in the sender's set.
void TakeHeader(const Hl7Message& m, Receipt& r) {
  const Hl7Segment& msh = m.header();
  r.control_id = std::string(m.ControlId());
  r.trigger = std::string(m.TriggerEvent());
  r.sending_application = Components(msh, 3);
  r.sending_facility = Components(msh, 4);
  r.receiving_application = Components(msh, 5);
  r.receiving_facility = Components(msh, 6);
  r.processing_id = std::string(msh.Value(11));
  r.version = std::string(msh.Value(12));
  r.charset = m.charset;
}

// A header value taken without decoding: kept only when it is plain printable ASCII without
// the escape character, so that echoing it says nothing the sender did not.
std::string PlainValue(std::string_view v, char escape) {
  // A byte above 0x7E is refused whether char is signed (then it is negative, below 0x20) or
  // unsigned; one such byte empties the whole value.
  for (char c : v)
    if (c < 0x20 || c > 0x7E || c == escape) return "";
  return std::string(v);
}

// The MSH line split at its own delimiters without decoding anything (a character set we do
// not read, a bad escape elsewhere in it): the acknowledgement still names the message and
// its sender.
void TakeHeaderLeniently(std::string_view line, Receipt& r) {
  // Needs "MSH", the field separator and the four encoding characters of MSH-2; a shorter line
  // leaves the receipt as it was.
  if (line.size() < 8 || !line.starts_with("MSH")) return;
  const char field = line[3];
  const char component = line[4];
  const char escape = line.size() > 6 ? line[6] : '\\';
  // Index 0 holds the segment name and index 1 holds MSH-1, the separator itself, so that
  // fields[i] is MSH-i for the fields split off from position 4 on.
  std::vector<std::string_view> fields{"MSH", std::string_view(&line[3], 1)};
  std::size_t pos = 4;
  // The last field ends at the line's end, where pos becomes size+1 and the loop stops; a trailing
  // separator adds one empty last field.
  while (pos <= line.size()) {
    const std::size_t end = std::min(line.find(field, pos), line.size());
    fields.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  // A field beyond the line reads as empty, so a short header gives empty values instead of
  // indexing past the vector.
  const auto at = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };
  const auto first = [&](std::size_t i) { return at(i).substr(0, at(i).find(component)); };
  // Up to three components, each passed through PlainValue; a refused component stays as an empty
  // place between the others, and only trailing empty ones are dropped, as in Components.
  const auto components = [&](std::size_t i) {
    std::vector<std::string> out;
    std::string_view v = at(i);
    for (int c = 0; c < 3; ++c) {
      const std::size_t end = std::min(v.find(component), v.size());
      out.push_back(PlainValue(v.substr(0, end), escape));
      v = end < v.size() ? v.substr(end + 1) : std::string_view();
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  };
  r.sending_application = components(3);
  r.sending_facility = components(4);
  r.receiving_application = components(5);
  r.receiving_facility = components(6);
  // MSH-9 is type^event^structure, and the trigger is its second component: for "ORU^R01^ORU_R01"
  // it is "R01". Without a component separator no trigger is set.
  const std::string_view type = at(9);
  if (const std::size_t split = type.find(component); split != std::string_view::npos) {
    const std::string_view event = type.substr(split + 1);
    r.trigger = PlainValue(event.substr(0, event.find(component)), escape);
  }
  r.control_id = PlainValue(at(10), escape);
  r.processing_id = PlainValue(first(11), escape);
  r.version = PlainValue(first(12), escape);
}

// The header of a message that could not be read whole: its MSH line read alone, so that the
// refusal names the control ID; when the line itself cannot be read, its fields as they stand.
void TakeHeaderOf(std::string_view bytes, Receipt& r) {
  while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
  // Only the first line after leading CR and LF is read; with no line end, find_first_of gives
  // npos and substr takes the rest.
  const std::size_t end = bytes.find_first_of("\r\n");
  // The line is parsed on its own first so that decoded values are used where possible; only when
  // that fails are the raw fields taken.
  auto header = ParseHl7(bytes.substr(0, end));
  if (header.ok())
    TakeHeader(header.value(), r);
  else
    TakeHeaderLeniently(bytes.substr(0, end), r);
}

// The answer to a control ID the archive has seen: the same message again is acknowledged
// (AA) without storing it twice; a different message under that ID is refused (AE 205).
void AnswerDeliveredBefore(const CaseArchiver::Stored& stored, Receipt& r) {
  // `earlier` holds the case numbers of the first delivery, separated by commas, and the comma
  // count chooses the word: "12, 13" has one comma, so n = 2 and the text becomes "cases 12, 13".
  // An empty list gets no prefix.
  std::string cases_then = *stored.earlier;
  const std::size_t n = std::count(cases_then.begin(), cases_then.end(), ',') + 1;
  if (!cases_then.empty()) cases_then.insert(0, n == 1 ? "case " : "cases ");
  // The refused results of this copy are dropped, so the answer carries no warnings for results
  // that were not stored now.
  r.refused.clear();
  if (stored.different) {
    r.outcome = Receipt::Outcome::kRefused;
    r.error = 205;
    r.reason = "control ID " + r.control_id + " was used before for a different message" +
               (cases_then.empty() ? std::string() : " (" + cases_then + ")") +
               "; send it under a new control ID";
    return;
  }
  // DescribeReceipt turns this into "stored before as case 12; not stored again", and AckMessage
  // answers AA.
  r.outcome = Receipt::Outcome::kAlreadyStored;
  r.reason = cases_then;
}

// Whether `version` (MSH-12) is one whose ORU^R01 we read: the versions 2.x.
bool VersionTaken(std::string_view version) {
  // An empty MSH-12 is taken; otherwise the version must begin with "2." and a digit: "2.5.1" and
  // "2.3" pass, while "2" and "3.0" fail.
  version = TrimSpace(version);
  return version.empty() || (version.size() >= 3 && version.starts_with("2.") &&
                             version[2] >= '0' && version[2] <= '9');
}

// Whether a message is not taken for what its header says, with the reason in `r`: a message
// type, event, processing ID or version we do not take (AR), or no processing ID at all (AE).
bool RejectedByHeader(const Hl7Message& m, Receipt& r) {
  // The type as the sender wrote it, for the reason: "ORU^R02", or just "ADT" when there is no
  // event.
  const std::string type = std::string(m.MessageCode()) +
                           (m.TriggerEvent().empty() ? "" : "^" + std::string(m.TriggerEvent()));
  // Every rejection below answers AR, except a missing processing ID, which sets kRefused and so
  // answers AE.
  r.outcome = Receipt::Outcome::kRejected;
  if (m.MessageCode() != "ORU") {
    r.error = 200;
    r.reason = "the message is " + (type.empty() ? std::string("of no type (MSH-9)") : type) +
               "; results are taken from ORU^R01 messages";
    return true;
  }
  if (m.TriggerEvent() != "R01") {
    r.error = 201;
    r.reason = "the message is " + type + "; results are taken from ORU^R01 messages";
    return true;
  }
  // Only the first component of MSH-11 counts, so "P^T" is read as P.
  const std::string_view processing = TrimSpace(m.header().Value(11, 1));
  if (processing.empty()) {
    r.outcome = Receipt::Outcome::kRefused;
    r.error = 101;
    r.reason = "the message gives no processing ID (MSH-11); P marks results of patients";
    return true;
  }
  if (processing != "P") {
    const char* what = processing == "T" ? " (training)" : processing == "D" ? " (debugging)" : "";
    r.error = 202;
    r.reason = "the processing ID is " + std::string(processing) + what +
               "; only results of patients (P, production) are stored";
    return true;
  }
  if (!VersionTaken(m.header().Value(12, 1))) {
    r.error = 203;
    r.reason = "the HL7 version " + std::string(TrimSpace(m.header().Value(12, 1))) +
               " is not read here; results are taken from version 2 messages";
    return true;
  }
  // Receive sets the outcome again on every path after a pass, so this value never stays in a
  // receipt it returns.
  r.outcome = Receipt::Outcome::kUnreadable;
  return false;
}

std::string Plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// Comma-separated case numbers; a case added to the earlier results of its sample names that
// sample: "12, 14 (added to the results stored for sample S7)".
std::string CaseNumbers(const std::vector<StoredCase>& cases) {
  std::string out;
  for (const StoredCase& c : cases) {
    out += (out.empty() ? "" : ", ") + std::to_string(c.case_no);
    if (c.added) out += " (added to the results stored for sample " + c.sample_no + ")";
  }
  return out;
}

// Joins the components with '^' and escapes each one, so a delimiter inside a value cannot split
// the field; an empty list writes the escaped fallback instead.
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

// The words of HL7 table 0357 for the codes we send.
const char* ErrorText(int code) {
  // 102 has no case of its own; it falls to the default, whose words are those of 102 in the
  // table.
  switch (code) {
    case 100:
      return "Segment sequence error";
    case 101:
      return "Required field missing";
    case 103:
      return "Table value not found";
    case 200:
      return "Unsupported message type";
    case 201:
      return "Unsupported event code";
    case 202:
      return "Unsupported processing id";
    case 203:
      return "Unsupported version id";
    case 205:
      return "Duplicate key identifier";
    case 207:
      return "Application internal error";
    default:
      return "Data type error";
  }
}

// An ERR segment: HL7 error code (table 0357), severity, and the words for a person (ERR-8).
void AppendErr(std::string& out, int code, std::string_view code_text, char severity,
               std::string_view message) {
  // ERR-3 holds code^words^HL70357, ERR-4 the severity, ERR-5 to ERR-7 are empty, and ERR-8 holds
  // the message cut to 250 characters before escaping.
  out += "ERR|||" + std::to_string(code) + "^" + std::string(code_text) + "^HL70357|";
  out += severity;
  out += "||||" + EscapeHl7(CutText(message, 250)) + "\r";
}

}  // namespace

// One line of words for the receipt, which AckMessage puts in MSA-3 cut to 80 characters; the
// three refusal outcomes share this wording and differ only in their ACK code and ERR.
std::string DescribeReceipt(const Receipt& r) {
  switch (r.outcome) {
    case Receipt::Outcome::kStored:
      return "stored as " + Plural(r.cases.size(), "case ", "cases ") + CaseNumbers(r.cases);
    case Receipt::Outcome::kAlreadyStored:
      return "stored before" + (r.reason.empty() ? std::string() : " as " + r.reason) +
             "; not stored again";
    case Receipt::Outcome::kUnreadable:
    case Receipt::Outcome::kRefused:
    case Receipt::Outcome::kRejected:
      return "refused: " + r.reason;
    case Receipt::Outcome::kFailed:
      return "not stored: " + r.reason;
  }
  // Reached only for a value outside the enumeration.
  return "";
}

// A 64-bit FNV-1a hash of the message, written as 16 hexadecimal digits, which goes to the archive
// with the sender and the control ID.
std::string MessageDigest(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  const auto add = [&h](std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
  };
  bool first = true;
  while (!bytes.empty()) {
    // Lines are split at CR or LF and blank lines are skipped, so CR, LF and CRLF endings and
    // trailing empty lines give the same digest.
    const std::size_t end = std::min(bytes.find_first_of("\r\n"), bytes.size());
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    if (TrimSpace(line).empty()) continue;
    // Only the first non-blank line is checked for MSH, and its MSH-7 (the message date-time) is
    // left out, so a message sent again with a new MSH-7 hashes the same.
    if (first && line.starts_with("MSH") && line.size() > 3) {
      // MSH-7 stands after the fifth separator behind MSH-1, the separator itself.
      const char sep = line[3];
      std::size_t at = 3;
      // Counting from MSH-1 at index 3, the fifth separator that follows closes MSH-6; in
      // "MSH|^~\&|A|F|RA|RF|T|" it stands just before T. With fewer separators, the line is hashed
      // whole below.
      for (int i = 0; i < 5 && at != std::string_view::npos; ++i) at = line.find(sep, at + 1);
      if (at != std::string_view::npos) {
        const std::size_t next = line.find(sep, at + 1);
        // The prefix keeps that separator and the rest starts at the next one, so only the content
        // of MSH-7 is skipped; when MSH-7 ends the line, nothing after it is added.
        add(line.substr(0, at + 1));
        if (next != std::string_view::npos) add(line.substr(next));
        add("\r");
        first = false;
        continue;
      }
    }
    first = false;
    add(line);
    add("\r");
  }
  // 16 hexadecimal digits and the terminating NUL.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

std::string AckMessage(const Receipt& r, std::string_view control_id, std::string_view now) {
  // AA for stored and already stored, AE for unreadable and refused, AR for rejected and failed.
  const char* code = "AA";
  if (r.outcome == Receipt::Outcome::kUnreadable || r.outcome == Receipt::Outcome::kRefused)
    code = "AE";
  if (r.outcome == Receipt::Outcome::kRejected || r.outcome == Receipt::Outcome::kFailed)
    code = "AR";
  // The ACK's header swaps the parties: its sender is the message's receiver (VANTORA when MSH-5
  // was empty) and its receiver is the message's sender.
  std::string out = "MSH|^~\\&|";
  AppendComponents(out, r.receiving_application, "VANTORA");
  out += '|';
  AppendComponents(out, r.receiving_facility);
  out += '|';
  AppendComponents(out, r.sending_application);
  out += '|';
  AppendComponents(out, r.sending_facility);
  // MSH-7 is now; MSH-9 is ACK^event^ACK, or ACK alone without a trigger; MSH-10 is the ACK's own
  // control_id; MSH-11 and MSH-12 are echoed, with P and 2.5.1 when absent; five empty fields then
  // lead to MSH-18.
  out += "|" + std::string(now) + "||ACK" +
         (r.trigger.empty() ? std::string() : "^" + EscapeHl7(r.trigger) + "^ACK") + "|" +
         EscapeHl7(control_id) + "|" + EscapeHl7(r.processing_id.empty() ? "P" : r.processing_id) +
         "|" + EscapeHl7(r.version.empty() ? "2.5.1" : r.version) + "||||||";
  // The sender reads the answer in the set it writes in.
  const Hl7Charset charset = Hl7CharsetOf(r.charset).value_or(Hl7Charset::kUtf8);
  // A charset name that is not recognised, or none at all, falls back to UTF-8; the whole ACK is
  // encoded in the chosen set at the end.
  out += charset == Hl7Charset::kUtf8 ? std::string("UNICODE UTF-8") : EscapeHl7(r.charset);
  out += '\r';
  const std::string text = DescribeReceipt(r);
  // MSA-2 echoes the control ID of the received message, not the ACK's own.
  out += "MSA|" + std::string(code) + "|" + EscapeHl7(r.control_id) + "|" +
         EscapeHl7(CutText(text, 80)) + "\r";
  switch (r.outcome) {
    case Receipt::Outcome::kUnreadable:
    case Receipt::Outcome::kRefused:
    case Receipt::Outcome::kRejected:
      // An error code of 0 is sent as 102.
      AppendErr(out, r.error ? r.error : 102, ErrorText(r.error ? r.error : 102), 'E', r.reason);
      break;
    case Receipt::Outcome::kFailed:
      AppendErr(out, 207, ErrorText(207), 'E', r.reason);
      break;
    case Receipt::Outcome::kStored:
    case Receipt::Outcome::kAlreadyStored:
      break;
  }
  // Each refused result becomes a warning (W, 103), so the sender sees it even when the message
  // was stored; cut texts are warned of only when the message was stored.
  for (const std::string& why : r.refused) AppendErr(out, 103, ErrorText(103), 'W', why);
  if (r.outcome == Receipt::Outcome::kStored)
    for (const std::string& what : r.cut) AppendErr(out, 102, ErrorText(102), 'W', what);
  return EncodeHl7Text(out, charset);
}

Result<std::unique_ptr<ResultInbox>> ResultInbox::Open(const std::string& location, Options options,
                                                       std::string* note) {
  // An archive that cannot be opened fails the whole open; `note` is handed to the archiver as it
  // is.
  Result<std::unique_ptr<CaseArchiver>> archiver = CaseArchiver::Open(location, note);
  if (!archiver.ok()) return archiver.error();
  archiver.value()->UseRules(options.rules);
  return std::unique_ptr<ResultInbox>(
      new ResultInbox(std::move(archiver).value(), std::move(options)));
}

Receipt ResultInbox::Receive(std::string_view bytes, std::size_t total_bytes) {
  Receipt r;
  // The larger of the bytes given and `total_bytes` counts, so a message the caller reports as
  // longer than the part it passes is refused without parsing.
  const std::size_t size = std::max(bytes.size(), total_bytes);
  if (size > options_.max_message_bytes) {
    // The header is still read from the first line, so the refusal names the control ID.
    TakeHeaderOf(bytes, r);
    r.outcome = Receipt::Outcome::kUnreadable;
    r.error = 102;
    r.reason = "the message has " + std::to_string(size) + " bytes, more than the " +
               std::to_string(options_.max_message_bytes) + " accepted";
    return r;
  }
  Result<Hl7Message> parsed = ParseHl7(bytes, options_.max_message_bytes);
  if (!parsed.ok()) {
    TakeHeaderOf(bytes, r);
    r.outcome = Receipt::Outcome::kUnreadable;
    // kNotFound from the parser answers 101 (required field missing); any other parse error
    // answers 102.
    r.error = parsed.error().code == ErrorCode::kNotFound ? 101 : 102;
    r.reason = parsed.error().message;
    return r;
  }
  TakeHeader(parsed.value(), r);
  if (RejectedByHeader(parsed.value(), r)) return r;
  Result<MappedMessage> mapped = MapOruR01(parsed.value(), options_.local_codes);
  if (!mapped.ok()) {
    r.outcome = Receipt::Outcome::kRefused;
    // The mapping says kNotFound when a segment the message needs is missing.
    r.error = mapped.error().code == ErrorCode::kNotFound ? 100 : 102;
    r.reason = mapped.error().message;
    return r;
  }
  // The refused results and cut texts go into the receipt, so AckMessage can warn of each.
  r.sender = mapped.value().sender;
  r.refused = mapped.value().refused;
  r.cut = mapped.value().cut;
  std::vector<Record> cases;
  cases.reserve(mapped.value().cases.size());
  for (const MappedCase& c : mapped.value().cases) cases.push_back(c.values);
  // The records are copied out of the mapped cases; the archive gets them with the sender, the
  // control ID and the digest of the raw bytes.
  Result<CaseArchiver::Stored> stored = archiver_->ArchiveDelivery(
      cases, CaseArchiver::Delivery{r.sender, r.control_id, MessageDigest(bytes)});
  if (!stored.ok()) {
    // A case its sample's results cannot join is refused (the sender corrects it, or the
    // physician in the program); anything else is a failure of the archive, to be sent again.
    const bool refused = stored.error().code == ErrorCode::kInvalidInput;
    r.outcome = refused ? Receipt::Outcome::kRefused : Receipt::Outcome::kFailed;
    // Both branches answer 207: the refused one with AE, the failure with AR.
    r.error = 207;
    r.reason = stored.error().message;
    // Nothing of this message was stored, so the refusals of single results are dropped.
    r.refused.clear();
    return r;
  }
  if (stored.value().earlier) {
    AnswerDeliveredBefore(stored.value(), r);
    return r;
  }
  r.outcome = Receipt::Outcome::kStored;
  // `added` is read in step with `cases`, one flag per stored record, telling whether that record
  // joined results of its sample stored earlier.
  for (std::size_t i = 0; i < stored.value().cases.size(); ++i) {
    const Record& c = stored.value().cases[i];
    r.cases.push_back(StoredCase{c.Int(kCaseNoField), c.Int(kIdField),
                                 std::string(c.Text(kNameField)), std::string(c.Text(kSampleField)),
                                 stored.value().added[i]});
  }
  return r;
}

std::string ResultInbox::Acknowledge(const Receipt& r) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r (POSIX) gives this computer's local time; the 14 digits of `now` and the NUL fit
  // in 16.
  localtime_r(&t, &tm);
  char now[16];
  std::strftime(now, sizeof now, "%Y%m%d%H%M%S", &tm);
  // Time and a running number: unique for this inbox, at most the 20 characters of MSH-10.
  char id[24];
  // acks_ is incremented before use, so the first ACK ends in 000001; 14 time digits and 6 counter
  // digits make 20, and the counter wraps after 999999.
  std::snprintf(id, sizeof id, "%s%06u", now, static_cast<unsigned>(++acks_ % 1000000));
  return AckMessage(r, id, now);
}

// Closes the archive and returns its status as it is.
Status ResultInbox::Close() { return archiver_->Close(); }

}  // namespace vantora::lis
