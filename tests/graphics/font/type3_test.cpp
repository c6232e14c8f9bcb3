/*
 * Checks how Type 3 fonts bound, render, record and release glyphs, using fonts whose one glyph
 * 'a' is drawn by a short list of words. `font_with` makes the fixture the font's document and
 * installs `run`, which is called back with the words and a device; `perform` turns each word into
 * device flags or drawing. `shown` must hold its target while the procedure runs, so it is set
 * around the preparation. The tests then compare box edges, pixels, warnings and the values that
 * the callbacks leave in the fixture.
 */
#include "graphics/boxes.h"
#include "graphics/font/font.h"
#include "graphics/refs.h"
#include "helpers/fixture.h"
#include "kelvo/device.h"
#include "kelvo/glyph.h"
#include "runtime/buffer.h"

#include <sstream>

namespace kx::test {
namespace {

/// Plays a document whose glyph procedures are a few words long. The fonts have 10 units to the em.
class Type3Test : public ContextTest {
protected:
    /// Cached glyphs keep their fonts, which report to this fixture when they go.
    ~Type3Test() override { kx_purge_glyph_cache(ctx); }

    Ref<kx_font> font_with(const char *procedure, kx_rect box = {0, 0, 1, 1})
    {
        // At 0.1 em per unit, the scale of 10 that `bounds` and `render` use makes one glyph unit
        // one pixel, so the square from 2, 3 to 6, 7 covers those very pixel coordinates.
        Ref font = own(kx_new_type3_font(ctx, "Test", kx_scale(0.1f, 0.1f)));
        kx_set_font_bbox(ctx, font.get(), box.x0, box.y0, box.x1, box.y1);
        font->type3->document = font->type3->resources = this;
        font->type3->run = run;
        font->type3->drop_resources = [](kx_context *, void *, void *test) {
            ++static_cast<Type3Test *>(test)->releases;
        };
        font->type3->procedures['a'] = buffer_of(procedure).release();
        // Without a target, "text" shows the font being built; the old value of `shown` comes back
        // on return.
        const ScopedValue target{shown, shown ? shown : font.get()};
        kx_prepare_t3_glyph(ctx, font.get(), 'a', 3);
        return font;
    }

    auto bounds(const Ref<kx_font> &font) { return edges(kx_bound_glyph(ctx, font.get(), 'a', kx_scale(10, 10))); }

    Ref<kx_pixmap> render(const Ref<kx_font> &font, kx_colorspace *model, kx_irect scissor = kx_infinite_irect)
    {
        return own(kx_render_type3_glyph_pixmap(ctx, font.get(), 'a', kx_scale(10, 10), model, scissor));
    }

    static std::vector<int> pixel(const Ref<kx_pixmap> &pixmap, int x, int y)
    {
        // The coordinates are taken relative to the pixmap's corner: in one that starts at x = 2
        // with 4 bytes a pixel, x = 4 is 8 bytes into the row. The point must lie inside.
        const unsigned char *first = pixmap->samples + (y - pixmap->y) * pixmap->stride + (x - pixmap->x) * pixmap->n;
        return {first, first + pixmap->n};
    }

    kx_font *shown = nullptr; ///< The font of the word "text"; by default the glyph's own.
    int last_nesting = 0;
    int releases = 0;

private:
    static void run(kx_context *, void *document, void *, kx_buffer *procedure, kx_device *device, kx_matrix ctm,
                    void *, int nesting, kx_default_colorspaces *)
    {
        auto &test = *static_cast<Type3Test *>(document);
        test.last_nesting = nesting;
        std::istringstream words{std::string{text_of(procedure)}};
        for (std::string word; words >> word;)
            test.perform(word, device, ctm);
    }

    void perform(const std::string &word, kx_device *device, kx_matrix ctm)
    {
        const float red[] = {1, 0, 0};
        if (word == "masked") {
            device->flags |= KX_DEVFLAG_MASKED | KX_DEVFLAG_GLYPH_BBOX_SET;
            // Larger than the square, so the tests can tell the declared box from the drawn one.
            device->glyph_bbox = {0, 0, 9, 9};
        } else if (word == "colored") {
            device->flags |= KX_DEVFLAG_COLORED;
        } else if (word == "square") {
            const Ref path = own(kx_new_path(ctx));
            kx_rectto(ctx, path.get(), 2, 3, 6, 7);
            kx_fill_path(ctx, device, path.get(), false, ctm, kx_device_rgb(ctx), red, 1, nullptr);
        } else if (word == "text") {
            const Ref text = own(kx_new_text(ctx));
            kx_show_glyph(ctx, text.get(), shown, kx_scale(10, 10), 'a', 'a', 0, 0, KX_BIDI_UNSET, KX_LANG_UNSET);
            kx_fill_text(ctx, device, text.get(), ctm, kx_device_rgb(ctx), red, 1, nullptr);
        }
    }
};

TEST_F(Type3Test, BoundsAGlyphByItsDeclaredBoxOnlyInsideTheFontsBox)
{
    // 9 fits in a font box of 10, so the declared box holds; it does not fit in 8, so the square's
    // own edges count. With nothing drawn either, the box shrinks to the font's corner, -1 and -2
    // times 10.
    EXPECT_THAT(bounds(font_with("masked square", {0, 0, 10, 10})), is_near({0, 0, 9, 9}));
    EXPECT_THAT(bounds(font_with("masked square", {0, 0, 8, 8})), is_near({2, 3, 6, 7}));
    EXPECT_THAT(bounds(font_with("masked", {-1, -2, 1, 1})), is_near({-10, -20, -10, -20}, 0.001f));
    EXPECT_EQ(last_nesting, 3);
}

TEST_F(Type3Test, AFontWithoutAUsableBoxGetsThatOfItsGlyphs)
{
    // This box has no width, so the font's box is worked out from the square: 2 to 6 units of 0.1
    // em give 0.2 to 0.6.
    const Ref font = font_with("colored square", {1, 0, 1, 1});
    EXPECT_THAT(edges(kx_font_bbox(ctx, font.get())), is_near({0.2f, 0.3f, 0.6f, 0.7f}));
}

TEST_F(Type3Test, RendersInColourOnlyWhatHasColoursOfItsOwn)
{
    const Ref colored = font_with("colored square");
    EXPECT_THAT(pixel(render(colored, kx_device_rgb(ctx)), 4, 4), ElementsAre(255, 0, 0, 255));
    EXPECT_THAT(messages_of([&] { EXPECT_THAT(pixel(render(colored, nullptr), 4, 4), ElementsAre(255)); }),
                HasSubstr("colored type3 glyph wanted in masked context"));

    // The scissor ends at x = 4, inside the square, so column 3 is the last and is covered. Column
    // 1 belongs to the declared box but lies left of the square. A masked glyph has one byte a
    // pixel even though a colour space is given.
    const Ref clipped = render(font_with("masked square"), kx_device_rgb(ctx), {0, 0, 4, 100});
    EXPECT_THAT(pixel(clipped, 3, 4), ElementsAre(255));
    EXPECT_THAT(pixel(clipped, 1, 4), ElementsAre(0));
    EXPECT_EQ(clipped->x + clipped->w, 4);

    EXPECT_THAT(messages_of([&] { (void)render(font_with("square"), nullptr); }), HasSubstr("doesn't specify"));
    EXPECT_THAT(messages_of([&] { (void)render(font_with("masked colored"), nullptr); }),
                HasSubstr("claims to be both"));
}

TEST_F(Type3Test, IdsOutOfRangeDoNothing)
{
    const Ref font = font_with("masked square");
    // One id below the range, one just past 255, and one in range that has no procedure.
    for (const int gid : {-1, 256, int{'b'}}) {
        kx_prepare_t3_glyph(ctx, font.get(), gid, 0);
        kx_run_t3_glyph(ctx, font.get(), gid, kx_identity, nullptr);
        kx_render_t3_glyph_direct(ctx, nullptr, font.get(), gid, kx_identity, nullptr, 0, nullptr);
        EXPECT_EQ(kx_render_type3_glyph_pixmap(ctx, font.get(), gid, kx_identity, nullptr, kx_infinite_irect), nullptr);
        EXPECT_EQ(kx_advance_glyph(ctx, font.get(), gid, 0), 0);
    }
}

TEST_F(Type3Test, GlyphsStayDrawableAfterTheirDocumentHasGone)
{
    Ref font = font_with("masked square");
    EXPECT_EQ(error_of([&] { kx_decouple_type3_font(ctx, font.get(), ctx); }),
              "can't decouple type3 font from a different doc");
    kx_decouple_type3_font(ctx, font.get(), this);
    EXPECT_TRUE(kx_font_is_type3(ctx, font.get()));
    EXPECT_THAT(pixel(render(font, nullptr), 4, 4), ElementsAre(255));
    font.reset();
    // One release in all: decoupling and the end of the font must not both count.
    EXPECT_EQ(releases, 1);
}

TEST_F(Type3Test, AGlyphThatShowsItsOwnFontIsLeftToItsProcedure)
{
    const Ref font = font_with("masked square text");
    EXPECT_FALSE(kx_glyph_cacheable(ctx, font.get(), 'a'));
    EXPECT_FALSE(render(font, nullptr));
}

TEST_F(Type3Test, ChainsOfFontsAreRecordedOnlyToALimitedDepth)
{
    Ref font = font_with("masked square");
    int depth = 0;
    // Each round makes a font whose glyph shows that of the font before. The new font is built
    // before the assignment drops the old one, so `shown` is valid while the glyph is prepared.
    // Fonts 0 to 10 can be cached and the twelfth cannot, which leaves `depth` at 11.
    for (; depth < 100 && kx_glyph_cacheable(ctx, font.get(), 'a'); ++depth) {
        EXPECT_THAT(pixel(render(font, nullptr), 4, 4), ElementsAre(255));
        shown = font.get();
        font = font_with("masked text");
    }
    EXPECT_EQ(depth, 11);
}

TEST_F(Type3Test, SurvivesRunningOutOfMemory)
{
    fail_each_allocation([&] { (void)render(font_with("masked square"), nullptr); });
}

} // namespace
} // namespace kx::test
