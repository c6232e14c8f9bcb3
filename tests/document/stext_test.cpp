/*
 * Draws short Courier texts, images and shadings into a page of structured text and checks how
 * they are grouped, printed, searched and selected. The scenes run through extract, and the page
 * it returns feeds the printers or the search and selection calls. As each character is 6 wide at
 * size 10, positions can be worked out by hand, and most expected values are such sums. y grows
 * down the page, so a smaller y is higher up.
 */
#include "document/drawing.h"
#include "kelvo/convenience.h"
#include "runtime/memory.h"

#include <cmath>
#include <span>

namespace kx::test {
namespace {

using testing::EndsWith, testing::FloatNear, testing::StartsWith;

// Courier at size 10: each character is 6 wide.
class StextTest : public DrawingTest {
protected:
    using Printer = void (*)(kx_context *, kx_output *, const kx_stext_page *);

    std::string print(Printer printer, const Ref<kx_stext_page> &page)
    {
        return output_of([&](kx_output *out) { printer(ctx, out, page.get()); });
    }

    std::string text_of_scene(const Scene &scene, int flags = 0)
    {
        return print(kx_print_stext_page_as_text, extract(scene, flags));
    }

    /// One block of lines that start at x = 0, with baselines at y = 20, 30 and so on.
    Ref<kx_stext_page> page_with(std::initializer_list<std::string_view> lines)
    {
        return extract([&](kx_device *dev) {
            // Raised before each line is shown, so the first baseline is at 20. A step of 10, the
            // font size, keeps the lines in one block.
            float y = 10;
            for (const auto line : lines)
                show(dev, 0, y += 10, line);
        });
    }

    /// Quads as "line:first column-last column".
    static std::string cells_of(std::span<const kx_quad> quads)
    {
        std::string cells;
        for (const kx_quad &quad : quads) {
            cells += std::to_string(static_cast<int>(quad.ll.y / 10) - 2) + ':';
            cells +=
                std::to_string(std::lround(quad.ul.x / 6)) + '-' + std::to_string(std::lround(quad.lr.x / 6)) + ' ';
        }
        return cells;
    }
};

TEST_F(StextTest, GroupsCharactersByTheirDistanceFromThePen)
{
    // "ab" runs from x = 50 to 62 on the baseline y = 50.
    const struct {
        // The pen stands at 62 after "ab". A gap of 1 is ignored, 2 makes a space and 9 a new
        // line, as does a step back of 2. A shift up by 7 stays in the line. One line down, x = 54
        // continues the block but 56 starts another, as does a drop of 15. The Hebrew letter may
        // lie far to the left, since its script runs that way.
        float x, y;
        const char *more, *text;
    } cases[] = {
        {63, 50, "c", "abc\n\n"},     {64, 50, "c", "ab c\n\n"},    {71, 50, "c", "ab\nc\n\n"},
        {60, 50, "c", "ab\nc\n\n"},   {62, 43, "c", "abc\n\n"},     {54, 60, "c", "ab\nc\n\n"},
        {56, 60, "c", "ab\n\nc\n\n"}, {50, 65, "c", "ab\n\nc\n\n"}, {0, 50, "\u05D0", "ab\u05D0\n\n"},
    };
    for (const auto &test : cases) {
        const auto scene = [&](kx_device *dev) { show(dev, 50, 50, "ab"), show(dev, test.x, test.y, test.more); };
        EXPECT_EQ(text_of_scene(scene), test.text) << test.x << ' ' << test.y;
    }
    // The same character drawn twice in one place, as for a fake bold, is kept once.
    EXPECT_EQ(text_of_scene([&](kx_device *dev) { show(dev, 0, 50, "a"), show(dev, 0, 50, "a"); }), "a\n\n");
    // The gap from 12 to 15 would make a space, but the text already ends in one, so no second is
    // added.
    EXPECT_EQ(text_of_scene([&](kx_device *dev) { show(dev, 0, 50, "a "), show(dev, 15, 50, "b"); }), "a b\n\n");
}

TEST_F(StextTest, StartsABlockWhereTheDirectionOrWritingModeChanges)
{
    const auto turned_by = [&](float degrees) {
        return text_of_scene([&](kx_device *dev) {
            // The "a" ends at the origin, the centre of the rotation. The "b" thus starts at the
            // pen for every angle, and the direction alone decides.
            show(dev, -6, 0, "a");
            kx_ignore_text(ctx, dev, text_at(0, 0, "b").get(), kx_rotate(degrees));
        });
    };
    EXPECT_EQ(turned_by(2), "ab\n\n");
    EXPECT_EQ(turned_by(3), "a\n\nb\n\n");

    const auto font = font_named("Courier");
    const auto column = own(kx_new_text(ctx));
    // Vertical text that starts at x = 6, exactly where the "a" ends, so the split comes from the
    // writing mode and not from a distance. It is passed as a clip to show that such text is
    // extracted too.
    kx_show_string(ctx, column.get(), font.get(), {10, 0, 0, -10, 6, 0}, "bc", 1, 0, KX_BIDI_LTR, KX_LANG_UNSET);
    const auto page = extract([&](kx_device *dev) {
        show(dev, 0, 0, "a");
        kx_clip_stroke_text(ctx, dev, column.get(), &kx_default_stroke_state, kx_identity, kx_infinite_rect);
    });
    EXPECT_EQ(print(kx_print_stext_page_as_text, page), "a\n\nbc\n\n");
    EXPECT_EQ(page->last_block->u.text.first_line->dir.y, 1);
}

TEST_F(StextTest, NormalisesLigaturesAndSpacesUnlessAskedNotTo)
{
    const auto scene = [&](kx_device *dev) { show(dev, 0, 50, "o\uFB03\t\u00A0e"); };
    kx_stext_options options;
    // A bare name switches an option on, like "=yes".
    kx_parse_stext_options(ctx, &options, "preserve-ligatures,preserve-whitespace=yes,preserve-images=no");
    // The ligature falls apart into three letters, and the tab and the no-break space become two
    // plain spaces.
    EXPECT_EQ(text_of_scene(scene), "offi  e\n\n");
    EXPECT_EQ(text_of_scene(scene, options.flags), "o\uFB03\t\u00A0e\n\n");
    EXPECT_FALSE(options.flags & KX_STEXT_PRESERVE_IMAGES);
}

TEST_F(StextTest, KeepsImagesOnRequestUnlessTheyAreFaint)
{
    const auto scene = [&](kx_device *dev) {
        // An opacity of 0.4 is too faint to be kept, while 0.5 is just enough.
        kx_fill_image(ctx, dev, small_image().get(), kx_scale(9, 9), 0.4f, nullptr);
        kx_fill_image(ctx, dev, small_image().get(), kx_scale(30, 20), 0.5f, nullptr);
    };
    EXPECT_EQ(extract(scene)->first_block, nullptr);
    const auto page = extract(scene, KX_STEXT_PRESERVE_IMAGES);
    EXPECT_EQ(print(kx_print_stext_page_as_text, page), "");
    EXPECT_EQ(print(kx_print_stext_page_as_xml, page),
              "<page width=\"200\" height=\"100\">\n<image bbox=\"0 0 30 20\" />\n</page>\n");
    EXPECT_THAT(print(kx_print_stext_page_as_xhtml, page),
                StartsWith("<div>\n<p><img width=\"30\" height=\"20\" src=\"data:image/png;base64,\niVBORw0KGgo"));
}

TEST_F(StextTest, BoundsAShadingByItsClipOrElseByThePage)
{
    const auto page = extract(
        [&](kx_device *dev) {
            // The shading under the empty clip must leave no block, or it would stand between the
            // two that are checked below.
            for (const kx_rect rect : {kx_rect{5, 5, 15, 25}, kx_empty_rect}) {
                clip(dev, rect);
                kx_fill_shade(ctx, dev, endless_shade().get(), kx_identity, 1, kx_default_color_params(ctx));
                kx_pop_clip(ctx, dev);
            }
            kx_fill_shade(ctx, dev, endless_shade().get(), kx_identity, 1, kx_default_color_params(ctx));
        },
        KX_STEXT_PRESERVE_IMAGES);
    EXPECT_EQ(page->first_block->bbox, (kx_rect{5, 5, 15, 25}));
    EXPECT_EQ(page->first_block->next->bbox, page_box);
}

TEST_F(StextTest, SearchFoldsCaseAndWhiteSpace)
{
    const auto page = page_with({"say Hello", "World  aaa \u00E9"});
    const std::pair<const char *, const char *> cases[] = {
        {"hello world", "0:4-9 1:0-5 "},
        {"d\t \na", "1:4-8 "},
        {"aa", "1:7-9 "},
        {"l", "0:6-8 1:3-4 "},
        {" a", "1:5-8 "},
        {"d ", "1:4-6 "},
        {"\u00E9 ", "1:11-12 "},
        {"\u00C9", ""},
        {"\uFFFD", ""},
        {"", ""},
    };
    kx_quad quads[9];
    // A run of white space in the needle matches a run in the text or the end of a line. Hits
    // don't overlap, so "aa" is found once in "aaa", and touching hits share a quad, as the two l
    // of "Hello" do. Case is not folded for accented letters, and an empty needle finds nothing.
    for (const auto &[needle, cells] : cases) {
        const size_t count = kx_search_stext_page(ctx, page.get(), needle, quads, 9);
        EXPECT_EQ(cells_of({quads, count}), cells) << needle;
    }
    // The match needs two quads, one for each line, but the result stops at the room given.
    EXPECT_EQ(kx_search_stext_page(ctx, page.get(), "hello world", quads, 1), 1);
}

TEST_F(StextTest, SelectsTheTextBetweenTwoPoints)
{
    const auto page = page_with({"one two", "th\x01ree four"});
    const auto copy = [&](kx_point a, kx_point b, int crlf) {
        return std::string{kx::own(ctx, kx_copy_selection(ctx, page.get(), a, b, crlf)).get()};
    };
    const kx_point in_two{31, 17}, in_three{23, 28};
    // The later point is given first, and the selection still runs in reading order. The control
    // character is copied as a replacement character.
    EXPECT_EQ(copy(in_three, in_two, 1), "wo\r\nth\uFFFDr");
    // A point above all the text selects from the very start, whatever its x.
    EXPECT_EQ(copy({20, -50}, {500, 17}, 0), "one two");
    // Both 31 and 29 snap to 30, so nothing lies between them.
    EXPECT_EQ(copy(in_two, {29, 17}, 0), "");

    kx_quad quads[9];
    const size_t count = kx_highlight_selection(ctx, page.get(), in_two, in_three, quads, 9);
    EXPECT_EQ(cells_of({quads, count}), "0:5-7 1:0-4 ");

    // Words widen the selection to "two", which starts at 4 * 6 = 24, and to the end of
    // "th\x01ree" at 6 * 6 = 36. Lines widen it from 0 to 11 * 6 = 66.
    const struct {
        int mode;
        float start, end;
    } snaps[] = {{KX_SNAP_CHARS, 30, 24}, {KX_SNAP_WORDS, 24, 36}, {KX_SNAP_LINES, 0, 66}};
    for (const auto &snap : snaps) {
        // Fresh copies for each mode, because the call moves the points it is given.
        kx_point a = in_two, b = in_three;
        const kx_quad handles = kx_snap_selection(ctx, page.get(), &a, &b, snap.mode);
        EXPECT_THAT((std::vector{a.x, handles.ll.x}), testing::Each(FloatNear(snap.start, 0.1f))) << snap.mode;
        EXPECT_THAT((std::vector{b.x, handles.ur.x}), testing::Each(FloatNear(snap.end, 0.1f))) << snap.mode;
    }
}

TEST_F(StextTest, PrintsStylesAfterTheFontsAreGone)
{
    const auto page = extract([&](kx_device *dev) {
        // This reference ends with the scene, so the page must hold the font itself until it is
        // printed.
        const auto font = font_named("Courier", "ABCDEF+Mono Type-Wide");
        *kx_font_flags(font.get()) = KX_FONT_BOLD | KX_FONT_SERIF;
        show(dev, 0, 20, "a", 10, font.get());
        // Three units above the baseline of the "a" it joins the same line and is printed as a
        // superscript.
        show(dev, 6, 17, "2", 10, font.get());
        show(dev, 0, 26, "\u00E9", 8, font.get());
    });
    EXPECT_EQ(print(kx_print_stext_page_as_xhtml, page),
              "<div>\n<p><b>a</b><sup><b>2</b></sup><b>&#xe9;</b></p>\n</div>\n");

    const auto html = print(kx_print_stext_page_as_html, page);
    EXPECT_THAT(html, StartsWith("<div style=\"width:200pt;height:100pt\">\n<p style=\"top:"));
    // The subset prefix and the style after the hyphen are left out here, while the XML below
    // drops the prefix alone. A new span starts where the size changes from 10 to 8.
    EXPECT_THAT(html, HasSubstr("<b><span style=\"font-family:Mono Type,serif;font-size:10pt;\">a2</span></b></p>\n"));
    EXPECT_THAT(html, EndsWith("font-size:8pt;\">&#xe9;</span></b></p>\n</div>\n"));

    const auto xml = print(kx_print_stext_page_as_xml, page);
    EXPECT_THAT(xml, HasSubstr("wmode=\"0\" dir=\"1 0\">\n<font name=\"Mono Type-Wide\" size=\"8\">\n<char quad=\"0 "));
    EXPECT_THAT(xml, EndsWith("x=\"0\" y=\"26\" c=\"&#xe9;\"/>\n</font>\n</line>\n</block>\n</page>\n"));
}

TEST_F(StextTest, MarkupStaysWellFormedWithHostileNamesAndCharacters)
{
    // Holds quotes and brackets that could end an attribute or a tag, a control character, a byte
    // that is not UTF-8, and the encoding of U+FFFF, which XML forbids.
    const char *hostile = "\";}</style><&'\x01\xFF\xEF\xBF\xBF";
    const auto page = extract([&](kx_device *dev) {
        const auto text = text_at(0, 20, std::string{"abc"} + hostile, 10, font_named("Courier", hostile).get());
        kx_text_item *item = text->head->items;
        // A surrogate, a value past the last code point and a negative one can't come from a
        // string, so they are put into the first three items by hand.
        for (const int not_a_character : {0xD800, 0x110000, -7})
            item++->ucs = not_a_character;
        kx_ignore_text(ctx, dev, text.get(), kx_identity);
    });
    EXPECT_EQ(xml_complaints(print(kx_print_stext_page_as_xml, page)), "");
    // A page alone is just a fragment, so the header and trailer are needed to make a whole
    // document.
    EXPECT_EQ(xml_complaints(output_of([&](kx_output *out) {
                  kx_print_stext_header_as_xhtml(ctx, out);
                  kx_print_stext_page_as_xhtml(ctx, out, page.get());
                  kx_print_stext_trailer_as_xhtml(ctx, out);
              })),
              "");
    // Each byte that could end the name in a style is replaced by an underscore, five before
    // "style" and nine after it.
    EXPECT_THAT(print(kx_print_stext_page_as_html, page), HasSubstr("font-family:_____style_________,"));
}

} // namespace
} // namespace kx::test
