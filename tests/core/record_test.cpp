#include "core/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/analytes.h"
#include "core/field_table.h"

namespace vantora {
namespace {

TEST(FieldTable, HasTheRecordLayout) {
  ASSERT_EQ(kFormatFieldCount, 129u);
  ASSERT_EQ(kFields.size(), 146u);
  // Positions that the stored file format relies on.
  struct Pos {
    const char* name;
    std::size_t index;
    FieldType type;
  };
  constexpr Pos kPositions[] = {
      {"CSF_ITEM_ID", 0, FieldType::kInt32},    {"NAME", 1, FieldType::kText},
      {"Geburtsdatum", 5, FieldType::kDate},    {"AGE", 6, FieldType::kInt32},
      {"Lactat", 13, FieldType::kDouble},       {"ALB_C", 14, FieldType::kDouble},
      {"ALB_I", 17, FieldType::kDouble},        {"IGG_LOC", 25, FieldType::kDouble},
      {"CEA_LOC", 49, FieldType::kDouble},      {"FLCK_C", 50, FieldType::kDouble},
      {"FLCK_LOC", 56, FieldType::kDouble},     {"ID", 57, FieldType::kAutoInc},
      {"Satzart", 58, FieldType::kInt32},       {"MEASLES_QSpec", 59, FieldType::kDouble},
      {"MEASLES_AI", 60, FieldType::kDouble},   {"MEASLES_n", 61, FieldType::kBool},
      {"TP_IgG_QSpec", 99, FieldType::kDouble}, {"Zusatz_IgM_p", 128, FieldType::kBool},
      {"AMENDS_ID", 144, FieldType::kInt32},    {"RULES", 145, FieldType::kText},
  };
  for (const Pos& p : kPositions) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(kFields[p.index].name, p.name);
    EXPECT_EQ(kFields[p.index].type, p.type);
  }
  EXPECT_FALSE(FindField("FLCK_I").has_value());  // FLC-kappa has no _I field
}

TEST(FieldTable, LookupIgnoresCase) {
  struct Case {
    const char* asked;
    const char* found;
  };
  constexpr Case kCases[] = {
      {"Alb_Q", "ALB_Q"}, {"IgA_LIM", "IGA_LIM"},           {"SATZART", "Satzart"},
      {"tp", "TP"},       {"tp_igg_qspec", "TP_IgG_QSpec"}, {"zusatz_igm_AI", "Zusatz_IgM_AI"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.asked);
    std::optional<std::size_t> i = FindField(c.asked);
    ASSERT_TRUE(i.has_value());
    EXPECT_EQ(kFields[*i].name, c.found);
  }
  EXPECT_FALSE(FindField("ALB").has_value());
  EXPECT_FALSE(FindField("").has_value());
}

TEST(Record, EmptyFieldsReadAsZero) {
  Record r;
  EXPECT_TRUE(r.IsNull(FieldIndex("ALB_Q")));
  EXPECT_EQ(r.Float("Alb_Q"), 0);
  EXPECT_EQ(r.Int("AGE"), 0);
  EXPECT_EQ(r.Text("NAME"), "");
  EXPECT_FALSE(r.Bool("MEASLES_n"));
  EXPECT_FALSE(r.DateValue(FieldIndex("Geburtsdatum")).has_value());
  EXPECT_EQ(r.Float("no such field"), 0);
}

TEST(Record, StoresQuotientsOnTheThousandScale) {
  Record r;
  ASSERT_TRUE(r.SetFloat("alb_q", 6.5));
  EXPECT_EQ(r.Float(FieldIndex("ALB_Q")), 6.5);
  EXPECT_FALSE(r.SetFloat("AGE", 3));  // not a float field
  EXPECT_FALSE(r.SetFloat("nope", 3));
}

TEST(Record, NeverStoresNonFiniteNumbers) {
  Record r;
  r.SetFloat(FieldIndex("IGG_Q"), 2.0);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    r.SetFloat(FieldIndex("IGG_Q"), bad);
    EXPECT_TRUE(r.IsNull(FieldIndex("IGG_Q")));
  }
}

TEST(Record, CutsTextToFiftyCharactersNotInsideOne) {
  Record r;
  std::string long_text(60, 'x');
  r.SetText(FieldIndex("NAME"), long_text);
  EXPECT_EQ(r.Text("NAME").size(), 50u);
  std::string umlauts;
  for (int i = 0; i < 60; ++i) umlauts += "\xC3\xA4";  // ä
  r.SetText(FieldIndex("BEM_1"), umlauts);
  EXPECT_EQ(r.Text("BEM_1").size(), 100u);  // 50 characters of two bytes
}

TEST(Record, SetChecksTheKind) {
  Record r;
  EXPECT_TRUE(r.Set(FieldIndex("AGE"), FieldValue{std::int32_t{45}}));
  EXPECT_FALSE(r.Set(FieldIndex("AGE"), FieldValue{45.0}));
  EXPECT_TRUE(r.Set(FieldIndex("MEASLES_b"), FieldValue{true}));
  EXPECT_TRUE(r.Set(FieldIndex("Geburtsdatum"), FieldValue{Date{1980, 2, 29}}));
  EXPECT_TRUE(r.Set(FieldIndex("Geburtsdatum"), FieldValue{Date{1981, 2, 29}}));
  EXPECT_TRUE(r.IsNull(FieldIndex("Geburtsdatum")));  // impossible date stores nothing
  EXPECT_EQ(r.Int("age"), 45);
  EXPECT_TRUE(r.Bool("measles_B"));
}

TEST(Date, ParsesOnlyRealDates) {
  EXPECT_EQ(ParseDate("2024-02-29"), (Date{2024, 2, 29}));
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1-01", "24-01-01", "2024/01/01", ""})
    EXPECT_FALSE(ParseDate(bad).has_value()) << bad;
  EXPECT_EQ(FormatDate({1975, 3, 7}), "1975-03-07");
}

TEST(PunctureSite, IsAlwaysLumbar) {
  EXPECT_EQ(get_PunctureSpot(), 0);
  EXPECT_EQ(PunctureSiteFactor(kLumbar), 1.0);
  EXPECT_EQ(PunctureSiteFactor(kCisternal), 0.65);
  EXPECT_EQ(PunctureSiteFactor(kVentricular), 0.4);
  EXPECT_EQ(PunctureSiteFactor(kOtherSite), 0.0);
  EXPECT_EQ(PunctureSiteFactor(17), 0.0);
}

}  // namespace
}  // namespace vantora
