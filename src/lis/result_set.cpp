/*
 * Turns one stored, evaluated record into CaseResults: the patient and sample data, then every
 * result code's value as the report prints it, with its range, flag and source fields, and the
 * report's words as notes. CollectResults runs Interpret once and passes that interpretation to
 * ValueOf for each code of ResultCodes(). ValueOf picks a helper by the code's kind, and the
 * helper reads either the record or the interpretation. Source links are added in a second pass,
 * and only to values present in the set. The notes come from BuildReportModel, so their wording is
 * the printed report's.
 */
#include "lis/result_set.h"

#include <cmath>
#include <cstdio>

#include "core/entry.h"
#include "core/field_table.h"
#include "core/lab_fields.h"
#include "core/text.h"
#include "report/report_model.h"

namespace vantora::lis {

namespace {

// Record field positions, fixed at compile time through FieldIndex and shared by the helpers
// below.
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kName = FieldIndex("NAME");
constexpr std::size_t kBirth = FieldIndex("Geburtsdatum");
constexpr std::size_t kSex = FieldIndex("SEX");
constexpr std::size_t kSampleNo = FieldIndex("SAMPLE_NO");
constexpr std::size_t kPunctureAt = FieldIndex("PUNCTURE_AT");
constexpr std::size_t kSerumAt = FieldIndex("SERUM_AT");
constexpr std::size_t kReleasedAt = FieldIndex("RELEASED_AT");
constexpr std::size_t kRequester = FieldIndex("REQUESTER");
constexpr std::size_t kQuestion = FieldIndex("QUESTION");
constexpr std::size_t kStatus = FieldIndex("REPORT_STATUS");
constexpr std::size_t kVersion = FieldIndex("VERSION");
constexpr std::size_t kComment = FieldIndex("REPORT_COMMENT");
constexpr std::size_t kTotalProtein = FieldIndex("TP");
constexpr std::size_t kAlbQ = FieldIndex("ALB_Q");
constexpr std::size_t kIggQ = FieldIndex("IGG_Q");

// How each kind of derived value is printed, as the report prints it.
constexpr int kQuotientDecimals = 1;
// Limits and every index use two decimals, so a limit of 7.004 goes out as "7.00", matching the
// printed report.
constexpr int kLimitDecimals = 2;  // also indices
constexpr int kFractionDecimals = 1;

// The laboratory's reference intervals and the values they belong to.
struct LabInterval {
  std::string_view field;
  // A pointer to a LabSettings member. ValueOf reads lab.*interval for the matching field, so a
  // new row here gives that measured field a flagged interval.
  ReferenceInterval LabSettings::*interval;
};
// ValueOf applies these only to measured values. IGG_INDEX is an index kind, so IndexValue applies
// its interval itself.
constexpr LabInterval kLabIntervals[] = {
    {"Cell_Count", &LabSettings::cell_count},
    {"TP", &LabSettings::total_protein},
    {"Lactat", &LabSettings::lactate},
    {"IGG_INDEX", &LabSettings::igg_index},
};

// The immunoglobulin classes by the prefix of their fields.
struct IgPrefix {
  std::string_view prefix;
  IGX_art art;
};
// FindIg maps a field prefix to its class. A prefix absent here, such as "ALB" or "FLCK", finds no
// IgSynthesis.
constexpr IgPrefix kIgPrefixes[] = {{"IGG", I_IgG}, {"IGA", I_IgA}, {"IGM", i_IgM}};

// What each derived value is computed from (antibody indices follow a rule of their own, see
// DerivedFrom).
struct Derivation {
  std::string_view field;
  std::string_view from[2];
};
// DerivedFrom looks fields up here. An empty second entry means one source only, as for the
// limits, which come from ALB_Q alone.
constexpr Derivation kDerivations[] = {
    {"ALB_Q", {"ALB_C", "ALB_S"}},       {"IGG_Q", {"IGG_C", "IGG_S"}},
    {"IGA_Q", {"IGA_C", "IGA_S"}},       {"IGM_Q", {"IGM_C", "IGM_S"}},
    {"FLCK_Q", {"FLCK_C", "FLCK_S"}},    {"IGG_LIM", {"ALB_Q", ""}},
    {"IGA_LIM", {"ALB_Q", ""}},          {"IGM_LIM", {"ALB_Q", ""}},
    {"FLCK_LIM", {"ALB_Q", ""}},         {"IGG_IF", {"IGG_Q", "IGG_LIM"}},
    {"IGA_IF", {"IGA_Q", "IGA_LIM"}},    {"IGM_IF", {"IGM_Q", "IGM_LIM"}},
    {"FLCK_IF", {"FLCK_Q", "FLCK_LIM"}}, {"IGG_INDEX", {"IGG_Q", "ALB_Q"}},
    {"FLCK_INDEX", {"FLCK_Q", "ALB_Q"}},
};

// "IGG_Q" -> "IGG", "Borrelia_IgG_AI" -> "Borrelia_IgG".
std::string_view PrefixOf(std::string_view field) {
  // The split is at the last underscore, so a field without one is its own prefix and has an empty
  // suffix.
  const std::size_t at = field.rfind('_');
  return at == std::string_view::npos ? field : field.substr(0, at);
}
std::string_view SuffixOf(std::string_view field) {
  const std::size_t at = field.rfind('_');
  return at == std::string_view::npos ? std::string_view() : field.substr(at + 1);
}

std::optional<double> Entered(const Record& r, std::size_t field) {
  const double v = r.Float(field);
  // A non-finite value, or one IsEntered rejects, counts as not entered, so an empty field is
  // never sent as a number.
  if (!std::isfinite(v) || !IsEntered(v)) return std::nullopt;
  return v;
}

const IgSynthesis* FindIg(const Interpretation& in, std::string_view prefix) {
  for (const IgPrefix& p : kIgPrefixes) {
    if (p.prefix != prefix) continue;
    // The first IgSynthesis of the matching class is taken.
    for (const IgSynthesis& ig : in.ig)
      if (ig.art == p.art) return &ig;
  }
  return nullptr;
}

std::optional<std::size_t> PathogenGroupOf(std::string_view prefix) {
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g)
    if (kPathogenGroups[g].prefix == prefix) return g;
  return std::nullopt;
}

ResultValue Printed(const ResultCode& c, double v, int decimals) {
  ResultValue out;
  out.code = &c;
  // A negative decimals value keeps the stored value and prints it in shortest form. Otherwise the
  // value becomes ShownValue at that precision, so later flag checks compare the printed number.
  out.text = decimals < 0 ? FormatShortest(v) : FormatFixed(v, decimals);
  out.value = decimals < 0 ? v : ShownValue(v, decimals);
  return out;
}

// An upper bound the value must not exceed (inclusive) or must stay below (exclusive), and the
// flag already decided for it.
void SetUpperBound(ResultValue* v, double bound, int decimals, bool exclusive, bool raised) {
  // The bound is rounded like a printed limit. The flag is the caller's verdict; nothing is
  // compared here.
  v->range.high = ShownValue(bound, decimals);
  v->range.high_text = FormatFixed(bound, decimals);
  v->range.high_exclusive = exclusive;
  v->flag = raised ? ResultFlag::kHigh : ResultFlag::kNormal;
}

// The laboratory's interval and the flag the value as printed gets against it.
void SetLabInterval(ResultValue* v, const ReferenceInterval& interval) {
  // With neither bound, the range stays empty and the flag keeps whatever it had.
  if (!interval.low && !interval.high) return;
  v->range.low = interval.low;
  v->range.high = interval.high;
  if (interval.low) v->range.low_text = FormatShortest(*interval.low);
  if (interval.high) v->range.high_text = FormatShortest(*interval.high);
  // The bounds are inclusive and tested against the printed value: a cell count of 4 under a high
  // of 4 is normal, while 4.1 is high. The high bound is tested first.
  if (interval.high && v->value > *interval.high)
    v->flag = ResultFlag::kHigh;
  else if (interval.low && v->value < *interval.low)
    v->flag = ResultFlag::kLow;
  else
    v->flag = ResultFlag::kNormal;
}

std::optional<ResultValue> MeasuredValue(const ResultCode& c, const Record& r) {
  const std::optional<std::size_t> field = FindField(c.field);
  if (!field) return std::nullopt;
  const FieldType type = kFields[*field].type;
  if (type == FieldType::kInt32) {
    // As the report shows them: a stored cell count is a count, 0 too (no cells is a finding),
    // while a total protein of 0 is not entered.
    if (r.IsNull(*field)) return std::nullopt;
    const std::int32_t n = r.Int(*field);
    // A negative integer is not entered. Zero counts as not entered only for total protein, so a
    // cell count of 0 is still sent.
    if (n < 0 || (n == 0 && *field == kTotalProtein)) return std::nullopt;
    // Integers print in shortest form, so 220 goes out as "220".
    return Printed(c, n, -1);
  }
  const std::optional<double> v = Entered(r, *field);
  if (!v) return std::nullopt;
  return Printed(c, *v, -1);
}

std::optional<ResultValue> QuotientValue(const ResultCode& c, const Record& r,
                                         const Interpretation& in) {
  const std::optional<std::size_t> field = FindField(c.field);
  if (!field) return std::nullopt;
  const std::optional<double> q = Entered(r, *field);
  if (!q) return std::nullopt;
  ResultValue v = Printed(c, *q, kQuotientDecimals);
  const std::string_view prefix = PrefixOf(c.field);
  if (prefix == "ALB") {
    // The albumin limit needs an entered age. Without one, the quotient goes out with no range and
    // the flag kNone.
    if (in.albumin && in.albumin->age_entered)
      SetUpperBound(&v, in.albumin->age_limit, kLimitDecimals, false, in.albumin->above_limit);
  } else if (prefix == "FLCK") {
    if (in.kappa) SetUpperBound(&v, in.kappa->q_lim, kLimitDecimals, false, in.kappa->above);
  } else if (const IgSynthesis* ig = FindIg(in, prefix)) {
    SetUpperBound(&v, ig->q_lim, kLimitDecimals, false, ig->above);
  }
  return v;
}

// Limits come only from the interpretation; the record holds no limit fields.
std::optional<ResultValue> LimitValue(const ResultCode& c, const Interpretation& in) {
  const std::string_view prefix = PrefixOf(c.field);
  if (prefix == "ALB") {
    if (!in.albumin || !in.albumin->age_entered) return std::nullopt;
    return Printed(c, in.albumin->age_limit, kLimitDecimals);
  }
  if (prefix == "FLCK") {
    if (!in.kappa) return std::nullopt;
    return Printed(c, in.kappa->q_lim, kLimitDecimals);
  }
  if (const IgSynthesis* ig = FindIg(in, prefix)) return Printed(c, ig->q_lim, kLimitDecimals);
  return std::nullopt;
}

std::optional<ResultValue> FractionValue(const ResultCode& c, const Interpretation& in) {
  const std::string_view prefix = PrefixOf(c.field);
  double fraction = 0;
  bool above = false;
  if (prefix == "FLCK") {
    if (!in.kappa) return std::nullopt;
    fraction = in.kappa->fraction_pct;
    above = in.kappa->above;
  } else if (const IgSynthesis* ig = FindIg(in, prefix)) {
    fraction = ig->fraction_pct;
    above = ig->above;
  } else {
    return std::nullopt;
  }
  ResultValue v = Printed(c, fraction, kFractionDecimals);
  // The flag is the interpretation's verdict, and no range is set.
  v.flag = above ? ResultFlag::kHigh : ResultFlag::kNormal;
  return v;
}

std::optional<ResultValue> IndexValue(const ResultCode& c, const Record& r,
                                      const Interpretation& in, const LabSettings& lab) {
  if (c.field == "IGG_INDEX") {
    // QIgG / QAlb from the quotients as stored, as the report prints it.
    const std::optional<double> q_igg = Entered(r, kIggQ), q_alb = Entered(r, kAlbQ);
    if (!q_igg || !q_alb) return std::nullopt;
    // The quotients are used as stored: QIgG 3.0 over QAlb 6.0 gives 0.5, printed "0.50", then
    // checked against the laboratory's IgG index interval.
    ResultValue v = Printed(c, *q_igg / *q_alb, kLimitDecimals);
    SetLabInterval(&v, lab.igg_index);
    return v;
  }
  if (c.field == "FLCK_INDEX") {
    if (!in.kappa) return std::nullopt;
    ResultValue v = Printed(c, in.kappa->index, kLimitDecimals);
    // The cut-off is exclusive, so an index equal to it is already raised. The flag follows
    // index_reaches.
    SetUpperBound(&v, in.kappa->cutoff, kLimitDecimals, true, in.kappa->index_reaches);
    return v;
  }
  // Any other index must end in "_AI", and its prefix must name a pathogen group; otherwise it is
  // not sent.
  if (SuffixOf(c.field) != "AI") return std::nullopt;
  const std::optional<std::size_t> group = PathogenGroupOf(PrefixOf(c.field));
  if (!group) return std::nullopt;
  for (const IndexRow& row : in.indices) {
    if (row.group != *group) continue;
    ResultValue v = Printed(c, row.index, kLimitDecimals);
    bool synthesis = false;
    // The index counts as raised when its group appears among the synthesis indices. The AI rule's
    // number is the exclusive bound, so 1.5 prints as "1.50".
    for (const IndexRow& s : in.synthesis_indices) synthesis = synthesis || s.group == *group;
    SetUpperBound(&v, in.rules.rules.ai().number, kLimitDecimals, true, synthesis);
    return v;
  }
  return std::nullopt;
}

std::optional<ResultValue> ValueOf(const ResultCode& c, const Record& r, const Interpretation& in,
                                   const LabSettings& lab) {
  std::optional<ResultValue> v;
  switch (c.kind) {
    case ValueKind::kMeasured:
      v = MeasuredValue(c, r);
      break;
    case ValueKind::kQuotient:
      v = QuotientValue(c, r, in);
      break;
    case ValueKind::kLimit:
      v = LimitValue(c, in);
      break;
    case ValueKind::kFraction:
      v = FractionValue(c, in);
      break;
    case ValueKind::kIndex:
      v = IndexValue(c, r, in, lab);
      break;
  }
  // Measured fields listed in kLabIntervals get their range and flag from the laboratory's
  // settings.
  if (v && c.kind == ValueKind::kMeasured) {
    for (const LabInterval& li : kLabIntervals)
      if (li.field == c.field) SetLabInterval(&*v, lab.*li.interval);
  }
  return v;
}

// The fields `field` is computed from.
std::vector<std::string_view> DerivedFrom(std::string_view field) {
  for (const Derivation& d : kDerivations) {
    if (d.field != field) continue;
    std::vector<std::string_view> from;
    for (std::string_view f : d.from)
      if (!f.empty()) from.push_back(f);
    return from;
  }
  // An antibody index: its specific quotient over the quotient of its class, or over the limit
  // when the quotient lies above it.
  if (SuffixOf(field) == "AI") {
    if (const std::optional<std::size_t> g = PathogenGroupOf(PrefixOf(field))) {
      const bool igg = kPathogenGroups[*g].basis == IgBasis::kIgG;
      // A group based on IgG gives its specific quotient field, then IGG_Q and IGG_LIM; any other
      // basis gives IGM_Q and IGM_LIM.
      return {kFields[PathogenFieldIndex(*g, PathogenField::kQSpec)].name, igg ? "IGG_Q" : "IGM_Q",
              igg ? "IGG_LIM" : "IGM_LIM"};
    }
  }
  // Measured values and unknown fields have no sources.
  return {};
}

// Final only when signed, as the report shows it.
ResultStatus StatusOf(const Record& r) {
  // A validated report is still preliminary; only released and amended reports change the status.
  switch (ReportStateOf(r)) {
    case ReportState::kReleased:
      return ResultStatus::kFinal;
    case ReportState::kAmended:
      return ResultStatus::kAmended;
    case ReportState::kDraft:
    case ReportState::kValidated:
      break;
  }
  return ResultStatus::kPreliminary;
}

// Splits the text at LF, trims each line and drops blank ones, so a comment of "a\n\n b " gives
// two lines.
std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = TrimSpace(text.substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

const ResultValue* CaseResults::Find(std::string_view field) const {
  // A linear search that returns the first value of that field, or nullptr when the field is not
  // in the set.
  for (const ResultValue& v : values)
    if (v.code->field == field) return &v;
  return nullptr;
}

std::optional<LocalTime> LocalTimeOf(std::string_view date_time) {
  const std::optional<std::string> canonical = ParseDateTime(date_time);
  if (!canonical) return std::nullopt;
  LocalTime t;
  // ParseDateTime's canonical text is read into its five parts. Seconds stay 0.
  if (std::sscanf(canonical->c_str(), "%4d-%2d-%2d %2d:%2d", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute) != 5) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_isdst = -1;  // the zone's own rule for that day
  // When mktime fails, offset_minutes stays 0 and the digits are kept.
  const std::time_t at = std::mktime(&tm);
  // The wall-clock time stays as recorded; only the offset comes from the zone. A time in the
  // hour a clock skips in spring keeps its digits rather than moving an hour on.
  if (at != static_cast<std::time_t>(-1)) t.offset_minutes = LocalTimeOf(at).offset_minutes;
  return t;
}

LocalTime LocalTimeOf(std::time_t at) {
  std::tm tm{};
  // localtime_r and tm_gmtoff are POSIX extensions, not standard C++.
  localtime_r(&at, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
  return t;
}

CaseResults CollectResults(const Record& r, const ExportOptions& options) {
  CaseResults out;
  // A null case number leaves case_number empty.
  if (!r.IsNull(kCaseNo)) out.case_number = std::to_string(r.Int(kCaseNo));
  out.name = r.Text(kName);
  // Only the first comma splits the name; both halves are trimmed.
  if (const std::size_t comma = out.name.find(','); comma != std::string::npos) {
    out.family = TrimSpace(std::string_view(out.name).substr(0, comma));
    out.given = TrimSpace(std::string_view(out.name).substr(comma + 1));
  } else {
    out.family = TrimSpace(out.name);
  }
  out.born = r.DateValue(kBirth);
  out.sex = r.Text(kSex);
  out.sample_no = r.Text(kSampleNo);
  out.puncture_at = LocalTimeOf(r.Text(kPunctureAt));
  out.serum_at = LocalTimeOf(r.Text(kSerumAt));
  out.released_at = LocalTimeOf(r.Text(kReleasedAt));
  out.requester = r.Text(kRequester);
  out.question = r.Text(kQuestion);
  out.status = StatusOf(r);
  if (!r.IsNull(kVersion)) out.version = r.Int(kVersion);

  // One interpretation serves every code, so all flags rest on the same verdicts.
  const Interpretation in = Interpret(r, options.interpretation);
  for (const ResultCode& c : ResultCodes())
    if (std::optional<ResultValue> v = ValueOf(c, r, in, options.lab))
      out.values.push_back(std::move(*v));
  // This runs after all values are collected, because a source may come later in ResultCodes()
  // order. A source that is not sent is left out.
  for (ResultValue& v : out.values) {
    for (std::string_view from : DerivedFrom(v.code->field))
      if (const ResultValue* source = out.Find(from)) v.derived_from.push_back(source->code->field);
  }

  // The words as the report has them, so that the laboratory system and the printed report say
  // the same.
  ReportModelOptions report;
  report.lab = options.lab;
  report.interpretation = options.interpretation;
  // The report model is built separately, from the same lab settings and interpretation options.
  const ReportModel model = BuildReportModel(r, report);
  // The albumin verdict is added only when the interpretation has an albumin result.
  if (in.albumin) out.notes.push_back(model.albumin.text);
  for (const SummaryItem& item : model.summary) out.notes.push_back(item.text);
  for (const std::string& hint : model.plausibility) out.notes.push_back(hint);
  // Which rules produced the verdicts, and what the laboratory's current ones would give.
  for (const std::string* line : {&model.rules, &model.rules_note})
    if (!line->empty()) out.notes.push_back(*line);
  // The comment lines come last and are counted, so comment_lines marks the tail of notes.
  for (std::string& line : LinesOf(r.Text(kComment))) {
    out.notes.push_back(std::move(line));
    ++out.comment_lines;
  }
  return out;
}

}  // namespace vantora::lis
