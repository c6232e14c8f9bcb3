/* Shadings: the smooth colour gradients of ISO 32000-1, 8.7.4, and their decomposition into triangles. */
#ifndef KELVO_SHADE_H
#define KELVO_SHADE_H

#include "kelvo/colorspace.h"
#include "kelvo/geometry.h"
#include "kelvo/store.h"
#include "kelvo/system.h"

KX_BEGIN_C

struct kx_compressed_buffer;

typedef enum kx_shade_type {
    KX_SHADE_FUNCTION = 1,
    KX_SHADE_AXIAL,
    KX_SHADE_RADIAL,
    KX_SHADE_TRIANGLE_MESH,
    KX_SHADE_LATTICE_MESH,
    KX_SHADE_COONS_MESH,
    KX_SHADE_TENSOR_MESH
} kx_shade_type;

enum { KX_SHADE_SAMPLES = 256 };

/* A function of two variables, sampled on a grid. */
typedef struct kx_shade_grid {
    kx_matrix function_matrix; /* From the domain to the shading's space. */
    int grid_columns, grid_rows;
    kx_rect function_domain;
    float *grid_samples; /* Owned: (columns + 1) x (rows + 1) colours, row after row. */
} kx_shade_grid;

/* A gradient along an axis or between two circles. */
typedef struct kx_shade_gradient {
    int extend[2];      /* Whether it goes on before the start and after the end. */
    float coords[2][3]; /* x, y and radius of the start and of the end. */
} kx_shade_gradient;

/* How the data of a mesh is laid out. */
typedef struct kx_shade_mesh {
    int vertices_per_row;
    int bits_per_flag, bits_per_coordinate, bits_per_component;
    float x_min, x_max, y_min, y_max;
    float c_min[KX_MAX_COLORS], c_max[KX_MAX_COLORS];
} kx_shade_mesh;

typedef struct kx_shade {
    kx_storable storable;      /* Its drop function is kx_drop_shade_imp. */
    kx_rect bbox;              /* Infinite when the shading has no box. */
    kx_colorspace *colorspace; /* Owned. */
    kx_matrix matrix;          /* From the shading's space to that of the content that paints it. */
    int use_background;
    float background[KX_MAX_COLORS];
    int use_function; /* Whether vertices carry one parameter, to be looked up in the table, instead of a colour. */
    float sample_table[KX_SHADE_SAMPLES][KX_MAX_COLORS + 1]; /* A colour, then its alpha. */
    int type;                                                /* A kx_shade_type; it selects the member of `u`. */
    union {
        kx_shade_grid function;
        kx_shade_gradient gradient;
        kx_shade_mesh mesh;
    } u;
    struct kx_compressed_buffer *mesh_data; /* Owned; NULL unless the shading is a mesh. */
} kx_shade;

/* Takes a reference. NULL gives NULL. */
KX_API kx_shade *kx_keep_shade(kx_context *ctx, kx_shade *shade);

/* Gives a reference back. NULL is ignored. */
KX_API void kx_drop_shade(kx_context *ctx, kx_shade *shade);

/* The drop function of every shade: it frees the record and what that owns. */
KX_API void kx_drop_shade_imp(kx_context *ctx, kx_storable *shade);

/* The box of a shade under its own matrix followed by `ctm`. It may be infinite. */
KX_API kx_rect kx_bound_shade(kx_context *ctx, kx_shade *shade, kx_matrix ctm);

/* A corner of a triangle, in device space. */
typedef struct kx_vertex {
    kx_point p;
    float c[KX_MAX_COLORS]; /* Whatever the prepare callback puts there. */
} kx_vertex;

/* Fills a vertex's colour from `input`: one parameter when the shade uses a function and is not of type
 * KX_SHADE_FUNCTION, else a colour in the shade's colour space. */
typedef void kx_shade_prepare_fn(kx_context *ctx, void *arg, kx_vertex *vertex, const float *input);

/* Receives one triangle, whose colour is to be interpolated between its prepared vertices. */
typedef void kx_shade_process_fn(kx_context *ctx, void *arg, kx_vertex *a, kx_vertex *b, kx_vertex *c);

/* Breaks a shade into triangles under `ctm`; the shade's own matrix is not applied. Either callback may be NULL.
 * Throws for an unknown type, and what reading the mesh and the callbacks throw. */
KX_API void kx_process_shade(kx_context *ctx, kx_shade *shade, kx_matrix ctm, kx_shade_prepare_fn *prepare,
                             kx_shade_process_fn *process, void *arg);

KX_END_C

#endif
