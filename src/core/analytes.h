// Analyte and reference-curve selectors, and the puncture site.
#pragma once

#include <cstdint>

namespace vantora {

// The analyte selector. The ordinals index the curve table and the diagram panel offsets: do not
// reorder. `i_IgM` keeps its lower-case first letter.
enum IGX_art : std::uint8_t { I_None = 0, I_Alb = 1, I_IgG = 2, I_IgA = 3, i_IgM = 4, I_CEA = 5 };
inline constexpr int kIgxArtCount = 6;

// The reference curve kind: upper limit QLim, mean of the reference population, lower limit.
enum IGX_Typ : std::uint8_t { I_Lim = 0, I_Mean = 1, I_Low = 2 };
inline constexpr int kIgxTypCount = 3;

// Puncture site codes as stored in Abnahmeort.
enum PunctureSite : std::int32_t { kLumbar = 0, kCisternal = 1, kVentricular = 2, kOtherSite = 3 };

// The current puncture site. The site is fixed at lumbar puncture: always 0.
inline std::int32_t get_PunctureSpot() { return kLumbar; }

// Factor of a puncture site in the albumin check: lumbar 1.0, cisternal 0.65, ventricular 0.4,
// any other code 0.0.
double PunctureSiteFactor(std::int32_t site);

}  // namespace vantora
