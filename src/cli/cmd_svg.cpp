// vantora-cli svg: the Ig or FLC-kappa diagram of a case as an SVG document and a PNG picture;
// of the first case, or of every case, one file each, when the output names hold placeholders.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/args.h"
#include "cli/case_csv.h"
#include "cli/commands.h"
#include "cli/diagram_files.h"
#include "cli/output_file.h"
#include "diagrams/render.h"

namespace vantora::cli {

namespace {

const CommandDecl kSvg = {
    .name = "svg",
    .operands = "ig|flck [FILE|-]",
    .max_operands = 2,
    .too_many = "only one input file, please.",
    .options = {{"-o", "OUT",
                 "the SVG document to OUT ('-': standard output); a name ending in .png\n"
                 "gets the PNG picture instead"},
                {"--png", "OUT.png", "the PNG picture to OUT.png"},
                {"--width", "N",
                 "width of the picture in pixels (default 600). The picture holds the\n"
                 "drawing with a narrow margin and is as high as the drawing asks (Ig\n"
                 "about 2.8 times the width, FLC-kappa about 1.35 times)"},
                kSettingsOption,
                kRulesOption},
    .reads_cases = true,
    .about =
        "Reads cases as CSV from FILE (or standard input for '-' or no FILE), evaluates them as\n"
        "'eval' does and draws a case's diagram exactly as the program shows it: 'ig' the\n"
        "three-panel IgG/IgA/IgM quotient diagram, 'flck' the FLC-kappa diagram. The diagram "
        "plots\n"
        "the quotients as the boxes show them, with one decimal, and the age as its box shows it\n"
        "(whole years, or the exact age from the date of birth and the puncture). The marker is\n"
        "the program's default of size 50: a square in the Ig diagram, a circle in the FLC-kappa\n"
        "one. The age line stands at the albumin limit of the laboratory's rules (with any\n"
        "--rules given instead), or of the rules a case brings in its RULES column.\n",
    .more =
        "\n"
        "Without -o and --png the document goes to standard output; with only --png (or -o\n"
        "OUT.png), only the picture is written.\n"
        "\n"
        "One case: with plain output names the first case of the input is drawn. A later case "
        "is\n"
        "never drawn in its place: an unusable first case is an error.\n"
        "\n"
        "Every case: when an output name holds a placeholder in braces, every case of the "
        "input is\n"
        "drawn, each to its own file, in one run:\n"
        "    vantora-cli svg ig cases.csv -o 'out/{CSF_ITEM_ID}_{NAME}.png' --width 800\n"
        "{FIELD} is the case's value of that field (any field name; empty: '_'), {LINE} the "
        "input\n"
        "line of its row, {N} its number among the rows (1 for the first). Of a value only "
        "A-Z,\n"
        "a-z, 0-9, '-', '_' and '.' are used (any other character becomes '_', a leading '.' "
        "too).\n"
        "Folders are not created. A bad row is reported and skipped, and so is a case whose "
        "name\n"
        "an earlier case of the run took. The last line on standard error counts them: 'N "
        "cases\n"
        "drawn, M rows rejected'.\n"
        "\n"
        "Every output is complete or absent: it is written to a temporary file in the same "
        "folder\n"
        "and renamed into place when complete, so a full disk or a size limit never leaves a "
        "cut\n"
        "file under the name (a FIFO or a device is written into as it is). An output that is "
        "the\n"
        "input file (also through another name or link), an existing archive (an SQLite file "
        "such\n"
        "as ITEM.DB) or another output of the same run is refused.\n"
        "\n"
        "The input is the CSV of 'eval' (see 'vantora-cli eval --help'). Exit status: 0 "
        "written,\n"
        "2 some input rejected (the first case, or rows of a run over every case), 1 usage or "
        "file\n"
        "error.\n",
    .try_help = "Try 'vantora-cli svg --help'.",
};

constexpr int kDefaultWidth = 600;

bool ReadWidth(const std::string& text, int* width) {
  const std::optional<std::int32_t> v = ParseWhole32(text);
  if (!v || *v < 1 || *v > kMaxRenderSide) return false;
  *width = *v;
  return true;
}

bool EndsWithPng(const std::string& name) {
  return name.size() >= 4 &&
         EqualsIgnoringCase(std::string_view(name).substr(name.size() - 4), ".png");
}

Status WriteToStandardOutput(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return OkStatus();
  return Error{ErrorCode::kIo, "writing the document to standard output failed"};
}

// The outputs of the command and how they are written.
struct Outputs {
  std::string svg;  // empty: none; "-": standard output
  std::string png;  // empty: none
  std::optional<NamePattern> svg_pattern, png_pattern;
  bool every_case = false;
};

// Writes the document and the picture of one evaluated case to the names given. Both are made
// before either is written: a picture that cannot be drawn leaves no document behind.
Status WriteCase(DiagramDrawer& drawer, const Record& r, const std::string& svg_name,
                 const std::string& png_name) {
  const std::string document = drawer.Document(r);
  std::string png;
  if (!png_name.empty()) {
    Result<std::string> drawn = drawer.Png(document);
    if (!drawn.ok()) return drawn.error();
    png = std::move(drawn).value();
  }
  if (svg_name == "-") {
    if (Status s = WriteToStandardOutput(document); !s.ok()) return s;
  } else if (!svg_name.empty()) {
    if (Status s = WriteOutputFile(svg_name, document); !s.ok()) return s;
  }
  return png_name.empty() ? OkStatus() : WriteOutputFile(png_name, png);
}

// The outputs the options name. nullopt after a usage error.
std::optional<Outputs> OutputsOf(const CommandLine& line) {
  // -o names the document, or the picture when it ends in .png.
  Outputs out;
  const std::string o_name = line.Value("-o"), png_name = line.Value("--png");
  const bool o_given = line.Has("-o");
  if (o_given && EndsWithPng(o_name)) {
    if (!png_name.empty())
      return UsageError(kSvg,
                        "-o '" + o_name + "' names a PNG picture, and so does --png; give one."),
             std::nullopt;
    out.png = o_name;
  } else if (o_given) {
    out.svg = o_name;
  }
  if (!png_name.empty()) out.png = png_name;
  if (!o_given && out.png.empty()) out.svg = "-";  // the document to the terminal, as always
  if (line.Has("--width") && out.png.empty())
    return UsageError(kSvg, "--width goes with --png."), std::nullopt;
  const std::pair<const std::string*, std::optional<NamePattern>*> named[] = {
      {&out.svg, &out.svg_pattern}, {&out.png, &out.png_pattern}};
  for (const auto& [name, pattern] : named) {
    if (name->empty() || *name == "-") continue;
    Result<NamePattern> parsed = NamePattern::Parse(*name);
    if (!parsed.ok()) return UsageError(kSvg, parsed.error().message + "."), std::nullopt;
    out.every_case |= parsed.value().HasPlaceholders();
    *pattern = std::move(parsed).value();
  }
  if (!out.every_case) return out;
  if (out.svg == "-")
    return UsageError(kSvg,
                      "a document of every case cannot go to standard output; give -o a name "
                      "with placeholders, like -o 'out/{N}.svg'."),
           std::nullopt;
  for (const auto* pattern : {&out.svg_pattern, &out.png_pattern})
    if (*pattern && !(*pattern)->HasPlaceholders())
      return UsageError(kSvg,
                        "to draw every case, each output name needs a placeholder such as {N}."),
             std::nullopt;
  return out;
}

// Draws the first case of the input only: a later case is never drawn in its place.
int DrawFirstCase(CaseInput& cases, DiagramDrawer& drawer, const Outputs& out,
                  const RuleSet& rules) {
  Result<Record> first = cases.First();
  if (!first.ok()) return Fail(kSvg, first.error().message, 2);
  EvaluateCase(first.value(), rules);
  if (Status s = WriteCase(drawer, first.value(), out.svg, out.png); !s.ok())
    return Fail(kSvg, s.error().message, 1);
  return 0;
}

// A run over every case: the names each case takes, each name once in the run.
class EveryCase {
 public:
  EveryCase(DiagramDrawer& drawer, const Outputs& out, OutputGuard& guard, std::ostream& notes,
            const RuleSet& rules)
      : drawer_(drawer), out_(out), guard_(guard), notes_(notes), rules_(rules) {}
  std::size_t taken() const { return taken_; }

  Status Draw(Record& r, std::size_t line, std::size_t row) {
    EvaluateCase(r, rules_);
    const std::string names[2] = {out_.svg_pattern ? out_.svg_pattern->NameFor(r, line, row) : "",
                                  out_.png_pattern ? out_.png_pattern->NameFor(r, line, row) : ""};
    for (const std::string& name : names) {
      if (name.empty()) continue;
      if (auto at = line_of_name_.find(name); at != line_of_name_.end()) {
        notes_ << "line " << line << ": the output name '" << name << "' was taken by line "
               << at->second
               << " already; case skipped (a placeholder such as {N} or {CSF_ITEM_ID} tells "
                  "cases apart)\n";
        ++taken_;
        return OkStatus();
      }
    }
    const std::string where = "line " + std::to_string(line) + ": ";
    for (const std::string& name : names) {
      if (name.empty()) continue;
      line_of_name_.emplace(name, line);
      if (Status s = guard_.Claim(name, "a diagram"); !s.ok())
        return Error{s.error().code, where + s.error().message};
    }
    if (Status s = WriteCase(drawer_, r, names[0], names[1]); !s.ok())
      return Error{s.error().code, where + s.error().message};
    return OkStatus();
  }

 private:
  DiagramDrawer& drawer_;
  const Outputs& out_;
  OutputGuard& guard_;
  std::ostream& notes_;
  const RuleSet& rules_;
  std::map<std::string, std::size_t> line_of_name_;  // the names the run has taken
  std::size_t taken_ = 0;  // cases skipped for a name an earlier case took
};

int DrawEveryCase(CaseInput& cases, DiagramDrawer& drawer, const Outputs& out, OutputGuard& guard,
                  const RuleSet& rules) {
  EveryCase run(drawer, out, guard, cases.notes(), rules);
  const Result<CaseCount> count = cases.ForEach(
      [&](Record& r, std::size_t line, std::size_t row) { return run.Draw(r, line, row); });
  if (!count.ok()) return Fail(kSvg, count.error().message, 1);
  if (cases.read_failed()) return Fail(kSvg, "reading the input failed.", 1);
  const std::size_t rejected = count.value().rejected + run.taken();
  cases.notes() << Count(count.value().cases - run.taken(), "case", "cases") << " drawn, "
                << Count(rejected, "row", "rows") << " rejected\n";
  return rejected ? 2 : 0;
}

}  // namespace

int RunSvg(const Args& args) {
  int exit = 1;
  const std::optional<CommandLine> line = ReadCommandLine(kSvg, args, &exit);
  if (!line) return exit;
  const std::vector<std::string>& operands = line->operands;
  if (operands.empty()) return UsageError(kSvg, "which diagram: 'ig' or 'flck'?");
  const std::string& kind = operands[0];
  if (kind != "ig" && kind != "flck")
    return UsageError(kSvg, "which diagram: 'ig' or 'flck', not '" + kind + "'?");
  const std::string file = operands.size() > 1 ? operands[1] : "";
  int width = kDefaultWidth;
  if (line->Has("--width") && !ReadWidth(line->Value("--width"), &width)) {
    return UsageError(kSvg, "the width must be a whole number of pixels from 1 to " +
                                std::to_string(kMaxRenderSide) + ", not '" +
                                line->Value("--width") + "'.");
  }
  const std::optional<Outputs> out = OutputsOf(*line);
  if (!out) return 1;
  Result<LabSettings> lab = LoadLabSettings(*line);
  if (!lab.ok()) return Fail(kSvg, lab.error().message, 1);
  RuleSet rules = lab.value().rules;
  if (Status s = ApplyRulesOptions(kSvg, *line, &rules); !s.ok())
    return UsageError(kSvg, s.error().message);

  OutputGuard guard;
  guard.AddInput(file);
  if (!line->input.map_file.empty()) guard.AddInput(line->input.map_file, "the column map");
  GuardSettings(*line, lab.value(), guard);
  // One case: refused before the input is read, so that nothing is written at all.
  const std::pair<const std::string*, const char*> plain[] = {{&out->svg, "the document"},
                                                              {&out->png, "the picture"}};
  for (const auto& [name, what] : plain) {
    if (out->every_case || name->empty() || *name == "-") continue;
    if (Status s = guard.Claim(*name, what); !s.ok()) return Fail(kSvg, s.error().message, 1);
  }
  std::unique_ptr<CaseInput> cases = CaseInput::Open(kSvg, *line, file, &exit);
  if (!cases) return exit;
  DiagramDrawer drawer(kind == "ig" ? DiagramKind::kIg : DiagramKind::kFlck, width);
  if (!out->every_case) return DrawFirstCase(*cases, drawer, *out, rules);
  return DrawEveryCase(*cases, drawer, *out, guard, rules);
}

}  // namespace vantora::cli
