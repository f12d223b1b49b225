#include "diagrams/case_picture.h"

#include <gtest/gtest.h>

#include "diagrams/base_drawing.h"
#include "diagrams/ig_diagram.h"
#include "diagrams/render.h"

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
  const std::string block = Zeichne_Kurven(40, 8, 10, 5, 3, 0, 50, 0);
  EXPECT_EQ(doc1.rfind(std::string(DiagramBaseDrawing()), 0), 0u);
  EXPECT_NE(doc1.find(block), std::string::npos);
  EXPECT_NE(doc1.find(">1  day 1</text>"), std::string::npos);
  std::vector<CasePoint> two = one;
  two.push_back({"a<b", 40, 20, 30, 9, 8});
  const std::string doc2 = CasePictureDocument(two);
  EXPECT_GT(doc2.size(), doc1.size());
  EXPECT_NE(doc2.find(">2  a&lt;b</text>"), std::string::npos);
  Result<RgbaImage> img = RenderSvg(doc2, 512, 1548);
  EXPECT_TRUE(img.ok()) << img.error().message;
}

}  // namespace
}  // namespace vantora
