// The shading record: its lifetime, its bounds, and the code for its type that breaks it into triangles.
#include "graphics/shade/triangles.h"
#include "kelvo/compressed_buffer.h"
#include "runtime/context.h"

namespace {

// Tests a range, so the values of the mesh types must stay adjacent, with the triangle mesh first
// and the tensor mesh last.
bool is_mesh(const kx_shade &shade)
{
    return shade.type >= KX_SHADE_TRIANGLE_MESH && shade.type <= KX_SHADE_TENSOR_MESH;
}

/// The box of the geometry in the shading's own space; infinite for a gradient.
kx_rect extent_of(const kx_shade &shade)
{
    // The domain is in the function's own coordinates, and its matrix takes it to the shading's
    // space, where `bbox` also lies.
    if (shade.type == KX_SHADE_FUNCTION)
        return kx_transform_rect(shade.u.function.function_domain, shade.u.function.function_matrix);
    if (is_mesh(shade))
        return {shade.u.mesh.x_min, shade.u.mesh.y_min, shade.u.mesh.x_max, shade.u.mesh.y_max};
    return kx_infinite_rect;
}

} // namespace

kx_shade *kx_keep_shade(kx_context *ctx, kx_shade *shade)
{
    // Null passes through as null, so callers may keep an optional shading without a test.
    return shade ? static_cast<kx_shade *>(kx_keep_storable(ctx, &shade->storable)) : nullptr;
}

void kx_drop_shade(kx_context *ctx, kx_shade *shade)
{
    if (shade)
        kx_drop_storable(ctx, &shade->storable);
}

void kx_drop_shade_imp(kx_context *ctx, kx_storable *storable)
{
    // This cast holds only while `storable` is the first member of `kx_shade`.
    auto *shade = reinterpret_cast<kx_shade *>(storable);
    kx_drop_colorspace(ctx, shade->colorspace);
    // The samples live in a union, so the type must be checked before the pointer is read; for
    // another type those bytes belong to other data.
    if (shade->type == KX_SHADE_FUNCTION)
        kx_free(ctx, shade->u.function.grid_samples);
    kx_drop_compressed_buffer(ctx, shade->mesh_data);
    kx_free(ctx, shade);
}

kx_rect kx_bound_shade(kx_context *, kx_shade *shade, kx_matrix ctm)
{
    // The intersection comes before the transform because both boxes are in the shading's space.
    // For a gradient the extent is infinite, which leaves `bbox` alone to set the bound.
    return kx_transform_rect(kx_intersect_rect(extent_of(*shade), shade->bbox), kx_concat(shade->matrix, ctm));
}

void kx_process_shade(kx_context *ctx, kx_shade *shade, kx_matrix ctm, kx_shade_prepare_fn *prepare,
                      kx_shade_process_fn *process, void *arg)
{
    // The sink carries `ctm` as given; `shade->matrix` is not folded into it here, as it is in
    // `kx_bound_shade`.
    const kx::TriangleSink sink{ctx, ctm, prepare, process, arg};
    if (shade->type == KX_SHADE_FUNCTION)
        kx::process_function_grid(sink, shade->u.function, kx_colorspace_n(ctx, shade->colorspace));
    else if (shade->type == KX_SHADE_AXIAL)
        kx::process_axial(sink, shade->u.gradient);
    else if (shade->type == KX_SHADE_RADIAL)
        kx::process_radial(sink, shade->u.gradient);
    else if (is_mesh(*shade))
        kx::process_mesh(sink, *shade);
    else
        kx_throw(ctx, KX_ERROR_GENERIC, "Unexpected mesh type %d\n", shade->type);
}
