// vantora-cli eval: evaluates each CSV case as a record being stored.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/case_csv.h"
#include "cli/column_map.h"
#include "cli/commands.h"

namespace vantora::cli {

namespace {

constexpr char kEvalHelp[] =
    "Usage: vantora-cli eval [--json] [--sep ';'|','|tab] [--decimal comma|point] [--map FILE]\n"
    "                        [FILE|-]\n"
    "\n"
    "Reads cases as CSV from FILE (or standard input for '-' or no FILE) and evaluates each one\n"
    "as the program does when a case is stored: quotients, reference limits, albumin verdict\n"
    "and the fourteen antibody indices with their flags.\n"
    "\n"
    "Input: a header row of column names, then one case per row. UTF-8 text, with or without a\n"
    "byte order mark; CR LF or LF line ends. Column names are field names in any case (e.g.\n"
    "ALB_C,Alb_S,IgG_C,IGG_S,AGE) or the lab's own names given in a --map file; columns\n"
    "without a name are ignored. An empty cell is an empty field; cells may be quoted\n"
    "(\"a;b\", \"say \"\"hi\"\"\"). Numbers must be finite and not negative, integer fields (AGE "
    "0\n"
    "to 120, Cell_Count, TP...) whole numbers, booleans true/false/yes/no/1/0, dates\n"
    "YYYY-MM-DD or DD.MM.YYYY. Quotients are on the x1000 scale. A value above what the\n"
    "field's box holds (AGE 120; concentrations, cells, protein, lactate 100000; quotients\n"
    "200000, FLCK_Q 1000000; *_QSpec 100) is rejected, never cut. A value below the detection\n"
    "limit ('<0,5', '<0.5') is read as not measured (an empty cell), with a note naming its\n"
    "line and column; other texts such as 'n.d.' are no numbers: such a row is rejected.\n"
    "Line ends may be LF, CR LF or CR; blank lines before the header are skipped. A quote\n"
    "opens a quoted cell only at the start of a cell; one left open is reported with its\n"
    "line, and reading goes on with the next line.\n"
    "\n"
    "Dialect: laboratory exports come as ',' between cells with '.' as decimal point, or as\n"
    "';' between cells with ',' as decimal point. The header row decides: a header with ';'\n"
    "and no ',' (outside quotes) means ';' and decimal comma; a header with tabs and neither\n"
    "';' nor ',' means tab (decimal point); otherwise ','. A number written with the other\n"
    "decimal separator is rejected, never guessed (is 1.234 one or a thousand?).\n"
    "  --sep ';'|','|tab        the separator between cells, instead of the header's\n"
    "  --decimal comma|point    the decimal separator of numbers; default: comma with ';',\n"
    "                           point otherwise\n"
    "\n"
    "  --map FILE  maps the lab's column names to field names. UTF-8 text, one entry a line:\n"
    "                  # Liquor/serum export of our lab system\n"
    "                  Albumin Liquor (mg/l) = ALB_C\n"
    "                  Albumin Serum (g/l)   = ALB_S\n"
    "                  Alter                 = AGE\n"
    "                  Auftragsnummer        = -\n"
    "              or the same as a CSV of two columns (lab name;field name, separated by ';',\n"
    "              tab or ','; a first row whose second cell is 'field' is a heading). '-'\n"
    "              ignores that column. Lab names are matched without regard to the case of\n"
    "              A-Z and to blanks around them; blank lines and lines starting with '#' are\n"
    "              skipped. Columns the map does not name must be field names. The map does\n"
    "              not convert units: the lab's values must be in the units of the fields.\n"
    "\n"
    "Output (the same whatever the input dialect): ',' between cells, '.' as decimal point,\n"
    "one row per case with all 129 fields in table order, then ALB_AGE_LIMIT (the upper limit\n"
    "of the albumin quotient for the age) and ALB_Q_ELEVATED (true when the albumin quotient\n"
    "lies above it). With --json: one JSON object per line, empty fields as null.\n"
    "\n"
    "A bad row is reported on standard error with its line and column and skipped; the other\n"
    "rows are written. The last line on standard error counts them: 'N cases evaluated, M rows\n"
    "rejected'. Exit status: 0 all rows evaluated, 2 some input rejected, 1 usage or file\n"
    "error.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "vantora-cli eval: %s Try --help.\n", message.c_str());
  return 1;
}

// "2 cases", "1 row".
std::string Count(std::size_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace

int RunEval(const Args& args) {
  bool json = false;
  std::string file;
  InputOptions input;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (a == "--help" || a == "-h") {
      std::fputs(kEvalHelp, stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (const OptionRead read = ReadInputOption(args, &i, &input, &error);
               read != OptionRead::kNotMine) {
      if (read == OptionRead::kBad) return Usage(error);
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'.");
    } else if (!file.empty()) {
      return Usage("only one input file, please.");
    } else {
      file = a;
    }
  }
  if (input.dialect.separator == ',' && input.dialect.decimal == ',')
    std::fprintf(stderr,
                 "vantora-cli eval: note: with ',' between cells, numbers with a decimal comma "
                 "must be quoted (\"4,8\").\n");

  if (Status s = LoadMap(&input); !s.ok()) {
    std::fprintf(stderr, "vantora-cli eval: %s.\n", s.error().message.c_str());
    return 1;
  }

  std::ifstream in_file;
  std::istream* in = OpenInput(file, in_file);
  if (!in) {
    std::fprintf(stderr, "vantora-cli eval: cannot open '%s' for reading.\n", file.c_str());
    return 1;
  }

  std::ios::sync_with_stdio(false);
  // Messages go out prefixed, each right after the rows before it.
  PrefixedErr err("vantora-cli eval: ");
  const EvalSummary summary = EvaluateCsv(*in, std::cout, err, json, ReadOptionsOf(input, &err));
  if (!summary.header_ok) return 2;
  std::cout.flush();
  if (!std::cout) {
    std::fprintf(stderr, "vantora-cli eval: writing the output failed.\n");
    return 1;
  }
  if (in->bad()) {
    std::fprintf(stderr, "vantora-cli eval: reading the input failed.\n");
    return 1;
  }
  err << Count(summary.written, "case", "cases") << " evaluated, "
      << Count(summary.rejected, "row", "rows") << " rejected\n";
  return summary.rejected ? 2 : 0;
}

}  // namespace vantora::cli
