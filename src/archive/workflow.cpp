/*
 * Runs the work area over the data module's item table: each view (own entry, archive, examples)
 * is a filter on the record kind, and OpenView sets that filter and open_view_, which then decides
 * where the menu leads, whether report buttons show and whether a case may be amended.
 * PrepareAtStart writes the five example records and derives last_id_, from which NextCaseNumber
 * counts on; archiving raises it past each stored number. A working record is archived, or stored
 * as an amendment when it names the report it replaces. Teaching cases are shown detached, and the
 * tool methods append or update archived cases directly.
 */
#include "archive/workflow.h"

#include <algorithm>
#include <limits>
#include <string>

#include "antibody/recalc.h"
#include "archive/report_steps.h"
#include "core/limits.h"
#include "core/rule_sets.h"

namespace vantora {

namespace {

// OpenView and ArchiveBtnClick compare these texts literally, and ViewOf maps them to a WorkView;
// any other text counts as kNone.
constexpr std::string_view kArchiveFilter = "Satzart = 1";
constexpr std::string_view kExampleFilter = "Satzart = 2";
constexpr std::string_view kOwnEntryFilter = "Satzart = 3";

// Field positions looked up by name once, at compile time.
constexpr std::size_t kIdField = FieldIndex("ID");
constexpr std::size_t kSatzartField = FieldIndex("Satzart");
constexpr std::size_t kCaseNoField = FieldIndex("CSF_ITEM_ID");
constexpr std::size_t kAmendsField = FieldIndex("AMENDS_ID");
constexpr std::size_t kRulesField = FieldIndex("RULES");

// Keeps recalc_erlaubt off for its lifetime: the entry routines must ignore the value changes
// the example build causes, and must work again afterwards even when the build fails.
class RecalcPause {
 public:
  explicit RecalcPause(EntryState& st) : st_(st) { st_.recalc_erlaubt = false; }
  ~RecalcPause() { st_.recalc_erlaubt = true; }
  RecalcPause(const RecalcPause&) = delete;
  RecalcPause& operator=(const RecalcPause&) = delete;

 private:
  EntryState& st_;
};

// A working record holds entries when more than its name and remarks are set: the step before
// every post fills those in.
bool HoldsEntries(const Record& r) {
  // Every field but ID, Satzart and the case number counts unless its name starts with BEM or is
  // NAME: a record holding only NAME and BEM_1 holds no entries, one with AGE set does.
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (f == kIdField || f == kSatzartField || f == kCaseNoField) continue;
    if (!r.IsNull(f) && kFields[f].name.substr(0, 3) != "BEM" && kFields[f].name != "NAME")
      return true;
  }
  return false;
}

// A text other than the three known ones yields kNone, which hides the report buttons and makes
// AmendAllowed refuse.
WorkView ViewOf(std::string_view filter_text) {
  if (filter_text == kOwnEntryFilter) return WorkView::kOwnEntry;
  if (filter_text == kArchiveFilter) return WorkView::kArchive;
  if (filter_text == kExampleFilter) return WorkView::kExamples;
  return WorkView::kNone;
}

}  // namespace

// One bit per button at its enum position; buttons not named stay off.
NavButtons MakeNavButtons(std::initializer_list<NavButton> buttons) {
  NavButtons set;
  for (NavButton b : buttons) set.set(static_cast<std::size_t>(b));
  return set;
}

// The data module and the recalculation share this entry state, which RecalcPause also switches.
ArchiveWorkflow::ArchiveWorkflow(Tdm& dm, EntryState& st) : dm_(dm), st_(st) {
  dm_.UseEntryState(st_);
}

Status ArchiveWorkflow::PrepareAtStart() {
  IgnoreError(table().SetFiltered(false),
              "any filter from before is dropped; the example build reports what goes wrong");
  // Examples are located by case number under the ID index; when the index cannot be set, the
  // example build does not run.
  if (Status s = table().SetIndexName(kIndexById); !s.ok()) return s;
  // DeriveLastID runs whether the build failed or not, so case numbers are known either way; the
  // build's own status is still the one returned.
  Status s = Init_Examples();
  DeriveLastID();
  return s;
}

// --- Case numbers
// -----------------------------------------------------------------------------------

void ArchiveWorkflow::DeriveLastID() {
  // Not the number of the newest record: after "Save to Archive" the newest one is the
  // unnumbered working record, and after a first start the examples are newest; counting from
  // them would hand out numbers that archived cases already carry.
  last_id_ = std::max(kCaseNumberFloor, table().HighestCaseNumber(kExampleKind).value_or(0));
}

// last_id_ holds the last number handed out: with the floor of 99 and no own cases, the first call
// returns 100, the next 101.
Result<std::int32_t> ArchiveWorkflow::NextCaseNumber() {
  // A case number above every own case's cannot be found once one of them holds the highest
  // int32; handing out a lower one could repeat a number, so the numbers are used up.
  if (last_id_ == std::numeric_limits<std::int32_t>::max())
    return Error{ErrorCode::kInvalidInput,
                 "No case number is left: the archive holds case number " +
                     std::to_string(last_id_) + ", the highest a case can have."};
  // The number counts as taken once returned, even when the case is never stored.
  return ++last_id_;
}

// Answers 0 when the numbers are used up, so a caller must read 0 as no number.
std::int32_t ArchiveWorkflow::get_NextID() {
  Result<std::int32_t> number = NextCaseNumber();
  return number.ok() ? number.value() : 0;
}

// --- Examples
// ---------------------------------------------------------------------------------------

Status ArchiveWorkflow::Init_Examples() {
  // The pause holds until the function returns, on every path.
  RecalcPause pause(st_);
  // Examples 1 to 5 read entries 0 to 4 of this copy.
  bsp_arr_ = {};
  std::copy(kExampleCases.begin(), kExampleCases.end(), bsp_arr_.begin());

  ItemTable& t = table();
  // Kept so the designed filter can be restored at the end, whatever the build does.
  const std::string designed_filter = t.FilterText();
  Status result = OkStatus();
  // The examples are looked for among the examples only, so that a record of another kind that
  // happens to carry a number from 1 to 5 is never overwritten by an example.
  result = t.SetFiltered(false);
  if (result.ok()) result = t.SetFilterText(kExampleFilter);
  if (result.ok()) result = t.SetFiltered(true);
  // Example i goes under case number i; the loop stops at the first failure.
  for (std::int32_t i = 1; result.ok() && i <= 5; ++i) {
    result = WriteExample(i, bsp_arr_[static_cast<std::size_t>(i - 1)]);
    // Only one retry: a second conflict on the same example ends the loop with that error.
    if (!result.ok() && result.error().code == ErrorCode::kConflict) {
      // Another program starting at the same time wrote or rewrote this example first: its
      // record is taken in and written over (with the same values, usually nothing to write).
      t.Cancel();
      // The other program's rows are taken in first, so the Locate in WriteExample finds the
      // record and edits it instead of appending again.
      Result<bool> taken_in = dm_.Refresh(Tdm::Look::kAlways);
      result = taken_in.ok() ? WriteExample(i, bsp_arr_[static_cast<std::size_t>(i - 1)])
                             : Status(taken_in.error());
    }
  }
  // A failed write can leave an insert or edit open; it is cancelled before the filter is touched.
  if (!result.ok()) t.Cancel();
  // Restoring the designed filter and cursor: the build's own result is the one that matters.
  constexpr std::string_view kRestoring = "the build's own result is reported";
  IgnoreError(t.SetFiltered(false), kRestoring);
  IgnoreError(t.SetFilterText(designed_filter), kRestoring);
  IgnoreError(t.First(), kRestoring);
  return result;
}

Status ArchiveWorkflow::WriteExample(std::int32_t number, const Tbeispiel_record& e) {
  ItemTable& t = table();
  // Locate searches from the first record; a found example is edited in place, otherwise a new
  // record is appended under that case number.
  if (Status s = t.First(); !s.ok()) return s;
  Result<bool> found = t.Locate(number);
  if (!found.ok()) return found.error();
  if (found.value()) {
    if (Status s = t.Edit(); !s.ok()) return s;
  } else {
    if (Status s = t.Append(); !s.ok()) return s;
    if (Status s = t.SetField(kCaseNoField, number); !s.ok()) return s;
  }
  // The example's values replace whatever the record held, with BEM_2 and BEM_3 set to one space.
  Status s = t.ModifyCurrent([&](Record& r) {
    r.SetInt(kSatzartField, kExampleKind);
    r.SetText(FieldIndex("NAME"), e.W_Name);
    r.SetText(FieldIndex("BEM_1"), e.W_Comment);
    r.SetText(FieldIndex("BEM_2"), " ");
    r.SetText(FieldIndex("BEM_3"), " ");
    r.SetInt(FieldIndex("AGE"), e.W_Alter);
    r.SetInt(FieldIndex("ABNAHMEORT"), e.W_Punktion);
    const struct {
      std::size_t field;
      double value;
    } floats[] = {
        {FieldIndex("ALB_C"), e.W_Alb_C},   {FieldIndex("ALB_S"), e.W_Alb_S},
        {FieldIndex("ALB_Q"), e.W_Alb_Q},   {FieldIndex("IGG_C"), e.W_IgG_C},
        {FieldIndex("IGG_S"), e.W_IgG_S},   {FieldIndex("IGG_Q"), e.W_IgG_Q},
        {FieldIndex("IGG_IF"), e.W_IgG_IF}, {FieldIndex("IGA_C"), e.W_IgA_C},
        {FieldIndex("IGA_S"), e.W_IgA_S},   {FieldIndex("IGA_Q"), e.W_IgA_Q},
        {FieldIndex("IGA_IF"), e.W_IgA_IF}, {FieldIndex("IGM_C"), e.W_IgM_C},
        {FieldIndex("IGM_S"), e.W_IgM_S},   {FieldIndex("IGM_Q"), e.W_IgM_Q},
        {FieldIndex("IGM_IF"), e.W_IgM_IF}, {FieldIndex("CEA_C"), e.W_CEA_C},
        {FieldIndex("CEA_S"), e.W_CEA_S},   {FieldIndex("CEA_Q"), e.W_CEA_Q},
        {FieldIndex("CEA_IF"), e.W_CEA_IF}, {FieldIndex("FLCK_C"), e.W_FLCK_C},
        {FieldIndex("FLCK_S"), e.W_FLCK_S}, {FieldIndex("FLCK_Q"), e.W_FLCK_Q},
    };
    for (const auto& f : floats) r.SetFloat(f.field, f.value);
    // Cell_Count is an integer field; the float is rounded as the field takes it.
    r.SetInt(FieldIndex("Cell_Count"), static_cast<std::int32_t>(RoundToWhole(e.CCl)));
    r.SetFloat(FieldIndex("Borrelia_IgG_QSpec"), e.Bor_IgG);
    r.SetFloat(FieldIndex("Borrelia_IgM_QSpec"), e.Bor_IgM);
    r.SetFloat(FieldIndex("MEASLES_QSpec"), e.MQ);
    r.SetFloat(FieldIndex("RUBELLA_QSpec"), e.RQ);
    r.SetFloat(FieldIndex("VZV_QSpec"), e.ZQ);
    r.SetFloat(FieldIndex("HSV_QSpec"), e.HQ);
    r.SetFloat(FieldIndex("Lactat"), e.Lactate);
    r.SetInt(FieldIndex("TP"), e.TP);
  });
  if (!s.ok()) return s;
  // The state is read before the recalculation, which needs to know whether it works on an insert
  // or an edit.
  const EditState state = t.State();
  if (s = t.ModifyCurrent([&](Record& r) { recalc_Datensatz(st_, r, state); }); !s.ok()) return s;
  // Only a changed record is posted: an example already stored with the same values is cancelled,
  // costing no write on a later start.
  if (t.Modified()) return t.Post();
  t.Cancel();
  return OkStatus();
}

Status ArchiveWorkflow::Show_Example(int typ, int sub) {
  // An unknown typ/sub pair is refused before the view changes.
  const ExamplePages* pages = FindExamplePages(typ, sub);
  if (!pages)
    return Error{ErrorCode::kInvalidInput, "There is no example view " + std::to_string(typ) + "/" +
                                               std::to_string(sub) + "."};
  view_.panel_ai_enabled = false;
  if (Status s = OpenView(kExampleFilter); !s.ok()) return s;
  // Only typ 1 to 5 names one example, located by its case number; other types leave the cursor
  // where OpenView put it.
  if (typ >= 1 && typ <= 5) {
    ItemTable& t = table();
    if (Status s = t.SetIndexName(kIndexById); !s.ok()) return s;
    if (Status s = t.First(); !s.ok()) return s;
    // A Locate that finds nothing is no error; only a failing one is returned.
    if (Result<bool> found = t.Locate(typ); !found.ok()) return found.error();
  }
  view_.archive_btn_visible = false;
  view_.navigator_buttons =
      MakeNavButtons({NavButton::kFirst, NavButton::kPrior, NavButton::kNext, NavButton::kLast});
  view_.navigator_visible = true;
  // Comments stay hidden unless the pages name a commentary that ShowCommentary makes visible.
  SetVisible(WorkPage::kTabComments, false);
  ShowWorkPages(pages->daten, pages->graphic, pages->flck, pages->antibody);
  if (pages->also_visible) ShowCommentary(*pages->also_visible);
  if (pages->commentary) {
    ShowCommentary(*pages->commentary);
    view_.comment_page = *pages->commentary;
  }

  // "CSF Data" if visible, but "Ig(X) Quoringram" wins whenever it is visible; failing both,
  // "Antibody Index", then "Comments".
  if (view_.WorkPageVisible(WorkPage::kTabDaten)) view_.active_work_page = WorkPage::kTabDaten;
  if (view_.WorkPageVisible(WorkPage::kTabGraphic))
    view_.active_work_page = WorkPage::kTabGraphic;
  else if (view_.WorkPageVisible(WorkPage::kTabAntibodyIndex))
    view_.active_work_page = WorkPage::kTabAntibodyIndex;
  else if (view_.WorkPageVisible(WorkPage::kTabComments))
    view_.active_work_page = WorkPage::kTabComments;
  view_.work_area_active = true;
  return OkStatus();
}

// --- Teaching cases ----------------------------------------------------------------------------

Status ArchiveWorkflow::OpenTeachingCase(const TeachingPage& page,
                                         const std::vector<CasePoint>& points, std::size_t index) {
  // index counts from 0; the message counts from 1.
  if (index >= points.size())
    return Error{ErrorCode::kInvalidInput,
                 "The picture has no case " + std::to_string(index + 1) + "."};
  const CasePoint& p = points[index];
  Record r;
  // The caption, followed by " - " and the label when the point has one.
  r.SetText(FieldIndex("NAME"),
            std::string(page.caption) + (p.label.empty() ? "" : " - " + p.label));
  r.SetInt(FieldIndex("AGE"), static_cast<std::int32_t>(RoundToWhole(p.age)));
  r.SetFloat(FieldIndex("ALB_Q"), p.q_alb);
  r.SetFloat(FieldIndex("IGG_Q"), p.q_igg);
  r.SetFloat(FieldIndex("IGA_Q"), p.q_iga);
  r.SetFloat(FieldIndex("IGM_Q"), p.q_igm);
  // The limits and the albumin colour as for a stored case; the record itself is never stored.
  recalc_Datensatz(st_, r, EditState::kInsert);
  // A failure to show is returned only after the view is set, so the view settings below apply
  // either way.
  const Status shown = table().ShowDetached(r);
  // The view of a picture's case: its values and its diagram, nothing to edit or walk through.
  view_.panel_ai_enabled = false;
  view_.archive_btn_visible = false;
  view_.report_buttons_visible = false;
  view_.navigator_visible = false;
  // Every button bit set while the navigator itself is hidden.
  view_.navigator_buttons = NavButtons().set();
  view_.work_page_visible = {true, true, false, false, false};
  view_.active_work_page = WorkPage::kTabGraphic;
  view_.comment_page = std::nullopt;
  view_.work_area_active = true;
  // MenueTarget tests only whether this is set, together with the table being detached, to lead
  // back to the picture.
  teaching_page_ = &page;
  return shown;
}

// --- Navigation ---------------------------------------------------------------------------------

void ArchiveWorkflow::Opened(const CatalogueEntry& entry) {
  // kKeep leaves the origin of the entry opened before in place.
  if (entry.origin != MenuOrigin::kKeep) origin_ = entry.origin;
}

// Where the menu button leads from the active page; nullopt means it leads nowhere.
std::optional<MainPage> ArchiveWorkflow::MenueTarget(MainPage active) const {
  switch (active) {
    case MainPage::kTeachingPage:
    case MainPage::kReferences:
      switch (origin_) {
        case MenuOrigin::kDiseaseList:
          return MainPage::kDiseaseList;
        case MenuOrigin::kStartMenu:
          return MainPage::kStartMenu;
        case MenuOrigin::kTutorial:
          return MainPage::kTutorial;
        case MenuOrigin::kKeep:
          return std::nullopt;
      }
      return std::nullopt;
    case MainPage::kDiseaseList:
    case MainPage::kBasicData:
      return MainPage::kTutorial;
    case MainPage::kWorkArea:
      // A teaching case leads back to its picture as long as it is on screen.
      if (teaching_page_ && dm_.TblItem().Detached()) return MainPage::kTeachingPage;
      // Examples lead back to the basic data; any other work-area view leads to the start menu.
      if (open_view_ == WorkView::kExamples) return MainPage::kBasicData;
      return MainPage::kStartMenu;
    default:
      return MainPage::kStartMenu;
  }
}

// --- Own entry and archive ----------------------------------------------------------------------

Status ArchiveWorkflow::CornerDiagnosticClick() {
  if (Status s = OpenView(kOwnEntryFilter); !s.ok()) return s;
  ItemTable& t = table();
  // A record already in the own-entry view is edited; otherwise a new working record is appended,
  // numbered when a number is left.
  if (t.RecordCount() > 0) {
    if (Status s = t.Edit(); !s.ok()) return s;
  } else {
    if (Status s = t.Append(); !s.ok()) return s;
    if (Status s = t.SetField(kSatzartField, kWorkingKind); !s.ok()) return s;
    // Without a number left the case can still be entered and interpreted; "Save to Archive"
    // says why it cannot archive it.
    if (Result<std::int32_t> number = NextCaseNumber(); number.ok()) {
      if (Status s = t.SetField(kCaseNoField, number.value()); !s.ok()) return s;
    }
  }
  // The own-entry view is the only one here that enables the input panel and shows "Save to
  // Archive".
  view_.panel_ai_enabled = true;
  view_.archive_btn_visible = true;
  // The own cases are entered on all four work pages, whatever an example hid before.
  ShowWorkPages(true, true, true, true);
  SetVisible(WorkPage::kTabComments, false);
  view_.navigator_visible = false;
  view_.active_work_page = WorkPage::kTabDaten;
  view_.work_area_active = true;
  return OkStatus();
}

Status ArchiveWorkflow::ArchiveBtnClick() {
  ItemTable& t = table();
  // Refused unless the own-entry filter is active, so nothing is archived from the archive or
  // example view.
  if (!t.Filtered() || t.FilterText() != kOwnEntryFilter)
    return Error{ErrorCode::kInvalidInput, "\"Save to Archive\" works in the own-entry view only."};
  if (!t.IsEditing()) {
    if (Status s = t.Edit(); !s.ok()) return s;
  }
  // A record that names the report it amends takes the amendment path, which keeps its case
  // number.
  if (!t.Current().IsNull(kAmendsField)) return SaveAmendment();
  // The number is handed out where the case is stored, in the same step: never one that
  // another program has given meanwhile. Should the store fail, the entries stay as they were.
  const FieldValue kind = t.Current().Value(kSatzartField);
  // A new case records the rules it is evaluated with, the laboratory's choice of now.
  if (t.Current().Text(kRulesField).empty()) {
    // RULES already set stays as it is; only an empty value takes the laboratory's rules.
    if (Status s = t.SetField(kRulesField, RuleSetText(st_.lab_rules)); !s.ok()) return s;
  }
  // The kind is switched before the number is requested and the post runs, so the record is stored
  // as archived in one step.
  if (Status s = t.SetField(kSatzartField, kArchivedKind); !s.ok()) return s;
  if (Status s = t.RequestCaseNumber(); !s.ok()) return s;
  if (Status s = t.Post(); !s.ok()) {
    // On a failed post the kind goes back to its old value, so the record stays the working record
    // with its entries.
    IgnoreError(t.SetField(kSatzartField, kind), "the record is still being edited");
    return s;
  }
  // The stored record is read back by the last post's ID for the number it was given; raising
  // last_id_ past it keeps NextCaseNumber from repeating it.
  last_archived_ = t.Find(t.LastPostedId())->Int(kCaseNoField);
  last_id_ = std::max(last_id_, last_archived_);
  // The next working record: one that is left, or a new, empty, unnumbered one.
  if (t.RecordCount() > 0) return t.Edit();
  if (Status s = t.Append(); !s.ok()) return s;
  return t.SetField(kSatzartField, kWorkingKind);
}

Status ArchiveWorkflow::SaveAmendment() {
  // An amendment keeps the number of the case it amends and replaces its released report.
  ItemTable& t = table();
  // AMENDS_ID holds the ID of the released report that this record replaces.
  const std::int32_t replaced = t.Current().Int(kAmendsField);
  if (Status s = t.SetField(kSatzartField, kArchivedKind); !s.ok()) return s;
  if (Status s = dm_.PostAmendment(replaced); !s.ok()) {
    // On failure the record becomes a working record again, its entries still being edited.
    IgnoreError(t.SetField(kSatzartField, kWorkingKind), "the record is still being edited");
    return s;
  }
  // The amendment keeps the case number it amends, so last_id_ is not raised.
  last_archived_ = t.Find(t.LastPostedId())->Int(kCaseNoField);
  if (t.RecordCount() > 0) return t.Edit();
  if (Status s = t.Append(); !s.ok()) return s;
  return t.SetField(kSatzartField, kWorkingKind);
}

Status ArchiveWorkflow::ValidateClick(std::string_view default_comment) {
  // The signer comes from the data module and the time from NowForReport; ValidateReport decides
  // whether the step is allowed.
  return ValidateReport(table(), dm_.Signer(), NowForReport(), default_comment);
}

Status ArchiveWorkflow::ReleaseClick() {
  return ReleaseReport(table(), dm_.Signer(), NowForReport());
}

Status ArchiveWorkflow::AmendClick(std::string_view reason) {
  // Every check runs before any view changes, so a refusal leaves the archive view as it was.
  if (Status s = AmendAllowed(); !s.ok()) return s;
  ItemTable& t = table();
  // Built from the current archive record before CornerDiagnosticClick switches to the own-entry
  // view and moves the cursor to the working record.
  Result<Record> amendment = AmendmentOf(t.Current(), reason);
  if (!amendment.ok()) return amendment.error();
  if (Status s = CornerDiagnosticClick(); !s.ok()) return s;
  // The working record is a new, empty one or one the user left without entries.
  return t.ModifyCurrent([&](Record& r) {
    // Every field but ID is copied, so the working record takes the amendment's case number,
    // VERSION and AMENDS_ID; Satzart is then set back to working.
    for (std::size_t f = 0; f < kFieldCount; ++f)
      if (f != kIdField) r.Set(f, amendment.value().Value(f));
    r.SetInt(kSatzartField, kWorkingKind);
  });
}

Status ArchiveWorkflow::AmendAllowed() const {
  const ItemTable& t = dm_.TblItem();
  if (open_view_ != WorkView::kArchive || t.RecordCount() == 0)
    return Error{ErrorCode::kInvalidInput, "A released case is amended from the archive view."};
  if (!IsReleased(t.Current()))
    return Error{ErrorCode::kInvalidInput, "Only a released report is amended."};
  // A working record without entries may be overwritten by the amendment; one with entries
  // refuses, and the message tells an unsaved amendment from a case of its own.
  const std::optional<Record> working = WorkingRecordWithEntries();
  if (!working) return OkStatus();
  if (!working->IsNull(kAmendsField))
    return Error{ErrorCode::kInvalidInput,
                 "Your working record holds the amendment of case " +
                     std::to_string(working->Int(kCaseNoField)) +
                     ", not yet saved: save it to the archive, or discard it with \"Discard "
                     "amendment\" under Own interpretations, before amending a report."};
  return Error{ErrorCode::kInvalidInput,
               "Your working record holds a case of its own: save it to the archive or clear "
               "its entries before amending a released one."};
}

std::optional<Record> ArchiveWorkflow::WorkingRecordWithEntries() const {
  const ItemTable& t = dm_.TblItem();
  // The record being edited as it reads now; the stored ones as they are stored.
  if (t.IsEditing() && t.Current().Int(kSatzartField) == kWorkingKind)
    return HoldsEntries(t.Current()) ? std::optional<Record>(t.Current()) : std::nullopt;
  std::optional<Record> found;
  t.ForEachRecord([&](const Record& r) {
    if (!found && r.Int(kSatzartField) == kWorkingKind && HoldsEntries(r)) found = r;
  });
  return found;
}

bool ArchiveWorkflow::WorkingRecordHoldsEntries() const {
  return WorkingRecordWithEntries().has_value();
}

std::string ArchiveWorkflow::AmendmentNote() const {
  const ItemTable& t = dm_.TblItem();
  // Empty outside the own-entry view, for a detached teaching case, or for a record that amends
  // nothing.
  if (open_view_ != WorkView::kOwnEntry || t.Detached() || t.Current().IsNull(kAmendsField))
    return "";
  const Record& r = t.Current();
  std::string replaced = "the released report";
  // The note names the replaced report's release time only when that report is still found by ID
  // and the time is set.
  if (const std::optional<Record> old = t.Find(r.Int(kAmendsField))) {
    const std::string_view at = old->Text(FieldIndex("RELEASED_AT"));
    if (!at.empty()) replaced = "released report of " + std::string(at);
  }
  const std::int32_t version = r.Int(FieldIndex("VERSION"));
  // VERSION is the amendment's own, so the replaced one is one lower: version 3 names version 2,
  // and version 1 adds nothing.
  if (version > 1) replaced += ", version " + std::to_string(version - 1);
  return "Amendment of case " + std::to_string(r.Int(kCaseNoField)) + " (" + replaced +
         "): correct the values and save them to the archive, or discard the amendment.";
}

Status ArchiveWorkflow::DiscardAmendment() {
  ItemTable& t = table();
  if (open_view_ != WorkView::kOwnEntry || t.Detached() || t.Current().IsNull(kAmendsField))
    return Error{ErrorCode::kInvalidInput, "There is no amendment to discard."};
  if (Status s = t.Delete(); !s.ok()) return s;
  return CornerDiagnosticClick();
}

std::string ArchiveWorkflow::ReportStatusLine() const {
  const ItemTable& t = dm_.TblItem();
  // Empty for teaching cases, for the example view and for an empty view with nothing being
  // inserted.
  if (t.Detached() || (open_view_ != WorkView::kOwnEntry && open_view_ != WorkView::kArchive) ||
      (t.RecordCount() == 0 && !t.IsEditing()))
    return "";
  const Record& r = t.Current();
  // A working record has no report status yet; AMENDS_ID tells a new case from an amendment.
  if (r.Int(kSatzartField) == kWorkingKind)
    return r.IsNull(kAmendsField) ? "New case, not yet in the archive"
                                  : "Amendment, not yet in the archive";
  const std::string_view status = ReportStatusOf(r);
  const auto signed_by = [&](std::size_t by, std::size_t at) {
    return std::string(r.Text(by)) + " at " + std::string(r.Text(at));
  };
  const std::string released = signed_by(FieldIndex("RELEASED_BY"), FieldIndex("RELEASED_AT"));
  if (status == "validated")
    return "Validated by " + signed_by(FieldIndex("VALIDATED_BY"), FieldIndex("VALIDATED_AT")) +
           ", not yet released";
  if (status == "released") return "Released by " + released;
  if (status == "amended") return "Amended report, released by " + released;
  // Any other status, none included, reads as a draft.
  return "Draft, not yet validated";
}

Status ArchiveWorkflow::CornerArchiveClick() {
  view_.active_work_page = WorkPage::kTabDaten;
  if (Status s = OpenView(kArchiveFilter); !s.ok()) return s;
  view_.archive_btn_visible = false;
  view_.panel_ai_enabled = false;
  // Delete is offered in the archive view; NavigatorClick still lets the table refuse a released
  // report.
  view_.navigator_buttons = MakeNavButtons({NavButton::kFirst, NavButton::kPrior, NavButton::kNext,
                                            NavButton::kLast, NavButton::kDelete});
  view_.navigator_visible = true;
  ShowWorkPages(true, true, true, true);
  SetVisible(WorkPage::kTabComments, false);
  view_.active_work_page = WorkPage::kTabGraphic;
  view_.work_area_active = true;
  return OkStatus();
}

Status ArchiveWorkflow::OpenView(std::string_view filter_text) {
  ItemTable& t = table();
  // The filter is switched off before its text changes and on again after, as everywhere in this
  // class.
  if (Status s = t.SetFiltered(false); !s.ok()) return s;
  if (Status s = t.SetFilterText(filter_text); !s.ok()) return s;
  if (Status s = t.SetFiltered(true); !s.ok()) return s;
  view_.filter = std::string(filter_text);
  // open_view_ is what MenueTarget, AmendAllowed, AmendmentNote and ReportStatusLine go by; report
  // buttons show in the archive view only.
  open_view_ = ViewOf(filter_text);
  view_.report_buttons_visible = open_view_ == WorkView::kArchive;
  return OkStatus();
}

void ArchiveWorkflow::ShowWorkPages(bool daten, bool graphic, bool flck, bool antibody) {
  SetVisible(WorkPage::kTabDaten, daten);
  SetVisible(WorkPage::kTabGraphic, graphic);
  SetVisible(WorkPage::kTabFLCK, flck);
  SetVisible(WorkPage::kTabAntibodyIndex, antibody);
}

void ArchiveWorkflow::ShowCommentary(CommentPage) { SetVisible(WorkPage::kTabComments, true); }

// --- Navigator ----------------------------------------------------------------------------------

Status ArchiveWorkflow::NavigatorClick(NavButton button) {
  ItemTable& t = table();
  switch (button) {
    case NavButton::kFirst:
      return t.First();
    case NavButton::kPrior:
      return t.Prior();
    case NavButton::kNext:
      return t.Next();
    case NavButton::kLast:
      return t.Last();
    case NavButton::kInsert:
      return t.Append();
    case NavButton::kDelete:
      // An empty view with nothing being inserted has nothing to delete.
      if (t.RecordCount() == 0 && !t.IsEditing()) return OkStatus();
      // A released report is refused at once: no question whose answer cannot count.
      if (IsReleased(t.Current())) return t.Delete();
      // Without a confirmation callback, or when the answer is no, nothing is deleted.
      if (!confirm_delete_ || !confirm_delete_(kDeleteQuestion)) return OkStatus();
      return t.Delete();
    case NavButton::kEdit:
      return t.Edit();
    case NavButton::kPost:
      return t.Post();
    case NavButton::kCancel:
      t.Cancel();
      return OkStatus();
  }
  return OkStatus();
}

// --- Tools
// ----------------------------------------------------------------------------------------

Result<Record> ArchiveWorkflow::ArchiveCase(const Record& values) {
  ItemTable& t = table();
  // Switches to the own-entry view when it is not active, since the new case is appended there.
  if (!t.Filtered() || t.FilterText() != kOwnEntryFilter) {
    if (Status s = OpenView(kOwnEntryFilter); !s.ok()) return s.error();
  }
  if (Status s = t.Append(); !s.ok()) return s.error();
  Status s = t.ModifyCurrent([&](Record& r) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      // ID, Satzart and the case number never come from the given values; the kind and number are
      // set below.
      if (i == kIdField || i == kSatzartField || i == kCaseNoField) continue;
      r.Set(i, values.Value(i));
    }
    // Report steps in the incoming values are removed, so a case from a file is stored as a draft
    // of version 1.
    if (!SignOffFields(r).empty()) DropSignOff(r);
    RecordRules(r, st_.lab_rules);
  });
  if (s.ok()) s = t.SetField(kSatzartField, kArchivedKind);
  if (s.ok()) s = t.RequestCaseNumber();
  if (s.ok()) s = t.Post();
  // A failure at any step cancels the appended record, so nothing half-filled stays in the view.
  if (!s.ok()) {
    t.Cancel();
    return s.error();
  }
  std::optional<Record> stored = t.Find(t.LastPostedId());
  // The number the store gave is kept, and last_id_ rises past it so it is not handed out again.
  last_archived_ = stored->Int(kCaseNoField);
  last_id_ = std::max(last_id_, last_archived_);
  return *stored;
}

std::optional<Record> ArchiveWorkflow::ArchivedCaseOfSample(std::string_view sample_no,
                                                            const Record& arrived) const {
  static const std::size_t kSample = FieldIndex("SAMPLE_NO");
  static const std::size_t kPatient[] = {FieldIndex("NAME"), FieldIndex("Geburtsdatum"),
                                         FieldIndex("SEX")};
  // A patient field rules a record out only when both records hold it and the values differ; a
  // missing value on either side never does.
  const auto same_patient = [&](const Record& r) {
    for (std::size_t f : kPatient)
      if (!r.IsNull(f) && !arrived.IsNull(f) && r.Value(f) != arrived.Value(f)) return false;
    return true;
  };
  std::optional<Record> newest, newest_of_patient;
  table().ForEachRecord([&](const Record& r) {
    if (r.IsNull(kSatzartField) || r.Int(kSatzartField) != kArchivedKind) return;
    if (r.IsNull(kSample) || r.Text(kSample) != sample_no) return;
    // The highest ID counts as the newest record.
    if (!newest || r.Int(kIdField) > newest->Int(kIdField)) newest = r;
    if (same_patient(r) &&
        (!newest_of_patient || r.Int(kIdField) > newest_of_patient->Int(kIdField)))
      newest_of_patient = r;
  });
  // A record of the same patient wins; failing that, the newest with the sample number, or nullopt
  // when none has it.
  return newest_of_patient ? newest_of_patient : newest;
}

Result<Record> ArchiveWorkflow::UpdateArchivedCase(const Record& merged) {
  ItemTable& t = table();
  if (!t.Filtered() || t.FilterText() != kArchiveFilter) {
    if (Status s = OpenView(kArchiveFilter); !s.ok()) return s.error();
  }
  // Located by case number, then checked by ID: a record with that number but another ID counts as
  // a conflict.
  Result<bool> found = t.Locate(merged.Int(kCaseNoField));
  if (!found.ok()) return found.error();
  if (!found.value() || t.Current().Int(kIdField) != merged.Int(kIdField))
    return Error{ErrorCode::kConflict, "case " + std::to_string(merged.Int(kCaseNoField)) +
                                           " is no longer in the archive as it was."};
  Status s = t.Edit();
  if (s.ok())
    s = t.ModifyCurrent([&](Record& r) {
      for (std::size_t i = 0; i < kFieldCount; ++i)
        if (i != kIdField && i != kSatzartField && i != kCaseNoField) r.Set(i, merged.Value(i));
    });
  if (s.ok()) s = t.Post();
  if (!s.ok()) {
    t.Cancel();
    return s.error();
  }
  // Read back by ID so the record is returned as stored.
  return *t.Find(merged.Int(kIdField));
}

}  // namespace vantora
