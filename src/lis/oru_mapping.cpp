#include "lis/oru_mapping.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "core/entry.h"
#include "core/field_table.h"
#include "core/lab_fields.h"
#include "core/text.h"
#include "lis/codes.h"
#include "lis/hl7_writer.h"
#include "lis/units.h"

namespace vantora::lis {
namespace {

constexpr std::size_t kNameField = FieldIndex("NAME");
constexpr std::size_t kBirthField = FieldIndex("Geburtsdatum");
constexpr std::size_t kSexField = FieldIndex("SEX");
constexpr std::size_t kSampleField = FieldIndex("SAMPLE_NO");
constexpr std::size_t kPunctureField = FieldIndex("PUNCTURE_AT");
constexpr std::size_t kSerumAtField = FieldIndex("SERUM_AT");
constexpr std::size_t kRequesterField = FieldIndex("REQUESTER");
constexpr std::size_t kQuestionField = FieldIndex("QUESTION");
constexpr std::size_t kCommentField = FieldIndex("REPORT_COMMENT");
constexpr std::size_t kStatusField = FieldIndex("REPORT_STATUS");

// A number as a person writes it: the shortest text that reads back, never in exponent form
// (100000, not 1e+05).
std::string NumberText(double v) {
  // Beyond what any assay measures (a garbled value), the shortest form says it in a few
  // characters rather than in 300 digits.
  if (std::abs(v) >= 1e15) return FormatShortest(v);
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : FormatShortest(v);
}

Error Refused(std::string why) { return Error{ErrorCode::kInvalidInput, std::move(why)}; }
// A segment the message needs is missing.
Error Missing(std::string why) { return Error{ErrorCode::kNotFound, std::move(why)}; }

// A text with each control character (C0) but line feed and tab replaced by a space; `replaced`
// tells whether there was one.
std::string WithoutControls(std::string_view text, bool* replaced) {
  std::string out(text);
  for (char& ch : out) {
    if (static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\t') {
      ch = ' ';
      *replaced = true;
    }
  }
  return out;
}

// --- The message's structure ----------------------------------------------------------------

struct ResultEntry {
  const Hl7Segment* obx;
  int spm;  // the SPM it stands under (index into its order's), -1 for none
  std::vector<std::string> comments;
};

struct Order {
  const Hl7Segment* obr;
  const Hl7Segment* orc;  // the ORC before it, or nullptr
  std::vector<ResultEntry> results;
  std::vector<const Hl7Segment*> specimens;
  std::vector<std::string> comments;
};

struct Patient {
  const Hl7Segment* pid;
  std::vector<std::string> comments;
  std::deque<Order> orders;
};

// The unit of an OBX (OBX-6): the first code, or the alternate one (OBX-6.4) where the first is
// missing, or is not marked UCUM while the alternate is.
std::string UnitOf(const Hl7Segment& obx) {
  const auto ucum = [](std::string_view system) {
    system = TrimSpace(system);
    return system.size() == 4 && std::toupper(static_cast<unsigned char>(system[0])) == 'U' &&
           std::toupper(static_cast<unsigned char>(system[1])) == 'C' &&
           std::toupper(static_cast<unsigned char>(system[2])) == 'U' &&
           std::toupper(static_cast<unsigned char>(system[3])) == 'M';
  };
  const std::string_view first = TrimSpace(obx.Value(6, 1));
  const std::string_view alternate = TrimSpace(obx.Value(6, 4));
  if (first.empty() || (!ucum(obx.Value(6, 3)) && !alternate.empty() && ucum(obx.Value(6, 6))))
    return std::string(alternate);
  return std::string(first);
}

// The text of an NTE: its comment lines (repetitions of NTE-3), one line each.
std::string CommentText(const Hl7Segment& nte) {
  std::string text;
  for (int rep = 1; rep <= nte.Repetitions(3); ++rep) {
    if (!text.empty()) text += '\n';
    text += nte.Value(3, 1, 1, rep);
  }
  return std::string(TrimSpace(text));
}

// The groups of a message: patients, their orders, each order's results and specimens, and
// the comments where they stand.
struct Groups {
  std::deque<Patient> patients;
  std::vector<std::string> message_comments;
  int stray_results = 0;  // OBX outside any order
};

Status GroupSegments(const Hl7Message& message, Groups* groups) {
  std::deque<Patient>& patients = groups->patients;
  const Hl7Segment* orc = nullptr;
  enum class Last { kNone, kPatient, kOrder, kResult, kSpecimen } last = Last::kNone;
  for (std::size_t i = 1; i < message.segments.size(); ++i) {
    const Hl7Segment& s = message.segments[i];
    const std::string_view name = s.name();
    Order* order = patients.empty() || patients.back().orders.empty()
                       ? nullptr
                       : &patients.back().orders.back();
    if (name == "PID") {
      patients.push_back(Patient{&s, {}, {}});
      orc = nullptr;
      last = Last::kPatient;
    } else if (name == "ORC") {
      orc = &s;
    } else if (name == "OBR") {
      if (patients.empty()) return Missing("the results name no patient: no PID before OBR");
      patients.back().orders.push_back(Order{&s, orc, {}, {}, {}});
      orc = nullptr;
      last = Last::kOrder;
    } else if (name == "OBX") {
      if (!order || last == Last::kPatient) {
        ++groups->stray_results;
        continue;
      }
      order->results.push_back(ResultEntry{&s, static_cast<int>(order->specimens.size()) - 1, {}});
      last = Last::kResult;
    } else if (name == "SPM") {
      if (!order || last == Last::kPatient) continue;
      order->specimens.push_back(&s);
      last = Last::kSpecimen;
    } else if (name == "NTE") {
      // The interpretation this program worded when it sent the results: computed anew here.
      if (TrimSpace(s.Value(4, 1)) == kInterpretationNote && TrimSpace(s.Value(4, 3)) == kOwnHl7)
        continue;
      std::string text = CommentText(s);
      if (text.empty()) continue;
      switch (last) {
        case Last::kNone:
          groups->message_comments.push_back(std::move(text));
          break;
        case Last::kPatient:
          patients.back().comments.push_back(std::move(text));
          break;
        case Last::kOrder:
        case Last::kSpecimen:
          order->comments.push_back(std::move(text));
          break;
        case Last::kResult:
          order->results.back().comments.push_back(std::move(text));
          break;
      }
    }
  }
  if (patients.empty()) return Missing("the message names no patient (PID)");
  return OkStatus();
}

// --- Values ------------------------------------------------------------------------------------

// What one result says: a number, or that the assay measured below or above its range.
struct Reading {
  enum class Kind { kNumber, kBelow, kAbove } kind = Kind::kNumber;
  std::string number;      // the decimal text as received
  std::string comparator;  // "<", "<=", ">", ">=" for kBelow and kAbove
};

Result<Reading> ReadingOf(std::string_view comparator, std::string_view number) {
  Reading r;
  r.number = std::string(TrimSpace(number));
  r.comparator = std::string(TrimSpace(comparator));
  if (r.comparator.empty() || r.comparator == "=") {
    r.kind = Reading::Kind::kNumber;
  } else if (r.comparator == "<" || r.comparator == "<=") {
    r.kind = Reading::Kind::kBelow;
  } else if (r.comparator == ">" || r.comparator == ">=") {
    r.kind = Reading::Kind::kAbove;
  } else {
    return Refused("the comparator " + QuotedReceived(r.comparator) + " gives no single value");
  }
  if (r.number.empty()) return Refused("it holds no value (OBX-5)");
  if (!ParseDecimal(r.number)) return Refused(QuotedReceived(r.number) + " is not a number");
  return r;
}

Result<Reading> ReadValue(const Hl7Segment& obx) {
  const std::string_view type = TrimSpace(obx.Value(2));
  if (obx.Repetitions(5) > 1) return Refused("OBX-5 holds several values");
  if (type == "SN") {
    // comparator ^ number ^ separator ^ number: a range (1-3) or a ratio (1:128) is no value
    // a field can hold.
    if (!obx.Value(5, 3).empty() || !obx.Value(5, 4).empty())
      return Refused("the structured value is a range or a ratio, not one value");
    return ReadingOf(obx.Value(5, 1), obx.Value(5, 2));
  }
  if (type == "NM" || type == "ST") {
    if (!obx.Value(5, 2).empty()) return Refused("the value has components where none belong");
    // Many systems write "<0.5" into NM or ST; it means what SN "<^0.5" means.
    std::string_view text = TrimSpace(obx.Value(5));
    std::string_view comparator;
    for (std::string_view c : {"<=", ">=", "<", ">", "="}) {
      if (text.starts_with(c)) {
        comparator = c;
        text.remove_prefix(c.size());
        break;
      }
    }
    return ReadingOf(comparator, text);
  }
  if (type.empty()) return Refused("it gives no value type (OBX-2)");
  return Refused("its value type " + std::string(type) + " is not a number (NM, SN or ST)");
}

// Result status (OBX-11) that leaves a result out, with what it means.
const char* StatusNotTaken(std::string_view status) {
  if (status == "X") return "no result could be obtained";
  if (status == "D") return "the result was deleted";
  if (status == "W") return "the result was wrong";
  if (status == "I") return "the result is still pending";
  if (status == "N") return "the test was not asked for";
  return nullptr;
}

// --- Specimens -------------------------------------------------------------------------------

struct SpecimenOf {
  Specimen specimen;
  bool plasma = false;
};

// The specimens a case holds, by their HL7 table 0487 code or their SNOMED CT code.
std::optional<SpecimenOf> KnownSpecimen(std::string_view code) {
  const std::string_view c = TrimSpace(code);
  if (EqualsIgnoringCase(c, "CSF") || c == kCsfSample.snomed) return SpecimenOf{Specimen::kCsf};
  if (EqualsIgnoringCase(c, "SER") || EqualsIgnoringCase(c, "SERPL") ||
      EqualsIgnoringCase(c, "SER/PLAS") || c == kSerumSample.snomed)
    return SpecimenOf{Specimen::kSerum};
  // Plasma: table 0487, and the SNOMED CT plasma specimen.
  if (EqualsIgnoringCase(c, "PLAS") || c == "119361006") return SpecimenOf{Specimen::kSerum, true};
  return std::nullopt;
}

// The specimen of an SPM-4: its code, or else its alternate code (a sender may code the type in
// SNOMED CT first and give table 0487 second, as we do).
Result<SpecimenOf> SpecimenOfSpm(const Hl7Segment& spm) {
  if (std::optional<SpecimenOf> s = KnownSpecimen(spm.Value(4, 1))) return *s;
  if (std::optional<SpecimenOf> s = KnownSpecimen(spm.Value(4, 4))) return *s;
  std::string c(TrimSpace(spm.Value(4, 1)));
  if (c.empty()) c = std::string(TrimSpace(spm.Value(4, 4)));
  return Refused("the specimen " + QuotedReceived(c) + " is neither CSF nor serum or plasma");
}

const char* SpecimenName(Specimen s) {
  switch (s) {
    case Specimen::kCsf:
      return "CSF";
    case Specimen::kSerum:
      return "serum";
    case Specimen::kPair:
      return "CSF and serum";
  }
  return "";
}

// --- Names, dates, times -----------------------------------------------------------------------

std::string JoinWords(std::initializer_list<std::string_view> words) {
  std::string out;
  for (std::string_view w : words) {
    w = TrimSpace(w);
    if (w.empty()) continue;
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// A person's name (XCN, from `first`: family name, given name, middle; prefix at `first` + 4).
std::string PersonName(const Hl7Segment& s, int field, int first, int rep = 1) {
  return JoinWords({s.Value(field, first + 4, 1, rep), s.Value(field, first + 1, 1, rep),
                    s.Value(field, first + 2, 1, rep), s.Value(field, first, 1, rep)});
}

// An HD or CWE as one text: its first three components, "A^B^C" with empty ones at the end
// left out.
std::string Identifier(const Hl7Segment& s, int field) {
  std::string out;
  std::string pending;
  for (int c = 1; c <= 3; ++c) {
    if (c > 1) pending += '^';
    const std::string_view v = s.Value(field, c);
    if (v.empty()) continue;
    out += pending;
    // Escaped as sent, so that a separator inside a value never reads as one between values:
    // two senders never share a key. Names without separators stay as they are.
    out += EscapeHl7(v);
    pending.clear();
  }
  return out;
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

std::optional<Date> Hl7Date(std::string_view text) {
  text = TrimSpace(text);
  if (text.size() < 8 || !AllDigits(text.substr(0, 8))) return std::nullopt;
  const std::string iso = std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) +
                          "-" + std::string(text.substr(6, 2));
  return ParseDate(iso);
}

}  // namespace

std::optional<std::string> Hl7DateTime(std::string_view text) {
  text = TrimSpace(text);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Digits, then optional fraction of a second after 14 digits, then optional zone.
  if (digits != 12 && digits != 14) return std::nullopt;
  std::string_view rest = text.substr(digits);
  if (digits == 14 && rest.starts_with('.')) {
    std::size_t k = 1;
    while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') ++k;
    if (k == 1 || k > 5) return std::nullopt;
    rest.remove_prefix(k);
  }
  if (!rest.empty()) {
    if ((rest[0] != '+' && rest[0] != '-') || rest.size() != 5 || !AllDigits(rest.substr(1)))
      return std::nullopt;
  }
  if (digits == 14 && (text.substr(12, 2) > "59")) return std::nullopt;
  const std::string form = std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) +
                           "-" + std::string(text.substr(6, 2)) + " " +
                           std::string(text.substr(8, 2)) + ":" + std::string(text.substr(10, 2));
  std::optional<std::string> wall = ParseDateTime(form);
  if (!wall || rest.empty()) return wall;
  // A time with its zone is the moment it names, kept as the wall-clock time here: a sender in
  // another zone (or one that writes UTC) gives the time the laboratory's clocks showed.
  const int zone_hours = (rest[1] - '0') * 10 + (rest[2] - '0');
  const int zone_minutes = (rest[3] - '0') * 10 + (rest[4] - '0');
  if (zone_hours > 14 || zone_minutes > 59) return std::nullopt;
  const long offset = (rest[0] == '-' ? -1L : 1L) * (zone_hours * 3600L + zone_minutes * 60L);
  std::tm tm{};
  tm.tm_year = std::stoi(wall->substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(wall->substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(wall->substr(8, 2));
  tm.tm_hour = std::stoi(wall->substr(11, 2));
  tm.tm_min = std::stoi(wall->substr(14, 2));
  const std::time_t moment = ::timegm(&tm) - offset;
  std::tm local{};
  if (!::localtime_r(&moment, &local)) return std::nullopt;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min);
  return ParseDateTime(buf);
}

namespace {

// --- Building the cases ------------------------------------------------------------------------

class CaseBuilder {
 public:
  // `refusal` gets why the whole message is refused: a text its field cannot hold.
  CaseBuilder(std::string order, MappedMessage& msg, std::string& refusal)
      : msg_(msg), refusal_(refusal) {
    c_.order = std::move(order);
  }

  MappedCase& mapped() { return c_; }
  Record& r() { return c_.values; }
  bool has_results() const { return results_ > 0; }
  void CountResult() { ++results_; }

  void Comment(std::string line) {
    if (line.empty()) return;
    bool replaced = false;
    line = WithoutControls(line, &replaced);
    if (replaced && !comment_controls_noted_) {
      Note("a comment held control characters; each is replaced by a space");
      comment_controls_noted_ = true;
    }
    comments_.push_back(std::move(line));
  }
  void Note(std::string line) {
    msg_.notes.push_back(Where() + line);
    notes_.push_back(std::move(line));
  }
  // A quotient as sent, which the program computes anew from the concentrations when they are
  // sent too; `text` as stored, which tells its decimals.
  void SentQuotient(std::size_t field, std::string label, double value, std::string text) {
    sent_quotients_[field] = {std::move(label), value, std::move(text)};
  }

  // The result that gave a field its value, and whether it corrects (OBX-11 C); `disputed` when
  // two results of the same standing gave it differently.
  struct Given {
    std::string label;
    bool correction = false;
    bool preliminary = false;  // OBX-11 P: said in the notes unless a final value confirms it
    bool disputed = false;
    std::string dispute;  // the refusal that says so
  };
  Given* GivenFor(std::size_t field) {
    const auto it = given_.find(field);
    return it == given_.end() ? nullptr : &it->second;
  }
  void Gave(std::size_t field, const std::string& label, bool correction, bool preliminary) {
    given_[field] = Given{label, correction, preliminary, false};
  }

  // A note for the receipt alone, not for the case's comment.
  void Aside(const std::string& line) { msg_.notes.push_back(Where() + line); }
  void Refuse(std::string line) {
    msg_.refused.push_back(Where() + line);
    notes_.push_back("Not taken: " + line);
  }
  // Takes back a refusal that a later result made untrue.
  void Withdraw(const std::string& line) {
    std::erase(msg_.refused, Where() + line);
    std::erase(notes_, "Not taken: " + line);
  }

  // Sets a text field that tells the case (name, sample number, requester, question). Control
  // characters become spaces, with a note. A text longer than the field holds is never cut (two
  // sample numbers would become one): the message is refused with the reason.
  void SetText(std::size_t field, std::string_view text, std::string_view from) {
    const std::size_t max = kFields[field].max_length;
    bool replaced = false;
    const std::string value = WithoutControls(text, &replaced);
    if (replaced) Note(std::string(from) + " held control characters; each is replaced by a space");
    if (CharCount(value) > max) {
      if (refusal_.empty())
        refusal_ = (field == kSampleField ? std::string() : Where()) + std::string(from) + " " +
                   QuotedReceived(value) + " has " + std::to_string(CharCount(value)) +
                   " characters, more than the " + std::to_string(max) + " " +
                   std::string(kFields[field].name) +
                   " holds; it is not cut, and nothing of the message is stored";
      return;
    }
    r().SetText(field, value);
  }

  // Sets a collection time, or notes a second, different one.
  void SetTime(std::size_t field, const std::string& time, std::string_view from) {
    if (r().IsNull(field)) {
      r().SetText(field, time);
    } else if (r().Text(field) != time) {
      Note(std::string(from) + " gives " + std::string(kFields[field].name) + " as " + time +
           ", another time than " + std::string(r().Text(field)) + "; the first is kept");
    }
  }

  // Joins a text into a field that may hear it from several orders ("; " between).
  void AddText(std::size_t field, std::string_view text, std::string_view from) {
    text = TrimSpace(text);
    if (text.empty()) return;
    const std::string_view had = r().Text(field);
    if (had == text) return;
    if (had.empty()) {
      SetText(field, text, from);
    } else {
      SetText(field, std::string(had) + "; " + std::string(text), from);
    }
  }

  // The comment: the laboratory's comments, then the notes on what was taken and what not.
  // What was not taken must reach the physician: when the whole is longer than the field, the
  // laboratory's comments are cut, and that is said, the notes never.
  void Finish() {
    // The physician who validates the case sees which values the laboratory had not yet
    // confirmed.
    for (const auto& [field, given] : given_)
      if (given.preliminary && !given.disputed)
        Note(given.label + ": a preliminary result (status P), not yet confirmed");
    NoteQuotientsThatDiffer();
    // An age sent beside the date of birth and the puncture gives way to theirs.
    if (std::optional<std::string> age = AgeOfDatesNote(r())) Note(*age);
    std::string comments, notes;
    for (const std::string& line : comments_) comments += line + "\n";
    for (const std::string& line : notes_) notes += line + "\n";
    const std::size_t max = kFields[kCommentField].max_length;
    // The last line end goes: it is not counted.
    if (const std::size_t total = CharCount(comments) + CharCount(notes); total > max + 1) {
      constexpr std::string_view kCut = " [cut: the comments are longer than the field holds]\n";
      const std::size_t room =
          CharCount(notes) + kCut.size() < max ? max - CharCount(notes) - kCut.size() : 0;
      comments = CutText(comments, room) + std::string(kCut);
      msg_.notes.push_back(Where() + "the comments are longer than the " + std::to_string(max) +
                           " characters REPORT_COMMENT holds; they are cut");
      msg_.cut.push_back(msg_.notes.back());
    }
    std::string text = comments + notes;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The notes on what was taken and what not reach the physician whole, or nothing is stored.
    if (CharCount(text) > max && refusal_.empty())
      refusal_ = Where() + "the notes on this message's results are longer than the " +
                 std::to_string(max) +
                 " characters REPORT_COMMENT holds; nothing of the message is stored";
    if (!text.empty()) r().SetText(kCommentField, CutText(text, max));
    r().SetText(kStatusField, kStatusDraft);
  }

 private:
  std::string Where() const { return c_.order.empty() ? "" : "order " + c_.order + ", "; }

  MappedCase c_;
  MappedMessage& msg_;
  // Each quotient sent beside both its concentrations that differs, to its decimals, from the
  // one the program computes from them (which replaces it when the case is stored).
  void NoteQuotientsThatDiffer() {
    for (EntryRow row :
         {EntryRow::kAlb, EntryRow::kIgG, EntryRow::kIgA, EntryRow::kIgM, EntryRow::kFlck}) {
      const EntryRowDef& def = RowDef(row);
      const auto sent = sent_quotients_.find(def.q_field);
      if (sent == sent_quotients_.end() || r().IsNull(def.c_field) || r().IsNull(def.s_field))
        continue;
      const double c = r().Float(def.c_field), s = r().Float(def.s_field);
      double q = 0;
      if (row == EntryRow::kAlb) {
        if (!AlbuminQuotient(c, s, &q)) continue;
      } else {
        q = row == EntryRow::kFlck ? FlckQuotient(c, s) : IgQuotient(c, s);
      }
      if (q <= 0) continue;
      const std::string& text = sent->second.text;
      const std::size_t point = text.find('.');
      const int decimals =
          point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
      // Agreeing to the sent decimals with the quotient unrounded or as the program keeps it.
      const double scale = std::pow(10.0, decimals);
      const double exact = row == EntryRow::kFlck ? c * 1000 / s : c / s;
      const auto same = [&](double v) {
        return std::abs(std::round(v * scale) - std::round(sent->second.value * scale)) < 0.5;
      };
      if (same(exact) || same(q)) continue;
      char computed[64];
      std::snprintf(computed, sizeof computed, "%.*f", std::max(decimals, 1), q);
      Note(sent->second.label + ": sent " + text + ", computed " + computed +
           " from the concentrations (" + std::string(kFields[def.c_field].name) + ", " +
           std::string(kFields[def.s_field].name) +
           "); the program computes the quotient itself and keeps its own");
    }
  }

  struct Sent {
    std::string label;
    double value = 0;
    std::string text;
  };
  std::map<std::size_t, Sent> sent_quotients_;
  std::map<std::size_t, Given> given_;
  std::string& refusal_;
  bool comment_controls_noted_ = false;
  std::vector<std::string> comments_;
  std::vector<std::string> notes_;
  int results_ = 0;
};

// The number that joins an order's results into one case.
std::string OrderNumber(const Order& o) {
  // A filler number that an archive of this program issued is a case number there, not the
  // sample's: the placer number of such an order is the sample number (our own export).
  const auto ours = [](const Hl7Segment& s) {
    return TrimSpace(s.Value(3, 2)) == kSendingApplication;
  };
  for (const Hl7Segment* s : {o.obr, o.orc}) {
    if (!s) continue;
    for (std::string_view v : {ours(*s) ? std::string_view() : s->Value(3), s->Value(2)})
      if (!TrimSpace(v).empty()) return std::string(TrimSpace(v));
  }
  // SPM-2: the specimen's identifier, placer ^ filler, each an EI whose first part is the
  // number; the filler's (the laboratory's accession) first.
  for (const Hl7Segment* spm : o.specimens)
    for (std::string_view v : {spm->Value(2, 2), spm->Value(2, 1)})
      if (!TrimSpace(v).empty()) return std::string(TrimSpace(v));
  return "";
}

class Mapper {
 public:
  Mapper(const std::map<std::string, std::string>& local_codes, MappedMessage& msg)
      : local_codes_(local_codes), msg_(msg) {}

  // Why the whole message is refused, or "".
  const std::string& refusal() const { return refusal_; }

  void MapPatient(const Patient& p, const std::vector<std::string>& message_comments) {
    std::deque<CaseBuilder> cases;
    std::map<std::string, std::size_t> by_order;
    for (const Order& o : p.orders) {
      const std::string number = OrderNumber(o);
      auto it = number.empty() ? by_order.end() : by_order.find(number);
      CaseBuilder* c;
      if (it != by_order.end()) {
        c = &cases[it->second];
      } else {
        cases.emplace_back(number, msg_, refusal_);
        c = &cases.back();
        if (!number.empty()) by_order.emplace(number, cases.size() - 1);
        for (const std::string& line : message_comments) c->Comment(line);
        for (const std::string& line : p.comments) c->Comment(line);
        SetPatient(*c, *p.pid);
        if (number.empty())
          c->Note(
              "the order gives no order or accession number (OBR-3, OBR-2, SPM-2); its "
              "results are not joined with others");
        else
          c->SetText(kSampleField, number, "the order number");
      }
      MapOrder(*c, o);
    }
    for (CaseBuilder& c : cases) {
      if (!c.has_results()) continue;  // what it refused is said; a case of nothing is not kept
      c.Finish();
      msg_.cases.push_back(std::move(c.mapped()));
    }
  }

 private:
  void SetPatient(CaseBuilder& c, const Hl7Segment& pid) {
    const std::string family(TrimSpace(pid.Value(5, 1, 1)));
    const std::string given = JoinWords({pid.Value(5, 2), pid.Value(5, 3)});
    std::string name = family;
    if (!given.empty()) name += (name.empty() ? "" : ", ") + given;
    if (!name.empty()) c.SetText(kNameField, name, "the patient's name (PID-5)");
    const std::string_view birth = TrimSpace(pid.Value(7));
    if (!birth.empty()) {
      if (std::optional<Date> d = Hl7Date(birth))
        c.r().SetDate(kBirthField, *d);
      else
        c.Note("the date of birth " + QuotedReceived(birth) +
               " (PID-7) is no full date; it is left empty");
    }
    // Table 0001; some senders write the codes in small letters.
    const std::string_view sex = TrimSpace(pid.Value(8));
    const auto is = [sex](const char* code) { return EqualsIgnoringCase(sex, code); };
    if (is("F")) {
      c.r().SetText(kSexField, "f");
    } else if (is("M")) {
      c.r().SetText(kSexField, "m");
    } else if (is("O") || is("A") || is("X")) {
      c.r().SetText(kSexField, "x");
    } else if (!sex.empty() && !is("U") && !is("N")) {
      c.Note("the sex " + QuotedReceived(sex) + " (PID-8) is not known here; it is left empty");
    }
  }

  void MapOrder(CaseBuilder& c, const Order& o) {
    const Hl7Segment& obr = *o.obr;
    for (const std::string& line : o.comments) c.Comment(line);
    std::string requester = PersonName(obr, 16, 2);
    if (requester.empty()) requester = std::string(TrimSpace(obr.Value(16, 1)));
    if (requester.empty() && o.orc) {
      requester = PersonName(*o.orc, 12, 2);
      if (requester.empty()) requester = std::string(TrimSpace(o.orc->Value(12, 1)));
    }
    c.AddText(kRequesterField, requester, "the ordering provider (OBR-16)");
    c.AddText(kQuestionField, obr.Value(13), "the clinical information (OBR-13)");

    for (const ResultEntry& e : o.results) MapResult(c, o, e);
  }

  // The specimen a result stands for, as the message says it: the SPM it stands under (in
  // ORU^R01 the results of a specimen follow its SPM), or nullopt. Error for a specimen that is
  // no part of a case. `spm` gets the SPM whose collection time counts: that one, or else the
  // order's only SPM of the code's own specimen.
  Result<std::optional<SpecimenOf>> DeclaredSpecimen(const Order& o, const ResultEntry& e,
                                                     const ResultCode& rc, const Hl7Segment** spm) {
    *spm = nullptr;
    if (e.spm >= 0) {
      *spm = o.specimens[static_cast<std::size_t>(e.spm)];
      Result<SpecimenOf> s = SpecimenOfSpm(**spm);
      if (!s.ok()) return s.error();
      return std::optional<SpecimenOf>(s.value());
    }
    // Results before the first SPM belong to no specimen in particular; the order may still
    // name the one their code stands for, with its collection time. An SPM of a specimen no
    // case holds says nothing about them.
    std::optional<SpecimenOf> match;
    int matches = 0;
    for (const Hl7Segment* candidate : o.specimens) {
      Result<SpecimenOf> s = SpecimenOfSpm(*candidate);
      if (s.ok() && s.value().specimen == rc.specimen) {
        ++matches;
        *spm = candidate;
        match = s.value();
      }
    }
    if (matches != 1) {
      *spm = nullptr;
      return std::optional<SpecimenOf>();
    }
    return match;
  }

  // The field an OBX-3 code maps to (the alternate code of OBX-3.4 when the first is not known);
  // `code` is the one used.
  const ResultCode* CodeOf(const Hl7Segment& obx, std::string* code) const {
    *code = std::string(TrimSpace(obx.Value(3, 1)));
    const ResultCode* rc = CodeOfReceived(*code, TrimSpace(obx.Value(3, 3)), local_codes_);
    if (!rc && !obx.Value(3, 4).empty()) {
      rc = CodeOfReceived(TrimSpace(obx.Value(3, 4)), TrimSpace(obx.Value(3, 6)), local_codes_);
      if (rc) *code = std::string(TrimSpace(obx.Value(3, 4)));
    }
    return rc;
  }

  void MapResult(CaseBuilder& c, const Order& o, const ResultEntry& e) {
    const Hl7Segment& obx = *e.obx;
    ++obx_count_;
    const std::string_view set_id = TrimSpace(obx.Value(1));
    std::string label =
        "OBX " + (set_id.empty() ? std::to_string(obx_count_) : std::string(set_id));
    std::string code;
    const ResultCode* rc = CodeOf(obx, &code);
    label += rc ? " (" + std::string(rc->field) + ")"
                : " (" + (code.empty() ? std::string("no code") : code) + ")";
    for (const std::string& line : e.comments)
      c.Comment((rc ? std::string(rc->field) : code) + ": " + line);

    const std::string_view status = TrimSpace(obx.Value(11));
    if (const char* why = StatusNotTaken(status)) {
      c.Note(label + ": not taken, status " + std::string(status) + " (" + why + ")");
      return;
    }
    if (!rc) {
      const std::string_view text = TrimSpace(obx.Value(3, 2));
      const std::string_view system = TrimSpace(obx.Value(3, 3));
      c.Refuse(label + ": the code " + code + (text.empty() ? "" : " (" + std::string(text) + ")") +
               (system.empty() ? "" : " of " + std::string(system)) +
               " is not known here; a laboratory code is mapped to a field in the settings "
               "([local_codes])");
      return;
    }
    if (!rc->input) {
      c.Aside(label + ": the program computes this value itself; the one received is not taken");
      return;
    }
    const Hl7Segment* spm = nullptr;
    const std::optional<Specimen> specimen = SpecimenOfResult(c, label, o, e, *rc, &spm);
    if (!specimen) return;
    Result<Reading> reading = ReadValue(obx);
    if (!reading.ok()) {
      c.Refuse(label + ": " + reading.error().message);
      return;
    }
    const std::string unit = UnitOf(obx);
    if (reading.value().kind != Reading::Kind::kNumber) {
      const bool below = reading.value().kind == Reading::Kind::kBelow;
      c.Note(label + ": " + (below ? "below " : "above ") + reading.value().number +
             (unit.empty() ? "" : " " + unit) +
             (below ? ", under what the assay measures" : ", beyond what the assay measures") +
             "; the field is left empty");
    } else if (!StoreValue(c, label, *rc, reading.value().number, unit, status)) {
      return;
    }
    c.CountResult();
    // A value of CSF and serum together (a quotient) has the time of the specimen it stands
    // under, if any; it says nothing of the other one's.
    Specimen timed = *specimen;
    if (timed == Specimen::kPair) {
      Result<SpecimenOf> under = spm ? SpecimenOfSpm(*spm) : Result<SpecimenOf>(Refused(""));
      if (!under.ok()) return;
      timed = under.value().specimen;
    }
    SetCollectionTime(c, o, timed, spm);
  }

  // The specimen a result was measured in, as its code and the order's SPM say; nullopt, with
  // the result refused, when they disagree.
  std::optional<Specimen> SpecimenOfResult(CaseBuilder& c, const std::string& label, const Order& o,
                                           const ResultEntry& e, const ResultCode& rc,
                                           const Hl7Segment** spm) {
    Result<std::optional<SpecimenOf>> declared = DeclaredSpecimen(o, e, rc, spm);
    if (!declared.ok()) {
      c.Refuse(label + ": " + declared.error().message);
      return std::nullopt;
    }
    Specimen specimen = rc.specimen;
    if (declared.value()) {
      const Specimen given = declared.value()->specimen;
      if (rc.specimen != Specimen::kPair && rc.specimen != given) {
        c.Refuse(label + ": the code is a " + SpecimenName(rc.specimen) +
                 " result, but the specimen is " + SpecimenName(given));
        return std::nullopt;
      }
      if (rc.specimen != Specimen::kPair) specimen = given;
      if (declared.value()->plasma && !plasma_noted_) {
        c.Note("the serum values were measured in plasma");
        plasma_noted_ = true;
      }
    }
    return specimen;
  }

  // Converts a measured value to the field's unit and stores it; false, with the result refused,
  // when the field cannot hold it or holds another value already.
  bool StoreValue(CaseBuilder& c, const std::string& label, const ResultCode& rc,
                  const std::string& number, const std::string& unit, std::string_view status) {
    const bool correction = status == "C", preliminary = status == "P";
    const std::size_t field = *FindField(rc.field);
    Result<double> value = ConvertToStoredUnit(number, unit, rc.ucum);
    if (!value.ok()) {
      c.Refuse(label + ": " + value.error().message);
      return false;
    }
    const double v = value.value();
    const std::string shown = NumberText(v) + " " + std::string(rc.ucum);
    if (v < 0) {
      c.Refuse(label + ": " + shown + " is negative, which is no measurement");
      return false;
    }
    if (const std::optional<double> max = BoxMaximum(field); max && v > *max) {
      c.Refuse(label + ": " + shown + " is above " + NumberText(*max) +
               ", the largest value this field holds");
      return false;
    }
    const bool whole = kFields[field].type == FieldType::kInt32;
    if (whole && v != static_cast<double>(static_cast<std::int64_t>(v))) {
      c.Refuse(label + ": " + shown + " is not a whole number, and " + std::string(rc.field) +
               " holds whole numbers");
      return false;
    }
    const auto put = [&] {
      if (whole)
        c.r().SetInt(field, static_cast<std::int32_t>(v));
      else
        c.r().SetFloat(field, v);
      if (rc.kind == ValueKind::kQuotient) c.SentQuotient(field, label, v, NumberText(v));
      c.Gave(field, label, correction, preliminary);
    };
    CaseBuilder::Given* had = c.GivenFor(field);
    const std::string name(rc.field);
    if (had && had->disputed) {
      // A correction settles what results of a lower standing gave differently.
      if (correction && !had->correction) {
        c.Withdraw(had->dispute);
        c.Note(label + ": corrects the values that earlier results gave " + name + "; " + shown +
               " is taken");
        put();
        return true;
      }
      c.Refuse(label + ": earlier results of this message give " + name +
               " differently; this one is not taken either");
      return false;
    }
    if (c.r().IsNull(field)) {
      put();
      return true;
    }
    const std::string was = NumberText(c.r().Float(field));
    if (c.r().Float(field) == v) {
      // The same value again: a correction or a final result confirms it.
      if (had) {
        if (correction && !had->correction) had->label = label;
        had->correction = had->correction || correction;
        had->preliminary = had->preliminary && preliminary;
      }
      return false;
    }
    if (!had) {
      c.Refuse(label + ": " + name + " was given already as " + was + "; the second value " +
               shown + " is not taken");
      return false;
    }
    // A correction (OBX-11 C) stands over a value it corrects; two of the same standing that
    // disagree leave the field empty, for neither can be told to be the right one.
    if (correction && !had->correction) {
      c.Note(label + ": corrects " + had->label + " from " + was + " to " + shown);
      put();
      return true;
    }
    if (had->correction && !correction) {
      c.Refuse(label + ": " + had->label + " corrected the value to " + was + "; " + shown +
               " is not taken");
      return false;
    }
    had->dispute = label + " and " + had->label + " give " + shown + " and " + was +
                   "; neither is taken, " + name + " is left empty";
    c.Refuse(had->dispute);
    c.r().SetNull(field);
    had->disputed = true;
    return false;
  }

  // SERUM_AT comes from a serum specimen's own collection time only; the order's time (OBR-7)
  // stands in for the puncture's alone.
  void SetCollectionTime(CaseBuilder& c, const Order& o, Specimen specimen, const Hl7Segment* spm) {
    std::string_view text;
    const char* from = "";
    if (spm && !TrimSpace(spm->Value(17, 1, 1)).empty()) {
      text = spm->Value(17, 1, 1);
      from = "the collection time (SPM-17)";
    } else if (specimen != Specimen::kSerum) {
      text = o.obr->Value(7, 1);
      from = "the collection time (OBR-7)";
    }
    text = TrimSpace(text);
    if (text.empty()) return;
    const std::size_t field = specimen == Specimen::kSerum ? kSerumAtField : kPunctureField;
    const std::optional<std::string> time = Hl7DateTime(text);
    if (!time) {
      const std::string note = std::string(from) + " " + QuotedReceived(text) +
                               " is no date with a time of day; " +
                               std::string(kFields[field].name) + " is left empty";
      if (noted_times_.insert(note).second) c.Note(note);
      return;
    }
    c.SetTime(field, *time, from);
  }

  const std::map<std::string, std::string>& local_codes_;
  MappedMessage& msg_;
  std::string refusal_;
  int obx_count_ = 0;
  bool plasma_noted_ = false;
  std::set<std::string> noted_times_;
};

}  // namespace

Result<MappedMessage> MapOruR01(const Hl7Message& message,
                                const std::map<std::string, std::string>& local_codes) {
  const Hl7Segment& msh = message.header();
  if (message.MessageCode() != "ORU" || message.TriggerEvent() != "R01")
    return Refused(
        "the message is " + std::string(message.MessageCode()) +
        (message.TriggerEvent().empty() ? "" : "^" + std::string(message.TriggerEvent())) +
        "; results are taken from ORU^R01 messages");
  MappedMessage out;
  out.sender = Identifier(msh, 3) + "|" + Identifier(msh, 4);
  out.control_id = std::string(message.ControlId());

  Groups groups;
  if (Status grouped = GroupSegments(message, &groups); !grouped.ok()) return grouped.error();
  if (groups.stray_results > 0)
    out.refused.push_back(std::to_string(groups.stray_results) +
                          " result(s) (OBX) stand outside any order (OBR) and are not taken");
  const std::deque<Patient>& patients = groups.patients;
  const std::vector<std::string>& message_comments = groups.message_comments;

  Mapper mapper(local_codes, out);
  bool any_order = false;
  bool any_result = groups.stray_results > 0;
  for (const Patient& p : patients) {
    any_order = any_order || !p.orders.empty();
    for (const Order& o : p.orders) any_result = any_result || !o.results.empty();
    mapper.MapPatient(p, message_comments);
  }
  if (!any_order) return Missing("the message holds no order (OBR)");
  if (!any_result) return Missing("the order holds no results (OBX)");
  if (!mapper.refusal().empty()) return Refused(mapper.refusal());
  if (out.cases.empty()) {
    std::string why = "no result could be taken";
    for (std::size_t i = 0; i < out.refused.size() && i < 5; ++i)
      why += (i ? "; " : ": ") + out.refused[i];
    if (out.refused.size() > 5) why += "; ...";
    if (out.refused.empty() && !out.notes.empty()) why += ": " + out.notes.front();
    return Refused(why);
  }
  return out;
}

}  // namespace vantora::lis
