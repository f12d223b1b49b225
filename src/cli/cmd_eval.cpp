// vantora-cli eval: evaluates each CSV case as a record being stored.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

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
    "YYYY-MM-DD or DD.MM.YYYY. Quotients are on the x1000 scale. Values such as '<0,5' or\n"
    "'n.d.' are not numbers: such a row is rejected.\n"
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
  std::string map_file;
  CsvDialect dialect;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "--sep X" and "--sep=X" alike.
    auto value_of = [&](const std::string& option, std::string* value) {
      if (a == option) {
        if (i + 1 >= args.size()) return false;
        *value = args[++i];
        return true;
      }
      if (a.rfind(option + "=", 0) == 0) {
        *value = a.substr(option.size() + 1);
        return true;
      }
      return false;
    };
    std::string value;
    if (a == "--help" || a == "-h") {
      std::fputs(kEvalHelp, stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (value_of("--sep", &value)) {
      if (value == ";" || value == "semicolon") {
        dialect.separator = ';';
      } else if (value == "," || value == "comma") {
        dialect.separator = ',';
      } else if (value == "tab" || value == "\t") {
        dialect.separator = '\t';
      } else {
        return Usage("--sep takes ';', ',' or tab, not '" + value + "'.");
      }
    } else if (value_of("--decimal", &value)) {
      if (value == "comma" || value == ",") {
        dialect.decimal = ',';
      } else if (value == "point" || value == ".") {
        dialect.decimal = '.';
      } else {
        return Usage("--decimal takes comma or point, not '" + value + "'.");
      }
    } else if (value_of("--map", &map_file)) {
      if (map_file.empty()) return Usage("--map needs a file.");
    } else if (a == "--sep" || a == "--decimal" || a == "--map") {
      return Usage(a + " needs a value.");
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'.");
    } else if (!file.empty()) {
      return Usage("only one input file, please.");
    } else {
      file = a;
    }
  }
  if (dialect.separator == ',' && dialect.decimal == ',')
    std::fprintf(stderr,
                 "vantora-cli eval: note: with ',' between cells, numbers with a decimal comma "
                 "must be quoted (\"4,8\").\n");

  ColumnMap map;
  if (!map_file.empty()) {
    Result<ColumnMap> loaded = ColumnMap::Load(map_file);
    if (!loaded.ok()) {
      std::fprintf(stderr, "vantora-cli eval: %s.\n", loaded.error().message.c_str());
      return 1;
    }
    map = std::move(loaded).value();
  }

  std::ifstream in_file;
  std::istream* in = OpenInput(file, in_file);
  if (!in) {
    std::fprintf(stderr, "vantora-cli eval: cannot open '%s' for reading.\n", file.c_str());
    return 1;
  }

  std::ios::sync_with_stdio(false);
  // Messages go out prefixed, each right after the rows before it.
  struct PrefixedErr : std::streambuf {
    std::string line;
    int overflow(int c) override {
      if (c == '\n') {
        std::cout.flush();
        std::fprintf(stderr, "vantora-cli eval: %s\n", line.c_str());
        line.clear();
      } else if (c != EOF) {
        line += static_cast<char>(c);
      }
      return c;
    }
  } err_buf;
  std::ostream err(&err_buf);
  CsvReadOptions options;
  options.dialect = dialect;
  options.map = map_file.empty() ? nullptr : &map;
  const EvalSummary summary = EvaluateCsv(*in, std::cout, err, json, options);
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
