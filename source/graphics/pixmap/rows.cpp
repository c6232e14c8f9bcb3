/*
 * Cuts borrowed views out of pixmaps and runs copies and table lookups over whole pixmaps by way
 * of the header's walkers. A view keeps its parent's stride, so one narrower than its parent has
 * gaps between its rows and is walked row by row, while packed pixmaps go as a single run.
 */
#include "graphics/pixmap/rows.h"

#include <cstring>

namespace kx {

kx_pixmap view_of(const kx_pixmap &pix, kx_irect area)
{
    area = kx_intersect_irect(area, kx_pixmap_bbox_no_ctx(&pix));
    // The intersection can be empty or inverted. Both extents then become 0 and the samples
    // pointer stays at the parent's start, as there is no pixel to point at.
    const bool is_empty = area.x0 >= area.x1 || area.y0 >= area.y1;

    // The reference count is left out: another thread may be changing it.
    return {.storable = {},
            .x = area.x0,
            .y = area.y0,
            .w = is_empty ? 0 : area.x1 - area.x0,
            .h = is_empty ? 0 : area.y1 - area.y0,
            .n = pix.n,
            .s = pix.s,
            .alpha = pix.alpha,
            .flags = static_cast<unsigned char>(pix.flags & ~KX_PIXMAP_FLAG_FREE_SAMPLES),
            .stride = pix.stride,
            .seps = pix.seps,
            .xres = pix.xres,
            .yres = pix.yres,
            .colorspace = pix.colorspace,
            .samples = is_empty ? pix.samples : pixel_at(pix, area.x0, area.y0),
            .underlying = nullptr};
}

void copy_pixels(const kx_pixmap &dst, const kx_pixmap &src)
{
    for_each_run(dst, src,
                 [&](uint8_t *to, const uint8_t *from, size_t count) { std::memmove(to, from, count * src.n); });
}

void map_components(const kx_pixmap &pix, std::span<const SampleTable> tables)
{
    for_each_pixel(pix, [tables](uint8_t *pixel) {
        for (size_t k = 0; k < tables.size(); ++k)
            pixel[k] = tables[k][pixel[k]];
    });
}

} // namespace kx
