/*
 * Parses short XML texts and compares the tree, the attributes, the error messages and the debug
 * print with what is expected. `parse` turns a text into an owned document, and `outline` flattens
 * its nodes into one string, so that a whole tree is checked by a single comparison. Nodes are
 * plain pointers into the document, which therefore has to outlive their use.
 */
#include "helpers/fixture.h"
#include "support/bytes.h"

namespace kx::test {
namespace {

using namespace std::literals;

class XmlTest : public ContextTest {
protected:
    Ref<kx_xml_doc> parse(std::string_view text, bool preserve_white = false)
    {
        const auto buffer = own(kx_new_buffer_from_shared_data(ctx, as_bytes(text).data(), text.size()));
        return own(kx_parse_xml(ctx, buffer.get(), preserve_white));
    }

    /// Elements as name(children), text in quotes.
    static std::string outline(kx_xml *node)
    {
        std::string result;
        // Siblings are walked by the loop and children by recursion; an element without children
        // passes null and adds nothing between its brackets.
        for (; node; node = kx_xml_next(node)) {
            if (const char *text = kx_xml_text(node))
                result += "'"s + text + "'";
            else
                result += kx_xml_tag(node) + "("s + outline(kx_xml_down(node)) + ")";
        }
        return result;
    }
};

TEST_F(XmlTest, BuildsTheTree)
{
    // Prefixes, blank text and text outside the root disappear, and an element left open is closed
    // at the end. Unknown or unfinished entities stay as written, and a character number too large
    // becomes U+FFFD. One line break is dropped after the opening tag and one before the closing
    // tag. The `sv` suffix keeps the zero bytes of UTF-16, where 3D D8 00 DE is the pair for
    // U+1F600.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<?xml version='1.0'?><!DOCTYPE a><a><!-- c --><svg:b/> <c>x</c></a>outside<d>", "a(b()c('x'))d()"},
        {"<a>a&amp;b&#x41;&#66;&eacute;&bogus;&#;&lt</a>", "a('a&bAB\xC3\xA9&bogus;&#;&lt')"},
        {"<a>&#99999999999;</a>", "a('\xEF\xBF\xBD')"},
        {"<a>\n\nx\n\n</a>", "a('\nx\n')"},
        {"<a><![CDATA[&amp;<]]></a>", "a('&amp;<')"},
        {"</stray><a>kept</a>", "a('kept')"},
        {"\xEF\xBB\xBF<a/>", "a()"},
        {"\xFF\xFE<\0a\0>\0\x3D\xD8\x00\xDE"sv, "a('\xF0\x9F\x98\x80')"},
        {"\xFE\xFF\0<\0a\0>\0x!"sv, "a('x')"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(outline(kx_xml_root(parse(text).get())), expected) << text;
    EXPECT_EQ(outline(kx_xml_root(parse("<a> </a>", true).get())), "a(' ')");
}

TEST_F(XmlTest, FindsAttributesAndElements)
{
    // Attributes keep their prefix, unlike tags, and the later of two equal names wins, so "z" is
    // "<".
    const auto doc = parse("<a x:y = '1\"' z=\"2\" z='&lt;'><b/><c n='1'/><c n='2'/></a>");
    kx_xml *root = kx_xml_root(doc.get());

    EXPECT_STREQ(kx_xml_att(root, "x:y"), "1\"");
    EXPECT_STREQ(kx_xml_att(root, "z"), "<");
    EXPECT_STREQ(kx_xml_att(kx_xml_find_next(kx_xml_find_down(root, "c"), "c"), "n"), "2");
    EXPECT_EQ(kx_xml_up(root), nullptr);
}

TEST_F(XmlTest, NamesEachSyntaxError)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<", "syntax error in element"},
        {"<a!", "syntax error after element name"},
        {"<a b='' !", "syntax error in attributes"},
        {"<a b>", "syntax error after attribute name"},
        {"<a b=c>", "missing quote character"},
        {"<a b='", "end of data in attribute value"},
        {"</a b>", "syntax error in closing element"},
        {"<!-- ", "end of data in comment"},
        {"<![CDATA[ ]]", "end of data in CDATA section"},
    };
    for (const auto &example : cases)
        EXPECT_EQ(error_of([&] { static_cast<void>(parse(example.first)); }), example.second);
}

TEST_F(XmlTest, PrintsASubtreeWithoutItsSiblings)
{
    // The tab has to come out as an escape, and `d`, the sibling of the printed root, not at all.
    const auto doc = parse("<a k='v'><b>x\t</b><c/></a><d/>");
    testing::internal::CaptureStdout();
    kx_debug_xml(kx_xml_root(doc.get()), 0);

    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(a\n=k v\n  (b\n    \"x\\t\n  )b\n  (c\n  )c\n)a\n");
}

} // namespace
} // namespace kx::test
