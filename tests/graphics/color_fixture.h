// Small pixmaps and colour spaces for the tests of colour, pixmaps and images.
#pragma once

#include "graphics/pixel.h"
#include "graphics/refs.h"
#include "helpers/fixture.h"
#include "kelvo/color_engine.h"
#include "runtime/memory.h"

#include <vector>

namespace kx::test {

using Samples = std::vector<int>;
using Color = std::vector<float>;

// Pointwise also fails when the lengths differ, so a missing or extra component is caught. The
// default tolerance suits components between 0 and 1.
inline auto is_near(const Color &expected, float tolerance = 0.0001f)
{
    return testing::Pointwise(testing::FloatNear(tolerance), expected);
}

// Here the tolerance is in sample steps, so it has no default and the caller states how much
// rounding is allowed.
inline auto is_near(const Samples &expected, float tolerance)
{
    return is_near(Color(expected.begin(), expected.end()), tolerance);
}

// Goes row by row and takes row_bytes of each, so that padding between rows would not show up
// among the samples.
inline Samples samples_of(const kx_pixmap &pix)
{
    Samples samples;
    for (int y = 0; y < pix.h; ++y)
        samples.insert(samples.end(), row_of(pix, y), row_of(pix, y) + row_bytes(pix));
    return samples;
}

/// Samples without a pattern, the same on every run.
inline Samples noise(size_t count)
{
    Samples samples(count);
    uint32_t state = 1;
    // The state wraps at 32 bits and its top byte becomes the sample, since the low bits of such a
    // generator repeat soon. The first sample is (1664525 + 1013904223) >> 24 = 60.
    for (int &sample : samples)
        sample = static_cast<int>((state = state * 1664525 + 1013904223) >> 24);
    return samples;
}

/// A context with the given colour engine; by default none, so that the fixed formulas apply.
class ColorTest : public ContextTest {
protected:
    explicit ColorTest(const kx_cmm_engine *engine = nullptr) { kx_set_cmm_engine(ctx, engine); }

    kx_colorspace *gray() { return kx_device_gray(ctx); }
    kx_colorspace *rgb() { return kx_device_rgb(ctx); }
    kx_colorspace *bgr() { return kx_device_bgr(ctx); }
    kx_colorspace *cmyk() { return kx_device_cmyk(ctx); }
    kx_colorspace *lab() { return kx_device_lab(ctx); }

    Color convert(const kx_colorspace *ss, const Color &color, const kx_colorspace *ds,
                  const kx_color_params *params = nullptr, const kx_colorspace *proof = nullptr)
    {
        Color result(ds->n);
        kx_convert_color(ctx, params, proof, ds, result.data(), ss, color.data());
        return result;
    }

    /// A pixmap of h rows, as wide as the samples need.
    Ref<kx_pixmap> pixmap_of(kx_colorspace *cs, const Samples &samples, int alpha = 0, int h = 1,
                             kx_separations *seps = nullptr)
    {
        // A disabled spot takes no sample. With CMYK, two active spots and alpha, n is 7, so 14
        // samples in one row make a pixmap 2 wide. The count has to be a multiple of n * h,
        // because the division rounds down while the copy takes every sample.
        const int n = kx_colorspace_n(ctx, cs) + kx_count_active_separations(ctx, seps) + alpha;
        auto pix = own(kx_new_pixmap(ctx, cs, static_cast<int>(samples.size()) / n / h, h, seps, alpha));
        std::ranges::copy(samples, pix->samples);
        return pix;
    }

    Samples convert(const Ref<kx_pixmap> &pix, kx_colorspace *ds)
    {
        return samples_of(*own(kx_convert_pixmap(ctx, pix.get(), ds, nullptr, nullptr, nullptr, 1)));
    }

    Ref<kx_colorspace> indexed_space(kx_colorspace *base, const Samples &palette)
    {
        // The space takes the table over only once it exists. Until then the guard owns it, so
        // that a throw while the space is made does not leak it.
        auto lookup = kx::own(ctx, allocate<unsigned char>(ctx, palette.size()));
        std::ranges::copy(palette, lookup.get());
        // The number passed is the highest index, not the count: six samples over RGB are two
        // entries, so 1.
        auto cs =
            own(kx_new_indexed_colorspace(ctx, base, static_cast<int>(palette.size()) / base->n - 1, lookup.get()));
        (void)lookup.release();
        return cs;
    }

    /// A DeviceN space over CMYK in which every colorant prints as (0, 0.5, 1, 0).
    Ref<kx_colorspace> orange_inks(const std::vector<const char *> &names)
    {
        // Captures nothing, so that it converts to a plain function pointer; what it needs it
        // finds through its arguments.
        const auto tint = [](kx_context *ctx, const kx_colorspace *cs, const float *in, float *out) {
            float sum = 0;
            for (int i = 0; i < cs->n; ++i)
                sum += in[i];
            // The sum is not limited: two solid colorants give (0, 1, 2, 0), and keeping the
            // result in range is left to the code under test.
            const float inks[] = {0, sum / 2, sum, 0};
            kx_colorspace *base = cs->base(cs);
            // The output is in the base space when an engine is set, but in RGB without one, so
            // out receives four values or three.
            kx_convert_color(ctx, nullptr, nullptr, kx_get_cmm_engine(ctx) ? base : kx_device_rgb(ctx), out, base,
                             inks);
        };
        // The data pointer is the CMYK space handed over at creation, which is how the tint
        // function reaches it too.
        const auto base = [](const kx_colorspace *cs) { return static_cast<kx_colorspace *>(cs->data); };
        auto cs = own(kx_new_colorspace(ctx, "DeviceN", KX_COLORSPACE_SEPARATION, 0, static_cast<int>(names.size()),
                                        tint, nullptr, base, nullptr, nullptr, cmyk(), 0));
        for (int i = 0; i < cs->n; ++i)
            kx_colorspace_name_colorant(ctx, cs.get(), i, names[i]);
        return cs;
    }

    /// A set of spots that look like (255, 128, 0) in RGB and (0, 128, 255, 0) in CMYK.
    Ref<kx_separations> spots(const std::vector<const char *> &names)
    {
        auto seps = own(kx_new_separations(ctx, 1));
        for (const char *name : names) {
            // The first component sits in the lowest byte: 0xFF0080FF gives FF, 80, 00 for RGB,
            // and 0x00FF8000 gives 00, 80, FF, 00 for CMYK.
            kx_add_separation_equivalents(ctx, seps.get(), 0xFF0080FF, 0x00FF8000, name);
            // The spot just added is the last one, hence the count less one.
            kx_set_separation_behavior(ctx, seps.get(), kx_count_separations(ctx, seps.get()) - 1, KX_SEPARATION_SPOT);
        }
        return seps;
    }
};

} // namespace kx::test
