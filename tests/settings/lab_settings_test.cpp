// The laboratory's settings file: what is written reads back exactly, what is missing keeps its
// default, what is wrong is named with its line and column, and a failed write changes nothing.
#include "settings/lab_settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

// A whole PNG picture of one grey pixel, and the start of one of 20000 x 20000 pixels.
constexpr std::string_view kPng{
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
    "\x01\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55\x00"
    "\x00\x00\x0a\x49\x44\x41\x54\x78\x9c\x63\x68\x00\x00\x00\x82\x00\x81\x77\xcd\x72\xb6\x00\x00"
    "\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    67};
// The lengths are given explicitly because the bytes hold zero bytes, at which a plain string
// literal would end. LogoTooLarge expects this picture to be refused for its size, not for its
// missing data.
constexpr std::string_view kHugePngStart{
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x4e\x20\x00\x00\x4e"
    "\x20\x08\x00\x00\x00\x00\xc6\x1b\x19\xe5",
    33};

// Appends piece n times. With "µ" or "é", each two bytes in UTF-8, it gives n characters in 2n
// bytes, which the length cases use to show that the limit counts characters.
std::string Repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Every name in the folder, sorted, each followed by a space; the write tests compare it to catch
// a temporary file left behind.
std::string FileNames(const fs::path& dir) {
  std::string out;
  for (const std::string& n : test_support::SortedNames(dir)) out += n + " ";
  return out;
}

class LabSettingsTest : public testing::Test {
 protected:
  // dir_ is declared before file_ so it is built first: file_'s initializer uses it, and members
  // are built in declaration order.
  TempDir dir_;
  fs::path file_ = dir_ / "lab.toml";

  // Writes the text as the whole file and reads it with false, so a missing file would be an error
  // rather than the defaults.
  Result<LabSettings> ReadText(std::string_view toml) {
    WriteBytes(file_, toml);
    return ReadLabSettings(file_, false);
  }
};

TEST_F(LabSettingsTest, WhatIsWrittenReadsBackExactly) {
  // The logos the logo cases point at must exist, or reading back would refuse them.
  WriteBytes(dir_ / "logo.png", kPng);
  // A file name with an apostrophe and double quotes, which the writer must quote or escape inside
  // a TOML string.
  WriteBytes(dir_ / "it's \"a\" logo.png", kPng);
  struct Case {
    const char* name;
    std::function<void(LabSettings&)> change;
  };
  const Case kCases[] = {
      {"Defaults", [](LabSettings&) {}},
      {"QuotesAndBackslashes",
       [](LabSettings& s) {
         s.name = R"(Lab "Nord" \ C:\path\n is no line break \u0041)";
         // Single quotes, triple single quotes, triple double quotes and a trailing backslash,
         // each of which could end or continue a TOML string if written as it stands.
         s.contact = "'single' ''' \"\"\" trailing backslash \\";
       }},
      {"LineBreaksAndControlCharacters",
       [](LabSettings& s) {
         // The CR LF and the trailing empty lines must come back byte for byte.
         s.address = "Street 1\nTown\r\nCountry\n\n";
         // The NUL is added as a string of one character, since inside a literal passed as const
         // char* it would end the text.
         s.default_comment = std::string("tab\there, bell\a, escape\x1b, delete\x7f, nul") +
                             std::string(1, '\0') + " end\b\f\v";
       }},
      {"Utf8",
       [](LabSettings& s) {
         s.name = "Liquorlabor Universitätsklinik – Zürich ≤ µ 😀 e\u0301";
         s.cell_count.unit = "/µl";
         s.method_notes["ocb"] = "Isoelektrische Fokussierung (IEF) – Typ 2 ≙ positiv";
       }},
      {"TextsThatLookLikeToml",
       [](LabSettings& s) {
         // Text that looks like a section header, a key and a comment, all of which must stay
         // text.
         s.accreditation = "[laboratory]\nname = \"x\" # not a comment";
         s.local_codes["[methods]"] = "ALB_S";
       }},
      {"TextsOfTheLongestLength",
       [](LabSettings& s) {
         // Exactly kMaxSettingsText characters, the longest accepted. Each µ is two bytes, so a
         // limit counted in bytes would refuse this text.
         s.address = Repeat("µ", kMaxSettingsText);
         s.method_notes["albumin"] = Repeat("x", kMaxSettingsText);
       }},
      {"EmptyTexts",
       [](LabSettings& s) {
         s.lactate.unit = "";
         s.method_notes["igg"] = "";
         // An empty code is a valid key in the written file.
         s.local_codes[""] = "ALB_C";
       }},
      {"EveryMethodNote",
       [](LabSettings& s) {
         // Sets a note for each key in kMethodKeys, so every analyte the reader knows is written
         // and read back.
         for (const char* k : kMethodKeys) s.method_notes[k] = std::string("note on ") + k;
       }},
      {"LocalCodesWithAnyKey",
       [](LabSettings& s) {
         // Keys with a dot, a space, quotes, a line break, a backslash or "=" must be written as
         // quoted keys; a bare dotted key would become a nested table.
         s.local_codes = {{"ALB-L", "ALB_C"},         {"a.b", "ALB_S"},   {"with space", "IGG_C"},
                          {"\"quoted\"", "IGG_S"},    {"µ-Alb", "TP"},    {"line\nbreak", "Lactat"},
                          {"back\\slash", "CSF_ERY"}, {"=", "Cell_Count"}};
       }},
      {"BoundsLeftOutOrEqual",
       [](LabSettings& s) {
         s.total_protein.low.reset();
         s.lactate = {std::nullopt, std::nullopt, "mmol/l"};
         // Equal bounds are accepted; only low above high is refused.
         s.igg_index = {0.7, 0.7, ""};
         // A lower bound of 0 must be written and read back, not confused with an absent bound.
         s.cell_count = {0, std::nullopt, "/µl"};
       }},
      {"NumbersThatNeedAllTheirDigits",
       [](LabSettings& s) {
         // 0.1 + 0.2 is 0.30000000000000004 as a double; only a number printed with all its digits
         // reads back equal.
         s.erythrocyte_hint = 0.1 + 0.2;
         s.total_protein = {1.2345678901234567e-6, 999999.9999999999, "mg/l"};
         s.lactate = {0.1 + 0.7, 123456.78901234567, "x"};
         s.igg_index = {0, 0.7, ""};
       }},
      {"ZeroErythrocyteHint", [](LabSettings& s) { s.erythrocyte_hint = 0; }},
      {"EveryRuleOtherThanItsDefault",
       [](LabSettings& s) {
         s.rules = ParseRuleSetText("albumin=1993 infant=months kappa=12.6 igg_index=0.66").value();
         // Without this the file would be refused on reading: the reader takes the interval's
         // upper bound from the rule and rejects a different one, as in
         // IggIndexHighAgainstItsRule.
         s.igg_index.high = 0.66;  // the interval follows the rule
       }},
      {"AbsoluteLogo", [&](LabSettings& s) { s.logo = dir_ / "logo.png"; }},
      {"LogoWithQuotesInItsName", [&](LabSettings& s) { s.logo = dir_ / "it's \"a\" logo.png"; }},
  };
  // Each case starts from the defaults, writes the whole file and reads it back; the file's text
  // goes with any failure message.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LabSettings s = DefaultLabSettings();
    c.change(s);
    const Status written = WriteLabSettings(file_, s);
    ASSERT_TRUE(written.ok()) << written.error().message;
    const Result<LabSettings> read = ReadLabSettings(file_, false);
    ASSERT_TRUE(read.ok()) << read.error().message << "\n" << ReadBytes(file_);
    EXPECT_EQ(read.value(), s) << ReadBytes(file_);
    // The write leaves no temporary file beside lab.toml and the two logos.
    EXPECT_EQ(FileNames(dir_.path()), "it's \"a\" logo.png lab.toml logo.png ");
  }
}

TEST_F(LabSettingsTest, DefaultsForAMissingFileAndForMissingKeys) {
  const LabSettings d = DefaultLabSettings();
  // The defaults the read cases below build on: the cell count has only an upper bound of 4, and
  // the IgG index only 0.7, without a unit.
  EXPECT_EQ(d.cell_count, (ReferenceInterval{std::nullopt, 4, "/µl"}));
  EXPECT_EQ(d.total_protein, (ReferenceInterval{150, 450, "mg/l"}));
  EXPECT_EQ(d.lactate, (ReferenceInterval{1.2, 2.1, "mmol/l"}));
  EXPECT_EQ(d.igg_index, (ReferenceInterval{std::nullopt, 0.7, ""}));
  EXPECT_EQ(d.erythrocyte_hint, 500);
  EXPECT_TRUE(d.name.empty() && d.logo.empty() && d.method_notes.empty() && d.local_codes.empty());

  // A missing file: the defaults when that is fine, else an error naming it.
  const Result<LabSettings> missing = ReadLabSettings(dir_ / "none.toml", true);
  // With true, a missing file is fine and gives exactly the defaults.
  ASSERT_TRUE(missing.ok()) << missing.error().message;
  EXPECT_EQ(missing.value(), d);
  // With false, the same missing file is a kNotFound error naming the path.
  const Result<LabSettings> required = ReadLabSettings(dir_ / "none.toml", false);
  ASSERT_FALSE(required.ok());
  EXPECT_EQ(required.error().code, ErrorCode::kNotFound);
  EXPECT_EQ(required.error().message,
            "the settings file '" + (dir_ / "none.toml").string() + "' does not exist");
  // An existing file is read also when a missing one would be fine.
  WriteBytes(file_, "[laboratory]\nname = \"Lab\"\n");
  // true only permits a missing file; an existing one is still read.
  const Result<LabSettings> present = ReadLabSettings(file_, true);
  ASSERT_TRUE(present.ok()) << present.error().message;
  EXPECT_EQ(present.value().name, "Lab");

  // Each case names the changes it expects against the defaults, so keys the file leaves out must
  // keep their default values.
  struct Case {
    const char* name;
    const char* toml;
    std::function<void(LabSettings&)> expect;  // applied to the defaults
  };
  const Case kCases[] = {
      {"EmptyFile", "", [](LabSettings&) {}},
      {"OnlyComments", "# nothing set yet\n\n", [](LabSettings&) {}},
      {"EmptySections", "[laboratory]\n[intervals]\n[methods]\n[local_codes]\n",
       [](LabSettings&) {}},
      {"OneText", "[laboratory]\ncontact = \"0123\"", [](LabSettings& s) { s.contact = "0123"; }},
      {"UpperBoundOnlyKeepsTheLowerOne", "[intervals.total_protein]\nhigh = 400\n",
       [](LabSettings& s) { s.total_protein.high = 400; }},
      {"UnitOnly", "[intervals.lactate]\nunit = \"mg/dl\"\n",
       [](LabSettings& s) { s.lactate.unit = "mg/dl"; }},
      {"BoundRemoved", "[intervals.total_protein]\nlow = \"none\"\n",
       [](LabSettings& s) { s.total_protein.low.reset(); }},
      {"WholeNumberAndDecimal",
       "[laboratory]\nerythrocyte_hint = 250\n[intervals.igg_index]\nhigh = 0.7",
       [](LabSettings& s) { s.erythrocyte_hint = 250; }},
      // The interval's upper bound is the rule's limit.
      {"IggIndexFollowsItsRule", "[rules]\nigg_index = 0.85\n[intervals.igg_index]\nlow = 0.1\n",
       [](LabSettings& s) {
         // Reading rule 0.85 moves the interval's upper bound to 0.85, although the file sets only
         // low.
         s.rules = ParseRuleSetText("igg_index=0.85").value();
         s.igg_index = {0.1, 0.85, ""};
       }},
      {"DottedAndInlineTables",
       "laboratory.name = \"Dotted\"\nintervals.lactate = { low = 1, high = 2 }\n",
       [](LabSettings& s) {
         // Dotted keys and an inline table mean the same as the sections; the inline table sets
         // both lactate bounds and keeps the default unit.
         s.name = "Dotted";
         s.lactate.low = 1;
         s.lactate.high = 2;
       }},
      {"MultiLineAddress", "[laboratory]\naddress = \"\"\"\nStreet 1\nTown\"\"\"\n",
       [](LabSettings& s) { s.address = "Street 1\nTown"; }},
      {"MethodsAndCodesAddUp",
       "[methods]\nalbumin = \"Nephelometry\"\n[local_codes]\n\"ALB-L\" = \"ALB_C\"",
       [](LabSettings& s) {
         // Each read adds to the default maps, which are empty, so the result holds just these
         // entries.
         s.method_notes["albumin"] = "Nephelometry";
         s.local_codes["ALB-L"] = "ALB_C";
       }},
      {"ByteOrderMark", "\xEF\xBB\xBF[laboratory]\nname = \"BOM\"\n",
       [](LabSettings& s) { s.name = "BOM"; }},
      {"RulesAsTextsNumbersAndVersions",
       "[rules]\nalbumin = \"2016\"\ninfant = \"Months\"\nkappa = 6.6\nigg_index = \"0.85@1\"\n",
       [](LabSettings& s) {
         // The file may give a rule as text, as a number, with a capital letter ("Months") or with
         // "@1"; all of them come out as the same rule set.
         s.rules = ParseRuleSetText("albumin=2016 infant=months kappa=6.6 igg_index=0.85").value();
         s.igg_index.high = 0.85;
       }},
      {"OneRuleKeepsTheOtherDefaults", "[rules]\nkappa = \"14.6\"\n",
       [](LabSettings& s) { s.rules = ParseRuleSetText("kappa=14.6").value(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LabSettings expected = DefaultLabSettings();
    c.expect(expected);
    const Result<LabSettings> read = ReadText(c.toml);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), expected);
  }
}

// A bound of -0 is 0, and prints so on the report ("≤ 0", never "≤ -0").
TEST_F(LabSettingsTest, MinusZeroIsZero) {
  // -0.0 is not less than 0, so it passes the sign check; the test asks that its sign bit be
  // cleared as well.
  const Result<LabSettings> read = ReadText("[intervals.cell_count]\nhigh = -0.0\n");
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_TRUE(read.value().cell_count.high.has_value());
  EXPECT_FALSE(std::signbit(*read.value().cell_count.high));
}

TEST_F(LabSettingsTest, ARelativeLogoIsTakenFromTheSettingsFolder) {
  fs::create_directories(dir_ / "pictures");
  WriteBytes(dir_ / "pictures" / "logo.png", kPng);
  // The logo path is relative to the settings file's folder, not to the working folder, and is
  // read back as a full path under dir_.
  const Result<LabSettings> read = ReadText("[laboratory]\nlogo = \"pictures/logo.png\"\n");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value().logo, dir_ / "pictures" / "logo.png");
  // Written back as read, it reads the same.
  ASSERT_TRUE(WriteLabSettings(file_, read.value()).ok());
  const Result<LabSettings> again = ReadLabSettings(file_, false);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again.value(), read.value());
}

TEST_F(LabSettingsTest, BadFilesSayWhereAndWhat) {
  // One file per logo error below. photo.jpg is no PNG, short.png and cut.png are cut short at
  // different points, crc.png has a damaged checksum, huge.png is too large and folder.png is a
  // folder.
  WriteBytes(dir_ / "photo.jpg", "\xFF\xD8\xFF\xE0 JFIF");
  WriteBytes(dir_ / "short.png", "\x89PNG");
  WriteBytes(dir_ / "cut.png", kPng.substr(0, 50));
  std::string bad_crc(kPng);
  // The reader must report this as "IHDR: CRC error", not as a picture cut short.
  bad_crc[30] ^= 1;  // a bit of the IHDR checksum
  WriteBytes(dir_ / "crc.png", bad_crc);
  WriteBytes(dir_ / "huge.png", kHugePngStart);
  fs::create_directories(dir_ / "folder.png");
  struct Case {
    const char* name;
    std::string toml;
    int line, column;
    std::string what;
    bool prefix = false;  // a TOML syntax error: the parser's own words follow
  };
  // The folder as text, for the expected messages that name logo paths; relative logos are
  // reported under this folder.
  const std::string d = dir_.path().string();
  // Line and column count from 1 and point at the offending value, or at the key when the key is
  // unknown. In "high = -4" the value starts in column 8; in "  low = 2.2" the two spaces move it
  // to column 9.
  const Case kCases[] = {
      {"Syntax", "[laboratory\nname = \"x\"\n", 1, 12, "this is not valid TOML: ", true},
      {"UnclosedText", "[laboratory]\nname = \"Lab\n", 2, 12, "this is not valid TOML: ", true},
      {"DuplicateKey", "[laboratory]\nname = \"a\"\nname = \"b\"\n", 3, 8,
       "this is not valid TOML: ", true},
      {"NotUtf8", "[laboratory]\nname = \"\xC3\x28\"\n", 2, 8, "this is not valid TOML: ", true},
      {"NumberAsText", "[intervals.lactate]\nlow = \"1.2\"\n", 2, 7,
       "[intervals.lactate] low must be a number or \"none\""},
      {"TextAsNumber", "[laboratory]\nname = 42\n", 2, 8,
       "[laboratory] name must be a text in quotes"},
      {"HintAsText", "[laboratory]\nerythrocyte_hint = \"500\"\n", 2, 20,
       "[laboratory] erythrocyte_hint must be a number"},
      {"BoundAsBoolean", "[intervals.cell_count]\nhigh = true\n", 2, 8,
       "[intervals.cell_count] high must be a number or \"none\""},
      {"NegativeBound", "[intervals.cell_count]\nhigh = -4\n", 2, 8,
       "[intervals.cell_count] high must not be negative (it is -4)"},
      {"NegativeHint", "[laboratory]\nerythrocyte_hint = -0.5\n", 2, 20,
       "[laboratory] erythrocyte_hint must not be negative (it is -0.5)"},
      {"HugeBound", "[intervals.cell_count]\nhigh = 1e300\n", 2, 8,
       "[intervals.cell_count] high must be at most 1000000 (it is 1e+300)"},
      {"BoundPrintingAsZero", "[intervals.lactate]\nlow = 1e-300\n", 2, 7,
       "[intervals.lactate] low must be 0 or at least 0.000001"},
      {"NotANumber", "[intervals.igg_index]\nhigh = nan\n", 2, 8,
       "[intervals.igg_index] high must be a finite number"},
      {"IggIndexHighAgainstItsRule", "[intervals.igg_index]\nhigh = 0.85\n", 2, 8,
       "[intervals.igg_index] high differs from the IgG index limit of the rules (igg_index = "
       "0.7); the limit is chosen in [rules]"},
      {"IggIndexLowAboveItsRule", "[rules]\nigg_index = 0.66\n[intervals.igg_index]\nlow = 0.68\n",
       4, 7,
       "[intervals.igg_index] low lies above the IgG index limit of the rules (igg_index = "
       "0.66); the limit is chosen in [rules]"},
      {"Infinite", "[laboratory]\nerythrocyte_hint = inf\n", 2, 20,
       "[laboratory] erythrocyte_hint must be a finite number"},
      {"LowAboveHigh", "[intervals.lactate]\nlow = 3\nhigh = 2.5\n", 2, 7,
       "[intervals.lactate] low 3 is above high 2.5"},
      {"HighBelowTheDefaultLow", "[intervals.total_protein]\nhigh = 100\n", 2, 8,
       "[intervals.total_protein] low 150 (the default) is above high 100"},
      {"LowAboveTheDefaultHigh", "[intervals.lactate]\n  low = 2.2\n", 2, 9,
       "[intervals.lactate] low 2.2 is above high 2.1 (the default)"},
      {"MisspeltKey", "[laboratory]\nname = \"Lab\"\nadress = \"Street\"\n", 3, 1,
       "unknown key 'adress' in [laboratory]"},
      {"UnknownIntervalKey", "[intervals.lactate]\nmax = 2\n", 2, 1,
       "unknown key 'max' in [intervals.lactate]"},
      {"UnknownInterval", "[intervals.glucose]\nhigh = 2\n", 1, 12,
       "unknown key 'glucose' in [intervals] (the intervals are cell_count, total_protein, "
       "lactate and igg_index)"},
      {"UnknownAnalyte", "[methods]\nalbumin = \"a\"\nalbumine = \"b\"\n", 3, 1,
       "unknown key 'albumine' in [methods] (the analytes are albumin, igg, iga, igm, flc_kappa, "
       "cells, protein, lactate, ocb)"},
      {"UnknownSection", "[labratory]\nname = \"x\"\n", 1, 2,
       "unknown key 'labratory' (the file has the sections [laboratory], [rules], [intervals.…], "
       "[methods] and [local_codes])"},
      {"KeyOutsideSections", "name = \"x\"\n", 1, 1,
       "unknown key 'name' (the file has the sections [laboratory], [rules], [intervals.…], "
       "[methods] and [local_codes])"},
      {"UnknownRule", "[rules]\nalbumin = \"1994\"\nkapa = \"6.6\"\n", 3, 1,
       "unknown key 'kapa' in [rules] (the rules are albumin, infant, kappa, igg_index, ai)"},
      {"RuleNotInTheTable", "[rules]\nkappa = \"5.8\"\n", 2, 9,
       "[rules] kappa=5.8 is not a known rule; kappa takes 6.1, 6.6, 12.6, 14.6"},
      {"RuleAsNumberNotInTheTable", "[rules]\nalbumin = 2000\n", 2, 11,
       "[rules] albumin=2000 is not a known rule; albumin takes 1994, 2016, 1993"},
      {"RuleVersionUnknown", "[rules]\ninfant = \"months@2\"\n", 2, 10,
       "[rules] infant=months has no version 2 in this program (it knows version 1)"},
      {"RuleAsBoolean", "[rules]\nai = true\n", 2, 6, "[rules] ai must be one of 1.5, in quotes"},
      {"RulesAsValue", "rules = \"albumin=2016\"\n", 1, 9, "'rules' must be a section: [rules]"},
      {"SectionAsValue", "laboratory = \"x\"\n", 1, 14,
       "'laboratory' must be a section: [laboratory]"},
      {"IntervalAsValue", "[intervals]\nlactate = 2\n", 2, 11,
       "[intervals.lactate] must be a section"},
      {"LocalCodeAsNumber", "[local_codes]\n\"ALB-L\" = 5\n", 2, 11,
       "[local_codes] 'ALB-L' must be a text in quotes"},
      {"LocalCodeOfNoField", "[local_codes]\n\"ALB-L\" = \"ALB_CC\"\n", 2, 11,
       "[local_codes] 'ALB-L' = 'ALB_CC': 'ALB_CC' is no field; a code maps to the field of its "
       "value, such as ALB_C, ALB_S or IGG_C"},
      {"LocalCodeOfAFieldNoResultFills", "[local_codes]\nX = \"NAME\"\n", 2, 5,
       "[local_codes] 'X' = 'NAME': 'NAME' is no field a result fills; a code maps to the field of "
       "its value, such as ALB_C, ALB_S or IGG_C"},
      {"NoteAsList", "[methods]\nocb = [\"IEF\"]\n", 2, 7,
       "[methods] ocb must be a text in quotes"},
      {"TextTooLong",
       "[laboratory]\n\ndefault_comment = \"" + Repeat("é", kMaxSettingsText + 1) + "\"\n", 3, 19,
       "[laboratory] default_comment is longer than 2000 characters (it has 2001)"},
      {"CodeTooLong", "[local_codes]\n\"" + Repeat("c", kMaxSettingsText + 1) + "\" = \"X\"\n", 2,
       1, "[local_codes] the code is longer than 2000 characters (it has 2001)"},
      // Of several problems the first in the file, whatever the order of the keys.
      {"FirstOfTwoSections", "[methods]\nocb = 1\n[laboratory]\nname = 2\n", 2, 7,
       "[methods] ocb must be a text in quotes"},
      {"FirstOfTwoKeys", "[laboratory]\nname = 1\naddress = 2\n", 2, 8,
       "[laboratory] name must be a text in quotes"},
      {"LogoMissing", "[laboratory]\nlogo = \"" + d + "/none.png\"\n", 2, 8,
       "[laboratory] logo '" + d + "/none.png' does not exist"},
      {"LogoRelativeMissing", "[laboratory]\nlogo = \"logo.png\"\n", 2, 8,
       "[laboratory] logo '" + d + "/logo.png' does not exist"},
      {"LogoNotPng", "[laboratory]\nlogo = \"" + d + "/photo.jpg\"\n", 2, 8,
       "[laboratory] logo '" + d + "/photo.jpg' is not a PNG picture"},
      {"LogoCutShort", "[laboratory]\nlogo = \"short.png\"\n", 2, 8,
       "[laboratory] logo '" + d + "/short.png' is not a PNG picture"},
      {"LogoCutInItsData", "[laboratory]\nlogo = \"cut.png\"\n", 2, 8,
       "[laboratory] logo '" + d + "/cut.png' is not a whole PNG picture (", true},
      {"LogoWithABadChecksum", "[laboratory]\nlogo = \"crc.png\"\n", 2, 8,
       "[laboratory] logo '" + d + "/crc.png' is not a whole PNG picture (IHDR: CRC error)"},
      {"LogoTooLarge", "[laboratory]\nlogo = \"huge.png\"\n", 2, 8,
       "[laboratory] logo '" + d +
           "/huge.png' has 20000 × 20000 pixels; a logo may have at "
           "most 5000 on each side"},
      {"LogoFolder", "[laboratory]\nlogo = \"folder.png\"\n", 2, 8,
       "[laboratory] logo '" + d + "/folder.png' is a folder, not a PNG picture"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result<LabSettings> read = ReadText(c.toml);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ErrorCode::kInvalidInput);
    // Every message has this shape: the file, the line and column, then what is wrong.
    const std::string expected = "the settings file '" + file_.string() + "', line " +
                                 std::to_string(c.line) + ", column " + std::to_string(c.column) +
                                 ": " + c.what;
    const std::string& got = read.error().message;
    // For syntax errors and a logo cut in its data, only the start is fixed, and something must
    // follow it.
    if (c.prefix) {
      EXPECT_EQ(got.substr(0, expected.size()), expected) << got;
      EXPECT_GT(got.size(), expected.size()) << "the parser says nothing";
    } else {
      EXPECT_EQ(got, expected);
    }
  }
}

TEST_F(LabSettingsTest, FilesThatAreNoSettingsFiles) {
  // A folder named like the settings file is refused, even though true allows a missing file.
  fs::create_directories(dir_ / "folder.toml");
  const Result<LabSettings> folder = ReadLabSettings(dir_ / "folder.toml", true);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message,
            "the settings file '" + (dir_ / "folder.toml").string() + "' is a folder");
  // 2 << 20 gives 2097152 characters of comment, over the 1 MB the reader accepts.
  WriteBytes(file_, "# " + std::string(2 << 20, 'x') + "\n");
  const Result<LabSettings> huge = ReadLabSettings(file_, false);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().code, ErrorCode::kInvalidInput);
  EXPECT_NE(huge.error().message.find("larger than 1 MB"), std::string::npos)
      << huge.error().message;
}

TEST_F(LabSettingsTest, AFailedWriteLeavesTheOldFile) {
  LabSettings good = DefaultLabSettings();
  good.name = "The good settings";
  LabSettings next = DefaultLabSettings();
  next.name = "New settings";
  // A comment of 2000 characters makes the file longer than the 1000-byte limit of DiskLimit, so
  // that write breaks off partway.
  next.default_comment = Repeat("c", kMaxSettingsText);
  struct Case {
    const char* name;
    // Makes the write fail (false: not possible here), and undoes that afterwards.
    std::function<bool(LabSettings&)> break_it;
    std::function<void()> mend;
    ErrorCode code;
    std::string says;
  };
  // The file size limit is saved so that DiskLimit can lower it and its mend can restore it.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Writing past the file size limit raises SIGXFSZ, which by default ends the process; with the
  // signal ignored, the write fails with "File too large" instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  const Case kCases[] = {
      {"ReadOnlyFolder",  // chattr +i: refused even to root, as the tests run
       [&](LabSettings&) { return dir_.MakeImmutable(dir_.path()); },
       [&] { TempDir::Unlock(dir_.path()); }, ErrorCode::kReadOnly,
       "Operation not permitted (a temporary file in the folder"},
      {"DiskLimit",  // ulimit -f: the write breaks off halfway
       [&](LabSettings&) {
         // Only the soft limit is lowered, to 1000 bytes, which an unprivileged process may do and
         // undo up to the hard limit.
         rlimit limit = old_limit;
         limit.rlim_cur = 1000;
         return setrlimit(RLIMIT_FSIZE, &limit) == 0;
       },
       [&] { setrlimit(RLIMIT_FSIZE, &old_limit); }, ErrorCode::kIo,
       "File too large; the file was left as it was"},
      {"SettingsTheReaderRefuses",
       [](LabSettings& s) {
         // 3 lies above the default high of 2.1: the writer refuses settings the reader would
         // refuse, with the reader's message.
         s.lactate.low = 3;
         return true;
       },
       [] {}, ErrorCode::kInvalidInput, "[intervals.lactate] low 3 is above high 2.1"},
      {"UnknownAnalyte",
       [](LabSettings& s) {
         s.method_notes["glucose"] = "x";
         return true;
       },
       [] {}, ErrorCode::kInvalidInput, "unknown key 'glucose' in [methods]"},
      {"NotUtf8",
       [](LabSettings& s) {
         s.contact = "\xC3\x28";
         return true;
       },
       [] {}, ErrorCode::kInvalidInput, "[laboratory] contact is not UTF-8 text"},
      {"MissingLogo",
       [&](LabSettings& s) {
         s.logo = dir_ / "none.png";
         return true;
       },
       [] {}, ErrorCode::kInvalidInput,
       "[laboratory] logo '" + (dir_ / "none.png").string() + "' does not exist"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The good settings are written anew before each case, so before holds the same file whichever
    // case ran earlier.
    ASSERT_TRUE(WriteLabSettings(file_, good).ok());
    const std::string before = ReadBytes(file_);
    LabSettings s = next;
    // A way of failing that this machine cannot provide is skipped with a printed note rather than
    // counted as a failure.
    if (!c.break_it(s)) {
      c.mend();
      std::printf("%s: cannot make the write fail this way here; not tried\n", c.name);
      continue;
    }
    const Status written = WriteLabSettings(file_, s);
    // mend runs before the asserts, because a failing ASSERT ends the test at once and would leave
    // the folder locked or the size limit lowered.
    c.mend();
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, c.code);
    // rfind with position 0 can only match at the start, so this checks that the message begins
    // with the path.
    EXPECT_EQ(
        written.error().message.rfind("cannot write the settings to '" + file_.string() + "': ", 0),
        0u)
        << written.error().message;
    EXPECT_NE(written.error().message.find(c.says), std::string::npos) << written.error().message;
    // The old file must be unchanged byte for byte, and no temporary file may remain beside it.
    EXPECT_EQ(ReadBytes(file_), before);
    EXPECT_EQ(FileNames(dir_.path()), "lab.toml ");
  }
  std::signal(SIGXFSZ, old_handler);
}

TEST_F(LabSettingsTest, WriteMakesTheFolderFollowsLinksAndKeepsPermissions) {
  LabSettings s = DefaultLabSettings();
  s.name = "Lab";
  // A first save into a configuration folder that does not exist yet.
  const fs::path nested = dir_ / "config" / "vantora" / "lab.toml";
  // The write creates the missing parent folders config/vantora.
  ASSERT_TRUE(WriteLabSettings(nested, s).ok());
  EXPECT_EQ(ReadLabSettings(nested, false).value(), s);
  // A link to a shared file: the file it names is replaced, the link stays.
  fs::permissions(nested, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // file_ becomes a link to the nested file; writing to file_ must replace the target and leave
  // the link in place.
  fs::create_symlink(nested, file_);
  s.name = "Through the link";
  ASSERT_TRUE(WriteLabSettings(file_, s).ok());
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(ReadLabSettings(nested, false).value().name, "Through the link");
  EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file is left in the target's folder either.
  EXPECT_EQ(FileNames(nested.parent_path()), "lab.toml ");
  // A folder under the name is not replaced.
  fs::create_directories(dir_ / "folder.toml");
  const Status folder = WriteLabSettings(dir_ / "folder.toml", s);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "cannot write the settings to '" +
                                        (dir_ / "folder.toml").string() + "': it is a folder");
}

class LabSettingsPathTest : public testing::Test {
 protected:
  // The three variables the settings path depends on, saved in SetUp and restored in TearDown so
  // the cases do not leak into other tests.
  static constexpr const char* kNames[] = {"VANTORA_SETTINGS", "XDG_CONFIG_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved_;
  void SetUp() override {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i)
      Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  // A null value unsets the variable, which differs from setting it to an empty text; the cases
  // check both.
  static void Set(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
};

TEST_F(LabSettingsPathTest, DefaultSettingsPathFollowsTheEnvironment) {
  // The passwd entry's home folder is the last fallback, used when HOME is empty or unset.
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string user_home = pw->pw_dir;
  struct Case {
    const char* settings;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  // The cases fix this order. A non-empty VANTORA_SETTINGS is taken as it is, even when relative.
  // Otherwise an absolute XDG_CONFIG_HOME gives XDG_CONFIG_HOME/vantora/lab.toml, while an empty
  // or relative one is passed over. Then a non-empty HOME gives HOME/.config/vantora/lab.toml, and
  // last comes the passwd home.
  const Case kCases[] = {
      {"/srv/lab.toml", "/xdg", "/home/lab", "/srv/lab.toml"},
      {"relative/lab.toml", nullptr, nullptr, "relative/lab.toml"},
      {"", "/xdg", "/home/lab", "/xdg/vantora/lab.toml"},
      {nullptr, "/xdg/", "/home/lab", "/xdg/vantora/lab.toml"},
      {nullptr, "", "/home/lab", "/home/lab/.config/vantora/lab.toml"},
      {nullptr, "relative", "/home/lab", "/home/lab/.config/vantora/lab.toml"},
      {nullptr, nullptr, "/home/lab", "/home/lab/.config/vantora/lab.toml"},
      {nullptr, nullptr, "", user_home + "/.config/vantora/lab.toml"},
      {nullptr, nullptr, nullptr, user_home + "/.config/vantora/lab.toml"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.settings ? c.settings : "-") + " " + (c.xdg ? c.xdg : "-") + " " +
                 (c.home ? c.home : "-"));
    Set("VANTORA_SETTINGS", c.settings);
    Set("XDG_CONFIG_HOME", c.xdg);
    Set("HOME", c.home);
    // Both sides are normalized, so the doubled slash from "/xdg/" compares equal to the expected
    // path.
    EXPECT_EQ(DefaultSettingsPath().lexically_normal(), fs::path(c.expected).lexically_normal());
  }
}

TEST(LabSettingsIntervalTest, BothBoundsOneBoundOrNone) {
  struct Case {
    ReferenceInterval r;
    const char* text;
  };
  // Both bounds give "low – high unit", only high gives "≤ high" and only low gives "≥ low", and
  // no bounds give "". With no unit nothing trails, and 0.1 + 0.2 prints with all its digits.
  const Case kCases[] = {
      {{150, 450, "mg/l"}, "150 – 450 mg/l"},     {{1.2, 2.1, "mmol/l"}, "1.2 – 2.1 mmol/l"},
      {{std::nullopt, 4, "/µl"}, "≤ 4 /µl"},      {{std::nullopt, 0.7, ""}, "≤ 0.7"},
      {{10, std::nullopt, "mg/l"}, "≥ 10 mg/l"},  {{0, 0.1 + 0.2, ""}, "0 – 0.30000000000000004"},
      {{std::nullopt, std::nullopt, "mg/l"}, ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(IntervalText(c.r), c.text);
  // The default cell count interval has only its upper bound.
  EXPECT_EQ(IntervalText(DefaultLabSettings().cell_count), "≤ 4 /µl");
}

}  // namespace
}  // namespace vantora
