// vantora-cli eval from the outside: input file in, output and exit status out.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/field_table.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace {

using vantora::test_support::CliRun;
using vantora::test_support::CliRunner;
using vantora::test_support::TempDir;
using vantora::test_support::WriteBytes;

// Each test gets its own TempDir, so in.csv and any map or settings file written by one test never
// reach another. Tests that call Eval several times see only the latest input, because in.csv is
// rewritten each time.
class EvalCommand : public testing::Test {
 protected:
  // This is the working folder of every run, so relative names such as in.csv and map.txt resolve
  // here.
  TempDir dir_;

  // Runs `vantora-cli eval OPTIONS in.csv` in the temp folder, with `input` as in.csv.
  CliRun Eval(const std::string& input, const std::string& options = "") {
    // Written as raw bytes, so CR, NUL and non-ASCII bytes reach the program exactly as given.
    WriteBytes(dir_ / "in.csv", input);
    // Options come before the file name. An option that lacks its value therefore takes "in.csv"
    // as that value, as the NotNameEqualsValue case relies on. With no options the string just
    // holds two spaces.
    return CliRunner(dir_.path(), VANTORA_CLI).Run("eval " + options + " in.csv");
  }
};

// Splits on '\n' only, so a CR stays at the end of its line. getline yields no empty piece after a
// final newline, so "a\nb\n" gives two lines and "" gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits on ',' with no quote handling, so it fits only the program's CSV output, whose cells
// these tests never quote.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  // getline reports no empty field after a trailing ','. "a,b," would give {"a","b"} from the
  // loop, and this adds the third, empty cell, so a row ending in an empty column keeps its full
  // width.
  if (!line.empty() && line.back() == ',') cells.push_back("");
  return cells;
}

// Mixed-case header names such as name, alb_c and measles_qspec must be read as the field names.
TEST_F(EvalCommand, TypicalCaseAsCsv) {
  CliRun r = Eval("name,age,alb_c,alb_s,igg_c,igg_s,measles_qspec\nX,45,220,45,25,12,2.8\n");
  ASSERT_EQ(r.exit, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::string> head = Cells(lines[0]), row = Cells(lines[1]);
  // The field columns come first and in table order, so FieldIndex addresses both head and row.
  // The three added columns start at index kFieldCount.
  ASSERT_EQ(head.size(), vantora::kFieldCount + 3);  // ALB_AGE_LIMIT, ALB_Q_ELEVATED, IGG_INDEX
  ASSERT_EQ(row.size(), vantora::kFieldCount + 3);
  EXPECT_EQ(head[0], "CSF_ITEM_ID");
  EXPECT_EQ(head[vantora::kFieldCount], "ALB_AGE_LIMIT");
  EXPECT_EQ(row[vantora::FieldIndex("ALB_Q")], "4.8");
  EXPECT_EQ(row[vantora::FieldIndex("IGG_Q")], "2.1");
  EXPECT_EQ(row[vantora::FieldIndex("MEASLES_n")], "true");
  // No rubella value was given, so the cell is empty rather than "0".
  EXPECT_EQ(row[vantora::FieldIndex("RUBELLA_AI")], "");
  // MEASLES_AI must equal exactly 2.8 / 2.1, which is the QSpec over the IgG quotient as printed
  // (2.1), not over 25/12 unrounded.
  EXPECT_EQ(std::stod(row[vantora::FieldIndex("MEASLES_AI")]), 2.8 / 2.1);
  // Age 45 under the default albumin rule 4 + age/15 gives 4 + 3 = 7. ALB_Q 4.8 lies below it, so
  // ALB_Q_ELEVATED is false.
  EXPECT_EQ(row[vantora::kFieldCount], "7");
  EXPECT_EQ(row[vantora::kFieldCount + 1], "false");
}

// The second data row is all empty, yet it is still evaluated as a case rather than skipped. This
// is why two JSON lines are expected.
TEST_F(EvalCommand, JsonLinesWithNullsAndBooleans) {
  CliRun r = Eval("AGE,ALB_C,ALB_S\n3,220,45\n,,\n", "--json");
  ASSERT_EQ(r.exit, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  // The trailing comma in the pattern makes sure the whole value is 4.8 and another key follows.
  EXPECT_NE(lines[0].find("\"ALB_Q\":4.8,"), std::string::npos);
  // Age 3 gets limit 4, and ALB_Q 4.8 lies above it, hence true. The closing '}' shows that these
  // three keys end the object. With no IgG values IGG_INDEX is null.
  EXPECT_NE(lines[0].find("\"ALB_AGE_LIMIT\":4,\"ALB_Q_ELEVATED\":true,\"IGG_INDEX\":null}"),
            std::string::npos);
  EXPECT_NE(lines[1].find("\"AGE\":null"), std::string::npos);
  // A case without age gets limit 8.
  EXPECT_NE(lines[1].find("\"ALB_AGE_LIMIT\":8,\"ALB_Q_ELEVATED\":false,\"IGG_INDEX\":null}"),
            std::string::npos);
}

TEST_F(EvalCommand, BadRowsAreReportedAndSkipped) {
  CliRun r = Eval("ALB_C,ALB_S,AGE\n220,45,40\n220,nan,40\n1,2\n350,40,121\n350,40,50\n");
  // One rejected row is enough for exit status 2, even though good rows are still written.
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(Lines(r.out).size(), 3u);  // header and the two good rows
  EXPECT_NE(r.err.find("line 3, column 2 (ALB_S)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 5, column 3 (AGE)"), std::string::npos) << r.err;
}

// An unknown header name stops the run before the header line is printed, so stdout is entirely
// empty.
TEST_F(EvalCommand, UnknownColumnStopsBeforeAnyOutput) {
  CliRun r = Eval("ALB_C,ALBUMEN\n1,2\n");
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("column 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ALBUMEN"), std::string::npos) << r.err;
}

// The summary is the last stderr line in every outcome and uses singular words for a count of 1. A
// header with no rows gives 0 cases and exit 0.
TEST_F(EvalCommand, SummaryLineComesLast) {
  struct Case {
    const char* name;
    const char* input;
    int status;
    const char* last_line;
  };
  const Case kCases[] = {
      {"AllGood", "ALB_C,ALB_S\n220,45\n350,40\n", 0, "2 cases evaluated, 0 rows rejected"},
      {"OneEach", "ALB_C,ALB_S\n220,45\n-1,40\n", 2, "1 case evaluated, 1 row rejected"},
      {"HeaderOnly", "ALB_C,ALB_S\n", 0, "0 cases evaluated, 0 rows rejected"},
  };
  // All cases share one loop, so SCOPED_TRACE puts the case name into each failure message.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CliRun r = Eval(c.input);
    EXPECT_EQ(r.exit, c.status);
    std::vector<std::string> err = Lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), std::string("vantora-cli eval: ") + c.last_line);
  }
}

// A lab export as a German laboratory system writes it: BOM, CR LF, ';' and decimal commas,
// its own column names, a quoted name holding ';', dates DD.MM.YYYY, an order number column.
constexpr char kLabExport[] =
    "\xEF\xBB\xBF"
    "Auftragsnummer;Name;Geburtsdatum;Alter;Albumin Liquor (mg/l);Albumin Serum (g/l);"
    "IgG Liquor (mg/l);IgG Serum (g/l);Masern AI\r\n"
    "4711;\"M\xC3\xBCller; Hans\";03.12.1961;62;312,5;41,2;48,3;11,9;2,8\r\n"
    "4712;Schmidt;;54;220;45;25;12;\r\n"
    "4713;Kurz;;44;1.234,5;45;25;12;\r\n";
// "= -" drops the order-number column. Because lab.out must equal the output of an input without
// that column, no trace of it may reach the output. Name and Geburtsdatum are not mapped and must
// still be read as in the program's own dialect.
constexpr char kLabMap[] =
    "# our lab system\n"
    "Auftragsnummer = -\n"
    "Albumin Liquor (mg/l) = ALB_C\n"
    "Albumin Serum (g/l) = ALB_S\n"
    "IgG Liquor (mg/l) = IGG_C\n"
    "IgG Serum (g/l) = IGG_S\n"
    "Alter = AGE\n"
    "Masern AI = MEASLES_QSpec\n";

TEST_F(EvalCommand, LabExportThroughAMapGivesTheSameRowsAsFieldNames) {
  WriteBytes(dir_ / "map.txt", kLabMap);
  CliRun lab = Eval(kLabExport, "--map " + (dir_ / "map.txt").string());
  EXPECT_EQ(lab.exit, 2);
  // The message names both the field and the column's own name from the export, and it quotes the
  // cell as written.
  EXPECT_NE(lab.err.find("line 4, column 5 (ALB_C, 'Albumin Liquor (mg/l)'): '1.234,5'"),
            std::string::npos)
      << lab.err;
  EXPECT_NE(lab.err.find("2 cases evaluated, 1 row rejected"), std::string::npos) << lab.err;

  // The same cases in our own dialect must give the same output, byte for byte.
  CliRun own = Eval(
      "NAME,Geburtsdatum,AGE,ALB_C,ALB_S,IGG_C,IGG_S,MEASLES_QSpec\n"
      "\"M\xC3\xBCller; Hans\",1961-12-03,62,312.5,41.2,48.3,11.9,2.8\n"
      "Schmidt,,54,220,45,25,12,\n");
  EXPECT_EQ(own.exit, 0) << own.err;
  // Byte-for-byte equality shows three things: the mapping, the decimal commas and DD.MM.YYYY
  // dates read like points and ISO dates, and the ';' inside the quoted name stays part of the
  // name. The rejected row adds nothing to stdout.
  EXPECT_EQ(lab.out, own.out);
  std::vector<std::string> rows = Lines(lab.out);
  ASSERT_EQ(rows.size(), 3u);
  // ALB_C, ALB_S and ALB_Q sit next to each other in this order. The decimal commas come out as
  // points.
  EXPECT_NE(rows[1].find("312.5,41.2,7.5,"), std::string::npos) << rows[1];
}

TEST_F(EvalCommand, DialectOptions) {
  struct Case {
    const char* name;
    const char* input;
    const char* options;
    int status;
    const char* alb_q;  // ALB_Q of the one row, or what stderr says
  };
  // "Detected" finds ';' with no option at all. "SepGiven" has only ALB_C, so ALB_Q stays empty.
  // The "--sep=';'" form must work like "--sep ';'".
  const Case kCases[] = {
      {"Detected", "ALB_C;ALB_S\n220;45\n", "", 0, "4.8"},
      {"SepGiven", "ALB_C\n220\n", "--sep ';'", 0, ""},
      {"DecimalComma", "ALB_C;ALB_S\n220,0;45\n", "--sep=';' --decimal comma", 0, "4.8"},
      {"DecimalPointWithSemicolon", "ALB_C;ALB_S\n220.0;45\n", "--decimal point", 0, "4.8"},
      {"Tab", "ALB_C\tALB_S\n220\t45\n", "--sep tab", 0, "4.8"},
      {"BadSep", "ALB_C\n1\n", "--sep '|'", 1, "--sep takes"},
      {"BadDecimal", "ALB_C\n1\n", "--decimal dot", 1, "--decimal takes"},
      {"MissingMap", "ALB_C\n1\n", "--map /nonexistent/map.txt", 1, "cannot open the column map"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CliRun r = Eval(c.input, c.options);
    EXPECT_EQ(r.exit, c.status) << r.err;
    // Status 1 marks a refused option, and no row is written. For these cases alb_q holds the text
    // that stderr must contain.
    if (c.status == 1) {
      EXPECT_NE(r.err.find(c.alb_q), std::string::npos) << r.err;
      continue;
    }
    std::vector<std::string> rows = Lines(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.err;
    // Cells always splits on ',', so every case also checks that the output stays comma-separated
    // whatever separator the input used.
    EXPECT_EQ(Cells(rows[1])[vantora::FieldIndex("ALB_Q")], c.alb_q);
  }
}

// What the command says about input it cannot take as it is, and what it still evaluates.
TEST_F(EvalCommand, DamagedInputCostsOnlyItsRows) {
  std::string stray_quote = "NAME,ALB_C,ALB_S\n";
  // With 997 good rows after the quote, the count "999 cases evaluated" proves that the open quote
  // costs its own line only and does not swallow the rest of the file.
  for (int i = 1; i <= 1000; ++i)
    stray_quote += (i == 3 ? std::string("\"") : "") + "c" + std::to_string(i) + ",220,45\n";
  struct Case {
    const char* name;
    std::string input;
    int status;
    const char* says;     // part of standard error
    const char* summary;  // its last line
  };
  // Cases with exit 0 show warnings that leave the row in place. Cases with exit 2 reject exactly
  // one row. The AgeReplacedByTheDates case: born 1965-03-01 and punctured 2025-03-01 gives 60
  // whole years, which replaces AGE 30.
  const Case kCases[] = {
      {"StrayQuote", stray_quote, 2, "line 4: a quoted cell opens on this line and is not closed",
       "999 cases evaluated, 1 row rejected"},
      {"AboveTheMaximum", "ALB_C,ALB_S\n220,45\n100001,45\n", 2,
       "line 3, column 1 (ALB_C): '100001' is above 100000, the largest value this field holds; "
       "row skipped",
       "1 case evaluated, 1 row rejected"},
      {"TooCloseToZero", "ALB_C,ALB_S\n1e-400,45\n", 2, "'1e-400' is too close to 0",
       "0 cases evaluated, 1 row rejected"},
      {"BelowDetectionLimit", "ALB_C;ALB_S;IGG_C\n220;45;<0,5\n", 0,
       "line 2, column 3 (IGG_C): '<0,5' is below the detection limit; read as not measured",
       "1 case evaluated, 0 rows rejected"},
      {"WrongSeparator", "NAME,ALB_C,ALB_S,AGE\nA;220;45;40\n", 2,
       "1 cell, but the header has 4 columns; row skipped (is the separator ';'? try --sep ';')",
       "0 cases evaluated, 1 row rejected"},
      // Dates and an AGE that disagree are evaluated by the dates, and the user is told.
      {"AgeReplacedByTheDates", "AGE,Geburtsdatum,PUNCTURE_AT\n30,1965-03-01,2025-03-01 08:00\n", 0,
       "line 2: AGE 30 is replaced by 60, the whole years from the date of birth",
       "1 case evaluated, 0 rows rejected"},
      {"PunctureBeforeBirth", "Geburtsdatum,PUNCTURE_AT\n2025-03-02,2025-03-01 08:00\n", 0,
       "line 2: the date of birth and the puncture give no age (the puncture is before the "
       "birth, or more than 120 years after it); the case has no age",
       "1 case evaluated, 0 rows rejected"},
      // A newborn's AGE 0 reads as no age: the limit of an adult without age applies.
      {"AgeZero", "NAME,AGE,ALB_C,ALB_S\nb,0,900,40\n", 0,
       "line 2, AGE: 0 counts as no age, and the albumin limit follows none; for an infant give "
       "Geburtsdatum and PUNCTURE_AT",
       "1 case evaluated, 0 rows rejected"},
      {"BlankFirstLineCrOnly", "\rALB_C,ALB_S\r220,45\r", 0,
       "line 1 is blank and skipped; the header row is line 2",
       "1 case evaluated, 0 rows rejected"},
      {"NulInACell",
       std::string("ALB_C,ALB_S\n2\0"
                   "20,45\n",
                   20),
       2, "'2\\020' is not a number", "0 cases evaluated, 1 row rejected"},
  };
  // Each case checks the exit status, a fragment anywhere in stderr, and that the last stderr line
  // is exactly the summary.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CliRun r = Eval(c.input);
    EXPECT_EQ(r.exit, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    std::vector<std::string> err = Lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), std::string("vantora-cli eval: ") + c.summary);
  }
  // The case with a value below the detection limit is evaluated without it.
  CliRun r = Eval("ALB_C;ALB_S;IGG_C;IGG_S\n220;45;<0,5;12\n");
  // The value below the detection limit is read as not measured: IGG_C comes out empty, and the
  // rest of the case is still evaluated, as ALB_Q 4.8 shows.
  std::vector<std::string> rows = Lines(r.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Cells(rows[1])[vantora::FieldIndex("ALB_Q")], "4.8");
  EXPECT_EQ(Cells(rows[1])[vantora::FieldIndex("IGG_C")], "");
}

// Calls CliRunner directly, because Eval would write in.csv and append it to the command.
TEST_F(EvalCommand, FolderIsNoInput) {
  const CliRun r = CliRunner(dir_.path(), VANTORA_CLI).Run("eval '" + dir_.path().string() + "'");
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("cannot open '" + dir_.path().string() + "' for reading"), std::string::npos)
      << r.err;
}

TEST_F(EvalCommand, HelpDocumentsDialectsAndTheMap) {
  // Eval still writes in.csv and passes it after --help. Help must exit 0 regardless.
  CliRun r = Eval("", "--help");
  EXPECT_EQ(r.exit, 0);
  for (const char* says : {"--sep", "--decimal comma|point", "--map FILE",
                           "Albumin Liquor (mg/l) = ALB_C", "N cases evaluated, M rows"})
    EXPECT_NE(r.out.find(says), std::string::npos) << says;
}

// --- Reference rules ------------------------------------------------------------------------

// The cell of `column` in the one row of a CSV output.
std::string CellOf(const CliRun& r, const std::string& column) {
  // On a wrong line count or a missing column it returns a marker such as "<3 lines>" instead of
  // failing. EXPECT_EQ then shows the cause in its message.
  const std::vector<std::string> lines = Lines(r.out);
  if (lines.size() != 2) return "<" + std::to_string(lines.size()) + " lines>";
  const std::vector<std::string> head = Cells(lines[0]), row = Cells(lines[1]);
  // Looks the column up by header name, so it also finds the columns that --interpret adds.
  // Bounding by both sizes keeps a short row from being read past its end.
  for (std::size_t i = 0; i < head.size() && i < row.size(); ++i)
    if (head[i] == column) return row[i];
  return "<no column " + column + ">";
}

// The empty default.toml gives the program's own rules. Precedence as tested: a case's RULES cell
// over --rules, --rules over the settings file, and the settings file over the defaults.
TEST_F(EvalCommand, RulesFromTheSettingsAndTheCommandLine) {
  WriteBytes(dir_ / "lab2016.toml", "[rules]\nalbumin = \"2016\"\n");
  WriteBytes(dir_ / "default.toml", "");
  const std::string lab2016 = "--settings '" + (dir_ / "lab2016.toml").string() + "'";
  const std::string none = "--settings '" + (dir_ / "default.toml").string() + "'";
  // Age 60, QAlb 350/40 = 8.7: above 4 + 60/15 = 8, within 60/25 + 8 = 10.4 and 10.2 from 45.
  constexpr char kCase[] = "AGE,ALB_C,ALB_S\n60,350,40\n";
  struct Case {
    const char* name;
    std::string input;
    std::string options;
    const char* limit;
    const char* elevated;
    const char* rules;  // the RULES the case records
  };
  // Each recorded RULES value lists all five kinds with their "@1" suffix. A kind not chosen
  // anywhere keeps its default.
  const Case kCases[] = {
      {"Defaults", kCase, none, "8", "true",
       "albumin=1994@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1"},
      {"TheLaboratorysChoice", kCase, lab2016, "10.4", "false",
       "albumin=2016@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1"},
      {"RulesOverTheSettings", kCase, lab2016 + " --rules albumin=1993", "10.2", "false",
       "albumin=1993@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1"},
      {"SeveralItemsInOne", kCase, none + " --rules 'albumin=2016 kappa=6.6'", "10.4", "false",
       "albumin=2016@1 infant=steps@1 kappa=6.6@1 igg_index=0.7@1 ai=1.5@1"},
      {"GivenTwiceTheLastWins", kCase, none + " --rules=albumin=1993 --rules albumin=1994", "8",
       "true", "albumin=1994@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1"},
      // A case that brings its rules (an archive export) is evaluated with them.
      {"TheCasesOwnRules", "AGE,ALB_C,ALB_S,RULES\n60,350,40,albumin=1993@1\n",
       lab2016 + " --rules albumin=2016", "10.2", "false",
       "albumin=1993@1 infant=steps@1 kappa=6.1@1 igg_index=0.7@1 ai=1.5@1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CliRun r = Eval(c.input, c.options);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(CellOf(r, "ALB_AGE_LIMIT"), c.limit);
    EXPECT_EQ(CellOf(r, "ALB_Q_ELEVATED"), c.elevated);
    EXPECT_EQ(CellOf(r, "RULES"), c.rules);
  }
  // Only a rule the laboratory chose is said to be replaced; the program's defaults are not.
  EXPECT_NE(Eval(kCase, lab2016 + " --rules albumin=1993")
                .err.find("note: --rules albumin=1993 in place of the laboratory's albumin=2016."),
            std::string::npos);
  // With only program defaults in force, replacing a rule prints no note.
  EXPECT_EQ(Eval(kCase, none + " --rules albumin=1993").err.find("in place of"), std::string::npos);
}

TEST_F(EvalCommand, WrongRulesAreRefusedWithTheAllowedOnes) {
  WriteBytes(dir_ / "bad.toml", "[rules]\nkappa = \"5.8\"\n");
  struct Case {
    const char* name;
    std::string input;
    std::string options;
    int status;
    const char* says;
  };
  // Refused options and settings exit 1 before any row is read. An unknown RULES cell in a row
  // only rejects that row, with exit 2.
  const Case kCases[] = {
      {"UnknownValue", "ALB_C\n1\n", "--rules albumin=2000", 1,
       "vantora-cli eval: --rules: albumin=2000 is not a known rule; albumin takes 1994, 2016, "
       "1993. Try --help."},
      {"UnknownKind", "ALB_C\n1\n", "--rules cutoff=6.6", 1,
       "'cutoff' is no kind of rule; the kinds are albumin, infant, kappa, igg_index, ai"},
      {"NotNameEqualsValue", "ALB_C\n1\n", "--rules", 1,
       "--rules: 'in.csv' is no rule: write NAME=VALUE"},  // the file name became its value
      {"Empty", "ALB_C\n1\n", "--rules ''", 1, "--rules needs NAME=VALUE"},
      {"BadSettings", "ALB_C\n1\n", "--settings '" + (dir_ / "bad.toml").string() + "'", 1,
       "line 2, column 9: [rules] kappa=5.8 is not a known rule; kappa takes 6.1, 6.6, 12.6, 14.6"},
      {"MissingSettings", "ALB_C\n1\n", "--settings '" + (dir_ / "none.toml").string() + "'", 1,
       "does not exist"},
      {"CaseWithUnknownRules", "ALB_C,RULES\n1,kappa=5.8\n", "", 2,
       "line 2, column 2 (RULES): 'kappa=5.8' names no reference rules this program knows: "
       "kappa=5.8 is not a known rule"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CliRun r = Eval(c.input, c.options);
    EXPECT_EQ(r.exit, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Uses the empty settings file, so the default rules, including kappa 6.1, decide the verdicts
// below.
TEST_F(EvalCommand, IggIndexAndTheInterpretationColumns) {
  WriteBytes(dir_ / "default.toml", "");
  const std::string none = "--settings '" + (dir_ / "default.toml").string() + "'";
  // QAlb 220/45 = 4.8. QIgG 100/10 = 10.0 over QLim 3.31: IF 66.9 %, IgG index 10/4.8 = 2.08.
  // Qκ 5/10 mg/l x 1000 = 500.0 over QLim 16.28: IF 96.7 %, κ index 104.17, above the grey
  // zone. MEASLES 21 / QLim 3.31 reacts, RUBELLA 2 / 3.31 does not, VZV is missing: incomplete.
  const std::string full =
      "AGE,ALB_C,ALB_S,IGG_C,IGG_S,FLCK_C,FLCK_S,MEASLES_QSpec,RUBELLA_QSpec\n"
      "45,220,45,100,10,5,10,21,2\n";
  // IGA_FRACTION and IGM_FRACTION stay empty because no IgA or IgM was given. MRZ is "incomplete"
  // because VZV is missing.
  const CliRun r = Eval(full, none + " --interpret");
  ASSERT_EQ(r.exit, 0) << r.err;
  struct Column {
    const char* name;
    const char* value;
  };
  constexpr Column kColumns[] = {
      {"IGG_INDEX", "2.08"},
      {"IGG_FRACTION", "66.9"},
      {"IGA_FRACTION", ""},
      {"IGM_FRACTION", ""},
      {"FLCK_FRACTION", "96.7"},
      {"KAPPA_INDEX", "104.17"},
      {"KAPPA_VERDICT", "at_or_above_cutoff"},
      {"KAPPA_GREY_ZONE", "false"},
      {"MRZ", "incomplete"},
  };
  for (const Column& c : kColumns) EXPECT_EQ(CellOf(r, c.name), c.value) << c.name;
  // Without --interpret only the IgG index is added.
  const CliRun plain = Eval(full, none);
  // Without --interpret only IGG_INDEX appears, so CellOf must report the MRZ column as absent.
  EXPECT_EQ(CellOf(plain, "IGG_INDEX"), "2.08");
  EXPECT_EQ(CellOf(plain, "MRZ"), "<no column MRZ>");

  // Qκ 0.3/10 = 30.0 over QAlb 4.8: κ index 6.25, in the grey zone; at or above 6.1, below 6.6.
  const std::string grey = "ALB_C,ALB_S,FLCK_C,FLCK_S\n220,45,0.3,10\n";
  // Kappa index 30.0 / 4.8 = 6.25 is at or above 6.1. MRZ is empty rather than "incomplete" when
  // no virus value is given at all.
  const CliRun at61 = Eval(grey, none + " --interpret");
  EXPECT_EQ(CellOf(at61, "KAPPA_INDEX"), "6.25");
  EXPECT_EQ(CellOf(at61, "KAPPA_VERDICT"), "at_or_above_cutoff");
  EXPECT_EQ(CellOf(at61, "KAPPA_GREY_ZONE"), "true");
  EXPECT_EQ(CellOf(at61, "MRZ"), "");
  // Under kappa=6.6 the same 6.25 falls below the cutoff.
  const CliRun at66 = Eval(grey, none + " --interpret --rules kappa=6.6");
  EXPECT_EQ(CellOf(at66, "KAPPA_VERDICT"), "below_cutoff");

  // Round values keep the decimals the report prints them with; large ones stay plain.
  const CliRun round = Eval("ALB_Q,IGG_Q,FLCK_Q,ALB_C\n5,2,100,100000\n", none + " --interpret");
  // Quotients may be given directly. IgG index 2 / 5 = 0.4 prints as "0.40", and kappa index 100 /
  // 5 = 20 prints as "20.00".
  EXPECT_EQ(CellOf(round, "IGG_INDEX"), "0.40");
  EXPECT_EQ(CellOf(round, "KAPPA_INDEX"), "20.00");
  // 100000, the largest ALB_C accepted, prints plain, without decimals or an exponent.
  EXPECT_EQ(CellOf(round, "ALB_C"), "100000");

  // JSON: the same keys, empty ones as null, words as strings.
  const CliRun json = Eval(grey, none + " --interpret --json");
  ASSERT_EQ(json.exit, 0) << json.err;
  // Keys come in the same order as the CSV columns. Empty cells become null, words become quoted
  // strings, and flags become bare true or false.
  EXPECT_NE(json.out.find("\"IGG_INDEX\":null,\"IGG_FRACTION\":null,\"IGA_FRACTION\":null,"
                          "\"IGM_FRACTION\":null,\"FLCK_FRACTION\":"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"KAPPA_INDEX\":6.25,\"KAPPA_VERDICT\":\"at_or_above_cutoff\","
                          "\"KAPPA_GREY_ZONE\":true,\"MRZ\":null}"),
            std::string::npos)
      << json.out;
}

TEST_F(EvalCommand, RulesListsEveryRuleWithItsFormulaAndSource) {
  WriteBytes(dir_ / "lab.toml", "[rules]\nkappa = \"6.6\"\n");
  // A settings file choosing kappa=6.6 shows which rule gets the "*" mark and which keeps the
  // "(default)" note.
  const std::string lab = "rules --settings '" + (dir_ / "lab.toml").string() + "'";
  const CliRunner cli(dir_.path(), VANTORA_CLI);
  const CliRun r = cli.Run(lab);
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const char* says :
       {"Chosen: albumin=1994 infant=steps kappa=6.6 igg_index=0.7 ai=1.5",
        "* albumin=1994@1  4 + age/15 (1994) (default)", "  albumin=2016@1  age/25 + 8 (2016)\n",
        "  albumin=1993@1", "infant=months@1", "  kappa=6.1@1  κ index 6.1 (2023) (default)",
        "* kappa=6.6@1", "kappa=12.6@1", "kappa=14.6@1", "igg_index=0.85@1", "* ai=1.5@1",
        "QAlb(lim) = age/25 + 8", "between 3.5 and 20 add oligoclonal bands",
        "Source: Clin Chem Lab Med 2016: Upper reference limits", "Source: Eur Neurol 1993",
        "Source: J Neurol Sci 1994", "Source: Mult Scler 2023"})
    EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
  // Every kind is listed under its name, in table order.
  std::size_t at = 0;
  // Each heading must appear after the previous one, which proves the table order. `at` advances
  // only when a heading is found, so one missing kind does not hide the rest.
  for (const char* kind : {"\nalbumin: ", "\ninfant: ", "\nkappa: ", "\nigg_index: ", "\nai: "}) {
    const std::size_t next = r.out.find(kind, at);
    EXPECT_NE(next, std::string::npos) << kind;
    at = next == std::string::npos ? at : next;
  }

  // --rules overrides the settings in the rules listing too: the star moves to albumin=2016, and
  // albumin=1994 loses it.
  const CliRun chosen = cli.Run(lab + " --rules albumin=2016");
  EXPECT_NE(chosen.out.find("* albumin=2016@1"), std::string::npos) << chosen.out;
  EXPECT_NE(chosen.out.find("  albumin=1994@1"), std::string::npos) << chosen.out;
  const CliRun wrong = cli.Run(lab + " --rules albumin=2000");
  EXPECT_EQ(wrong.exit, 1);
  EXPECT_NE(wrong.err.find("albumin takes 1994, 2016, 1993"), std::string::npos) << wrong.err;
  // The rules command takes no extra argument, and one given anyway must give exit 1.
  EXPECT_EQ(cli.Run("rules extra").exit, 1);
}

TEST_F(EvalCommand, HelpDocumentsRulesAndInterpretation) {
  CliRun r = Eval("", "--help");
  EXPECT_EQ(r.exit, 0);
  // --help for eval must also name the rules command and the columns that --interpret adds.
  for (const char* says : {"--rules NAME=VALUE", "--settings FILE", "--interpret", "IGG_INDEX",
                           "KAPPA_GREY_ZONE", "RULES", "vantora-cli rules"})
    EXPECT_NE(r.out.find(says), std::string::npos) << says;
}

}  // namespace
