// Paths, text, images and shades, painted and as clips.

#include "render/device/draw_fixture.h"

namespace kx::test {
namespace {

class DrawMarksTest : public DrawFixture {
protected:
    double area_drawn(FunctionRef<void()> scene) { return area_of(*draw(paper(nullptr, true), scene)); }

    // The scene must leave exactly one clip open, which the pop here ends. What black covers is
    // then the clip's own coverage.
    double area_admitted(FunctionRef<void()> open_clip)
    {
        return area_drawn([&] {
            open_clip();
            paint(page, black);
            kx_pop_clip(ctx, dev);
        });
    }

    /// Its glyph 'a' is a red square of one em.
    Ref<kx_font> colored_font()
    {
        auto font = own(kx_new_type3_font(ctx, "Red", kx_identity));
        kx_set_font_bbox(ctx, font.get(), 0, 0, 1, 1);
        // The callback below captures nothing, so it gets at the test through this pointer, and
        // the test must outlive the font's use.
        font->type3->document = this;
        font->type3->run = [](kx_context *, void *self, void *, kx_buffer *, kx_device *device, kx_matrix, void *, int,
                              kx_default_colorspaces *) {
            auto &test = *static_cast<DrawMarksTest *>(self);
            // paint draws on the test's `dev`, so the glyph's device takes that place until the
            // callback returns.
            const ScopedValue current{test.dev, device};
            // Lets the glyph keep the red painted below instead of taking the colour given to the
            // text.
            device->flags |= KX_DEVFLAG_COLORED;
            test.paint(kx_unit_rect, red);
        };
        // The callback ignores the buffer, so it may be empty, but without a procedure the glyph
        // cannot be rendered, as 'b' shows further down. release() hands the reference to the
        // font.
        font->type3->procedures['a'] = buffer_of("").release();
        kx_prepare_t3_glyph(ctx, font.get(), 'a', 0);
        return font;
    }

    // Runs through the middle of pixel row 20, across the whole page.
    const Ref<kx_path> line = path_through({{0, 20.5f}, {64, 20.5f}});
};

TEST_F(DrawMarksTest, ThinLinesAreWidenedAndSingularOnesPaintNothing)
{
    const auto hairline = [&] { outline(line, pen(0), black); };
    // A width of 0 is drawn as 0.2: 64 × 0.2 = 12.8, give or take 4.4.
    EXPECT_NEAR(area_drawn(hairline), 64 * 0.2, 64 / 15.0 + 0.1);
    // Stroked text of width 0 is drawn as thin as a hairline path, not left out.
    const auto letter = words("I", 60, 10, 50);
    const double thin_letter = area_drawn([&] { outline(letter, pen(0), black); });
    EXPECT_GT(thin_letter, 0);
    EXPECT_LT(thin_letter, area_drawn([&] { outline(letter, pen(1), black); }));
    // This scale flattens y to nothing, so the matrix has no inverse and even a pen 9 wide must
    // leave no mark.
    EXPECT_EQ(area_drawn([&] { outline(line, pen(9), black, kx_scale(1, 0)); }), 0);
    kx_set_aa_level(ctx, 0);
    EXPECT_NEAR(area_drawn(hairline), 64, 64);
    kx_set_aa_level(ctx, 8);
    kx_set_graphics_min_line_width(ctx, 3);
    EXPECT_NEAR(area_drawn(hairline), 64 * 3, 5);
}

TEST_F(DrawMarksTest, HairlinesAtTheWholePixelLevelsAreAPixelWideAndUnbroken)
{
    for (const int level : {KX_AA_CENTER_OF_PIXEL, KX_AA_ANY_PART_OF_PIXEL}) {
        kx_set_aa_level(ctx, level);
        // The first line lies exactly on the border between two pixel rows; the second drops by a
        // third of a pixel per column and so keeps changing rows.
        for (const auto &hairline : {path_through({{0, 20}, {64, 20}}), path_through({{0, 10}, {64, 31.3f}})}) {
            const auto pix = draw(paper(nullptr, true), [&] { outline(hairline, pen(0), black); });
            for (int x = 0; x < 64; ++x) {
                int inked = 0;
                for (int y = 0; y < pix->h; ++y)
                    inked += pixel_of(*pix, x, y)[0] == 255;
                // A column without a full pixel would be a gap in the line. Up to three are
                // allowed, as a slanted line can touch neighbouring rows.
                EXPECT_GE(inked, 1) << level << " at " << x;
                EXPECT_LE(inked, 3) << level << " at " << x;
            }
        }
    }
}

TEST_F(DrawMarksTest, ClipsStayInsideTheClipsAroundThem)
{
    // Holds the whole page: its long side is x + y = 200, while the far page corner reaches 64 +
    // 64 = 128. The area is thus limited by the 10 × 20 scissor below, which gives 200.
    const auto triangle = path_through({{-100, -100}, {300, -100}, {-100, 300}});
    for (const int level : {8, 9, 10}) {
        kx_set_aa_level(ctx, level);
        const auto nested = [&] {
            kx_clip_path(ctx, dev, triangle.get(), false, kx_identity, {10, 10, 20, 30});
            // This inner clip has no scissor of its own, so the limit must come from the clip
            // around it. It is popped here, the outer one by area_admitted.
            clip(triangle);
            paint(page, black);
            kx_pop_clip(ctx, dev);
        };
        EXPECT_EQ(area_admitted(nested), 200) << level;
    }

    kx_set_aa_level(ctx, 8);
    kx_stroke_state no_dashes = pen(9);
    no_dashes.dash_len = 1;
    EXPECT_EQ(area_admitted([&] { kx_clip_stroke_path(ctx, dev, line.get(), &no_dashes, kx_identity, page); }), 0);
    // A rectangular clip grows to whole pixels, 0 to 10 both ways; soft edges would have given 9 ×
    // 9 = 81.
    EXPECT_EQ(area_admitted([&] { clip(rectangle(0.5f, 0.5f, 9.5f, 9.5f)); }), 100);
    EXPECT_EQ(area_admitted([&] { kx_clip_text(ctx, dev, words("A", 9, 500, 0).get(), kx_identity, page); }), 0);
}

TEST_F(DrawMarksTest, TranslucentPaintInAClipLeavesNoHoleInTheBackdrop)
{
    const kx_stroke_state style = pen(30);
    const auto text = words("I", 60, 10, 50);
    const auto check = [&](FunctionRef<void()> open_clip) {
        const auto pix = draw(paper(rgb(), true), [&] {
            paint(page, red);
            open_clip();
            paint(page, faded(blue, 0.5f));
            kx_pop_clip(ctx, dev);
        });
        // Half blue over red is (128, 0, 127), and alpha has to stay 255: a lower value would be a
        // hole where the clip's content replaced the backdrop. The pixel lies within the stroked
        // line, which spans y from 5.5 to 35.5.
        EXPECT_THAT(pixel_of(*pix, 18, 25), is_near({128, 0, 127, 255}));
    };
    check([&] { kx_clip_stroke_path(ctx, dev, line.get(), &style, kx_identity, page); });
    check([&] { kx_clip_text(ctx, dev, text.get(), kx_identity, page); });
    check([&] { kx_clip_stroke_text(ctx, dev, text.get(), &style, kx_identity, page); });
}

TEST_F(DrawMarksTest, TextAdmitsWhatItWouldPaintAtAnySizeAndPlace)
{
    const kx_stroke_state style = pen(2);
    for (const float size : {14, 60, 300}) {
        // The fractional origin tests placement between pixels, on a page that lies wholly at
        // negative coordinates. At size 300 the letters run past its edges.
        const auto text = words("Hg", size, -60.7f, -10.3f);
        const auto shown = [&](FunctionRef<void()> scene) {
            return samples_of(*draw(paper(nullptr, true, {-64, -64, 0, 0}), scene));
        };
        const auto admitted = [&](FunctionRef<void()> open_clip) {
            return shown([&] {
                open_clip();
                paint({-64, -64, 0, 0}, black);
                kx_pop_clip(ctx, dev);
            });
        };
        EXPECT_THAT(admitted([&] { kx_clip_text(ctx, dev, text.get(), kx_identity, kx_infinite_rect); }),
                    is_near(shown([&] { paint(text, black); })));
        EXPECT_THAT(admitted([&] { kx_clip_stroke_text(ctx, dev, text.get(), &style, kx_identity, kx_infinite_rect); }),
                    is_near(shown([&] { outline(text, style, black); })));
    }
}

TEST_F(DrawMarksTest, AColouredGlyphKeepsItsColoursAndClipsByItsAlpha)
{
    const auto font = colored_font();
    const auto text = words("a", 20, 10, 30, font.get());
    // The text's blue is ignored but its alpha still counts: half red on white is (255, 128, 128).
    EXPECT_THAT(pixel_of(*draw([&] { paint(text, faded(blue, 0.5f)); }), 20, 20), is_near({255, 128, 128}));

    const auto clipped = draw(paper(rgb(), true), [&] {
        kx_clip_text(ctx, dev, text.get(), kx_identity, page);
        paint(page, green);
        kx_pop_clip(ctx, dev);
    });
    // Size 20 at (10, 30) puts the glyph from (10, 10) to (30, 30), so the clip must match that
    // rectangle sample for sample.
    EXPECT_EQ(samples_of(*clipped), samples_of(*draw(paper(rgb(), true), [&] { paint({10, 10, 30, 30}, green); })));
    EXPECT_THAT(messages_of([&] { draw_on(clipped, [&] { paint(words("b", 20, 10, 30, font.get()), red); }); }),
                HasSubstr("cannot render glyph"));
}

TEST_F(DrawMarksTest, AColouredGlyphSuitsEachDestinationWhetherCachedOrOversized)
{
    const auto font = colored_font();
    for (const float size : {20.0f, 1e6f}) {
        const auto text = words("a", size, 10, 30, font.get());
        for (kx_colorspace *space : {cmyk(), gray(), rgb(), kx_device_bgr(ctx)}) {
            // The glyph's square rises from the baseline at y = 30 by its size; at 1e6 the page
            // cuts off the rest.
            const auto square = draw(paper(space, false), [&] { paint({10, 30 - size, 10 + size, 30}, red); });
            EXPECT_EQ(samples_of(*draw(paper(space, false), [&] { paint(text, blue); })), samples_of(*square)) << size;
        }
    }
}

TEST_F(DrawMarksTest, AReducedImageLandsOnItsPixelsInEveryOrientation)
{
    const auto quadrants = blank(1, false, {0, 0, 80, 80});
    // Integer division splits the image into four flat quarters: 0 and 40 on top, 80 and 120
    // below.
    for_each_pixel(*quadrants, [&](int x, int y) { *pixel_at(*quadrants, x, y) = 40 * (x / 40) + 80 * (y / 40); });
    const auto image = image_of(quadrants);
    // Corners are listed top left, top right, bottom left, bottom right. In the third matrix image
    // x runs down the page and image y to the right, so 80 lands top right and 40 bottom left.
    const std::pair<kx_matrix, Samples> cases[] = {{{20, 0, 0, 30, 10, 20}, {0, 40, 80, 120}},
                                                   {{-20, 0, 0, -30, 30, 50}, {120, 80, 40, 0}},
                                                   {{0, 30, 20, 0, 10, 20}, {0, 80, 40, 120}},
                                                   {{0, 30, -20, 0, 30, 20}, {80, 0, 120, 40}}};
    for (const auto &[ctm, corners] : cases) {
        const auto scene = [&, matrix = ctm] { kx_fill_image(ctx, dev, image.get(), matrix, 1, nullptr); };
        const auto pix = draw(scene);
        const auto at = [&](int x, int y) { return pixel_of(*pix, x, y)[2]; };
        EXPECT_EQ((Samples{at(10, 20), at(29, 20), at(10, 49), at(29, 49)}), corners);
        EXPECT_EQ(area_drawn(scene), 600);
    }
}

TEST_F(DrawMarksTest, HintsAndFlagsSteerHowImagesAreReduced)
{
    const auto checks = blank(1, false, {0, 0, 80, 80});
    for_each_pixel(*checks, [&](int x, int y) { *pixel_at(*checks, x, y) = (x + y) % 2 * 255; });
    const auto image = image_of(checks);
    const auto place = [&] { kx_fill_image(ctx, dev, image.get(), {20, 0, 0, 20, 10.3f, 10.3f}, 1, nullptr); };

    // Reducing 80 samples to 20 pixels blends about 4 × 4 alternating ones into mid gray.
    // Unsmoothed, a single sample is picked, hence exactly 0 or 255, the two values divisible by
    // 255.
    EXPECT_NEAR(pixel_of(*draw(place), 20, 20)[0], 128, 8);
    const auto unsmoothed = draw([&] {
        kx_enable_device_hints(ctx, dev, KX_DEVHINT_DONT_INTERPOLATE_IMAGES);
        place();
    });
    EXPECT_EQ(pixel_of(*unsmoothed, 20, 20)[0] % 255, 0);

    // From 10.3 to 30.3 the image touches pixels 10 to 30, which makes 21; fitted as a tile it
    // keeps its size of 20.
    EXPECT_EQ(area_drawn(place), 21 * 21);
    const auto as_tiled = [&] {
        kx_render_flags(ctx, dev, KX_DEVFLAG_GRIDFIT_AS_TILED, 0);
        place();
    };
    EXPECT_EQ(area_drawn(as_tiled), 20 * 20);
}

TEST_F(DrawMarksTest, ATranslucentShadeAppliesItsAlphaToItsBackgroundOnce)
{
    const auto shade = new_shade(KX_SHADE_AXIAL, {{0, 0}, {{20, 0, 0}, {60, 0, 0}}});
    shade->use_background = 1;
    shade->background[1] = 1;
    const auto scene = [&] { kx_fill_shade(ctx, dev, shade.get(), kx_identity, 0.5f, nullptr); };
    const auto clear = draw(paper(rgb(), true), scene);
    EXPECT_THAT(pixel_of(*clear, 5, 5), is_near({0, 127, 0, 127}));
    // Samples are premultiplied. Halfway along the axis red and blue are about 0.5, and times 0.5
    // that gives 63. Blending background and gradient at half strength one after the other would
    // raise alpha to 191 here.
    EXPECT_THAT(pixel_of(*clear, 40, 5), is_near({63, 0, 63, 127}));
    EXPECT_THAT(pixel_of(*draw([&] { group({}, scene); }), 5, 5), is_near({128, 255, 128}));
}

TEST_F(DrawMarksTest, AClipThatIsNeverPaintedThroughLeavesAGroupAsItWas)
{
    const kx_stroke_state style = pen(2);
    const auto text = words("I", 60, 10, 50);
    auto stencil = blank_mask({0, 0, 2, 2});
    std::ranges::fill(std::span{stencil->samples, 4}, 255);
    const auto image = image_of(stencil);
    for (const bool knockout : {false, true}) {
        // Multiplying shows the backdrop darker wherever the group counts a pixel as its own.
        const auto scene = [&](bool with_clips) {
            return draw(paper(rgb(), false), [&] {
                // Where a clip wrongly left this gray in the group, multiplying would take it from
                // 127 to about 63, far outside the tolerance.
                paint(page, {{0.5f, 0.5f, 0.5f}});
                group({.knockout = knockout, .mode = KX_BLEND_MULTIPLY}, [&] {
                    if (with_clips) {
                        kx_clip_text(ctx, dev, text.get(), kx_identity, page);
                        kx_pop_clip(ctx, dev);
                        kx_clip_stroke_text(ctx, dev, text.get(), &style, kx_identity, page);
                        kx_pop_clip(ctx, dev);
                        kx_clip_image_mask(ctx, dev, image.get(), {30, 0, 0, 30, 2, 2}, page);
                        kx_pop_clip(ctx, dev);
                    }
                    // This paint starts at x = 40, right of the image mask, which spans 2 to 32,
                    // so it cannot cover up traces left there.
                    paint({40, 0, 64, 64}, faded(red, 0.5f));
                });
            });
        };
        EXPECT_THAT(samples_of(*scene(true)), is_near(samples_of(*scene(false)))) << knockout;
    }
}

} // namespace
} // namespace kx::test
