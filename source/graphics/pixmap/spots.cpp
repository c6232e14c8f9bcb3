// Copying pixels between pixmaps whose spot colours differ.

#include "graphics/color/colorspace.h"
#include "graphics/color/conversion/converter.h"
#include "graphics/color/separations.h"
#include "graphics/pixmap/device_loops.h"
#include "graphics/pixmap/rows.h"
#include "graphics/refs.h"
#include "support/checked.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

namespace {

using Color = std::array<float, KX_MAX_COLORS>;
using ColorantSet = std::bitset<KX_MAX_COLORS>;
using SeparationSet = std::bitset<KX_MAX_SEPARATIONS>;

/// Where a pixel holds a separation; -1 when it does not.
int component_of(const kx_pixmap &pix, int separation)
{
    // Needs pix.seps to be set. A position at or past pix.s counts as absent too, so the result
    // never points beyond the stored spots: with 4 colorants and 2 spots, positions 0 and 1 give
    // components 4 and 5, and position 2 gives -1.
    const int position = kx::spot_position(*pix.seps, separation);
    return position >= 0 && position < pix.s ? kx::colorants_of(pix) + position : -1;
}

// Limits before the cast, because turning an out-of-range float into a byte is undefined. The cast
// drops the fraction, so 127.9 becomes 127.
uint8_t limit_sample(float value, int limit)
{
    return static_cast<uint8_t>(kx::clamp(value, 0, static_cast<float>(limit)));
}

/// One copy between two views of the same area.
struct AreaCopy {
    kx_context *ctx;
    // Both views must have the same size, since the loops below step through them pixel by pixel
    // in pairs.
    kx_pixmap dst;
    kx_pixmap src;
    const kx_color_params *params;
    const kx_colorspace *proof;

    // Alpha is the last component. A source without it counts as opaque, which makes 255 the limit
    // for its colorants.
    int alpha_of(const uint8_t *src_pixel) const { return src.alpha ? src_pixel[src.n - 1] : 255; }
    bool is_subtractive(const kx_pixmap &pix) const { return kx_colorspace_is_subtractive(ctx, pix.colorspace); }

    void copy_component(int to, int count, int from) const
    {
        kx::for_each_pixel(dst, src, [=](uint8_t *d, const uint8_t *s) { std::fill_n(d + to, count, s[from]); });
    }

    /// Adds to each colorant its factor times the amount of ink in a source component.
    void add_ink(int component, bool is_inverted, const Color &factors) const
    {
        const int colorants = kx::colorants_of(dst);
        kx::for_each_pixel(dst, src, [&](uint8_t *d, const uint8_t *s) {
            const int ink = is_inverted ? 255 - s[component] : s[component];
            // Colorants are premultiplied, so no sum may exceed the pixel's alpha. Ink 100 with
            // factor -0.5 takes a colorant from 200 to 150; ink 0 leaves the pixel as it is.
            for (int k = 0; ink != 0 && k < colorants; ++k)
                d[k] = limit_sample(static_cast<float>(ink) * factors[k] + d[k], alpha_of(s));
        });
    }

    // A Separation or DeviceN source

    void start_blank()
    {
        if (!dst.alpha) {
            kx_clear_pixmap(ctx, &dst);
            return;
        }
        // White is no ink in a subtractive space and full light in others, which premultiplied
        // equals the alpha. An additive pixel of alpha 128 thus starts with colorants 128, spots 0
        // and alpha 128.
        const int white_colorants = is_subtractive(dst) ? 0 : kx::colorants_of(dst);
        kx::for_each_pixel(dst, src, [&](uint8_t *d, const uint8_t *s) {
            std::fill_n(d, dst.n, 0);
            d[dst.n - 1] = static_cast<uint8_t>(alpha_of(s));
            std::fill_n(d, white_colorants, d[dst.n - 1]);
        });
    }

    /// Answers false when the colorant has no place in the destination and needs converting.
    bool copy_by_name(int colorant, const char *name) const
    {
        if (!name)
            return false;
        // "None" leaves no mark. Answering true keeps it from being converted later.
        if (std::strcmp(name, "None") == 0)
            return true;
        if (std::strcmp(name, "All") == 0) {
            // "All" goes to the colorants and the spots alike, stopping short of alpha.
            copy_component(0, dst.n - dst.alpha, colorant);
            return true;
        }

        // A colorant of the destination's colorspace wins over a spot of the same name.
        int component = kx::find_colorant(dst.colorspace, name);
        if (const int separation = kx::find_separation(dst.seps, name); component < 0 && separation >= 0) {
            // The ink of a disabled separation is dropped: it counts as placed, so it is not
            // converted either.
            if (kx_separation_current_behavior(ctx, dst.seps, separation) == KX_SEPARATION_DISABLED)
                return true;
            component = component_of(dst, separation);
        }
        if (component >= 0)
            copy_component(component, 1, colorant);
        return component >= 0;
    }

    // Converts each left-over colorant just once, at full strength, and lets add_ink scale the
    // result for each pixel. With a factor of 0.5, ink 200 adds 100. This relies on start_blank
    // having set the colorants to 0.
    void add_colorants_as_inks(kx::ColorConverter &convert, const ColorantSet &left_over) const
    {
        for (int i = 0; i < kx::colorants_of(src); ++i) {
            if (!left_over[i])
                continue;
            Color solid{};
            Color factors{};
            solid[i] = 1;
            convert(factors.data(), solid.data());
            add_ink(i, false, factors);
        }
    }

    // Converts the left-over colorants of a pixel as one colour and overwrites the destination's
    // colorants, leaving its spots alone. A sample of 64 at alpha 128 goes in as 0.5; a result of
    // 0.25 is written as 32.
    void convert_colorants_together(kx::ColorConverter &convert, const ColorantSet &left_over) const
    {
        // Only the first element is -1, the rest are 0. That is enough to differ from any real
        // input, so the first pixel is always converted.
        Color last_in{-1};
        Color out{};
        kx::for_each_pixel(dst, src, [&](uint8_t *d, const uint8_t *s) {
            const int alpha = alpha_of(s);
            Color in{};
            // Dividing by alpha undoes the premultiplication; at alpha 0 the input stays all zero
            // and nothing is divided. Colorants already placed by name go in as 0 so that they do
            // not count twice.
            for (int i = 0; alpha != 0 && i < kx::colorants_of(src); ++i)
                in[i] = left_over[i] ? s[i] / static_cast<float>(alpha) : 0;
            // Neighbouring pixels of equal colour share one conversion.
            if (in != last_in)
                convert(out.data(), in.data());
            last_in = in;
            for (int k = 0; k < kx::colorants_of(dst); ++k)
                d[k] = limit_sample(out[k] * static_cast<float>(alpha), alpha);
        });
    }

    void copy_named_colorants()
    {
        // Has to come first: the steps after it write only some components or add to what is
        // there.
        start_blank();
        kx::ColorConverter convert{ctx, dst.colorspace, src.colorspace, proof, params};
        ColorantSet left_over;
        for (int i = 0; i < kx::colorants_of(src); ++i)
            left_over[i] = !copy_by_name(i, src.colorspace->colorant[i]);
        if (is_subtractive(dst))
            add_colorants_as_inks(convert, left_over);
        else if (left_over.any())
            convert_colorants_together(convert, left_over);
    }

    // The spots of any other source

    /// The first spot of the source with that name that is still free, or -1.
    int find_partner(const char *name, const SeparationSet &paired) const
    {
        // Skipping paired spots lets duplicates match in order: two source spots of one name can
        // fill two destination spots of that name, one each.
        for (int i = 0; name && i < kx_count_separations(ctx, src.seps); ++i) {
            const char *candidate = kx_separation_name(ctx, src.seps, i);
            if (!paired[i] && component_of(src, i) >= 0 && candidate && std::strcmp(candidate, name) == 0)
                return i;
        }
        return -1;
    }

    /// Returns the source's separations that found a place.
    SeparationSet copy_shared_spots() const
    {
        // Clears the spots first, since those that find no partner are not written below and would
        // keep their old samples.
        if (dst.s > 0)
            kx::for_each_pixel(dst, [&](uint8_t *d) { std::fill_n(d + kx::colorants_of(dst), dst.s, 0); });
        SeparationSet paired;
        for (int i = 0; i < kx_count_separations(ctx, dst.seps); ++i) {
            const int component = component_of(dst, i);
            // A destination separation without a stored component takes no partner, so the source
            // spot stays unpaired and can still be folded into the colorants.
            const int partner = component >= 0 ? find_partner(kx_separation_name(ctx, dst.seps, i), paired) : -1;
            if (partner >= 0) {
                paired[partner] = true;
                copy_component(component, 1, component_of(src, partner));
            }
        }
        return paired;
    }

    void fold_spot(int separation) const
    {
        Color factors{};
        kx_separation_equivalent(ctx, src.seps, separation, params, dst.colorspace, proof, factors.data());
        // Turns the light a full spot leaves into the light it takes away. If it leaves 0.25 of a
        // colorant, the factor is -0.75 and ink 100 lowers that colorant by 75.
        if (!is_subtractive(dst))
            std::ranges::transform(factors, factors.begin(), [](float light) { return light - 1; });
        add_ink(component_of(src, separation), !is_subtractive(src), factors);
    }

    // The destination's colorants must be in place before this runs, because folding adds to them.
    // Without a destination colorspace there is nothing to fold into, and unpaired spots are
    // dropped.
    void copy_or_fold_spots() const
    {
        const SeparationSet paired = copy_shared_spots();
        for (int i = 0; dst.colorspace && i < kx_count_separations(ctx, src.seps); ++i) {
            if (!paired[i] && component_of(src, i) >= 0)
                fold_spot(i);
        }
    }
};

} // namespace

kx_pixmap *kx_copy_pixmap_area_converting_seps(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src,
                                               const kx_color_params *params, const kx_colorspace *proof,
                                               const kx_default_colorspaces *defaults)
{
    // Proofing through the source's own space is treated as no proofing, which leaves the direct
    // copy below open.
    if (proof == src->colorspace)
        proof = nullptr;
    // Each pixmap is cut to the other's box, so both views cover the same overlap.
    AreaCopy copy{ctx, kx::view_of(*dst, kx_pixmap_bbox_no_ctx(src)), kx::view_of(*src, kx_pixmap_bbox_no_ctx(dst)),
                  params, proof};
    if (kx::pixel_count(copy.dst) == 0)
        return dst;

    // Tested before DeviceN, so a DeviceN source going to its own colorspace is copied directly
    // and not matched by name.
    if (dst->colorspace == src->colorspace && !proof) {
        kx::copy_colorants(ctx, copy.dst, copy.src, false);
        copy.copy_or_fold_spots();
    } else if (kx_colorspace_is_device_n(ctx, src->colorspace)) {
        copy.copy_named_colorants();
    } else {
        kx_lookup_pixmap_converter(ctx, dst->colorspace, src->colorspace)(ctx, &copy.dst, &copy.src, proof, defaults,
                                                                          nullptr, 0);
        // Comes after the conversion, which writes the colorants that the folded spots are added
        // to.
        copy.copy_or_fold_spots();
    }
    return dst;
}

kx_pixmap *kx_clone_pixmap_area_with_different_seps(kx_context *ctx, const kx_pixmap *src, const kx_irect *box,
                                                    kx_colorspace *ds, kx_separations *dseps,
                                                    const kx_color_params *params,
                                                    const kx_default_colorspaces *defaults)
{
    const kx_irect area = box ? *box : kx_pixmap_bbox_no_ctx(src);
    kx::Ref clone{ctx, kx_new_pixmap_with_bbox(ctx, ds, area, dseps, src->alpha)};
    kx::set_interpolate(*clone, src->flags & KX_PIXMAP_FLAG_INTERPOLATE);
    // The copy touches only the overlap, so the clone is cleared first if the area reaches outside
    // the source. For a box of 100 by 100 with 80 columns inside, 8000 differs from 10000.
    if (kx::pixel_count(kx::view_of(*src, area)) != kx::pixel_count(*clone))
        kx_clear_pixmap(ctx, clone.get());
    kx_copy_pixmap_area_converting_seps(ctx, clone.get(), src, params, nullptr, defaults);
    return clone.release();
}
