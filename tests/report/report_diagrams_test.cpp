// The diagrams cut into their shared part and the case's own part, and runs of line segments
// joined into one path.
#include "report/report_diagrams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/field_table.h"
#include "diagrams/base_drawing.h"

namespace vantora {
namespace {

struct JoinCase {
  const char* name;
  std::string in;
  std::string out;
  std::size_t max_subpaths = static_cast<std::size_t>(-1);
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

const std::string kGrey = R"(<path fill="none" stroke="lightgrey" stroke-width="4" d=")";
const std::string kBlack = R"(<path fill="none" stroke="black" stroke-width="6" d=")";

const JoinCase kJoinCases[] = {
    {"RunOfOneStyle",
     kGrey + "M 423,823 L 423,680 \"/>\r" + kGrey + "M 429,818 L 429,675 \"/>\r" + kGrey +
         "M 436,814 L 440,814 \"/>\r\n",
     kGrey + "M423,823v-143m6,138v-143m7,139h4\"/>\r\n"},
    {"StyleChangeStartsANewPath",
     kBlack + "M 416,827 L 416,685 \"/>" + kGrey + "M 423,823 L 423,680 \"/>",
     kBlack + "M416,827v-142\"/>" + kGrey + "M423,823v-143\"/>"},
    {"SlantedSegmentAndNegativeNumbers", kGrey + "M -5,-5 L 5,10\"/>" + kGrey + "M 0,0 L -3,-3\"/>",
     kGrey + "M-5,-5l10,15m-5,-10l-3,-3\"/>"},
    {"OtherElementsEndARunAndStay",
     kGrey + "M 1,1 L 1,9\"/><text>80%</text>" + kGrey + "M 2,1 L 2,9\"/>",
     kGrey + "M1,1v8\"/><text>80%</text>" + kGrey + "M2,1v8\"/>"},
    {"PolylinesFractionsAndFilledPathsStay",
     R"(<path fill="none" d="M 1,1 L 2,2 3,3"/><path fill="none" d="M 1.5,1 L 2,2"/>)"
     R"(<path fill="black" d="M 1,1 L 2,2"/>)",
     R"(<path fill="none" d="M 1,1 L 2,2 3,3"/><path fill="none" d="M 1.5,1 L 2,2"/>)"
     R"(<path fill="black" d="M 1,1 L 2,2"/>)"},
    {"NothingToJoin", "\r\n", "\r\n"},
    {"AtMostSoManySegmentsAPath",
     kGrey + "M 1,1 L 1,9\"/>" + kGrey + "M 2,1 L 2,9\"/>" + kGrey + "M 3,1 L 3,9\"/>",
     kGrey + "M1,1v8m1,-8v8\"/>" + kGrey + "M3,1v8\"/>", 2},
};

class JoinLineRunsTest : public testing::TestWithParam<JoinCase> {};
TEST_P(JoinLineRunsTest, Joins) {
  EXPECT_EQ(JoinLineRuns(GetParam().in, GetParam().max_subpaths), GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(Report, JoinLineRunsTest, testing::ValuesIn(kJoinCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Records of every kind of age line: none (ticks), an infant's steps, an adult's, an exact age.
std::vector<Record> AgeCases() {
  std::vector<Record> cases(4);
  cases[1].SetInt(FieldIndex("AGE"), 1);
  cases[2].SetInt(FieldIndex("AGE"), 67);
  cases[3].SetDate(FieldIndex("Geburtsdatum"), Date{1980, 5, 17});
  cases[3].SetText(FieldIndex("PUNCTURE_AT"), "2025-03-14 09:30");
  for (Record& r : cases) {
    r.SetFloat(FieldIndex("ALB_Q"), 7.5);
    r.SetFloat(FieldIndex("IGG_Q"), 4.2);
    r.SetFloat(FieldIndex("FLCK_Q"), 20);
  }
  cases[0].SetNull(FieldIndex("FLCK_Q"));  // and one without a FLC-kappa point
  return cases;
}

TEST(SharedDiagram, EveryCaseBeginsWithTheSharedPart) {
  for (const DiagramKind kind : {DiagramKind::kIg, DiagramKind::kFlck}) {
    SCOPED_TRACE(kind == DiagramKind::kIg ? "Ig" : "FLC-kappa");
    const SharedDiagram& shared = SharedDiagramOf(kind);
    const std::string_view base =
        kind == DiagramKind::kIg ? DiagramBaseDrawing() : FlckBaseDrawing();
    // The shared part holds the whole base drawing (all but the line ends after its last
    // element), and in the Ig diagram the fixed curves too.
    const std::string prolog(base.substr(0, base.find("<svg ")));
    const std::string shared_text =
        prolog + std::string(shared.root_tag()) + std::string(shared.lead());
    const std::size_t common = std::min(shared_text.size(), base.size());
    EXPECT_EQ(shared_text.substr(0, common), base.substr(0, common));
    EXPECT_EQ(base.substr(common).find_first_not_of(" \r\n"), std::string_view::npos);
    if (kind == DiagramKind::kIg) {
      EXPECT_GT(shared.lead().size(), 150'000u);
    }
    for (const Record& r : AgeCases()) {
      const std::string document = DiagramDocumentOf(r, kind);
      const std::optional<DiagramParts> parts = shared.Split(document);
      ASSERT_TRUE(parts.has_value());
      EXPECT_EQ(parts->root_tag.substr(0, 5), "<svg ");
      // The document is the root tag, the shared part and the case's part, nothing lost.
      const std::size_t root = document.find("<svg ");
      EXPECT_EQ(document.substr(
                    root, parts->root_tag.size() + shared.lead().size() + parts->case_body.size()),
                std::string(parts->root_tag) + std::string(shared.lead()) +
                    std::string(parts->case_body));
      EXPECT_TRUE(std::string_view(document)
                      .substr(root + parts->root_tag.size() + shared.lead().size() +
                              parts->case_body.size())
                      .starts_with("</svg>"));
    }
  }
}

TEST(SharedDiagram, ADocumentThatDoesNotBeginWithItIsNotSplit) {
  const SharedDiagram& shared = SharedDiagramOf(DiagramKind::kFlck);
  EXPECT_FALSE(shared.Split("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>").has_value());
  // A case part that refers to something cannot be drawn apart from the shared part.
  std::string document = DiagramDocumentOf(Record(), DiagramKind::kFlck);
  document.insert(document.rfind("</svg>"), "<use href=\"#x\"/>");
  EXPECT_FALSE(shared.Split(document).has_value());
}

}  // namespace
}  // namespace vantora
