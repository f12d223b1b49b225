// The one seam between the core's plain types and Qt: texts, numbers in the user's locale.
#pragma once

#include <QImage>
#include <QLocale>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "diagrams/render.h"

namespace vantora::shell {

inline QString ToQString(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string ToStd(const QString& s) { return s.toStdString(); }

// Reads a number as the user typed it: in the user's locale, and also with the other decimal
// mark where that cannot be mistaken ("4,5" and "4.5" both read 4.5 when there is no group
// separator in the text). Empty text reads as 0; nullopt for text that is no number.
std::optional<double> ParseNumberText(const QString& text, const QLocale& locale);

// A number as a box shows it: `decimals` places, the locale's decimal mark, no group separator.
QString FormatNumberText(double v, int decimals, const QLocale& locale);

// A rendered image as Qt's image (a copy: the QImage owns its pixels).
inline QImage ToQImage(const RgbaImage& rgba) {
  return QImage(rgba.pixels.data(), rgba.width, rgba.height, rgba.width * 4,
                QImage::Format_RGBA8888)
      .copy();
}

}  // namespace vantora::shell
