/*
 * Checks how spot colours are stored, mapped by name and folded into device colours. Sets come
 * from spots and DeviceN inks from orange_inks, both in the fixture, so the expected numbers
 * follow from their fixed looks. A converted colour or pixel lists the device components first,
 * then the spots in the order of their set, then alpha if there is one.
 */
#include "graphics/color_fixture.h"

namespace kx::test {
namespace {

class SeparationsTest : public ColorTest {
protected:
    Color map(const Ref<kx_colorspace> &inks, const Color &color, kx_colorspace *ds, kx_separations *seps)
    {
        Color result(ds->n + kx_count_separations(ctx, seps));
        kx_convert_separation_colors(ctx, nullptr, ds, seps, result.data(), inks.get(), color.data());
        return result;
    }

    Samples copy(const Ref<kx_pixmap> &src, kx_colorspace *ds, kx_separations *seps = nullptr)
    {
        return samples_of(
            *own(kx_clone_pixmap_area_with_different_seps(ctx, src.get(), nullptr, ds, seps, nullptr, nullptr)));
    }
};

TEST_F(SeparationsTest, SetHoldsSixtyFour)
{
    // Names may repeat: 64 spots called Gold fill the set, so index 64 is the first that does not
    // exist.
    const auto seps = spots(std::vector<const char *>(KX_MAX_SEPARATIONS, "Gold"));
    EXPECT_EQ(error_of([&] { kx_add_separation(ctx, seps.get(), "more", rgb(), 0); }), "too many separations");
    EXPECT_EQ(error_of([&] { kx_separation_name(ctx, seps.get(), 64); }), "can't access non-existent separation");
    kx_set_separation_behavior(ctx, seps.get(), 20, KX_SEPARATION_DISABLED);
    EXPECT_EQ(kx_count_active_separations(ctx, seps.get()), 63);
}

TEST_F(SeparationsTest, OverprintSetTurnsCompositesIntoSpotsAndKeepsTheirLooks)
{
    const auto seps = spots({"Off", "Gold"});
    kx_set_separation_behavior(ctx, seps.get(), 0, KX_SEPARATION_DISABLED);
    // One spot is disabled and the other is a spot already, so nothing has to be turned and the
    // same set comes back.
    EXPECT_EQ(own(kx_clone_separations_for_overprint(ctx, seps.get())).get(), seps.get());

    kx_set_separation_behavior(ctx, seps.get(), 1, KX_SEPARATION_COMPOSITE);
    fail_each_allocation([&] {
        const auto clone = own(kx_clone_separations_for_overprint(ctx, seps.get()));
        // The disabled Off is left out, so Gold moves from index 1 to 0.
        EXPECT_EQ(kx_count_separations(ctx, clone.get()), 1);
        EXPECT_EQ(kx_separation_current_behavior(ctx, clone.get(), 0), KX_SEPARATION_SPOT);
        Color look(3);
        kx_separation_equivalent(ctx, clone.get(), 0, nullptr, rgb(), nullptr, look.data());
        EXPECT_THAT(look, is_near(Color{1, 128 / 255.0f, 0}));
    });
}

TEST_F(SeparationsTest, MapsColorantsByNameAndConvertsTheRest)
{
    const auto seps = spots({"Silver", "Gold"});
    // Gold is the second spot and lands at 4 + 1, Cyan has a place in CMYK, and None leaves no
    // mark.
    EXPECT_THAT(map(orange_inks({"Gold", "None", "Cyan"}), {0.2f, 1, 0.4f}, cmyk(), seps.get()),
                is_near(Color{0.4f, 0, 0, 0, 0, 0.2f}));
    EXPECT_THAT(map(orange_inks({"All"}), {0.3f}, rgb(), seps.get()), is_near(Color(5, 0.3f)));

    const auto inks = orange_inks({"Yellow", "Copper"});
    EXPECT_EQ(map(inks, {1, 1}, cmyk(), nullptr)[2], 1) << "ink does not pile up beyond solid";
    EXPECT_THAT(map(inks, {0, 1}, rgb(), nullptr), is_near(convert(inks.get(), {0, 1}, rgb())));
}

TEST_F(SeparationsTest, CopiesSharedSpotsAndFoldsTheOthers)
{
    // Each pixel has 4 + 2 + 1 samples. Silver is in both sets and keeps its 77; Tin is new and
    // gets 0. Gold at 100 folds in as 100 * 128 / 255 = 50 magenta and 100 yellow. In the second
    // pixel yellow would reach 50 + 100, but stops at the alpha of 120.
    const auto src =
        pixmap_of(cmyk(), {1, 2, 3, 4, 100, 77, 255, 0, 0, 50, 0, 100, 0, 120}, 1, 1, spots({"Gold", "Silver"}).get());
    EXPECT_THAT(copy(src, cmyk(), spots({"Tin", "Silver"}).get()),
                ElementsAre(1, 52, 103, 4, 0, 77, 255, 0, 50, 120, 0, 0, 0, 120));

    const auto solid = pixmap_of(cmyk(), {0, 0, 0, 0, 255, 0, 0, 0, 0, 0}, 0, 1, spots({"Gold"}).get());
    EXPECT_THAT(copy(solid, rgb()), is_near(Samples{255, 128, 0, 255, 255, 255}, 1));
    EXPECT_THAT(copy(solid, bgr()), is_near(Samples{0, 128, 255, 255, 255, 255}, 1));
}

TEST_F(SeparationsTest, CopiesDeviceNPixelsByName)
{
    EXPECT_THAT(copy(pixmap_of(orange_inks({"All"}).get(), {9}), cmyk(), spots({"Gold"}).get()), testing::Each(9));
    EXPECT_THAT(copy(pixmap_of(orange_inks({"Gold", "Black"}).get(), {10, 20}), cmyk(), spots({"Gold"}).get()),
                ElementsAre(0, 0, 0, 20, 10));
    // Colours are premultiplied: no ink at alpha 100 is white at 100, and alpha 0 clears the
    // pixel.
    EXPECT_THAT(copy(pixmap_of(orange_inks({"Gold"}).get(), {0, 0, 0, 100, 255, 255}, 1), rgb()),
                ElementsAre(0, 0, 0, 0, 100, 100, 100, 100, 245, 134, 18, 255));
}

TEST_F(SeparationsTest, CopiesOnlyWhereBothPixmapsLie)
{
    const auto dst = pixmap_of(rgb(), Samples(9, 1));
    const auto src = pixmap_of(gray(), {7, 8});
    // The source now covers columns 2 and 3 and the target 0 to 2, so only the 7 has a place to
    // go.
    src->x = 2;
    kx_copy_pixmap_area_converting_seps(ctx, dst.get(), src.get(), nullptr, nullptr, nullptr);
    EXPECT_THAT(samples_of(*dst), ElementsAre(1, 1, 1, 1, 1, 1, 7, 7, 7));
}

} // namespace
} // namespace kx::test
