// The result inbox on an archive file: a message stored whole as archived cases, once only; a
// message it cannot read or store stores nothing; and the acknowledgement that says which.
#include "lis/result_inbox.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/Datenmodul.h"
#include "archive/case_archiver.h"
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
  std::vector<std::string> error_codes;                     // ERR-3, HL7 table 0357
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
    if (s.name() == "ERR") {
      a.errors.emplace_back(s.Value(4), s.Value(8));
      a.error_codes.emplace_back(s.Value(3));
    }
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
  // The archive remembers, not the inbox: a new inbox knows it as well. A resend may carry a
  // new time of sending (MSH-7) and other line ends.
  Close();
  std::string resent = OruR01("C1");
  resent.replace(resent.find("20250314101500"), 14, "20250314111500");
  for (char& ch : resent)
    if (ch == '\r') ch = '\n';
  EXPECT_EQ(Receive(resent).outcome, Receipt::Outcome::kAlreadyStored);
  EXPECT_EQ(ArchivedCases(location()).size(), 1u);
  // Another message under the used control ID is refused, and nothing of it stored.
  const Receipt different = Receive(OruR01("C1", "Other^Name"));
  EXPECT_EQ(different.outcome, Receipt::Outcome::kRefused);
  EXPECT_EQ(different.reason,
            "control ID C1 was used before for a different message (case 100); send it under a "
            "new control ID");
  const Ack refused = AckOf(different);
  EXPECT_EQ(refused.code, "AE");
  EXPECT_EQ(refused.error_codes, (std::vector<std::string>{"205"}));
  EXPECT_EQ(ArchivedCases(location()).size(), 1u);
  // The same control ID from another sender is another message.
  std::string other = OruR01("C1", "Doe^Jane", {"F2"});
  other.replace(other.find("|LAB|"), 5, "|LAB2|");
  const Receipt second = Receive(other);
  EXPECT_EQ(second.outcome, Receipt::Outcome::kStored) << second.reason;
  EXPECT_EQ(ArchivedCases(location()).size(), 2u);
  // Senders whose names differ only in where a separator stands are two senders: "LAB^X" (an
  // escaped component separator in one component) is not application LAB of namespace X, nor
  // is facility "HOSP|Y" the facility HOSP with a field Y.
  std::string escaped = OruR01("C2", "Doe^Jane", {"F3"});
  escaped.replace(escaped.find("|LAB|"), 5, "|LAB\\S\\X|");
  std::string components = OruR01("C2", "Doe^Jane", {"F4"});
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
  const char* error;       // ERR-3, HL7 table 0357
};

// A message of LAB|HOSP with `header` standing for MSH-9 to MSH-12 and beyond.
std::string WithHeader(std::string_view header) {
  std::string m = OruR01("x");
  const std::size_t at = m.find("ORU^R01|x|P|2.5.1");
  m.replace(at, std::string_view("ORU^R01|x|P|2.5.1").size(), header);
  return m;
}

const std::string kWhole = OruR01("C9");

TEST_F(ResultInboxTest, WhatCannotBeStoredStoresNothingAndSaysWhy) {
  const RefusedCase table[] = {
      {"NotHl7", "Hello, world", 0, Receipt::Outcome::kUnreadable, "AE", "",
       "does not start with an MSH segment", "102"},
      {"Empty", "", 0, Receipt::Outcome::kUnreadable, "AE", "", "MSH", "102"},
      {"CutInTheHeader", kWhole.substr(0, 12), 0, Receipt::Outcome::kUnreadable, "AE", "", "",
       "101"},
      {"UnknownEscape", OruR01("C2", "Smith\\Q\\Jones"), 0, Receipt::Outcome::kUnreadable, "AE",
       "C2", "escape sequence", "102"},
      // The header is still read for the acknowledgement when its character set is not.
      {"UnknownCharset", WithHeader("ORU^R01|C8|P|2.5.1||||||8859/5"), 0,
       Receipt::Outcome::kUnreadable, "AE", "C8", "8859/5", "102"},
      // Cut after the patient: HL7 has no end mark, so what is left reads as a message without
      // an order.
      {"CutAfterThePatient", kWhole.substr(0, kWhole.find("OBR")), 0, Receipt::Outcome::kRefused,
       "AE", "C9", "the message holds no order (OBR)", "100"},
      {"NotUtf8", OruR01("C3", "M\xFCller^J\xF6rg"), 0, Receipt::Outcome::kUnreadable, "AE", "C3",
       "not valid UTF-8", "102"},
      {"TooLarge", kWhole, 2 << 20, Receipt::Outcome::kUnreadable, "AE", "C9",
       "the message has 2097152 bytes, more than the 1048576 accepted", "102"},
      {"NotResults", "MSH|^~\\&|LAB|HOSP|V|N|20250314||ADT^A01|C4|P|2.5.1\rPID|1\r", 0,
       Receipt::Outcome::kRejected, "AR", "C4", "the message is ADT^A01", "200"},
      {"NoControlId", WithHeader("ORU^R01||P|2.5.1"), 0, Receipt::Outcome::kUnreadable, "AE", "",
       "MSH-10 (message control ID) is empty", "101"},
      {"OtherEvent", WithHeader("ORU^R30|C4|P|2.5.1"), 0, Receipt::Outcome::kRejected, "AR", "C4",
       "the message is ORU^R30", "201"},
      {"Training", WithHeader("ORU^R01|T1|T|2.5.1"), 0, Receipt::Outcome::kRejected, "AR", "T1",
       "the processing ID is T (training); only results of patients (P, production) are stored",
       "202"},
      {"Debugging", WithHeader("ORU^R01|D1|D|2.5.1"), 0, Receipt::Outcome::kRejected, "AR", "D1",
       "the processing ID is D (debugging)", "202"},
      {"NoProcessingId", WithHeader("ORU^R01|N1||2.5.1"), 0, Receipt::Outcome::kRefused, "AE", "N1",
       "no processing ID (MSH-11)", "101"},
      {"Version3", WithHeader("ORU^R01|V1|P|3.0"), 0, Receipt::Outcome::kRejected, "AR", "V1",
       "the HL7 version 3.0 is not read here", "203"},
      {"NoPatient",
       "MSH|^~\\&|LAB|HOSP|V|N|20250314||ORU^R01|C5|P|2.5.1\rOBR|1||F1\r"
       "OBX|1|NM|1746-7^Albumin CSF^LN||350|mg/L|||||F\r",
       0, Receipt::Outcome::kRefused, "AE", "C5", "no PID", "100"},
      {"NoOrder", "MSH|^~\\&|LAB|HOSP|V|N|20250314||ORU^R01|C6|P|2.5.1\rPID|1\r", 0,
       Receipt::Outcome::kRefused, "AE", "C6", "no order", "100"},
      {"NoResults", OruR01("C6", "Doe^Jane", {}, "OBR|1||F1|||202503140930\r"), 0,
       Receipt::Outcome::kRefused, "AE", "C6", "the order holds no results (OBX)", "100"},
      {"EveryResultRefused",
       OruR01("C7", "Doe^Jane", {}, "OBR|1||F1\rOBX|1|NM|1746-7^Albumin CSF^LN||350|mg/kg|||||F\r"),
       0, Receipt::Outcome::kRefused, "AE", "C7", "the unit 'mg/kg' is not known here", "102"},
      // A sample number is never cut: two of them would become one.
      {"SampleNumberTooLong",
       OruR01("L1", "Doe^Jane", {"ACC-2025-03-14-NEUROLOGY-WARD7-BED12-000123"}), 0,
       Receipt::Outcome::kRefused, "AE", "L1",
       "has 43 characters, more than the 40 SAMPLE_NO holds; it is not cut, and nothing of the "
       "message is stored",
       "102"},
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
    EXPECT_EQ(ack.error_codes[0], c.error);
    if (*c.control_id) {
      EXPECT_EQ(ack.message.header().Value(5), "LAB") << "the sender is the receiver";
      EXPECT_EQ(ack.message.header().Value(6), "HOSP");
    }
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

// A comment longer than the case holds is stored cut; the sender is warned, not told all is well.
TEST_F(ResultInboxTest, ACommentStoredCutIsAWarning) {
  const Receipt r =
      Receive(OruR01("C1", "Doe^Jane", {"F1"}, "NTE|1||" + std::string(3000, 'c') + "\r"));
  ASSERT_EQ(r.outcome, Receipt::Outcome::kStored) << r.reason;
  const Ack ack = AckOf(r);
  EXPECT_EQ(ack.code, "AA");
  ASSERT_EQ(ack.errors.size(), 1u);
  EXPECT_EQ(ack.errors[0].first, "W");
  EXPECT_TRUE(Contains(ack.errors[0].second, "they are cut")) << ack.errors[0].second;
  EXPECT_EQ(ack.error_codes, std::vector<std::string>{"102"});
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
  // Nothing the sender must correct: AR, and the same message sent later is stored.
  const Ack ack = AckOf(failed);
  EXPECT_EQ(ack.code, "AR");
  EXPECT_EQ(ack.error_codes, (std::vector<std::string>{"207"}));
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

// A message of one specimen of order ORD7 with these results (OBX-3 code, value, unit).
std::string SpecimenMessage(std::string_view id, std::string_view specimen, std::string_view name,
                            std::initializer_list<std::array<std::string_view, 3>> results) {
  std::string m =
      "MSH|^~\\&|LAB|HOSP|VANTORA|NEURO|20250314101500||ORU^R01|" + std::string(id) + "|P|2.5.1\r";
  m += "PID|1||4711^^^HOSP^MR||" + std::string(name) + "||19600504|F\r";
  m += "OBR|1||ORD7|PANEL^Panel|||202503140930\rSPM|1|||" + std::string(specimen) + "\r";
  int set = 0;
  for (const auto& [code, value, unit] : results)
    m += "OBX|" + std::to_string(++set) + "|NM|" + std::string(code) + "^^LN||" +
         std::string(value) + "|" + std::string(unit) + "|||||F\r";
  return m;
}

// CSF and serum of one order often come in messages of their own: the later one's results join
// the case of the first while it is a draft; a value of its own there, another patient, or a
// signed case refuse the message, with the reason and nothing stored.
TEST_F(ResultInboxTest, ResultsOfASampleInALaterMessageJoinItsCase) {
  const Receipt csf = Receive(SpecimenMessage(
      "C1", "CSF", "Doe^Jane", {{{"1746-7", "350", "mg/L"}}, {{"2464-6", "40", "mg/L"}}}));
  ASSERT_EQ(csf.outcome, Receipt::Outcome::kStored) << csf.reason;
  const Receipt serum = Receive(SpecimenMessage(
      "C2", "SER", "Doe^Jane", {{{"1751-7", "42", "g/L"}}, {{"2465-3", "10.5", "g/L"}}}));
  ASSERT_EQ(serum.outcome, Receipt::Outcome::kStored) << serum.reason;
  EXPECT_EQ(AckOf(serum).text, "stored as case 100 (added to the results stored for sample ORD7)");
  std::vector<Record> cases = ArchivedCases(location());
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_DOUBLE_EQ(cases[0].Float("ALB_Q"), 8.3);
  EXPECT_DOUBLE_EQ(cases[0].Float("IGG_Q"), 3.8);

  struct Case {
    const char* name;
    std::string message;
    const char* says;
  };
  const Case kCases[] = {
      {"AnotherValue", SpecimenMessage("C3", "SER", "Doe^Jane", {{{"1751-7", "43", "g/L"}}}),
       "which holds other values (ALB_S 42 there, 43 here)"},
      {"AnotherPatient", SpecimenMessage("C4", "SER", "Roe^Rick", {{{"2458-8", "2", "g/L"}}}),
       "(NAME \"Doe, Jane\" there, \"Roe, Rick\" here)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Receipt r = Receive(c.message);
    EXPECT_EQ(r.outcome, Receipt::Outcome::kRefused);
    EXPECT_TRUE(Contains(r.reason, c.says)) << r.reason;
    EXPECT_EQ(AckOf(r).code, "AE");
  }
  Close();
  {
    Tdm dm(location(), Tdm::OnTrouble::kStop);
    ASSERT_TRUE(dm.DataModuleCreate().ok());
    ItemTable& t = dm.TblItem();
    ASSERT_TRUE(t.Locate(100).value());
    ASSERT_TRUE(t.Edit().ok());
    for (auto [field, value] : {std::pair{"REPORT_STATUS", "released"},
                                {"VALIDATED_BY", "Dr. A"},
                                {"RELEASED_BY", "Prof. B"}})
      ASSERT_TRUE(t.SetField(field, std::string(value)).ok());
    ASSERT_TRUE(t.Post().ok());
    ASSERT_TRUE(dm.DataModuleDestroy().ok());
  }
  const Receipt late =
      Receive(SpecimenMessage("C5", "SER", "Doe^Jane", {{{"2458-8", "2", "g/L"}}}));
  EXPECT_EQ(late.outcome, Receipt::Outcome::kRefused);
  EXPECT_TRUE(Contains(late.reason, "sample ORD7 is case 100, which is released")) << late.reason;
  cases = ArchivedCases(location());
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_TRUE(cases[0].IsNull(FieldIndex("IGA_S")));
}

// What a later message sends for what the program computes (a quotient of the concentrations,
// the age of the dates) is no difference; requester and question are joined; comment lines the
// case holds already are not added again.
TEST_F(ResultInboxTest, ALaterMessageOfTheSampleDiffersOnlyWhereItMatters) {
  const auto with_order = [](std::string m, std::string_view requester, std::string_view note) {
    const std::string obr = "OBR|1||ORD7|PANEL^Panel|||202503140930";
    m.replace(m.find(obr), obr.size(),
              obr + "||||||MS?|||" + std::string(requester) + "\rNTE|1||" + std::string(note));
    return m;
  };
  ASSERT_EQ(
      Receive(with_order(SpecimenMessage("C1", "CSF", "Doe^Jane", {{{"1746-7", "350", "mg/L"}}}),
                         "Dr. A", "taken at 9:30"))
          .outcome,
      Receipt::Outcome::kStored);
  const std::string serum = SpecimenMessage(
      "C2", "SER", "Doe^Jane",
      {{{"1751-7", "42", "g/L"}}, {{"1756-6", "8.33", "10*-3"}}, {{"30525-0", "40", "a"}}});
  const Receipt joined = Receive(with_order(serum, "DOC2^Weber^Paul", "hemolytic"));
  ASSERT_EQ(joined.outcome, Receipt::Outcome::kStored) << joined.reason;
  // The same results again under another control ID, as a sender that sends all it has.
  std::string again = with_order(serum, "DOC2^Weber^Paul", "hemolytic");
  again.replace(again.find("|C2|"), 4, "|C3|");
  const Receipt resent = Receive(again);
  ASSERT_EQ(resent.outcome, Receipt::Outcome::kStored) << resent.reason;

  const std::vector<Record> cases = ArchivedCases(location());
  ASSERT_EQ(cases.size(), 1u);
  const Record& r = cases[0];
  EXPECT_DOUBLE_EQ(r.Float("ALB_Q"), 8.3);
  EXPECT_EQ(r.Int(FieldIndex("AGE")), 64);
  EXPECT_EQ(r.Text(FieldIndex("QUESTION")), "MS?");
  EXPECT_TRUE(Contains(std::string(r.Text(FieldIndex("REQUESTER"))), "Dr. A; "))
      << r.Text(FieldIndex("REQUESTER"));
  const std::string comment(r.Text(FieldIndex("REPORT_COMMENT")));
  EXPECT_EQ(comment.find("hemolytic"), comment.rfind("hemolytic")) << comment;
  EXPECT_TRUE(Contains(comment, "taken at 9:30")) << comment;
}

// Two receivers at once on one archive: the serum one joins the case the CSF one stored a
// moment ago, which its own table has not seen yet.
TEST_F(ResultInboxTest, ASecondReceiverJoinsTheCaseTheFirstJustStored) {
  Open();
  std::string note;
  auto second = ResultInbox::Open(location(), options_, &note);
  ASSERT_TRUE(second.ok()) << second.error().message;
  ASSERT_EQ(
      Receive(SpecimenMessage("C1", "CSF", "Doe^Jane", {{{"1746-7", "350", "mg/L"}}})).outcome,
      Receipt::Outcome::kStored);
  const Receipt serum = second.value()->Receive(
      SpecimenMessage("C2", "SER", "Doe^Jane", {{{"1751-7", "42", "g/L"}}}));
  ASSERT_EQ(serum.outcome, Receipt::Outcome::kStored) << serum.reason;
  ASSERT_EQ(serum.cases.size(), 1u);
  EXPECT_TRUE(serum.cases[0].added);
  EXPECT_TRUE(second.value()->Close().ok());
  const std::vector<Record> cases = ArchivedCases(location());
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_DOUBLE_EQ(cases[0].Float("ALB_Q"), 8.3);
}

// A sample number two patients share: each patient's results go to that patient's case; two
// patients of one message with one sample number are refused.
TEST_F(ResultInboxTest, ResultsGoToTheCaseOfTheirPatient) {
  {
    std::string note;
    auto archiver = CaseArchiver::Open(location(), &note);
    ASSERT_TRUE(archiver.ok()) << archiver.error().message;
    for (const char* name : {"Doe, Jane", "Roe, Rick"}) {
      Record r;
      r.SetText(FieldIndex("NAME"), name);
      r.SetText(FieldIndex("SAMPLE_NO"), "ORD7");
      ASSERT_TRUE(archiver.value()->Archive(r).ok());
    }
    ASSERT_TRUE(archiver.value()->Close().ok());
  }
  const Receipt doe =
      Receive(SpecimenMessage("C1", "SER", "Doe^Jane", {{{"1751-7", "42", "g/L"}}}));
  ASSERT_EQ(doe.outcome, Receipt::Outcome::kStored) << doe.reason;
  EXPECT_EQ(doe.cases[0].case_no, 100);

  std::string two = SpecimenMessage("C2", "SER", "Doe^Jane", {{{"1751-7", "42", "g/L"}}});
  two +=
      "PID|2||4712^^^HOSP^MR||Poe^Pia||19700101|F\rOBR|1||ORD8|PANEL^Panel|||202503140930\r"
      "SPM|1|||SER\rOBX|1|NM|1751-7^^LN||40|g/L|||||F\r";
  two.replace(two.find("ORD7"), 4, "ORD8");
  const Receipt refused = Receive(two);
  EXPECT_EQ(refused.outcome, Receipt::Outcome::kRefused);
  EXPECT_TRUE(Contains(refused.reason, "two patients of this message have the sample number ORD8"))
      << refused.reason;
  EXPECT_EQ(ArchivedCases(location()).size(), 2u);
}

TEST_F(ResultInboxTest, AnArchiveFromBeforeReceivedMessagesGainsTheirTable) {
  ASSERT_EQ(Receive(OruR01("C1")).outcome, Receipt::Outcome::kStored);
  Close();
  RawSql("DROP TABLE TblReceived");
  ASSERT_EQ(Receive(OruR01("C2", "Doe^Jane", {"F2"})).outcome, Receipt::Outcome::kStored);
  EXPECT_EQ(Receive(OruR01("C2", "Doe^Jane", {"F2"})).outcome, Receipt::Outcome::kAlreadyStored);
  EXPECT_EQ(ArchivedCases(location()).size(), 2u);
}

TEST_F(ResultInboxTest, MessagesNotedBeforeDigestsCountAsTheyDid) {
  ASSERT_EQ(Receive(OruR01("C1")).outcome, Receipt::Outcome::kStored);
  Close();
  RawSql("ALTER TABLE TblReceived DROP COLUMN DIGEST");
  // Opening brings the column back; the message noted without a digest is known by its ID.
  EXPECT_EQ(Receive(OruR01("C1", "Other^Name")).outcome, Receipt::Outcome::kAlreadyStored);
  ASSERT_EQ(Receive(OruR01("C2", "Doe^Jane", {"F2"})).outcome, Receipt::Outcome::kStored);
  EXPECT_EQ(Receive(OruR01("C2", "Other^Name", {"F2"})).outcome, Receipt::Outcome::kRefused);
  EXPECT_EQ(ArchivedCases(location()).size(), 2u);
}

// A sender that writes ISO 8859-1 (or ASCII) gets its answer in that set, saying so in MSH-18;
// one that writes UTF-8, or declares nothing, gets UTF-8. The answer here quotes a result name
// the sender wrote, with its umlaut.
TEST_F(ResultInboxTest, AcknowledgementIsWrittenInTheSendersCharacterSet) {
  const auto message = [](std::string_view id, std::string_view charset, std::string_view u) {
    std::string m = OruR01(id, "Doe^Jane", {});
    m.insert(m.find('\r'), "||||||" + std::string(charset));
    return m + "OBR|1||F" + std::string(id) + "\rOBX|1|NM|X1^Gl" + std::string(u) +
           "cose^L||5|mg/L|||||F\r";
  };
  const struct {
    const char* name;
    std::string message;
    std::string declared;  // MSH-18 of the answer
    std::string quoted;    // the name as the answer's bytes hold it
  } kCases[] = {
      {"Latin1", message("L1", "8859/1", "\xFC"), "8859/1",
       "Gl\xFC"
       "cose"},
      {"Ascii", message("A1", "ASCII", "u"), "ASCII", "Glucose"},
      {"Utf8", message("U1", "UNICODE UTF-8", "\xC3\xBC"), "UNICODE UTF-8",
       "Gl\xC3\xBC"
       "cose"},
      {"Undeclared", message("N1", "", "\xC3\xBC"), "UNICODE UTF-8",
       "Gl\xC3\xBC"
       "cose"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Receipt r = Receive(c.message);
    ASSERT_EQ(r.outcome, Receipt::Outcome::kRefused) << r.reason;
    const std::string ack = inbox_->Acknowledge(r);
    EXPECT_NE(ack.find(c.quoted), std::string::npos) << ack;
    const Ack read = ReadAck(ack);
    EXPECT_EQ(read.message.header().Value(18), c.declared);
    EXPECT_NE(read.text.find("Gl"), std::string::npos);
    if (c.declared != "UNICODE UTF-8") {
      EXPECT_EQ(ack.find('\xC3'), std::string::npos) << ack;
    }
  }
}

TEST(AckMessage, AnswersTheEventReceived) {
  Receipt r;
  r.outcome = Receipt::Outcome::kRejected;
  r.trigger = "A01";
  EXPECT_EQ(ReadAck(AckMessage(r, "ACK1", "20250314101500")).message.header().Value(9, 2), "A01");
  EXPECT_EQ(ReadAck(AckMessage(r, "ACK1", "20250314101500")).message.header().Value(9, 3), "ACK");
  r.trigger = "R01";
  EXPECT_EQ(ReadAck(AckMessage(r, "ACK1", "20250314101500")).message.header().Value(9, 2), "R01");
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
