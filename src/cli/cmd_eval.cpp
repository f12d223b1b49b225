// vantora-cli eval: evaluates each CSV case as a record being stored.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/case_csv.h"
#include "cli/column_map.h"
#include "cli/commands.h"

namespace vantora::cli {

namespace {

const CommandDecl kEval = {
    .name = "eval",
    .operands = "[FILE|-]",
    .max_operands = 1,
    .too_many = "only one input file, please.",
    .options = {{"--json", "", "one JSON object per line instead of CSV, empty fields as null"},
                {"--interpret", "",
                 "add the interpretation columns: intrathecal fractions, kappa\n"
                 "index and its verdict, MRZ reaction"},
                kSettingsOption,
                kRulesOption},
    .reads_cases = true,
    .about =
        "Reads cases as CSV from FILE (or standard input for '-' or no FILE) and evaluates each "
        "one\n"
        "as the program does when a case is stored: quotients, reference limits, albumin verdict\n"
        "and the fourteen antibody indices with their flags, under the laboratory's reference\n"
        "rules (its settings file, or the program's defaults) with any --rules given instead.\n"
        "Each case records the rules it was evaluated with in RULES; a case that brings its own\n"
        "RULES column (an archive export) keeps them.\n"
        "\n"
        "Input: a header row of column names, then one case per row. UTF-8 text, with or without "
        "a\n"
        "byte order mark; CR LF or LF line ends. Column names are field names in any case (e.g.\n"
        "ALB_C,Alb_S,IgG_C,IGG_S,AGE) or the lab's own names given in a --map file; columns\n"
        "without a name are ignored. An empty cell is an empty field; cells may be quoted\n"
        "(\"a;b\", \"say \"\"hi\"\"\"). Numbers must be finite and not negative, integer fields "
        "(AGE "
        "0\n"
        "to 120, Cell_Count, TP...) whole numbers, booleans true/false/yes/no/1/0, dates\n"
        "YYYY-MM-DD or DD.MM.YYYY. Quotients are on the x1000 scale. A value above what the\n"
        "field's box holds (AGE 120; concentrations, cells, protein, lactate 100000; quotients\n"
        "and the typed limits IGG_LIM, IGA_LIM, IGM_LIM 200000, FLCK_Q and FLCK_LIM 1000000;\n"
        "*_QSpec 100) is rejected, never cut. A value below the detection\n"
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
        "decimal separator is rejected, never guessed (is 1.234 one or a thousand?).\n",
    .more =
        "\n"
        "--map FILE maps the lab's column names to field names. UTF-8 text, one entry a line:\n"
        "    # Liquor/serum export of our lab system\n"
        "    Albumin Liquor (mg/l) = ALB_C\n"
        "    Albumin Serum (g/l)   = ALB_S\n"
        "    Alter                 = AGE\n"
        "    Auftragsnummer        = -\n"
        "or the same as a CSV of two columns (lab name;field name, separated by ';', tab or ',';\n"
        "a first row whose second cell is 'field' is a heading). '-' ignores that column. Lab\n"
        "names are matched without regard to the case of A-Z and to blanks around them; blank\n"
        "lines and lines starting with '#' are skipped. Columns the map does not name must be\n"
        "field names. The map does not convert units: the lab's values must be in the units of\n"
        "the fields.\n"
        "\n"
        "Output (the same whatever the input dialect): ',' between cells, '.' as decimal point,\n"
        "one row per case with all 146 fields in table order, then ALB_AGE_LIMIT (the upper limit\n"
        "of the albumin quotient for the age under the case's rules), ALB_Q_ELEVATED (true when\n"
        "the albumin quotient as printed, one decimal, lies above the limit as printed, two\n"
        "decimals; false without an age, where the limit is not applied) and IGG_INDEX\n"
        "(QIgG/QAlb with two decimals, as the report prints it; empty without both quotients).\n"
        "--interpret adds IGG_FRACTION, IGA_FRACTION, IGM_FRACTION and FLCK_FRACTION\n"
        "(intrathecal fractions in %, one decimal, 0 within the limit), KAPPA_INDEX\n"
        "(two decimals), KAPPA_VERDICT (at_or_above_cutoff or below_cutoff), KAPPA_GREY_ZONE\n"
        "(true in the grey zone of the kappa rule, where oligoclonal bands decide) and MRZ\n"
        "(positive, negative or incomplete); a column is empty where the case has no value for\n"
        "it. With --json: one JSON object per line, empty fields as null.\n"
        "\n"
        "A bad row is reported on standard error with its line and column and skipped; the other\n"
        "rows are written. The last line on standard error counts them: 'N cases evaluated, M "
        "rows\n"
        "rejected'. Exit status: 0 all rows evaluated, 2 some input rejected, 1 usage or file\n"
        "error.\n",
    .try_help = "Try --help.",
};

// Writes each case evaluated, as CSV (the header first) or JSON lines.
Status WriteEvaluated(Record& r, bool json, bool interpret, const RuleSet& rules) {
  // EvaluateCase is called before ExtrasOf runs, so the extras are derived from the case as
  // evaluated under rules. The interpretation columns are included only when interpret is set.
  const EvalExtras extras = ExtrasOf(r, EvaluateCase(r, rules), rules, interpret);
  // Neither writer prints a header here; RunEval writes the CSV header once before the first case.
  if (json)
    WriteJsonCase(std::cout, r, &extras);
  else
    WriteCsvCase(std::cout, r, extras);
  // Always succeeds; a failed write is not seen per case, because RunEval checks std::cout once
  // after all cases.
  return OkStatus();
}

}  // namespace

// Returns 0 when every row was evaluated, 2 when at least one row was rejected, and 1 for errors
// in usage, settings, rules, reading the input or writing the output.
int RunEval(const Args& args) {
  // Starts at 1 and is passed by pointer, so ReadCommandLine and CaseInput::Open can set the
  // status to return when they hand back nothing.
  int exit = 1;
  const std::optional<CommandLine> line = ReadCommandLine(kEval, args, &exit);
  if (!line) return exit;
  // With ',' both between cells and as decimal mark, an unquoted 4,8 splits into two cells. The
  // user is warned on standard error and the run goes on.
  if (line->input.dialect.separator == ',' && line->input.dialect.decimal == ',')
    std::fprintf(stderr,
                 "vantora-cli eval: note: with ',' between cells, numbers with a decimal comma "
                 "must be quoted (\"4,8\").\n");
  // Before the first read: switching later drops what standard input had buffered.
  std::ios::sync_with_stdio(false);
  const bool json = line->Has("--json");
  const bool interpret = line->Has("--interpret");
  // The laboratory's settings carry the reference rules. Failing to load them ends the run with
  // status 1 before any input is opened.
  Result<LabSettings> lab = LoadLabSettings(*line);
  if (!lab.ok()) return Fail(kEval, lab.error().message, 1);
  // A copy, so that the --rules options below change only this run's rules and leave the loaded
  // settings as they are.
  RuleSet rules = lab.value().rules;
  // A bad --rules value is reported as a usage error, before the input is opened.
  if (Status s = ApplyRulesOptions(kEval, *line, &rules); !s.ok())
    return UsageError(kEval, s.error().message);
  // No operand passes an empty name, which is read like '-', that is, standard input. On failure
  // Open sets exit and returns nullptr.
  std::unique_ptr<CaseInput> cases =
      CaseInput::Open(kEval, *line, line->operands.empty() ? "" : line->operands[0], &exit,
                      /*header_error_as_sentence=*/false);
  if (!cases) return exit;
  // Only for CSV. It is written before any row, so even an input with no valid rows yields the
  // header line.
  if (!json) WriteCsvHeader(std::cout, interpret);
  // ForEach hands each row that was read to the lambda; the two position arguments are not used
  // here. Rows that fail to parse are counted as rejected instead of being passed on.
  const Result<CaseCount> count = cases->ForEach([&](Record& r, std::size_t, std::size_t) {
    return WriteEvaluated(r, json, interpret, rules);
  });
  // Flushed before the check so that a failure while writing buffered output shows in the stream
  // state.
  std::cout.flush();
  if (!std::cout) return Fail(kEval, "writing the output failed.", 1);
  // A read failure ends with 1 after the rows already written, and no summary line is printed.
  if (cases->read_failed()) return Fail(kEval, "reading the input failed.", 1);
  // The summary goes to the same notes stream as the per-row messages, after all of them, so it is
  // the last line there.
  cases->notes() << Count(count.value().cases, "case", "cases") << " evaluated, "
                 << Count(count.value().rejected, "row", "rows") << " rejected\n";
  // Any rejected row gives 2, even though every other row was written.
  return count.value().rejected ? 2 : 0;
}

}  // namespace vantora::cli
