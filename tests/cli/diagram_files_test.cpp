// Output names with placeholders: one file per case, never outside the folder given.
#include "cli/diagram_files.h"

#include <gtest/gtest.h>

#include <string>

namespace vantora {
namespace {

// NameFor(r, 12, 3) fills {LINE} with 12 and {N} or {n} with 3. Placeholders match field names
// regardless of case, and a date is written as year-month-day.
TEST(NamePattern, FillsInSafeValues) {
  Record r;
  r.Set(FieldIndex("CSF_ITEM_ID"), FieldValue{std::int32_t{4711}});
  r.SetText(FieldIndex("NAME"), "M\xC3\xBCller, Hans/../x");
  r.Set(FieldIndex("ALB_Q"), FieldValue{4.8});
  r.Set(FieldIndex("Geburtsdatum"), FieldValue{Date{1961, 12, 3}});
  r.SetText(FieldIndex("BEM_1"), "..");
  struct Case {
    const char* name;
    const char* pattern;
    const char* want;
  };
  // In the name, the two-byte ü, the comma, the space and the '/' each become one '_', and the
  // dots stay. An empty field becomes '_', and a value of ".." becomes "_.", so it can never form
  // a path step.
  constexpr Case kCases[] = {
      {"Plain", "out/ig.png", "out/ig.png"},
      {"NumberAndName", "out/{CSF_ITEM_ID}_{NAME}.png", "out/4711_M_ller__Hans_.._x.png"},
      {"AnyCase", "{csf_item_id}-{Alb_Q}.svg", "4711-4.8.svg"},
      {"LineAndN", "{LINE}-{N}-{n}.png", "12-3-3.png"},
      {"Date", "{Geburtsdatum}.png", "1961-12-03.png"},
      {"EmptyField", "x{IGG_Q}y.png", "x_y.png"},
      // A value made of dots neither hides the file nor climbs out of the folder.
      {"Dots", "out/{BEM_1}.png", "out/_..png"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<NamePattern> p = NamePattern::Parse(c.pattern);
    ASSERT_TRUE(p.ok()) << p.error().message;
    EXPECT_EQ(p.value().NameFor(r, 12, 3), c.want);
    // HasPlaceholders is true exactly when the pattern holds a '{'.
    EXPECT_EQ(p.value().HasPlaceholders(), std::string(c.pattern).find('{') != std::string::npos);
  }
  // Bytes that are no UTF-8 letter each become '_'.
  r.SetText(FieldIndex("NAME"),
            "a\xFF\xFE"
            "b");
  EXPECT_EQ(NamePattern::Parse("{NAME}").value().NameFor(r, 1, 1), "a__b");
}

// Parse refuses a '{' without its '}', a name that is no field, and empty braces.
TEST(NamePattern, RejectsWhatItCannotFill) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* says;
  };
  constexpr Case kCases[] = {
      {"Unclosed", "out/{NAME.png", "a '{' without its '}'"},
      {"UnknownName", "out/{SHOE_SIZE}.png", "{SHOE_SIZE}, which is no field name"},
      {"Empty", "out/{}.png", "{}, which is no field name"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<NamePattern> p = NamePattern::Parse(c.pattern);
    ASSERT_FALSE(p.ok());
    EXPECT_NE(p.error().message.find(c.says), std::string::npos) << p.error().message;
  }
}

}  // namespace
}  // namespace vantora
