// The archive side of the main window: the case-number counter, the example cases, and the three
// views of the work area (own entry, archive, examples) as operations on TblItem plus a small
// ViewState that the shell applies to its widgets.
//
// The views choose which records are reachable by filtering on the record kind Satzart:
//   1  archived own case      "Satzart = 1"   CornerArchiveClick, records made by ArchiveBtnClick
//   2  example case (1 to 5)  "Satzart = 2"   Show_Example, records made by Init_Examples
//   3  working record         "Satzart = 3"   CornerDiagnosticClick
// Opening a view stores a pending edit of the previous record if it was changed and drops it
// otherwise.
//
// Besides the views, the workflow keeps where "Menue" leads: the origin marker the last opened
// catalogue entry set (archive/catalogue.h), the view that is open, and a teaching case shown
// read-only in the work area.
//
// The shell applies a ViewState as a whole after each operation: visibility first, then the
// active pages. It draws the diagram of the active work page anew each time, also when that page
// was active already, since the current record may have changed.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/Datenmodul.h"
#include "archive/catalogue.h"
#include "archive/examples.h"
#include "core/entry.h"
#include "core/result.h"
#include "diagrams/case_picture.h"

namespace vantora {

// The buttons of the record navigator MainNavigator, in order.
enum class NavButton : std::uint8_t {
  kFirst,
  kPrior,
  kNext,
  kLast,
  kInsert,
  kDelete,
  kEdit,
  kPost,
  kCancel
};
inline constexpr std::size_t kNavButtonCount = 9;
using NavButtons = std::bitset<kNavButtonCount>;
NavButtons MakeNavButtons(std::initializer_list<NavButton> buttons);

// The navigator asks this before it deletes a record.
inline constexpr std::string_view kDeleteQuestion = "Datensatz löschen?";

// What the work area shows. Starts as the window is designed.
struct ViewState {
  std::string filter;            // filter text of the open view; "" before any view opens
  bool panel_ai_enabled = true;  // Panel_AI: the antibody rows can be edited
  bool archive_btn_visible = false;
  bool report_buttons_visible = false;  // Validate, Release, Amend… (the archive view)
  bool navigator_visible = false;
  NavButtons navigator_buttons = NavButtons().set();
  std::array<bool, kWorkPageCount> work_page_visible = {true, true, true, true, true};
  WorkPage active_work_page = WorkPage::kTabDaten;
  std::optional<CommentPage> comment_page;  // the selected page of PC_Comments
  bool work_area_active = false;            // TabItemArchive is the active main page

  bool WorkPageVisible(WorkPage p) const { return work_page_visible[std::size_t(p)]; }
  bool operator==(const ViewState&) const = default;
};

// The main pages as far as "Menue" is concerned.
enum class MainPage : std::uint8_t {
  kStartMenu,  // the start pictures and the start menu
  kTutorial,
  kWorkArea,
  kReferences,
  kTeachingPage,  // a disease page or the diagram introduction
  kBasicData,     // "BASIC Data Interpretations"
  kDiseaseList,
  kHelp,
};

// The view of the work area that is open: which records it reaches.
enum class WorkView : std::uint8_t { kNone, kOwnEntry, kArchive, kExamples };

class ArchiveWorkflow {
 public:
  // `st` is the main window's entry state; the data module's recalculation uses it from now on.
  ArchiveWorkflow(Tdm& dm, EntryState& st);

  // The start-up steps of the main window that concern the archive: selects the index
  // TblItemID, rewrites the examples and derives the case-number counter.
  Status PrepareAtStart();

  // --- Case numbers ---------------------------------------------------------------------------
  // The last case number handed out. Derived at start as the highest CSF_ITEM_ID of all records
  // that are not examples (Satzart other than 2, an empty one included), at least 99; so the
  // first own case gets 100 and a restart never hands out a number an own case already has.
  std::int32_t LastID() const { return last_id_; }
  // The number the archive gave the case archived last (by ArchiveBtnClick or ArchiveCase); 0
  // before any. Another program may have taken the numbers in between.
  std::int32_t LastArchived() const { return last_archived_; }
  void DeriveLastID();
  // Raises LastID by one and returns it. Error, and LastID unchanged, when LastID is already the
  // highest number a case can have (2147483647): the numbers are used up.
  Result<std::int32_t> NextCaseNumber();
  // NextCaseNumber, with 0 (a number no case gets) when the numbers are used up.
  std::int32_t get_NextID();

  // --- Examples ---------------------------------------------------------------------------------
  // Writes the five examples as records of kind 2 with the case numbers 1 to 5: an example record
  // that exists is rewritten in place (its ID and the fields the build does not write stay),
  // a missing one is appended. Each is recalculated and posted. recalc_erlaubt is off meanwhile
  // and on again afterwards, also when a step fails. Ends with filtering off and the cursor on
  // the first record.
  Status Init_Examples();
  // The examples as last written by Init_Examples (entries 6 to 10 stay empty).
  const std::array<Tbeispiel_record, 10>& Bsp_arr() const { return bsp_arr_; }
  // Opens the example view for one button: typ 1 to 5 makes that example current, 11 to 13 the
  // first one; sub chooses among the page sets of one example (the example buttons of the
  // catalogue). Error, and nothing changed, for a (typ, sub) no button uses.
  Status Show_Example(int typ, int sub);

  // --- Teaching cases -------------------------------------------------------------------------
  // Shows point `index` of a teaching page's case picture (`points`) in the work area as a
  // read-only case, with the limits and albumin colour of a stored case; nothing is stored.
  // Pages "CSF Data" and "Ig(X) Quoringram", the latter active. Error, and nothing changed, for
  // an index past the points.
  Status OpenTeachingCase(const TeachingPage& page, const std::vector<CasePoint>& points,
                          std::size_t index);

  // --- Navigation -------------------------------------------------------------------------------
  // A catalogue entry was opened: its origin marker says where "Menue" leads from now on.
  void Opened(const CatalogueEntry& entry);
  MenuOrigin menu_origin() const { return origin_; }
  WorkView open_view() const { return open_view_; }
  // Where "Menue" leads from the active main page; nullopt where it does nothing. kTeachingPage
  // from the work area means the page of the teaching case shown (teaching_case_page()).
  std::optional<MainPage> MenueTarget(MainPage active) const;
  // The page the teaching case on screen came from; nullptr when none was opened.
  const TeachingPage* teaching_case_page() const { return teaching_page_; }

  // --- Own entry and archive ------------------------------------------------------------------
  // Opens the own-entry view: the working record (kind 3) in edit state, or a new one with the
  // next case number (none when the numbers are used up); "Save to Archive" shown, antibody
  // rows editable, page "CSF Data".
  Status CornerDiagnosticClick();
  // "Save to Archive": the working record becomes an archived case (kind 1) with the next case
  // number and is posted (defaults and full recalculation), recording the entry state's
  // lab_rules when it records no rules yet (an amendment keeps those of the report it amends);
  // then the next working record is opened, a new empty one without a number if none is left.
  // Only in the own-entry view. When the case numbers are used up, an error says so and the
  // working record stays as it is.
  Status ArchiveBtnClick();
  // Opens the archive view: archived cases in ID order, the first one current in browse state;
  // navigator First, Prior, Next, Last, Delete; antibody rows read-only; page "Ig(X) Quoringram".
  Status CornerArchiveClick();

  // --- Reports -------------------------------------------------------------------------------
  // Validate and Release on the archived case on screen, signed by the archive's login now.
  // `default_comment`: the laboratory's, which a case without a comment is validated with.
  Status ValidateClick(std::string_view default_comment = {});
  Status ReleaseClick();
  // "Amend…": the released case on screen becomes the working record of the own-entry view, as
  // its next version with `reason`, for the user to change and store with "Save to Archive";
  // the released report stays as it was until then. Error, and nothing changed, when the case is
  // not released, or when the working record holds a case of its own (it would be lost).
  Status AmendClick(std::string_view reason);
  // Whether "Amend…" can take the case on screen now (AmendClick's checks but the reason's):
  // asked before the reason is, so that a reason typed is never thrown away.
  Status AmendAllowed() const;
  // Whether a working record, the one being edited or a stored one, holds entries of its own
  // (more than a name and remarks, which the step before a post fills in anyway).
  bool WorkingRecordHoldsEntries() const;
  // The line that says on the own-entry page that the record on screen is an amendment waiting
  // to be stored, and what it replaces; "" for any other record or view.
  std::string AmendmentNote() const;
  // "Discard amendment": the working record that holds an amendment goes, a new, empty case
  // takes its place; the released report stays as it is. Error when the own-entry view shows no
  // amendment.
  Status DiscardAmendment();
  // Where the report of the own case on screen stands ("Released by … at …"); "" for an example,
  // a teaching case or an empty view.
  std::string ReportStatusLine() const;

  // --- The record navigator -------------------------------------------------------------------
  // Asked with kDeleteQuestion before a record is deleted; true deletes. Without it the navigator
  // deletes nothing.
  void SetDeleteConfirmation(std::function<bool(std::string_view question)> confirm) {
    confirm_delete_ = std::move(confirm);
  }
  // One navigator button on the current view.
  Status NavigatorClick(NavButton button);

  // --- Tools ------------------------------------------------------------------------------------
  // Archives one case as "Save to Archive" does, without touching a working record: in the
  // own-entry view's filter, a new record takes the fields of `values` (but ID, Satzart and
  // CSF_ITEM_ID), records the entry state's lab_rules unless `values` bring rules, becomes
  // kind 1 with the next case number and is posted; a case that brings report steps (a status,
  // signatures, an amended report) arrives as a draft without them. Returns the record
  // as stored. Error, and nothing stored, when the case numbers are used up.
  Result<Record> ArchiveCase(const Record& values);
  // The archived case (kind 1) that holds `sample_no` as its SAMPLE_NO: the newest of those
  // whose patient (name, date of birth, sex, where both give them) is that of `arrived`, else
  // the newest of them all; nullopt when none holds it.
  std::optional<Record> ArchivedCaseOfSample(std::string_view sample_no,
                                             const Record& arrived) const;
  // Stores `merged` (AddResults) over the archived case with its ID: the post path's
  // recalculation, a history entry. Returns it as stored.
  Result<Record> UpdateArchivedCase(const Record& merged);

  const ViewState& view() const { return view_; }
  Tdm& dm() { return dm_; }
  ItemTable& table() { return dm_.TblItem(); }
  const ItemTable& table() const { return dm_.TblItem(); }

 private:
  Status OpenView(std::string_view filter_text);
  std::optional<Record> WorkingRecordWithEntries() const;
  Status SaveAmendment();
  Status WriteExample(std::int32_t number, const Tbeispiel_record& e);
  void ShowWorkPages(bool daten, bool graphic, bool flck, bool antibody);
  void ShowCommentary(CommentPage page);
  void SetVisible(WorkPage p, bool visible) { view_.work_page_visible[std::size_t(p)] = visible; }

  Tdm& dm_;
  EntryState& st_;
  std::int32_t last_id_ = 99;
  std::int32_t last_archived_ = 0;
  std::array<Tbeispiel_record, 10> bsp_arr_{};
  ViewState view_;
  MenuOrigin origin_ = MenuOrigin::kKeep;
  WorkView open_view_ = WorkView::kNone;
  const TeachingPage* teaching_page_ = nullptr;
  std::function<bool(std::string_view)> confirm_delete_;
};

}  // namespace vantora
