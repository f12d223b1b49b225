#include "cli/case_csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace vantora {
namespace {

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
  std::vector<std::string> cells;
  for (const Case& c : kCases) {
    ASSERT_TRUE(SplitCsvRecord(c.text, ',', &cells)) << c.text;
    EXPECT_EQ(cells, c.cells) << c.text;
  }
  EXPECT_FALSE(SplitCsvRecord("\"open,1", ',', &cells));
  EXPECT_FALSE(SplitCsvRecord("\"a\"b,1", ',', &cells));
}

TEST(ParseCell, AcceptsUsableValuesOnly) {
  struct Case {
    const char* field;
    const char* cell;
    bool ok;
  };
  constexpr Case kCases[] = {
      {"ALB_C", "220", true},
      {"ALB_C", " 4.5 ", true},
      {"ALB_C", "1e3", true},
      {"ALB_C", "+3", true},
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
    Result<FieldValue> v = ParseCell(*FindField(c.field), c.cell);
    EXPECT_EQ(v.ok(), c.ok) << c.field << " '" << c.cell << "'";
  }
  Result<FieldValue> empty = ParseCell(FieldIndex("ALB_C"), "  ");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(empty.value()));
}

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
  ASSERT_TRUE(SplitCsvRecord("x\t\t\"q\"\t", '\t', &cells, &quoted));
  EXPECT_EQ(cells, (std::vector<std::string>{"x", "", "q", ""}));
  EXPECT_EQ(quoted, (std::vector<bool>{false, false, true, false}));
}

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
      {"StoredAgeAbove120", "AGE", "130", kStored, std::int32_t{130}, true},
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
      EXPECT_EQ(v.value(), c.want);
    }
  }
  // A stored negative zero keeps its sign, so the archive gets back the same bits.
  Result<FieldValue> zero = ParseCell(FieldIndex("ALB_Q"), "-0", kStored);
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(std::signbit(std::get<double>(zero.value())));
}

TEST(ColumnMap, ReadsBothFormsAndNamesBadLines) {
  struct Case {
    const char* name;
    const char* text;
    const char* lab;
    std::optional<std::size_t> want;
    const char* error;  // part of the message, or nullptr for a good map
  };
  const Case kCases[] = {
      {"Equals", "# comment\n\nAlbumin Liquor (mg/l) = ALB_C\r\nAlter=age\n",
       "albumin liquor (MG/L)", FieldIndex("ALB_C"), nullptr},
      {"EqualsIgnore", "Auftragsnummer = -\n", " Auftragsnummer ", kIgnoredColumn, nullptr},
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
    EXPECT_EQ(map.value().Find(c.lab), c.want);
  }
}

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
  CaseCsvReader reader(in, {.dialect = {.separator = ';', .decimal = '\0'}});
  ASSERT_TRUE(reader.ReadHeader().ok());
  EXPECT_EQ(reader.dialect().decimal, ',');
  Record r;
  std::string error;
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase) << error;
  EXPECT_EQ(r.Float("ALB_C"), 4.8);

  std::istringstream tabs("ALB_C\tALB_S\n4,8\t40\n");
  CaseCsvReader tab_reader(tabs, {.dialect = {.separator = '\0', .decimal = ','}});
  ASSERT_TRUE(tab_reader.ReadHeader().ok());
  EXPECT_EQ(tab_reader.dialect().separator, '\t');
  ASSERT_EQ(tab_reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase) << error;
  EXPECT_EQ(r.Float("ALB_C"), 4.8);
}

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
  EXPECT_NE(error.find("line 5"), std::string::npos) << error;
  ASSERT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kCase);
  EXPECT_EQ(r.Text("NAME"), "multi\nline");
  EXPECT_EQ(reader.line(), 6u);
  EXPECT_EQ(reader.ReadCase(&r, &error), CaseCsvReader::Next::kEnd);
}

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
  std::istringstream in("ALB_C,WHAT\n");
  CaseCsvReader reader(in);
  Status s = reader.ReadHeader();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("line 1, column 2"), std::string::npos);
  EXPECT_NE(s.error().message.find("WHAT"), std::string::npos);
}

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
