/*
 * Checks how lab CSV files become case records and how values are written back out.
 * SplitCsvRecord, DetectSeparator, ParseCell and ColumnMap::Parse are each tested directly.
 * CaseCsvReader is then tested on whole inputs, and it must be driven in a fixed order: ReadHeader
 * first, which fixes the dialect and maps each column to a field, then ReadCase repeatedly until
 * it returns kEnd. A bad row yields kError with a message naming its line and column, and reading
 * goes on with the next row. Optional notes receive what was read but changed, such as skipped
 * blank lines or values below a detection limit.
 */
#include "cli/case_csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <utility>

namespace vantora {
namespace {

// A doubled quote inside a quoted cell stands for one quote, and a quoted cell may hold a line
// break. An empty record still yields one empty cell.
TEST(SplitCsvRecord, HandlesQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> cells;
  };
  const Case kCases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a,,", {"a", "", ""}},
      {"\"x, y\",2", {"x, y", "2"}},
      {"\"say \"\"hi\"\"\",1", {"say \"hi\"", "1"}},
      {"\"two\nlines\",3", {"two\nlines", "3"}},
      {"", {""}},
  };
  // The vector is reused across calls, so each call must replace its contents rather than append
  // to them.
  std::vector<std::string> cells;
  for (const Case& c : kCases) {
    ASSERT_TRUE(SplitCsvRecord(c.text, ',', &cells)) << c.text;
    EXPECT_EQ(cells, c.cells) << c.text;
  }
  // A quote that is never closed fails the record, and so does text after a closing quote.
  EXPECT_FALSE(SplitCsvRecord("\"open,1", ',', &cells));
  EXPECT_FALSE(SplitCsvRecord("\"a\"b,1", ',', &cells));
}

// Under the default format (point decimal, measured rules), a number may have blanks and a sign
// around it. Hex, a bare exponent, negatives, nan, inf, overflow and a decimal comma are refused.
// AGE takes whole numbers from 0 to 120, and TP must fit an int32: 3000000000 does not. Dates are
// checked against the calendar, so 1980-02-29 passes and 1981-02-29 fails.
TEST(ParseCell, AcceptsUsableValuesOnly) {
  struct Case {
    const char* field;
    const char* cell;
    bool ok;
  };
  constexpr Case kCases[] = {
      {"ALB_C", "220", true},
      {"ALB_C", " 4.5 ", true},
      // White space around a number is no part of it: tab, CR, LF, form feed, vertical tab too.
      {"ALB_C", "\t4.5\r", true},
      {"ALB_C", "\n4.5\n", true},
      {"ALB_C", "\f4.5\v", true},
      {"ALB_C", "4 5", false},
      {"ALB_C", "1e3", true},
      {"ALB_C", "+3", true},
      {"ALB_C", "+-3", false},
      {"ALB_C", "0x1A", false},
      {"ALB_C", "1e", false},
      {"ALB_C", ".5", true},
      {"ALB_C", "-1", false},
      {"ALB_C", "nan", false},
      {"ALB_C", "inf", false},
      {"ALB_C", "1e999", false},
      {"ALB_C", "4,5", false},
      {"ALB_C", "abc", false},
      {"AGE", "45", true},
      {"AGE", "120", true},
      {"AGE", "121", false},
      {"AGE", "4.5", false},
      {"AGE", "-1", false},
      {"TP", "3000000000", false},
      {"MEASLES_n", "TRUE", true},
      {"MEASLES_n", "maybe", false},
      {"Geburtsdatum", "1980-02-29", true},
      {"Geburtsdatum", "1981-02-29", false},
      {"NAME", "any text, even 'this'", true},
  };
  for (const Case& c : kCases) {
    // FindField's result is dereferenced unchecked, so every field name in the table must be a
    // known field.
    Result<FieldValue> v = ParseCell(*FindField(c.field), c.cell);
    EXPECT_EQ(v.ok(), c.ok) << c.field << " '" << c.cell << "'";
  }
  // A blank cell is not an error. It reads as the empty alternative, monostate, and the field
  // stays unset.
  Result<FieldValue> empty = ParseCell(FieldIndex("ALB_C"), "  ");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(empty.value()));
}

// The quoted flags run parallel to the cells, so a quoted "" can be told from a cell with nothing
// in it.
TEST(SplitCsvRecord, TellsQuotedCellsApart) {
  std::vector<std::string> cells;
  std::vector<bool> quoted;
  ASSERT_TRUE(SplitCsvRecord("\"\",,\"a\"", ',', &cells, &quoted));
  EXPECT_EQ(cells, (std::vector<std::string>{"", "", "a"}));
  EXPECT_EQ(quoted, (std::vector<bool>{true, false, true}));
  // With ';' the quoted cell keeps its ';' and the tab separator is never taken for a blank.
  ASSERT_TRUE(SplitCsvRecord("\"a;b\";c", ';', &cells, &quoted));
  EXPECT_EQ(cells, (std::vector<std::string>{"a;b", "c"}));
  EXPECT_EQ(quoted, (std::vector<bool>{true, false}));
  // A trailing separator adds one more empty, unquoted cell.
  ASSERT_TRUE(SplitCsvRecord("x\t\t\"q\"\t", '\t', &cells, &quoted));
  EXPECT_EQ(cells, (std::vector<std::string>{"x", "", "q", ""}));
  EXPECT_EQ(quoted, (std::vector<bool>{false, false, true, false}));
}

// Separators count only outside quotes. When both are present, ',' is preferred over ';' and ';'
// over tab, and ',' is the fallback when there is none.
TEST(DetectSeparator, FollowsTheHeaderRow) {
  struct Case {
    const char* header;
    char want;
  };
  constexpr Case kCases[] = {
      {"ALB_C,ALB_S", ','},
      {"ALB_C;ALB_S", ';'},
      {"ALB_C\tALB_S", '\t'},
      {"ALB_C", ','},                      // one column: the default
      {"\"Albumin, Liquor\";Alter", ';'},  // a ',' inside quotes does not count
      {"Albumin, Liquor;Alter", ','},      // ',' and ';' outside quotes: ','
      {"\"A;B\",C", ','},                  // a ';' inside quotes does not count
      {"Name\tAlter;Jahre", ';'},          // ';' wins over tab
  };
  for (const Case& c : kCases) EXPECT_EQ(DetectSeparator(c.header), c.want) << c.header;
}

// A text an archive cannot keep as it came is refused, never stored changed.
TEST(ParseCell, RefusesTextNoArchiveKeeps) {
  using namespace std::string_view_literals;
  // The sv literal keeps the embedded NUL; a plain const char* would end the text at it.
  const std::pair<std::string_view, const char*> kCells[] = {
      {"ab\0cd"sv, "holds a NUL character"},
      {"M\xfcller"sv, "is not UTF-8 text"},
      {"bad\xff\xfe"sv, "is not UTF-8 text"},
  };
  for (const auto& [cell, says] : kCells) {
    Result<FieldValue> v = ParseCell(FieldIndex("NAME"), cell);
    ASSERT_FALSE(v.ok()) << says;
    EXPECT_NE(v.error().message.find(says), std::string::npos) << v.error().message;
  }
  // The same name in valid UTF-8 passes, so the refusals above come from the bytes, not the
  // letters.
  EXPECT_TRUE(ParseCell(FieldIndex("NAME"), "M\xc3\xbcller").ok());
}

// CellFormat pairs a decimal mark with a rule set. Measured rules hold lab entries to their
// entry-box ranges, while stored rules also admit negatives, int32 minimum and blank-only text, so
// archived rows read back as written.
TEST(ParseCell, ReadsEachDialectAndTheStoredRange) {
  constexpr CellFormat kPoint{'.', CellRules::kMeasured};
  constexpr CellFormat kComma{',', CellRules::kMeasured};
  constexpr CellFormat kStored{'.', CellRules::kStored};
  struct Case {
    const char* name;
    const char* field;
    const char* cell;
    CellFormat format;
    FieldValue want;  // monostate with ok = false: rejected
    bool ok;
  };
  // Under a comma decimal, "45,0" becomes the int32 45 for AGE. A dotted day.month.year date reads
  // under either decimal mark, but a two-digit year is refused.
  const Case kCases[] = {
      {"CommaDecimal", "ALB_C", "312,5", kComma, 312.5, true},
      {"CommaWhole", "ALB_C", "220", kComma, 220.0, true},
      {"CommaExponent", "ALB_C", "1,5e3", kComma, 1500.0, true},
      {"CommaRejectsPoint", "ALB_C", "4.8", kComma, {}, false},
      // 1.234,5 might be a thousand and more: never guessed.
      {"CommaRejectsThousands", "ALB_C", "1.234,5", kComma, {}, false},
      {"PointRejectsComma", "ALB_C", "4,8", kPoint, {}, false},
      {"CommaWholeAge", "AGE", "45,0", kComma, std::int32_t{45}, true},
      {"CommaFractionAge", "AGE", "45,5", kComma, {}, false},
      {"BelowDetection", "ALB_C", "<0,5", kComma, {}, false},
      {"DottedDate", "Geburtsdatum", "03.12.1961", kComma, Date{1961, 12, 3}, true},
      {"DottedDateImpossible", "Geburtsdatum", "31.02.1961", kPoint, {}, false},
      {"DottedDateShortYear", "Geburtsdatum", "03.12.61", kPoint, {}, false},
      {"StoredNegative", "IGG_LOC", "-3.25", kStored, -3.25, true},
      {"StoredNegativeInt", "Abnahmeort", "-7", kStored, std::int32_t{-7}, true},
      // The age box holds 120 at most; an archive row above it cannot be stored as it is.
      {"StoredAgeAbove120", "AGE", "130", kStored, {}, false},
      {"StoredIntMin", "TP", "-2147483648", kStored, std::int32_t{-2147483647 - 1}, true},
      {"StoredIntBelowMin", "TP", "-2147483649", kStored, {}, false},
      {"StoredInfinity", "ALB_Q", "inf", kStored, {}, false},
      {"StoredTextKeepsBlanks", "BEM_3", "  ", kStored, std::string("  "), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<FieldValue> v = ParseCell(*FindField(c.field), c.cell, c.format);
    ASSERT_EQ(v.ok(), c.ok);
    if (c.ok) {
      // FieldValue is compared as a variant, so both the alternative and the value must match;
      // 220.0 as a double is not the int32 220.
      EXPECT_EQ(v.value(), c.want);
    }
  }
  // A stored negative zero keeps its sign, so the archive gets back the same bits.
  Result<FieldValue> zero = ParseCell(FieldIndex("ALB_Q"), "-0", kStored);
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(std::signbit(std::get<double>(zero.value())));
}

// Each field holds what its entry box holds, under both rules: the last value at the maximum,
// the next one above it.
TEST(ParseCell, RejectsValuesAboveTheFieldsMaximum) {
  // The limits are 100000 for concentrations, protein and cells, 200000 for quotients, 1000000 for
  // FLCK quotients, 100 for QSpec and 120 for age. A value exactly at a limit passes, and the next
  // one above it fails. Under kStored, quotients are exempt from their limit. AGE words its
  // rejection differently under each rule set.
  constexpr CellFormat kMeasured{'.', CellRules::kMeasured};
  constexpr CellFormat kStored{'.', CellRules::kStored};
  struct Case {
    const char* name;
    const char* field;
    const char* cell;
    CellFormat format;
    const char* says;  // nullptr: accepted
  };
  // 1e-400 lies below the smallest nonzero double, so it would round to 0 and is refused rather
  // than stored as zero. 1e999 overflows and is refused as too large.
  const Case kCases[] = {
      {"ConcentrationAtMax", "ALB_C", "100000", kMeasured, nullptr},
      {"ConcentrationAbove", "ALB_C", "100000.5", kMeasured, "is above 100000,"},
      {"SerumAbove", "IGG_S", "1e300", kMeasured, "is above 100000,"},
      {"QuotientAtMax", "ALB_Q", "200000", kMeasured, nullptr},
      {"QuotientAbove", "IGM_Q", "200001", kMeasured, "is above 200000,"},
      {"FlckQuotientAtMax", "FLCK_Q", "1000000", kMeasured, nullptr},
      {"FlckQuotientAbove", "FLCK_Q", "1000000.1", kMeasured, "is above 1000000,"},
      // A stored quotient is what the recalculation wrote, which C and S within their range
      // can put above the box's maximum; an archive's export must come back whole.
      {"StoredQuotientAbove", "IGM_Q", "200001", kStored, nullptr},
      {"StoredFlckQuotientAbove", "FLCK_Q", "9090909090.9", kStored, nullptr},
      {"QSpecAtMax", "MEASLES_QSpec", "100", kMeasured, nullptr},
      {"QSpecAbove", "MEASLES_QSpec", "100.01", kMeasured, "is above 100,"},
      {"CellsAbove", "Cell_Count", "100001", kStored, "is above 100000,"},
      {"ProteinAbove", "TP", "100001", kMeasured, "is above 100000,"},
      {"LactateAtMax", "Lactat", "100000", kStored, nullptr},
      {"AgeAtMax", "AGE", "120", kStored, nullptr},
      {"AgeAboveStored", "AGE", "121", kStored, "is above 120,"},
      {"AgeAboveMeasured", "AGE", "121", kMeasured, "is not an age from 0 to 120"},
      // A typed limit is held to its quotient's maximum; one the recalculation computed from a
      // quotient beyond it, as stored, and indices have no box: only a double's range bounds them.
      {"TypedLimitAtMax", "IGA_LIM", "200000", kMeasured, nullptr},
      {"TypedLimitAbove", "IGG_LIM", "1e300", kMeasured, "is above 200000,"},
      {"TypedFlckLimitAbove", "FLCK_LIM", "1000001", kMeasured, "is above 1000000,"},
      {"LimitUnbounded", "IGG_LIM", "5e6", kStored, nullptr},
      {"IndexUnbounded", "MEASLES_AI", "5e6", kMeasured, nullptr},
      {"TooLarge", "IGG_LIM", "1e999", kStored, "is too large for a number"},
      {"TooCloseToZero", "ALB_C", "1e-400", kMeasured, "is too close to 0"},
      {"TooCloseToZeroNegative", "IGG_LOC", "-1e-400", kStored, "is too close to 0"},
      {"BelowDetectionIsNoNumber", "ALB_C", "<0.5", kMeasured, "below a detection limit"},
      {"InfinityIsNotFinite", "IGG_LIM", "inf", kStored, "is not a finite number"},
      {"NanIsNotFinite", "ALB_C", "+nan", kMeasured, "is not a finite number"},
      {"TooLargeWithDecimalComma", "IGG_LIM", "1,5e999", CellFormat{',', CellRules::kStored},
       "is too large for a number"},
      // A text is never cut: its end may be what tells two samples apart. Characters count, not
      // bytes.
      {"SampleNoAtMax", "SAMPLE_NO", "LAB-2025-0000000000000000000000000000012", kMeasured,
       nullptr},
      {"SampleNoAbove", "SAMPLE_NO", "LAB-2025-00000000000000000000000000000123", kStored,
       "has 41 characters, more than the 40 the field holds"},
      {"NameOfUmlautsAtMax", "NAME", "ÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖ",
       kMeasured, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<FieldValue> v = ParseCell(*FindField(c.field), c.cell, c.format);
    // gtest evaluates a streamed message only when the expectation fails, which is exactly when v
    // holds an error.
    if (!c.says) {
      EXPECT_TRUE(v.ok()) << v.error().message;
      continue;
    }
    ASSERT_FALSE(v.ok());
    EXPECT_NE(v.error().message.find(c.says), std::string::npos) << v.error().message;
  }
}

// The text must be a '<' followed by one non-negative number, with either decimal mark and blanks
// around it allowed. A bare '<', a word, a negative number, '<<' and '>' are all refused.
TEST(IsBelowDetectionLimit, TakesALessThanBeforeANumber) {
  for (const char* yes : {"<0,5", "<0.5", " < 12 ", "<1e-3"})
    EXPECT_TRUE(IsBelowDetectionLimit(yes)) << yes;
  for (const char* no : {"0,5", "<", "<n.d.", "<-1", "<<1", "n.d.", ">100"})
    EXPECT_FALSE(IsBelowDetectionLimit(no)) << no;
}

// A map may be written as "LAB NAME = FIELD" lines, with '#' comments and blank lines skipped and
// "-" marking a column to ignore. It may also be written as two-cell CSV with a detected separator
// and an optional BOM. Lab names are matched without regard to case or surrounding blanks, and
// field names are case-insensitive too ("age" is AGE).
TEST(ColumnMap, ReadsBothFormsAndNamesBadLines) {
  struct Case {
    const char* name;
    const char* text;
    const char* lab;
    std::optional<std::size_t> want;
    const char* error;  // part of the message, or nullptr for a good map
  };
  // In "Ratio a=b = ALB_Q" the lab name keeps its inner '=', so the split falls on the later '='.
  // In CsvSemicolon, the first row "lab column;field" raises no unknown-field error.
  const Case kCases[] = {
      {"Equals", "# comment\n\nAlbumin Liquor (mg/l) = ALB_C\r\nAlter=age\n",
       "albumin liquor (MG/L)", FieldIndex("ALB_C"), nullptr},
      {"EqualsIgnore", "Auftragsnummer = -\n", " Auftragsnummer ", kIgnoredColumn, nullptr},
      {"BlanksAroundNames", "\tAlter\f=\vAGE \r\n", "\vAlter\t", FieldIndex("AGE"), nullptr},
      {"EqualsQuoted", "\"Alb, Liquor\" = ALB_C\n", "Alb, Liquor", FieldIndex("ALB_C"), nullptr},
      {"EqualsInName", "Ratio a=b = ALB_Q\n", "Ratio a=b", FieldIndex("ALB_Q"), nullptr},
      {"CsvSemicolon", "\xEF\xBB\xBFlab column;field\n\"Alb; Liquor\";ALB_C\n", "Alb; Liquor",
       FieldIndex("ALB_C"), nullptr},
      {"CsvComma", "IgG Liquor,IGG_C\nIgG Serum,IGG_S\n", "IgG Serum", FieldIndex("IGG_S"),
       nullptr},
      {"CsvTab", "IgG Liquor\tIGG_C\n", "IgG Liquor", FieldIndex("IGG_C"), nullptr},
      {"NotInMap", "Alter = AGE\n", "Age", std::nullopt, nullptr},
      {"TwoLabNamesOneField", "Alb-L = ALB_C\nAlbumin Liquor = ALB_C\n", "Alb-L",
       FieldIndex("ALB_C"), nullptr},
      {"UnknownField", "Alter = AGE\nAlb = ALBUMEN\n", "", std::nullopt,
       "map.txt line 2: 'ALBUMEN'"},
      {"NoLabName", " = ALB_C\n", "", std::nullopt, "map.txt line 1: the lab's column name"},
      {"Twice", "Alter = AGE\nalter = -\n", "", std::nullopt, "line 2: the lab's column 'alter'"},
      {"CsvThreeCells", "a;ALB_C;x\n", "", std::nullopt, "line 1: expected two cells"},
      {"MixedForms", "a = ALB_C\nb;ALB_S\n", "", std::nullopt, "line 2: expected 'LAB NAME"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<ColumnMap> map = ColumnMap::Parse(c.text, "map.txt");
    if (c.error) {
      ASSERT_FALSE(map.ok());
      EXPECT_NE(map.error().message.find(c.error), std::string::npos) << map.error().message;
      continue;
    }
    ASSERT_TRUE(map.ok()) << map.error().message;
    // Find returns nullopt for a lab name the map lacks and kIgnoredColumn for one mapped to "-".
    EXPECT_EQ(map.value().Find(c.lab), c.want);
  }
}

// A header name that is already a field name ("Name" for NAME) is taken even without a map entry.
// The trailing ';' adds a nameless last column, which is ignored.
TEST(CaseCsvReader, ReadsALabExportThroughAMap) {
  Result<ColumnMap> map = ColumnMap::Parse(
      "Auftrag = -\nAlbumin Liquor = ALB_C\nAlbumin Serum = ALB_S\nGeb.-Datum = Geburtsdatum\n",
      "map.txt");
  ASSERT_TRUE(map.ok());
  std::istringstream in(
      "\xEF\xBB\xBF"
      "Auftrag;Name;Albumin Liquor;Albumin Serum;Geb.-Datum;\r\n"
      "4711;\"M\xC3\xBCller; Hans\";312,5;41,2;03.12.1961;\r\n"
      "4712;Schmidt;4.8;40;;\r\n");
  CaseCsvReader reader(in, {.dialect = {}, .map = &map.value()});
  // ReadHeader sees ';' as the separator and settles on a comma decimal, so the first row's
  // "312,5" parses. The second row's "4.8" is then an error.
  ASSERT_TRUE(reader.ReadHeader().ok());
  EXPECT_EQ(reader.dialect().separator, ';');
  EXPECT_EQ(reader.dialect().decimal, ',');
  // The order number and the nameless last column are not read.
  EXPECT_EQ(
      reader.columns(),
      (std::vector<std::size_t>{kIgnoredColumn, FieldIndex("NAME"), FieldIndex("ALB_C"),
                                FieldIndex("ALB_S"), FieldIndex("Geburtsdatum"), kIgnoredColumn}));
  Record r;
  std::string error;
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase) << error;
  EXPECT_EQ(r.Text("NAME"), "M\xC3\xBCller; Hans");
  EXPECT_EQ(r.Float("ALB_C"), 312.5);
  EXPECT_EQ(r.Float("ALB_S"), 41.2);
  EXPECT_EQ(r.DateValue(FieldIndex("Geburtsdatum")), (Date{1961, 12, 3}));
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kError);
  // The message names the lab's column beside the field.
  EXPECT_NE(error.find("line 3, column 3 (ALB_C, 'Albumin Liquor'): '4.8' is not a number"),
            std::string::npos)
      << error;
}

TEST(CaseCsvReader, GivenDialectOverridesTheHeader) {
  // A header of one column shows no separator; the given one is used.
  std::istringstream in("ALB_C\n4,8\n");
  // '\0' leaves a part of the dialect to be detected. Here the given ';' is used, and a comma
  // decimal follows from it, so "4,8" reads as 4.8.
  CaseCsvReader reader(in, {.dialect = {.separator = ';', .decimal = '\0'}});
  ASSERT_TRUE(reader.ReadHeader().ok());
  EXPECT_EQ(reader.dialect().decimal, ',');
  Record r;
  std::string error;
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase) << error;
  EXPECT_EQ(r.Float("ALB_C"), 4.8);

  std::istringstream tabs("ALB_C\tALB_S\n4,8\t40\n");
  // A detected tab separator works with a given comma decimal.
  CaseCsvReader tab_reader(tabs, {.dialect = {.separator = '\0', .decimal = ','}});
  ASSERT_TRUE(tab_reader.ReadHeader().ok());
  EXPECT_EQ(tab_reader.dialect().separator, '\t');
  ASSERT_EQ(tab_reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase) << error;
  EXPECT_EQ(r.Float("ALB_C"), 4.8);
}

// Under stored rules, a quoted "" in a text column is an empty text, distinct from null, while an
// unquoted empty cell is null.
TEST(CaseCsvReader, StoredRulesKeepEmptyTextsApartFromEmptyFields) {
  std::istringstream in("NAME,BEM_1,ALB_C\n\"\",,\"\"\n");
  CaseCsvReader reader(in, {.dialect = {}, .map = nullptr, .rules = CellRules::kStored});
  ASSERT_TRUE(reader.ReadHeader().ok());
  Record r;
  std::string error;
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase) << error;
  EXPECT_FALSE(r.IsNull(FieldIndex("NAME")));
  EXPECT_TRUE(r.IsNull(FieldIndex("BEM_1")));
  EXPECT_TRUE(r.IsNull(FieldIndex("ALB_C")));  // "" is no number: empty
}

// Lines run 1 for the header, 2 for first, 3 blank (skipped with no result), 4 for bad, 5 for
// short and 6–7 for the quoted break. "alb_c" matches ALB_C regardless of case.
TEST(CaseCsvReader, ReportsLineAndColumnAndGoesOn) {
  std::istringstream in(
      "\xEF\xBB\xBF"
      "Name,alb_c,ALB_S\r\n"
      "first,220,45\r\n"
      "\r\n"
      "bad,-5,45\r\n"
      "short,1\r\n"
      "\"multi\nline\",350,40\r\n");
  CaseCsvReader reader(in);
  ASSERT_TRUE(reader.ReadHeader().ok());
  Record r;
  std::string error;
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase);
  EXPECT_EQ(r.Text("NAME"), "first");
  EXPECT_EQ(r.Float("ALB_C"), 220);
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kError);
  EXPECT_NE(error.find("line 4, column 2 (ALB_C)"), std::string::npos) << error;
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kError);
  // A row with fewer cells than the header is reported by line alone, with no column.
  EXPECT_NE(error.find("line 5"), std::string::npos) << error;
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase);
  EXPECT_EQ(r.Text("NAME"), "multi\nline");
  EXPECT_EQ(reader.line(), 6u);
  EXPECT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kEnd);
}

// The BOM \xFF\xFE marks UTF-16, which is refused by name. A header holding ',' and ';' outside
// quotes is refused, because the split at ',' may be wrong.
TEST(CaseCsvReader, RejectsBadHeaders) {
  struct Case {
    const char* header;
    const char* says;
  };
  const Case kCases[] = {
      {"", "the input is empty"},
      {"ALB_C,WHAT", "unknown column 'WHAT'"},
      {"ALB_C,alb_c", "like column 1"},
      {"\xFF\xFE"
       "A",
       "UTF-16"},
      // Windows-1252 text: the umlaut of "Gesamteiweiß" is no UTF-8.
      {"Gesamteiwei\xDF", "not UTF-8"},
      {"Albumin, Liquor;Alter", "holds ',' and ';' and was split at ','"},
  };
  for (const Case& c : kCases) {
    std::istringstream in(c.header);
    CaseCsvReader reader(in);
    Status s = reader.ReadHeader();
    ASSERT_FALSE(s.ok()) << c.header;
    EXPECT_NE(s.error().message.find(c.says), std::string::npos) << s.error().message;
  }
  // Header errors carry the line and 1-based column and quote the offending name.
  std::istringstream in("ALB_C,WHAT\n");
  CaseCsvReader reader(in);
  Status s = reader.ReadHeader();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("line 1, column 2"), std::string::npos);
  EXPECT_NE(s.error().message.find("WHAT"), std::string::npos);
}

// Reads all of `input` with `options` (notes into `notes`): the names of the cases read, in
// order, and the errors.
struct ReadAll {
  // False when ReadHeader failed; in that case only header_error is filled and the vectors stay
  // empty.
  bool header_ok = false;
  std::string header_error;
  std::vector<std::string> names;
  std::vector<std::string> errors;
  // Holds reader.line() after each case, so it parallels names rather than errors.
  std::vector<std::size_t> lines;  // of each case
};
ReadAll ReadEverything(const std::string& input, CsvReadOptions options = {}) {
  std::istringstream in(input);
  CaseCsvReader reader(in, options);
  ReadAll all;
  if (Status s = reader.ReadHeader(); !s.ok()) {
    all.header_error = s.error().message;
    return all;
  }
  all.header_ok = true;
  Record r;
  std::string error;
  // kError does not end the loop: reading continues after a bad row until kEnd.
  for (;;) {
    const CaseCsvReader::Next next = reader.ReadCase(&r, &error);
    if (next == CaseCsvReader::Next::kEnd) break;
    if (next == CaseCsvReader::Next::kError) {
      all.errors.push_back(error);
    } else {
      all.names.emplace_back(r.Text("NAME"));
      all.lines.push_back(reader.line());
    }
  }
  return all;
}

// A thousand rows, with `bad` in place of row 3's name cell.
std::string ThousandRows(const std::string& bad) {
  std::string csv = "NAME,ALB_C\n";
  for (int i = 1; i <= 1000; ++i) csv += (i == 3 ? bad : "case" + std::to_string(i)) + ",220\n";
  return csv;
}

// One stray quote costs its row at most, never the rest of the file.
TEST(CaseCsvReader, StrayQuoteCostsOneRow) {
  // The counts are of successful cases and of reported rows; first_error is matched against the
  // first error only.
  struct Case {
    const char* name;
    std::string input;
    std::size_t cases;        // read
    std::size_t errors;       // rows reported
    const char* first_error;  // part of it, or nullptr
  };
  // With the unclosed quote, the reader reaches the end of the input, reports row 3 and rereads
  // the following lines, giving 999 cases.
  const Case kCases[] = {
      // An unbalanced quote opening row 3's first cell: row 3 is reported (it opens on line 4),
      // the lines after it are read again as rows of their own.
      {"UnclosedQuoteOnRow3", ThousandRows("\"case3"), 999, 1,
       "line 4: a quoted cell opens on this line and is not closed before the end of the input"},
      // Inside an unquoted cell a quote is an ordinary character.
      {"QuoteInsideACell", ThousandRows("22\"0"), 1000, 0, nullptr},
      {"QuoteInsideANumber", "NAME,ALB_C\na,22\"0\nb,1\nc,2\n", 2, 1,
       "line 2, column 2 (ALB_C): '22\"0' is not a number"},
      // A quoted cell may hold line breaks; a long run of lines without its closing quote is
      // given up after the limit, and what follows is read again.
      {"QuotedLineBreaksStillRead", "NAME,ALB_C\n\"two\nlines\",1\nb,2\n", 2, 0, nullptr},
      {"OpenPastTheLimit",
       "NAME,ALB_C\n\"open,1\n" + std::string(kQuotedSpanLimit, 'x') + "\nb,2\n\"closed\",3\n", 2,
       2, "line 2: a quoted cell opens on this line and is not closed within 64 KB"},
      {"TextAfterClosingQuote", "NAME,ALB_C\n\"a\"b,1\nc,2\n", 1, 1,
       "line 2: text follows the closing quote"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadAll all = ReadEverything(c.input);
    ASSERT_TRUE(all.header_ok) << all.header_error;
    EXPECT_EQ(all.names.size(), c.cases);
    ASSERT_EQ(all.errors.size(), c.errors);
    if (c.first_error) {
      EXPECT_NE(all.errors[0].find(c.first_error), std::string::npos) << all.errors[0];
    }
  }
  // The rows after the unclosed quote keep their line numbers.
  const ReadAll all = ReadEverything(ThousandRows("\"case3"));
  ASSERT_GE(all.names.size(), 3u);
  EXPECT_EQ(all.names[2], "case4");
  EXPECT_EQ(all.lines[2], 5u);
}

TEST(CaseCsvReader, LineEndsAndBlankLinesBeforeTheHeader) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> names;
    std::vector<std::size_t> lines;
    const char* note;  // part of the notes, or ""
  };
  // CR alone ends a line as LF and CRLF do, and a final line without an end is still read.
  const Case kCases[] = {
      {"CrOnly", "NAME,ALB_C\ra,1\rb,2\r", {"a", "b"}, {2, 3}, ""},
      {"CrOnlyNoFinalEnd", "NAME,ALB_C\ra,1\rb,2", {"a", "b"}, {2, 3}, ""},
      {"CrLf", "NAME,ALB_C\r\na,1\r\nb,2\r\n", {"a", "b"}, {2, 3}, ""},
      // Line ends inside a quoted cell are kept as written, so an export reads back whole.
      {"CrQuotedBreak", "NAME,ALB_C\r\"x\ry\",1\r", {"x\ry"}, {2}, ""},
      {"CrLfQuotedBreak", "NAME,ALB_C\n\"x\r\ny\",1\n", {"x\r\ny"}, {2}, ""},
      {"LfQuotedBreakInCrLfFile", "NAME,ALB_C\r\n\"x\ny\",1\r\n", {"x\ny"}, {2}, ""},
      {"BlankFirstLine",
       "\nNAME,ALB_C\na,1\n",
       {"a"},
       {3},
       "line 1 is blank and skipped; the header row is line 2"},
      {"BlanksWithBom",
       "\xEF\xBB\xBF \r\n\t\r\nNAME,ALB_C\r\na,1\r\n",
       {"a"},
       {4},
       "lines 1 to 2 are blank and skipped; the header row is line 3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ostringstream notes;
    CsvReadOptions options;
    options.notes = &notes;
    const ReadAll all = ReadEverything(c.input, options);
    ASSERT_TRUE(all.header_ok) << all.header_error;
    // errors[0] is read only when the expectation fails, so only when errors is not empty.
    EXPECT_TRUE(all.errors.empty()) << all.errors[0];
    EXPECT_EQ(all.names, c.names);
    EXPECT_EQ(all.lines, c.lines);
    // An empty note is found at position 0 of any text, so the cases with "" do not check the
    // notes.
    EXPECT_NE(notes.str().find(c.note), std::string::npos) << notes.str();
  }
  // An input with only blank lines has no header, and ReadHeader fails.
  const ReadAll blank = ReadEverything("\n \n");
  EXPECT_NE(blank.header_error.find("only blank lines"), std::string::npos) << blank.header_error;
}

// With notes, a '<' value is read as not measured (null), and a note with its line and column is
// written.
TEST(CaseCsvReader, BelowDetectionLimitIsNotMeasuredWithANote) {
  const std::string input = "NAME;ALB_C;ALB_S;IGG_C\nA;220;45;<0,5\nB;<0.5;45;12\nC;x;45;<1\n";
  std::ostringstream notes;
  CsvReadOptions options;
  options.notes = &notes;
  std::istringstream in(input);
  CaseCsvReader reader(in, options);
  ASSERT_TRUE(reader.ReadHeader().ok());
  Record r;
  std::string error;
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase) << error;
  EXPECT_TRUE(r.IsNull(FieldIndex("IGG_C")));
  EXPECT_EQ(r.Float("ALB_C"), 220);
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase) << error;
  EXPECT_TRUE(r.IsNull(FieldIndex("ALB_C")));
  // A row rejected for another cell gets its error, not a note.
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kError);
  EXPECT_EQ(notes.str(),
            "line 2, column 4 (IGG_C): '<0,5' is below the detection limit; read as not measured "
            "(empty)\n"
            "line 3, column 2 (ALB_C): '<0.5' is below the detection limit; read as not measured "
            "(empty)\n");

  // Without a place for notes the value is not dropped unseen: the row is rejected.
  const ReadAll strict = ReadEverything(input);
  EXPECT_TRUE(strict.names.empty());
  ASSERT_EQ(strict.errors.size(), 3u);
  // The error says "a detection limit" where the note says "the detection limit".
  EXPECT_NE(strict.errors[0].find("'<0,5' is below a detection limit"), std::string::npos);
  // Archive rows are stored values: never read as empty.
  CsvReadOptions stored;
  stored.rules = CellRules::kStored;
  stored.notes = &notes;
  // Stored rules refuse '<' values even when notes are given, so every row fails.
  EXPECT_EQ(ReadEverything(input, stored).errors.size(), 3u);
}

TEST(CaseCsvReader, MessagesHelpWithTheDialectAndStayShort) {
  struct Case {
    const char* name;
    std::string input;
    std::string says;
  };
  // With options_in_hints, a row whose cell count does not match the header gets a hint to try
  // --sep with the separator it seems to use.
  const Case kCases[] = {
      {"SemicolonRows", "NAME,AGE,ALB_C,ALB_S\nA;40;220;45\n",
       "line 2: 1 cell, but the header has 4 columns; row skipped (is the separator ';'? try --sep "
       "';')"},
      {"TabRows", "NAME;AGE;ALB_C\nA\t40\t220\n", "(is the separator tab? try --sep tab)"},
      {"PlainMismatch", "NAME,AGE\nA,40,1\n",
       "line 2: 3 cells, but the header has 2 columns; row skipped\n"},
      {"HugeCell", "NAME,ALB_C\na," + std::string(10'000'000, '9') + "x\n",
       "(ALB_C): '" + std::string(40, '9') + "...' (10000001 bytes) is not a number"},
      {"NulInCell",
       std::string("NAME,ALB_C\na,4\0"
                   "5\n",
                   17),
       "'4\\05' is not a number"},
  };
  CsvReadOptions with_options;
  with_options.options_in_hints = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadAll all = ReadEverything(c.input, with_options);
    ASSERT_TRUE(all.header_ok) << all.header_error;
    ASSERT_EQ(all.errors.size(), 1u);
    // The appended "\n" lets the PlainMismatch case prove that nothing, and so no hint, follows
    // "row skipped".
    EXPECT_NE((all.errors[0] + "\n").find(c.says), std::string::npos)
        << all.errors[0].substr(0, 300);
    // A huge cell is quoted as its first 40 bytes, "..." and its byte count, which keeps the
    // message under 200 bytes.
    EXPECT_LT(all.errors[0].size(), 200u);
  }
}

// n commas make n + 1 columns, so kMaxColumns - 1 commas reach the limit exactly, and one more
// comma exceeds it with 10001 columns. The duplicate 5000 commas later is reported at column 5001.
TEST(CaseCsvReader, HeaderColumnsAreCheckedInOnePass) {
  struct Case {
    const char* name;
    std::string header;
    const char* says;  // nullptr: accepted
  };
  const Case kCases[] = {
      {"ManyNamelessColumns", std::string(kMaxColumns - 1, ','), nullptr},
      {"TooManyColumns", std::string(kMaxColumns, ','),
       "the header row has 10001 columns, more than the 10000"},
      {"MillionColumns", std::string(999'999, ','), "1000000 columns"},
      {"SecondColumnOfAFieldFarOn", "ALB_C" + std::string(5000, ',') + "alb_c",
       "line 1, column 5001: column 'alb_c' is field ALB_C, like column 1 ('ALB_C')"},
      {"LongUnknownNameIsCut", "ALB_C," + std::string(100'000, 'Q'), "...' (100000 bytes)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadAll all = ReadEverything(c.header + "\n");
    if (!c.says) {
      EXPECT_TRUE(all.header_ok) << all.header_error;
      continue;
    }
    ASSERT_FALSE(all.header_ok);
    EXPECT_NE(all.header_error.find(c.says), std::string::npos) << all.header_error.substr(0, 300);
    // Even for a million columns or a 100000-byte name, the header error stays under 300 bytes.
    EXPECT_LT(all.header_error.size(), 300u);
  }
  // A command without the options is not told to use them.
  CsvReadOptions with_options;
  with_options.options_in_hints = true;
  EXPECT_NE(ReadEverything("ALB_C,Albumin Liquor\n", with_options).header_error.find("--map FILE"),
            std::string::npos);
  // Without options_in_hints, no command-line option is named in the message.
  EXPECT_EQ(ReadEverything("ALB_C,Albumin Liquor\n").header_error.find("--map"), std::string::npos);
  const ReadAll rows = ReadEverything("NAME,AGE\nA;40\n");
  ASSERT_EQ(rows.errors.size(), 1u);
  // Without options_in_hints, the separator question is still asked, just without "try --sep".
  EXPECT_NE(rows.errors[0].find("(is the separator ';'?)"), std::string::npos) << rows.errors[0];
}

// FormatNumber must write text that strtod turns back into the identical double, including the
// smallest subnormal 5e-324. For 4.8 that text is the short "4.8".
TEST(Output, NumbersRoundTripExactly) {
  for (double v : {4.8, 0.1 + 0.2, 2.8 / 2.1, 1e300, 5e-324, 0.0, 100.0}) {
    const std::string text = FormatNumber(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
  EXPECT_EQ(FormatNumber(4.8), "4.8");
}

TEST(Output, TextsAreQuotedAsEachFormatNeeds) {
  EXPECT_EQ(CsvCell("plain"), "plain");
  EXPECT_EQ(CsvCell("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvCell("say \"x\""), "\"say \"\"x\"\"\"");
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  EXPECT_EQ(JsonString("M\xC3\xBCller"), "\"M\xC3\xBCller\"");
  EXPECT_EQ(JsonString("bad\xFF"), "\"bad\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace vantora
