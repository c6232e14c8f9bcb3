// Breaking each type of shading into triangles.
#pragma once

#include "kelvo/shade.h"
#include "runtime/error.h"

namespace kx {

inline constexpr int triangles_per_abort_check = 16;

/// Takes points and colours in a shading's terms, and passes triangles in device space to the caller's callbacks.
struct TriangleSink {
    kx_context *ctx;
    kx_matrix ctm;
    kx_shade_prepare_fn *prepare;
    kx_shade_process_fn *process;
    void *arg;
    /// A mesh may have millions of patches, and one triangle may cover the page.
    mutable AbortCheck abort_check{triangles_per_abort_check};

    kx_point to_device(kx_point point) const { return kx_transform_point(point, ctm); }

    void set_vertex(kx_vertex &vertex, kx_point device_point, const float *input) const
    {
        vertex.p = device_point;
        if (prepare)
            prepare(ctx, arg, &vertex, input);
    }

    void triangle(kx_vertex &a, kx_vertex &b, kx_vertex &c) const
    {
        abort_check.step(ctx);
        if (process)
            process(ctx, arg, &a, &b, &c);
    }

    /// The quadrilateral between the edges from a0 to a1 and from b0 to b1.
    void quad(kx_vertex &a0, kx_vertex &a1, kx_vertex &b0, kx_vertex &b1) const
    {
        triangle(a0, a1, b0);
        triangle(b0, b1, a1);
    }
};

void process_function_grid(const TriangleSink &sink, const kx_shade_grid &grid, int components);
void process_axial(const TriangleSink &sink, const kx_shade_gradient &gradient);
void process_radial(const TriangleSink &sink, const kx_shade_gradient &gradient);

/// For the four mesh types.
void process_mesh(const TriangleSink &sink, const kx_shade &shade);

/// A bicubic patch in device space.
struct TensorPatch {
    kx_point poles[4][4];
    float colors[4][KX_MAX_COLORS]; ///< At poles [0][0], [0][3], [3][3] and [3][0].
};

/// Fills in the four inner poles of a patch whose surface is the Coons surface of its boundary.
void derive_inner_poles(TensorPatch &patch);

void process_patch(const TriangleSink &sink, const TensorPatch &patch, int components);

} // namespace kx
