#include "diagrams/case_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "diagrams/base_drawing.h"
#include "diagrams/ig_diagram.h"
#include "diagrams/render.h"
#include "test_support.h"

namespace vantora {
namespace {

TEST(CasePictures, ParsesTheTableAndNamesBadLines) {
  Result<CasePictureTable> t = ParseCasePictures(
      "picture,label,age,QAlb,QIgG,QIgA,QIgM\n"
      "MS_Image,pat. 1,30,5.2,9.8,2.1,1.0\r\n"
      "\n"
      "MS_Image,pat. 2,41,6.0,12.5,2.6,1.9\n"
      "ADL_Image,,8,3.0,1.5,4.0,0.5\n");
  ASSERT_TRUE(t.ok()) << t.error().message;
  ASSERT_EQ(t.value().size(), 2u);
  ASSERT_EQ(t.value().at("MS_Image").size(), 2u);
  EXPECT_EQ(t.value().at("MS_Image")[1].label, "pat. 2");
  EXPECT_EQ(t.value().at("MS_Image")[1].q_igg, 12.5);
  Result<CasePictureTable> bad = ParseCasePictures("h\nMS_Image,x,30,5.2,abc,2,1\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("line 2"), std::string::npos);
}

TEST(CasePictures, FirstPointIsTheIgDiagramAndTheOthersAreAdded) {
  const std::vector<CasePoint> one = {{"day 1", 40, 8, 10, 5, 3}};
  const std::string doc1 = CasePictureDocument(one);
  EXPECT_EQ(doc1.rfind(std::string(DiagramBaseDrawing()), 0), 0u);
  // The Ig diagram's curves and the age limit of the first point's age.
  for (IGX_art panel : {I_IgG, I_IgA, i_IgM}) {
    EXPECT_NE(doc1.find(Zeichne_Grenzkurve(0, panel)), std::string::npos);
    EXPECT_NE(doc1.find(Zeichne_Alterslinie(panel, 40)), std::string::npos);
  }
  EXPECT_NE(doc1.find(">1  day 1</text>"), std::string::npos);
  std::vector<CasePoint> two = one;
  two.push_back({"a<b", 40, 20, 30, 9, 8});
  const std::string doc2 = CasePictureDocument(two);
  EXPECT_GT(doc2.size(), doc1.size());
  EXPECT_NE(doc2.find(">2  a&lt;b</text>"), std::string::npos);
  Result<RgbaImage> img = RenderSvg(doc2, 512, 1548);
  EXPECT_TRUE(img.ok()) << img.error().message;
}

bool Crosses(const PictureLayout::Line& l, const PictureBox& b) {
  return std::min(l.x0, l.x1) < b.x1 && b.x0 <= std::max(l.x0, l.x1) &&
         std::min(l.y0, l.y1) < b.y1 && b.y0 <= std::max(l.y0, l.y1);
}
bool Overlap(const PictureBox& a, const PictureBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
double Distance2(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return double(x1 - x0) * double(x1 - x0) + double(y1 - y0) * double(y1 - y0);
}

// Every picture of the teaching library keeps its texts readable: drop lines crossed the legends
// ("day 4", "case 2") and the tick labels of the y axis, and in the HSV picture the number 4
// stood beside point 3.
TEST(CasePictures, LegendsAndNumbersStayClearOfLinesAndBesideTheirPoints) {
  const std::optional<std::string> csv =
      testing_support::ReadFile(testing_support::SourceDir() / "resources/docs/case_pictures.csv");
  ASSERT_TRUE(csv.has_value());
  Result<CasePictureTable> table = ParseCasePictures(*csv);
  ASSERT_TRUE(table.ok()) << table.error().message;
  ASSERT_GE(table.value().size(), 17u);
  const std::vector<PictureBox> texts = FixedTextBoxes();
  constexpr std::int64_t kTickLabelsEnd = 200;  // "150" of the y axis ends here
  for (const auto& [name, points] : table.value()) {
    SCOPED_TRACE(name);
    const PictureLayout layout = LayOutCasePicture(points);
    ASSERT_EQ(layout.marks.size(), 3 * points.size());
    EXPECT_FALSE(layout.legend.empty());
    for (const PictureLayout::Line& l : layout.lines) {
      SCOPED_TRACE(testing::Message()
                   << "line " << l.x0 << "," << l.y0 << " " << l.x1 << "," << l.y1);
      EXPECT_GT(std::min(l.x0, l.x1), kTickLabelsEnd);
      EXPECT_FALSE(Crosses(l, layout.legend));
      for (const PictureBox& t : texts) EXPECT_FALSE(Crosses(l, t));
      for (const PictureLayout::Mark& m : layout.marks) EXPECT_FALSE(Crosses(l, m.number));
    }
    for (const PictureLayout::Mark& m : layout.marks) {
      SCOPED_TRACE(testing::Message() << "number " << m.point + 1 << " in panel " << int(m.panel));
      EXPECT_FALSE(Overlap(m.marker, layout.legend));
      EXPECT_FALSE(Overlap(m.number, layout.legend));
      const std::int64_t cx = (m.number.x0 + m.number.x1) / 2;
      const std::int64_t cy = (m.number.y0 + m.number.y1) / 2;
      for (const PictureLayout::Mark& other : layout.marks) {
        if (other.panel != m.panel) continue;
        EXPECT_FALSE(Overlap(m.number, other.marker)) << "covers point " << other.point + 1;
        if (other.point == m.point) continue;
        EXPECT_FALSE(Overlap(m.number, other.number)) << "on number " << other.point + 1;
        EXPECT_LT(Distance2(cx, cy, m.x, m.y), Distance2(cx, cy, other.x, other.y))
            << "nearer to point " << other.point + 1;
      }
    }
  }
}

}  // namespace
}  // namespace vantora
