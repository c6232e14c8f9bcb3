/*
 * Records scenes into a kx_display_list, plays them back and checks that nothing is lost on the
 * way. Playback is observed in three ways: as trace text, as rendered pixels, and through a Spy
 * whose callbacks note arguments in its own fields. The scene everything is shared by the tests
 * for fidelity, rendering, threads and memory, so a call added to it is covered by all of them.
 * Other tests record small scenes to pin down culling, the skipping of tile cells, and what
 * happens after errors and aborts.
 */
#include "document/drawing.h"
#include "helpers/threads.h"
#include "kelvo/convenience.h"
#include "kelvo/draw.h"

#include <sstream>

namespace kx::test {
namespace {

/// Notes the arguments that a trace leaves out.
struct Spy : kx_device {
    std::vector<kx_rect> scissors;
    std::string log;
};

// The callbacks are plain functions and can keep state only in the device they are given. The cast
// holds only for callbacks installed on a Spy.
Spy &spy_of(kx_device *dev)
{
    return static_cast<Spy &>(*dev);
}

class DisplayListTest : public DrawingTest {
protected:
    Scene playback_of(const Ref<kx_display_list> &list, kx_rect area = kx_infinite_rect,
                      kx_progress *progress = nullptr)
    {
        // The list is captured by reference and the rest by value, so the scene must not outlive
        // the Ref it was made from.
        return [=, this, &list](kx_device *dev) {
            kx_run_display_list(ctx, list.get(), dev, kx_identity, area, progress);
        };
    }

    /// The names of the calls that reach a device when the scene is played within an area.
    std::string calls_within(kx_rect area, const Scene &scene)
    {
        const auto list = record(scene);
        std::istringstream trace{trace_of(playback_of(list, area))};
        std::string names;
        for (std::string line; std::getline(trace, line);) {
            // The search starts at index 2 so that the slash of a closing tag is not taken for the
            // end of the name: "</tile>" gives "/tile" and "<pop_clip/>" gives "pop_clip".
            const std::string name = line.substr(1, line.find_first_of(" />", 2) - 1);
            // Drops path segments such as moveto, and closing tags such as </fill_path>, so that
            // each path call is named once.
            const bool is_path_content = name.ends_with("to") || name == "closepath" || line.ends_with("_path>");
            if (!is_path_content)
                names += (names.empty() ? "" : " ") + name;
        }
        return names;
    }

    void paint_in_many_colours(kx_device *dev)
    {
        const auto path = path_of({10, 10, 60, 40});
        // Each space reads as many of the four components as it has. The repeated row gives two
        // calls in turn with the same colour and alpha, and the alphas of the five rows are 1, 1,
        // 0.5, 0.5 and 0.75.
        const float colors[][4] = {{0, 0, 0, 0}, {0, 0, 0, 0.3f}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.25f, 0.5f, 0, 0}};
        kx_matrix ctm = kx_identity;
        // All twenty fills share one path, while the colour space changes and the matrix builds up
        // from call to call. State that playback carried over wrongly from one fill to the next
        // would show in the trace.
        for (auto *space : {kx_device_cmyk(ctx), kx_device_gray(ctx), kx_device_lab(ctx), kx_device_rgb(ctx)}) {
            for (const auto &color : colors) {
                kx_fill_path(ctx, dev, path.get(), color[0] > 0, ctm, space, color, 1 - color[1] / 2, params);
                ctm = color[0] > 0 ? kx_pre_translate(ctm, 3, 1) : kx_pre_rotate(ctm, 2);
            }
        }
    }

    /// Too long to lie within a list, and stroked with a pen on the stack that changes between the calls.
    void stroke_a_long_path(kx_device *dev)
    {
        const auto path = own(kx_new_path(ctx));
        kx_moveto(ctx, path.get(), 0, 0);
        for (int i = 0; i < 200; ++i)
            kx_lineto(ctx, path.get(), static_cast<float>(i), static_cast<float>(i % 7));
        kx_stroke_state pen = kx_default_stroke_state;
        // Draws with widths 1 and 2. A list that kept the pointer to pen would play both with a
        // later width, and both pen and path are gone by the time of playback.
        for (pen.line_width = 1; pen.line_width < 3; ++pen.line_width)
            kx_stroke_path(ctx, dev, path.get(), &pen, kx_translate(0, 80), kx_device_gray(ctx), black, 1, params);
    }

    void draw_inside_every_clip(kx_device *dev)
    {
        const auto text = text_at(20, 70, "Clip", 60);
        const kx_matrix place{150, 0, 0, 90, 5, 5};
        kx_clip_stroke_path(ctx, dev, path_of({30, 30, 90, 60}).get(), pen, kx_identity, kx_infinite_rect);
        kx_clip_text(ctx, dev, text.get(), kx_identity, kx_infinite_rect);
        kx_clip_stroke_text(ctx, dev, text.get(), pen, kx_identity, kx_infinite_rect);
        kx_clip_image_mask(ctx, dev, stencil.get(), place, kx_infinite_rect);
        kx_fill_shade(ctx, dev, endless_shade().get(), kx_identity, 0.5f, params);
        // Four clips are open: the stroked path, the text, the stroked text and the image mask.
        // The shade opens none.
        for (int i = 0; i < 4; ++i)
            kx_pop_clip(ctx, dev);

        // Nests deeply enough that a device or list with a small fixed stack would fail.
        for (int i = 0; i < 100; ++i)
            clip(dev, page_box);
        kx_stroke_text(ctx, dev, text.get(), pen, kx_identity, kx_device_gray(ctx), black, 1, params);
        for (int i = 0; i < 100; ++i)
            kx_pop_clip(ctx, dev);
    }

    void draw_inside_every_scope(kx_device *dev)
    {
        kx_begin_layer(ctx, dev, long_name.c_str());
        kx_begin_mask(ctx, dev, page_box, 1, kx_device_gray(ctx), black, params);
        kx_fill_image(ctx, dev, small_image().get(), kx_scale(200, 100), 1, params);
        // From here on the mask acts as a clip for the group and the tile, until the kx_pop_clip
        // near the end.
        kx_end_mask(ctx, dev);
        kx_begin_group(ctx, dev, page_box, kx_device_rgb(ctx), 1, 0, 11, 0.75f);
        kx_begin_tile_id(ctx, dev, {100, 0, 190, 50}, {0, 0, 8, 8}, 10, 10, kx_identity, 0);
        kx_fill_image_mask(ctx, dev, stencil.get(), kx_scale(8, 8), kx_device_gray(ctx), black, 1, params);
        kx_end_tile(ctx, dev);
        kx_end_group(ctx, dev);
        kx_pop_clip(ctx, dev);
        kx_end_layer(ctx, dev);
    }

    const kx_color_params *params = kx_default_color_params(ctx);
    const kx_stroke_state *pen = &kx_default_stroke_state;
    const std::string long_name = std::string(3000, 'n');
    const Ref<kx_image> stencil = own(kx_new_image_from_pixmap(ctx, noise(nullptr, 4, 4, true).get(), nullptr));

    // Ends with edge cases: text with no characters, a fill with no height and a clip with nothing
    // in it. The last fill shows that drawing goes on as usual after them.
    const Scene everything = [this](kx_device *dev) {
        kx_set_default_colorspaces(ctx, dev, own(kx_new_default_colorspaces(ctx)).get());
        paint_in_many_colours(dev);
        stroke_a_long_path(dev);
        draw_inside_every_clip(dev);
        draw_inside_every_scope(dev);
        show(dev, 120, 90, "seen");
        kx_ignore_text(ctx, dev, text_at(0, 0, "").get(), kx_identity);
        clip(dev, page_box);
        // Top and bottom are equal, so the rectangle has no area. It must still be recorded and
        // played like any other path.
        fill(dev, {150, 60.5f, 190, 60.5f});
        kx_pop_clip(ctx, dev);
        clip(dev, page_box);
        kx_pop_clip(ctx, dev);
        fill(dev, {0, 0, 4, 4});
    };
};

TEST_F(DisplayListTest, PlaysBackWhatWasRecordedEvenThroughAnotherList)
{
    const std::string direct = trace_of(everything);
    const auto list = record(everything);
    // Playing one list into a second must give the same trace as drawing directly, so recording
    // may not depend on who makes the calls.
    const auto copy = record(playback_of(list));
    EXPECT_EQ(trace_of(playback_of(list)), direct);
    EXPECT_EQ(trace_of(playback_of(copy)), direct);
    EXPECT_FALSE(kx_display_list_is_empty(ctx, list.get()));
    EXPECT_TRUE(kx_display_list_is_empty(ctx, record([](kx_device *) {}).get()));
}

TEST_F(DisplayListTest, RendersLikeDirectDrawingWholeAndCulled)
{
    const auto list = record(everything);
    // Paints a scene into a pixmap that covers just the box and returns its samples.
    const auto render = [&](const Scene &scene, kx_irect box) {
        const auto pixmap = own(kx_new_pixmap_with_bbox(ctx, kx_device_rgb(ctx), box, nullptr, 1));
        kx_clear_pixmap(ctx, pixmap.get());
        run(scene, kx_new_draw_device(ctx, kx_identity, pixmap.get()));
        return std::string(pixmap->samples, pixmap->samples + pixmap->h * pixmap->stride);
    };
    // The first box is the widest, the others cover parts of it. The list is culled to the box
    // while the direct scene is not, so a difference means that culling dropped something visible.
    // Comparing inside EXPECT_TRUE keeps a failure from printing all the samples.
    for (const kx_irect box : {kx_irect{0, 0, 200, 100}, {140, 40, 200, 70}, {0, 0, 30, 30}})
        EXPECT_TRUE(render(playback_of(list, kx_rect_from_irect(box)), box) == render(everything, box)) << box.x1;
}

TEST_F(DisplayListTest, KeepsTheArgumentsThatATraceOmits)
{
    const kx_color_params unusual{3, 0, 1, 1};
    // The list replaces each scissor by the area that is drawn inside the clip. The outer clip
    // holds {10, 10, 20, 20} and the second fill cut to {40, 40, 50, 50}, together {10, 10, 50,
    // 50}. Played at twice the size, that is {20, 20, 100, 100}, and the inner clip gives {80, 80,
    // 100, 100}.
    const auto list = record([&](kx_device *dev) {
        clip(dev, {0, 0, 100, 100});
        fill(dev, {10, 10, 20, 20});
        clip(dev, {0, 0, 50, 50});
        fill(dev, {40, 40, 70, 70});
        kx_pop_clip(ctx, dev);
        kx_pop_clip(ctx, dev);
        kx_begin_mask(ctx, dev, page_box, 0, nullptr, nullptr, &unusual);
        // Three flag calls are recorded but only two come back, one that sets and one that clears.
        kx_render_flags(ctx, dev, KX_DEVFLAG_GRIDFIT_AS_TILED, 0);
        kx_render_flags(ctx, dev, KX_DEVFLAG_GRIDFIT_AS_TILED, KX_DEVFLAG_GRIDFIT_AS_TILED);
        kx_render_flags(ctx, dev, 0, KX_DEVFLAG_GRIDFIT_AS_TILED);
    });

    Spy spy{};
    spy.clip_path = [](kx_context *, kx_device *dev, const kx_path *, int, kx_matrix, kx_rect scissor) {
        spy_of(dev).scissors.push_back(scissor);
    };
    spy.begin_mask = [](kx_context *, kx_device *dev, kx_rect, int luminosity, kx_colorspace *space,
                        const float *backdrop, const kx_color_params *p) {
        EXPECT_THAT((std::vector<int>{luminosity, p->ri, p->bp, p->op, p->opm}), ElementsAre(0, 3, 0, 1, 1));
        // The mask was recorded without a colour space or backdrop, so playback must pass null for
        // both.
        spy_of(dev).log += space || backdrop ? "stale" : "mask";
    };
    spy.render_flags = [](kx_context *, kx_device *dev, int set, int) { spy_of(dev).log += set ? " set" : " clear"; };
    kx_run_display_list(ctx, list.get(), &spy, kx_scale(2, 2), kx_infinite_rect, nullptr);

    EXPECT_THAT(spy.scissors, ElementsAre(kx_rect{20, 20, 100, 100}, kx_rect{80, 80, 100, 100}));
    EXPECT_EQ(spy.log, "mask set clear");
}

TEST_F(DisplayListTest, CullsWholeScopesAndKeepsThemBalanced)
{
    const kx_rect area{0, 0, 50, 50}, near{10, 10, 20, 20}, far{60, 60, 70, 70};
    const auto clipped_fill = [&](kx_device *dev, kx_rect rect) {
        clip(dev, page_box);
        fill(dev, rect);
        kx_pop_clip(ctx, dev);
    };

    // The far fill is outside the area, so its clip and pop vanish with it instead of coming
    // through as an empty pair.
    EXPECT_EQ(calls_within(area, [&](kx_device *dev) { clipped_fill(dev, far), fill(dev, page_box); }), "fill_path");
    EXPECT_EQ(calls_within(area,
                           [&](kx_device *dev) {
                               clip(dev, page_box);
                               fill(dev, near);
                               // The group lies outside the area and is skipped whole, even though
                               // the fill inside it would be near enough by itself.
                               kx_begin_group(ctx, dev, far, nullptr, 0, 0, 0, 1);
                               clipped_fill(dev, near);
                               kx_end_group(ctx, dev);
                               kx_begin_mask(ctx, dev, far, 0, nullptr, nullptr, params);
                               kx_end_mask(ctx, dev);
                               kx_pop_clip(ctx, dev);
                               fill(dev, far);
                               kx_pop_clip(ctx, dev);
                           }),
              "clip_path fill_path pop_clip");
    EXPECT_EQ(calls_within(area,
                           [&](kx_device *dev) {
                               clip(dev, page_box);
                               // Inside a tile nothing may be culled by position, since the cell
                               // is repeated over the page. The fill at {60, 60, 70, 70} lies
                               // outside the area but can show up within it.
                               kx_begin_tile(ctx, dev, page_box, far, 10, 10, kx_identity);
                               clipped_fill(dev, far);
                               kx_end_tile(ctx, dev);
                               kx_pop_clip(ctx, dev);
                           }),
              "clip_path tile clip_path fill_path pop_clip /tile pop_clip");
}

TEST_F(DisplayListTest, SkipsTheCellOfATileThatTheDeviceHolds)
{
    // The layer ends have no beginnings here and serve only as markers, one inside the cell and
    // one after the tile.
    const auto list = record([&](kx_device *dev) {
        kx_begin_tile_id(ctx, dev, page_box, page_box, 1, 1, kx_identity, 7);
        // A nested tile has its own end, so skipping has to count levels. Stopping at the first
        // kx_end_tile would let the marker inside the cell through.
        kx_begin_tile_id(ctx, dev, page_box, page_box, 1, 1, kx_identity, 8);
        kx_end_tile(ctx, dev);
        kx_end_layer(ctx, dev);
        kx_end_tile(ctx, dev);
        kx_end_layer(ctx, dev);
    });
    Spy spy{};
    spy.begin_tile = [](kx_context *, kx_device *dev, kx_rect, kx_rect, float, float, kx_matrix, int id) {
        spy_of(dev).log += std::to_string(id);
        // A result other than 0 says that the device already has the cell. Its contents are then
        // left out, but end_tile is still called for the outer tile.
        return 1;
    };
    spy.end_tile = [](kx_context *, kx_device *dev) { spy_of(dev).log += " end"; };
    spy.end_layer = [](kx_context *, kx_device *dev) { spy_of(dev).log += " after"; };
    playback_of(list)(&spy);
    EXPECT_EQ(spy.log, "7 end after");
}

TEST_F(DisplayListTest, GoesOnAfterAnErrorButNotAfterAnAbort)
{
    const auto list = record([&](kx_device *dev) {
        for (const char *name : {"fail", "a", "abort", "b"})
            kx_begin_layer(ctx, dev, name);
    });
    Spy spy{};
    spy.begin_layer = [](kx_context *context, kx_device *dev, const char *name) {
        // Names longer than one letter throw: "fail" a generic error, "abort" an abort. The single
        // letters are logged.
        if (name[1])
            kx_throw(context, name[0] == 'f' ? KX_ERROR_GENERIC : KX_ERROR_ABORT, "%s", name);
        spy_of(dev).log += name;
    };

    kx_progress progress{};
    EXPECT_EQ(messages_of([&] { playback_of(list, kx_infinite_rect, &progress)(&spy); }),
              "error: fail\nwarning: Ignoring error during interpretation\n");
    // Both the error and the abort are counted, but only the error is reported. Playback stops at
    // the abort, so "b" is never logged and the progress stays below its maximum.
    EXPECT_EQ(progress.errors, 2);
    EXPECT_LT(progress.progress, progress.progress_max);

    // With the flag set beforehand, nothing is played, and the log still holds just the "a" of the
    // first run.
    progress.abort = 1;
    playback_of(list, kx_infinite_rect, &progress)(&spy);
    EXPECT_EQ(progress.progress, 0);
    EXPECT_EQ(spy.log, "a");
}

TEST_F(DisplayListTest, CanBePlayedByManyThreadsAtOnce)
{
    const auto list = record(everything);
    kx_rect areas[4];
    std::vector<Thread> threads;
    for (kx_rect &area : areas) {
        // The context is cloned on the calling thread, and the new thread drops it. The device is
        // a temporary that goes at the end of its statement, before the context it was made with.
        // Only the list is shared.
        threads.emplace_back([&, clone = kx_clone_context(ctx)] {
            kx_run_display_list(clone, list.get(), Ref{clone, kx_new_bbox_device(clone, &area)}.get(), kx_identity,
                                kx_infinite_rect, nullptr);
            kx_drop_context(clone);
        });
    }
    // Destroying the threads has to wait for them to end, because the areas are read next.
    threads.clear();
    EXPECT_THAT(areas, testing::Each(areas[0]));
}

TEST_F(DisplayListTest, LeaksNothingWhenMemoryRunsOut)
{
    // Made before any allocation is made to fail, so that only playback and the second recording
    // run short of memory.
    const auto list = record(everything);
    fail_each_allocation([&] { const auto copy = record(playback_of(list)); });
}

} // namespace
} // namespace kx::test
