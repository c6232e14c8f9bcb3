/*
 * Drives kx_device calls by hand and checks what happens around the callbacks: scissor tracking,
 * the handling of callbacks that throw, and closing. Bare devices get refuse or count in place of
 * a callback, so a test can make a call fail or see in dev->flags how many calls came through.
 * Later tests run whole scenes through the bounding box and trace devices and compare the
 * rectangle or the text. The scope tests enable KX_DEVHINT_TRACK_SCOPES and then depend on each
 * opening call being met by its own closing call.
 */
#include "document/drawing.h"

namespace kx::test {
namespace {

class DeviceTest : public DrawingTest {
protected:
    // Sets no callbacks, so until a test adds some, only the bookkeeping of the library itself is
    // at work.
    Ref<kx_device> empty_device(int hints = 0)
    {
        auto dev = own(kx_new_device_of_size(ctx, sizeof(kx_device)));
        kx_enable_device_hints(ctx, dev.get(), hints);
        return dev;
    }

    void begin_mask(kx_device *dev, kx_rect area) { kx_begin_mask(ctx, dev, area, 0, nullptr, nullptr, nullptr); }
    void begin_group(kx_device *dev, kx_rect area) { kx_begin_group(ctx, dev, area, nullptr, 0, 0, 0, 1); }
    // The scale doubles the tile, so an area of {1, 2, 3, 4} covers {2, 4, 6, 8} on the page.
    void begin_tile(kx_device *dev, kx_rect area) { kx_begin_tile(ctx, dev, area, area, 1, 1, kx_scale(2, 2)); }

    kx_rect inked_area_of(const Scene &scene)
    {
        // Starts from a rectangle that is not empty, so a device that never writes its result is
        // noticed. It is read after run has finished with the device.
        kx_rect area{1, 2, 3, 4};
        run(scene, kx_new_bbox_device(ctx, &area));
        return area;
    }
};

template <class Result, class... Args>
Result refuse(kx_context *ctx, kx_device *, Args...)
{
    // Serves for any callback, as assigning it deduces the result and argument types. The message
    // is stored as "refused 100%s"; passing it on as a format string later would go looking for an
    // argument that does not exist.
    kx_throw(ctx, KX_ERROR_SYNTAX, "refused 100%%s");
}

/// Counts in the flags, which the library leaves alone.
template <class... Args>
void count(kx_context *, kx_device *dev, Args...)
{
    ++dev->flags;
}

TEST_F(DeviceTest, TracksTheScissorThroughNestedScopes)
{
    const auto owner = empty_device(KX_DEVHINT_TRACK_SCOPES);
    kx_device *dev = owner.get();
    // The path and the scissor meet in {50, 50, 100, 100}, and the groups narrow that to {50, 50,
    // 60, 60}.
    kx_clip_path(ctx, dev, path_of({0, 0, 100, 100}).get(), 0, kx_identity, {50, 50, 200, 200});
    for (int i = 0; i < 9; ++i)
        begin_group(dev, {0, 0, 60, 60});
    EXPECT_EQ(kx_device_current_scissor(ctx, dev), (kx_rect{50, 50, 60, 60}));
    for (int i = 0; i < 9; ++i)
        kx_end_group(ctx, dev);

    begin_mask(dev, page_box);
    // The clip is scope 0 and the mask scope 1. Ending the mask does not close the scope but turns
    // it into a clip, which kx_pop_clip then removes.
    EXPECT_EQ(dev->scopes[1].kind, KX_SCOPE_MASK_DEFINING);
    kx_end_mask(ctx, dev);
    EXPECT_EQ(dev->scopes[1].kind, KX_SCOPE_MASK);
    kx_pop_clip(ctx, dev);
    EXPECT_EQ(kx_device_current_scissor(ctx, dev), (kx_rect{50, 50, 100, 100}));

    kx_pop_clip(ctx, dev);
    // One more pop than there are scopes. It must leave the stack empty instead of running below
    // it.
    kx_pop_clip(ctx, dev);
    EXPECT_EQ(kx_device_current_scissor(ctx, dev), kx_infinite_rect);
}

TEST_F(DeviceTest, SkipsAFailedScopeAndThrowsAtItsEnd)
{
    const kx_rect inner{1, 1, 2, 2};
    // Each case installs a failing callback, opens a scope with it and names the call that closes
    // that scope. A mask that fails at its end is still closed by kx_pop_clip.
    const struct {
        const char *name;
        Scene open_and_fail;
        void (*close)(kx_context *, kx_device *);
    } cases[] = {
        {"clip", [&](kx_device *dev) { dev->clip_path = refuse, clip(dev, inner); }, kx_pop_clip},
        {"mask", [&](kx_device *dev) { dev->begin_mask = refuse, begin_mask(dev, inner); }, kx_pop_clip},
        {"end of mask", [&](kx_device *dev) { dev->end_mask = refuse, begin_mask(dev, inner), kx_end_mask(ctx, dev); },
         kx_pop_clip},
        {"group", [&](kx_device *dev) { dev->begin_group = refuse, begin_group(dev, inner); }, kx_end_group},
        {"tile", [&](kx_device *dev) { dev->begin_tile = refuse, begin_tile(dev, inner); }, kx_end_tile},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const auto owner = empty_device(KX_DEVHINT_TRACK_SCOPES);
        kx_device *dev = owner.get();
        // The outer clip has to come first, since the first case replaces clip_path.
        clip(dev, page_box);
        dev->fill_path = count;
        dev->pop_clip = count;

        // The failure is not thrown here; it is kept until the scope is closed.
        messages_of([&] { test.open_and_fail(dev); });
        fill(dev, inner);
        // A scope nested in the failed one must be counted, or its kx_pop_clip would be taken for
        // the end of the failed scope.
        begin_mask(dev, inner);
        kx_end_mask(ctx, dev);
        kx_pop_clip(ctx, dev);
        EXPECT_EQ(error_of([&] { test.close(ctx, dev); }), "refused 100%s");
        // refuse threw a syntax error, but it comes out as a generic one.
        EXPECT_EQ(kx_caught(ctx), KX_ERROR_GENERIC);
        EXPECT_EQ(kx_device_current_scissor(ctx, dev), page_box);

        fill(dev, inner);
        // Only the last fill was heard. The fill inside the failed scope and the pops that belong
        // to it never reached the callbacks, which would have raised the count.
        EXPECT_EQ(dev->flags, 1);
    }
}

TEST_F(DeviceTest, AFailedScopeKeepsTheCodeOfAMemoryErrorOrAnAbort)
{
    const auto owner = empty_device(KX_DEVHINT_TRACK_SCOPES);
    kx_device *dev = owner.get();
    for (const int code : {KX_ERROR_MEMORY, KX_ERROR_ABORT}) {
        // Static, so that the lambda can use it without a capture; one with captures would not
        // convert to a plain function pointer.
        static int thrown;
        thrown = code;
        dev->begin_group = [](kx_context *ctx, kx_device *, kx_rect, kx_colorspace *, int, int, int, float) {
            kx_throw(ctx, thrown, "refused");
        };
        messages_of([&] { begin_group(dev, page_box); });
        EXPECT_EQ(error_of([&] { kx_end_group(ctx, dev); }), "refused");
        // These two codes must survive, as callers treat them differently from an ordinary error.
        // The second turn also shows that the device works on after the first failure.
        EXPECT_EQ(kx_caught(ctx), code);
    }
}

TEST_F(DeviceTest, IsInertAfterClosingEvenIfThatFailed)
{
    auto dev = empty_device();
    dev->close_device = refuse;
    dev->fill_path = count;
    dev->begin_layer = count;
    // The error of the callback reaches the caller, yet the device counts as closed: the fill that
    // follows is dropped, while the layer still gets through and makes the count 1.
    EXPECT_NE(error_of([&] { kx_close_device(ctx, dev.get()); }), "");
    fill(dev.get(), page_box);
    kx_begin_layer(ctx, dev.get(), "still heard");
    EXPECT_EQ(dev->flags, 1);
    // Dropping it prints no warning, because the failed close was enough.
    EXPECT_EQ(messages_of([&] { dev.reset(); }), "");

    // The temporary device dies at the end of the statement without having been closed.
    EXPECT_THAT(messages_of([&] { empty_device()->close_device = refuse; }), HasSubstr("dropping unclosed device"));
}

TEST_F(DeviceTest, BoundingBoxHonoursClipsAndIgnoresMasksAndCells)
{
    EXPECT_EQ(inked_area_of([](kx_device *) {}), kx_empty_rect);
    // The first fill is cut to {5, 5, 10, 10}. The page-sized fill only defines the mask and
    // leaves no ink. The last one is cut by the mask to {20, 20, 25, 30}, and the union is {5, 5,
    // 25, 30}.
    EXPECT_EQ(inked_area_of([&](kx_device *dev) {
                  clip(dev, {5, 5, 100, 100});
                  fill(dev, {0, 0, 10, 10});
                  kx_pop_clip(ctx, dev);
                  begin_mask(dev, {20, 20, 30, 30});
                  fill(dev, page_box);
                  kx_end_mask(ctx, dev);
                  fill(dev, {0, 0, 25, 100});
                  kx_pop_clip(ctx, dev);
              }),
              (kx_rect{5, 5, 25, 30}));
    EXPECT_EQ(inked_area_of([&](kx_device *dev) {
                  // The tile counts with its own scaled area, and the much larger fill in its cell
                  // adds nothing.
                  begin_tile(dev, {1, 2, 3, 4});
                  fill(dev, page_box);
                  kx_end_tile(ctx, dev);
              }),
              (kx_rect{2, 4, 6, 8}));
}

TEST_F(DeviceTest, BoundingBoxSurvivesUnbalancedAndDeepClips)
{
    // Pops once with nothing open, then nests 97 clips. The expected box shows that the fill at
    // depth 97 adds nothing, while the one at depth 96, after a pop, counts again. The other 96
    // clips stay open and are reported.
    const auto scene = [&](kx_device *dev) {
        kx_pop_clip(ctx, dev);
        for (int i = 0; i < 97; ++i)
            clip(dev, page_box);
        fill(dev, page_box);
        kx_pop_clip(ctx, dev);
        fill(dev, {1, 1, 2, 2});
    };
    const auto messages = messages_of([&] { EXPECT_EQ(inked_area_of(scene), (kx_rect{1, 1, 2, 2})); });
    EXPECT_THAT(messages, HasSubstr("unexpected pop clip"));
    EXPECT_THAT(messages, HasSubstr("items left on stack in bbox device: 96"));
}

TEST_F(DeviceTest, TraceSpellsOutEachCall)
{
    kx_stroke_state dashed = kx_default_stroke_state;
    dashed.dash_phase = 1;
    dashed.dash_len = 2;
    dashed.dash_list[0] = 3;
    dashed.dash_list[1] = 2;
    const float orange[] = {1, 0.5f, 0};
    const auto line = own(kx_new_path(ctx));
    kx_moveto(ctx, line.get(), 1, 2);
    kx_lineto(ctx, line.get(), 3, 4);

    EXPECT_EQ(trace_of([&](kx_device *dev) {
                  kx_begin_group(ctx, dev, {0, 0, 9, 9}, nullptr, 1, 0, 1, 1);
                  kx_stroke_path(ctx, dev, line.get(), &dashed, kx_identity, kx_device_rgb(ctx), orange, 0.5f, nullptr);
                  kx_end_group(ctx, dev);
                  // The negative step is printed without its sign, as xstep="10".
                  kx_begin_tile(ctx, dev, {0, 0, 8, 8}, {0, 0, 2, 2}, -10, 5, kx_identity);
                  kx_ignore_text(ctx, dev, text_at(0, 7, "&").get(), kx_identity);
                  kx_fill_image(ctx, dev, small_image().get(), kx_identity, 1, nullptr);
                  kx_end_tile(ctx, dev);
              }),
              R"(<group bbox="0 0 9 9" isolated="1" knockout="0" blendmode="Multiply" alpha="1">
<stroke_path linewidth="1" miterlimit="10" linecap="0,0,0" linejoin="0" dash_phase="1" dash="3 2")"
              R"( colorspace="DeviceRGB" color="1 .5 0" alpha=".5" matrix="1 0 0 1 0 0">
<moveto x="1" y="2"/>
<lineto x="3" y="4"/>
</stroke_path>
</group>
<tile id="0" area="0 0 8 8" view="0 0 2 2" xstep="10" ystep="5" matrix="1 0 0 1 0 0">
<ignore_text matrix="1 0 0 1 0 0">
<span font="Courier" wmode="0" bidi="0" trm="10 0 0 -10">
<g unicode="U+0026" glyph="x" x="0" y="7" />
</span>
</ignore_text>
<fill_image alpha="1" matrix="1 0 0 1 0 0" width="3" height="2"/>
</tile>
)");
}

TEST_F(DeviceTest, TraceStaysWellFormedWithHostileNames)
{
    // Holds characters that would end an attribute or open a tag, a control character, a byte that
    // UTF-8 never uses, an encoded surrogate and one valid letter. The three that XML cannot hold
    // must each become one U+FFFD.
    const char *hostile = "\"><a & \x01 \xFF \xED\xA0\x80 \xC3\xA9";
    const auto trace = trace_of([&](kx_device *dev) {
        kx_begin_layer(ctx, dev, hostile);
        // The same string serves as layer name, text and font name, so each place that prints it
        // has to escape it.
        show(dev, 0, 0, hostile, 10, font_named("Courier", hostile).get());
        kx_end_layer(ctx, dev);
    });
    EXPECT_EQ(xml_complaints(trace), "");
    EXPECT_THAT(trace, HasSubstr("&quot;&gt;&lt;a &amp; &#xfffd; &#xfffd; &#xfffd;"));
}

} // namespace
} // namespace kx::test
