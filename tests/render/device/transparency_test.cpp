// Groups, knockout and soft masks against the formulas of ISO 32000-1, 11.3 to 11.5.

#include "render/device/draw_fixture.h"

namespace kx::test {
namespace {

/// A gray and its alpha, not premultiplied.
struct Layer {
    double gray, alpha;
};

Layer composite(Layer backdrop, Layer source, bool multiply = false)
{
    const double alpha = backdrop.alpha + source.alpha - backdrop.alpha * source.alpha;
    const double blended = multiply ? backdrop.gray * source.gray : source.gray;
    const double mixed = (1 - backdrop.alpha) * source.gray + backdrop.alpha * blended;
    return {backdrop.gray + source.alpha / alpha * (mixed - backdrop.gray), alpha};
}

// Pixmaps hold premultiplied samples, so the gray is scaled by alpha here: {0.6375, 0.8} becomes
// 130 and 204. Fractions are cut off, which the tolerances of the tests absorb.
Samples bytes_of(Layer layer)
{
    return {static_cast<int>(255 * layer.gray * layer.alpha), static_cast<int>(255 * layer.alpha)};
}

class DrawTransparencyTest : public DrawFixture {
protected:
    void cover(Layer layer) { paint(page, {{static_cast<float>(layer.gray)}, static_cast<float>(layer.alpha)}); }

    // Backdrop and scene are painted across the page or at least over its middle, so the one pixel
    // read stands for the result.
    Samples result_over(Layer backdrop, FunctionRef<void()> scene)
    {
        const auto whole = [&] {
            cover(backdrop);
            scene();
        };
        return pixel_of(*draw(paper(gray(), true), whole), 30, 30);
    }

    static constexpr Layer first{0.2, 0.6}, second{0.9, 0.5};
};

TEST_F(DrawTransparencyTest, GroupsCompositeAsOneObject)
{
    for (const Layer backdrop : {Layer{0.7, 1}, {0.7, 0.5}, {0, 0}}) {
        // The four bits go through all 16 combinations of isolation, knockout, multiply and group
        // alpha. Kind 10, for example, is a knockout group at 0.6.
        for (int bits = 0; bits < 16; ++bits) {
            const bool multiply = bits & 4;
            const Group kind{.isolated = (bits & 1) != 0,
                             .knockout = (bits & 2) != 0,
                             .mode = multiply ? KX_BLEND_MULTIPLY : KX_BLEND_NORMAL,
                             .alpha = bits & 8 ? 0.6f : 1};
            // In a knockout group the second paint replaces the first instead of lying over it.
            // Isolation does not enter the expected value, because the paints inside blend
            // normally. The group's alpha then scales the content as a whole: 0.5 * 0.6 = 0.3 for
            // kind 10.
            Layer content = kind.knockout ? second : composite(first, second);
            content.alpha *= kind.alpha;
            const auto scene = [&] {
                group(kind, [&] {
                    cover(first);
                    cover(second);
                });
            };
            EXPECT_THAT(result_over(backdrop, scene), is_near(bytes_of(composite(backdrop, content, multiply)), 5))
                << "kind " << bits << " over alpha " << backdrop.alpha;
        }
    }
}

TEST_F(DrawTransparencyTest, PaintInAMaskedClipAddsToWhatItsGroupPaintedBefore)
{
    // A page group holds a group that paints, then clips by a rectangle that the page's rotation tilts and paints a
    // translucent stripe there. Outside the stripe the first paint stays as it was.
    const Paint tan{{0.86f, 0.69f, 0.5f}}, brown{{0.57f, 0.27f, 0.09f}};
    const kx_matrix rotated = kx_concat(kx_scale(0.3f, 0.3f), {0.72897f, 0.68455f, -0.68455f, 0.72897f, 30, 0});
    const auto scene = [&] {
        group({.isolated = true}, [&] {
            group({}, [&] {
                group({}, [&] { paint({0, 0, 200, 200}, tan); });
                clip(rectangle(0, 0, 150, 200));
                group({.alpha = 0.18f}, [&] { paint({20, 0, 40, 200}, brown); });
                kx_pop_clip(ctx, dev);
            });
        });
    };
    const auto pix = draw(paper(rgb(), false), scene, rotated);
    // This pixel lies in the stripe, at about x = 25 before the rotation. Its red is 0.82 * 219 +
    // 0.18 * 145 = 206.
    EXPECT_THAT(pixel_of(*pix, 32, 8), is_near({206, 156, 109}));
    // This one is inside the clip but at about x = 81, beyond the stripe, so it keeps the plain
    // tan.
    EXPECT_THAT(pixel_of(*pix, 40, 24), is_near({219, 175, 127}));
}

TEST_F(DrawTransparencyTest, OnlyAGroupThatIsNotIsolatedLetsItsContentBlendWithTheBackdrop)
{
    const Layer backdrop{0.5, 1};
    for (const bool isolated : {false, true}) {
        const auto scene = [&] {
            // The inner group multiplies with whatever the outer one lets it see. Over the gray of
            // 0.5 that gives 0.475, or 121. In an isolated outer group it finds nothing to
            // multiply with and gives 0.7, or 178.
            group({.isolated = isolated, .space = rgb()},
                  [&] { group({.isolated = true, .mode = KX_BLEND_MULTIPLY}, [&] { cover(second); }); });
        };
        EXPECT_THAT(result_over(backdrop, scene), is_near(bytes_of(composite(backdrop, second, !isolated)), 4));
    }
}

TEST_F(DrawTransparencyTest, EveryKindOfElementKnocksOut)
{
    const auto white = image_of(pixmap_of(1, false, 1, {255})), stencil = image_of(pixmap_of(0, true, 1, {255}));
    const auto shade = new_shade(KX_SHADE_AXIAL, {{1, 1}, {{0, 0, 0}, {1, 0, 0}}});
    // The shade runs from x = 0 to 1 and is extended at both ends, so the pixel that is read lies
    // past the end and takes the last entry of the table, made white here.
    std::fill_n(shade->sample_table[255], 3, 1.0f);
    const Paint mist{{1}, 0.5f};
    const auto check = [&](const char *name, FunctionRef<void()> element) {
        for (const bool isolated : {false, true}) {
            const auto scene = [&] {
                group({.isolated = isolated, .knockout = true}, [&] {
                    cover({0, 1});
                    element();
                });
            };
            // Half white over the group's backdrop of 0.5 gives 0.75, or 191. If the black cover
            // were not knocked out, the result would be only about 128.
            EXPECT_THAT(result_over({0.5, 1}, scene), is_near({191, 255}, 4)) << name << isolated;
        }
    };
    check("stroke", [&] { outline(path_through({{0, 30}, {64, 30}}), pen(9), mist); });
    check("glyph", [&] { paint(words("I", 60, 22, 50), mist); });
    check("outline of a glyph", [&] { paint(words("I", 300, -10, 100), mist); });
    check("image", [&] { kx_fill_image(ctx, dev, white.get(), kx_scale(64, 64), 0.5f, nullptr); });
    check("image mask", [&] {
        kx_fill_image_mask(ctx, dev, stencil.get(), kx_scale(64, 64), gray(), mist.values.data(), 0.5f, nullptr);
    });
    check("shade", [&] { kx_fill_shade(ctx, dev, shade.get(), kx_identity, 0.5f, nullptr); });
    check("group", [&] { group({.isolated = true, .alpha = 0.5f}, [&] { cover({1, 1}); }); });
    // Clips and soft masks only narrow an element: it still knocks out down to the group's backdrop.
    const kx_stroke_state style = pen(9);
    const auto through = [&](FunctionRef<void()> open_clip) {
        open_clip();
        paint(page, mist);
        kx_pop_clip(ctx, dev);
    };
    // The triangle contains the pixel that is read, since 30 + 30 is less than 64.
    check("clip", [&] { through([&] { clip(path_through({{0, 0}, {64, 0}, {0, 64}}, true)); }); });
    check("stroke clip", [&] {
        through([&] {
            kx_clip_stroke_path(ctx, dev, path_through({{0, 30}, {64, 30}}).get(), &style, kx_identity, page);
        });
    });
    check("text clip",
          [&] { through([&] { kx_clip_text(ctx, dev, words("I", 60, 22, 50).get(), kx_identity, page); }); });
    check("soft mask", [&] {
        through([&] {
            kx_begin_mask(ctx, dev, page, false, nullptr, nullptr, nullptr);
            // An opaque cover makes this a mask that lets everything through, so the element must
            // look as it does without one.
            cover({1, 1});
            kx_end_mask(ctx, dev);
        });
    });
    // A soft mask weighs opacity: the opaque element under one of half shows as the translucent ones do.
    check("soft mask of half", [&] {
        kx_begin_mask(ctx, dev, page, false, nullptr, nullptr, nullptr);
        cover({1, 0.5});
        kx_end_mask(ctx, dev);
        cover({1, 1});
        kx_pop_clip(ctx, dev);
    });
    check("pattern", [&] {
        // The cell fills its step of 8 completely, so the copies leave no gaps and the pixel is
        // painted wherever it falls in a cell.
        kx_begin_tile(ctx, dev, page, {0, 0, 8, 8}, 8, 8, kx_identity);
        paint(page, mist);
        kx_end_tile(ctx, dev);
    });
}

TEST_F(DrawTransparencyTest, SoftMasksWeighByLuminosityOrAlpha)
{
    const auto masked = [&](bool luminosity, float mask_backdrop, Layer content) {
        // The half-transparent backdrop makes a wrong weight show in the alpha of the result as
        // well as in its gray.
        return result_over({0.5, 0.5}, [&] {
            const float color[] = {mask_backdrop, mask_backdrop, mask_backdrop};
            kx_begin_mask(ctx, dev, page, luminosity, rgb(), color, nullptr);
            cover(content);
            kx_end_mask(ctx, dev);
            cover({1, 1});
            kx_pop_clip(ctx, dev);
        });
    };
    const auto expected = [](double weight) { return is_near(bytes_of(composite({0.5, 0.5}, {1, weight})), 3); };
    // With nothing drawn in the mask, its backdrop alone counts, and white lets everything
    // through.
    EXPECT_THAT(masked(true, 1, {0, 0}), expected(1));
    // Luminosity is taken after the content is laid over the mask's backdrop: 0.8 * 0.5 over black
    // is 0.4, and in the next case 0.2 * 0.5 + 0.5 over white is 0.6.
    EXPECT_THAT(masked(true, 0, {0.8, 0.5}), expected(0.4));
    EXPECT_THAT(masked(true, 1, {0.2, 0.5}), expected(0.6));
    // An alpha mask ignores both the backdrop color and the gray of the content, so an empty mask
    // hides everything even with white given.
    EXPECT_THAT(masked(false, 1, {0, 0}), expected(0));
    EXPECT_THAT(masked(false, 0, {0.1, 0.7}), expected(0.7));
}

} // namespace
} // namespace kx::test
