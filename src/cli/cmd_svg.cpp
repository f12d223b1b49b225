// vantora-cli svg: the Ig or FLC-kappa diagram document of the first case, optionally as PNG.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/case_csv.h"
#include "cli/commands.h"
#include "diagrams/record_diagrams.h"
#include "diagrams/render.h"

namespace vantora::cli {

namespace {

constexpr char kSvgHelp[] =
    "Usage: vantora-cli svg ig|flck [FILE|-] [-o OUT] [--png OUT.png [--width N]]\n"
    "\n"
    "Reads cases as CSV from FILE (or standard input for '-' or no FILE), evaluates the first\n"
    "one as 'eval' does and writes the SVG document of its diagram exactly as the program\n"
    "shows it: 'ig' the three-panel IgG/IgA/IgM quotient diagram, 'flck' the FLC-kappa\n"
    "diagram. The diagram plots the quotients as the boxes show them, with one decimal, and\n"
    "the age as a whole number. The marker is the program's default, a square of size 50.\n"
    "\n"
    "  -o OUT          write the document to OUT instead of standard output\n"
    "  --png OUT.png   also draw the document into a PNG picture\n"
    "  --width N       width of the picture in pixels (default 600); the height follows the\n"
    "                  diagram's proportions (Ig 120 x 340 mm, FLC-kappa 220 x 220 mm)\n"
    "\n"
    "The input is the CSV of 'eval' (see 'vantora-cli eval --help'). Exit status: 0 written,\n"
    "2 the input holds no usable first case, 1 usage or file error.\n";

constexpr int kDefaultWidth = 600;

int Usage(const std::string& message) {
  std::fprintf(stderr, "vantora-cli svg: %s Try 'vantora-cli svg --help'.\n", message.c_str());
  return 1;
}

bool ReadWidth(const std::string& text, int* width) {
  const std::optional<std::int32_t> v = ParseWhole32(text);
  if (!v || *v < 1 || *v > kMaxRenderSide) return false;
  *width = *v;
  return true;
}

bool WriteText(const std::string& path, const std::string& text) {
  if (path.empty() || path == "-") {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int RunSvg(const Args& args) {
  std::string kind, file, out_path, png_path;
  int width = kDefaultWidth;
  bool width_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      std::fputs(kSvgHelp, stdout);
      return 0;
    } else if (a == "-o" || a == "--png" || a == "--width") {
      if (!has_value) return Usage("'" + a + "' needs a value.");
      const std::string& value = args[++i];
      if (a == "-o") {
        out_path = value;
      } else if (a == "--png") {
        png_path = value;
      } else {
        if (!ReadWidth(value, &width)) {
          return Usage("the width must be a whole number of pixels from 1 to " +
                       std::to_string(kMaxRenderSide) + ", not '" + value + "'.");
        }
        width_given = true;
      }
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
  if (width_given && png_path.empty()) return Usage("--width goes with --png.");

  std::ifstream in_file;
  std::istream* in = OpenInput(file, in_file);
  if (!in) {
    std::fprintf(stderr, "vantora-cli svg: cannot open '%s' for reading.\n", file.c_str());
    return 1;
  }

  CaseCsvReader reader(*in);
  if (Status s = reader.ReadHeader(); !s.ok()) {
    std::fprintf(stderr, "vantora-cli svg: %s\n", s.error().message.c_str());
    return 2;
  }
  Record r;
  std::string error;
  switch (reader.ReadCase(&r, &error)) {
    case CaseCsvReader::Next::kCase:
      break;
    case CaseCsvReader::Next::kError:
      // The diagram is of the first case: a later case is never drawn in its place.
      std::fprintf(stderr, "vantora-cli svg: %s\n", error.c_str());
      return 2;
    case CaseCsvReader::Next::kEnd:
      std::fprintf(stderr, "vantora-cli svg: the input holds no case, only its header.\n");
      return 2;
  }
  EvaluateCase(r);

  const std::string document = kind == "ig" ? IgDocumentOf(r) : FlckDocumentOf(r, TFLCKForm());

  if (!WriteText(out_path, document)) {
    std::fprintf(stderr, "vantora-cli svg: writing the document to '%s' failed.\n",
                 out_path.empty() ? "standard output" : out_path.c_str());
    return 1;
  }
  if (!png_path.empty()) {
    Result<RgbaImage> image = RenderSvgToWidth(document, width);
    if (!image.ok()) {
      std::fprintf(stderr, "vantora-cli svg: %s\n", image.error().message.c_str());
      return 1;
    }
    if (Status s = WritePng(image.value(), png_path); !s.ok()) {
      std::fprintf(stderr, "vantora-cli svg: %s\n", s.error().message.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace vantora::cli
