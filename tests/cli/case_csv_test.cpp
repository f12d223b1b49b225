#include "cli/case_csv.h"

#include <gtest/gtest.h>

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
  for (const char* header : {"", "ALB_C,WHAT", "ALB_C,alb_c"}) {
    std::istringstream in(header);
    CaseCsvReader reader(in);
    Status s = reader.ReadHeader();
    EXPECT_FALSE(s.ok()) << header;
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
