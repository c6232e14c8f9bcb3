/*
 * Checks how strings become spans of positioned items, how text is bounded, and how language tags
 * are packed into integers. The fixture keeps one text object per test, so successive calls to its
 * show helper add to the same list of spans, which the tests then read directly. The test of
 * language tags uses no context and stands apart from the fixture.
 */
#include "graphics/boxes.h"
#include "graphics/refs.h"
#include "helpers/fixture.h"

namespace kx::test {
namespace {

class TextTest : public ContextTest {
protected:
    kx_matrix show(const Ref<kx_font> &font, const std::string &string, kx_matrix trm = kx_identity,
                   kx_text_language language = KX_LANG_UNSET, int wmode = 0)
    {
        return kx_show_string(ctx, text.get(), font.get(), trm, string.c_str(), wmode, 0, KX_BIDI_UNSET, language);
    }

    std::vector<int> span_lengths() const
    {
        std::vector<int> lengths;
        for (const kx_text_span *span = text->head; span; span = span->next)
            lengths.push_back(span->len);
        return lengths;
    }

    Ref<kx_font> times = own(kx_new_base14_font(ctx, "Times-Roman"));
    Ref<kx_font> courier = own(kx_new_base14_font(ctx, "Courier"));
    Ref<kx_text> text = own(kx_new_text(ctx));
};

TEST_F(TextTest, StartsASpanWheneverTheStyleChanges)
{
    show(times, std::string(100, 'x'));
    show(times, "a", kx_translate(5, 5));
    show(courier, "bc");
    show(times, "d");
    show(times, "e", kx_scale(1, 2));
    show(times, "f", kx_scale(1, 2), KX_LANG_JA);
    show(times, "g", kx_scale(1, 2), KX_LANG_JA, 1);
    // The translated "a" joins the 100 x's, giving 101, because a span ignores translation. After
    // "bc" in Courier, the font, the scale, the language and the writing mode change in turn, and
    // each change starts a span of one.
    EXPECT_THAT(span_lengths(), ElementsAre(101, 2, 1, 1, 1, 1));
}

TEST_F(TextTest, LaysOutUtf8ByTheAdvances)
{
    const kx_matrix end = show(times, "A\u00E9\u4E00", {10, 0, 0, 10, 100, 50});
    const kx_text_item *items = text->head->items;
    EXPECT_EQ(items[1].ucs, 0xE9);
    // At size 10 the pen starts at 100. "A" advances by 0.722 of the size, to 107.22, and U+00E9
    // by 0.444, to 111.66.
    EXPECT_FLOAT_EQ(items[1].x, 107.22f);
    EXPECT_FLOAT_EQ(items[2].x, 111.66f);
    // A character that the font lacks still gets an item, with glyph 0.
    EXPECT_EQ(items[2].gid, 0);
    EXPECT_EQ(end.f, 50);
    // The span's matrix holds no translation: the position is in the items alone.
    EXPECT_EQ(text->head->trm.e, 0);

    const Ref truetype =
        own(kx_new_font_from_file(ctx, nullptr, KELVO_LIBERATION_DIR "/LiberationSans-Regular.ttf", 0, 0));
    // In vertical writing the pen moves down, so only f changes.
    const kx_matrix below = show(truetype, "A", kx_identity, KX_LANG_UNSET, 1);
    EXPECT_EQ(below.e, 0);
    EXPECT_LT(below.f, 0);
}

TEST_F(TextTest, BoundsOnlyGlyphs)
{
    // Glyph -1 stands for a character without a glyph. It stays in the text for the checks below,
    // where its y of 900 would show above the top edge of 693.
    kx_show_glyph(ctx, text.get(), times.get(), kx_translate(900, 900), -1, 'x', 0, 0, KX_BIDI_UNSET, KX_LANG_UNSET);
    EXPECT_THAT(edges(kx_bound_text(ctx, text.get(), &kx_default_stroke_state, kx_identity)), is_near(kx_empty_rect));

    // This glyph is a square from (35, 0) to (726, 692) that advances by 761.
    show(own(kx_new_base14_font(ctx, "ZapfDingbats")), "\u25A0\u25A0", kx_scale(1000, 1000));
    const kx_matrix ctm = kx_translate(100, 0);
    // The left edge is 35 + 100 and the right edge is 761 + 726 + 100, each widened by 1: 134 and
    // 1588. The default stroke widens every side by 10 more.
    EXPECT_THAT(edges(kx_bound_text(ctx, text.get(), nullptr, ctm)), is_near({134, -1, 1588, 693}, 0.01f));
    EXPECT_THAT(edges(kx_bound_text(ctx, text.get(), &kx_default_stroke_state, ctm)),
                is_near({124, -11, 1598, 703}, 0.01f));
}

TEST_F(TextTest, RefusesChangesWhileShared)
{
    const Ref holder = share(ctx, text.get());
    EXPECT_EQ(error_of([&] { show(times, "a"); }), "cannot modify shared text objects");
}

TEST_F(TextTest, SurvivesRunningOutOfMemory)
{
    fail_each_allocation([&] {
        // A fresh text in each round keeps earlier spans from changing how much the body
        // allocates.
        text = own(kx_new_text(ctx));
        show(times, std::string(40, 'x'));
        show(courier, "y");
    });
}

TEST(TextLanguageTest, PacksTagsAndSpellsThemOut)
{
    // Letters count from a = 1 in base 27, the first one lowest: "ja" is 10 + 27 * 1 = 37, and
    // "urd" is 21 + 27 * 18 + 729 * 4 = 3423. The two Chinese scripts add s or t as a third
    // letter. The region counts only in capitals, so "zh-cn" stays plain "zh".
    const std::tuple<const char *, int, const char *> cases[] = {{"ja", 37, "ja"},
                                                                 {"JA-JP", 37, "ja"},
                                                                 {"urdu", 3423, "urd"},
                                                                 {"zh-CN", 14093, "zh-Hans"},
                                                                 {"zh-HK", 14822, "zh-Hant"},
                                                                 {"zh-cn", 242, "zh"},
                                                                 {"e", 0, ""},
                                                                 {nullptr, 0, ""}};
    for (const auto &[tag, packed, spelling] : cases) {
        // The longest spelling here, "zh-Hans", fills the buffer with its terminator.
        char buffer[8];
        EXPECT_EQ(kx_text_language_from_string(tag), packed) << spelling;
        EXPECT_STREQ(kx_string_from_text_language(buffer, packed), spelling);
    }
}

} // namespace
} // namespace kx::test
