// The shell's small parts: number text in the user's locale, the number box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QSignalSpy>

#include "shell/number_box.h"
#include "shell/qt_convert.h"

namespace vantora::shell {
namespace {

TEST(ParseNumberText, AcceptsTheLocaleAndTheOtherMarkWhereUnambiguous) {
  const QLocale german(QLocale::German, QLocale::Germany);
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  struct Case {
    const QLocale* locale;
    const char* text;
    std::optional<double> want;
  };
  const Case kCases[] = {
      {&german, "4,5", 4.5},           {&german, "4.5", 4.5},
      {&german, " 220 ", 220.0},       {&german, "", 0.0},
      {&german, "1.234,5", 1234.5},    {&english, "4.5", 4.5},
      {&english, "4,5", 4.5},          {&english, "1,234.5", 1234.5},
      {&english, "abc", std::nullopt}, {&english, "inf", std::nullopt},
      {&english, "nan", std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(ParseNumberText(c.text, *c.locale), c.want) << c.text;
}

TEST(FormatNumberText, ShowsTheGivenDecimalsWithoutGroups) {
  const QLocale german(QLocale::German, QLocale::Germany);
  EXPECT_EQ(FormatNumberText(1234.5, 2, german), "1234,50");
  EXPECT_EQ(FormatNumberText(4.8, 1, QLocale::c()), "4.8");
  // The same rounding as the report and the diagrams: the number as written, a half up.
  EXPECT_EQ(FormatNumberText(2.675, 2, german), "2,68");
  EXPECT_EQ(FormatNumberText(4.35, 1, QLocale::c()), "4.4");
}

TEST(NumberBox, KeepsTypedDecimalsAndHoldsTheRange) {
  NumberBox box("Alb_C", 100000, 1);
  box.setLocale(QLocale::c());
  box.setText("4.56");
  box.setModified(true);
  box.commitText();
  EXPECT_EQ(box.value(), 4.56);  // shown rounded, kept whole
  EXPECT_EQ(box.text(), "4.6");
  box.commitText();  // the shown text is not read back
  EXPECT_EQ(box.value(), 4.56);
  box.setValue(250000);
  EXPECT_EQ(box.value(), 100000);
  box.setValue(-3);
  EXPECT_EQ(box.value(), 0);
  box.setValue(7);
  box.setText("x");
  box.setModified(true);
  box.commitText();
  EXPECT_EQ(box.value(), 7);  // not a number: the value stays
}

}  // namespace
}  // namespace vantora::shell
