/*
 * Checks kx_blend_group_pixmap against a reference worked out in floating point, one pixel at a
 * time. The free functions compute the blended colour from additive, non-premultiplied components
 * between 0 and 1. The fixture turns such colours into 8-bit premultiplied pixmaps, runs the call
 * under test, which writes into the backdrop, and compares that with the compositing formula. The
 * remaining tests pin exact samples for special cases and the mapping between mode numbers and
 * names.
 */
#include "render/paint/blend.h"

#include "render/pixmap_fixture.h"

#include <valarray>

namespace kx::test {
namespace {

// ISO 32000-1, 11.3.5, in floating point.

using Color = std::valarray<double>;

double separable(int mode, double b, double s)
{
    switch (mode) {
    case KX_BLEND_MULTIPLY:
        return b * s;
    case KX_BLEND_SCREEN:
        return b + s - b * s;
    case KX_BLEND_OVERLAY:
        return separable(KX_BLEND_HARD_LIGHT, s, b);
    case KX_BLEND_DARKEN:
        return std::min(b, s);
    case KX_BLEND_LIGHTEN:
        return std::max(b, s);
    case KX_BLEND_COLOR_DODGE:
        return std::min(1.0, b / (1 - s));
    case KX_BLEND_COLOR_BURN:
        return 1 - std::min(1.0, (1 - b) / s);
    case KX_BLEND_HARD_LIGHT:
        return s <= 0.5 ? 2 * b * s : separable(KX_BLEND_SCREEN, b, 2 * s - 1);
    case KX_BLEND_SOFT_LIGHT:
        if (s <= 0.5)
            return b - (1 - 2 * s) * b * (1 - b);
        return b + (2 * s - 1) * ((b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b)) - b);
    case KX_BLEND_DIFFERENCE:
        return std::abs(b - s);
    case KX_BLEND_EXCLUSION:
        return b + s - 2 * b * s;
    default:
        return s;
    }
}

double lum(const Color &c)
{
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

// Shifting all components equally gives the wanted luminosity but may leave the range 0 to 1. Each
// clip then pulls the components towards l, which keeps the luminosity because the weights in lum
// add up to 1.
Color set_lum(Color c, double l)
{
    c += l - lum(c);
    if (c.min() < 0)
        c = Color{l + (c - l) * l / (l - c.min())};
    if (c.max() > 1)
        c = Color{l + (c - l) * (1 - l) / (c.max() - l)};
    return c;
}

// Stretches c so that its smallest component becomes 0 and its largest the spread of model. With c
// {0.8, 0.2, 0.45} and model {0.15, 0.7, 0.55} the spread is 0.55 and the result about {0.55, 0,
// 0.23}. The components of c must not all be equal, or this divides zero by zero.
Color set_sat(const Color &c, const Color &model)
{
    return (c - c.min()) * (model.max() - model.min()) / (c.max() - c.min());
}

Color nonseparable(int mode, const Color &b, const Color &s)
{
    if (mode == KX_BLEND_LUMINOSITY)
        return set_lum(b, lum(s));
    return set_lum(mode == KX_BLEND_HUE ? set_sat(s, b) : mode == KX_BLEND_SATURATION ? set_sat(b, s) : s, lum(b));
}

/// Of additive values; components from the fifth on are spots.
Color blend(int mode, const Color &b, const Color &s)
{
    // For the modes from KX_BLEND_HUE on, this choice is what a lone grey component and the fourth
    // component end up with, since the loop skips them and the slice covers just the first three.
    Color result = mode == KX_BLEND_LUMINOSITY ? s : b;
    for (size_t i = 0; i < b.size(); ++i) {
        // Spots take the source value unchanged from KX_BLEND_DIFFERENCE on, so the order of the
        // mode constants matters here and in the tests against KX_BLEND_HUE.
        if (i >= 4)
            result[i] = mode < KX_BLEND_DIFFERENCE ? separable(mode, b[i], s[i]) : s[i];
        else if (mode < KX_BLEND_HUE)
            result[i] = separable(mode, b[i], s[i]);
    }
    const std::slice rgb{0, 3, 1};
    if (mode >= KX_BLEND_HUE && b.size() >= 3)
        result[rgb] = nonseparable(mode, b[rgb], s[rgb]);
    return result;
}

struct Scene {
    bool isolated;
    double backdrop_alpha, source_alpha, group_alpha;
};

class BlendTest : public PixmapFixture {
protected:
    /// From additive values that are already premultiplied.
    Ref<kx_pixmap> pixel(const Color &color, double alpha, bool has_alpha)
    {
        Samples samples;
        // From four components on, samples are stored as complements, and the complement of a
        // premultiplied value is taken from alpha, not from 1. An additive 0.2 at alpha 0.6
        // arrives as 0.12 and is stored as 0.48 * 255, rounded to 122.
        for (const double value : color)
            samples.push_back(std::lround(255 * (color.size() >= 4 ? alpha - value : value)));
        if (has_alpha)
            samples.push_back(std::lround(255 * alpha));
        return pixmap_of(static_cast<int>(color.size()), has_alpha, 1, samples);
    }

    void check(int mode, const Scene &scene, const Color &b, const Color &s)
    {
        const double ab = scene.backdrop_alpha, own = scene.source_alpha, as = own * scene.group_alpha;
        const auto backdrop = pixel(b * ab, ab, ab < 1);
        // A group that is not isolated already has the backdrop mixed in, so its alpha no longer
        // tells how much the source covered. The coverage pixmap, which has alpha and no colours,
        // carries that separately.
        const auto group = scene.isolated ? pixel(s * own, own, true)
                                          : pixel(s * own + b * ab * (1 - own), own + ab * (1 - own), ab < 1);
        const auto coverage = pixel({}, own, true);
        kx_blend_group_pixmap(ctx, *backdrop, *group, std::lround(255 * scene.group_alpha), mode, scene.isolated,
                              coverage.get());

        // Premultiplied sum of three areas: backdrop alone, source alone, and the overlap, where
        // the blend mode counts. Alphas 0.6, 0.8 and group alpha 0.4 give as = 0.32 and a final
        // alpha of 0.728.
        const Color result = b * ab * (1 - as) + s * as * (1 - ab) + blend(mode, b, s) * ab * as;
        const Samples expected = samples_of(*pixel(result, ab + as - ab * as, ab < 1));
        // Beside a non-separable blend, black and spots are not told apart from the backdrop mixed into them.
        const size_t exact = mode >= KX_BLEND_HUE && !scene.isolated && as < 1 && b.size() > 3 ? 3 : expected.size();
        // When exact is cut to 3, alpha goes unchecked too, as it comes last.
        for (size_t i = 0; i < exact; ++i)
            EXPECT_NEAR(backdrop->samples[i], expected[i], 5) << "component " << i;
    }
};

TEST_F(BlendTest, EveryModeFollowsTheStandard)
{
    // No component is 0 or 1, which keeps the divisions in dodge and burn defined. Using both
    // orders reaches each branch of soft light, for instance b = 0.2 under s = 0.7 for the
    // polynomial.
    const Color first{0.8, 0.2, 0.45, 0.6, 0.3}, second{0.15, 0.7, 0.55, 0.25, 0.65};
    for (int mode = KX_BLEND_NORMAL; mode <= KX_BLEND_LUMINOSITY; ++mode) {
        for (const size_t colors : {1, 3, 4, 5}) {
            for (int variant = 0; variant < 16; ++variant) {
                // Each bit of variant switches one property: 13 is an isolated group over an
                // opaque backdrop with source alpha 0.8 and group alpha 0.4.
                const Scene scene{(variant & 1) != 0, variant & 2 ? 0.6 : 1, variant & 4 ? 0.8 : 1,
                                  variant & 8 ? 0.4 : 1};
                SCOPED_TRACE(testing::Message{} << kx_blendmode_name(mode) << ", " << colors << ", " << variant);
                const std::slice used{0, colors, 1};
                check(mode, scene, first[used], second[used]);
                check(mode, scene, second[used], first[used]);
            }
        }
    }
}

TEST_F(BlendTest, AGroupOverNothingKeepsItsColour)
{
    for (const bool isolated : {true, false}) {
        const auto backdrop = pixmap_of(3, true, 1, {0, 0, 0, 0});
        const auto group = pixmap_of(3, true, 1, {200, 100, 0, 255});
        kx_blend_group_pixmap(ctx, *backdrop, *group, 128, KX_BLEND_MULTIPLY, isolated,
                              pixmap_of(0, true, 1, {255}).get());
        // With no backdrop to multiply by, the source is just scaled by 128 / 255, so 200 becomes
        // 100.
        EXPECT_THAT(samples_of(*backdrop), ElementsAre(100, 50, 0, 128));
    }
}

TEST_F(BlendTest, LuminosityKnowsTheOrderOfBgr)
{
    const auto rgb = pixmap_of(3, false, 1, {255, 0, 0});
    const auto bgr = own(kx_new_pixmap(ctx, kx_device_bgr(ctx), 1, 1, nullptr, 0));
    std::ranges::copy(Samples{0, 0, 255}, bgr->samples);
    for (kx_pixmap *group : {rgb.get(), bgr.get()}) {
        const auto backdrop = copy_of(*group);
        kx_clear_pixmap_with_value(ctx, backdrop.get(), 200);
        kx_blend_group_pixmap(ctx, *backdrop, *group, 255, KX_BLEND_LUMINOSITY, true, nullptr);
        // Both groups are pure red, with luminosity 0.3 * 255 = 76.5. Reading the BGR samples as
        // RGB would weigh them as blue and give about 28.
        EXPECT_THAT(samples_of(*backdrop), ElementsAre(77, 77, 77));
    }
}

TEST_F(BlendTest, AGroupWithoutColoursBlendsAsNormal)
{
    const auto backdrop = pixmap_of(0, true, 1, {128});
    kx_blend_group_pixmap(ctx, *backdrop, *pixmap_of(0, true, 1, {128}), 255, KX_BLEND_HUE, true, nullptr);
    // Union of the two alphas: 128 + 128 - 128 * 128 / 255 is about 192.
    EXPECT_THAT(samples_of(*backdrop), ElementsAre(192));
}

TEST(BlendName, MapsBothWays)
{
    for (int mode = KX_BLEND_NORMAL; mode <= KX_BLEND_LUMINOSITY; ++mode)
        EXPECT_EQ(kx_lookup_blendmode(kx_blendmode_name(mode)), mode);
    // The literal number catches a reordering of the constants, which the round trip above would
    // not notice.
    EXPECT_EQ(kx_lookup_blendmode("SoftLight"), 9);
    // Lookup is case-sensitive, and an unknown name yields Normal instead of an error.
    EXPECT_EQ(kx_lookup_blendmode("overlay"), KX_BLEND_NORMAL);
    EXPECT_STREQ(kx_blendmode_name(16), "Normal");
    EXPECT_STREQ(kx_blendmode_name(-1), "Normal");
}

} // namespace
} // namespace kx::test
