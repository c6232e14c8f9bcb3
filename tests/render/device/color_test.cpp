// Colours on their way into the destination: default spaces, spots and overprint.

#include "render/device/draw_fixture.h"

namespace kx::test {
namespace {

class DrawColorTest : public DrawFixture {
protected:
    /// What a scene makes of CMYK and the spots Orange and Green, in which every sample was 9.
    Samples over_ink(FunctionRef<void()> scene, bool with_spots = true)
    {
        auto pix = paper(cmyk(), false, {0, 0, 2, 2}, with_spots ? spots.get() : nullptr);
        // Four pixels of n samples, where n counts the spots too: 24 values with both of them, 16
        // without. A 9 in the result shows a component that the scene left alone.
        std::fill_n(pix->samples, 4 * pix->n, 9);
        return pixel_of(*draw(std::move(pix), scene), 1, 1);
    }

    Samples tinted(const std::vector<const char *> &names, bool with_spots = true)
    {
        return over_ink([&] { paint_tint(page, inks(names), std::vector<float>(names.size(), 1)); }, with_spots);
    }

    Ref<kx_separations> spots = separations({"Orange", "Green"}, KX_SEPARATION_SPOT);
};

TEST_F(DrawColorTest, ColoursAreTruncatedAndNeedASpace)
{
    // 0.5 × 255 is 127.5, and the fraction is dropped rather than rounded up to 128.
    EXPECT_THAT(pixel_of(*draw(paper(rgb(), true), [&] { paint(page, {{0.5f}}); }), 0, 0),
                ElementsAre(127, 127, 127, 255));

    const auto colorless = [&] { paint_tint(page, {}, {}); };
    messages_of([&] {
        EXPECT_EQ(error_of([&] { draw_on(paper(rgb(), false), colorless); }),
                  "color destination requires source color");
    });
    EXPECT_EQ(area_of(*draw(paper(nullptr, true), colorless)), 64 * 64);
}

TEST_F(DrawColorTest, DefaultSpacesStandInForDeviceSpaces)
{
    const auto defaults = own(kx_new_default_colorspaces(ctx));
    kx_set_default_gray(ctx, defaults.get(), inks({"Orange"}).get());
    const auto pix = draw([&] {
        kx_set_default_colorspaces(ctx, dev, defaults.get());
        // In device gray 1 would be white. Taken as a full tint of Orange it becomes RGB (1, 0.5,
        // 0), hence 255, 127, 0.
        paint(page, {{1}});
    });
    EXPECT_THAT(pixel_of(*pix, 0, 0), ElementsAre(255, 127, 0));
}

TEST_F(DrawColorTest, OverprintingProcessColoursSpareSpotsAndInModeOneZeros)
{
    const auto magenta = [&] { paint(page, {{0, 0.5f, 0, 0}}); };
    EXPECT_THAT(over_ink(magenta), ElementsAre(0, 127, 0, 0, 0, 0));
    // The settings in `params` build up from here: op keeps the spots at 9, and opm on top of it
    // also keeps process components whose CMYK value is 0.
    params.op = 1;
    EXPECT_THAT(over_ink(magenta), ElementsAre(0, 127, 0, 0, 9, 9));
    params.opm = 1;
    EXPECT_THAT(over_ink(magenta), ElementsAre(9, 127, 9, 9, 9, 9));
    // Zeros that come from converting RGB or gray are still written in mode 1: red arrives as CMYK
    // (0, 1, 1, 0) and sets cyan and black to 0.
    EXPECT_THAT(over_ink([&] { paint(page, red); }), ElementsAre(0, 255, 255, 0, 9, 9));
    EXPECT_THAT(over_ink([&] { paint(page, black); }), ElementsAre(0, 0, 0, 255, 9, 9));
    EXPECT_THAT(pixel_of(*draw([&] { paint(page, red); }), 0, 0), ElementsAre(255, 0, 0));
}

TEST_F(DrawColorTest, NamedColorantsGoToTheirOwnComponents)
{
    EXPECT_THAT(tinted({"Green"}), ElementsAre(0, 0, 0, 0, 0, 255));
    params.op = 1;
    EXPECT_THAT(tinted({"Green"}), ElementsAre(9, 9, 9, 9, 9, 255));
    // None leaves no mark, while Cyan finds process component 0 and Orange the first spot,
    // component 4.
    EXPECT_THAT(tinted({"Cyan", "None", "Orange"}), ElementsAre(255, 9, 9, 9, 255, 9));
    EXPECT_THAT(tinted({"All"}), ElementsAre(255, 255, 255, 255, 255, 255));
    // A name the page lacks falls back to the ink's own look, CMYK (0, 0.5, 1, 0), written to the
    // process components.
    EXPECT_THAT(tinted({"Unknown"}), ElementsAre(0, 127, 255, 0, 9, 9));
    EXPECT_THAT(tinted({"Yellow"}, false), ElementsAre(9, 9, 255, 9));
    EXPECT_THAT(tinted({"Green"}, false), ElementsAre(0, 127, 255, 0));

    // Disabling Orange removes its component from pixmaps made afterwards, so n falls to 5 and
    // Green moves from component 5 to 4.
    kx_set_separation_behavior(ctx, spots.get(), 0, KX_SEPARATION_DISABLED);
    EXPECT_THAT(tinted({"Green"}), ElementsAre(9, 9, 9, 9, 255));
}

TEST_F(DrawColorTest, ImagesAndShadesOverprintToo)
{
    params.op = 1;
    const auto green_ink = inks({"Green"});
    const auto image_in = [&](kx_colorspace *space) {
        const auto pix = own(kx_new_pixmap(ctx, space, 1, 1, nullptr, false));
        std::fill_n(pix->samples, pix->n, 200);
        return over_ink([&] { kx_fill_image(ctx, dev, image_of(pix).get(), kx_scale(2, 2), 1, &params); });
    };
    EXPECT_THAT(image_in(cmyk()), ElementsAre(200, 200, 200, 200, 9, 9));
    EXPECT_THAT(image_in(green_ink.get()), ElementsAre(9, 9, 9, 9, 9, 200));

    // The axis starts at x = 50, so the pixel read at (1, 1) is coloured by the extension before
    // the start: the first table row, whose leading 1 becomes the tint.
    const auto shade = new_shade(KX_SHADE_AXIAL, {{1, 1}, {{50, 0, 0}, {60, 0, 0}}});
    replace_ref(ctx, shade->colorspace, kx_keep_colorspace(ctx, green_ink.get()));
    EXPECT_THAT(over_ink([&] { kx_fill_shade(ctx, dev, shade.get(), kx_identity, 1, &params); }),
                ElementsAre(9, 9, 9, 9, 9, 255));
}

TEST_F(DrawColorTest, SpotsShowThroughAGroupInAnotherSpace)
{
    const auto scene = [&] { group({.space = rgb()}, [&] { paint(page, faded(red, 0.01f)); }); };
    // Component 5 is Green. Red at 1% opacity may take a little off its 9, but a spot lost in the
    // RGB group would read 0.
    EXPECT_THAT(over_ink(scene)[5], testing::AllOf(testing::Ge(7), testing::Le(9)));
}

TEST_F(DrawColorTest, OverprintIsSimulatedForAnRgbPageWithSeparations)
{
    const auto seps = separations({"Orange"}, KX_SEPARATION_COMPOSITE);
    const auto orange_under_cyan = [&](kx_separations *page_seps) {
        const auto pix = draw(paper(rgb(), false, page_box, page_seps), [&] {
            paint_tint(page, inks({"Orange"}), {1});
            paint(page, {{1, 0, 0, 0}});
        });
        return pixel_of(*pix, 0, 0);
    };
    params.op = 1;
    // Opaque cyan alone has full blue. With the separations, the orange beneath, which has no
    // blue, must still show through and pull it down.
    EXPECT_GT(orange_under_cyan(nullptr)[2], 200);
    EXPECT_LT(orange_under_cyan(seps.get())[2], 100);
}

} // namespace
} // namespace kx::test
