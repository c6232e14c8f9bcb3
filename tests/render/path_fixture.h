// Filling and stroking paths into masks, without a device.
#pragma once

#include "render/pixmap_fixture.h"
#include "render/scan/flatten.h"

#include <numeric>
#include <span>

namespace kx::test {

using Points = std::vector<kx_point>;

/// In pixels.
inline double area_of(const kx_pixmap &mask)
{
    // Partly covered pixels count by their fraction: one sample of 255 and one of 51 add up to 1.2
    // pixels. This holds for masks, which have one sample per pixel.
    const Samples samples = samples_of(mask);
    return std::accumulate(samples.begin(), samples.end(), 0.0) / 255;
}

class PathFixture : public PixmapFixture {
protected:
    Ref<kx_path> path_through(const Points &points, bool closed = false)
    {
        auto path = own(kx_new_path(ctx));
        // At least one point is needed, as the first is read unchecked. A single point gives a
        // path with only a moveto, to which a test can add its own curve.
        kx_moveto(ctx, path.get(), points[0].x, points[0].y);
        for (const kx_point p : std::span{points}.subspan(1))
            kx_lineto(ctx, path.get(), p.x, p.y);
        if (closed)
            kx_closepath(ctx, path.get());
        return path;
    }

    Ref<kx_path> rectangle(float x0, float y0, float x1, float y1)
    {
        auto path = own(kx_new_path(ctx));
        kx_rectto(ctx, path.get(), x0, y0, x1, y1);
        return path;
    }

    void use_level(int level)
    {
        kx_set_aa_level(ctx, level);
        // The new rasterizer is made after the level is set and takes the place of the fixture's
        // first one, so later calls to fill and stroke use it.
        rast = own(kx_new_rasterizer(ctx, nullptr));
    }

    Ref<kx_pixmap> converted(bool even_odd)
    {
        auto mask = blank_mask(box);
        // Reads the edges that a flattening call has just put into rast, so it must come after
        // one.
        kx_convert_rasterizer(ctx, *rast, even_odd, *mask, nullptr);
        return mask;
    }

    Ref<kx_pixmap> fill(const Ref<kx_path> &path, bool even_odd = false, kx_matrix ctm = kx_identity)
    {
        kx_flatten_path_for_fill(ctx, *rast, path.get(), ctm, flatness, box);
        return converted(even_odd);
    }

    Ref<kx_pixmap> stroke(const Ref<kx_path> &path, const kx_stroke_state &style, kx_matrix ctm = kx_identity)
    {
        kx_flatten_path_for_stroke(ctx, *rast, path.get(), style, ctm, flatness, style.line_width, box);
        // The pieces of a stroke overlap, for example at joins. Under the non-zero rule pieces
        // winding the same way don't cancel out, as they would under even-odd.
        return converted(false);
    }

    static constexpr float flatness = 0.005f;
    kx_irect box{-8, -8, 56, 56};
    Ref<kx_rasterizer> rast = own(kx_new_rasterizer(ctx, nullptr));
};

} // namespace kx::test
