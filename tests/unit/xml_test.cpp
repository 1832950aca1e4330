// The XML tree beneath the module: attribute order and replacement past
// the indexed size, parent links emptied when the parent goes, subtree
// search through a node shared by two parents, positions counted in
// characters, and a tree too deep for any recursion on the main thread's
// stack.
#include <gtest/gtest.h>

#include <string>

#include "modullar/xml/xml.h"
#include "operator_komekci.h"

using namespace sirav;
using sirav::test::describe;

namespace {

// Runs XML text through the parser and back out through the serialisers, and builds small trees by
// hand to check links, search and attribute storage. The reader tests go through this helper,
// which gives either the rewritten document or the described error, so one string comparison
// covers both success and failure. Hand-built trees share nodes through counted references, while
// a node's parent is a plain link that holds nothing alive.
std::string parse_outcome(std::string_view text) {
    Result<Rc<XmlNode>> r = parse_xml_document(text);
    if (!r.is_ok()) return describe(std::move(r).propagate());
    std::string out;
    EXPECT_TRUE(xml_serialize(*r.value(), false, 0, out).is_ok());
    return out;
}

TEST(XmlTree, AttributesKeepOrderAndReplaceInPlacePastTheIndex) {
    XmlAttributes attributes;
    for (int i = 0; i < 40; ++i)
        attributes.set("a" + std::to_string(i), std::to_string(i));
    // Replacing a3 and a30 adds no entry and moves none; only "son" is new, so 40 becomes 41.
    attributes.set("a3", "x");
    attributes.set("a30", "y");
    attributes.set("son", "z");
    ASSERT_EQ(attributes.size(), 41u);
    EXPECT_EQ(attributes.items()[3].second, "x");
    EXPECT_EQ(attributes.items()[30].second, "y");
    EXPECT_EQ(attributes.items().back().first, "son");
    ASSERT_NE(attributes.find("a39"), nullptr);
    EXPECT_EQ(*attributes.find("a39"), "39");
    EXPECT_EQ(attributes.find("a40"), nullptr);
}

TEST(XmlTree, ParentLinkIsEmptiedWhenTheParentGoes) {
    Rc<XmlNode> child = xml_node_new("c");
    Rc<XmlNode> first = xml_node_new("p1");
    {
        Rc<XmlNode> second = xml_node_new("p2");
        xml_append_element(*first, child);
        // Appending to a second parent moves the link but does not detach the child from the
        // first, so three references now hold the child.
        xml_append_element(*second, child);
        EXPECT_EQ(child->parent, second.get());
    }
    // The latest parent is gone; the earlier one still holds the child but
    // is not its parent any more.
    EXPECT_EQ(child->parent, nullptr);
    first = nullptr;
    // Only the local handle is left, which shows that both parents released their reference when
    // they went.
    EXPECT_EQ(child->rc_count(), 1u);
}

TEST(XmlTree, SubtreeSearchFollowsChildrenNotParentLinks) {
    Rc<XmlNode> root = xml_node_new("r");
    Rc<XmlNode> middle = xml_node_new("m");
    Rc<XmlNode> leaf = xml_node_new("l");
    Rc<XmlNode> other = xml_node_new("o");
    xml_append_element(*root, middle);
    xml_append_element(*middle, leaf);
    xml_append_element(*other, leaf);  // the leaf's parent link now names `other`
    // Climbing from the leaf would reach `other` and miss the root, so this holds only if the
    // search goes downwards. A node also contains itself.
    EXPECT_TRUE(xml_subtree_contains(*root, *leaf));
    EXPECT_TRUE(xml_subtree_contains(*root, *root));
    EXPECT_FALSE(xml_subtree_contains(*leaf, *root));
    EXPECT_FALSE(xml_subtree_contains(*other, *middle));
}

TEST(XmlReader, PositionsCountCharactersOfThePreparedText) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<ə>ü</b>", "XMLXətası: XML pozulub (sətir 1, sütun 7): mismatched tag [SRV-R005]"},
        {"\xEF\xBB\xBF<a>\r\n\r\n  <b></a>",
         "XMLXətası: XML pozulub (sətir 3, sütun 8): mismatched tag [SRV-R005]"},
        {"<a x='ə'\ty='1' x='2'/>",
         "XMLXətası: XML pozulub (sətir 1, sütun 16): duplicate attribute [SRV-R005]"},
        {"<a>\r</a>", "<a>\n</a>"},
        {"<a>\xEF\xBF\xBD\xEF\xBF\xBE</a>",
         "XMLXətası: XML pozulub (sətir 1, sütun 5): not well-formed (invalid token) [SRV-R005]"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_outcome(text), expected) << text;
}

TEST(XmlReader, ManyAttributesAndDuplicatesPastTheIndexedSize) {
    std::string text = "<a";
    for (int i = 0; i < 100; ++i)
        text += " k" + std::to_string(i) + "='" + std::to_string(i) + "'";
    // Comparing sizes leaves the choice of quote character open; the added 2 is the closing "/>".
    EXPECT_EQ(parse_outcome(text + "/>").size(), text.size() + 2);
    // Ten attributes of 7 characters and ninety of 9, after the opening 2, make 882. The space is
    // column 883, so the repeated name starts at 884.
    EXPECT_EQ(parse_outcome(text + " k77='x'/>"),
              "XMLXətası: XML pozulub (sətir 1, sütun 884): duplicate attribute [SRV-R005]");
}

TEST(XmlTree, DeepTreeIsReadWrittenSearchedAndFreedWithoutRecursion) {
    constexpr size_t kDepth = 300'000;
    std::string text;
    for (size_t i = 0; i < kDepth; ++i)
        text += "<a>";
    text += "<b/>";
    for (size_t i = 0; i < kDepth; ++i)
        text += "</a>";
    Result<Rc<XmlNode>> root = parse_xml_document(text);
    ASSERT_TRUE(root.is_ok());
    std::string written;
    EXPECT_TRUE(xml_serialize(*root.value(), false, 0, written).is_ok());
    EXPECT_EQ(written, text);
    std::string html;
    EXPECT_TRUE(xml_serialize_html(*root.value(), html).is_ok());
    // HTML output writes the empty b as an open and close pair, 7 characters in place of 4, hence
    // 3 more.
    EXPECT_EQ(html.size(), text.size() + 3);
    std::string collected;
    EXPECT_TRUE(xml_collect_text(*root.value(), collected).is_ok());
    EXPECT_EQ(collected, "");
    Result<XmlSelectorList> selector = parse_css_selector(text_value_from_str("a > b"));
    ASSERT_TRUE(selector.is_ok());
    // Only the innermost b has an a as its direct parent. The tree itself is freed when `root`
    // leaves scope, so that step must cope with the full depth too.
    EXPECT_EQ(xml_select(*root.value(), selector.value(), false).size(), 1u);
}

}  // namespace
