/*
 * Checks the draw device as a whole: what area it may touch, how its stack of clips and groups
 * copes with unmatched or unclosed calls, which pixmaps it takes, and how option strings become a
 * page. Most tests open a device through the fixture, which makes it `dev` while a scene paints,
 * closes it and leaves the samples to be examined. The allocation test instead keeps a device of
 * its own open over two rounds and counts the second. The option tests go from string to parsed
 * fields, then from those fields to a page's size and first sample.
 */
#include "render/device/device.h"
#include "render/device/draw_fixture.h"

namespace kx::test {
namespace {

using DrawDeviceTest = DrawFixture;

TEST_F(DrawDeviceTest, PaintsOnlyInsideItsClipBox)
{
    // The first box is 10 wide and reaches from 5 rows above the page down to row 30, so 10 × 30 =
    // 300 pixels remain; the infinite box is cut to the page.
    for (const auto &[box, area] :
         {std::pair{kx_irect{10, -5, 20, 30}, 300}, {{100, 100, 200, 200}, 0}, {kx_infinite_irect, 64 * 64}}) {
        const auto mask = paper(nullptr, true);
        run(kx_new_draw_device_with_bbox(ctx, kx_identity, mask.get(), &box), [&] { paint(page, black); });
        EXPECT_EQ(area_of(*mask), area);
    }
}

TEST_F(DrawDeviceTest, ClosingCallsThatDoNotMatchWarnAndChangeNothing)
{
    // Ending a group is left out because that call would match inside the group below; outside the
    // group it is made separately.
    const auto close_all_but_group = [&] {
        kx_pop_clip(ctx, dev);
        kx_end_mask(ctx, dev);
        kx_end_tile(ctx, dev);
    };
    const auto pix = paper(rgb(), false);
    const std::string messages = messages_of([&] {
        run(kx_new_draw_device_with_proof(ctx, kx_identity, pix.get(), cmyk()), [&] {
            paint({0, 0, 8, 8}, red);
            close_all_but_group();
            kx_end_group(ctx, dev);
            group({.isolated = true}, [&] {
                close_all_but_group();
                paint({8, 0, 16, 8}, blue);
            });
        });
    });
    for (const char *call : {"pop clip", "draw_end_mask", "end_tile", "end_group"})
        EXPECT_THAT(messages, HasSubstr(std::string{"Unexpected "} + call));
    EXPECT_THAT(messages, Not(HasSubstr("left on stack")));
    // Proofing through CMYK may shift the colours, so the test asks for a clear lead of red over
    // blue, and then of blue over red, not for exact samples.
    EXPECT_GT(pixel_of(*pix, 4, 4)[0], pixel_of(*pix, 4, 4)[2] + 100);
    EXPECT_GT(pixel_of(*pix, 12, 4)[2], pixel_of(*pix, 12, 4)[0] + 50);
}

TEST_F(DrawDeviceTest, NestsDeeplyAndUnwindsWhatIsLeftOpen)
{
    const auto triangle = path_through({{0, 0}, {64, 0}, {0, 64}});
    Ref<kx_pixmap> pix;
    const std::string messages = messages_of([&] {
        pix = draw([&] {
            kx_begin_group(ctx, dev, page, nullptr, false, true, KX_BLEND_NORMAL, 1);
            for (int i = 0; i < 300; ++i) {
                clip(triangle);
                paint(page, red);
            }
            // These 300 pops match the clips above. The two clips opened after the group stay
            // open, and closing the device has to report just those.
            for (int i = 0; i < 300; ++i)
                kx_pop_clip(ctx, dev);
            kx_end_group(ctx, dev);
            clip(triangle);
            clip(triangle);
        });
    });
    EXPECT_THAT(messages, HasSubstr("items left on stack in draw device: 2"));
    EXPECT_THAT(pixel_of(*pix, 5, 5), ElementsAre(255, 0, 0));
    EXPECT_THAT(pixel_of(*pix, 60, 60), ElementsAre(255, 255, 255));
}

TEST_F(DrawDeviceTest, PagesWithoutPixelsAreDrawnWithoutTouchingMemory)
{
    const auto scene = [&] {
        paint(page, red);
        group({.isolated = true, .mode = KX_BLEND_MULTIPLY}, [&] { paint(page, blue); });
        clip(path_through({{0, 0}, {64, 0}, {0, 64}}));
        outline(words("ab", 20, 0, 20), pen(2), green);
        kx_pop_clip(ctx, dev);
    };
    struct Kind {
        bool alpha;
        std::optional<uint8_t> paper;
    };
    for (const kx_irect area : {kx_irect{0, 0, 0, 2}, {0, 0, 2, 0}, {0, 0, 0, 0}}) {
        for (const auto &[alpha, paper] : {Kind{false, std::nullopt}, {false, 0xFF}, {true, std::nullopt}}) {
            const auto pix = own(kx_new_pixmap_with_bbox(ctx, rgb(), area, nullptr, alpha));
            run(kx_new_draw_device_imp(ctx, kx_identity, pix.get(), nullptr, nullptr, nullptr, paper), scene);
            EXPECT_EQ(kx_pixmap_width(ctx, pix.get()) * kx_pixmap_height(ctx, pix.get()), 0);
        }
    }
}

TEST_F(DrawDeviceTest, RefusesMoreColoursThanItCanMask)
{
    EXPECT_THAT(error_of([&] { draw_on(blank(33, false, page_box), [] {}); }), HasSubstr("too many color components"));
    params.op = 1;
    // 32 colours with alpha are still accepted. The last sample is the alpha, which opaque paint
    // must bring to 255 even with overprint on.
    EXPECT_EQ(pixel_of(*draw(blank(32, true, page_box), [&] { paint(page, black); }), 0, 0).back(), 255);
}

class WarmDrawDeviceTest : public PathFixture {};

TEST_F(WarmDrawDeviceTest, PathsRectangularClipsAndCachedGlyphsAllocateNothing)
{
    const auto path = path_through({{3, 3}, {50, 9}, {20, 50}}, true), frame = rectangle(1, 1, 50, 50);
    const auto font = own(kx_new_base14_font(ctx, "Times-Roman"));
    const auto text = own(kx_new_text(ctx));
    kx_show_string(ctx, text.get(), font.get(), {12, 0, 0, -12, 3, 30}, "Warm", 0, 0, KX_BIDI_UNSET, KX_LANG_UNSET);
    const float color[] = {0.1f, 0.2f, 0.3f, 0.4f};

    for (const int level : {8, 0, 9, 10}) {
        kx_set_aa_level(ctx, level);
        const auto pix = blank(3, false, box);
        const auto dev = own(kx_new_draw_device(ctx, kx_identity, pix.get()));
        const auto count_requests = [&] {
            const size_t before = allocator.requests();
            // Levels 9 and 10 run without the clip, so the zero count speaks for rectangular clips
            // at levels 0 and 8 alone.
            if (level <= 8)
                kx_clip_path(ctx, dev.get(), frame.get(), false, kx_identity, kx_infinite_rect);
            for (kx_colorspace *space : {kx_device_gray(ctx), kx_device_rgb(ctx), kx_device_cmyk(ctx)}) {
                kx_fill_path(ctx, dev.get(), path.get(), false, kx_identity, space, color, 1, nullptr);
                kx_stroke_path(ctx, dev.get(), path.get(), &kx_default_stroke_state, kx_identity, space, color, 1,
                               nullptr);
                kx_fill_text(ctx, dev.get(), text.get(), kx_identity, space, color, 0.5f, nullptr);
            }
            if (level <= 8)
                kx_pop_clip(ctx, dev.get());
            return allocator.requests() - before;
        };
        // The first round's count is thrown away: it may allocate for glyphs and working storage,
        // which the second round on the same device has to reuse.
        count_requests();
        EXPECT_EQ(count_requests(), 0u) << level;
        kx_close_device(ctx, dev.get());
    }
}

TEST_F(DrawDeviceTest, ParsesOptions)
{
    const auto parsed = [&](const char *string) {
        // Left uninitialised, so the parser has to set the fields read below itself, even for a
        // null string.
        kx_draw_options o;
        kx_parse_draw_options(ctx, &o, string);
        return Samples{o.rotate,        o.x_resolution, o.y_resolution, o.width,        o.height,
                       o.colorspace->n, o.alpha,        o.graphics,     o.text_graphics};
    };
    EXPECT_THAT(parsed(nullptr), ElementsAre(0, 96, 96, 0, 0, 3, 0, 8, 8));
    // The specific y-resolution wins although the general resolution follows it.
    EXPECT_THAT(parsed("y-resolution=50,resolution=300,alpha,colorspace=grey,text=app,graphics=aa3"),
                ElementsAre(0, 300, 50, 0, 0, 1, 1, 3, 10));
    EXPECT_THAT(parsed("resolution=0,width=-5,height=7,rotate=90,colorspace=cmyk,alpha=no,graphics=cop"),
                ElementsAre(90, 96, 96, 0, 7, 4, 0, 9, 9));
    EXPECT_THAT(parsed("graphics=aax,text=aa99"), ElementsAre(0, 96, 96, 0, 0, 3, 0, 8, 8));
    EXPECT_EQ(error_of([&] { parsed("colorspace=rgba"); }), "unknown colorspace in options");
}

TEST_F(DrawDeviceTest, OptionsSizeThePageAndClearIt)
{
    const auto page_for = [&](const char *string, kx_rect mediabox = {0, 0, 612, 792}) {
        kx_draw_options options;
        kx_pixmap *pix = nullptr;
        kx_parse_draw_options(ctx, &options, string);
        run(kx_new_draw_device_with_options(ctx, &options, mediabox, &pix), [] {});
        const auto owner = own(pix);
        return Samples{pix->w, pix->h, pix->xres, pix->samples[0]};
    };
    // 612 × 96 / 72 = 816 and 792 × 96 / 72 = 1056. With a width of 800 alone, the height follows
    // as 792 × 800 / 612 = 1035.3 and becomes 1035.
    EXPECT_THAT(page_for(""), ElementsAre(816, 1056, 96, 255));
    EXPECT_THAT(page_for("width=800,alpha"), ElementsAre(800, 1035, 96, 0));
    // The first sample of a cleared CMYK page is 0 because white there means no ink.
    EXPECT_THAT(page_for("height=198,colorspace=cmyk"), ElementsAre(153, 198, 96, 0));
    EXPECT_THAT(page_for("width=153,height=198,rotate=90,resolution=7"), ElementsAre(198, 153, 7, 255));
    // Sizes whose scaled page lands just past a whole number of pixels, or starts between two.
    EXPECT_THAT(page_for("height=100"), ElementsAre(77, 100, 96, 255));
    EXPECT_THAT(page_for("width=77,height=100,rotate=270"), ElementsAre(100, 77, 96, 255));
    // 792 × 77 / 612 = 99.6 gives 100 rows. The left edge scales to 10.5 × 77 / 612 = 1.3, between
    // two pixels, and must not add a column.
    EXPECT_THAT(page_for("width=77", {10.5f, 0, 622.5f, 792}), ElementsAre(77, 100, 96, 255));
    fail_each_allocation([&] { page_for("width=9"); });
}

} // namespace
} // namespace kx::test
