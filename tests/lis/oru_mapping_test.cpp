/*
 * Builds ORU^R01 messages from small segment helpers, parses them with ParseHl7, maps them with
 * MapOruR01, and compares fields of the mapped cases as text through FieldText. A parameterised
 * suite covers messages that map, each with its expected field values, its case count, at most one
 * refusal and an optional note. Table-driven tests cover messages refused whole, the comment's
 * length limit, corrections and preliminary values of one field, the sender key and patients kept
 * apart. Hl7DateTime runs under a fixture that sets TZ to a Central European POSIX rule and
 * restores it afterwards, and ConvertToStoredUnit is checked for exact results or a reason.
 */
#include "lis/oru_mapping.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/field_table.h"
#include "core/text.h"
#include "lis/units.h"

namespace vantora::lis {
namespace {

// A segment from its name and the fields that hold something, by position.
std::string Seg(const std::string& name, const std::map<int, std::string>& fields) {
  // Bars are added up to each position, so positions count from the segment name. Seg("OBX", {{1,
  // "1"}, {3, "X"}}) gives "OBX|1" after the first pair and then two bars for the jump from 1 to
  // 3: "OBX|1||X". std::map iterates its keys in ascending order, so the gaps are never negative
  // for non-negative positions.
  std::string out = name;
  int at = 0;
  // An empty value still moves `at`, so the fields after it keep their places. Obr("", "F1")
  // leaves OBR-2 empty and OBR-3 is still the filler number.
  for (const auto& [pos, value] : fields) {
    out.append(static_cast<std::size_t>(pos - at), '|');
    out += value;
    at = pos;
  }
  return out;
}

// MSH-1 is the bar after "MSH" and MSH-2 the encoding characters. With that counting, LAB and HOSP
// are MSH-3 and MSH-4, ORU^R01 is MSH-9, C1 the control ID in MSH-10 and 2.5.1 the version in
// MSH-12.
constexpr char kMsh[] = "MSH|^~\\&|LAB|HOSP|VANTORA|NEURO|20250314101500||ORU^R01|C1|P|2.5.1";
// The patient identifier is in PID-3, the name in PID-5 (family^given, with a non-ASCII letter in
// UTF-8 bytes), the date of birth in PID-7 and the sex in PID-8. Several cases check these against
// their mapped fields.
const std::string kPid = Seg(
    "PID", {{1, "1"}, {3, "4711^^^HOSP^MR"}, {5, "M\xC3\xBCller^Anna"}, {7, "19600504"}, {8, "F"}});

// Holds the placer number in OBR-2, the filler number in OBR-3, the collection time in OBR-7, the
// clinical question in OBR-13 and the ordering provider in OBR-16. Passing "" for `collected`
// leaves OBR-7 empty, which the specimen cases use so that only SPM times count.
std::string Obr(const std::string& placer, const std::string& filler,
                const std::string& collected = "202503140930") {
  return Seg("OBR", {{1, "1"},
                     {2, placer},
                     {3, filler},
                     {4, "CSF^CSF panel"},
                     {7, collected},
                     {13, "Headache, fever"},
                     {16, "1234^Weber^Hans^^^Dr."}});
}

// Type in OBX-2, code in OBX-3, value in OBX-5, unit in OBX-6 and result status in OBX-11. Every
// OBX built here has set ID 1, so expected texts name each result "OBX 1", whichever place it has
// in the message.
std::string Obx(const std::string& code, const std::string& value, const std::string& unit,
                const std::string& type = "NM", const std::string& status = "F") {
  return Seg("OBX", {{1, "1"}, {2, type}, {3, code}, {5, value}, {6, unit}, {11, status}});
}

// Type in SPM-4, collection time in SPM-17 and identifier in SPM-2. An id of "^ACC9" puts the
// accession number in SPM-2's second component, which the AccessionFromSpecimen case expects as
// SAMPLE_NO.
std::string Spm(const std::string& type, const std::string& collected = "",
                const std::string& id = "") {
  return Seg("SPM", {{1, "1"}, {2, id}, {4, type}, {17, collected}});
}

// Each segment, MSH included, is ended by a carriage return, the HL7 segment separator.
std::string Message(const std::vector<std::string>& segments, const std::string& msh = kMsh) {
  std::string out = msh + "\r";
  for (const std::string& s : segments) out += s + "\r";
  return out;
}

// Codes in code^text^system form with system LN. The cases expect each one to land in its own
// field by code, whatever its text says.
const std::string kAlbC = "1746-7^Albumin CSF^LN";
const std::string kAlbS = "1751-7^Albumin serum^LN";
const std::string kIgmC = "2471-1^IgM CSF^LN";
const std::string kIggS = "2465-3^IgG serum^LN";
const std::string kIggC = "2464-6^IgG CSF^LN";
const std::string kCells = "26465-5^Leukocytes CSF^LN";

// A field's value as text, for comparing: numbers in their shortest form, dates YYYY-MM-DD.
std::string FieldText(const Record& r, std::string_view name) {
  // Dereferences without a check, so `name` must be a known field; a misspelt name in a case's
  // expectations is a precondition failure, not a test failure.
  const std::size_t f = *FindField(name);
  // The "(empty)" marker lets a case tell a null field from an empty text or a zero. The NoCells
  // case expects "0", not "(empty)".
  if (r.IsNull(f)) return "(empty)";
  switch (kFields[f].type) {
    case FieldType::kDouble: {
      // Fixed notation of the largest doubles needs over 300 digits, so 400 bytes hold any finite
      // value. Without a precision, to_chars gives the shortest text that reads back exactly:
      // 351.0 prints as "351" and 0.00235 as "0.00235".
      char buf[400];
      const auto [end, ec] =
          std::to_chars(buf, buf + sizeof buf, r.Float(f), std::chars_format::fixed);
      return std::string(buf, end);
    }
    case FieldType::kInt32:
    case FieldType::kAutoInc:
      return std::to_string(r.Int(f));
    case FieldType::kDate:
      return FormatDate(*r.DateValue(f));
    case FieldType::kBool:
      return r.Bool(f) ? "true" : "false";
    case FieldType::kText:
      return std::string(r.Text(f));
  }
  // Reached only for a type the switch does not name.
  return "";
}

// A parse failure comes back as the mapping's error, so table rows can expect parser reasons and
// mapper reasons alike. `local` maps a laboratory's own code to a field name.
Result<MappedMessage> Map(const std::string& bytes,
                          const std::map<std::string, std::string>& local = {}) {
  auto parsed = ParseHl7(bytes);
  if (!parsed.ok()) return parsed.error();
  return MapOruR01(parsed.value(), local);
}

// Substring search, so expectations need to hold only a distinctive part of a note.
bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// --- Messages that map -------------------------------------------------------------------------

struct MapCase {
  // Used by the instantiation below to name each test, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> segments;                      // after MSH
  // Checked against cases[0] only. Each pair is a field name and its FieldText form.
  std::vector<std::pair<const char*, std::string>> want;  // fields of the first case
  std::size_t cases = 1;
  // When set, exactly one refusal must come back, contain this text and also appear in cases[0]'s
  // REPORT_COMMENT. When null, no refusal may come back.
  const char* refused = nullptr;  // part of a refusal expected (none other)
  // When set, it must appear both in the notes and in cases[0]'s REPORT_COMMENT.
  const char* note = nullptr;     // part of a note expected
  // Lets a case declare another character set or message type in the header.
  std::string msh = kMsh;
};

class OruMappingTest : public testing::TestWithParam<MapCase> {};

// The case count is asserted before cases[0] is read, so a case with no mapped case stops here
// instead of indexing past the end.
TEST_P(OruMappingTest, MapsTheCase) {
  const MapCase& c = GetParam();
  // Lets the LaboratoryCode case map ALB-L of a local coding system to ALB_C. All the other cases
  // run with this map too.
  const std::map<std::string, std::string> local = {{"ALB-L", "ALB_C"}};
  auto mapped = Map(Message(c.segments, c.msh), local);
  ASSERT_TRUE(mapped.ok()) << mapped.error().message;
  const MappedMessage& m = mapped.value();
  ASSERT_EQ(m.cases.size(), c.cases);
  for (const auto& [field, want] : c.want)
    EXPECT_EQ(FieldText(m.cases[0].values, field), want) << field;
  if (c.refused) {
    ASSERT_EQ(m.refused.size(), 1u) << testing::PrintToString(m.refused);
    EXPECT_NE(m.refused[0].find(c.refused), std::string::npos) << m.refused[0];
    // Every refusal reaches the physician in the case's comment as well.
    EXPECT_NE(FieldText(m.cases[0].values, "REPORT_COMMENT").find(c.refused), std::string::npos);
  } else {
    EXPECT_TRUE(m.refused.empty()) << testing::PrintToString(m.refused);
  }
  if (c.note) {
    EXPECT_TRUE(AnyContains(m.notes, c.note)) << testing::PrintToString(m.notes);
    EXPECT_NE(FieldText(m.cases[0].values, "REPORT_COMMENT").find(c.note), std::string::npos);
  }
}

// kMsh ends at MSH-12. The six added bars leave MSH-13 to MSH-17 empty and put 8859/1 in MSH-18,
// the character set, so the Latin1Name case's single bytes are read as ISO 8859-1 and expected
// back in UTF-8.
const std::string kLatin1Msh = std::string(kMsh) + "||||||8859/1";

// Each test is named after MapCase::name, so a failure reports as
// Lis/OruMappingTest.MapsTheCase/<name>. Two cases with the same name would give gtest duplicate
// test names.
INSTANTIATE_TEST_SUITE_P(
    Lis, OruMappingTest,
    testing::Values(
        MapCase{"PatientOrderAndValues",
                {kPid, Obr("P100", "F200"), Obx(kAlbC, "350", "mg/L"), Obx(kAlbS, "42", "g/L")},
                {{"ALB_C", "350"},
                 {"ALB_S", "42"},
                 {"NAME", "M\xC3\xBCller, Anna"},
                 {"Geburtsdatum", "1960-05-04"},
                 {"SEX", "f"},
                 {"SAMPLE_NO", "F200"},
                 {"PUNCTURE_AT", "2025-03-14 09:30"},
                 {"SERUM_AT", "(empty)"},
                 {"REQUESTER", "Dr. Hans Weber"},
                 {"QUESTION", "Headache, fever"},
                 {"REPORT_STATUS", "draft"},
                 {"REPORT_COMMENT", "(empty)"},
                 {"Satzart", "(empty)"},
                 {"CSF_ITEM_ID", "(empty)"}}},
        // ISO 8859-1 bytes, read as the header declares.
        MapCase{"Latin1Name",
                {Seg("PID", {{1, "1"}, {5, "M\xFCller^J\xF6rg"}}), Obr("", "F1"),
                 Obx(kAlbC, "350", "mg/L")},
                {{"NAME", "M\xC3\xBCller, J\xC3\xB6rg"}},
                1,
                nullptr,
                nullptr,
                kLatin1Msh},
        // An age sent as a result, for a patient without a date of birth; beside the dates,
        // theirs counts, and a different one sent is said to give way.
        MapCase{"AgeWithoutDateOfBirth",
                {Seg("PID", {{1, "1"}, {5, "Doe^Jane"}}), Obr("", "F1"),
                 Obx("30525-0^Age^LN", "40", "a"), Obx(kAlbC, "350", "mg/L")},
                {{"AGE", "40"}, {"Geburtsdatum", "(empty)"}}},
        MapCase{"AgeBesideTheDatesGivesWay",
                {kPid, Obr("", "F1"), Obx("30525-0^Age^LN", "40", "a"), Obx(kAlbC, "350", "mg/L")},
                {{"Geburtsdatum", "1960-05-04"}},
                1,
                nullptr,
                "AGE 40 is replaced by 64"},
        MapCase{"PlacerNumberWithoutFiller",
                {kPid, Obr("P100", ""), Obx(kAlbC, "350", "mg/L")},
                {{"SAMPLE_NO", "P100"}}},
        // A filler number our own export gives is a case number of another archive.
        MapCase{"CaseNumberOfAnotherArchiveIsNoSampleNumber",
                {kPid, Obr("ACC1", "100^VANTORA"), Obx(kAlbC, "350", "mg/L")},
                {{"SAMPLE_NO", "ACC1"}}},
        // SPM-4 coded in SNOMED CT first, table 0487 second; each result under its specimen
        // takes that specimen's time.
        MapCase{"SnomedSpecimenCodes",
                {kPid, Obr("", "F1", ""),
                 Spm("119364003^Serum specimen^SCT^SER^Serum^HL70487", "202503140800"),
                 Obx(kAlbS, "42", "g/L"),
                 Spm("258450006^Cerebrospinal fluid sample^SCT", "202503140930"),
                 Obx(kAlbC, "350", "mg/L")},
                {{"ALB_S", "42"},
                 {"ALB_C", "350"},
                 {"SERUM_AT", "2025-03-14 08:00"},
                 {"PUNCTURE_AT", "2025-03-14 09:30"}}},
        // A value of both specimens under the serum's SPM tells the serum's time only.
        MapCase{"PairValueUnderTheSerum",
                {kPid, Obr("", "F1", ""), Spm("SER", "202503130800"), Obx(kAlbS, "40", "g/L"),
                 Obx("MEASLES_QSpec^^99VAN", "1.2", "10*-3"), Spm("CSF", "202503140930"),
                 Obx(kAlbC, "250", "mg/L")},
                {{"SERUM_AT", "2025-03-13 08:00"},
                 {"PUNCTURE_AT", "2025-03-14 09:30"},
                 {"MEASLES_QSpec", "1.2"},
                 {"REPORT_COMMENT", "(empty)"}}},
        MapCase{"AccessionFromSpecimen",
                {kPid, Obr("", ""), Obx(kAlbC, "350", "mg/L"), Spm("CSF", "", "^ACC9")},
                {{"SAMPLE_NO", "ACC9"}}},
        MapCase{"NoNumberAtAll",
                {kPid, Obr("", ""), Obx(kAlbC, "350", "mg/L")},
                {{"SAMPLE_NO", "(empty)"}, {"ALB_C", "350"}},
                1,
                nullptr,
                "not joined"},
        // mg/dL to mg/L and g/dL to g/L: the point moves, no binary rounding (35.1 * 10 in
        // doubles is 351.00000000000006).
        MapCase{"MilligramPerDecilitre",
                {kPid, Obr("", "F1"), Obx(kAlbC, "35.1", "mg/dL"), Obx(kAlbS, "4.21", "g/dL")},
                {{"ALB_C", "351"}, {"ALB_S", "42.1"}}},
        MapCase{"MilligramToGramPerLitre",
                {kPid, Obr("", "F1"), Obx(kIggS, "11500", "mg/L"), Obx(kIggC, "0.0235", "g/L")},
                {{"IGG_S", "11.5"}, {"IGG_C", "23.5"}}},
        MapCase{"UnitCaseVariants",
                {kPid, Obr("", "F1"), Obx(kAlbC, "35", "MG/DL"), Obx(kAlbS, "42", "g/l")},
                {{"ALB_C", "350"}, {"ALB_S", "42"}}},
        MapCase{"CellsPerMicrolitreSpellings",
                {kPid, Obr("", "F1"), Obx(kCells, "4", "/\xC2\xB5l"),
                 Obx("26454-9^Ery^LN", "120", "10*6/L")},
                {{"Cell_Count", "4"}, {"CSF_ERY", "120"}}},
        MapCase{"CellsWithAnnotation",
                {kPid, Obr("", "F1"), Obx(kCells, "4", "{cells}/uL")},
                {{"Cell_Count", "4"}}},
        // A quotient sent beside its concentrations is computed anew; one that differs is noted.
        MapCase{"QuotientThatDiffers",
                {kPid, Obr("", "F1"), Obx(kAlbC, "350", "mg/L"), Obx(kAlbS, "42", "g/L"),
                 Obx("1756-6^QAlb^LN", "20", "10*-3")},
                {{"ALB_Q", "20"}},
                1,
                nullptr,
                "OBX 1 (ALB_Q): sent 20, computed 8.3 from the concentrations (ALB_C, ALB_S)"},
        MapCase{"QuotientThatAgrees",
                {kPid, Obr("", "F1"), Obx(kAlbC, "350", "mg/L"), Obx(kAlbS, "42", "g/L"),
                 Obx("1756-6^QAlb^LN", "8.33", "10*-3"), Obx(kIggC, "40", "mg/L"),
                 Obx(kIggS, "12", "g/L"), Obx("IGG_Q^QIgG^99VAN", "3.3", "10*-3")},
                {{"ALB_Q", "8.33"}, {"REPORT_COMMENT", "(empty)"}}},
        MapCase{"QuotientInPercent",
                {kPid, Obr("", "F1"), Obx("1756-6^QAlb^LN", "0.65", "%")},
                {{"ALB_Q", "6.5"}}},
        MapCase{"LaboratoryCode",
                {kPid, Obr("", "F1"), Obx("ALB-L^Albumin^L", "350", "mg/L")},
                {{"ALB_C", "350"}}},
        MapCase{"OwnCodeSystem",
                {kPid, Obr("", "F1"), Obx("FLCK_C^Kappa^99VAN", "0.9", "mg/L")},
                {{"FLCK_C", "0.9"}}},
        // The result is refused with its reason; the rest of the case stays.
        MapCase{"UnknownUnit",
                {kPid, Obr("", "F1"), Obx(kAlbC, "350", "mg/kg"), Obx(kAlbS, "42", "g/L")},
                {{"ALB_C", "(empty)"}, {"ALB_S", "42"}},
                1,
                "the unit 'mg/kg' is not known here"},
        MapCase{
            "UnitOfAnotherKind",
            {kPid, Obr("", "F1"), Obx("2520-5^Lactate^LN", "18", "mg/dL"), Obx(kAlbS, "42", "g/L")},
            {{"Lactat", "(empty)"}},
            1,
            "'mg/dL' does not convert to mmol/L"},
        MapCase{"NoUnit",
                {kPid, Obr("", "F1"), Obx(kAlbC, "350", ""), Obx(kAlbS, "42", "g/L")},
                {{"ALB_C", "(empty)"}},
                1,
                "no unit is given"},
        MapCase{"BelowDetectionLimitStructured",
                {kPid, Obr("", "F1"), Obx(kIgmC, "<^0.5", "mg/L", "SN"), Obx(kAlbS, "42", "g/L")},
                {{"IGM_C", "(empty)"}},
                1,
                nullptr,
                "below 0.5 mg/L"},
        MapCase{"BelowDetectionLimitAsNumber",
                {kPid, Obr("", "F1"), Obx(kIgmC, "<0.5", "mg/L")},
                {{"IGM_C", "(empty)"}},
                1,
                nullptr,
                "below 0.5 mg/L"},
        MapCase{"AboveMeasuringRange",
                {kPid, Obr("", "F1"), Obx(kIgmC, ">^100", "mg/L", "SN")},
                {{"IGM_C", "(empty)"}},
                1,
                nullptr,
                "above 100 mg/L"},
        MapCase{"StructuredEquals",
                {kPid, Obr("", "F1"), Obx(kIgmC, "=^5", "mg/L", "SN"),
                 Obx(kIggC, "^23.5", "mg/L", "SN")},
                {{"IGM_C", "5"}, {"IGG_C", "23.5"}}},
        MapCase{"StructuredRange",
                {kPid, Obr("", "F1"), Obx(kIgmC, "^1^-^3", "mg/L", "SN"), Obx(kAlbS, "42", "g/L")},
                {{"IGM_C", "(empty)"}},
                1,
                "a range or a ratio"},
        MapCase{
            "TextValueType",
            {kPid, Obr("", "F1"), Obx(kIgmC, "POS^Positive", "", "CWE"), Obx(kAlbS, "42", "g/L")},
            {},
            1,
            "value type CWE is not a number"},
        MapCase{"NotANumber",
                {kPid, Obr("", "F1"), Obx(kIgmC, "n.d.", "mg/L"), Obx(kAlbS, "42", "g/L")},
                {},
                1,
                "'n.d.' is not a number"},
        MapCase{"CancelledResult",
                {kPid, Obr("", "F1"), Obx(kIgmC, "", "mg/L", "NM", "X"), Obx(kAlbS, "42", "g/L")},
                {{"IGM_C", "(empty)"}},
                1,
                nullptr,
                "status X"},
        MapCase{"DeletedResult",
                {kPid, Obr("", "F1"), Obx(kIgmC, "5", "mg/L", "NM", "D"), Obx(kAlbS, "42", "g/L")},
                {{"IGM_C", "(empty)"}},
                1,
                nullptr,
                "status D"},
        MapCase{"PreliminaryResultTakenAndNoted",
                {kPid, Obr("", "F1"), Obx(kIgmC, "5", "mg/L", "NM", "P")},
                {{"IGM_C", "5"}},
                1,
                nullptr,
                "a preliminary result (status P)"},
        MapCase{"CorrectedResultTaken",
                {kPid, Obr("", "F1"), Obx(kIgmC, "5", "mg/L", "NM", "C")},
                {{"IGM_C", "5"}}},
        MapCase{"Negative",
                {kPid, Obr("", "F1"), Obx(kIgmC, "-3", "mg/L"), Obx(kAlbS, "42", "g/L")},
                {{"IGM_C", "(empty)"}},
                1,
                "is negative"},
        // The box maximum of CSF albumin, 100,000 mg/L: at it taken, above refused.
        MapCase{"AtMaximum",
                {kPid, Obr("", "F1"), Obx(kAlbC, "10000", "mg/dL")},
                {{"ALB_C", "100000"}}},
        MapCase{"AboveMaximum",
                {kPid, Obr("", "F1"), Obx(kAlbC, "100001", "mg/L"), Obx(kAlbS, "42", "g/L")},
                {{"ALB_C", "(empty)"}},
                1,
                "is above 100000"},
        // A garbled value: the reason shows its start only, and a huge number in short.
        MapCase{"HugeNumber",
                {kPid, Obr("", "F1"), Obx(kAlbC, "1" + std::string(44, '0'), "mg/L"),
                 Obx(kAlbS, "42", "g/L")},
                {{"ALB_C", "(empty)"}},
                1,
                "OBX 1 (ALB_C): 1e+44 mg/L is above 100000"},
        MapCase{
            "LongGarbledValue",
            {kPid, Obr("", "F1"), Obx(kAlbC, std::string(5000, '1') + "x", "mg/L"),
             Obx(kAlbS, "42", "g/L")},
            {{"ALB_C", "(empty)"}},
            1,
            "OBX 1 (ALB_C): '1111111111111111111111111111111111111111...' (5001 bytes) is not a "
            "number"},
        MapCase{"WholeNumberField",
                {kPid, Obr("", "F1"), Obx(kCells, "3.5", "/uL"), Obx(kAlbS, "42", "g/L")},
                {{"Cell_Count", "(empty)"}},
                1,
                "not a whole number"},
        // A derived value is computed anew; the note that says so is the receipt's, not the
        // physician's.
        MapCase{
            "DerivedValueNoted",
            {kPid, Obr("", "F1"), Obx("14117-6^IgG index^LN", "0.5", "1"), Obx(kAlbS, "42", "g/L")},
            {{"REPORT_COMMENT", "(empty)"}}},
        // The interpretation this program worded when it sent the results is not a comment.
        MapCase{"OwnInterpretationLeftOut",
                {kPid, Obr("", "F1"),
                 "NTE|1|L|Intrathecal IgG synthesis.|INTERP^Interpretation by the program^99VAN",
                 "NTE|2|L|Findings discussed.|RE^Remark^HL70364", Obx(kAlbC, "350", "mg/L")},
                {{"REPORT_COMMENT", "Findings discussed."}}},
        MapCase{
            "UnknownCode",
            {kPid, Obr("", "F1"), Obx("9999-9^Something^LN", "1", "mg/L"), Obx(kAlbS, "42", "g/L")},
            {},
            1,
            "the code 9999-9 (Something) of LN is not known here"},
        MapCase{"SameValueTwice",
                {kPid, Obr("", "F1"), Obx(kAlbS, "42", "g/L"), Obx(kAlbS, "42000", "mg/L")},
                {{"ALB_S", "42"}}},
        // Two values of the same standing that disagree: neither is taken. A correction
        // (OBX-11 C) stands over the value it corrects, in either order.
        MapCase{"DifferentValueTwice",
                {kPid, Obr("", "F1"), Obx(kAlbS, "42", "g/L"), Obx(kAlbS, "43", "g/L")},
                {{"ALB_S", "(empty)"}},
                1,
                "give 43 g/L and 42; neither is taken, ALB_S is left empty"},
        MapCase{"CorrectionAfterTheValue",
                {kPid, Obr("", "F1"), Obx(kAlbS, "42", "g/L"), Obx(kAlbS, "43", "g/L", "NM", "C")},
                {{"ALB_S", "43"}},
                1,
                nullptr,
                "corrects OBX 1 (ALB_S) from 42 to 43 g/L"},
        MapCase{"ValueAfterTheCorrection",
                {kPid, Obr("", "F1"), Obx(kAlbS, "43", "g/L", "NM", "C"), Obx(kAlbS, "42", "g/L")},
                {{"ALB_S", "43"}},
                1,
                "OBX 1 (ALB_S) corrected the value to 43; 42 g/L is not taken"},
        // A local unit code beside its UCUM alternate.
        MapCase{"UcumAlternateUnit",
                {kPid, Obr("", "F1"),
                 Obx(kAlbC, "220", "MGL^Milligramm pro Liter^L^mg/L^milligram per liter^UCUM")},
                {{"ALB_C", "220"}}},
        MapCase{"UcumAlternateBesideAnUnmarkedUnit",
                {kPid, Obr("", "F1"), Obx(kAlbC, "220", "MGL^^^mg/L^^UCUM")},
                {{"ALB_C", "220"}}},
        // Specimens: the SPM's type and collection time. ORU^R01 puts an order's SPM after its
        // results; a result before the first SPM takes the order's only SPM of its code's own
        // specimen, and one after an SPM stands under it.
        MapCase{"SpecimenTimes",
                {kPid, Obr("", "F1", ""), Obx(kAlbC, "350", "mg/L"), Spm("CSF", "202503140930"),
                 Obr("", "F1", ""), Obx(kAlbS, "42", "g/L"), Spm("SER", "202503140945")},
                {{"PUNCTURE_AT", "2025-03-14 09:30"}, {"SERUM_AT", "2025-03-14 09:45"}}},
        MapCase{"SpecimensAfterTheResultsOfOneOrder",
                {kPid, Obr("", "F1", "202503140900"), Obx(kAlbC, "350", "mg/L"),
                 Obx(kAlbS, "42", "g/L"), Spm("SER", "202503141000"), Spm("CSF", "202503140930")},
                {{"ALB_C", "350"},
                 {"ALB_S", "42"},
                 {"PUNCTURE_AT", "2025-03-14 09:30"},
                 {"SERUM_AT", "2025-03-14 10:00"}}},
        // Two SPMs of serum: neither is the result's own, and the order's time (OBR-7) is the
        // puncture's, never the serum's.
        MapCase{"TwoSpecimensOfTheSameKind",
                {kPid, Obr("", "F1", "202503140900"), Obx(kAlbS, "42", "g/L"),
                 Spm("SER", "202503141000"), Spm("SER", "202503141100")},
                {{"ALB_S", "42"}, {"SERUM_AT", "(empty)"}}},
        // A result before the SPM of the other specimen is no result of that specimen.
        MapCase{"ResultBeforeTheOtherSpecimen",
                {kPid, Obr("", "F1", "202503140900"), Obx(kAlbS, "42", "g/L"),
                 Spm("CSF", "202503140930")},
                {{"ALB_S", "42"}, {"SERUM_AT", "(empty)"}, {"PUNCTURE_AT", "(empty)"}}},
        // A serum specimen without its own time leaves SERUM_AT empty; OBR-7 is the puncture's.
        MapCase{"SerumSpecimenWithoutTime",
                {kPid, Obr("", "F1", "202503140830"), Spm("CSF"), Obx(kAlbC, "350", "mg/L"),
                 Spm("SER"), Obx(kAlbS, "42", "g/L")},
                {{"PUNCTURE_AT", "2025-03-14 08:30"}, {"SERUM_AT", "(empty)"}}},
        MapCase{"NoCells", {kPid, Obr("", "F1"), Obx(kCells, "0", "/uL")}, {{"Cell_Count", "0"}}},
        // Control characters decoded from escapes become spaces, with a note.
        MapCase{"ControlCharactersInName",
                {Seg("PID", {{1, "1"}, {5, "Do\\X0B\\e^Ja\\X0C\\ne"}}), Obr("", "F1"),
                 Obx(kAlbC, "350", "mg/L")},
                {{"NAME", "Do e, Ja ne"}},
                1,
                nullptr,
                "the patient's name (PID-5) held control characters"},
        MapCase{"ControlCharactersInComment",
                {kPid, Obr("", "F1"), "NTE|1||Tap\\X07\\ped", Obx(kAlbC, "350", "mg/L")},
                {},
                1,
                nullptr,
                "a comment held control characters"},
        MapCase{"TwoSpecimensOfOneOrder",
                {kPid, Obr("", "F1", ""), Spm("CSF", "202503140930"), Obx(kAlbC, "350", "mg/L"),
                 Spm("SER", "202503141000"), Obx(kAlbS, "42", "g/L")},
                {{"ALB_C", "350"},
                 {"ALB_S", "42"},
                 {"PUNCTURE_AT", "2025-03-14 09:30"},
                 {"SERUM_AT", "2025-03-14 10:00"}}},
        MapCase{
            "SpecimenContradictsCode",
            {kPid, Obr("", "F1"), Spm("CSF"), Obx(kAlbS, "42", "g/L"), Obx(kAlbC, "350", "mg/L")},
            {{"ALB_S", "(empty)"}, {"ALB_C", "350"}},
            1,
            "a serum result, but the specimen is CSF"},
        MapCase{"SpecimenNotOfACase",
                {kPid, Obr("", "F1"), Spm("BLD"), Obx(kAlbS, "42", "g/L"), Obr("", "F1"),
                 Obx(kAlbC, "350", "mg/L")},
                {{"ALB_S", "(empty)"}},
                1,
                "'BLD' is neither CSF nor serum"},
        // An SPM no case holds says nothing about the results before it.
        MapCase{"ResultBeforeSpecimenNotOfACase",
                {kPid, Obr("", "F1"), Obx(kAlbS, "42", "g/L"), Spm("BLD")},
                {{"ALB_S", "42"}}},
        MapCase{"PlasmaForSerum",
                {kPid, Obr("", "F1"), Obx(kAlbS, "42", "g/L"), Spm("PLAS")},
                {{"ALB_S", "42"}},
                1,
                nullptr,
                "measured in plasma"},
        // OBR-15 (the order's specimen source, kept in 2.5.1 only for older senders) is not
        // read: each result goes by its code.
        MapCase{"SpecimenSourceInOrderNotRead",
                {kPid, Seg("OBR", {{1, "1"}, {3, "F1"}, {7, "202503140930"}, {15, "SER"}}),
                 Obx(kAlbC, "350", "mg/L"), Obx(kAlbS, "42", "g/L")},
                {{"ALB_C", "350"}, {"ALB_S", "42"}}},
        // CSF and serum sent as two orders with one number: one case.
        MapCase{"TwoOrdersOneNumberMerged",
                {kPid, Obr("P1", "F1", "202503140930"), Obx(kAlbC, "350", "mg/L"),
                 Obr("P2", "F1", "202503140950"), Obx(kAlbS, "42", "g/L")},
                {{"ALB_C", "350"},
                 {"ALB_S", "42"},
                 {"PUNCTURE_AT", "2025-03-14 09:30"},
                 {"SERUM_AT", "(empty)"}}},
        MapCase{"TwoOrdersTwoCases",
                {kPid, Obr("", "F1"), Obx(kAlbC, "350", "mg/L"), Obr("", "F2"),
                 Obx(kAlbS, "42", "g/L")},
                {{"ALB_C", "350"}, {"ALB_S", "(empty)"}, {"SAMPLE_NO", "F1"}},
                2},
        // A zone brings the time to the clocks here (InCentralEuropeanTime).
        MapCase{"TimeWithSeconds",
                {kPid, Obr("", "F1", "20250314093012.25"), Obx(kAlbC, "350", "mg/L")},
                {{"PUNCTURE_AT", "2025-03-14 09:30"}}},
        MapCase{"DateWithoutTime",
                {kPid, Obr("", "F1", "20250314"), Obx(kAlbC, "350", "mg/L")},
                {{"PUNCTURE_AT", "(empty)"}},
                1,
                nullptr,
                "no date with a time of day"},
        MapCase{"SexMale",
                {Seg("PID", {{1, "1"}, {8, "M"}}), Obr("", "F1"), Obx(kAlbC, "350", "mg/L")},
                {{"SEX", "m"}, {"NAME", "(empty)"}}},
        MapCase{"SexOther",
                {Seg("PID", {{1, "1"}, {8, "O"}}), Obr("", "F1"), Obx(kAlbC, "350", "mg/L")},
                {{"SEX", "x"}}},
        MapCase{"SexInSmallLetters",
                {Seg("PID", {{1, "1"}, {8, "f"}}), Obr("", "F1"), Obx(kAlbC, "350", "mg/L")},
                {{"SEX", "f"}, {"REPORT_COMMENT", "(empty)"}}},
        MapCase{"SexUnknown",
                {Seg("PID", {{1, "1"}, {8, "U"}}), Obr("", "F1"), Obx(kAlbC, "350", "mg/L")},
                {{"SEX", "(empty)"}}},
        MapCase{"Comments",
                {kPid, "NTE|1||Patient on anticoagulants", Obr("", "F1"), "NTE|1||Traumatic tap",
                 Obx(kAlbC, "350", "mg/L"), "NTE|1||Sample haemolytic~second line"},
                {{"REPORT_COMMENT",
                  "Patient on anticoagulants\nTraumatic tap\nALB_C: Sample haemolytic\nsecond "
                  "line"}}},
        MapCase{"RequesterFromOrderControl",
                {kPid, Seg("ORC", {{1, "RE"}, {12, "77^Roth^Eva"}}),
                 Seg("OBR", {{1, "1"}, {3, "F1"}}), Obx(kAlbC, "350", "mg/L")},
                {{"REQUESTER", "Eva Roth"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Messages refused whole --------------------------------------------------------------------

struct RefusedMessage {
  // Names the row in SCOPED_TRACE, so a failure shows which message went wrong.
  const char* name;
  std::string bytes;
  // Only a substring of the error message, so the wording around it may change.
  std::string reason;
};

// Each row must fail as a whole, with no cases returned. The NothingTaken and OnlyCancelled rows
// show that a message whose every result is refused fails too, and its error lists each result's
// reason.
TEST(OruMapping, RefusesMessagesItCannotStore) {
  const RefusedMessage table[] = {
      {"NotResults", Message({kPid}, "MSH|^~\\&|LAB|HOSP|V|N|20250314||ADT^A01|C1|P|2.5.1"),
       "the message is ADT^A01"},
      {"NoPatient", Message({Obr("", "F1"), Obx(kAlbC, "350", "mg/L")}), "no PID"},
      {"NoOrder", Message({kPid}), "the message holds no order (OBR)"},
      {"NoResults", Message({kPid, Obr("", "F1")}), "the order holds no results (OBX)"},
      // Texts that tell a case are never cut: two of them would become one.
      {"NameTooLong",
       Message({Seg("PID", {{1, "1"}, {5, std::string(45, 'a') + "^" + std::string(10, 'b')}}),
                Obr("", "F1"), Obx(kAlbC, "350", "mg/L")}),
       "the patient's name (PID-5) '" + std::string(40, 'a') + "..."},
      {"SampleNumberTooLong",
       Message({kPid, Obr("", std::string(41, '7')), Obx(kAlbC, "350", "mg/L")}),
       "has 41 characters, more than the 40 SAMPLE_NO holds; it is not cut"},
      {"RequesterTooLong",
       Message({kPid, Seg("OBR", {{1, "1"}, {3, "F1"}, {16, "1^" + std::string(110, 'W')}}),
                Obx(kAlbC, "350", "mg/L")}),
       "more than the 100 REQUESTER holds"},
      {"NothingTaken",
       Message({kPid, Obr("", "F1"), Obx(kAlbC, "350", "mg/kg"), Obx("1-1^X^LN", "1", "1")}),
       "no result could be taken: order F1, OBX 1 (ALB_C): the unit 'mg/kg'"},
      {"OnlyCancelled", Message({kPid, Obr("", "F1"), Obx(kAlbC, "", "", "NM", "X")}),
       "no result could be taken: order F1, OBX 1 (ALB_C): not taken, status X"},
  };
  // A failed ASSERT leaves the loop and the test, so a row's failure hides the rows after it.
  for (const RefusedMessage& c : table) {
    SCOPED_TRACE(c.name);
    auto mapped = Map(c.bytes);
    ASSERT_FALSE(mapped.ok());
    EXPECT_NE(mapped.error().message.find(c.reason), std::string::npos) << mapped.error().message;
  }
}

// The 2500-character comment is more than REPORT_COMMENT holds, and the ALB_S value in mmol/L is
// refused. The comment must be cut to make room, while the refusal still appears at the end. The
// lower bound of 1990 checks that the cut leaves the field nearly full.
TEST(OruMapping, ALongCommentIsCutBeforeTheNotesAre) {
  const std::string comment(2500, 'c');
  auto mapped = Map(Message({kPid, Obr("", "F1"), Seg("NTE", {{1, "1"}, {3, comment}}),
                             Obx(kAlbC, "350", "mg/L"), Obx(kAlbS, "40", "mmol/L")}));
  ASSERT_TRUE(mapped.ok()) << mapped.error().message;
  ASSERT_EQ(mapped.value().cases.size(), 1u);
  const std::string text = FieldText(mapped.value().cases[0].values, "REPORT_COMMENT");
  EXPECT_LE(text.size(), 2000u);
  EXPECT_GE(text.size(), 1990u) << "the room left is used";
  EXPECT_NE(text.find("[cut: the comments are longer"), std::string::npos);
  // Searches the tail of the text, where the note on the refused result must have survived the
  // cut.
  EXPECT_NE(text.find("Not taken: OBX 1 (ALB_S)"), std::string::npos) << text.substr(1800);
  EXPECT_TRUE(AnyContains(mapped.value().notes, "they are cut"));
}

// IGG_LIM is in the program's own coding system. It is a value the program computes, so the
// mapping is expected to note it only among the notes for the receipt, not in the comment for the
// physician.
TEST(OruMapping, ADerivedValueIsNotedForTheReceiptOnly) {
  auto mapped = Map(Message({kPid, Obr("", "F1"), Obx("IGG_LIM^IgG limit^99VAN", "7.68", "10*-3"),
                             Obx(kAlbC, "350", "mg/L")}));
  ASSERT_TRUE(mapped.ok()) << mapped.error().message;
  EXPECT_TRUE(
      AnyContains(mapped.value().notes, "OBX 1 (IGG_LIM): the program computes this value itself"));
  EXPECT_EQ(FieldText(mapped.value().cases[0].values, "REPORT_COMMENT"), "(empty)");
}

// Several results for one field in one message: where a correction stands, what the field
// keeps, and whether the note that a value is preliminary is still true of the value kept.
TEST(OruMapping, CorrectionsAndPreliminaryValuesOfOneField) {
  // Unlike Obx, takes the set ID as a parameter, so the three results of a case carry IDs 1, 2 and
  // 3. All of them are serum albumin in g/L unless another unit is given.
  const auto obx = [](const char* id, const char* value, const char* status,
                      const char* unit = "g/L") {
    return Seg("OBX", {{1, id}, {2, "NM"}, {3, kAlbS}, {5, value}, {6, unit}, {11, status}});
  };
  const struct {
    const char* name;
    std::vector<std::string> results;
    // ALB_S in FieldText form after the mapping has weighed all the results.
    const char* alb_s;
    // Whether the comment must still call the kept value preliminary. It is expected only when no
    // final or corrected value confirmed or replaced it.
    bool preliminary_noted;
    // Text the comment must not hold, so that it says nothing false of the value kept. Disputed
    // overrides it with "corrects", because two preliminary values that disagree correct nothing.
    const char* untrue = "neither is taken";  // what the comment must not say
  } kCases[] = {
      {"Preliminary", {obx("1", "42", "P")}, "42", true},
      {"ConfirmedByTheFinal", {obx("1", "42", "P"), obx("2", "42", "F")}, "42", false},
      {"CorrectedByAFinalOne", {obx("1", "42", "P"), obx("2", "43", "C")}, "43", false},
      {"NotTaken", {obx("1", "42", "P", "furlongs")}, "(empty)", false},
      {"Disputed", {obx("1", "42", "P"), obx("2", "43", "P")}, "(empty)", false, "corrects"},
      {"CorrectionConfirmsThenAFinalDisagrees",
       {obx("1", "12", "F"), obx("2", "12", "C"), obx("3", "13", "F")},
       "12",
       false},
      {"CorrectionSettlesADispute",
       {obx("1", "12", "F"), obx("2", "13", "F"), obx("3", "12", "C")},
       "12",
       false},
  };
  // In CorrectionSettlesADispute, 12 F and 13 F disagree until 12 C stands over both, so 12 is
  // kept. In CorrectionConfirmsThenAFinalDisagrees, 12 C confirms 12 F and the later 13 F gives
  // way.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The CSF albumin gives every message one result that is taken. Without it, the NotTaken row
    // would have nothing to take and the whole message would be refused.
    std::vector<std::string> segments = {kPid, Obr("", "F1"), Obx(kAlbC, "350", "mg/L")};
    segments.insert(segments.end(), c.results.begin(), c.results.end());
    auto mapped = Map(Message(segments));
    ASSERT_TRUE(mapped.ok()) << mapped.error().message;
    const Record& r = mapped.value().cases[0].values;
    EXPECT_EQ(FieldText(r, "ALB_S"), c.alb_s);
    // Compares presence of the phrase with the flag, so a note appearing where it should not fails
    // as well as one that is missing.
    EXPECT_EQ(FieldText(r, "REPORT_COMMENT").find("a preliminary result") != std::string::npos,
              c.preliminary_noted)
        << FieldText(r, "REPORT_COMMENT");
    EXPECT_EQ(FieldText(r, "REPORT_COMMENT").find(c.untrue), std::string::npos)
        << FieldText(r, "REPORT_COMMENT");
  }
}

// A comment that fills the field to its last character is kept whole.
TEST(OruMapping, ACommentOfTheFieldsLengthIsKeptWhole) {
  // Exactly the field's length, the boundary that the 2500-character test crosses: 2000 characters
  // come back unchanged, with no cut marker.
  const std::string comment(2000, 'n');
  auto mapped = Map(Message(
      {kPid, Obr("", "F1"), Seg("NTE", {{1, "1"}, {3, comment}}), Obx(kAlbC, "350", "mg/L")}));
  ASSERT_TRUE(mapped.ok()) << mapped.error().message;
  EXPECT_EQ(FieldText(mapped.value().cases[0].values, "REPORT_COMMENT"), comment);
}

// What was not taken reaches the physician whole, or nothing of the message is stored.
TEST(OruMapping, NotesLongerThanTheCommentRefuseTheMessage) {
  // Sixty serum albumins in an unknown unit each give a refusal note, and together they do not fit
  // in REPORT_COMMENT. The CSF albumin is taken, so the refusal comes from the notes' length and
  // not from there being nothing to take.
  std::vector<std::string> segments = {kPid, Obr("", "F1"), Obx(kAlbC, "350", "mg/L")};
  for (int i = 0; i < 60; ++i) segments.push_back(Obx(kAlbS, "42", "furlongs"));
  auto mapped = Map(Message(segments));
  ASSERT_FALSE(mapped.ok());
  EXPECT_NE(mapped.error().message.find("the notes on this message's results are longer than"),
            std::string::npos)
      << mapped.error().message;
}

// MSH-3 has three components and MSH-4 one. The sender is expected as both fields kept whole,
// joined by a bar, and the control ID is MSH-10.
TEST(OruMapping, KeysTheMessageBySenderAndControlId) {
  auto mapped = Map(Message({kPid, Obr("", "F1"), Obx(kAlbC, "350", "mg/L")},
                            "MSH|^~\\&|LAB^1.2.3^ISO|HOSP|V|N|20250314||ORU^R01|X-9|P|2.5.1"));
  ASSERT_TRUE(mapped.ok()) << mapped.error().message;
  EXPECT_EQ(mapped.value().sender, "LAB^1.2.3^ISO|HOSP");
  EXPECT_EQ(mapped.value().control_id, "X-9");
}

// Both orders carry filler number F1, yet a second PID starts a second case. A shared number
// merges orders only under one patient, as in TwoOrdersOneNumberMerged.
TEST(OruMapping, KeepsPatientsApart) {
  const std::string second = Seg("PID", {{1, "2"}, {5, "Schulz^Otto"}});
  auto mapped = Map(Message({kPid, Obr("", "F1"), Obx(kAlbC, "350", "mg/L"), second, Obr("", "F1"),
                             Obx(kAlbC, "410", "mg/L")}));
  ASSERT_TRUE(mapped.ok()) << mapped.error().message;
  ASSERT_EQ(mapped.value().cases.size(), 2u);
  EXPECT_EQ(FieldText(mapped.value().cases[1].values, "NAME"), "Schulz, Otto");
  EXPECT_EQ(FieldText(mapped.value().cases[1].values, "ALB_C"), "410");
}

// --- Times and units on their own ------------------------------------------------------------

// The laboratory's clocks in Central European time, as a POSIX rule (no time zone data needed).
class InCentralEuropeanTime : public testing::Test {
 protected:
  // The rule is CET one hour east of UTC, switching to CEST on the last Sunday of March (M3.5.0,
  // at the default 02:00) and back on the last Sunday of October at 03:00. tzset makes the C
  // library's local time conversions read the new TZ.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) was_ = tz;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
  }
  // Puts back the TZ found at SetUp, or removes it if there was none, so tests run later in the
  // process see the zone they started with.
  void TearDown() override {
    if (was_) {
      ::setenv("TZ", was_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // Empty when TZ was not set at SetUp.
  std::optional<std::string> was_;
};

// Times without a zone are taken as local clock time. With a zone they are moved: 09:30+0000 in
// March, under UTC+1, reads 10:30, and 09:30-0500 is 14:30 UTC, which reads 15:30. 01:30 UTC on
// the switch day falls after the 01:00 UTC change to UTC+2 and reads 03:30. 23:30-0100 is 00:30
// UTC the next day, which reads 01:30 in the new year.
TEST_F(InCentralEuropeanTime, Hl7DateTimeReadsTheForms) {
  const std::pair<const char*, const char*> table[] = {
      {"202503140930", "2025-03-14 09:30"},
      {"20250314093059", "2025-03-14 09:30"},
      {"20250314093059.1234", "2025-03-14 09:30"},
      // A zone: the moment it names, on the clocks here.
      {"202503140930+0100", "2025-03-14 09:30"},
      {"202507140930+0200", "2025-07-14 09:30"},
      {"202503140930+0000", "2025-03-14 10:30"},
      {"202503140930-0500", "2025-03-14 15:30"},
      {"20250330013000+0000", "2025-03-30 03:30"},  // the clocks went forward at 01:00 UTC
      {"202512312330-0100", "2026-01-01 01:30"},
      {"202503140930+1500", nullptr},  // no such zone
      {"20250314", nullptr},           // no time of day
      {"2025031409", nullptr},         // hours without minutes
      {"202502300930", nullptr},       // no 30 February
      {"202503142460", nullptr},       // no such minute
      {"20250314093060", nullptr},     // no such second
      {"202503140930+01", nullptr},    // a zone needs four digits
      {"202503140930.5", nullptr},     // a fraction needs seconds
      {"", nullptr},
  };
  for (const auto& [in, want] : table) {
    SCOPED_TRACE(in);
    const auto got = Hl7DateTime(in);
    if (!want) {
      // The value is streamed only when the check fails, that is, only when a value is present, so
      // the dereference is never of an empty optional.
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, want);
    }
  }
}

// One conversion of a value text from a sent unit into the unit a field stores.
struct UnitCase {
  const char* value;
  const char* unit;
  const char* stored;
  // Compared with EXPECT_EQ, so the conversion must be exact in double. 35.1 mg/dL must give
  // exactly 351, not 351.00000000000006. Ignored when `error` is set.
  double want;        // when ok
  const char* error;  // part of the reason, or nullptr
};

// 10^6/L equals /uL, since a million per litre is one per microlitre. 0.004 10*9/L is 4×10^6 per
// litre, which is 4 /uL. A ratio of 0.0065 in unit "1" or "{ratio}" is 6.5 per mille. "1,5" uses a
// decimal comma and is not a number. "-0" reads as zero.
TEST(ConvertToStoredUnit, ConvertsExactlyOrSaysWhy) {
  const UnitCase table[] = {
      {"35.1", "mg/dL", "mg/L", 351, nullptr},     {"0.3", "g/dL", "g/L", 3, nullptr},
      {"2.35", "mg/L", "g/L", 0.00235, nullptr},   {"0.0235", "g/L", "mg/L", 23.5, nullptr},
      {"23.5", "ug/mL", "mg/L", 23.5, nullptr},    {"2.35e1", "mg/L", "mg/L", 23.5, nullptr},
      {"4", "/\xCE\xBCL", "/uL", 4, nullptr},  // Greek mu
      {"4", "10^6/L", "/uL", 4, nullptr},          {"0.004", "10*9/L", "/uL", 4, nullptr},
      {"1.8", "mmol/l", "mmol/L", 1.8, nullptr},   {"1800", "umol/L", "mmol/L", 1.8, nullptr},
      {"0.0065", "1", "10*-3", 6.5, nullptr},      {"0.0065", "{ratio}", "10*-3", 6.5, nullptr},
      {"-0", "mg/L", "mg/L", 0, nullptr},          {"1", "", "mg/L", 0, "no unit"},
      {"1", "mg/kg", "mg/L", 0, "not known here"}, {"1", "mg/dL", "mmol/L", 0, "does not convert"},
      {"1", "/uL", "mg/L", 0, "does not convert"}, {"1,5", "mg/L", "mg/L", 0, "not a number"},
      {"abc", "mg/L", "mg/L", 0, "not a number"},  {"40", "a", "a", 40, nullptr},
      {"40", "mg/L", "a", 0, "does not convert"},
  };
  for (const UnitCase& c : table) {
    // Names the row as value, unit and target unit, so a failure shows which conversion went
    // wrong.
    SCOPED_TRACE(std::string(c.value) + " " + c.unit + " -> " + c.stored);
    auto got = ConvertToStoredUnit(c.value, c.unit, c.stored);
    if (c.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message;
      // Exact equality, not EXPECT_DOUBLE_EQ, so the conversion is checked for no binary rounding.
      // A -0.0 result still equals 0.
      EXPECT_EQ(got.value(), c.want);
    }
  }
}

}  // namespace
}  // namespace vantora::lis
