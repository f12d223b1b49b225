// Whole documents against golden files: any byte change of either diagram shows here.
// VANTORA_UPDATE_GOLDEN=1 rewrites tests/diagrams/golden/ from the code; review the diff.
#include <gtest/gtest.h>

#include <string>

#include "diagrams/FLCK_Grafik.h"
#include "diagrams/ig_diagram.h"
#include "test_support.h"

namespace vantora {
namespace {

using testing_support::PrintTo;

struct GoldenCase {
  const char* name;  // the golden file
  std::string (*build)();
  std::size_t bytes;  // 0: not pinned apart from the file
};

const TFLCKForm& Form() {
  static const TFLCKForm form;
  return form;
}

// The reference case: QAlb 8.0, QIgG 10.0, QIgA 5.0, QIgM 3.0, QKappa 10.0, age 40, the marker
// settings empty (a square of 50). The empty case: every box empty.
const GoldenCase kGolden[] = {
    {"ig_reference.svg",
     [] {
       return Show_IgDiagram({"8.0", "10.0", "5.0", "3.0", "10.0", "40", "", ""}, {'.'}).document;
     },
     31'925 + 421'695 + 14},  // base drawing, block, "\r\n</svg>  \r\n\r\n"
    {"ig_empty.svg", [] { return Show_IgDiagram({}, {'.'}).document; }, 0},
    {"flck_reference.svg",
     [] {
       return Show_FLCKDiagram(Form(), {"10.0", "8.0"}, {'.'}, 50, 0);
     },
     0},
    {"flck_empty.svg",
     [] {
       return Show_FLCKDiagram(Form(), {"", ""}, {'.'}, 50, 0);
     },
     19'208 + 8},  // base drawing, "</svg>\r\n"
};

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, DocumentMatchesItsGoldenFile) {
  const GoldenCase& c = GetParam();
  const std::string doc = c.build();
  if (c.bytes != 0) {
    EXPECT_EQ(doc.size(), c.bytes);
  }
  const auto path = testing_support::SourceDir() / "tests" / "diagrams" / "golden" / c.name;
  if (testing_support::UpdatingGoldenFiles()) {
    ASSERT_TRUE(testing_support::WriteFile(path, doc));
  }
  const auto golden = testing_support::ReadFile(path);
  ASSERT_TRUE(golden.has_value()) << "missing " << path;
  ASSERT_EQ(doc.size(), golden->size());
  // Name the first difference instead of printing half a megabyte.
  std::size_t at = 0;
  while (at < doc.size() && doc[at] == (*golden)[at]) ++at;
  EXPECT_EQ(at, doc.size()) << "first difference at byte " << at << ": ..."
                            << doc.substr(at < 40 ? 0 : at - 40, 80) << "...";
}

INSTANTIATE_TEST_SUITE_P(Diagrams, Golden, testing::ValuesIn(kGolden), [](const auto& info) {
  std::string name = info.param.name;
  return name.substr(0, name.find('.'));
});

}  // namespace
}  // namespace vantora
