/*
 * Blends an all-black page into an all-white one and compares the frame, pixel by pixel, with a
 * picture written as text. frame_of makes the three pixmaps, runs the transition and turns each
 * pixel into one character. Fades and wipes run from the old page at time 0 to the new one at 256.
 */
#include "kelvo/transition.h"

#include "render/pixmap_fixture.h"

#include <climits>

namespace kx::test {
namespace {

class TransitionTest : public PixmapFixture {
protected:
    /// A frame from black to white, with '#' for the new page.
    std::string frame_of(int width, int height, int time, kx_transition transition)
    {
        // The target starts as noise, so a pixel that the transition leaves unwritten is likely to
        // show up as '?'.
        const auto old_page = blank(3, false, {0, 0, width, height}), frame = noise(3, false, {0, 0, width, height});
        const auto new_page = pixmap_of(3, false, width, Samples(width * height * 3, 255));
        EXPECT_TRUE(kx_generate_transition(ctx, frame.get(), old_page.get(), new_page.get(), time, &transition));

        std::string picture;
        for_each_pixel(*frame, [&](int x, int y) {
            const Samples pixel = pixel_of(*frame, x, y);
            picture += pixel == Samples(3, 255)   ? '#'
                       : pixel == Samples(3, 0)   ? '.'
                       : pixel == Samples(3, 128) ? '+'
                                                  : '?';
        });
        return picture;
    }
};

TEST_F(TransitionTest, WipesEnterFromTheSideOfTheirDirection)
{
    const auto wipe = [](int direction) { return kx_transition{.type = KX_TRANSITION_WIPE, .direction = direction}; };
    // At time 64 one pixel of four is new: 4 * 64 / 256 = 1. Directions act as a nearby quarter
    // turn, modulo 360: -45 as 0, 45 as 90, -810 as -90, and INT_MAX, which leaves 127, as 90.
    EXPECT_EQ(frame_of(4, 1, 64, wipe(-45)), "#...");
    EXPECT_EQ(frame_of(1, 4, 64, wipe(45)), "...#");
    EXPECT_EQ(frame_of(4, 1, 64, wipe(180)), "...#");
    EXPECT_EQ(frame_of(1, 4, 64, wipe(-810)), "#...");
    EXPECT_EQ(frame_of(1, 4, 64, wipe(INT_MAX)), "...#");
    // Times beyond either end count as that end.
    EXPECT_EQ(frame_of(4, 1, 9999, wipe(0)), "####");
    EXPECT_EQ(frame_of(4, 1, -9999, wipe(180)), "....");
}

TEST_F(TransitionTest, BlindsOpenInEightBands)
{
    // Ten rows in eight bands round up to two rows a band, and the first row of each is new even
    // at time 0.
    EXPECT_EQ(frame_of(1, 10, 0, {.type = KX_TRANSITION_BLINDS}), "#.#.#.#.#.");
    // 19 / 8 rounds up to bands of three columns, with 3 * 200 / 256 = 2 of them new; the last
    // band is cut to one.
    EXPECT_EQ(frame_of(19, 1, 200, {.type = KX_TRANSITION_BLINDS, .vertical = 1}), "##.##.##.##.##.##.#");
}

TEST_F(TransitionTest, OtherTypesFade)
{
    EXPECT_EQ(frame_of(2, 1, 0, {.type = KX_TRANSITION_FADE}), "..");
    EXPECT_EQ(frame_of(2, 1, 128, {.type = KX_TRANSITION_PUSH}), "++");
    EXPECT_EQ(frame_of(2, 1, 256, {.type = KX_TRANSITION_NONE}), "##");
}

TEST_F(TransitionTest, RefusesPixmapsThatDiffer)
{
    const auto page = blank(3, false, {0, 0, 2, 2}), taller = blank(3, false, {0, 0, 2, 3});
    const kx_transition fade{};
    // A refusal is a false result and not a thrown error, which nothing here would catch.
    EXPECT_FALSE(kx_generate_transition(ctx, page.get(), page.get(), taller.get(), 0, &fade));
    EXPECT_FALSE(kx_generate_transition(ctx, page.get(), nullptr, page.get(), 0, &fade));
}

} // namespace
} // namespace kx::test
