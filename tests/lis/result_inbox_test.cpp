// The result inbox on an archive file: a message stored whole as archived cases, once only; a
// message it cannot read or store stores nothing; and the acknowledgement that says which.
#include "lis/result_inbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/sqlite_db.h"
#include "core/field_table.h"
#include "lis/hl7_message.h"
#include "lis/inbox_test_util.h"
#include "support/temp_dir.h"

namespace vantora::lis {
namespace {

using test_support::TempDir;
using test_util::ArchivedCases;
using test_util::FieldOf;
using test_util::OruR01;

// An acknowledgement as the sender reads it.
struct Ack {
  Hl7Message message;
  std::string code;                                         // MSA-1
  std::string control_id;                                   // MSA-2: the acknowledged message's
  std::string text;                                         // MSA-3
  std::vector<std::pair<std::string, std::string>> errors;  // ERR-4 severity, ERR-8 text
};

Ack ReadAck(const std::string& bytes) {
  Ack a;
  auto parsed = ParseHl7(bytes);
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message) << "\n" << bytes;
  if (!parsed.ok()) return a;
  a.message = std::move(parsed).value();
  if (const Hl7Segment* msa = a.message.Find("MSA")) {
    a.code = msa->Value(1);
    a.control_id = msa->Value(2);
    a.text = msa->Value(3);
  }
  for (const Hl7Segment& s : a.message.segments)
    if (s.name() == "ERR") a.errors.emplace_back(s.Value(4), s.Value(8));
  return a;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

class ResultInboxTest : public testing::Test {
 protected:
  std::string location() const { return (dir_ / "ITEM.DB").string(); }

  void Open() {
    std::string note;
    auto inbox = ResultInbox::Open(location(), options_, &note);
    ASSERT_TRUE(inbox.ok()) << inbox.error().message;
    EXPECT_EQ(note, "");
    inbox_ = std::move(inbox).value();
  }
  void Close() {
    if (inbox_) {
      EXPECT_TRUE(inbox_->Close().ok());
    }
    inbox_.reset();
  }
  Receipt Receive(std::string_view bytes, std::size_t total_bytes = 0) {
    if (!inbox_) Open();
    return inbox_ ? inbox_->Receive(bytes, total_bytes) : Receipt{};
  }
  Ack AckOf(const Receipt& r) { return ReadAck(inbox_->Acknowledge(r)); }

  // SQL on the archive file behind the inbox's back, as another tool would run it.
  void RawSql(const std::string& sql) {
    auto db = sqlite::Database::Open(location(), sqlite::Database::Mode::kReadWrite);
    ASSERT_TRUE(db.ok()) << db.error().message;
    const Status s = db.value().Exec(sql);
    ASSERT_TRUE(s.ok()) << s.error().message;
  }

  TempDir dir_;
  ResultInbox::Options options_;
  std::unique_ptr<ResultInbox> inbox_;
};

TEST_F(ResultInboxTest, StoresTheMessageAsArchivedCases) {
  const Receipt r = Receive(OruR01("C1", "M\xC3\xBCller^Anna", {"F1", "F2"}));
  ASSERT_EQ(r.outcome, Receipt::Outcome::kStored) << r.reason;
  ASSERT_EQ(r.cases.size(), 2u);
  EXPECT_EQ(r.cases[0].case_no, 100);
  EXPECT_EQ(r.cases[1].case_no, 101);
  EXPECT_EQ(r.cases[1].sample_no, "F2");
  EXPECT_EQ(r.cases[0].name, "M\xC3\xBCller, Anna");
  EXPECT_TRUE(r.refused.empty());

  const std::vector<Record> cases = ArchivedCases(location());
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(FieldOf(cases, "Satzart"), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(FieldOf(cases, "CSF_ITEM_ID"), (std::vector<std::string>{"100", "101"}));
  EXPECT_EQ(FieldOf(cases, "SAMPLE_NO"), (std::vector<std::string>{"F1", "F2"}));
  EXPECT_EQ(FieldOf(cases, "REPORT_STATUS"), (std::vector<std::string>{"draft", "draft"}));
  for (const Record& c : cases) {
    EXPECT_EQ(c.Float("ALB_C"), 350);
    EXPECT_EQ(c.Float("ALB_S"), 42);
    // Recalculated as on a store: 350 mg/L / 42 g/L = 8.33 x 10^-3, kept to tenths.
    EXPECT_DOUBLE_EQ(c.Float("ALB_Q"), 8.3);
    EXPECT_EQ(c.Text("PUNCTURE_AT"), "2025-03-14 09:30");
  }

  const Ack ack = AckOf(r);
  EXPECT_EQ(ack.code, "AA");
  EXPECT_EQ(ack.control_id, "C1");
  EXPECT_EQ(ack.text, "stored as cases 100, 101");
  EXPECT_TRUE(ack.errors.empty());
  // The header answers the sender: its application and facility become the receivers.
  const Hl7Segment& msh = ack.message.header();
  EXPECT_EQ(msh.Value(3), "VANTORA");
  EXPECT_EQ(msh.Value(4), "NEURO");
  EXPECT_EQ(msh.Value(5), "LAB");
  EXPECT_EQ(msh.Value(6), "HOSP");
  EXPECT_EQ(msh.Value(9, 1), "ACK");
  EXPECT_EQ(msh.Value(11), "P");
  EXPECT_EQ(msh.Value(12), "2.5.1");
  EXPECT_FALSE(msh.Value(10).empty());
  EXPECT_NE(msh.Value(10), AckOf(r).message.header().Value(10)) << "each ACK has its own ID";
}

TEST_F(ResultInboxTest, TheSameMessageAgainIsAcknowledgedAndNotStoredTwice) {
  ASSERT_EQ(Receive(OruR01("C1")).outcome, Receipt::Outcome::kStored);
  const Receipt again = Receive(OruR01("C1"));
  EXPECT_EQ(again.outcome, Receipt::Outcome::kAlreadyStored);
  EXPECT_EQ(again.reason, "case 100");
  const Ack ack = AckOf(again);
  EXPECT_EQ(ack.code, "AA");
  EXPECT_EQ(ack.control_id, "C1");
  EXPECT_EQ(ack.text, "stored before as case 100; not stored again");
  // The archive remembers, not the inbox: a new inbox knows it as well.
  Close();
  EXPECT_EQ(Receive(OruR01("C1", "Other^Name")).outcome, Receipt::Outcome::kAlreadyStored);
  EXPECT_EQ(ArchivedCases(location()).size(), 1u);
  // The same control ID from another sender is another message.
  std::string other = OruR01("C1");
  other.replace(other.find("|LAB|"), 5, "|LAB2|");
  const Receipt second = Receive(other);
  EXPECT_EQ(second.outcome, Receipt::Outcome::kStored) << second.reason;
  EXPECT_EQ(ArchivedCases(location()).size(), 2u);
  // Senders whose names differ only in where a separator stands are two senders: "LAB^X" (an
  // escaped component separator in one component) is not application LAB of namespace X, nor
  // is facility "HOSP|Y" the facility HOSP with a field Y.
  std::string escaped = OruR01("C2");
  escaped.replace(escaped.find("|LAB|"), 5, "|LAB\\S\\X|");
  std::string components = OruR01("C2");
  components.replace(components.find("|LAB|"), 5, "|LAB^X|");
  for (const std::string* message : {&escaped, &components}) {
    const Receipt r = Receive(*message);
    EXPECT_EQ(r.outcome, Receipt::Outcome::kStored) << r.reason;
  }
  EXPECT_EQ(ArchivedCases(location()).size(), 4u);
}

struct RefusedCase {
  const char* name;
  std::string bytes;
  std::size_t total_bytes;  // 0: the bytes are the whole message
  Receipt::Outcome outcome;
  const char* code;        // MSA-1
  const char* control_id;  // MSA-2: "" when the header cannot be read
  const char* reason;      // part of the reason, in MSA-3 (when short enough) and ERR-8
};

const std::string kWhole = OruR01("C9");

TEST_F(ResultInboxTest, WhatCannotBeStoredStoresNothingAndSaysWhy) {
  const RefusedCase table[] = {
      {"NotHl7", "Hello, world", 0, Receipt::Outcome::kUnreadable, "AR", "",
       "does not start with an MSH segment"},
      {"Empty", "", 0, Receipt::Outcome::kUnreadable, "AR", "", "MSH"},
      {"CutInTheHeader", kWhole.substr(0, 12), 0, Receipt::Outcome::kUnreadable, "AR", "", ""},
      {"UnknownEscape", OruR01("C2", "Smith\\Q\\Jones"), 0, Receipt::Outcome::kUnreadable, "AR",
       "C2", "escape sequence"},
      // Cut after the patient: HL7 has no end mark, so what is left reads as a message without
      // an order.
      {"CutAfterThePatient", kWhole.substr(0, kWhole.find("OBR")), 0, Receipt::Outcome::kRefused,
       "AE", "C9", "the message holds no order (OBR)"},
      {"NotUtf8", OruR01("C3", "M\xFCller^J\xF6rg"), 0, Receipt::Outcome::kUnreadable, "AR", "C3",
       "not valid UTF-8"},
      {"TooLarge", kWhole, 2 << 20, Receipt::Outcome::kUnreadable, "AR", "C9",
       "the message has 2097152 bytes, more than the 1048576 accepted"},
      {"NotResults", "MSH|^~\\&|LAB|HOSP|V|N|20250314||ADT^A01|C4|P|2.5.1\rPID|1\r", 0,
       Receipt::Outcome::kUnreadable, "AR", "C4", "the message is ADT^A01"},
      {"NoPatient",
       "MSH|^~\\&|LAB|HOSP|V|N|20250314||ORU^R01|C5|P|2.5.1\rOBR|1||F1\r"
       "OBX|1|NM|1746-7^Albumin CSF^LN||350|mg/L|||||F\r",
       0, Receipt::Outcome::kRefused, "AE", "C5", "no PID"},
      {"NoOrder", "MSH|^~\\&|LAB|HOSP|V|N|20250314||ORU^R01|C6|P|2.5.1\rPID|1\r", 0,
       Receipt::Outcome::kRefused, "AE", "C6", "no order"},
      {"EveryResultRefused",
       OruR01("C7", "Doe^Jane", {}, "OBR|1||F1\rOBX|1|NM|1746-7^Albumin CSF^LN||350|mg/kg|||||F\r"),
       0, Receipt::Outcome::kRefused, "AE", "C7", "the unit 'mg/kg' is not known here"},
  };
  for (const RefusedCase& c : table) {
    SCOPED_TRACE(c.name);
    const Receipt r = Receive(c.bytes, c.total_bytes);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_TRUE(Contains(r.reason, c.reason)) << r.reason;
    EXPECT_TRUE(r.cases.empty());
    const Ack ack = AckOf(r);
    EXPECT_EQ(ack.code, c.code);
    EXPECT_EQ(ack.control_id, c.control_id);
    EXPECT_EQ(ack.text, CutText("refused: " + r.reason, 80));
    ASSERT_EQ(ack.errors.size(), 1u);
    EXPECT_EQ(ack.errors[0].first, "E");
    EXPECT_EQ(ack.errors[0].second, CutText(r.reason, 250));
  }
  EXPECT_TRUE(ArchivedCases(location()).empty());
  // Nothing of them was noted either: each stores when sent again whole.
  EXPECT_EQ(Receive(kWhole).outcome, Receipt::Outcome::kStored);
}

TEST_F(ResultInboxTest, RefusedResultsAreWarningsBesideTheStoredCase) {
  const Receipt r =
      Receive(OruR01("C1", "Doe^Jane", {"F1"}, "OBX|3|NM|9999-9^Other^LN||1|mg/L|||||F\r"));
  ASSERT_EQ(r.outcome, Receipt::Outcome::kStored) << r.reason;
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_TRUE(Contains(r.refused[0], "the code 9999-9 (Other) of LN is not known here"));
  const Ack ack = AckOf(r);
  EXPECT_EQ(ack.code, "AA");
  ASSERT_EQ(ack.errors.size(), 1u);
  EXPECT_EQ(ack.errors[0].first, "W");
  EXPECT_EQ(ack.errors[0].second, CutText(r.refused[0], 250));
  // The physician reads it in the report comment of the draft.
  const std::vector<Record> cases = ArchivedCases(location());
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_TRUE(Contains(cases[0].Text("REPORT_COMMENT"), "Not taken: OBX 3 (9999-9)"))
      << cases[0].Text("REPORT_COMMENT");
}

TEST_F(ResultInboxTest, AMessageTheArchiveRefusesIsStoredWholeOrNotAtAll) {
  ASSERT_EQ(Receive(OruR01("C1")).outcome, Receipt::Outcome::kStored);
  // The archive refuses the second case of the next message, after it took the first.
  RawSql(
      "CREATE TRIGGER refuse BEFORE INSERT ON TblItem WHEN NEW.SAMPLE_NO = 'F3' "
      "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
  const Receipt failed = Receive(OruR01("C2", "Doe^Jane", {"F2", "F3"}));
  EXPECT_EQ(failed.outcome, Receipt::Outcome::kFailed);
  EXPECT_TRUE(Contains(failed.reason, "the disk is full")) << failed.reason;
  const Ack ack = AckOf(failed);
  EXPECT_EQ(ack.code, "AE");
  EXPECT_EQ(ack.control_id, "C2");
  EXPECT_TRUE(Contains(ack.text, "not stored: ")) << ack.text;
  EXPECT_EQ(ArchivedCases(location()).size(), 1u);
  // Sent again once the archive takes it: stored whole, with the next case numbers.
  RawSql("DROP TRIGGER refuse");
  const Receipt resent = Receive(OruR01("C2", "Doe^Jane", {"F2", "F3"}));
  ASSERT_EQ(resent.outcome, Receipt::Outcome::kStored) << resent.reason;
  EXPECT_EQ(FieldOf(ArchivedCases(location()), "CSF_ITEM_ID"),
            (std::vector<std::string>{"100", "101", "102"}));
}

TEST_F(ResultInboxTest, AnArchiveFromBeforeReceivedMessagesGainsTheirTable) {
  ASSERT_EQ(Receive(OruR01("C1")).outcome, Receipt::Outcome::kStored);
  Close();
  RawSql("DROP TABLE TblReceived");
  ASSERT_EQ(Receive(OruR01("C2")).outcome, Receipt::Outcome::kStored);
  EXPECT_EQ(Receive(OruR01("C2")).outcome, Receipt::Outcome::kAlreadyStored);
  EXPECT_EQ(ArchivedCases(location()).size(), 2u);
}

TEST(AckMessage, EscapesWhatItEchoesAndCutsTheText) {
  Receipt r;
  r.outcome = Receipt::Outcome::kRefused;
  r.control_id = "A|B";
  r.sending_application = {"LAB", "1.2.3", "ISO"};
  r.sending_facility = {"HOSP"};
  r.reason = "the value '1|2^3~4\\5&6' is no number; " + std::string(300, 'x');
  const Ack ack = ReadAck(AckMessage(r, "ACK1", "20250314101500"));
  EXPECT_EQ(ack.code, "AE");
  EXPECT_EQ(ack.control_id, "A|B");
  EXPECT_EQ(ack.text, CutText("refused: " + r.reason, 80));
  ASSERT_EQ(ack.errors.size(), 1u);
  EXPECT_EQ(ack.errors[0].second, CutText(r.reason, 250));
  const Hl7Segment& msh = ack.message.header();
  EXPECT_EQ(msh.Value(3), "VANTORA") << "the sender named no receiver";
  EXPECT_EQ(msh.Value(5, 1), "LAB");
  EXPECT_EQ(msh.Value(5, 2), "1.2.3");
  EXPECT_EQ(msh.Value(5, 3), "ISO");
  EXPECT_EQ(msh.Value(6), "HOSP");
  EXPECT_EQ(msh.Value(7), "20250314101500");
  EXPECT_EQ(msh.Value(10), "ACK1");
}

Receipt ReceiptOf(Receipt::Outcome outcome, std::string reason, std::vector<std::int32_t> cases) {
  Receipt r;
  r.outcome = outcome;
  r.reason = std::move(reason);
  for (std::int32_t n : cases) r.cases.push_back(StoredCase{n, n, "", ""});
  return r;
}

TEST(DescribeReceipt, SaysWhatBecameOfTheMessage) {
  using O = Receipt::Outcome;
  const std::pair<Receipt, const char*> table[] = {
      {ReceiptOf(O::kStored, "", {7}), "stored as case 7"},
      {ReceiptOf(O::kStored, "", {7, 8}), "stored as cases 7, 8"},
      {ReceiptOf(O::kAlreadyStored, "cases 7, 8", {}),
       "stored before as cases 7, 8; not stored again"},
      {ReceiptOf(O::kAlreadyStored, "", {}), "stored before; not stored again"},
      {ReceiptOf(O::kUnreadable, "x", {}), "refused: x"},
      {ReceiptOf(O::kRefused, "y", {}), "refused: y"},
      {ReceiptOf(O::kFailed, "busy", {}), "not stored: busy"},
  };
  for (const auto& [receipt, want] : table) EXPECT_EQ(DescribeReceipt(receipt), want);
}

}  // namespace
}  // namespace vantora::lis
