#include "lis/codes.h"

#include <gtest/gtest.h>

#include <set>

#include "core/field_table.h"

namespace vantora::lis {
namespace {

const std::map<std::string, std::string> kNoLocal;

TEST(ResultCodes, InputsAreFieldsAndNamesAndLoincCodesAreUnique) {
  std::set<std::string_view> fields, loincs;
  for (const ResultCode& c : ResultCodes()) {
    EXPECT_TRUE(fields.insert(c.field).second) << c.field;
    if (!c.loinc.empty()) {
      EXPECT_TRUE(loincs.insert(c.loinc).second) << c.loinc;
    }
    if (c.input) {
      EXPECT_TRUE(FindField(c.field).has_value()) << c.field;
    }
    EXPECT_FALSE(c.ucum.empty()) << c.field;
  }
}

struct Received {
  const char* code;
  const char* system;
  const char* field;  // nullptr: no match
};

TEST(ResultCodes, ReceivedCodesFindTheirField) {
  const std::map<std::string, std::string> local = {{"ALB-L", "alb_c"}, {"XX", "NOFIELD"}};
  const Received table[] = {
      {"1746-7", "LN", "ALB_C"},
      {"1751-7", "", "ALB_S"},
      {"2465-3", "http://loinc.org", "IGG_S"},
      {"36916-5", "LN", "FLCK_S"},
      {"flck_c", "99VAN", "FLCK_C"},
      {"MEASLES_QSpec", "", "MEASLES_QSpec"},
      {"1746-7", "99VAN", nullptr},  // a LOINC code under another system
      {"ALB-L", "L", "ALB_C"},       // the laboratory's own code
      {"XX", "L", nullptr},          // mapped onto a name that is no field
      {"9999-9", "LN", nullptr},
      {"", "", nullptr},
  };
  for (const Received& r : table) {
    const ResultCode* c = CodeOfReceived(r.code, r.system, local);
    if (!r.field) {
      EXPECT_EQ(c, nullptr) << r.code;
    } else {
      ASSERT_NE(c, nullptr) << r.code;
      EXPECT_EQ(c->field, r.field) << r.code;
    }
  }
}

TEST(ResultCodes, FieldLookup) {
  ASSERT_NE(CodeOfField("ALB_Q"), nullptr);
  EXPECT_EQ(CodeOfField("ALB_Q")->loinc, "1756-6");
  EXPECT_EQ(CodeOfField("alb_q"), nullptr);
  EXPECT_EQ(CodeOfReceived("1746-7", "LN", kNoLocal)->ucum, "mg/L");
}

}  // namespace
}  // namespace vantora::lis
