// ORU^R01 messages out, read back with the program's own HL7 reader: the header, the patient,
// the order, one OBX per value as the results say it, the samples.
#include "lis/hl7_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "export_cases.h"
#include "lis/hl7_message.h"
#include "lis/oru_mapping.h"

namespace vantora::lis {
namespace {

using lis_test::ExportCase;
using lis_test::ExportCases;
using lis_test::RecordOf;

constexpr std::time_t kNow = 1741942800;  // 2025-03-14 09:00 UTC

Hl7Options FixedOptions() {
  Hl7Options o;
  o.sending_facility = "Neuro|Lab";
  o.now = kNow;
  return o;
}

std::vector<std::string> SegmentNames(const Hl7Message& m) {
  std::vector<std::string> names;
  for (const Hl7Segment& s : m.segments) names.emplace_back(s.name());
  return names;
}

class Hl7Writer : public testing::TestWithParam<ExportCase> {};

TEST_P(Hl7Writer, EveryValueAsOneObx) {
  const CaseResults c = CollectResults(RecordOf(GetParam()), {});
  const std::string text = WriteOruR01(c, "abc-1", FixedOptions());
  ASSERT_EQ(text.find('\n'), std::string::npos) << "segments end with CR only";
  const Result<Hl7Message> parsed = ParseHl7(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const Hl7Message& m = parsed.value();

  // Header.
  EXPECT_EQ(m.header().Value(3), "VANTORA");
  EXPECT_EQ(m.header().Value(4), "Neuro|Lab");
  EXPECT_EQ(m.MessageCode(), "ORU");
  EXPECT_EQ(m.TriggerEvent(), "R01");
  EXPECT_EQ(m.header().Value(9, 3), "ORU_R01");
  EXPECT_EQ(m.ControlId(), "abc-1");
  EXPECT_EQ(m.header().Value(11), "P");
  EXPECT_EQ(m.header().Value(12), "2.5.1");
  EXPECT_EQ(m.charset, "UNICODE UTF-8");

  // The segments in the order of the message structure.
  std::vector<std::string> want = {"MSH", "PID", "ORC", "OBR"};
  want.insert(want.end(), c.notes.size(), "NTE");
  want.insert(want.end(), c.values.size(), "OBX");
  want.insert(want.end(), {"SPM", "SPM"});
  EXPECT_EQ(SegmentNames(m), want);

  // Patient and order.
  const Hl7Segment& pid = *m.Find("PID");
  EXPECT_EQ(pid.Value(3), c.case_number);
  EXPECT_EQ(pid.Value(3, 4), "VANTORA");
  EXPECT_EQ(pid.Value(5, 1), c.family);
  EXPECT_EQ(pid.Value(5, 2), c.given);
  const Hl7Segment& obr = *m.Find("OBR");
  EXPECT_EQ(obr.Value(2), c.sample_no);
  EXPECT_EQ(obr.Value(3), c.case_number);
  EXPECT_EQ(obr.Value(16, 2), c.requester);
  EXPECT_EQ(m.Find("ORC")->Value(12, 2), c.requester);

  // The notes, then the values, each as the results say it.
  std::size_t nte = 0, obx = 0;
  const char* status = c.status == ResultStatus::kFinal     ? "F"
                       : c.status == ResultStatus::kAmended ? "C"
                                                            : "P";
  EXPECT_EQ(obr.Value(25), status);
  for (const Hl7Segment& s : m.segments) {
    if (s.name() == "NTE") {
      EXPECT_EQ(s.Value(3), c.notes[nte]);
      // The report's comment is a remark; the lines before it the program's interpretation.
      EXPECT_EQ(s.Value(4, 1), nte < c.notes.size() - c.comment_lines ? "INTERP" : "RE");
      ++nte;
    }
    if (s.name() != "OBX") continue;
    const ResultValue& v = c.values[obx++];
    SCOPED_TRACE(std::string(v.code->field));
    EXPECT_EQ(s.Value(1), std::to_string(obx));
    EXPECT_EQ(s.Value(2), "NM");
    if (v.code->loinc.empty()) {
      EXPECT_EQ(s.Value(3, 1), v.code->field);
      EXPECT_EQ(s.Value(3, 3), "99VAN");
      EXPECT_EQ(s.Value(3, 4), "");
    } else {
      EXPECT_EQ(s.Value(3, 1), v.code->loinc);
      EXPECT_EQ(s.Value(3, 3), "LN");
      EXPECT_EQ(s.Value(3, 4), v.code->field);
      EXPECT_EQ(s.Value(3, 6), "99VAN");
    }
    EXPECT_EQ(s.Value(3, 2), v.code->display);
    EXPECT_EQ(s.Value(5), v.text);
    EXPECT_EQ(s.Value(6, 1), v.code->ucum);
    EXPECT_EQ(s.Value(6, 3), "UCUM");
    EXPECT_EQ(s.Value(11), status);
  }
  EXPECT_EQ(obx, c.values.size());
}

// Read back by this program, a message gives the case's comment as it was: the interpretation
// the program worded is computed anew, not taken for a comment.
TEST_P(Hl7Writer, ReadBackKeepsTheCommentAsItWas) {
  const Record r = RecordOf(GetParam());
  const CaseResults c = CollectResults(r, {});
  const Result<Hl7Message> parsed = ParseHl7(WriteOruR01(c, "abc-1", FixedOptions()));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const Result<MappedMessage> mapped = MapOruR01(parsed.value(), {});
  ASSERT_TRUE(mapped.ok()) << mapped.error().message;
  ASSERT_EQ(mapped.value().cases.size(), 1u);
  // The comment, then what reading noted (a case without a sample number is joined with no
  // other), and nothing else.
  std::string comment(mapped.value().cases[0].values.Text("REPORT_COMMENT"));
  const std::string_view was = r.Text("REPORT_COMMENT");
  ASSERT_TRUE(comment.starts_with(was)) << comment;
  comment.erase(0, was.size());
  // Each further line is a note (which names the order besides), such as the preliminary
  // results of a case not yet released.
  std::size_t start = 0;
  while (start < comment.size()) {
    std::size_t end = comment.find('\n', start);
    if (end == std::string::npos) end = comment.size();
    const std::string line = comment.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    bool noted = false;
    for (const std::string& note : mapped.value().notes)
      noted = noted || note.find(line) != std::string::npos;
    EXPECT_TRUE(noted) << line;
  }
}

// Read back, every case keeps its age, also one without a date of birth, and the texts of its
// order.
TEST_P(Hl7Writer, ReadBackKeepsTheAgeAndTheOrder) {
  const Record r = RecordOf(GetParam());
  const Result<Hl7Message> parsed =
      ParseHl7(WriteOruR01(CollectResults(r, {}), "abc-1", FixedOptions()));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const Result<MappedMessage> mapped = MapOruR01(parsed.value(), {});
  ASSERT_TRUE(mapped.ok()) << mapped.error().message;
  ASSERT_EQ(mapped.value().cases.size(), 1u);
  const Record& back = mapped.value().cases[0].values;
  EXPECT_EQ(back.IsNull(FieldIndex("AGE")), r.IsNull(FieldIndex("AGE")));
  if (!r.IsNull(FieldIndex("AGE"))) {
    EXPECT_EQ(back.Int(FieldIndex("AGE")), r.Int(FieldIndex("AGE")));
  }
  for (const char* field : {"REQUESTER", "QUESTION"}) EXPECT_EQ(back.Text(field), r.Text(field));
}

INSTANTIATE_TEST_SUITE_P(Lis, Hl7Writer, testing::ValuesIn(ExportCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct ObxCase {
  const char* field;
  const char* code;   // OBX-3, as written
  const char* value;  // OBX-5
  const char* unit;   // OBX-6.1
  const char* range;  // OBX-7
  const char* flag;   // OBX-8
  const char* at;     // OBX-14: the time of the sample the value comes from
};

// The full case's values as the receiving laboratory system reads them.
TEST(Hl7WriterObx, FieldsAsWritten) {
  const char* kPuncture = "202503140930+0000";
  const char* kSerum = "202503140940+0000";
  const ObxCase table[] = {
      {"ALB_C", "1746-7", "400", "mg/L", "", "", kPuncture},
      {"ALB_S", "1751-7", "40", "g/L", "", "", kSerum},
      {"ALB_Q", "1756-6", "10.0", "10*-3", "0-6.99", "H", kPuncture},
      {"IGG_Q", "IGG_Q", "8.0", "10*-3", "0-7.87", "H", kPuncture},
      {"IGG_IF", "IGG_IF", "1.6", "%", "", "H", kPuncture},
      {"Cell_Count", "26465-5", "12", "/uL", "0-4", "H", kPuncture},
      {"TP", "2880-3", "620", "mg/L", "150-450", "H", kPuncture},
      {"Lactat", "2520-5", "1", "mmol/L", "1.2-2.1", "L", kPuncture},
      {"IGG_INDEX", "14117-6", "0.80", "1", "0-0.7", "H", kPuncture},
      {"FLCK_S", "36916-5", "12", "mg/L", "", "", kSerum},
      {"FLCK_INDEX", "FLCK_INDEX", "5.00", "1", "<6.10", "N", kPuncture},
      {"MEASLES_AI", "MEASLES_AI", "2.03", "1", "<1.50", "H", kPuncture},
      {"AGE", "30525-0", "44", "a", "", "", kPuncture},
  };
  const CaseResults c = CollectResults(RecordOf(ExportCases()[0]), {});
  const Result<Hl7Message> m = ParseHl7(WriteOruR01(c, "x", FixedOptions()));
  ASSERT_TRUE(m.ok()) << m.error().message;
  for (const ObxCase& want : table) {
    SCOPED_TRACE(want.field);
    const Hl7Segment* found = nullptr;
    for (const Hl7Segment& s : m.value().segments) {
      if (s.name() != "OBX") continue;
      if (s.Value(3, 1) == want.field || s.Value(3, 4) == want.field) found = &s;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Value(3, 1), want.code);
    EXPECT_EQ(found->Value(5), want.value);
    EXPECT_EQ(found->Value(6, 1), want.unit);
    EXPECT_EQ(found->Value(7), want.range);
    EXPECT_EQ(found->Value(8), want.flag);
    EXPECT_EQ(found->Value(14), want.at);
  }
}

TEST(Hl7WriterSegments, NothingEmptyAtTheEnd) {
  const CaseResults c = CollectResults(RecordOf(ExportCases()[1]), {});
  const std::string text = WriteOruR01(c, "x", FixedOptions());
  EXPECT_EQ(text.find("|\r"), std::string::npos) << text;
  EXPECT_NE(text.find("\rSPM|2|||119364003^Serum specimen^SCT^SER^Serum^HL70487\r"),
            std::string::npos)
      << text;
}

TEST(Hl7WriterSegments, TerminalLinesAndSamples) {
  Hl7Options options = FixedOptions();
  options.segment_end = "\n";
  const CaseResults c = CollectResults(RecordOf(ExportCases()[0]), {});
  const std::string text = WriteOruR01(c, "x", options);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find("\nSPM|1|||258450006^Cerebrospinal fluid sample^SCT^CSF^Cerebral spinal "
                      "fluid^HL70487|||||||||||||202503140930+0000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nSPM|2|||119364003^Serum specimen^SCT^SER^Serum^HL70487|||||||||||||"
                      "202503140940+0000\n"),
            std::string::npos);
  EXPECT_EQ(text.rfind("MSH|^~\\&|VANTORA|Neuro\\F\\Lab|||20250314090000+0000||ORU^R01^ORU_R01|x|P|"
                       "2.5.1||||||UNICODE UTF-8\n",
                       0),
            0u)
      << text;
}

TEST(Hl7WriterControlIds, UniqueAndShortEnough) {
  ControlIds a, b;
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    for (ControlIds* ids : {&a, &b}) {
      const std::string id = ids->Next();
      EXPECT_LE(id.size(), 20u);
      EXPECT_TRUE(seen.insert(id).second) << id;
    }
  }
}

}  // namespace
}  // namespace vantora::lis
