/*
 * Tests the HL7 v2 message layer through its free functions. EscapeHl7 turns text into field
 * content, and ParseHl7 turns one message into segments whose Value(field, component,
 * subcomponent, repetition) yields decoded text. SplitHl7Stream cuts a file or stream of bytes
 * into single messages, and EncodeHl7Text converts outgoing UTF-8 into the character set a sender
 * reads. Parameterized suites pair each input with the exact output, or with the part of the
 * refusal a user reads. The round-trip test ties writer to reader: whatever EscapeHl7 writes must
 * come back unchanged through ParseHl7.
 */
#include "lis/hl7_message.h"

#include <gtest/gtest.h>

#include <string>

namespace vantora::lis {
namespace {

// --- Escaping for writers -----------------------------------------------------------------------

struct EscapeCase {
  // Becomes the gtest parameter name through the lambda given to INSTANTIATE_TEST_SUITE_P, so each
  // must be unique within its suite and hold only letters, digits or underscores.
  const char* name;
  std::string text;
  std::string want;
};

class EscapeHl7Test : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeHl7Test, WritesEachSpecialCharacterAsItsEscape) {
  EXPECT_EQ(EscapeHl7(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Lis, EscapeHl7Test,
    testing::Values(EscapeCase{"Plain", "Albumin 23.5 mg/L", "Albumin 23.5 mg/L"},
                    EscapeCase{"Empty", "", ""},
                    EscapeCase{"Delimiters", "a|b^c~d&e", "a\\F\\b\\S\\c\\R\\d\\T\\e"},
                    EscapeCase{"EscapeItself", "C:\\data", "C:\\E\\data"},
                    EscapeCase{"LineBreaks", "one\r\ntwo\nthree\rfour",
                               "one\\.br\\two\\.br\\three\\.br\\four"},
                    EscapeCase{"TwoBreaks", "a\n\nb", "a\\.br\\\\.br\\b"},
                    // 0x0B and 0x1C would end the MLLP frame around the message.
                    EscapeCase{"FrameBytes",
                               std::string("a\x0B"
                                           "b\x1C"
                                           "c"),
                               "a\\X0B\\b\\X1C\\c"},
                    EscapeCase{"TabStays", "a\tb", "a\tb"},
                    EscapeCase{"Utf8Stays", "M\xC3\xBCller", "M\xC3\xBCller"}),
    [](const auto& info) { return std::string(info.param.name); });

// With other delimiters given, '|' and '^' are plain text and are not escaped. Each escape letter
// stays tied to its role rather than to a character: '#' (field) gives F, '%' (repetition) gives
// R, '*' (subcomponent) gives T. The line break is also written with '!'.
TEST(EscapeHl7, UsesTheDelimitersItIsGiven) {
  Hl7Delimiters d;
  d.field = '#';
  d.component = '$';
  d.repetition = '%';
  d.escape = '!';
  d.subcomponent = '*';
  EXPECT_EQ(EscapeHl7("a#b$c%d!e*f|g^h\n", d), "a!F!b!S!c!R!d!E!e!T!f|g^h!.br!");
}

// What a writer escapes, a reader gets back unchanged.
TEST(EscapeHl7, ReadsBackAsWritten) {
  // Covers every default delimiter plus the escape character, a line break, the control bytes 0x01
  // and 0x7F, and two- and three-byte UTF-8 sequences.
  const std::string texts[] = {"a|b^c~d&e\\f", "line one\nline two", std::string("x\x01y\x7F"),
                               "Gr\xC3\xBC\xC3\x9F"
                               "e \xE2\x82\xAC"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // NTE-3 is the third field after the segment name: "NTE|1||x" has NTE-1 = 1, an empty NTE-2,
    // and NTE-3 = x.
    const std::string msg =
        "MSH|^~\\&|A|B|C|D|20250101||ORU^R01|1|P|2.5.1\rNTE|1||" + EscapeHl7(text) + "\r";
    auto parsed = ParseHl7(msg);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().Find("NTE")->Value(3), text);
  }
}

// --- Parsing ------------------------------------------------------------------------------------

constexpr char kMsh[] = "MSH|^~\\&|LAB|HOSP|VANTORA|NEURO|20250314101500||ORU^R01|MSG0001|P|2.5.1";

// All positions are 1-based. In MSH the field separator itself counts as MSH-1, which makes MSH-2
// the encoding characters, MSH-9 the message type and MSH-10 the control ID, as the first cases
// below show.
struct ValueCase {
  const char* name;
  std::string message;
  const char* segment;
  int field, component, subcomponent, repetition;
  std::string want;
};

class Hl7ValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(Hl7ValueTest, FindsTheDecodedValue) {
  const ValueCase& c = GetParam();
  auto parsed = ParseHl7(c.message);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const Hl7Segment* seg = parsed.value().Find(c.segment);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->Value(c.field, c.component, c.subcomponent, c.repetition), c.want);
}

// PID-3 holds two repetitions split by '~'. The first component of PID-5 has an escaped component
// separator (\S\) and a second subcomponent after '&'. Traced, PID-5.1.1 is "M^ller", PID-5.1.2 is
// "van", and PID-3 repetition 2, component 4 is "OTHER".
const std::string kPid =
    "PID|1||4711^^^HOSP^MR~B-99^^^OTHER||M\\S\\ller&van^Anna^^^Dr.||19600504|F";

INSTANTIATE_TEST_SUITE_P(
    Lis, Hl7ValueTest,
    testing::Values(
        ValueCase{"MshFieldSeparator", std::string(kMsh), "MSH", 1, 1, 1, 1, "|"},
        ValueCase{"MshEncodingCharacters", std::string(kMsh), "MSH", 2, 1, 1, 1, "^~\\&"},
        ValueCase{"MshControlId", std::string(kMsh), "MSH", 10, 1, 1, 1, "MSG0001"},
        ValueCase{"MshTrigger", std::string(kMsh), "MSH", 9, 2, 1, 1, "R01"},
        ValueCase{"Component", std::string(kMsh) + "\r" + kPid, "PID", 5, 2, 1, 1, "Anna"},
        ValueCase{"EscapedComponentInSubcomponent", std::string(kMsh) + "\r" + kPid, "PID", 5, 1, 1,
                  1, "M^ller"},
        ValueCase{"Subcomponent", std::string(kMsh) + "\r" + kPid, "PID", 5, 1, 2, 1, "van"},
        ValueCase{"SecondRepetition", std::string(kMsh) + "\r" + kPid, "PID", 3, 1, 1, 2, "B-99"},
        ValueCase{"RepetitionComponent", std::string(kMsh) + "\r" + kPid, "PID", 3, 4, 1, 2,
                  "OTHER"},
        ValueCase{"AbsentPosition", std::string(kMsh) + "\r" + kPid, "PID", 30, 1, 1, 1, ""},
        ValueCase{"AbsentRepetition", std::string(kMsh) + "\r" + kPid, "PID", 3, 1, 1, 3, ""},
        ValueCase{"HexBytesUtf8", std::string(kMsh) + "\rNTE|1||M\\XC3BC\\ller", "NTE", 3, 1, 1, 1,
                  "M\xC3\xBCller"},
        ValueCase{"AllEscapes", std::string(kMsh) + "\rNTE|1||\\F\\\\S\\\\T\\\\R\\\\E\\", "NTE", 3,
                  1, 1, 1, "|^&~\\"},
        ValueCase{"LineBreak", std::string(kMsh) + "\rNTE|1||one\\.br\\two", "NTE", 3, 1, 1, 1,
                  "one\ntwo"},
        ValueCase{"SkipLines", std::string(kMsh) + "\rNTE|1||one\\.sp 2\\two", "NTE", 3, 1, 1, 1,
                  "one\n\ntwo"},
        ValueCase{"HighlightDropped", std::string(kMsh) + "\rNTE|1||\\H\\high\\N\\ low", "NTE", 3,
                  1, 1, 1, "high low"},
        // A lone escape character with no partner is the character itself (a Windows path).
        ValueCase{"StrayEscapeAtEnd", std::string(kMsh) + "\rNTE|1||ends with \\|x", "NTE", 3, 1, 1,
                  1, "ends with \\"},
        ValueCase{"NullValueIsEmpty", std::string(kMsh) + "\rNTE|1||\"\"", "NTE", 3, 1, 1, 1, ""},
        ValueCase{"LfSegments", std::string(kMsh) + "\n" + kPid + "\n", "PID", 7, 1, 1, 1,
                  "19600504"},
        ValueCase{"CrLfSegments", std::string(kMsh) + "\r\n" + kPid + "\r\n", "PID", 8, 1, 1, 1,
                  "F"},
        ValueCase{"EmptyLinesSkipped", std::string(kMsh) + "\r\r\n\r" + kPid + "\r\r", "PID", 8, 1,
                  1, 1, "F"},
        ValueCase{"Latin1Converted",
                  std::string(kMsh) + "||||||8859/1\rPID|1||1||M\xFCller^J\xF6rg", "PID", 5, 1, 1,
                  1, "M\xC3\xBCller"},
        ValueCase{"Latin1HexConverted", std::string(kMsh) + "||||||8859/1\rPID|1||1||M\\XFC\\ller",
                  "PID", 5, 1, 1, 1, "M\xC3\xBCller"},
        ValueCase{"Utf8Declared",
                  std::string(kMsh) + "||||||UNICODE UTF-8\rPID|1||1||M\xC3\xBCller", "PID", 5, 1,
                  1, 1, "M\xC3\xBCller"},
        ValueCase{"OddDelimiters",
                  "MSH#$%!*#LAB#HOSP#V#N#20250314##ORU$R01#X1#P#2.5.1\rPID#1##1##A!F!B$C*D%E",
                  "PID", 5, 2, 2, 1, "D"},
        ValueCase{"OddDelimitersEscape",
                  "MSH#$%!*#LAB#HOSP#V#N#20250314##ORU$R01#X1#P#2.5.1\rPID#1##1##A!F!B$C*D%E",
                  "PID", 5, 1, 1, 1, "A#B"},
        ValueCase{"TruncationCharacter",
                  "MSH|^~\\&#|LAB|HOSP|V|N|20250314||ORU^R01|X1|P|2.7\rNTE|1||a\\P\\b#c", "NTE", 3,
                  1, 1, 1, "a#b#c"},
        ValueCase{"SegmentWithoutFields", std::string(kMsh) + "\rZZZ", "ZZZ", 1, 1, 1, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Hex digits are read regardless of case: "41c3a4" gives the bytes 0x41 ('A'), 0xC3 and 0xA4.
TEST(ParseHl7, HexLowerCaseDigits) {
  auto parsed = ParseHl7(std::string(kMsh) + "\rNTE|1||\\X41c3a4\\");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value().Find("NTE")->Value(3), "A\xC3\xA4");
}

// An empty field has 0 repetitions, while "x~~z" has 3, the empty middle one included. FieldCount
// is the number of the last field present (PID-8 here). MessageCode is the first component of
// MSH-9.
TEST(ParseHl7, CountsRepetitionsAndFields) {
  auto parsed = ParseHl7(std::string(kMsh) + "\r" + kPid + "\rOBX|1|NM|x~~z");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const Hl7Message& m = parsed.value();
  EXPECT_EQ(m.Find("PID")->Repetitions(3), 2);
  EXPECT_EQ(m.Find("PID")->Repetitions(4), 0);
  EXPECT_EQ(m.Find("OBX")->Repetitions(3), 3);
  EXPECT_EQ(m.Find("PID")->FieldCount(), 8);
  EXPECT_EQ(m.segments.size(), 3u);
  EXPECT_EQ(m.ControlId(), "MSG0001");
  EXPECT_EQ(m.MessageCode(), "ORU");
}

// Checked as a substring, so the wording around it may change without breaking the test.
struct RejectCase {
  const char* name;
  std::string message;
  const char* reason;  // a part of the message the user reads
};

class Hl7RejectTest : public testing::TestWithParam<RejectCase> {};

TEST_P(Hl7RejectTest, SaysWhy) {
  auto parsed = ParseHl7(GetParam().message);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find(GetParam().reason), std::string::npos)
      << parsed.error().message;
}

// A field separator that is a letter ('A') is refused. A header cut short fails at MSH-9, the
// first required field it lacks. An unknown escape is reported by position (NTE-3). Undeclared
// Latin-1 bytes are refused with a mention of 8859/1, so the sender learns which MSH-18 value
// would make them valid.
INSTANTIATE_TEST_SUITE_P(
    Lis, Hl7RejectTest,
    testing::Values(
        RejectCase{"Empty", "", "does not start with an MSH"},
        RejectCase{"NoMsh", "PID|1||4711", "does not start with an MSH"},
        RejectCase{"TooFewEncodingCharacters", "MSH|^~|A|B|C|D|1||ORU^R01|1|P|2.5.1",
                   "2 encoding characters"},
        RejectCase{"RepeatedDelimiter", "MSH|^^\\&|A|B|C|D|1||ORU^R01|1|P|2.5.1", "declared twice"},
        RejectCase{"LetterDelimiter", "MSHA^~\\&AxAB", "neither a letter nor a digit"},
        RejectCase{"MshOnlyName", "MSH", "MSH-1 is missing"},
        RejectCase{"NoControlId", "MSH|^~\\&|A|B|C|D|1||ORU^R01||P|2.5.1", "MSH-10"},
        // Cut off inside the header: no message type, no control ID.
        RejectCase{"TruncatedHeader", "MSH|^~\\&|LAB|HO", "MSH-9"},
        RejectCase{"NotASegment", std::string(kMsh) + "\rthis is free text",
                   "line 2 is not a segment"},
        RejectCase{"LowerCaseSegment", std::string(kMsh) + "\rpid|1", "is not a segment"},
        RejectCase{"OddHex", std::string(kMsh) + "\rNTE|1||\\X4\\", "pairs of hex digits"},
        RejectCase{"NonHex", std::string(kMsh) + "\rNTE|1||\\XZZ\\", "pairs of hex digits"},
        RejectCase{"EmptyHex", std::string(kMsh) + "\rNTE|1||\\X\\", "pairs of hex digits"},
        RejectCase{"UnknownEscape", std::string(kMsh) + "\rNTE|1||\\Q\\", "NTE-3"},
        RejectCase{"CharsetSwitch", std::string(kMsh) + "\rNTE|1||\\C2842\\",
                   "switches the character set"},
        RejectCase{"UnknownFormatting", std::string(kMsh) + "\rNTE|1||\\.zz\\", "formatting"},
        RejectCase{"UnknownCharset", std::string(kMsh) + "||||||8859/5\rPID|1", "8859/5"},
        RejectCase{"Latin1Undeclared", std::string(kMsh) + "\rPID|1||1||M\xFCller", "8859/1"},
        RejectCase{"HexMakesBadUtf8", std::string(kMsh) + "\rPID|1||1||M\\XFC\\ller", "UTF-8"},
        RejectCase{"AsciiDeclared", std::string(kMsh) + "||||||ASCII\rPID|1||1||M\xC3\xBCller",
                   "outside ASCII"},
        RejectCase{"SecondHeader", std::string(kMsh) + "\r" + kMsh, "second MSH"},
        RejectCase{"UnclosedFrame", std::string("\x0B") + kMsh, "incomplete"},
        RejectCase{"FrameByteInside", std::string(kMsh) + "\rPID|1||1||Doe\x0B",
                   "line 2 holds the byte 0x0B"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cap bounds the whole message: here the header, "\rNTE|1||" and 4096 more bytes exceed a cap
// of 4096. Without a cap argument the limit is 1048576 bytes, and 10u << 20 is ten times that.
TEST(ParseHl7, RefusesAMessageAboveTheCap) {
  std::string big = std::string(kMsh) + "\rNTE|1||";
  const std::size_t cap = 4096;
  big.append(cap, 'x');
  auto parsed = ParseHl7(big, cap);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("more than the 4096"), std::string::npos);
  // Ten megabytes against the default cap: refused before anything is read.
  std::string huge = std::string(kMsh) + "\rNTE|1||";
  huge.append(10u << 20, 'y');
  auto refused = ParseHl7(huge);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("more than the 1048576"), std::string::npos);
  // sizeof counts the closing NUL, so minus one is the message's own length; a message exactly as
  // long as the cap is accepted.
  EXPECT_TRUE(ParseHl7(std::string(kMsh), sizeof(kMsh) - 1).ok());  // exactly at the cap
}

// --- Streams ------------------------------------------------------------------------------------

struct StreamCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> want;
};

class SplitHl7StreamTest : public testing::TestWithParam<StreamCase> {};

// Each part is compared as a std::string, so both the bytes of each message and the order of the
// parts must match.
TEST_P(SplitHl7StreamTest, FindsEachMessage) {
  const auto parts = SplitHl7Stream(GetParam().bytes);
  std::vector<std::string> got(parts.begin(), parts.end());
  EXPECT_EQ(got, GetParam().want);
}

// The two differ in control ID and PID-1, so a swapped, merged or duplicated split shows in the
// comparison.
const std::string kA = "MSH|^~\\&|A|B|C|D|1||ORU^R01|1|P|2.5.1\rPID|1\r";
const std::string kB = "MSH|^~\\&|A|B|C|D|1||ORU^R01|2|P|2.5.1\rPID|2\r";

// Complete frames lose their 0x0B start and 0x1C end bytes. A frame left open keeps its start byte
// so that ParseHl7 refuses it as incomplete. FHS, BHS, BTS and FTS batch segments are dropped.
// Stray text before a message becomes its own part so that it can be refused, and a stream of
// blank lines yields no parts.
INSTANTIATE_TEST_SUITE_P(
    Lis, SplitHl7StreamTest,
    testing::Values(
        StreamCase{"One", kA, {kA}}, StreamCase{"TwoPlain", kA + kB, {kA, kB}},
        StreamCase{"TwoWithLf", "MSH|x\nPID|1\nMSH|y\n", {"MSH|x\nPID|1\n", "MSH|y\n"}},
        StreamCase{"ByteOrderMark", "\xEF\xBB\xBF" + kA, {kA}},
        StreamCase{"Mllp", "\x0B" + kA + "\x1C\r\x0B" + kB + "\x1C\r", {kA, kB}},
        StreamCase{
            "MllpWithLineBreaksBetween", "\x0B" + kA + "\x1C\r\n\n\x0B" + kB + "\x1C\r", {kA, kB}},
        StreamCase{"MllpUnclosed", "\x0B" + kA + "\x1C\r\x0B" + kB, {kA, "\x0B" + kB}},
        StreamCase{"MllpAfterBlanks", "\r\n\x0B" + kA + "\x1C\r", {kA}},
        // A frame ends with 0x1C 0x0D (or at the next frame, or the file's end); a 0x1C
        // followed by more of the message stands inside it.
        StreamCase{"EndByteInsideAFrame",
                   "\x0B" + kA.substr(0, 10) + "\x1C" + kA.substr(10) + "\x1C\r",
                   {kA.substr(0, 10) + "\x1C" + kA.substr(10)}},
        StreamCase{"MllpWithoutReturns", "\x0B" + kA + "\x1C\x0B" + kB + "\x1C", {kA, kB}},
        // A frame begun again before its end goes alone, with its start byte (incomplete).
        StreamCase{"MllpBegunAgain", "\x0B" + kA + "\x0B" + kB + "\x1C\r", {"\x0B" + kA, kB}},
        // In a plain file a start byte inside a message is a bad character of that message.
        StreamCase{"StrayStartByteInPlainFile",
                   "MSH|^~\\&|A|B|C|D|1||ORU^R01|1|P|2.5.1\rPID|1||\x0B\r" + kB,
                   {"MSH|^~\\&|A|B|C|D|1||ORU^R01|1|P|2.5.1\rPID|1||\x0B\r", kB}},
        StreamCase{"Batch", "FHS|^~\\&\rBHS|^~\\&\r" + kA + kB + "BTS|2\rFTS|1\r", {kA, kB}},
        StreamCase{"StrayTextKept", "hello\r" + kA, {"hello\r", kA}},
        StreamCase{"BlankOnly", "\r\n\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text going out in the set a sender reads: what the set has keeps its code, the rest is '?'.
TEST(EncodeHl7Text, WritesWhatTheSetHasAndMarksTheRest) {
  // Each case gives UTF-8 input, a target set, and the exact bytes expected out.
  const struct {
    const char* name;
    std::string utf8;
    Hl7Charset charset;
    std::string expected;
  } kCases[] = {
      {"Utf8Unchanged", "M\xC3\xBCller \xE2\x82\xAC", Hl7Charset::kUtf8,
       "M\xC3\xBCller \xE2\x82\xAC"},
      {"Latin1Umlauts", "M\xC3\xBCller J\xC3\xB6rg \xC2\xB5g", Hl7Charset::kLatin1,
       "M\xFCller J\xF6rg \xB5g"},
      {"Latin1HasNoEuroSign", "5 \xE2\x82\xAC", Hl7Charset::kLatin1, "5 ?"},
      {"Latin1HasNoEmoji", "\xF0\x9F\x98\x80x", Hl7Charset::kLatin1, "?x"},
      {"AsciiHasNoUmlaut", "M\xC3\xBCller", Hl7Charset::kAscii, "M?ller"},
      {"NoUtf8IsMarked", "a\xFF\xC3", Hl7Charset::kLatin1, "a??"},
      {"SegmentBreaksStay", "MSH|x\rMSA|AA\r", Hl7Charset::kAscii, "MSH|x\rMSA|AA\r"},
  };
  // With no SCOPED_TRACE in this loop, the case name is streamed into the failure message so that
  // a failing row can be identified.
  for (const auto& c : kCases) EXPECT_EQ(EncodeHl7Text(c.utf8, c.charset), c.expected) << c.name;
}

}  // namespace
}  // namespace vantora::lis
