/*
 * Exercises the parser from both sides: one document combining many accepted constructs is
 * compared with its decoded tree, and a list of small documents, faulty in different ways, must
 * each be refused.
 */
#include "xml_checker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svg_query.hpp"

namespace {

using namespace host_map_test;  // NOLINT(google-build-using-namespace)

TEST(HostMapXmlChecker, AcceptsWellFormedDocumentsAndDecodesThem) {
  const auto document = parse_xml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<svg a=\"1 &amp; &lt;2&gt;\" "
      "b='&quot;&apos;'><g class=\"row x\"><text>T&#233;&#x4E2D;<![CDATA[<&>]]></text></g>"
      "<rect/></svg>\n");
  // Stops the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_EQ(text_attribute(*document, "a"), "1 & <2>");
  EXPECT_EQ(text_attribute(*document, "b"), "\"'");
  ASSERT_EQ(document->children.size(), 2U);
  EXPECT_TRUE(document->children[0].has_class("row"));
  EXPECT_TRUE(document->children[0].has_class("x"));
  // A prefix of a listed class must not match, which a plain substring search would allow.
  EXPECT_FALSE(document->children[0].has_class("ro"));
  // Joins a decimal reference, a hexadecimal one and a CDATA section whose markup characters stay
  // undecoded.
  EXPECT_EQ(document->children[0].children[0].text, "T\xC3\xA9\xE4\xB8\xAD<&>");
}

TEST(HostMapXmlChecker, RefusesWhatIsNotWellFormed) {
  const std::vector<std::string> faulty = {
      "",
      "<a>",
      "<a></b>",
      "<a><b></a></b>",
      "<a/><b/>",
      "<a>1 < 2</a>",
      "<a>fish & chips</a>",
      "<a>&nbsp;</a>",
      "<a>&#0;</a>",
      "<a>&#xD800;</a>",
      "<a>]]></a>",
      "<a x=\"1\" x=\"2\"/>",
      "<a x=1/>",
      "<a x=\"<\"/>",
      "<a x=\"1\"y=\"2\"/>",
      "<a x=\"1/>",
      "<a>\x01</a>",
      "<a>\xC3</a>",
      "<a>\xC0\xAF</a>",
      "<a>\xED\xA0\x80</a>",
      "<a>\xEF\xBF\xBE</a>",
      "<!DOCTYPE a><a/>",
      "<a><!-- a -- b --></a>",
      " <?xml version=\"1.0\"?><a/>",
      "<a/>trailing",
      "<1a/>",
  };
  // Checks refusal alone, not the message, so rewording a fault breaks nothing here.
  for (const std::string& document : faulty) {
    EXPECT_FALSE(parse_xml(document).has_value()) << "accepted: " << document;
  }
}

}  // namespace
