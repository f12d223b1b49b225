#include "shell/qt_convert.h"

#include <cmath>

#include "core/text.h"

namespace vantora::shell {

std::optional<double> ParseNumberText(const QString& raw, const QLocale& locale) {
  QString text = raw.trimmed();
  if (text.isEmpty()) return 0.0;
  bool ok = false;
  double v = locale.toDouble(text, &ok);
  if (ok && std::isfinite(v)) return v;
  // One mark only, used as a decimal mark: accept either ',' or '.'.
  const int commas = text.count(u','), points = text.count(u'.');
  if (commas + points == 1) {
    text.replace(u',', u'.');
    v = QLocale::c().toDouble(text, &ok);
    if (ok && std::isfinite(v)) return v;
  }
  return std::nullopt;
}

QString FormatNumberText(double v, int decimals, const QLocale& locale) {
  // The program's one rounding rule for shown numbers; only the decimal mark is the user's.
  QString text = QString::fromStdString(FormatFixed(v, decimals));
  text.replace(u'.', locale.decimalPoint());
  return text;
}

}  // namespace vantora::shell
