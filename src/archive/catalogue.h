// The catalogue of the teaching library: every disease page, the diagram introduction, the
// commentary pages of the work area, the reference pages, the help page and the buttons of
// "BASIC Data Interpretations", each with the page that shows it and where "Menue" leads back
// after it was opened. One table; every list of pages, documents, pictures and example buttons
// is a section of it. No Qt: the shell builds its pages from it, the archive side its example
// views.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/text.h"

namespace vantora {

// Where "Menue" leads back from a disease page or a reference page. Opening an entry sets it
// (kKeep leaves it as it is): the disease list, the start menu, or the tutorial.
enum class MenuOrigin : std::uint8_t { kKeep, kDiseaseList, kStartMenu, kTutorial };

// The pages of the commentary page control PC_Comments, in order.
enum class CommentPage : std::uint8_t {
  kPageBloodCSFBarrier,
  kPageImmunglobulin,
  kPageImmunglobulin_2,
  kPageIntrathealIgG,
  kPagePolyspecific,
  kPageBloodContamination,
  kPageDiff,
  kPageTraps,
};
inline constexpr std::size_t kCommentPageCount = 8;

// The kinds of entries, in table order.
enum class EntryKind : std::uint8_t {
  kDiseasePage,     // a disease page: text and case picture
  kIntroduction,    // the diagram introduction, a disease page of the tutorial
  kCommentary,      // a commentary page of the work area, in CommentPage order
  kListCommentary,  // the commentary above the disease list
  kReference,       // a page of the reference pages
  kHelp,            // the help page
  kExampleButton,   // a button of "BASIC Data Interpretations"
};

// The case picture of a disease page, with its design size in pixels.
struct PictureDef {
  std::string_view tab_set;      // the page's tab set: text, then picture
  std::string_view name;         // the picture, and its row in the case values
  std::string_view tab_caption;  // the text of the picture's tab
  int width = 0;
  int height = 0;
};

// What an example button shows: the record (typ 1 to 5 the example of that number, 11 to 13 the
// first example), which of the four work pages are visible, and the commentary.
struct ExamplePages {
  int typ = 0;
  int sub = 0;
  bool daten = false, graphic = false, flck = false, antibody = false;
  std::optional<CommentPage> commentary;    // shown and selected
  std::optional<CommentPage> also_visible;  // made visible without being selected
};

struct CatalogueEntry {
  EntryKind kind;
  std::string_view button;    // the menu entry that opens it; "" when none does
  std::string_view caption;   // the text of that entry
  std::string_view document;  // the teaching document; "" for an example button
  std::string_view viewer;    // the read-only viewer that shows the document
  std::string_view page;      // the page that holds the viewer (or, for a button, is shown)
  MenuOrigin origin = MenuOrigin::kKeep;
  PictureDef picture = {};    // disease pages and the introduction only
  ExamplePages example = {};  // example buttons only
};

// A disease page of the tutorial (and the diagram introduction); a button of "BASIC Data
// Interpretations"; a document of a viewer.
using TeachingPage = CatalogueEntry;
using ExampleButton = CatalogueEntry;
using ViewerDocument = CatalogueEntry;

namespace catalogue_detail {
constexpr CatalogueEntry Disease(std::string_view button, std::string_view caption,
                                 std::string_view document, std::string_view viewer,
                                 std::string_view page, std::string_view tab_set,
                                 std::string_view picture, std::string_view picture_tab,
                                 int width = 512, int height = 1548) {
  return {EntryKind::kDiseasePage,
          button,
          caption,
          document,
          viewer,
          page,
          MenuOrigin::kDiseaseList,
          {tab_set, picture, picture_tab, width, height}};
}
constexpr CatalogueEntry Commentary(std::string_view document, std::string_view viewer,
                                    std::string_view page) {
  return {EntryKind::kCommentary, "", "", document, viewer, page};
}
constexpr CatalogueEntry Example(std::string_view button, std::string_view caption,
                                 ExamplePages pages) {
  return {EntryKind::kExampleButton, button, caption, "", "", "TabItemArchive",
          MenuOrigin::kStartMenu,    {},     pages};
}
constexpr auto kNone = std::nullopt;
}  // namespace catalogue_detail

// clang-format off
inline constexpr std::array<CatalogueEntry, 40> kCatalogue = [] {
  using namespace catalogue_detail;
  using C = CommentPage;
  return std::array<CatalogueEntry, 40>{{
    // The sixteen disease entries, in the order of the list.
    Disease("CornerButton33", "Adrenoleukodystrophy", "ADL", "RE_ADL", "PageADL", "TCADL", "ADL_Image", "Ig(X) Quoringram"),
    Disease("CornerButton24", "Bacterial Meningitis", "Meningitis", "RE_Meningitis", "PageMeningitis", "TCMeningitis", "Meningitis_Image", "Ig(X) Quoringram"),
    Disease("CornerButton25", "Brain abscess", "Abscess", "RE_Abscess", "PageAbscess", "TCAbscess", "Abscess_Image", "Quoringram"),
    Disease("CornerButton22", "Facial Nerve Palsies", "Facial_Nerve", "RE_Facial_Nerve", "PageFacial_Nerve", "TCFacial_Nerve", "Facial_Image", "Ig(X) Quoringram"),
    Disease("CornerButton30", "Guillain Barré Syndrome", "Polyradiculitis", "RE_Polyradiculitis", "PagePolyradiculitis", "TCPolyradiculitis", "GBS_Image", "Ig(X) Quoringram"),
    Disease("CornerButton34", "Haemorrhage", "Haemorrhage", "RE_Haemorrhage", "PageHaemorrhage", "TCHaemorrhage", "Haemorrhage_Image", "Ig(X) Quoringram"),
    Disease("CornerButton26", "HSV Encephalitis", "Herpes", "RE_Herpes", "PageHerpes", "TCHerpes", "HSV_Image", "Ig(X) Quoringram", 2731, 8096),
    Disease("CornerButton28", "Intrathecal Lymphoma", "Lymphoma", "RE_Lymphoma", "PageLymphoma", "TCLymphoma", "Lymphoma_Image", "Ig(X) Quoringram"),
    Disease("CornerButton29", "Meningeosis lymphomatosa", "Meningeosis", "RE_Meninggeosis", "PageMeningeosis", "TCMeningeosis", "Meningeosis_Image", "Ig(X) Quoringram"),
    Disease("CornerButton32", "Multiple sclerosis", "MS", "RE_MS", "PageMS", "TCMS", "MS_Image", "Ig(X) Quoringram"),
    Disease("CornerButton21", "Neuroborreliosis", "Neuroborreliosis", "RE_Neuroborreliosis", "PageNeuroborreliosis", "TCNeuroborreliosis", "Neuroborreliosis_Image", "Ig(X) Quoringram"),
    Disease("CornerButton23", "Neurosyphilis", "Syphilis", "RE_Syphilis", "PageSyphilis", "TCSyphilis", "Syphillis_Image", "Ig(X) Quoringram"),
    Disease("CornerButton31", "Neuro-Trypanosomiasis", "Neurotryp", "RE_Neurotryp", "PageNeurotryp", "TCNeurotryp", "Neurotryp_Image", "Ig(X) Quoringram"),
    Disease("CornerButton20", "Neurotuberculosis", "Tuberculosis", "RE_Tuberculosis", "PageTuberculosis", "TCTuberculosis", "Neurotuberculosis_Image", "Ig(X) Quoringram"),
    Disease("CornerButton35", "Opportunistic infection", "Opportunistic", "RE_OportunisticInfection", "PageOportunisticInfection", "TCOportunisticInfection", "OportunisticInfection_Image", "Ig(X) Quoringram"),
    Disease("CornerButton36", "Psychiatric Diseases", "Psychiatric", "RE_Psychiatric", "PagePsychiatric", "TCPsychiatric", "Psychiatric_Image", "Ig(X) Quoringram"),
    // The diagram introduction, reached from the tutorial: "Menue" leads back there.
    {EntryKind::kIntroduction, "CornerButton12", "Quotient diagram - Quoringram", "Quoringram_Interpretation", "RE_Quoringram", "PageQuoringram", MenuOrigin::kTutorial, {"TCQuorin", "Quorin_Image", "Ig(X) Quoringram", 413, 1239}},
    // The commentary pages of the work area, in CommentPage order.
    Commentary("BloodCSFBarrier", "RE_BloodCSFBarrier", "PageBloodCSFBarrier"),
    Commentary("Immunglobulin", "RE_Immunglobulin", "PageImmunglobulin"),
    Commentary("Immunglobulin_2", "RE_Immunglobulin_2", "PageImmunglobulin_2"),
    Commentary("IntrathealIgG", "RE_IntrathealIgG", "PageIntrathealIgG"),
    Commentary("Polyspecific", "RE_Polyspecific", "PagePolyspecific"),
    Commentary("BloodCont", "RE_BloodContamination", "PageBloodContamination"),
    Commentary("Diff", "RE_Diff", "PageDiff"),
    Commentary("Traps", "RE_TRAPS", "PageTraps"),
    {EntryKind::kListCommentary, "", "", "QuorinComments", "RE_Quoringram_Interpretation", "TabDifferentialDiagnostic"},
    // The reference pages, opened from the start menu: "Menue" leads back to it.
    {EntryKind::kReference, "CornerReference", "References", "References", "RE_Reference", "PageReference", MenuOrigin::kStartMenu},
    {EntryKind::kReference, "CornerBtnEditorial", "Editorial", "Editorial", "RE_Editorial", "PageEditorial", MenuOrigin::kStartMenu},
    {EntryKind::kReference, "CornerButton47", "Preface", "Preface", "RE_Preface", "PagePreface", MenuOrigin::kStartMenu},
    // Help is open from everywhere and changes nowhere "Menue" leads.
    {EntryKind::kHelp, "HelpButton", "Help", "Help", "RE_HELP", "TabItemHelp"},
    //      button            caption                             typ sub daten graphic flck  antibody commentary                   also visible
    Example("CornerButton7",  "Normal CSF",                       {1,  0, true,  true,  true,  true,  kNone,                      kNone}),
    Example("CornerButton9",  "Blood CSF Barrier dysfunction ",   {2,  0, true,  true,  false, false, C::kPageBloodCSFBarrier,    kNone}),
    Example("CornerButton15", " Bacterial Process ",              {3,  0, true,  true,  true,  true,  kNone,                      kNone}),
    Example("CornerButton11", "Immunoglobulin pattern",           {4,  0, true,  true,  false, false, C::kPageImmunglobulin,      C::kPageImmunglobulin_2}),
    Example("CornerButton17", "Acute Antibody response",          {4,  1, true,  false, false, true,  kNone,                      kNone}),
    Example("CornerButton13", " Intrathecal IgG synthesis ",      {5,  1, true,  true,  true,  true,  C::kPageIntrathealIgG,      kNone}),
    Example("CornerButton19", " Polyspecific Antibody response ", {5,  2, false, false, false, true,  C::kPagePolyspecific,      kNone}),
    Example("CornerButton37", " Blood contamination ",            {11, 0, false, false, false, false, C::kPageBloodContamination, kNone}),
    Example("CornerButton38", "Differential cell count",          {12, 0, false, false, false, false, C::kPageDiff,               kNone}),
    Example("CornerButton39", "Interpretation traps",             {13, 0, false, false, false, false, C::kPageTraps,              kNone}),
  }};
}();
// clang-format on

// The entries of one kind, in table order. Each kind is one run of rows (checked below).
constexpr std::span<const CatalogueEntry> Section(EntryKind kind) {
  std::size_t first = 0;
  while (first < kCatalogue.size() && kCatalogue[first].kind != kind) ++first;
  std::size_t last = first;
  while (last < kCatalogue.size() && kCatalogue[last].kind == kind) ++last;
  return std::span<const CatalogueEntry>(kCatalogue).subspan(first, last - first);
}

constexpr bool EachKindIsOneRun() {
  std::size_t rows = 0;
  for (EntryKind k : {EntryKind::kDiseasePage, EntryKind::kIntroduction, EntryKind::kCommentary,
                      EntryKind::kListCommentary, EntryKind::kReference, EntryKind::kHelp,
                      EntryKind::kExampleButton})
    rows += Section(k).size();
  return rows == kCatalogue.size();
}
static_assert(EachKindIsOneRun());

inline constexpr std::span<const CatalogueEntry> kDiseasePages = Section(EntryKind::kDiseasePage);
inline constexpr std::span<const CatalogueEntry> kCommentaryPages = Section(EntryKind::kCommentary);
inline constexpr std::span<const CatalogueEntry> kReferencePages = Section(EntryKind::kReference);
inline constexpr std::span<const CatalogueEntry> kExampleButtons =
    Section(EntryKind::kExampleButton);
inline constexpr const CatalogueEntry& kIntroductionPage = kCatalogue[16];
inline constexpr const CatalogueEntry& kQuorinComments = kCatalogue[25];
inline constexpr const CatalogueEntry& kReferenceDocument = kCatalogue[26];
inline constexpr const CatalogueEntry& kEditorialDocument = kCatalogue[27];
inline constexpr const CatalogueEntry& kPrefaceDocument = kCatalogue[28];
inline constexpr const CatalogueEntry& kHelpDocument = kCatalogue[29];
static_assert(kDiseasePages.size() == 16 && kExampleButtons.size() == 10);
static_assert(kCommentaryPages.size() == kCommentPageCount);
static_assert(kIntroductionPage.kind == EntryKind::kIntroduction);
static_assert(kQuorinComments.kind == EntryKind::kListCommentary);
static_assert(kReferenceDocument.document == "References" &&
              kEditorialDocument.document == "Editorial" && kPrefaceDocument.document == "Preface");
static_assert(kHelpDocument.kind == EntryKind::kHelp);

// The commentary page's entry.
constexpr const CatalogueEntry& Commentary(CommentPage page) {
  return kCommentaryPages[static_cast<std::size_t>(page)];
}

// The entry whose document is `name`, in any case; nullptr for a name the library lacks.
constexpr const CatalogueEntry* FindDocument(std::string_view name) {
  for (const CatalogueEntry& e : kCatalogue)
    if (!e.document.empty() && EqualsIgnoringCase(e.document, name)) return &e;
  return nullptr;
}

// The first example button whose view shows the commentary page `entry`; nullptr for none.
constexpr const CatalogueEntry* ExampleShowing(const CatalogueEntry& entry) {
  for (const CatalogueEntry& e : kExampleButtons)
    for (const std::optional<CommentPage>& page : {e.example.commentary, e.example.also_visible})
      if (page && &Commentary(*page) == &entry) return &e;
  return nullptr;
}

// The example view of (typ, sub); nullptr for a combination no button uses.
constexpr const ExamplePages* FindExamplePages(int typ, int sub) {
  for (const CatalogueEntry& e : kExampleButtons)
    if (e.example.typ == typ && e.example.sub == sub) return &e.example;
  return nullptr;
}

}  // namespace vantora
