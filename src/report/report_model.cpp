#include "report/report_model.h"

#include <algorithm>
#include <optional>

#include "antibody/antibody_index.h"
#include "core/entry.h"
#include "core/field_table.h"
#include "core/lab_fields.h"
#include "core/text.h"

namespace vantora {

namespace {

constexpr std::size_t kName = FieldIndex("NAME");
constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kKind = FieldIndex("Satzart");
constexpr std::size_t kBirth = FieldIndex("Geburtsdatum");
constexpr std::size_t kRemarks[] = {FieldIndex("BEM_1"), FieldIndex("BEM_2"), FieldIndex("BEM_3")};
constexpr std::size_t kCellCount = FieldIndex("Cell_Count");
constexpr std::size_t kTotalProtein = FieldIndex("TP");
constexpr std::size_t kLactat = FieldIndex("Lactat");
constexpr std::size_t kAlbQ = FieldIndex("ALB_Q");
constexpr std::size_t kIggQ = FieldIndex("IGG_Q");
constexpr std::size_t kSex = FieldIndex("SEX");
constexpr std::size_t kSampleNo = FieldIndex("SAMPLE_NO");
constexpr std::size_t kPunctureAt = FieldIndex("PUNCTURE_AT");
constexpr std::size_t kSerumAt = FieldIndex("SERUM_AT");
constexpr std::size_t kRequester = FieldIndex("REQUESTER");
constexpr std::size_t kQuestion = FieldIndex("QUESTION");
constexpr std::size_t kOcbType = FieldIndex("OCB_TYPE");
constexpr std::size_t kErythrocytes = FieldIndex("CSF_ERY");
constexpr std::size_t kComment = FieldIndex("REPORT_COMMENT");
constexpr std::size_t kStatus = FieldIndex("REPORT_STATUS");
constexpr std::size_t kValidatedBy = FieldIndex("VALIDATED_BY");
constexpr std::size_t kValidatedAt = FieldIndex("VALIDATED_AT");
constexpr std::size_t kReleasedBy = FieldIndex("RELEASED_BY");
constexpr std::size_t kReleasedAt = FieldIndex("RELEASED_AT");
constexpr std::size_t kVersion = FieldIndex("VERSION");

// One row of the quotient table.
struct AnalyteRow {
  const char* label;
  std::size_t c, s, q;
  const char* serum_unit;
  IGX_art art;  // I_None for albumin and FLC-kappa
};
constexpr AnalyteRow kAnalyteRows[] = {
    {"Albumin", FieldIndex("ALB_C"), FieldIndex("ALB_S"), FieldIndex("ALB_Q"), "g/l", I_None},
    {"IgG", FieldIndex("IGG_C"), FieldIndex("IGG_S"), FieldIndex("IGG_Q"), "g/l", I_IgG},
    {"IgA", FieldIndex("IGA_C"), FieldIndex("IGA_S"), FieldIndex("IGA_Q"), "g/l", I_IgA},
    {"IgM", FieldIndex("IGM_C"), FieldIndex("IGM_S"), FieldIndex("IGM_Q"), "g/l", i_IgM},
    {"FLC κ", FieldIndex("FLCK_C"), FieldIndex("FLCK_S"), FieldIndex("FLCK_Q"), "mg/l", I_None},
};
constexpr std::size_t kFlckRow = 4;

// The analytes of the method notes, named as the report names them.
constexpr struct {
  const char* key;
  const char* label;
} kMethodLabels[] = {
    {"albumin", "Albumin"},
    {"igg", "IgG"},
    {"iga", "IgA"},
    {"igm", "IgM"},
    {"flc_kappa", "FLC κ"},
    {"cells", "Cell count"},
    {"protein", "Total protein"},
    {"lactate", "Lactate"},
    {"ocb", "Oligoclonal bands"},
};
static_assert(std::size(kMethodLabels) == std::size(kMethodKeys));

// Numbers the sources of one report in the order they are first cited.
class Citations {
 public:
  std::vector<int> Numbers(const std::vector<SourceId>& ids) {
    std::vector<int> numbers;
    for (SourceId id : ids) {
      auto it = std::find(order_.begin(), order_.end(), id);
      if (it == order_.end()) it = order_.insert(order_.end(), id);
      numbers.push_back(static_cast<int>(it - order_.begin()) + 1);
    }
    return numbers;
  }
  const std::vector<SourceId>& order() const { return order_; }

 private:
  std::vector<SourceId> order_;
};

std::optional<double> Entered(const Record& r, std::size_t field) {
  const double v = r.Float(field);
  if (!IsEntered(v)) return std::nullopt;
  return v;
}

std::string EnteredText(const Record& r, std::size_t field) {
  const std::optional<double> v = Entered(r, field);
  return v ? FormatShortest(*v) : std::string();
}

// "H" or "L" when the value as printed lies outside the interval.
std::string FlagOf(std::optional<double> shown, const ReferenceInterval& interval) {
  if (!shown) return "";
  if (interval.high && *shown > *interval.high) return "H";
  if (interval.low && *shown < *interval.low) return "L";
  return "";
}

ReportFact Fact(const char* label, std::optional<double> value, std::string value_text,
                const char* unit, const ReferenceInterval& interval, bool marked) {
  ReportFact f;
  f.label = label;
  f.value = value ? std::move(value_text) : std::string();
  f.unit = unit;
  f.interval = IntervalText(interval);
  f.flag = FlagOf(value, interval);
  f.marked = value && marked;
  return f;
}

std::vector<ReportFact> FactsOf(const Record& r, const LabSettings& lab, const Interpretation& in) {
  std::vector<ReportFact> facts;
  // No cells is a finding (an empty box is no count).
  const std::int32_t cells = r.Int(kCellCount);
  const std::optional<double> cells_v =
      r.IsNull(kCellCount) ? std::optional<double>() : std::optional<double>(cells);
  facts.push_back(Fact("Cell count", cells_v, std::to_string(cells), "/µl", lab.cell_count,
                       cells > in.cells_normal_up_to));
  const std::int32_t tp = r.Int(kTotalProtein);
  const std::optional<double> tp_v = tp > 0 ? std::optional<double>(tp) : std::optional<double>();
  facts.push_back(
      Fact("Total protein", tp_v, std::to_string(tp), "mg/l", lab.total_protein, false));
  const std::optional<double> lactate = Entered(r, kLactat);
  facts.push_back(Fact("Lactate", lactate, lactate ? FormatShortest(*lactate) : "", "mmol/l",
                       lab.lactate, lactate && *lactate > kLactateHintAbove));
  // Erythrocytes: no interval, but the laboratory's count above which blood in the sample is
  // suspected marks the value.
  const std::optional<double> ery = r.IsNull(kErythrocytes)
                                        ? std::optional<double>()
                                        : std::optional<double>(r.Int(kErythrocytes));
  facts.push_back(Fact("Erythrocytes", ery, ery ? std::to_string(r.Int(kErythrocytes)) : "", "/µl",
                       ReferenceInterval{}, ery && *ery > lab.erythrocyte_hint));
  // The IgG index, QIgG / QAlb, from the quotients as stored, against the upper limit of the
  // rule the case is evaluated with.
  const std::optional<double> q_igg = Entered(r, kIggQ), q_alb = Entered(r, kAlbQ);
  std::optional<double> index;
  if (q_igg && q_alb) index = ShownValue(*q_igg / *q_alb, 2);
  ReferenceInterval igg_index = lab.igg_index;
  igg_index.high = in.rules.rules.igg_index().number;
  facts.push_back(
      Fact("IgG index", index, index ? FormatFixed(*index, 2) : "", "", igg_index, false));
  return facts;
}

const IgSynthesis* FindIg(const Interpretation& in, IGX_art art) {
  for (const IgSynthesis& ig : in.ig)
    if (ig.art == art) return &ig;
  return nullptr;
}

std::vector<QuotientRow> QuotientsOf(const Record& r, const Interpretation& in) {
  std::vector<QuotientRow> rows;
  for (std::size_t i = 0; i < std::size(kAnalyteRows); ++i) {
    const AnalyteRow& a = kAnalyteRows[i];
    QuotientRow row;
    row.label = a.label;
    row.csf = EnteredText(r, a.c);
    row.csf_unit = "mg/l";
    row.serum = EnteredText(r, a.s);
    row.serum_unit = a.serum_unit;
    const std::optional<double> q = Entered(r, a.q);
    if (q) row.q = FormatFixed(*q, 1);
    bool above = false;
    if (i == 0) {
      if (in.albumin && in.albumin->age_entered) {
        row.lim = FormatFixed(in.albumin->age_limit, 2);
        row.lim_unit = "age";
        above = in.albumin->above_limit;
      }
    } else if (i == kFlckRow) {
      if (in.kappa) {
        row.lim = FormatFixed(in.kappa->q_lim, 2);
        row.fraction = FractionText(in.kappa->fraction_pct, in.kappa->above_limit());
        above = in.kappa->above_limit();
      }
    } else if (const IgSynthesis* ig = FindIg(in, a.art)) {
      row.lim = FormatFixed(ig->q_lim, 2);
      row.fraction = FractionText(ig->fraction_pct, ig->above_limit());
      if (ig->local_mg_l) row.local = FormatFixed(*ig->local_mg_l, 1);
      above = ig->above_limit();
    }
    row.q_above = above && q;
    row.fraction_above = above && !row.fraction.empty();
    rows.push_back(std::move(row));
  }
  return rows;
}

ReportVerdict AlbuminVerdictOf(const Interpretation& in, Citations* cites) {
  ReportVerdict v;
  v.text = AlbuminVerdictText(in.albumin);
  if (!in.albumin) {
    v.badge_text = "not entered";
  } else if (!in.albumin->age_entered) {
    v.badge_text = "no age";
  } else {
    v.badge = in.albumin->above_limit ? VerdictBadge::kHigh : VerdictBadge::kOk;
    v.badge_text = in.albumin->above_limit ? "elevated" : "normal";
    v.cites = cites->Numbers({in.albumin->source()});
  }
  return v;
}

std::vector<AntibodyRow> AntibodiesOf(const Record& r) {
  std::vector<AntibodyRow> rows;
  for (std::size_t g = 0; g < kPathogenGroups.size(); ++g) {
    const double qspec = r.Float(PathogenFieldIndex(g, PathogenField::kQSpec));
    const std::size_t ai = PathogenFieldIndex(g, PathogenField::kAI);
    if (!IsEntered(qspec) && r.IsNull(ai)) continue;
    AntibodyRow row;
    row.label = kPathogenGroups[g].label;
    row.ig_class = kPathogenGroups[g].basis == IgBasis::kIgG ? "IgG" : "IgM";
    if (IsEntered(qspec)) row.qspec = FormatFixed(qspec, 1);
    if (!r.IsNull(ai)) row.index = FormatFixed(r.Float(ai), 2);
    row.n = r.Bool(PathogenFieldIndex(g, PathogenField::kN));
    row.b = r.Bool(PathogenFieldIndex(g, PathogenField::kB));
    row.p = r.Bool(PathogenFieldIndex(g, PathogenField::kP));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string SexText(std::string_view sex) {
  if (sex == "f") return "female";
  if (sex == "m") return "male";
  if (sex == "x") return "diverse";
  return std::string(sex);
}

std::string_view StateName(ReportState state) {
  switch (state) {
    case ReportState::kDraft:
      return kStatusDraft;
    case ReportState::kValidated:
      return kStatusValidated;
    case ReportState::kReleased:
      return kStatusReleased;
    case ReportState::kAmended:
      return kStatusAmended;
  }
  return kStatusDraft;
}

// "Validated by A at T", "Validated by A", "Validated at T"; "" when neither is given.
std::string Signature(const char* what, std::string_view by, std::string_view at) {
  by = TrimSpace(by);  // blanks are no signer
  if (by.empty() && at.empty()) return "";
  std::string line = what;
  if (!by.empty()) line += " by " + std::string(by);
  if (!at.empty()) line += " at " + std::string(at);
  return line;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = TrimSpace(text.substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string SignatureDoubt(const Record& r) {
  const std::string_view puncture = r.Text(kPunctureAt);
  for (std::size_t at : {kValidatedAt, kReleasedAt}) {
    const std::string_view when = r.Text(at);
    // Both "YYYY-MM-DD HH:MM": the text order is the order in time.
    if (!when.empty() && !puncture.empty() && when < puncture)
      return "signed at " + std::string(when) + ", before the puncture at " + std::string(puncture);
  }
  if (r.Text(kStatus) == kStatusAmended && !r.IsNull(kVersion) && r.Int(kVersion) < 2)
    return "an amendment of version " + std::to_string(r.Int(kVersion)) +
           ", while an amendment is version 2 or later";
  return "";
}

// The state a report may show: a status is believed only with the signatures it needs (who
// validated, who released; a release not before the validation), so that a page never looks
// final that nobody signed.
ReportModelOptions WithAmends(const ReportModelOptions& options, std::string_view amends) {
  ReportModelOptions with = options;
  if (!amends.empty()) with.amends = std::string(amends);
  return with;
}

std::string ReplacedReportText(const Record& replaced) {
  std::string text(replaced.Text(FieldIndex("RELEASED_AT")));
  const std::size_t version = FieldIndex("VERSION");
  return text + (text.empty() ? "version " : ", version ") +
         std::to_string(replaced.IsNull(version) ? 1 : replaced.Int(version));
}

ReportState ReportStateOf(const Record& r) {
  if (!SignatureDoubt(r).empty()) return ReportState::kDraft;
  const std::string_view status = r.Text(kStatus);
  const bool validated = !TrimSpace(r.Text(kValidatedBy)).empty();
  const std::string_view validated_at = r.Text(kValidatedAt);
  const std::string_view released_at = r.Text(kReleasedAt);
  const bool released =
      validated && !TrimSpace(r.Text(kReleasedBy)).empty() &&
      (validated_at.empty() || released_at.empty() || released_at >= validated_at);
  if (status == kStatusReleased && released) return ReportState::kReleased;
  if (status == kStatusAmended && released) return ReportState::kAmended;
  if ((status == kStatusValidated || status == kStatusReleased || status == kStatusAmended) &&
      validated)
    return ReportState::kValidated;
  return ReportState::kDraft;
}

PlausibilityLimits PlausibilityLimitsOf(const LabSettings& lab) {
  PlausibilityLimits limits;
  limits.erythrocytes = lab.erythrocyte_hint;
  if (lab.cell_count.high) limits.normal_cells = *lab.cell_count.high;
  limits.rules = lab.rules;
  return limits;
}

std::string CaseNumberText(const Record& r) {
  // The working record of the own-entry view (kind 3) holds the number it was opened with; saving
  // it to the archive hands out the next free one, so that number is not yet its case number.
  if (r.Int(kKind) == kWorkingKind) return std::string(kNotArchived);
  return r.IsNull(kCaseNo) ? std::string() : std::to_string(r.Int(kCaseNo));
}

std::string OcbPatternText(int type) {
  switch (type) {
    case 1:
      return "Type 1: no oligoclonal bands";
    case 2:
      return "Type 2: oligoclonal bands in CSF only (intrathecal synthesis)";
    case 3:
      return "Type 3: oligoclonal bands in CSF and additional identical bands in CSF and serum";
    case 4:
      return "Type 4: identical bands in CSF and serum (systemic)";
    case 5:
      return "Type 5: monoclonal bands in CSF and serum";
    default:
      return "Type " + std::to_string(type) + ": no known pattern (types 1 to 5)";
  }
}

namespace {

// A text for one line: its line breaks and tabs as blanks.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return out;
}

// The laboratory, the patient and the sample.
void AddIdentity(const Record& r, const LabSettings& lab, ReportModel& m) {
  m.lab_name = lab.name;
  m.lab_address = Lines(lab.address);
  m.lab_contact = lab.contact;
  m.lab_accreditation = lab.accreditation;
  m.lab_logo = lab.logo;

  // Names and numbers stand on one line of the header on every page.
  m.name = std::string(TrimSpace(OneLine(r.Text(kName))));
  m.title = m.name.empty() ? std::string(kNoName) : m.name;
  for (std::size_t f : kRemarks) {
    // A new record's remarks are "_", "_" and blanks until someone writes one: no remark.
    const std::string_view text = TrimSpace(r.Text(f));
    if (text.empty() || text == "_") continue;
    if (!m.remarks.empty()) m.remarks += " · ";
    m.remarks += text;
  }
  m.case_number = CaseNumberText(r);
  if (const double age = AgeYearsOf(r); age > 0) m.age = AgeForText(age) + " years";
  if (const std::optional<Date> born = r.DateValue(kBirth)) m.born = FormatDate(*born);
  m.sex = SexText(r.Text(kSex));
  m.sample_no = OneLine(r.Text(kSampleNo));
  m.puncture_at = r.Text(kPunctureAt);
  if (const std::optional<std::string> at = ParseDateTime(m.puncture_at))
    m.puncture_date = at->substr(0, 10);
  else
    m.puncture_date = m.puncture_at;
  m.serum_at = r.Text(kSerumAt);
  m.requester = r.Text(kRequester);
  m.question = r.Text(kQuestion);
  for (const LabelledText& item :
       {LabelledText{"Sample no.", m.sample_no}, LabelledText{"Sex", m.sex},
        LabelledText{"Puncture", m.puncture_at}, LabelledText{"Serum drawn", m.serum_at},
        LabelledText{"Requested by", m.requester}}) {
    if (!item.text.empty()) m.sample.push_back(item);
  }
}

// The values, what they mean and the rules and sources behind them.
void AddEvaluation(const Record& r, const ReportModelOptions& options, ReportModel& m) {
  const LabSettings& lab = options.lab;
  // A case that records no rules of its own is evaluated with the laboratory's current choice.
  InterpretationOptions interpretation = options.interpretation;
  interpretation.rules = lab.rules;
  interpretation.cells_normal_up_to = lab.cell_count.high;
  const Interpretation in = Interpret(r, interpretation);
  Citations cites;
  m.facts = FactsOf(r, lab, in);
  m.quotients = QuotientsOf(r, in);
  m.albumin = AlbuminVerdictOf(in, &cites);  // cited first: it stands above the summary
  m.antibodies = AntibodiesOf(r);
  for (const SummaryLine& line : SummaryLines(in))
    m.summary.push_back({line.text, line.hint, cites.Numbers(line.sources)});
  if (TakesPlausibilityHints(r)) m.plausibility = PlausibilityHints(r, PlausibilityLimitsOf(lab));
  int number = 0;
  for (SourceId id : cites.order()) {
    Source s = SourceOf(id, in.rules.rules, in.kappa_cutoff_given);
    // The pleocytosis hint follows the laboratory's interval: its source says that limit.
    if (id == SourceId::kCellCount && in.cells_normal_up_to != kCellCountHintAbove)
      s = {"cell count > " + FormatShortest(in.cells_normal_up_to) + "/µl",
           "upper reference value of the cell count in the laboratory's settings", 0, false};
    m.sources.push_back({++number, s.formula, s.Citation() + "."});
  }
  m.rules_note = RulesChangeNote(r, in, lab.rules);
  if (!m.sources.empty() || !m.rules_note.empty())
    m.rules =
        "Reference rules: " + RuleSetShortText(in.rules.rules) +
        (in.kappa_cutoff_given ? "; κ index cut-off " + FormatShortest(*in.kappa_cutoff_given) +
                                     " given for this report, in place of the kappa rule"
                               : std::string()) +
        ".";
  if (!r.IsNull(kOcbType)) {
    m.ocb_type = r.Int(kOcbType);
    m.ocb_text = OcbPatternText(m.ocb_type);
  }
  for (std::size_t i = 0; i < std::size(kMethodLabels); ++i) {
    const auto it = lab.method_notes.find(kMethodLabels[i].key);
    if (it != lab.method_notes.end() && !it->second.empty())
      m.methods.push_back({kMethodLabels[i].label, it->second});
  }
  // A draft without a comment of its own carries the laboratory's default comment; a signed
  // report carries what was signed (validation keeps the default comment in the case).
  m.comment = r.Text(kComment);
  if (TrimSpace(m.comment).empty() && ReportStateOf(r) == ReportState::kDraft)
    m.comment = lab.default_comment;
}

// Where the report stands: draft, validated, released or amended, and by whom.
void AddValidation(const Record& r, const ReportModelOptions& options, ReportModel& m) {
  const std::string_view status = r.Text(kStatus);
  m.state = ReportStateOf(r);
  m.status_text = status.empty() ? std::string(kStatusDraft) : std::string(status);
  if (const std::string doubt = SignatureDoubt(r); !doubt.empty()) {
    m.status_text += " (" + doubt + ": shown as " + std::string(StateName(m.state)) + ")";
  } else if (!status.empty() && status != StateName(m.state)) {
    const bool signed_out_of_order = m.state == ReportState::kValidated &&
                                     (status == kStatusReleased || status == kStatusAmended) &&
                                     !TrimSpace(r.Text(kReleasedBy)).empty();
    m.status_text += std::string(signed_out_of_order ? " (released before it was validated"
                                                     : " (without the signatures this needs") +
                     ": shown as " + std::string(StateName(m.state)) + ")";
  }
  for (std::string line : {Signature("Validated", r.Text(kValidatedBy), r.Text(kValidatedAt)),
                           Signature("Released", r.Text(kReleasedBy), r.Text(kReleasedAt))}) {
    if (!line.empty()) m.validation.push_back(std::move(line));
  }
  switch (m.state) {
    case ReportState::kDraft:
    case ReportState::kValidated:
      m.banner = "DRAFT";
      break;
    case ReportState::kReleased:
      break;
    case ReportState::kAmended:
      // Without word of the report replaced, the amendment's own version names it.
      if (!options.amends.empty())
        m.banner = "AMENDED — replaces the report of " + options.amends;
      else if (!r.IsNull(kVersion) && r.Int(kVersion) > 1)
        m.banner = "AMENDED — replaces the report version " + std::to_string(r.Int(kVersion) - 1);
      else
        m.banner = "AMENDED — replaces the previous report";
      break;
  }
  if (!r.IsNull(kVersion)) m.version = r.Int(kVersion);
}

}  // namespace

ReportModel BuildReportModel(const Record& r, const ReportModelOptions& options) {
  ReportModel m;
  AddIdentity(r, options.lab, m);
  AddEvaluation(r, options, m);
  AddValidation(r, options, m);
  m.printed_on = options.printed_on;
  return m;
}

}  // namespace vantora
