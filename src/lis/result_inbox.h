// Receiving results from the laboratory system: one HL7 message in, its cases stored as
// archived cases (draft reports) or the reasons why not, and the acknowledgement to send back.
//
// A message is all or nothing: it is read and mapped (oru_mapping.h) first, and then all its
// cases are stored in one transaction with a note of the message (CaseArchiver) and a digest of
// its content. A message the archive holds already (the same control ID from the same sender,
// the same content) is acknowledged again and stored no second time; another message under a
// control ID used before is refused. Only production messages (MSH-11 P) are stored.
// `vantora-cli hl7 import` and the MLLP listener both store through here; one inbox stores one
// message at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/case_archiver.h"
#include "core/result.h"
#include "core/rule_sets.h"
#include "lis/hl7_message.h"

namespace vantora::lis {

struct StoredCase {
  std::int32_t case_no = 0;  // CSF_ITEM_ID
  std::int32_t id = 0;
  std::string name;
  std::string sample_no;
  bool added = false;  // its results went to a case stored before for the same sample
};

// What became of one message.
struct Receipt {
  enum class Outcome {
    kStored,         // its cases are stored (some of its results may be refused)
    kAlreadyStored,  // the archive held it; nothing stored now
    kUnreadable,     // not a message we can read (or too large): AE, the sender corrects it
    kRefused,        // read, but nothing in it can be stored: AE, the sender corrects it
    kRejected,       // a message type, event, processing ID or version not taken here: AR
    kFailed,         // the archive could not store it now (busy, out of reach): AR, resend
  };
  Outcome outcome = Outcome::kUnreadable;
  // Why not, as an HL7 error code (table 0357) for the acknowledgement's ERR; 0 when stored.
  int error = 0;
  // From the message's header as far as it could be read, for the acknowledgement.
  std::string control_id;
  std::string trigger;  // MSH-9.2, the event the acknowledgement answers
  std::string sender;   // "LAB|HOSPITAL"
  std::vector<StoredCase> cases;
  std::vector<std::string> refused;  // results not taken (kStored), each with its reason
  std::vector<std::string> cut;      // texts stored cut to their field (kStored), with where
  std::string reason;  // kUnreadable, kRefused, kFailed: why; kAlreadyStored: the case numbers
  // The header fields an acknowledgement echoes, each as its components.
  std::vector<std::string> sending_application, sending_facility, receiving_application,
      receiving_facility;
  std::string processing_id;  // MSH-11: P, T or D
  std::string version;        // MSH-12
  std::string charset;        // MSH-18 as declared: the acknowledgement is written in it
};

// Tells how a receipt reads for a person: "stored as case 101", "refused: ...".
std::string DescribeReceipt(const Receipt& r);

// The digest that tells a resend of a message from another message: a 64-bit FNV-1a hash, in
// 16 hex digits, of its segments with MSH-7 (the time of sending, which a resend may renew)
// left out, each segment ended by CR whatever line ends the message came with. It guards
// against mistakes of a sender, not against one who forges messages.
std::string MessageDigest(std::string_view bytes);

// The acknowledgement (ACK, original mode) for a receipt: MSA-1 AA for stored and already
// stored messages; AE for a message whose content has an error the sender must correct
// (unreadable, refused); AR for one rejected for its type, event, processing ID or version, or
// because the archive cannot store now, which the sender may send again as it is. MSA-2 the
// message's control ID; the reason in MSA-3 (cut to its 80 characters) and in an ERR segment
// (severity E, the receipt's error code), and an ERR of severity W for each refused result.
// MSH-9 is ACK^<the received event>^ACK. `control_id` is the acknowledgement's own
// (MSH-10), `now` its time in HL7 form (YYYYMMDDHHMMSS). Segments end with CR; no MLLP frame.
// It is written in the character set the message declared (ASCII or ISO 8859-1, a letter the
// set lacks as '?'), else in UTF-8; MSH-18 says which.
std::string AckMessage(const Receipt& r, std::string_view control_id, std::string_view now);

class ResultInbox {
 public:
  struct Options {
    std::map<std::string, std::string> local_codes;  // the laboratory's codes -> field names
    std::size_t max_message_bytes = kDefaultMaxHl7Bytes;
    // The laboratory's reference rules, which each received case is evaluated with and records.
    RuleSet rules;
  };

  // Opens the archive at `location` (as `vantora-cli archive` takes it) for storing. `note`
  // gets what opening had to say when the archive is usable nonetheless.
  static Result<std::unique_ptr<ResultInbox>> Open(const std::string& location, Options options,
                                                   std::string* note);

  // Reads, maps and stores one message. `total_bytes`, when larger than `bytes`, says the
  // message was that long and only its start was kept: it is refused for its size.
  Receipt Receive(std::string_view bytes, std::size_t total_bytes = 0);

  // The acknowledgement of `r`, with a control ID of its own and the time now.
  std::string Acknowledge(const Receipt& r);

  Status Close();

 private:
  ResultInbox(std::unique_ptr<CaseArchiver> archiver, Options options)
      : archiver_(std::move(archiver)), options_(std::move(options)) {}

  std::unique_ptr<CaseArchiver> archiver_;
  Options options_;
  std::uint32_t acks_ = 0;
};

}  // namespace vantora::lis
