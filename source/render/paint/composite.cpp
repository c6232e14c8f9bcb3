/*
 * Combines pixmaps row by row where they overlap. Each public function first checks that the
 * layouts fit, then hands for_each_row, or its own loop over runs, a function for one row. Plain
 * compositing and interpolation use span functions picked once for the whole pixmap by format and
 * alpha, while merging, knocking out and fading have their loops here.
 */
#include "render/paint/composite.h"

#include "render/paint/span.h"

namespace kx {
namespace {

bool same_colors(const kx_pixmap &a, const kx_pixmap &b)
{
    return format_of(a).colors == format_of(b).colors;
}

void composite_rows(kx_pixmap &dest, const kx_pixmap &source, int alpha, kx_irect box, kx_overprint_mask overprint)
{
    const PixelFormat format = format_of(dest, overprint);
    // The choice depends on alpha and layout, not on single pixels, so once is enough. Null means
    // that there is nothing to paint with, and `dest` stays as it is.
    const kx_composite_span_fn paint = kx_pick_composite_span_fn(format, source.alpha, alpha);
    if (!paint || !same_colors(dest, source))
        return;

    const auto paint_row = [&](int width, uint8_t *to, const uint8_t *from) { paint(to, from, width, alpha, format); };
    for_each_row(box, paint_row, dest, source);
}

void merge_alpha_row(uint8_t *mask, const uint8_t *source, int width, int source_size, int alpha)
{
    const int weight = expand(alpha);
    for (int x = 0; x < width; ++x, source += source_size) {
        // The last component is the alpha of a pixel that has one, and the only byte of a
        // one-component source.
        const int coverage = source[source_size - 1];
        mask[x] = alpha == 255 ? over(coverage, coverage, mask[x]) : lerp(coverage, mask[x], scale(coverage, weight));
    }
}

// Unlike compositing, this lets a transparent source erase: where the shape is 255, the backdrop
// takes the source's bytes whatever its alpha. Either pixmap may lack alpha, so each has its own
// step.
void knock_out_row(uint8_t *backdrop, PixelFormat format, const uint8_t *source, bool source_alpha,
                   const uint8_t *shape, int width)
{
    const int colors = format.colors;
    for (int x = 0; x < width; ++x, backdrop += format.size(), source += colors + source_alpha) {
        const int share = shape[x];
        if (share == 0)
            continue;

        const auto mix = [share](int to, int from) {
            // At a share of 51, a source of 200 and a backdrop of 100 give 40 + 80 = 120.
            return static_cast<uint8_t>(mul255(share, to) + mul255(255 - share, from));
        };
        for (int i = 0; i < colors; ++i)
            backdrop[i] = mix(source[i], backdrop[i]);
        // A source without alpha counts as opaque. Alpha is mixed like the colours, so the result
        // stays premultiplied.
        if (format.alpha)
            backdrop[colors] = mix(source_alpha ? source[colors] : 255, backdrop[colors]);
    }
}

// A mask of 255 leaves the pixel alone and 0 replaces it entirely. `size` includes alpha, so that
// fades in step with the colours.
void fade_row(uint8_t *dest, const uint8_t *toward, const uint8_t *mask, int width, int size)
{
    for (int x = 0; x < width; ++x, dest += size) {
        const int weight = expand(mask[x]);
        // `toward` is indexed from its start instead of being advanced with `dest`, because it may
        // be null.
        for (int i = 0; i < size; ++i)
            dest[i] = lerp(dest[i], toward ? toward[x * size + i] : 0, weight);
    }
}

} // namespace
} // namespace kx

void kx_composite_pixmap(kx_pixmap &dest, const kx_pixmap &source, int alpha)
{
    kx::composite_rows(dest, source, alpha, kx_infinite_irect, 0);
}

void kx_composite_pixmap_in_box(kx_pixmap &dest, const kx_pixmap &source, int alpha, kx_irect box)
{
    kx::composite_rows(dest, source, alpha, box, 0);
}

void kx_composite_pixmap_runs(kx_pixmap &dest, const kx_pixmap &source, int alpha, std::span<const kx::ColumnRun> runs,
                              kx::FunctionRef<bool(kx_irect)> ready, int paper)
{
    const kx::PixelFormat format = kx::format_of(dest);
    const kx_composite_span_fn paint = kx_pick_composite_span_fn(format, source.alpha, alpha);
    const kx_paper_span_fn paint_on_paper = kx_pick_paper_span_fn(format, source.alpha, alpha);
    if (!paint || !kx::same_colors(dest, source))
        return;

    // Clipping to both pixmaps keeps the pointers below within their samples, however far the runs
    // reach.
    const kx_irect limit = kx::overlap(kx_infinite_irect, dest, source);
    // Rows count from the top of the source, as the runs do. With source.y at 10 and an overlap
    // from 12 on, the loop begins at row 2; it ends early if there are fewer runs than rows.
    const int rows = std::min(std::max(limit.y1 - source.y, 0), static_cast<int>(runs.size()));
    for (int row = std::max(limit.y0 - source.y, 0); row < rows; ++row) {
        const int y = source.y + row;
        const int x0 = std::max(runs[row].x0, limit.x0);
        const int x1 = std::min(runs[row].x1, limit.x1);
        // For an empty run `ready` is not called either, so nothing is prepared that will not be
        // painted.
        if (x0 >= x1)
            continue;
        uint8_t *to = kx::pixel_at(dest, x0, y);
        const uint8_t *from = kx::pixel_at(source, x0, y);
        // `ready` has to stand first: it also prepares `dest`, which && would skip if the paper
        // function were tested before it and were null.
        if (ready({x0, y, x1, y + 1}) && paint_on_paper)
            paint_on_paper(to, from, x1 - x0, paper);
        else
            paint(to, from, x1 - x0, alpha, format);
    }
}

bool kx_can_composite_over_paper(const kx_pixmap &dest, const kx_pixmap &source, int alpha)
{
    // Asks for the same function with the same arguments as kx_composite_pixmap_runs, so the two
    // agree on when paper can be used.
    return kx::same_colors(dest, source) && kx_pick_paper_span_fn(kx::format_of(dest), source.alpha, alpha);
}

void kx_composite_pixmap_overprint(kx_pixmap &dest, const kx_pixmap &source, kx_overprint_mask overprint)
{
    kx::composite_rows(dest, source, 255, kx_infinite_irect, overprint);
}

void kx_merge_pixmap_alpha(kx_pixmap &dest, const kx_pixmap &source, int alpha)
{
    if (alpha < 1 || dest.n != 1)
        return;

    const auto merge_row = [&](int width, uint8_t *mask, const uint8_t *from) {
        // Alphas above 255 count as 255, for which merge_alpha_row has a case of its own.
        kx::merge_alpha_row(mask, from, width, source.n, std::min(alpha, 255));
    };
    kx::for_each_row(kx_infinite_irect, merge_row, dest, source);
}

void kx_lerp_pixmap_through_mask(kx_pixmap &dest, const kx_pixmap &source, const kx_pixmap &mask)
{
    // One layout is passed for both pixmaps, so their alpha has to agree as well as their number
    // of components.
    if (dest.n != source.n || dest.alpha != source.alpha || mask.n != 1)
        return;

    const kx::PixelFormat format = kx::format_of(dest);
    const kx_lerp_span_fn lerp = kx_pick_lerp_span_fn(format);
    const auto lerp_row = [&](int width, uint8_t *to, const uint8_t *from, const uint8_t *coverage) {
        lerp(to, from, coverage, width, format);
    };
    kx::for_each_row(kx_infinite_irect, lerp_row, dest, source, mask);
}

void kx_fade_pixmap_through_mask(kx_pixmap &dest, const kx_pixmap *toward, const kx_pixmap &mask)
{
    if (mask.n != 1 || (toward && (toward->n != dest.n || toward->alpha != dest.alpha)))
        return;

    // The rows visited are those shared by all pixmaps passed, so `toward` also limits the area.
    // Without it, `dest` and `mask` alone decide.
    if (toward) {
        const auto fade = [&](int width, uint8_t *to, const uint8_t *from, const uint8_t *coverage) {
            kx::fade_row(to, from, coverage, width, dest.n);
        };
        kx::for_each_row(kx_infinite_irect, fade, dest, *toward, mask);
    } else {
        const auto fade = [&](int width, uint8_t *to, const uint8_t *coverage) {
            kx::fade_row(to, nullptr, coverage, width, dest.n);
        };
        kx::for_each_row(kx_infinite_irect, fade, dest, mask);
    }
}

void kx_knockout_pixmap(kx_pixmap &backdrop, const kx_pixmap &source, const kx_pixmap &shape)
{
    // Only the colours have to match; knock_out_row copes with alpha on either side.
    if (!kx::same_colors(backdrop, source) || shape.n != 1)
        return;

    const auto knock_out = [&](int width, uint8_t *to, const uint8_t *from, const uint8_t *coverage) {
        kx::knock_out_row(to, kx::format_of(backdrop), from, source.alpha, coverage, width);
    };
    kx::for_each_row(kx_infinite_irect, knock_out, backdrop, source, shape);
}
