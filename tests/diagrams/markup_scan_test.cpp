// The light scan that finds where an SVG document's top-level children end.
#include "diagrams/markup_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantora {
namespace {

struct ScanCase {
  const char* name;
  std::string doc;
  std::size_t limit;
  bool found;
  std::vector<std::size_t> ends;  // of the root's children, in order
  std::vector<bool> elements;
  bool closed;
};

class MarkupScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(MarkupScanTest, FindsTheRootAndTheEndsOfItsChildren) {
  const ScanCase& c = GetParam();
  const std::optional<MarkupTopLevel> top = ScanMarkupTopLevel(c.doc, c.limit);
  ASSERT_EQ(top.has_value(), c.found);
  if (!top) return;
  std::vector<std::size_t> ends;
  std::vector<bool> elements;
  for (const MarkupChild& child : top->children) {
    ends.push_back(child.end);
    elements.push_back(child.element);
  }
  EXPECT_EQ(ends, c.ends);
  EXPECT_EQ(elements, c.elements);
  EXPECT_EQ(top->root_closed, c.closed);
}

constexpr std::size_t kAll = std::string::npos;
// <?xml?> is 7 bytes; "<svg a='>'>" ends at 18.
const std::string kHead = "<?xml?><svg a='>'>";

INSTANTIATE_TEST_SUITE_P(
    Documents, MarkupScanTest,
    testing::Values(ScanCase{"Children",
                             kHead + "<g><p/></g><!--c--><?pi?><r/></svg>",
                             kAll,
                             true,
                             {29, 37, 43, 47},
                             {true, false, false, true},
                             true},
                    ScanCase{"CdataAndQuotedBracketsAreSteppedOver",
                             kHead + "<t><![CDATA[</svg>]]></t><r b=\"</svg>\"/></svg>",
                             kAll,
                             true,
                             {43, 58},
                             {true, true},
                             true},
                    ScanCase{"StopsAtTheLimit",
                             kHead + "<g/><h/><i/></svg>",
                             26,
                             true,
                             {22, 26},
                             {true, true},
                             false},
                    ScanCase{"RootNeverEnds", kHead + "<g/>", kAll, true, {22}, {true}, false},
                    ScanCase{"InternalSubsetGivesUp",
                             "<!DOCTYPE svg [<!ENTITY e 'x'>]><svg></svg>",
                             kAll,
                             false,
                             {},
                             {},
                             false},
                    ScanCase{"EmptyRoot", "<svg/>", kAll, false, {}, {}, false},
                    ScanCase{
                        "OpenComment", kHead + "<!-- never closed", kAll, false, {}, {}, false},
                    ScanCase{"OpenStartTag", kHead + "<g a='>", kAll, false, {}, {}, false},
                    ScanCase{"NoRoot", "just text", kAll, false, {}, {}, false}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantora
