// The teaching library: the catalogue of documents and case pictures, and Load_Literatur, which
// puts a named document into a read-only viewer once per viewer.
#pragma once

#include <QString>
#include <array>
#include <string_view>

class QTextBrowser;

namespace vantora::shell {

// Resource path of a document: names are stored in upper case, so any case finds them.
QString DocumentPath(const QString& name);
bool DocumentExists(const QString& name);

// Loads the document into the viewer unless the viewer already holds one; afterwards the viewer
// is read-only with selection off. A missing document is said in plain words in the viewer.
void Load_Literatur(QTextBrowser* RE, const QString& Resurcename);
// How many times a document was read into this viewer (at most once, by the rule above).
int DocumentReads(const QTextBrowser* RE);

// A disease page of the tutorial (and the diagram introduction): its entry, document, viewer,
// page, tab set and case picture with its design size in pixels.
struct TeachingPage {
  std::string_view button;
  std::string_view caption;
  std::string_view document;
  std::string_view viewer;
  std::string_view page;
  std::string_view tab_set;
  std::string_view picture;
  std::string_view picture_tab;
  int picture_width;
  int picture_height;
};

// The sixteen disease entries, in the order of the list.
inline constexpr std::array<TeachingPage, 16> kDiseasePages = {{
    {"CornerButton33", "Adrenoleukodystrophy", "ADL", "RE_ADL", "PageADL", "TCADL", "ADL_Image",
     "Ig(X) Quoringram", 512, 1548},
    {"CornerButton24", "Bacterial Meningitis", "Meningitis", "RE_Meningitis", "PageMeningitis",
     "TCMeningitis", "Meningitis_Image", "Ig(X) Quoringram", 512, 1548},
    {"CornerButton25", "Brain abscess", "Abscess", "RE_Abscess", "PageAbscess", "TCAbscess",
     "Abscess_Image", "Quoringram", 512, 1548},
    {"CornerButton22", "Facial Nerve Palsies", "Facial_Nerve", "RE_Facial_Nerve",
     "PageFacial_Nerve", "TCFacial_Nerve", "Facial_Image", "Ig(X) Quoringram", 512, 1548},
    {"CornerButton30", "Guillain Barré Syndrome", "Polyradiculitis", "RE_Polyradiculitis",
     "PagePolyradiculitis", "TCPolyradiculitis", "GBS_Image", "Ig(X) Quoringram", 512, 1548},
    {"CornerButton34", "Haemorrhage", "Haemorrhage", "RE_Haemorrhage", "PageHaemorrhage",
     "TCHaemorrhage", "Haemorrhage_Image", "Ig(X) Quoringram", 512, 1548},
    {"CornerButton26", "HSV Encephalitis", "Herpes", "RE_Herpes", "PageHerpes", "TCHerpes",
     "HSV_Image", "Ig(X) Quoringram", 2731, 8096},
    {"CornerButton28", "Intrathecal Lymphoma", "Lymphoma", "RE_Lymphoma", "PageLymphoma",
     "TCLymphoma", "Lymphoma_Image", "Ig(X) Quoringram", 512, 1548},
    {"CornerButton29", "Meningeosis lymphomatosa", "Meningeosis", "RE_Meninggeosis",
     "PageMeningeosis", "TCMeningeosis", "Meningeosis_Image", "Ig(X) Quoringram", 512, 1548},
    {"CornerButton32", "Multiple sclerosis", "MS", "RE_MS", "PageMS", "TCMS", "MS_Image",
     "Ig(X) Quoringram", 512, 1548},
    {"CornerButton21", "Neuroborreliosis", "Neuroborreliosis", "RE_Neuroborreliosis",
     "PageNeuroborreliosis", "TCNeuroborreliosis", "Neuroborreliosis_Image", "Ig(X) Quoringram",
     512, 1548},
    {"CornerButton23", "Neurosyphilis", "Syphilis", "RE_Syphilis", "PageSyphilis", "TCSyphilis",
     "Syphillis_Image", "Ig(X) Quoringram", 512, 1548},
    {"CornerButton31", "Neuro-Trypanosomiasis", "Neurotryp", "RE_Neurotryp", "PageNeurotryp",
     "TCNeurotryp", "Neurotryp_Image", "Ig(X) Quoringram", 512, 1548},
    {"CornerButton20", "Neurotuberculosis", "Tuberculosis", "RE_Tuberculosis", "PageTuberculosis",
     "TCTuberculosis", "Neurotuberculosis_Image", "Ig(X) Quoringram", 512, 1548},
    {"CornerButton35", "Opportunistic infection", "Opportunistic", "RE_OportunisticInfection",
     "PageOportunisticInfection", "TCOportunisticInfection", "OportunisticInfection_Image",
     "Ig(X) Quoringram", 512, 1548},
    {"CornerButton36", "Psychiatric Diseases", "Psychiatric", "RE_Psychiatric", "PagePsychiatric",
     "TCPsychiatric", "Psychiatric_Image", "Ig(X) Quoringram", 512, 1548},
}};

// The diagram introduction, reached from the tutorial.
inline constexpr TeachingPage kIntroductionPage = {"CornerButton12",
                                                   "Quotient diagram - Quoringram",
                                                   "Quoringram_Interpretation",
                                                   "RE_Quoringram",
                                                   "PageQuoringram",
                                                   "TCQuorin",
                                                   "Quorin_Image",
                                                   "Ig(X) Quoringram",
                                                   413,
                                                   1239};

// The documents of the reference pages, the help page and the commentary above the disease list.
struct ViewerDocument {
  std::string_view document;
  std::string_view viewer;
};
inline constexpr ViewerDocument kReferenceDocument = {"References", "RE_Reference"};
inline constexpr ViewerDocument kEditorialDocument = {"Editorial", "RE_Editorial"};
inline constexpr ViewerDocument kPrefaceDocument = {"Preface", "RE_Preface"};
inline constexpr ViewerDocument kHelpDocument = {"Help", "RE_HELP"};
inline constexpr ViewerDocument kQuorinComments = {"QuorinComments",
                                                   "RE_Quoringram_Interpretation"};

// Every document of the library, for checks.
inline constexpr std::array<std::string_view, 30> kAllDocuments = {"QuorinComments",
                                                                   "Quoringram_Interpretation",
                                                                   "Meningitis",
                                                                   "Abscess",
                                                                   "Facial_Nerve",
                                                                   "Polyradiculitis",
                                                                   "Haemorrhage",
                                                                   "Herpes",
                                                                   "Lymphoma",
                                                                   "Meningeosis",
                                                                   "MS",
                                                                   "Syphilis",
                                                                   "Neurotryp",
                                                                   "Tuberculosis",
                                                                   "ADL",
                                                                   "Neuroborreliosis",
                                                                   "Psychiatric",
                                                                   "Opportunistic",
                                                                   "BloodCSFBarrier",
                                                                   "Immunglobulin",
                                                                   "Immunglobulin_2",
                                                                   "IntrathealIgG",
                                                                   "Polyspecific",
                                                                   "BloodCont",
                                                                   "Diff",
                                                                   "Traps",
                                                                   "References",
                                                                   "Editorial",
                                                                   "Preface",
                                                                   "Help"};

}  // namespace vantora::shell
