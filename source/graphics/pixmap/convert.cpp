// Converting pixmaps between colour spaces.

#include "graphics/pixmap/convert.h"

#include "graphics/color/colorspace.h"
#include "graphics/color/conversion/color_memo.h"
#include "graphics/color/conversion/converter.h"
#include "graphics/color/icc/engine.h"
#include "graphics/color/icc/link.h"
#include "graphics/pixmap/device_loops.h"
#include "graphics/pixmap/pixel_loop.h"
#include "graphics/refs.h"
#include "runtime/ref.h"
#include "runtime/vector.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace {

using Color = std::array<float, KX_MAX_COLORS>;
using Palette = std::array<uint8_t, 256 * KX_MAX_COLORS>;

/// From this many pixels on, a source of one component is converted through a table of its 256 values.
constexpr size_t min_pixels_for_table = 1024;

/// A formula for kx::convert_pixels that converts each distinct colour once, by convert(dst_values, src_values).
template <class Convert>
class FloatFormula {
public:
    const int src_colorants;
    const int dst_colorants;
    static constexpr bool is_linear = false;

    // The colorant counts are declared first and thus initialised first, which matters because
    // is_lab_ is worked out from src_colorants.
    FloatFormula(kx_context *ctx, const kx_pixmap &dst, const kx_pixmap &src, Convert convert)
        : src_colorants{kx::colorants_of(src)}, dst_colorants{kx::colorants_of(dst)},
          is_lab_{src_colorants == 3 && kx_colorspace_is_lab(ctx, src.colorspace)}, convert_{convert}, table_{ctx}
    {
        // A single colorant has just 256 possible values, so the memo is sized for those. With
        // more colorants the number of pixels bounds how many distinct colours can turn up.
        const kx::ColorMemo::Shape shape{static_cast<size_t>(src_colorants), static_cast<size_t>(dst_colorants),
                                         src_colorants > 1 ? kx::pixel_count(src) : 256};
        // The memo works in the storage of table_, so the table must have its final size before
        // its address is taken.
        table_.resize(shape.table_size());
        memo_ = {shape, table_.data()};
    }

    void operator()(uint8_t *dst, const uint8_t *src)
    {
        // The lambda does the costly conversion and is meant for colours that the memo does not
        // hold yet.
        memo_.recall(src, dst, [&] {
            Color in{};
            Color out{};
            // Lab samples do not map evenly to 0..1 as other colours do, so they have their own
            // scaling.
            if (is_lab_)
                kx::lab_from_samples(src, in.data());
            else
                std::transform(src, src + src_colorants, in.begin(), kx::unit_from_sample);
            convert_(out.data(), in.data());
            // Results outside 0..1 are limited and the rest truncated, so 0.5 becomes 127.
            std::transform(out.begin(), out.begin() + dst_colorants, dst, kx::sample_from_unit);
        });
    }

private:
    bool is_lab_;
    Convert convert_;
    kx::Vector<uint8_t> table_;
    kx::ColorMemo memo_;
};

// Serves a target without a colour space, which is required to have 0 colorants. Colours and spots
// of the source are ignored.
void extract_alpha(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src, const kx_colorspace *,
                   const kx_default_colorspaces *, const kx_color_params *, int)
{
    kx::require_pixel_layouts(ctx, *dst, 0, *src, kx::colorants_of(*src), false);
    if (!dst->alpha)
        return;
    const int to = dst->n - 1;
    const int from = src->n - 1;
    const bool has_alpha = src->alpha;
    // The alpha is the last component of a pixel. A source without one counts as opaque.
    kx::for_each_pixel(*dst, *src, [=](uint8_t *d, const uint8_t *s) { d[to] = has_alpha ? s[from] : 255; });
}

// Converts colour by colour through a ColorConverter. The proof and the default spaces play no
// part on this route.
void through_slots(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src, const kx_colorspace *,
                   const kx_default_colorspaces *, const kx_color_params *params, int copy_spots)
{
    if (dst->colorspace == src->colorspace) {
        kx::copy_colorants(ctx, *dst, *src, copy_spots);
        return;
    }
    kx::ColorConverter converter{ctx, dst->colorspace, src->colorspace, nullptr, params};
    // The formula stores what it is given by value, so the reference wrapper makes it use this
    // converter instead of a copy.
    kx::convert_pixels(ctx, *dst, *src, copy_spots, FloatFormula{ctx, *dst, *src, std::ref(converter)});
}

// Swaps a device space for the default set in its place. Spaces are compared by pointer, so
// another gray space, say, passes through unchanged.
const kx_colorspace *apply_defaults(kx_context *ctx, const kx_colorspace *cs, const kx_default_colorspaces *defaults)
{
    if (cs == kx_device_gray(ctx))
        return kx_default_gray(ctx, defaults);
    if (cs == kx_device_rgb(ctx))
        return kx_default_rgb(ctx, defaults);
    if (cs == kx_device_cmyk(ctx))
        return kx_default_cmyk(ctx, defaults);
    return cs;
}

// Tries the special cases first: gray printed with black ink, neutral gray to RGB, and a link that
// changes nothing. What is left goes to the colour engine.
void through_link(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src, const kx_colorspace *proof,
                  const kx_default_colorspaces *defaults, const kx_color_params *params, int copy_spots)
{
    // This test takes the source's own space, whereas the neutral test below takes the one after
    // the defaults are applied, so the order of the steps matters.
    if (kx::prints_with_black_ink(ctx, dst->colorspace, src->colorspace)) {
        kx::device_loop(kx::ColorRoute::gray_to_cmyk)(ctx, dst, src, proof, defaults, params, copy_spots);
        return;
    }

    const kx_colorspace *ss = apply_defaults(ctx, src->colorspace, defaults);
    if (kx::is_neutral_rgb(ctx, dst->colorspace, ss, proof)) {
        kx::device_loop(kx::ColorRoute::gray_to_rgb)(ctx, dst, src, proof, defaults, params, copy_spots);
        return;
    }

    // The numbers of extra components on both sides are part of the link's format, so a link fits
    // one layout of pixels.
    const kx::LinkFormat format{1, src->s + src->alpha, dst->s + dst->alpha, copy_spots != 0};
    const kx::Ref link{ctx, kx_icc_link_for_pair(ctx, dst->colorspace, ss, proof, params, format)};
    // The colours would come out as they went in, so copying them takes the place of the engine.
    if (link->is_identity) {
        kx::require_alpha_kept(ctx, *dst, *src);
        kx::copy_colorants(ctx, *dst, *src, copy_spots);
    } else {
        kx::call_color_engine(ctx, &kx_cmm_engine::transform_pixmap, link.get(), dst, src);
    }
}

// Works in two stages, from the source to the profiled base of its space in a temporary pixmap,
// and from there through through_link to dst.
void through_base(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src, const kx_colorspace *proof,
                  const kx_default_colorspaces *defaults, const kx_color_params *params, int copy_spots)
{
    const kx_colorspace *base = kx::find_profiled_space(kx_colorspace_base(ctx, src->colorspace));
    if (!base)
        kx_throw(ctx, KX_ERROR_GENERIC, "Final color space should be icc or pdf-cal or lab");

    // The temporary pixmap has the source's box, separations and alpha, so that the second stage
    // finds what the first was given.
    const kx::Ref staged{ctx, kx_new_pixmap_with_bbox(ctx, const_cast<kx_colorspace *>(base),
                                                      kx_pixmap_bbox_no_ctx(src), src->seps, src->alpha)};
    const auto to_base = [&](float *out, const float *in) { kx::convert_to_base(ctx, base, out, src->colorspace, in); };
    // Spots are carried along here whatever the caller chose, and copy_spots takes effect in the
    // second stage.
    kx::convert_pixels(ctx, *staged, *src, true, FloatFormula{ctx, *staged, *src, to_base});
    through_link(ctx, dst, staged.get(), proof, defaults, params, copy_spots);
}

template <size_t n>
void look_up_pixels(const kx_pixmap &dst, const kx_pixmap &src, const uint8_t *palette)
{
    // A size fixed at compile time lets the copy below shrink to a plain load and store. An n of 0
    // stands for a size read from the pixmap.
    const size_t size = n > 0 ? n : dst.n;
    kx::for_each_pixel(dst, src,
                       [=](uint8_t *to, const uint8_t *from) { std::memcpy(to, palette + *from * size, size); });
}

/// Pixels of three bytes are written four at a time, from a palette widened to match, each store spilling into the
/// next pixel, which its own store then overwrites; the last pixel of a run is copied on its own.
void look_up_three_byte_pixels(const kx_pixmap &dst, const kx_pixmap &src, const uint8_t *palette)
{
    std::array<uint8_t, 256 * 4> widened{};
    for (size_t index = 0; index < 256; ++index)
        std::memcpy(&widened[index * 4], palette + index * 3, 3);
    const size_t src_n = src.n;
    const auto put = [&](uint8_t *to, uint8_t index) { std::memcpy(to, &widened[size_t{index} * 4], 4); };
    kx::for_each_run(dst, src, [&](uint8_t *to, const uint8_t *from, size_t count) {
        // The test is > 4 and not >= 4 because the fourth store reaches byte 12, the first byte of
        // a fifth pixel. With 5 pixels left, one round runs and the last pixel is copied by its
        // exact size.
        for (; count > 4; count -= 4, to += 12, from += 4 * src_n) {
            put(to, from[0]);
            put(to + 3, from[src_n]);
            put(to + 6, from[2 * src_n]);
            put(to + 9, from[3 * src_n]);
        }
        for (; count > 1; --count, to += 3, from += src_n)
            put(to, *from);
        if (count == 1)
            std::memcpy(to, palette + size_t{*from} * 3, 3);
    });
}

/// Fills dst with the pixels of a palette of 256 that the first samples of src select.
void apply_palette(const kx_pixmap &dst, const kx_pixmap &src, const uint8_t *palette)
{
    constexpr std::array by_size{look_up_pixels<0>, look_up_pixels<1>, look_up_pixels<2>, look_up_three_byte_pixels,
                                 look_up_pixels<4>};
    // The index is the size of a pixel. Sizes of 5 and more have no slot and share the general
    // version in slot 0.
    by_size[dst.n < by_size.size() ? dst.n : 0](dst, src, palette);
}

/// One row of 256 pixels like those of `model`, over the given samples.
kx_pixmap palette_view(const kx_pixmap &model, uint8_t *samples)
{
    // Starts from an empty view to take over the colour space and component layout, then replaces
    // the geometry. The samples stay the caller's and must hold 256 * n bytes, as the row has no
    // padding.
    kx_pixmap view = kx::view_of(model, kx_empty_irect);
    view.w = 256;
    view.h = 1;
    view.stride = view.w * view.n;
    view.samples = samples;
    return view;
}

bool is_worth_a_table(const kx_pixmap &dst, const kx_pixmap &src)
{
    // A table is indexed by one byte, so that byte has to decide the whole result. Spots or an
    // alpha on either side would rule that out.
    const bool only_colorants = src.n == kx::colorants_of(src) && dst.n == kx::colorants_of(dst);
    return only_colorants && src.n == 1 && dst.colorspace != src.colorspace &&
           kx::pixel_count(src) >= min_pixels_for_table;
}

/// Wraps a converter with what the sources of one colorant need.
template <kx_pixmap_converter convert>
void convert_by(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src, const kx_colorspace *proof,
                const kx_default_colorspaces *defaults, const kx_color_params *params, int copy_spots)
{
    // Checked ahead of the branches, so that each of them can rely on the component counts.
    kx::require_pixel_layouts(ctx, *dst, kx::colorants_of(*dst), *src, kx::colorants_of(*src), false);
    if (is_worth_a_table(*dst, *src)) {
        // The values 0 to 255 are laid out as a pixmap of one row and converted like any other
        // source. The result is the palette, so 1,000,000 pixels cost 256 conversions and a lookup
        // each.
        kx::SampleTable samples = kx::tabulate([](int sample) { return sample; });
        Palette palette;
        const kx_pixmap ramp = palette_view(*src, samples.data());
        kx_pixmap converted = palette_view(*dst, palette.data());
        convert(ctx, &converted, &ramp, proof, defaults, params, copy_spots);
        apply_palette(*dst, *src, palette.data());
    } else if (src->alpha && kx_colorspace_is_indexed(ctx, src->colorspace) && dst->colorspace != src->colorspace) {
        // Indices, unlike colours, are not multiplied by their alpha.
        const kx::Ref colors{ctx, kx_expand_indexed_pixmap(ctx, src, 1)};
        // The expanded pixmap has a different colour space, so the route is chosen again for it
        // instead of going on with `convert`.
        kx_lookup_pixmap_converter(ctx, dst->colorspace, colors->colorspace)(ctx, dst, colors.get(), proof, defaults,
                                                                             params, copy_spots);
    } else {
        convert(ctx, dst, src, proof, defaults, params, copy_spots);
    }
}

/// The colours of all 256 indices; those above the highest repeat it.
void fill_palette(Palette &palette, const uint8_t *lookup, int high, int n)
{
    // Filling the entries above `high` spares the later lookups a range check. With high = 15 and
    // n = 3, index 200 gets bytes 45 to 47, the colour of index 15.
    for (int index = 0; index < 256; ++index)
        std::copy_n(lookup + std::min(index, high) * n, n, palette.begin() + index * n);
}

void expand_with_extras(const kx_pixmap &dst, const kx_pixmap &src, const Palette &palette)
{
    const int colorants = kx::colorants_of(dst);
    const int spots = std::min(dst.s, src.s);
    kx::for_each_pixel(dst, src, [&](uint8_t *to, const uint8_t *from) {
        // Unless both sides have an alpha, the colours are taken as opaque and stay unmultiplied.
        const int alpha = dst.alpha && src.alpha ? from[src.n - 1] : 255;
        // Stretches 0..255 to 0..256, so that the shift by 8 leaves a colour unchanged at full
        // alpha. An alpha of 128 gives 129 and takes 200 to (25800 + 128) >> 8 = 101.
        const int factor = alpha + (alpha >> 7);
        for (int k = 0; k < colorants; ++k)
            to[k] = static_cast<uint8_t>((factor * palette[*from * colorants + k] + 128) >> 8);
        // The source's spots follow its index, the target's follow its colorants. Spots that the
        // source lacks are set to 0.
        std::fill(std::copy_n(from + 1, spots, to + colorants), to + colorants + dst.s, 0);
        if (dst.alpha)
            to[dst.n - 1] = static_cast<uint8_t>(alpha);
    });
}

} // namespace

// Three of the routes are wrapped in convert_by, which adds the palette and the handling of
// indexed sources. The others get their device loop directly.
kx_pixmap_converter *kx_lookup_pixmap_converter(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss)
{
    if (!ds)
        return extract_alpha;
    switch (const kx::ColorRoute route = kx::choose_color_route(ctx, ds, ss)) {
    case kx::ColorRoute::link:
        return convert_by<through_link>;
    case kx::ColorRoute::base_to_link:
        return convert_by<through_base>;
    case kx::ColorRoute::slots:
        return convert_by<through_slots>;
    default:
        return kx::device_loop(route);
    }
}

kx_pixmap *kx_convert_pixmap(kx_context *ctx, const kx_pixmap *pix, kx_colorspace *ds, const kx_colorspace *proof,
                             const kx_default_colorspaces *defaults, const kx_color_params *params, int keep_alpha)
{
    // With neither colours nor alpha the result would have no components.
    if (!ds && !keep_alpha)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot both throw away and keep alpha");

    // Separations go when the colour space goes, and keep_alpha does not invent an alpha that the
    // source lacks. The Ref drops the new pixmap if the conversion fails.
    kx::Ref converted{ctx, kx_new_pixmap(ctx, ds, pix->w, pix->h, ds ? pix->seps : nullptr, keep_alpha && pix->alpha)};
    converted->x = pix->x;
    converted->y = pix->y;
    kx_set_pixmap_resolution(ctx, converted.get(), pix->xres, pix->yres);
    kx::set_interpolate(*converted, pix->flags & KX_PIXMAP_FLAG_INTERPOLATE);
    kx_lookup_pixmap_converter(ctx, ds, pix->colorspace)(ctx, converted.get(), pix, proof, defaults, params, 1);
    return converted.release();
}

kx_pixmap *kx_expand_indexed_pixmap(kx_context *ctx, const kx_pixmap *src, int alpha)
{
    int high;
    const uint8_t *lookup = kx_indexed_colorspace_palette(ctx, src->colorspace, &high);
    kx_colorspace *base = kx_colorspace_base(ctx, src->colorspace);
    Palette palette;
    fill_palette(palette, lookup, high, base->n);

    kx::Ref dst{ctx, kx_new_pixmap_with_bbox(ctx, base, kx_pixmap_bbox_no_ctx(src), src->seps, alpha)};
    // Ensures that the source has one colorant, the index, since the lookups below take the first
    // sample of a pixel as such.
    kx::require_pixel_layouts(ctx, *dst, base->n, *src, 1, false);
    kx::set_interpolate(*dst, src->flags & KX_PIXMAP_FLAG_INTERPOLATE);
    // With neither spots nor alpha in the target, a pixel is exactly a palette entry and can be
    // copied whole.
    if (dst->n == base->n)
        apply_palette(*dst, *src, palette.data());
    else
        expand_with_extras(*dst, *src, palette);
    return dst.release();
}

bool kx::convert_pixmap_in_place(kx_context *ctx, kx_pixmap &pix, kx_colorspace *ds, const kx_colorspace *proof,
                                 const kx_default_colorspaces *defaults, const kx_color_params *params)
{
    // Converting in place changes the samples for everyone who sees them, so there may be no other
    // reference, no underlying pixmap and no samples owned elsewhere.
    const bool is_sole_owner =
        read_count(ctx, pix.storable.refs) == 1 && !pix.underlying && (pix.flags & KX_PIXMAP_FLAG_FREE_SAMPLES);
    // The equal number of colorants keeps the pixels the same size, so a result fits where its
    // source was. A refusal changes nothing, and the caller has to convert by other means.
    if (!ds || !pix.colorspace || !is_sole_owner || pix.s != 0 || pix.seps ||
        kx_colorspace_n(ctx, ds) != colorants_of(pix) ||
        choose_color_route(ctx, ds, pix.colorspace) != ColorRoute::link)
        return false;

    // The target covers the same samples under the new space, while `pix` still names the old one
    // for the converter to read.
    kx_pixmap target = view_of(pix, kx_pixmap_bbox_no_ctx(&pix));
    target.colorspace = ds;
    convert_by<through_link>(ctx, &target, &pix, proof, defaults, params, 1);
    // Done after the conversion, which takes the source space from `pix`.
    replace_ref(ctx, pix.colorspace, kx_keep_colorspace(ctx, ds));
    return true;
}

namespace {

/// The columns among `from` to `to` of row `y` that hold a sample other than zero, as a half-open range; empty if
/// there are none.
std::pair<int, int> drawn_columns(const kx_pixmap &pix, int y, std::pair<int, int> columns)
{
    // Columns come in device coordinates. They are cut to the pixmap and made relative to its left
    // edge.
    const int x0 = std::max(columns.first, pix.x) - pix.x;
    const int x1 = std::min(columns.second, pix.x + pix.w) - pix.x;
    if (x0 >= x1)
        return {0, 0};
    const uint8_t *row = pix.samples + static_cast<size_t>(y - pix.y) * pix.stride;
    const uint8_t *begin = row + static_cast<size_t>(x0) * pix.n;
    const uint8_t *end = row + static_cast<size_t>(x1) * pix.n;
    const auto is_drawn = [](uint8_t sample) { return sample != 0; };
    const uint8_t *first = std::find_if(begin, end, is_drawn);
    if (first == end)
        return {0, 0};
    // Searching backwards from the end must succeed, because `first` itself is drawn. base() then
    // points just past the last drawn sample.
    const uint8_t *last =
        std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), is_drawn).base();
    // Widens the samples to whole pixels. With n = 4 and samples 5 to 10 drawn, the pixels are 5 /
    // 4 = 1 up to 10 / 4 + 1 = 3, the last one excluded.
    return {pix.x + static_cast<int>((first - row) / pix.n), pix.x + static_cast<int>((last - 1 - row) / pix.n + 1)};
}

/// The end of the run of rows after `y` that hold nothing.
int end_of_clear_rows(const kx_pixmap &pix, kx::ColumnsOfRow columns, int y)
{
    const int bottom = pix.y + pix.h;
    // Row `y` is known to be clear, so the result lies at least one row further on.
    int end = y + 1;
    for (; end < bottom; ++end) {
        const auto [x0, x1] = drawn_columns(pix, end, columns(end));
        if (x0 != x1)
            break;
    }
    return end;
}

/// The band that begins at row `y`, whose drawn columns `drawn` lie among the columns `given` for it: the rows below
/// join it while they hold something and the union of the drawn columns lies among the columns given for each row.
kx_irect drawn_band_from(const kx_pixmap &pix, kx::ColumnsOfRow columns, int y, std::pair<int, int> given,
                         std::pair<int, int> drawn)
{
    const int bottom = pix.y + pix.h;
    auto [x0, x1] = drawn;
    int end = y + 1;
    for (; end < bottom; ++end) {
        const std::pair<int, int> next_given = columns(end);
        const auto [left, right] = drawn_columns(pix, end, next_given);
        // A band is a rectangle, so its columns must be allowed in each of its rows, and the
        // limits narrow to what the rows have in common. If the first row is given 0 to 10 and
        // draws 2 to 4, a row given 3 to 10 cannot join, as column 2 is outside its limits.
        const int from = std::max(given.first, next_given.first);
        const int to = std::min(given.second, next_given.second);
        if (left == right || std::min(x0, left) < from || std::max(x1, right) > to)
            break;
        given = {from, to};
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);
    }
    return {x0, y, x1, end};
}

/// Calls convert(band) for each run of rows that all hold something, across the union of their drawn columns as long
/// as that lies among the columns given for each of them, and skip(y0, y1) for each run of rows that hold nothing.
template <class Convert, class Skip>
void for_each_drawn_band(const kx_pixmap &pix, kx::ColumnsOfRow columns, Convert convert, Skip skip)
{
    for (int y = pix.y; y < pix.y + pix.h;) {
        // The row that ended the previous run is asked about a second time here, so `columns`
        // should give the same answer for the same row.
        const std::pair<int, int> given = columns(y);
        const std::pair<int, int> drawn = drawn_columns(pix, y, given);
        if (drawn.first == drawn.second) {
            const int end = end_of_clear_rows(pix, columns, y);
            skip(y, end);
            y = end;
        } else {
            const kx_irect band = drawn_band_from(pix, columns, y, given, drawn);
            convert(band);
            // The band has at least its first row, so each turn moves on and the loop ends.
            y = band.y1;
        }
    }
}

} // namespace

// Converts what is drawn and then gives the whole pixmap the new space. `columns` must therefore
// cover the drawn pixels of each row, as those outside keep their old samples under the new space.
bool kx::convert_drawn_pixels_in_place(kx_context *ctx, kx_pixmap &pix, kx_colorspace *ds,
                                       const kx_default_colorspaces *defaults, ColumnsOfRow columns)
{
    // An alpha is required because a pixel of zeros is then transparent and means the same in
    // either space, which is what allows it to be skipped.
    if (!ds || !pix.colorspace || !pix.alpha || pix.s != 0 || pix.seps ||
        kx_colorspace_n(ctx, ds) != colorants_of(pix) ||
        choose_color_route(ctx, ds, pix.colorspace) != ColorRoute::link)
        return false;
    for_each_drawn_band(
        pix, columns,
        [&](kx_irect band) {
            // Both views cover the same samples and differ in their colour space.
            kx_pixmap target = view_of(pix, band);
            target.colorspace = ds;
            const kx_pixmap source = view_of(pix, band);
            convert_by<through_link>(ctx, &target, &source, nullptr, defaults, nullptr, 1);
        },
        [](int, int) {});
    // Waits until the bands are done, as each source view takes its space from `pix`.
    replace_ref(ctx, pix.colorspace, kx_keep_colorspace(ctx, ds));
    return true;
}

kx_pixmap *kx::convert_drawn_pixels(kx_context *ctx, const kx_pixmap &pix, kx_colorspace *ds,
                                    const kx_default_colorspaces *defaults)
{
    // Without an alpha, zeros may be a real colour such as black, so no pixel can be skipped. With
    // no target space only the alpha is extracted, which the general function does.
    if (!pix.alpha || !ds)
        return kx_convert_pixmap(ctx, &pix, ds, nullptr, defaults, nullptr, 1);

    Ref converted{ctx, kx_new_pixmap(ctx, ds, pix.w, pix.h, pix.seps, 1)};
    converted->x = pix.x;
    converted->y = pix.y;
    kx_set_pixmap_resolution(ctx, converted.get(), pix.xres, pix.yres);
    set_interpolate(*converted, pix.flags & KX_PIXMAP_FLAG_INTERPOLATE);
    // The spaces are the same for each band, so one lookup serves them all.
    kx_pixmap_converter *convert = kx_lookup_pixmap_converter(ctx, ds, pix.colorspace);
    kx_pixmap &to = *converted;
    // Sets a rectangle of the result to transparent. An empty range of columns or rows does
    // nothing.
    const auto clear = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1 && x0 < x1; ++y)
            std::memset(pixel_at(to, x0, y), 0, static_cast<size_t>(x1 - x0) * to.n);
    };
    // The limits are the same for each row, so a band ends only at a clear row or at the bottom.
    const auto whole_rows = [&](int) { return std::pair{pix.x, pix.x + pix.w}; };
    for_each_drawn_band(
        pix, whole_rows,
        [&](kx_irect band) {
            // Fills in what the band leaves out of its rows. In a pixmap from 0 to 100 with a band
            // from 20 to 60, columns 0 to 20 and 60 to 100 are cleared.
            clear(to.x, band.y0, band.x0, band.y1);
            clear(band.x1, band.y0, to.x + to.w, band.y1);
            kx_pixmap target = view_of(to, band);
            const kx_pixmap source = view_of(pix, band);
            convert(ctx, &target, &source, nullptr, defaults, nullptr, 1);
        },
        [&](int y0, int y1) { clear(to.x, y0, to.x + to.w, y1); });
    return converted.release();
}
