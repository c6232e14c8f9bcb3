/* Points, rectangles, quads and affine matrices. All are passed by value, and no function here throws. */
#ifndef KELVO_GEOMETRY_H
#define KELVO_GEOMETRY_H

#include "kelvo/system.h"

KX_BEGIN_C

typedef struct kx_point {
    float x, y;
} kx_point;

/* Empty when x0 == x1 or y0 == y1; infinite when x0 > x1 or y0 > y1. */
typedef struct kx_rect {
    float x0, y0, x1, y1;
} kx_rect;

/* A rectangle of whole pixels, with the conventions of kx_rect. */
typedef struct kx_irect {
    int x0, y0, x1, y1;
} kx_irect;

/* Maps (x, y) to (x*a + y*c + e, x*b + y*d + f). */
typedef struct kx_matrix {
    float a, b, c, d, e, f;
} kx_matrix;

/* The corners of a possibly rotated rectangle: upper left, upper right, lower left, lower right. */
typedef struct kx_quad {
    kx_point ul, ur, ll, lr;
} kx_quad;

KX_API extern const kx_matrix kx_identity;      /* 1 0 0 1 0 0 */
KX_API extern const kx_rect kx_empty_rect;      /* 0 0 0 0 */
KX_API extern const kx_rect kx_infinite_rect;   /* 1 1 -1 -1 */
KX_API extern const kx_rect kx_unit_rect;       /* 0 0 1 1 */
KX_API extern const kx_irect kx_empty_irect;    /* 0 0 0 0 */
KX_API extern const kx_irect kx_infinite_irect; /* 1 1 -1 -1 */

/* Matrices. A "pre" function applies its operation before m, a "post" function after it. */

/* The matrix that applies one, then two. */
KX_API kx_matrix kx_concat(kx_matrix one, kx_matrix two);

/* A scaling; the pre form scales before m is applied, the post form after. */
KX_API kx_matrix kx_scale(float sx, float sy);
KX_API kx_matrix kx_pre_scale(kx_matrix m, float sx, float sy);
KX_API kx_matrix kx_post_scale(kx_matrix m, float sx, float sy);

/* A shear, x += h y and y += v x; the pre form shears before m is applied. */
KX_API kx_matrix kx_shear(float h, float v);
KX_API kx_matrix kx_pre_shear(kx_matrix m, float h, float v);

/* Multiples of 90 degrees are exact. An angle that is not finite counts as 0. */
KX_API kx_matrix kx_rotate(float degrees);
KX_API kx_matrix kx_pre_rotate(kx_matrix m, float degrees);

/* A translation; the pre form moves before m is applied. */
KX_API kx_matrix kx_translate(float tx, float ty);
KX_API kx_matrix kx_pre_translate(kx_matrix m, float tx, float ty);

/* The inverse of m, or m itself when its determinant is within FLT_EPSILON of zero. */
KX_API kx_matrix kx_invert_matrix(kx_matrix m);

/* Inverts in double precision. Returns 0 and sets *inverse, or returns 1 and leaves it alone when m is singular. */
KX_API int kx_try_invert_matrix(kx_matrix *inverse, kx_matrix m);

/* Whether m keeps the edges of rectangles parallel to the axes. */
KX_API int kx_is_rectilinear(kx_matrix m);

/* The average factor by which m stretches lengths: the square root of the determinant's magnitude. */
KX_API float kx_matrix_expansion(kx_matrix m);

/* The largest magnitude among a, b, c and d. */
KX_API float kx_matrix_max_expansion(kx_matrix m);

/* The matrix that puts a page box, rotated by the given degrees, on a whole number of pixels from the origin at about
 * the given dots per inch. */
KX_API kx_matrix kx_transform_page(kx_rect mediabox, float resolution, float rotate);

/* Points. */

/* The point p, or (x, y), under m. */
KX_API kx_point kx_transform_point(kx_point p, kx_matrix m);
KX_API kx_point kx_transform_point_xy(float x, float y, kx_matrix m);

/* Transforms without the translation. */
KX_API kx_point kx_transform_vector(kx_point v, kx_matrix m);

/* Scales v to length 1; the zero vector stays as it is. */
KX_API kx_point kx_normalize_vector(kx_point v);

/* Rectangles. */

static inline int kx_is_empty_rect(kx_rect r)
{
    return r.x0 == r.x1 || r.y0 == r.y1;
}

static inline int kx_is_empty_irect(kx_irect r)
{
    return r.x0 == r.x1 || r.y0 == r.y1;
}

/* Whether r is infinite: x0 > x1 or y0 > y1. */
KX_API int kx_is_infinite_rect(kx_rect r);
KX_API int kx_is_infinite_irect(kx_irect r);

/* The smallest pixel rectangle that covers r, within +-2^24. Empty stays empty and infinite stays infinite. */
KX_API kx_irect kx_irect_from_rect(kx_rect r);

/* Rounds outwards, within +-2^24, except that an edge within a thousandth of an integer snaps to it. */
KX_API kx_irect kx_round_rect(kx_rect r);

/* The same rectangle in floats; empty and infinite rectangles stay so. */
KX_API kx_rect kx_rect_from_irect(kx_irect r);

/* The common part; 0 0 0 0 when either is empty or the two lie apart. */
KX_API kx_rect kx_intersect_rect(kx_rect a, kx_rect b);
KX_API kx_irect kx_intersect_irect(kx_irect a, kx_irect b);

/* The smallest rectangle that covers both; an empty one adds nothing. */
KX_API kx_rect kx_union_rect(kx_rect a, kx_rect b);

/* Moves r unless it is empty or infinite. Integer coordinates saturate. */
KX_API kx_rect kx_translate_rect(kx_rect r, float dx, float dy);
KX_API kx_irect kx_translate_irect(kx_irect r, int dx, int dy);

/* Adds a margin on all sides unless r is infinite; an empty rectangle grows too. Integer coordinates saturate. */
KX_API kx_rect kx_expand_rect(kx_rect r, float margin);
KX_API kx_irect kx_expand_irect(kx_irect r, int margin);

/* Grows r to reach p unless it is infinite; an empty rectangle grows from where it lies. */
KX_API kx_rect kx_include_point_in_rect(kx_rect r, kx_point p);

/* Whether b is empty or lies within a. */
KX_API int kx_contains_rect(kx_rect a, kx_rect b);

/* The edges x1 and y1 are outside. */
KX_API int kx_is_point_inside_rect(kx_point p, kx_rect r);
KX_API int kx_is_point_inside_irect(int x, int y, kx_irect r);

/* The bounding box of the transformed rectangle; infinite stays infinite. */
KX_API kx_rect kx_transform_rect(kx_rect r, kx_matrix m);

/* Quads. */

/* The bounding box of the four corners. */
KX_API kx_rect kx_rect_from_quad(kx_quad q);

/* Each corner of q under m. */
KX_API kx_quad kx_transform_quad(kx_quad q, kx_matrix m);

KX_END_C

#endif
