/*
 * Paints a glyph, held as runs or as a pixmap, in a colour or as bare coverage. The glyph is first
 * clipped to the scissor and the destination, which leaves a Window that is never empty. The loops
 * over runs and over pixmap rows are generic in an ink, which knows the size of a destination
 * pixel, how to fill a solid stretch and how to apply coverage bytes. One pair of loops thus
 * serves masks and colour layouts alike.
 */
#include "render/glyph/glyph.h"

#include "render/glyph/run_length.h"
#include "render/paint/span.h"
#include "runtime/rects.h"
#include "support/bytes.h"

namespace kx {
namespace {

/// The visible part of a glyph.
struct Window {
    int left, top; ///< In the glyph's own pixels.
    int width, height;
    uint8_t *dest; ///< Where its top-left pixel goes.
    ptrdiff_t dest_stride;
};

/// Adds a glyph to a one-component mask.
struct MaskInk {
    static int pixel_size() { return 1; }
    static void fill(uint8_t *mask, int width) { std::fill_n(mask, width, 255); }
};

struct MaskInkForRuns : MaskInk {
    static void cover(uint8_t *mask, const uint8_t *coverage, int width)
    {
        // Coverage is united, not summed, so overlapping glyphs cannot exceed 255: 128 over 128
        // gives about 191. An untouched pixel takes the coverage byte exactly.
        for (int x = 0; x < width; ++x)
            mask[x] = mask[x] == 0 ? coverage[x] : lerp(255, mask[x], expand(coverage[x]));
    }
};

struct MaskInkForPixmaps : MaskInk {
    static void cover(uint8_t *mask, const uint8_t *coverage, int width) { unite_coverage(mask, coverage, width); }
    // paint_pixmap hands one-component pixmaps over as a whole block, so an ink used there needs
    // this method as well as `cover`.
    static void cover_rows(uint8_t *mask, ptrdiff_t mask_stride, const uint8_t *coverage, ptrdiff_t coverage_stride,
                           int width, int height)
    {
        for (int y = 0; y < height; ++y)
            cover(mask + y * mask_stride, coverage + y * coverage_stride, width);
    }
};

void paint_row_of_runs(const auto &ink, uint8_t *dest, const uint8_t *cursor, int left, int width)
{
    // Here x counts from the window's left edge, so clipped pixels are negative. With left = 3, a
    // first run of 5 spans -3 to 2: two pixels are visible, and literal coverage is read from its
    // fourth byte on.
    for (int x = -left; x < width;) {
        const run_length::Run run = run_length::read_run(cursor);
        const int begin = std::max(x, 0);
        const int visible = std::min(x + run.length, width) - begin;
        if (visible > 0 && run.kind == run_length::solid)
            ink.fill(dest + begin * ink.pixel_size(), visible);
        else if (visible > 0 && run.kind == run_length::literal)
            ink.cover(dest + begin * ink.pixel_size(), run.coverage + (begin - x), visible);
        // Transparent pixels at the end of a row are not stored, so without this check the loop
        // would go on into the bytes of the next row.
        if (run.ends_row)
            break;
        x += run.length;
    }
}

void paint_runs(const auto ink, const kx_glyph &glyph, const Window window)
{
    for (int y = 0; y < window.height; ++y) {
        // The table gives direct access to a row, so rows above the window are never decoded.
        // Offsets count from the start of the table.
        const int32_t offset = load_le<int32_t>(glyph.data() + (window.top + y) * run_length::offset_size);
        if (offset != run_length::empty_row)
            paint_row_of_runs(ink, window.dest + y * window.dest_stride, glyph.data() + offset, window.left,
                              window.width);
    }
}

void paint_pixmap(const auto ink, const kx_pixmap &pix, const Window window)
{
    const int size = pix.n;
    // Alpha is the last component: with four components and left = 2, the first alpha byte is 2 *
    // 4 + 3 = 11 bytes into the row.
    const uint8_t *first_alpha = row_of(pix, window.top) + window.left * size + (size - 1);
    if (size == 1) [[likely]]
        return ink.cover_rows(window.dest, window.dest_stride, first_alpha, pix.stride, window.width, window.height);

    // The alpha bytes lie `size` apart while `cover` expects them side by side, so it gets one
    // pixel at a time.
    for (int y = 0; y < window.height; ++y) {
        uint8_t *dest = window.dest + y * window.dest_stride;
        const uint8_t *alpha = first_alpha + y * pix.stride;
        for (int x = 0; x < window.width; ++x)
            ink.cover(dest + x * ink.pixel_size(), alpha + x * size, 1);
    }
}

void paint_into_mask(const kx_glyph &glyph, const Window &window)
{
    if (glyph.pixmap)
        paint_pixmap(MaskInkForPixmaps{}, *glyph.pixmap, window);
    else
        paint_runs(MaskInkForRuns{}, glyph, window);
}

void paint_with_brush(const Brush &brush, const kx_glyph &glyph, const Window &window)
{
    if (brush.weight == 0)
        return;
    // Without colour components there is only alpha to raise, and at full weight that is plain
    // uniting of coverage. A lower weight must scale the coverage and goes through Ink.
    if (brush.weight == full_weight && brush.format.colors == 0)
        return paint_into_mask(glyph, window);

    with_layout(brush.format, [&]<class Layout>(Layout) {
        if (glyph.pixmap)
            paint_pixmap(Ink<Layout>{brush}, *glyph.pixmap, window);
        else
            paint_runs(Ink<Layout>{brush}, glyph, window);
    });
}

} // namespace
} // namespace kx

void kx_paint_glyph(kx_pixmap &dest, kx_irect scissor, const kx_glyph &glyph, int x, int y, const uint8_t *color,
                    kx_overprint_mask overprint)
{
    // Every glyph of a run comes here, so the scissor is met with the pixmap inline: an empty scissor paints nothing,
    // one that stands for the whole plane leaves the pixmap, and one that misses the pixmap leaves nothing once the
    // glyph is met with both. In 64 bits, since the origin can be anywhere.
    if (kx::is_empty(scissor))
        return;
    const kx_irect box = kx_pixmap_bbox_no_ctx(&dest);
    const kx_irect limit = kx::is_infinite(scissor) ? box : scissor;
    const int64_t left = int64_t{x} + glyph.x;
    const int64_t top = int64_t{y} + glyph.y;
    // A glyph 8 wide whose left edge falls at 8, under a scissor from 10, gives x0 = 10 and x1 =
    // 16: the window starts at the glyph's column 2 and is 6 wide.
    const int64_t x0 = std::max<int64_t>(left, std::max(limit.x0, box.x0));
    const int64_t y0 = std::max<int64_t>(top, std::max(limit.y0, box.y0));
    const int64_t x1 = std::min<int64_t>(left + glyph.w, std::min(limit.x1, box.x1));
    const int64_t y1 = std::min<int64_t>(top + glyph.h, std::min(limit.y1, box.y1));
    if (x0 >= x1 || y0 >= y1)
        return;

    // The casts lose nothing: x0 and y0 now lie inside the destination, and the differences are
    // within the glyph's own size.
    const kx::Window window{.left = static_cast<int>(x0 - left),
                            .top = static_cast<int>(y0 - top),
                            .width = static_cast<int>(x1 - x0),
                            .height = static_cast<int>(y1 - y0),
                            .dest = kx::pixel_at(dest, static_cast<int>(x0), static_cast<int>(y0)),
                            .dest_stride = dest.stride};
    // Without a colour, a destination of more than one component is left untouched.
    if (color)
        kx::paint_with_brush(kx::make_brush(kx::format_of(dest, overprint), color), glyph, window);
    else if (dest.n == 1)
        kx::paint_into_mask(glyph, window);
}
