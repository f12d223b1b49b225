/*
 * Reads the laboratory's settings from a TOML file into LabSettings, checks each value the way a
 * report will print it, and writes settings back as a TOML file. ReadLabSettings loads at most 1
 * MB, starts from DefaultLabSettings, parses with toml++ and hands the document to SettingsReader.
 * SettingsReader walks each section, fills the settings and keeps only the problem that comes
 * first in the file. WriteLabSettings first runs SettingsProblem, which uses the same text,
 * number, bound, logo and local-code checks as the reader; SettingsText then lays out every key,
 * and ReplaceFile puts the bytes in place through a temporary file beside the target. The tables
 * kIntervals and kLaboratoryTexts map keys to LabSettings members, so both directions walk the
 * same keys in the same order.
 */
#include "settings/lab_settings.h"

#include <fcntl.h>
#include <png.h>
#include <pwd.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "core/entry.h"
#include "core/field_table.h"
#include "core/file_replace.h"
#include "core/text.h"

namespace vantora {

namespace fs = std::filesystem;

namespace {

// A settings file is a few kilobytes; anything beyond this is some other file given by mistake.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// LogoProblem compares the first bytes of a logo file with this before libpng is ever asked to
// read the file.
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// The word a bound is written as when the interval has none.
constexpr std::string_view kNoBound = "none";

// Ties a key under [intervals] to the LabSettings member it fills, so the reader, SettingsProblem
// and SettingsText all walk the same four intervals.
struct IntervalKey {
  const char* key;  // under [intervals]
  ReferenceInterval LabSettings::*field;
};
// SettingsText writes the interval sections in this order, and SettingsProblem checks them in this
// order.
constexpr IntervalKey kIntervals[] = {{"cell_count", &LabSettings::cell_count},
                                      {"total_protein", &LabSettings::total_protein},
                                      {"lactate", &LabSettings::lactate},
                                      {"igg_index", &LabSettings::igg_index}};

// Ties a text key under [laboratory] to its LabSettings member, for reading, checking and writing
// alike.
struct TextKey {
  const char* key;  // under [laboratory]
  std::string LabSettings::*field;
};
// SettingsText writes these keys in this order, and SettingsProblem checks them in this order.
constexpr TextKey kLaboratoryTexts[] = {{"name", &LabSettings::name},
                                        {"address", &LabSettings::address},
                                        {"contact", &LabSettings::contact},
                                        {"accreditation", &LabSettings::accreditation},
                                        {"default_comment", &LabSettings::default_comment}};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string SystemReason(int error) { return std::strerror(error); }

// A linear search over kMethodKeys. It accepts [methods] keys on reading and refuses unknown note
// keys before writing.
bool IsMethodKey(std::string_view key) {
  return std::any_of(std::begin(kMethodKeys), std::end(kMethodKeys),
                     [&](const char* k) { return key == k; });
}

// "albumin, infant, kappa, igg_index, ai"
std::string RuleNameList() {
  std::string out;
  for (RuleKind kind : kRuleKinds)
    out += (out.empty() ? "" : ", ") + std::string(RuleKindName(kind));
  return out;
}

// A rule as the settings file names it: its value, and its version when it is not the current
// one of that value.
std::string RuleValueText(const RuleEntry& e) {
  // A value counts as current when looking it up by value alone gives back this very entry. Any
  // other entry, such as another version of the same value, gets "@" and its version appended.
  Result<const RuleEntry*> current = FindRuleEntry(e.kind, e.value);
  const bool is_current = current.ok() && current.value() == &e;
  return std::string(e.value) + (is_current ? "" : "@" + std::to_string(e.version));
}

std::string MethodKeyList() {
  std::string out;
  for (const char* k : kMethodKeys) out += (out.empty() ? "" : ", ") + std::string(k);
  return out;
}

// --- The checks the reader and the writer share
// ---------------------------------------------------

// Characters, not bytes: every byte that does not continue a UTF-8 sequence starts one.
std::size_t CharacterCount(std::string_view text) {
  // Example: "/µl" has four bytes, '/', the two bytes of µ and 'l'. The second byte of µ is a
  // continuation byte (10xxxxxx), so the count is 3, not 4.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      // Lead bytes 0xC0 and 0xC1 fall to the refusing branch, because every two-byte form they
      // could start would be overlong.
      length = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, cp = b & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused instead of being read past the end.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Example: E2 89 A4 builds cp as 0x2, then 0x89, then 0x2264. That is at least 0x800 and
    // outside the surrogates, so it passes. E0 80 80 decodes to 0 and is refused as overlong.
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

// What is wrong with a text, "" when nothing.
std::string TextProblem(std::string_view text) {
  // UTF-8 is checked first because CharacterCount only counts characters for valid UTF-8.
  // kMaxSettingsText counts characters, so a text of multi-byte letters may hold more bytes than
  // the limit.
  if (!IsUtf8(text)) return "is not UTF-8 text";
  const std::size_t n = CharacterCount(text);
  if (n > kMaxSettingsText)
    return "is longer than " + std::to_string(kMaxSettingsText) + " characters (it has " +
           std::to_string(n) + ")";
  return "";
}

// What is wrong with a count or a bound, "" when nothing.
// Why `field`, the value of a local code, names no field a result can fill: the measured values
// and quotients, the fields with a value box (the age is the patient's, no result).
std::string LocalFieldProblem(std::string_view code, std::string_view field) {
  // A field is accepted only when FindField knows it, it is not AGE, and BoxMaximum gives a
  // non-zero value for it. The message tells an unknown field apart from a known one that no
  // result fills.
  const std::optional<std::size_t> f = FindField(field);
  if (f && *f != FieldIndex("AGE") && BoxMaximum(*f)) return "";
  return "[local_codes] " + Quoted(code) + " = " + Quoted(field) + ": " + Quoted(field) +
         (f ? " is no field a result fills" : " is no field") +
         "; a code maps to the field of its value, such as ALB_C, ALB_S or IGG_C";
}

// The bounds and counts of the settings are printed on every report: from 0 to a million, and
// not so close to 0 that they print as 0.
constexpr double kLargestSetting = 1e6;
constexpr double kSmallestSetting = 1e-6;

std::string NumberProblem(double v) {
  // NaN and infinities are caught first, because every later comparison with NaN is false and
  // would let it pass. Examples: -1 is negative; 2e6 is above the largest; 1e-7 lies between 0 and
  // the smallest and is refused; 0 and 0.000001 both pass.
  if (!std::isfinite(v)) return "must be a finite number";
  if (v < 0) return "must not be negative (it is " + FormatShortest(v) + ")";
  if (v > kLargestSetting) return "must be at most 1000000 (it is " + FormatShortest(v) + ")";
  if (v > 0 && v < kSmallestSetting) return "must be 0 or at least 0.000001";
  return "";
}

// The logo as the program opens it: a relative path is taken from the settings file's folder.
fs::path ResolveLogo(const fs::path& settings_file, const fs::path& logo) {
  // An empty path means no logo and stays empty. An absolute path is used as it is, so only a
  // relative one depends on where the settings file lies.
  if (logo.empty() || logo.is_absolute()) return logo;
  return settings_file.parent_path() / logo;
}

// Checked against the file's size from stat, before the whole picture is decoded.
constexpr long kMaxLogoBytes = 10'000'000;
constexpr png_uint_32 kMaxLogoSide = 5000;  // pixels; a header logo is some 36 mm wide

// One reading of a PNG file. Its parts that libpng's error jump must find are in memory here,
// outside the functions that set the jump.
struct PngCheck {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Holds libpng's message for the failure; the snprintf in PngFailed cuts a longer message to
  // fit.
  char why[200] = "";
  png_uint_32 width = 0, height = 0;
  std::size_t row_bytes = 0;
  // Set from png_set_interlace_handling: how many times every row must be read. It is more than 1
  // for an interlaced picture.
  int passes = 1;
};

// Installed as libpng's error handler. It keeps the message in the PngCheck passed as error
// pointer, then jumps back to the setjmp of whichever of PngReadHeader or PngReadRows is running,
// and that function returns false.
extern "C" void PngFailed(png_structp png, png_const_charp message) {
  auto* check = static_cast<PngCheck*>(png_get_error_ptr(png));
  std::snprintf(check->why, sizeof check->why, "%s", message);
  png_longjmp(png, 1);
}
// Warnings are dropped; only an error makes the logo fail.
extern "C" void PngWarned(png_structp, png_const_charp) {}

bool PngReadHeader(PngCheck* c, FILE* in) {
  // The jump target lives in this function, so a libpng error while reading the header lands here
  // and returns false. The caller then reads the reason from c->why.
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_init_io(c->png, in);
  png_read_info(c->png, c->info);
  c->width = png_get_image_width(c->png, c->info);
  c->height = png_get_image_height(c->png, c->info);
  c->passes = png_set_interlace_handling(c->png);
  // Updating the info after the interlace handling is set makes png_get_rowbytes give the size of
  // a row as png_read_row fills it.
  png_read_update_info(c->png, c->info);
  c->row_bytes = png_get_rowbytes(c->png, c->info);
  return true;
}

bool PngReadRows(PngCheck* c, png_bytep row) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  // Every pass reads every row into the same buffer. The pixels are not kept; reading them only
  // proves the data is whole. An interlaced picture of 100 rows with 7 passes takes 700 calls.
  for (int pass = 0; pass < c->passes; ++pass)
    for (png_uint_32 y = 0; y < c->height; ++y) png_read_row(c->png, row, nullptr);
  // Reads on past the image data to the end of the file's chunks, so damage after the last row is
  // found too.
  png_read_end(c->png, nullptr);
  return true;
}

// Reads the whole picture, row by row, so that a cut or damaged file is found now and not when
// a report leaves the logo out. "" when it is whole and not too large.
std::string PngProblem(const fs::path& logo) {
  // The 'e' in the mode asks for close-on-exec, matching the O_CLOEXEC of the other opens in this
  // file.
  FILE* in = std::fopen(logo.c_str(), "rbe");
  if (!in) return "cannot be read: " + SystemReason(errno);
  PngCheck c;
  // &c is passed as the error pointer, which PngFailed gets back through png_get_error_ptr.
  c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, PngFailed, PngWarned);
  if (c.png) c.info = png_create_info_struct(c.png);
  std::string problem;
  if (!c.png || !c.info) {
    problem = "cannot be read: out of memory";
  } else if (!PngReadHeader(&c, in)) {
    problem = std::string("is not a whole PNG picture (") + c.why + ")";
  } else if (c.width > kMaxLogoSide || c.height > kMaxLogoSide) {
    problem = "is too large";  // said from its header before
  } else {
    std::vector<png_byte> row(c.row_bytes);
    if (!PngReadRows(&c, row.data()))
      problem = std::string("is not a whole PNG picture (") + c.why + ")";
  }
  // Cleanup runs on every path. A struct that was never created is passed as null, so only what
  // exists is destroyed.
  png_destroy_read_struct(c.png ? &c.png : nullptr, c.info ? &c.info : nullptr, nullptr);
  std::fclose(in);
  return problem;
}

// What is wrong with the logo file, "" when it is a PNG picture (or there is none).
std::string LogoProblem(const fs::path& logo) {
  // Checks go from cheap to costly: existence and kind from stat, then the signature and sides
  // from the first 24 bytes, then the byte size, and only then a full decode by PngProblem.
  if (logo.empty()) return "";
  const std::string name = Quoted(logo.string());
  struct stat st {};
  if (::stat(logo.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? name + " does not exist"
                                               : name + " cannot be read: " + SystemReason(errno);
  if (S_ISDIR(st.st_mode)) return name + " is a folder, not a PNG picture";
  const int fd = ::open(logo.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return name + " cannot be read: " + SystemReason(errno);
  // The signature, then the IHDR chunk with the width and height (big-endian, bytes 16 to 23).
  unsigned char head[24] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  // A file shorter than the 8 signature bytes, or with other bytes there, is not a PNG.
  if (n < static_cast<ssize_t>(kPngSignature.size()) ||
      std::string_view(reinterpret_cast<const char*>(head), kPngSignature.size()) != kPngSignature)
    return name + " is not a PNG picture";
  // Reads four bytes big-endian. For example, 00 00 13 88 gives 0x1388, which is 5000, the largest
  // side allowed.
  const auto be32 = [&head](int at) {
    return png_uint_32{head[at]} << 24 | png_uint_32{head[at + 1]} << 16 |
           png_uint_32{head[at + 2]} << 8 | png_uint_32{head[at + 3]};
  };
  // The sides are judged only when all 24 bytes were read. A shorter file goes on to PngProblem,
  // whose header read then fails.
  if (n == static_cast<ssize_t>(sizeof head) &&
      (be32(16) > kMaxLogoSide || be32(20) > kMaxLogoSide))
    return name + " has " + std::to_string(be32(16)) + " × " + std::to_string(be32(20)) +
           " pixels; a logo may have at most " + std::to_string(kMaxLogoSide) + " on each side";
  // Sizes are given in whole MB by integer division, so a file of 12,345,678 bytes is said to have
  // 12 MB.
  if (st.st_size > kMaxLogoBytes)
    return name + " has " + std::to_string(st.st_size / 1000000) + " MB; a logo may have at most " +
           std::to_string(kMaxLogoBytes / 1000000) + " MB";
  std::string problem = PngProblem(logo);
  return problem.empty() ? "" : name + " " + problem;
}

// "low 3 is above high 2", "" when the bounds are in order or one is missing.
std::string BoundsProblem(const ReferenceInterval& r, std::string_view low_note = "",
                          std::string_view high_note = "") {
  // A missing bound never conflicts, and equal bounds pass. The notes let ReadInterval mark a
  // bound that came from the defaults.
  if (!r.low || !r.high || *r.low <= *r.high) return "";
  return "low " + FormatShortest(*r.low) + std::string(low_note) + " is above high " +
         FormatShortest(*r.high) + std::string(high_note);
}

// --- Reading ------------------------------------------------------------------------------------

// Reads the parsed document into settings. The tables hold their keys in sorted order, not in
// the file's, so every problem is looked at and the first in the file is the one reported.
class SettingsReader {
 public:
  // Keeps a reference to the path and a pointer to the settings it fills; both must outlive the
  // reader. ReadLabSettings uses it within a single expression.
  SettingsReader(const fs::path& file, LabSettings* s) : file_(file), s_(s) {}

  std::optional<Error> Read(const toml::table& doc) {
    // A wrong top-level key, or a section that is not a table, is reported and the loop goes on. A
    // problem found later but placed earlier in the file can still take its place.
    for (auto&& [key, node] : doc) {
      const std::string_view k = key.str();
      const toml::table* section = node.as_table();
      if (k != "laboratory" && k != "rules" && k != "intervals" && k != "methods" &&
          k != "local_codes")
        Fail(key.source(), "unknown key " + Quoted(k) +
                               " (the file has the sections [laboratory], [rules], "
                               "[intervals.…], [methods] and [local_codes])");
      else if (!section)
        Fail(node.source(), Quoted(k) + " must be a section: [" + std::string(k) + "]");
      else if (k == "laboratory")
        ReadLaboratory(*section);
      else if (k == "rules")
        ReadRules(*section);
      else if (k == "intervals")
        ReadIntervals(*section);
      else if (k == "methods")
        ReadMethods(*section);
      else
        ReadLocalCodes(*section);
    }
    // Runs after every section is read, so the limit is whatever [rules] chose. This matters
    // because the tables are visited in sorted order, where "intervals" comes before "rules".
    CheckIggIndexInterval(doc);
    // Settings keep being filled while problems are found. ReadLabSettings throws the partly
    // filled settings away whenever an error comes back.
    if (!first_) return std::nullopt;
    return Error{ErrorCode::kInvalidInput, "the settings file " + Quoted(file_.string()) +
                                               ", line " + std::to_string(first_->where.line) +
                                               ", column " + std::to_string(first_->where.column) +
                                               ": " + first_->what};
  }

 private:
  struct Problem {
    toml::source_position where;
    std::string what;
  };

  // Keeps the problem that comes first in the file. Always false, for `return Fail(...)`.
  bool Fail(const toml::source_region& where, std::string what) {
    const toml::source_position& p = where.begin;
    if (!first_ || p.line < first_->where.line ||
        (p.line == first_->where.line && p.column < first_->where.column))
      first_ = Problem{p, std::move(what)};
    return false;
  }

  bool ReadText(const toml::node& node, const std::string& name, std::string* out) {
    const auto* text = node.as_string();
    // A number or table where text is expected fails here, before any content check.
    if (!text) return Fail(node.source(), name + " must be a text in quotes");
    if (std::string p = TextProblem(text->get()); !p.empty())
      return Fail(node.source(), name + " " + p);
    *out = text->get();
    return true;
  }

  // A count or a bound: a number (with or without decimal point), finite, not negative.
  bool ReadNumber(const toml::node& node, const std::string& name, std::string_view expected,
                  double* out) {
    if (!node.is_number()) return Fail(node.source(), name + " must be " + std::string(expected));
    // is_number covers integers and floats, so value<double>() yields a value for both: 4 and 4.0
    // both read as 4.
    const double v = *node.value<double>();
    if (std::string p = NumberProblem(v); !p.empty()) return Fail(node.source(), name + " " + p);
    *out = v + 0.0;  // -0 is 0: it prints so
    return true;
  }

  void ReadLaboratory(const toml::table& t) {
    for (auto&& [key, node] : t) {
      const std::string_view k = key.str();
      const std::string name = "[laboratory] " + std::string(k);
      const auto text = std::find_if(std::begin(kLaboratoryTexts), std::end(kLaboratoryTexts),
                                     [&](const TextKey& tk) { return k == tk.key; });
      std::string logo;
      if (text != std::end(kLaboratoryTexts)) {
        ReadText(node, name, &(s_->*(text->field)));
      } else if (k == "erythrocyte_hint") {
        ReadNumber(node, name, "a number", &s_->erythrocyte_hint);
      } else if (k == "logo") {
        // A logo that is not valid text leaves s_->logo untouched.
        if (!ReadText(node, name, &logo)) continue;
        // The resolved path is stored, so later code can open the logo without knowing where the
        // settings file lay.
        s_->logo = ResolveLogo(file_, logo);
        // s_->logo already holds the path when this check fails; the failure makes ReadLabSettings
        // drop these settings.
        if (std::string p = LogoProblem(s_->logo); !p.empty()) Fail(node.source(), name + " " + p);
      } else {
        Fail(key.source(), "unknown key " + Quoted(k) + " in [laboratory]");
      }
    }
  }

  // A rule by the value of its entry, as text or as a number.
  void ReadRules(const toml::table& t) {
    for (auto&& [key, node] : t) {
      const std::string_view k = key.str();
      const auto kind = std::find_if(std::begin(kRuleKinds), std::end(kRuleKinds),
                                     [&](RuleKind rk) { return RuleKindName(rk) == k; });
      if (kind == std::end(kRuleKinds)) {
        Fail(key.source(),
             "unknown key " + Quoted(k) + " in [rules] (the rules are " + RuleNameList() + ")");
        continue;
      }
      std::string value;
      // A quoted value is used as written. A number is turned into text by FormatShortest and then
      // looked up the same way.
      if (const auto* text = node.as_string())
        value = text->get();
      else if (node.is_number())
        value = FormatShortest(*node.value<double>());
      else {
        Fail(node.source(), "[rules] " + std::string(k) + " must be one of " +
                                AllowedValues(*kind) + ", in quotes");
        continue;
      }
      // FindRuleEntry's error message is reported after "[rules] " unchanged.
      Result<const RuleEntry*> entry = FindRuleEntry(*kind, value);
      if (!entry.ok())
        Fail(node.source(), "[rules] " + entry.error().message);
      else
        s_->rules.Choose(*entry.value());
    }
  }

  // The IgG index's upper limit is a reference rule: the interval takes it from [rules], and a
  // bound the file gives must agree with it.
  void CheckIggIndexInterval(const toml::table& doc) {
    // Example: with igg_index = 0.7 chosen, a file with high = 0.8 fails, and so does high =
    // "none". low = 0.8 fails too. With no high in the file, the interval's high simply becomes
    // 0.7.
    const double limit = s_->rules.igg_index().number;
    const std::string rule =
        "the IgG index limit of the rules (igg_index = " + FormatShortest(limit) +
        "); the limit is chosen in [rules]";
    if (const toml::node* high = doc.at_path("intervals.igg_index.high").node();
        high && s_->igg_index.high != limit)
      Fail(high->source(), "[intervals.igg_index] high differs from " + rule);
    if (const toml::node* low = doc.at_path("intervals.igg_index.low").node();
        low && s_->igg_index.low && *s_->igg_index.low > limit)
      Fail(low->source(), "[intervals.igg_index] low lies above " + rule);
    // Always overwritten, so the interval carries the rule's limit even when the file left the
    // bound out.
    s_->igg_index.high = limit;
  }

  void ReadIntervals(const toml::table& t) {
    for (auto&& [key, node] : t) {
      const std::string_view k = key.str();
      const auto it = std::find_if(std::begin(kIntervals), std::end(kIntervals),
                                   [&](const IntervalKey& ik) { return k == ik.key; });
      const std::string section = "[intervals." + std::string(k) + "]";
      if (it == std::end(kIntervals))
        Fail(key.source(), "unknown key " + Quoted(k) +
                               " in [intervals] (the intervals are cell_count, total_protein, "
                               "lactate and igg_index)");
      else if (const toml::table* interval = node.as_table(); !interval)
        Fail(node.source(), section + " must be a section");
      else
        ReadInterval(*interval, section, &(s_->*(it->field)));
    }
  }

  // Bounds start from the defaults already in *r. Each given bound replaces its default, "none"
  // clears it, and a bad bound leaves the default and sets ok to false.
  void ReadInterval(const toml::table& t, const std::string& section, ReferenceInterval* r) {
    const toml::node* low_node = nullptr;
    const toml::node* high_node = nullptr;
    bool ok = true;
    for (auto&& [key, node] : t) {
      const std::string_view k = key.str();
      const std::string name = section + " " + std::string(k);
      if (k == "low" || k == "high") {
        std::optional<double>& bound = k == "low" ? r->low : r->high;
        (k == "low" ? low_node : high_node) = &node;
        double v = 0;
        if (const auto* text = node.as_string(); text && text->get() == kNoBound)
          bound.reset();
        else if (ReadNumber(node, name, "a number or \"none\"", &v))
          bound = v;
        else
          ok = false;
      } else if (k == "unit") {
        ReadText(node, name, &r->unit);
      } else {
        Fail(key.source(), "unknown key " + Quoted(k) + " in " + section);
      }
    }
    // After a bad bound the order check is skipped, because it would compare against a value the
    // file did not give.
    if (!ok) return;
    // A bound the file leaves out keeps its default, and the message says so.
    const std::string p =
        BoundsProblem(*r, low_node ? "" : " (the default)", high_node ? "" : " (the default)");
    // The problem is placed at the low bound when the file gave one, else at the high. Example:
    // cell_count with low = 5 and no high reports "low 5 is above high 4 (the default)" at the
    // low.
    if (!p.empty()) Fail((low_node ? low_node : high_node)->source(), section + " " + p);
  }

  void ReadMethods(const toml::table& t) {
    for (auto&& [key, node] : t) {
      const std::string_view k = key.str();
      std::string note;
      if (!IsMethodKey(k))
        Fail(key.source(), "unknown key " + Quoted(k) + " in [methods] (the analytes are " +
                               MethodKeyList() + ")");
      else if (ReadText(node, "[methods] " + std::string(k), &note))
        s_->method_notes[std::string(k)] = std::move(note);
    }
  }

  void ReadLocalCodes(const toml::table& t) {
    for (auto&& [key, node] : t) {
      const std::string_view k = key.str();
      std::string field;
      // The code itself is a TOML key, so it is checked as text too: it must be UTF-8 and within
      // the length limit.
      if (std::string p = TextProblem(k); !p.empty())
        Fail(key.source(), "[local_codes] the code " + p);
      else if (!ReadText(node, "[local_codes] " + Quoted(k), &field))
        continue;
      else if (std::string why = LocalFieldProblem(k, field); !why.empty())
        Fail(node.source(), why);
      else
        s_->local_codes[std::string(k)] = std::move(field);
    }
  }

  const fs::path& file_;
  LabSettings* s_;
  // Holds only the earliest problem in the file; empty means the document was accepted.
  std::optional<Problem> first_;
};

// The file's bytes; a missing file is nullopt with no error.
Result<std::optional<std::string>> ReadFileBytes(const fs::path& file) {
  const std::string name = Quoted(file.string());
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // ENOENT and ENOTDIR both mean there is no such file, which the caller may turn into defaults.
    // Any other failure, such as missing permission, is an error.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return Error{ErrorCode::kIo,
                 "the settings file " + name + " cannot be read: " + SystemReason(errno)};
  }
  struct stat st {};
  // A folder can be opened read-only on POSIX, so it is refused here by its mode rather than by
  // open.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error{ErrorCode::kInvalidInput, "the settings file " + name + " is a folder"};
  }
  std::string bytes;
  char buf[1 << 14];
  int error = 0;
  // Reading stops once more than kMaxFileBytes are held. A file of exactly 1,048,576 bytes is read
  // whole and accepted. One byte more ends the loop, the file is refused below, and the rest is
  // never read.
  while (bytes.size() <= kMaxFileBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (error != 0)
    return Error{ErrorCode::kIo,
                 "the settings file " + name + " cannot be read: " + SystemReason(error)};
  if (bytes.size() > kMaxFileBytes)
    return Error{ErrorCode::kInvalidInput,
                 "the settings file " + name + " is larger than 1 MB: it is no settings file"};
  return std::optional<std::string>(std::move(bytes));
}

// --- Writing ------------------------------------------------------------------------------------

// A TOML basic string that reads back as exactly `text` (valid UTF-8).
std::string TomlString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// A TOML number that reads back as exactly `v` (finite). A whole number too large for a TOML
// integer gets a decimal point.
std::string TomlNumber(double v) {
  std::string text = FormatShortest(v);
  // A whole value whose text has no '.', 'e' or 'E' and whose size is at least 1e15 gets ".0" and
  // reads back as a float. Below that it stays an integer, which ReadNumber accepts as well.
  if (text.find_first_of(".eE") == std::string::npos && std::fabs(v) >= 1e15) text += ".0";
  return text;
}

// A missing bound is written as the quoted word kNoBound, which ReadInterval turns back into no
// bound.
std::string TomlBound(const std::optional<double>& bound) {
  return bound ? TomlNumber(*bound) : TomlString(kNoBound);
}

// What keeps `s` from being written (the reader would refuse it), "" when nothing.
std::string SettingsProblem(const fs::path& file, const LabSettings& s) {
  // Checks in the order SettingsText writes the keys and returns only the first problem found, in
  // the reader's wording.
  for (const TextKey& t : kLaboratoryTexts)
    if (std::string p = TextProblem(s.*(t.field)); !p.empty())
      return "[laboratory] " + std::string(t.key) + " " + p;
  if (std::string p = TextProblem(s.logo.string()); !p.empty()) return "[laboratory] logo " + p;
  // The logo is checked where the written file would resolve it: a relative path is taken from the
  // folder of `file`, as ResolveLogo does on reading.
  if (std::string p = LogoProblem(ResolveLogo(file, s.logo)); !p.empty())
    return "[laboratory] logo " + p;
  if (std::string p = NumberProblem(s.erythrocyte_hint); !p.empty())
    return "[laboratory] erythrocyte_hint " + p;
  for (const IntervalKey& i : kIntervals) {
    const ReferenceInterval& r = s.*(i.field);
    const std::string section = "[intervals." + std::string(i.key) + "]";
    // Only given bounds are checked as numbers; a missing bound is written as "none".
    for (const auto& [word, bound] : {std::pair{"low", r.low}, std::pair{"high", r.high}})
      if (bound)
        if (std::string p = NumberProblem(*bound); !p.empty())
          return section + " " + word + " " + p;
    if (std::string p = TextProblem(r.unit); !p.empty()) return section + " unit " + p;
    if (std::string p = BoundsProblem(r); !p.empty()) return section + " " + p;
  }
  for (const auto& [key, note] : s.method_notes) {
    if (!IsMethodKey(key))
      return "unknown key " + Quoted(key) + " in [methods] (the analytes are " + MethodKeyList() +
             ")";
    if (std::string p = TextProblem(note); !p.empty()) return "[methods] " + key + " " + p;
  }
  for (const auto& [code, field] : s.local_codes) {
    if (std::string p = TextProblem(code); !p.empty()) return "[local_codes] the code " + p;
    if (std::string p = TextProblem(field); !p.empty())
      return "[local_codes] " + Quoted(code) + " " + p;
    if (std::string p = LocalFieldProblem(code, field); !p.empty()) return p;
  }
  return "";
}

// Every key is written, even empty texts and default values, so reading the output back does not
// fall back on any default.
std::string SettingsText(const LabSettings& s) {
  std::string out =
      "# The laboratory's settings for Vantora. Every key may be left out and then keeps its\n"
      "# default; a bound of an interval is a number or \"none\". The rules are listed with their\n"
      "# formulas and sources by 'vantora-cli rules'.\n\n[laboratory]\n";
  for (const TextKey& t : kLaboratoryTexts)
    out += std::string(t.key) + " = " + TomlString(s.*(t.field)) + "\n";
  // The logo path is written as stored; when read, a relative one is resolved from the settings
  // file's folder.
  out += "logo = " + TomlString(s.logo.string()) + "\n";
  out += "erythrocyte_hint = " + TomlNumber(s.erythrocyte_hint) + "\n";
  out += "\n[rules]\n";
  for (RuleKind kind : kRuleKinds)
    out += std::string(RuleKindName(kind)) + " = " + TomlString(RuleValueText(s.rules.Of(kind))) +
           "\n";
  for (const IntervalKey& i : kIntervals) {
    const ReferenceInterval& r = s.*(i.field);
    // The IgG index's upper bound is its rule's limit, whatever the interval held.
    const std::optional<double> high =
        i.field == &LabSettings::igg_index ? s.rules.igg_index().number : r.high;
    out += "\n[intervals." + std::string(i.key) + "]\n";
    out += "low = " + TomlBound(r.low) + "\nhigh = " + TomlBound(high) + "\n";
    out += "unit = " + TomlString(r.unit) + "\n";
  }
  out += "\n[methods]\n";
  // Notes go out in kMethodKeys order. An analyte with no note is left out rather than written
  // empty.
  for (const char* k : kMethodKeys)
    if (const auto it = s.method_notes.find(k); it != s.method_notes.end())
      out += std::string(k) + " = " + TomlString(it->second) + "\n";
  out += "\n[local_codes]\n";
  // Both code and field are quoted, so a code with spaces or dots stays a single key.
  for (const auto& [code, field] : s.local_codes)
    out += TomlString(code) + " = " + TomlString(field) + "\n";
  return out;
}

ErrorCode WriteErrorCode(int error) {
  // Permission and read-only file system errors become kReadOnly, so callers can tell them from
  // other I/O failures.
  return error == EACCES || error == EPERM || error == EROFS ? ErrorCode::kReadOnly
                                                             : ErrorCode::kIo;
}

bool WriteAll(int fd, std::string_view bytes, int* error) {
  // write may take only part of the bytes; the rest goes in further calls, and an interrupted call
  // is retried.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Puts `bytes` under `target` through a temporary file beside it.
Status ReplaceFile(const fs::path& target, std::string_view bytes, const std::string& failed) {
  // A bare file name is written in the current folder.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  // A missing folder, with any missing parents, is created first.
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec)
      return Error{WriteErrorCode(ec.value()), failed + ": the folder " + Quoted(folder.string()) +
                                                   " cannot be made: " + ec.message()};
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A folder or a special file at the target is refused before anything is written.
  if (exists && S_ISDIR(st.st_mode)) return Error{ErrorCode::kIo, failed + ": it is a folder"};
  if (exists && !S_ISREG(st.st_mode)) return Error{ErrorCode::kIo, failed + ": it is no file"};

  // The temporary file is made in the target's own folder, which is why the error names that
  // folder.
  const TemporaryFile temporary = CreateTemporaryBeside(target);
  if (temporary.fd < 0)
    return Error{WriteErrorCode(temporary.error), failed + ": " + SystemReason(temporary.error) +
                                                      " (a temporary file in the folder " +
                                                      Quoted(folder.string()) + " is needed)"};
  // A replaced file keeps its permissions; where they cannot be given, it gets the usual ones.
  if (exists) ::fchmod(temporary.fd, st.st_mode & 07777);
  int error = 0;
  // When the write fails, the temporary file is closed and removed and the target stays as it was.
  // Otherwise PutInPlace returns an errno-style code, 0 on success.
  if (!WriteAll(temporary.fd, bytes, &error)) {
    ::close(temporary.fd);
    ::unlink(temporary.path.c_str());
  } else {
    error = PutInPlace(temporary, target);
  }
  if (error != 0)
    return Error{WriteErrorCode(error),
                 failed + ": " + SystemReason(error) + "; the file was left as it was"};
  return OkStatus();
}

std::string HomeFolder() {
  // HOME wins when it is set and not empty. Otherwise the home folder comes from the password
  // entry of the real user id, and "" when neither gives one.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return "";
}

}  // namespace

// These are the values a missing key keeps. The IgG index's high of 0.7 is replaced by the rule's
// limit whenever a file is read.
LabSettings DefaultLabSettings() {
  LabSettings s;
  s.cell_count = {std::nullopt, 4, "/µl"};
  s.total_protein = {150, 450, "mg/l"};
  s.lactate = {1.2, 2.1, "mmol/l"};
  s.igg_index = {std::nullopt, 0.7, ""};
  s.erythrocyte_hint = 500;
  return s;
}

// missing_ok decides whether an absent file means the defaults or a kNotFound error. A file that
// exists but is unreadable, a folder, or over 1 MB is an error either way.
Result<LabSettings> ReadLabSettings(const fs::path& file, bool missing_ok) {
  Result<std::optional<std::string>> bytes = ReadFileBytes(file);
  if (!bytes.ok()) return bytes.error();
  if (!bytes.value()) {
    if (missing_ok) return DefaultLabSettings();
    return Error{ErrorCode::kNotFound,
                 "the settings file " + Quoted(file.string()) + " does not exist"};
  }
  // Parsing starts from the defaults, so every key the file leaves out keeps its default value.
  LabSettings s = DefaultLabSettings();
  // toml++ reports syntax errors as exceptions; they end here.
  try {
    const toml::table doc = toml::parse(*bytes.value(), file.string());
    // Only the first problem is returned, and s is discarded with it.
    if (std::optional<Error> e = SettingsReader(file, &s).Read(doc)) return *e;
  } catch (const toml::parse_error& e) {
    const toml::source_position where = e.source().begin;
    return Error{ErrorCode::kInvalidInput,
                 "the settings file " + Quoted(file.string()) + ", line " +
                     std::to_string(where.line) + ", column " + std::to_string(where.column) +
                     ": this is not valid TOML: " + std::string(e.description())};
  } catch (const std::exception& e) {
    return Error{ErrorCode::kInternal,
                 "the settings file " + Quoted(file.string()) + " could not be read: " + e.what()};
  }
  return s;
}

Status WriteLabSettings(const fs::path& file, const LabSettings& s) {
  const std::string failed = "cannot write the settings to " + Quoted(file.string());
  // SettingsProblem runs before anything is touched, so a refused setting leaves the existing file
  // as it was.
  if (std::string p = SettingsProblem(file, s); !p.empty())
    return Error{ErrorCode::kInvalidInput, failed + ": " + p};
  return ReplaceFile(FollowLinks(file), SettingsText(s), failed);
}

// True exactly when DefaultSettingsPath takes its path from VANTORA_SETTINGS.
bool SettingsNamedByEnvironment() {
  const char* env = std::getenv("VANTORA_SETTINGS");
  return env && *env;
}

fs::path DefaultSettingsPath() {
  if (const char* env = std::getenv("VANTORA_SETTINGS"); env && *env) return env;
  // XDG_CONFIG_HOME counts only when it is an absolute path; an empty or relative one falls
  // through to the home folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
    return fs::path(xdg) / "vantora" / "lab.toml";
  const std::string home = HomeFolder();
  // An empty path means no settings location could be found.
  if (home.empty()) return {};
  return fs::path(home) / ".config" / "vantora" / "lab.toml";
}

// Examples: the cell_count defaults give "≤ 4 /µl", as the report shows. An interval with neither
// bound gives "" even when it has a unit.
std::string IntervalText(const ReferenceInterval& r) {
  std::string text;
  if (r.low && r.high)
    text = FormatShortest(*r.low) + " – " + FormatShortest(*r.high);
  else if (r.high)
    text = "≤ " + FormatShortest(*r.high);
  else if (r.low)
    text = "≥ " + FormatShortest(*r.low);
  else
    return "";
  if (!r.unit.empty()) text += " " + r.unit;
  return text;
}

}  // namespace vantora
