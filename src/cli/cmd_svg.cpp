// vantora-cli svg: the Ig or FLC-kappa diagram of a case as an SVG document and a PNG picture;
// of the first case, or of every case, one file each, when the output names hold placeholders.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/case_csv.h"
#include "cli/commands.h"
#include "cli/diagram_files.h"
#include "cli/output_file.h"
#include "diagrams/render.h"

namespace vantora::cli {

namespace {

constexpr char kSvgHelpUsage[] =
    "Usage: vantora-cli svg ig|flck [FILE|-] [-o OUT] [--png OUT.png] [--width N]\n"
    "                               [--sep S] [--decimal D] [--map FILE]\n"
    "\n"
    "Reads cases as CSV from FILE (or standard input for '-' or no FILE), evaluates them as\n"
    "'eval' does and draws a case's diagram exactly as the program shows it: 'ig' the\n"
    "three-panel IgG/IgA/IgM quotient diagram, 'flck' the FLC-kappa diagram. The diagram plots\n"
    "the quotients as the boxes show them, with one decimal, and the age as a whole number.\n"
    "The marker is the program's default, a square of size 50.\n"
    "\n"
    "  -o OUT          the SVG document to OUT ('-': standard output); a name ending in .png\n"
    "                  gets the PNG picture instead\n"
    "  --png OUT.png   the PNG picture to OUT.png\n"
    "  --width N       width of the picture in pixels (default 600). The picture holds the\n"
    "                  drawing with a narrow margin and is as high as the drawing asks (Ig\n"
    "                  about 2.8 times the width, FLC-kappa about 1.35 times)\n";

constexpr char kSvgHelpRest[] =
    "\n"
    "Without -o and --png the document goes to standard output; with only --png (or -o\n"
    "OUT.png), only the picture is written.\n"
    "\n"
    "One case: with plain output names the first case of the input is drawn. A later case is\n"
    "never drawn in its place: an unusable first case is an error.\n"
    "\n"
    "Every case: when an output name holds a placeholder in braces, every case of the input is\n"
    "drawn, each to its own file, in one run:\n"
    "    vantora-cli svg ig cases.csv -o 'out/{CSF_ITEM_ID}_{NAME}.png' --width 800\n"
    "{FIELD} is the case's value of that field (any field name; empty: '_'), {LINE} the input\n"
    "line of its row, {N} its number among the rows (1 for the first). Of a value only A-Z,\n"
    "a-z, 0-9, '-', '_' and '.' are used (any other character becomes '_', a leading '.' too).\n"
    "Folders are not created. A bad row is reported and skipped, and so is a case whose name\n"
    "an earlier case of the run took. The last line on standard error counts them: 'N cases\n"
    "drawn, M rows rejected'.\n"
    "\n"
    "Every output is complete or absent: it is written to a temporary file in the same folder\n"
    "and renamed into place when complete, so a full disk or a size limit never leaves a cut\n"
    "file under the name (a FIFO or a device is written into as it is). An output that is the\n"
    "input file (also through another name or link), an existing archive (an SQLite file such\n"
    "as ITEM.DB) or another output of the same run is refused.\n"
    "\n"
    "The input is the CSV of 'eval' (see 'vantora-cli eval --help'). Exit status: 0 written,\n"
    "2 some input rejected (the first case, or rows of a run over every case), 1 usage or file\n"
    "error.\n";

constexpr int kDefaultWidth = 600;

int Usage(const std::string& message) {
  std::fprintf(stderr, "vantora-cli svg: %s Try 'vantora-cli svg --help'.\n", message.c_str());
  return 1;
}

// Says what went wrong, as a sentence, and gives the exit status.
int Fail(std::string message, int status) {
  if (!message.empty() && message.back() != '.') message += '.';
  std::cout.flush();
  std::fprintf(stderr, "vantora-cli svg: %s\n", message.c_str());
  return status;
}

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

// "2 cases", "1 row".
std::string Count(std::size_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace

int RunSvg(const Args& args) {
  std::string kind, file, o_name, png_name;
  bool o_given = false;
  int width = kDefaultWidth;
  bool width_given = false;
  InputOptions input;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    std::string error;
    if (a == "--help" || a == "-h") {
      std::fputs(kSvgHelpUsage, stdout);
      std::fputs(kInputOptionsHelp, stdout);
      std::fputs(kSvgHelpRest, stdout);
      return 0;
    } else if (a == "-o" || a == "--png" || a == "--width") {
      if (!has_value) return Usage("'" + a + "' needs a value.");
      const std::string& value = args[++i];
      if (a == "-o") {
        o_name = value;
        o_given = true;
      } else if (a == "--png") {
        png_name = value;
      } else {
        if (!ReadWidth(value, &width)) {
          return Usage("the width must be a whole number of pixels from 1 to " +
                       std::to_string(kMaxRenderSide) + ", not '" + value + "'.");
        }
        width_given = true;
      }
    } else if (const OptionRead read = ReadInputOption(args, &i, &input, &error);
               read != OptionRead::kNotMine) {
      if (read == OptionRead::kBad) return Usage(error);
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'.");
    } else if (kind.empty()) {
      if (a != "ig" && a != "flck") return Usage("which diagram: 'ig' or 'flck', not '" + a + "'?");
      kind = a;
    } else if (!file.empty()) {
      return Usage("only one input file, please.");
    } else {
      file = a;
    }
  }
  if (kind.empty()) return Usage("which diagram: 'ig' or 'flck'?");

  // -o names the document, or the picture when it ends in .png.
  Outputs out;
  if (o_given && EndsWithPng(o_name)) {
    if (!png_name.empty())
      return Usage("-o '" + o_name + "' names a PNG picture, and so does --png; give one.");
    out.png = o_name;
  } else if (o_given) {
    out.svg = o_name;
  }
  if (!png_name.empty()) out.png = png_name;
  if (!o_given && out.png.empty()) out.svg = "-";  // the document to the terminal, as always
  if (width_given && out.png.empty()) return Usage("--width goes with --png.");

  const std::pair<const std::string*, std::optional<NamePattern>*> named[] = {
      {&out.svg, &out.svg_pattern}, {&out.png, &out.png_pattern}};
  for (const auto& [name, pattern] : named) {
    if (name->empty() || *name == "-") continue;
    Result<NamePattern> parsed = NamePattern::Parse(*name);
    if (!parsed.ok()) return Usage(parsed.error().message + ".");
    out.every_case |= parsed.value().HasPlaceholders();
    *pattern = std::move(parsed).value();
  }
  if (out.every_case) {
    if (out.svg == "-")
      return Usage(
          "a document of every case cannot go to standard output; give -o a name with "
          "placeholders, like -o 'out/{N}.svg'.");
    for (const auto* pattern : {&out.svg_pattern, &out.png_pattern})
      if (*pattern && !(*pattern)->HasPlaceholders())
        return Usage("to draw every case, each output name needs a placeholder such as {N}.");
  }

  OutputGuard guard;
  guard.AddInput(file);
  if (!input.map_file.empty()) guard.AddInput(input.map_file, "the column map");
  if (!out.every_case) {
    // Refused before the input is read: nothing is written at all.
    if (!out.svg.empty() && out.svg != "-") {
      if (Status s = guard.Claim(out.svg, "the document"); !s.ok())
        return Fail(s.error().message, 1);
    }
    if (!out.png.empty()) {
      if (Status s = guard.Claim(out.png, "the picture"); !s.ok())
        return Fail(s.error().message, 1);
    }
  }

  if (Status s = LoadMap(&input); !s.ok()) return Fail(s.error().message, 1);
  std::ifstream in_file;
  std::istream* in = OpenInput(file, in_file);
  if (!in) return Fail("cannot open '" + file + "' for reading.", 1);

  PrefixedErr notes("vantora-cli svg: ");
  CaseCsvReader reader(*in, ReadOptionsOf(input, &notes));
  if (Status s = reader.ReadHeader(); !s.ok()) return Fail(s.error().message, 2);
  DiagramDrawer drawer(kind == "ig" ? DiagramKind::kIg : DiagramKind::kFlck, width);
  Record r;
  std::string error;

  if (!out.every_case) {
    switch (reader.ReadCase(&r, &error)) {
      case CaseCsvReader::Next::kCase:
        break;
      case CaseCsvReader::Next::kError:
        // The diagram is of the first case: a later case is never drawn in its place.
        return Fail(error, 2);
      case CaseCsvReader::Next::kEnd:
        return Fail("the input holds no case, only its header.", 2);
    }
    EvaluateCase(r);
    if (Status s = WriteCase(drawer, r, out.svg, out.png); !s.ok())
      return Fail(s.error().message, 1);
    return 0;
  }

  std::size_t drawn = 0, rejected = 0, row = 0;
  std::map<std::string, std::size_t> line_of_name;  // the names the run has taken
  for (;;) {
    const CaseCsvReader::Next next = reader.ReadCase(&r, &error);
    if (next == CaseCsvReader::Next::kEnd) break;
    ++row;
    if (next == CaseCsvReader::Next::kError) {
      notes << error << '\n';
      ++rejected;
      continue;
    }
    EvaluateCase(r);
    const std::size_t line = reader.line();
    std::string names[2] = {out.svg_pattern ? out.svg_pattern->NameFor(r, line, row) : "",
                            out.png_pattern ? out.png_pattern->NameFor(r, line, row) : ""};
    bool taken = false;
    for (const std::string& name : names) {
      if (name.empty()) continue;
      if (auto at = line_of_name.find(name); at != line_of_name.end()) {
        notes << "line " << line << ": the output name '" << name << "' was taken by line "
              << at->second
              << " already; case skipped (a placeholder such as {N} or {CSF_ITEM_ID} tells cases "
                 "apart)\n";
        taken = true;
        break;
      }
    }
    if (taken) {
      ++rejected;
      continue;
    }
    for (const std::string& name : names) {
      if (name.empty()) continue;
      line_of_name.emplace(name, line);
      if (Status s = guard.Claim(name, "a diagram"); !s.ok())
        return Fail("line " + std::to_string(line) + ": " + s.error().message, 1);
    }
    if (Status s = WriteCase(drawer, r, names[0], names[1]); !s.ok())
      return Fail("line " + std::to_string(line) + ": " + s.error().message, 1);
    ++drawn;
  }
  if (in->bad()) return Fail("reading the input failed.", 1);
  notes << Count(drawn, "case", "cases") << " drawn, " << Count(rejected, "row", "rows")
        << " rejected\n";
  return rejected ? 2 : 0;
}

}  // namespace vantora::cli
