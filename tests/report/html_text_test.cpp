// Escaping for HTML and the inline form of a diagram document.
#include "report/html_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vantora {
namespace {

// One row of either table: a label, an input and the exact output wanted from the function under
// test.
struct TextCase {
  // Used as the generated test name, so it must be unique within its table and made only of
  // characters gtest accepts in test names.
  const char* name;
  std::string in;
  std::string want;
};
// Makes gtest print only the label for a failing parameter, instead of the raw bytes of its input.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Inputs holding raw bytes are std::string expressions. The control-character input is split into
// two literals because the hex escape before it would otherwise swallow the following b. The NUL
// input passes its length so the string does not stop at the NUL.
const TextCase kEscapeCases[] = {
    {"Plain", "Anna Meier", "Anna Meier"},
    {"MarkupCharacters", "<b>\"A\" & 'B'</b>",
     "&lt;b&gt;&quot;A&quot; &amp; &#39;B&#39;&lt;/b&gt;"},
    {"ScriptStaysText", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"Utf8IsKept", "Müller · κ ×10⁻³ 😀", "Müller · κ ×10⁻³ 😀"},
    {"StrayContinuationByte", std::string("a\x80z"), "a\xEF\xBF\xBDz"},
    {"TruncatedSequenceAtEnd", std::string("a\xC3"), "a\xEF\xBF\xBD"},
    {"OverlongSlash", std::string("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Surrogate", std::string("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"AboveUnicodeRange", std::string("\xF4\x90\x80\x80"),
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"ControlCharactersDropped",
     std::string("a\x01\x1B\x7F"
                 "b",
                 5),
     "ab"},
    {"NulDropped", std::string("a\0b", 3), "ab"},
    {"TabAndLineBreaksKept", "a\tb\r\nc", "a\tb\r\nc"},
    {"Empty", "", ""},
};

class HtmlEscapeTest : public testing::TestWithParam<TextCase> {};
TEST_P(HtmlEscapeTest, SafeInsideElementsAndAttributes) {
  EXPECT_EQ(HtmlEscape(GetParam().in), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Report, HtmlEscapeTest, testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The output runs from the first real svg start tag to its closing tag, with nothing before it and
// no whitespace after it. A tag whose name only begins with svg is skipped, and input with no root
// gives an empty result.
const TextCase kInlineCases[] = {
    {"PrologGoes",
     "<?xml version=\"1.0\"?>\r\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\">\r\n"
     "<svg width=\"1\">\r\n<path d=\"M 0,0\"/>\r\n</svg>  \r\n\r\n",
     "<svg width=\"1\">\r\n<path d=\"M 0,0\"/>\r\n</svg>"},
    {"NoProlog", "<svg>x</svg>", "<svg>x</svg>"},
    {"RootOnALineOfItsOwn", "<svg\nwidth=\"1\"></svg>\n", "<svg\nwidth=\"1\"></svg>"},
    {"NameThatOnlyStartsWithSvg", "<svgfoo/><svg a=\"1\"></svg>", "<svg a=\"1\"></svg>"},
    {"NoRoot", "<?xml version=\"1.0\"?><html></html>", ""},
    {"Empty", "", ""},
};

class InlineSvgTest : public testing::TestWithParam<TextCase> {};
TEST_P(InlineSvgTest, RootElementOnly) {
  EXPECT_EQ(InlineSvgElement(GetParam().in), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Report, InlineSvgTest, testing::ValuesIn(kInlineCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantora
