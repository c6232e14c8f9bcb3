/*
 * Computes with affine matrices, points, rectangles and quads, all passed by value. Points are row
 * vectors, so in a product the left matrix acts first, and the "pre" functions act before the
 * matrix they are given. Inverted corners mark a rectangle as infinite, which is why many
 * functions test for that before they touch coordinates, and why results must not become inverted
 * by accident. Conversions to integers and sums of them saturate. Apart from the constants there
 * is no shared state, and calls may come in any order.
 */
#include "kelvo/geometry.h"

#include "runtime/points.h"
#include "runtime/rects.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

const kx_matrix kx_identity{1, 0, 0, 1, 0, 0};
const kx_rect kx_empty_rect{0, 0, 0, 0};
const kx_rect kx_infinite_rect{1, 1, -1, -1};
const kx_rect kx_unit_rect{0, 0, 1, 1};
const kx_irect kx_empty_irect{0, 0, 0, 0};
const kx_irect kx_infinite_irect{1, 1, -1, -1};

namespace {

constexpr float points_per_inch = 72;

// The tolerance is absolute, about 1.2e-7, and does not grow with the other entries of a matrix.
bool is_negligible(float x)
{
    return std::fabs(x) < FLT_EPSILON;
}

// The same angle from 0 up to 360.
float normalize_degrees(float degrees)
{
    // An infinite angle would turn into NaN in `fmod`.
    if (!std::isfinite(degrees))
        return 0;
    degrees = std::fmod(degrees, 360.0f);
    if (degrees < 0)
        degrees += 360;
    // A tiny negative angle such as -0.000001 rounds to exactly 360 when 360 is added, and has to
    // become 0.
    return degrees < 360 ? degrees : 0;
}

// Answers false and leaves `inverse` alone if the determinant is too close to zero. `m` is a copy,
// so `inverse` may be the very matrix that is inverted. `Real` sets the precision of the
// intermediate values.
template <class Real>
bool invert(kx_matrix &inverse, kx_matrix m, Real epsilon)
{
    const Real determinant = Real{m.a} * m.d - Real{m.b} * m.c;
    if (std::fabs(determinant) <= epsilon)
        return false;
    const Real r = 1 / determinant;
    const Real a = m.d * r, b = -m.b * r, c = -m.c * r, d = m.a * r;
    // The inverse has to take the old translation back to the origin, so this is the negated
    // translation sent through the inverted axes.
    const Real e = -m.e * a - m.f * c, f = -m.e * b - m.f * d;
    inverse = {float(a), float(b), float(c), float(d), float(e), float(f)};
    return true;
}

// The scale at which a length covers a whole number of pixels.
float whole_pixel_scale(float length, float resolution)
{
    if (length == 0)
        return resolution / points_per_inch;
    // A length of 595 points at 100 dpi is 826.39 pixels. It is rounded to 826, and the scale
    // becomes 826 / 595, slightly less than 100 / 72.
    return std::floor(length * resolution / points_per_inch + 0.5f) / length;
}

// Up to this magnitude floats hold every integer. A NaN lands on the negative limit.
int to_coordinate(float whole)
{
    constexpr float limit = 1 << 24;
    // Clamped before the cast, because converting a float that an int cannot hold is undefined.
    return static_cast<int>(whole > -limit ? std::min(whole, limit) : -limit);
}

// The sum is made in 64 bits, where two int values cannot overflow.
int saturated_sum(int64_t a, int64_t b)
{
    return static_cast<int>(std::clamp<int64_t>(a + b, INT_MIN, INT_MAX));
}

using kx::bound;
using kx::is_empty;
using kx::is_infinite;
using kx::rect_at;

template <class Rect>
Rect intersect(Rect a, Rect b)
{
    // Emptiness is tested before infinity, so that an empty and an infinite rectangle have an
    // empty intersection.
    if (is_empty(a) || is_empty(b))
        return {};
    if (is_infinite(b))
        return a;
    if (is_infinite(a))
        return b;
    const Rect common{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    // Rectangles that lie apart give inverted corners: 0 to 10 and 20 to 30 have 20 as the larger
    // start and 10 as the smaller end. Returned as it is, that would pass for infinite.
    return is_infinite(common) ? Rect{} : common;
}

} // namespace

// The result applies `one` first, then `two`. Scaling by 2 and then translating by 10 takes x = 1
// to 12. The axes of `one` are directions and must not pick up the translation of `two`; its
// origin must.
kx_matrix kx_concat(kx_matrix one, kx_matrix two)
{
    const kx_point x_axis = kx_transform_vector({one.a, one.b}, two);
    const kx_point y_axis = kx_transform_vector({one.c, one.d}, two);
    const kx_point origin = kx_transform_point({one.e, one.f}, two);
    return {x_axis.x, x_axis.y, y_axis.x, y_axis.y, origin.x, origin.y};
}

kx_matrix kx_scale(float sx, float sy)
{
    return {sx, 0, 0, sy, 0, 0};
}

// The same as `kx_concat` with the scale on the left, so the translation stays.
kx_matrix kx_pre_scale(kx_matrix m, float sx, float sy)
{
    return {m.a * sx, m.b * sx, m.c * sy, m.d * sy, m.e, m.f};
}

// Here the scale comes last and therefore stretches the translation too.
kx_matrix kx_post_scale(kx_matrix m, float sx, float sy)
{
    return {m.a * sx, m.b * sy, m.c * sx, m.d * sy, m.e * sx, m.f * sy};
}

kx_matrix kx_shear(float h, float v)
{
    return {1, v, h, 1, 0, 0};
}

// Adds to each axis a share of the other. Both are computed from the old `m`, which updating it in
// place would break.
kx_matrix kx_pre_shear(kx_matrix m, float h, float v)
{
    return {m.a + m.c * v, m.b + m.d * v, m.c + m.a * h, m.d + m.b * h, m.e, m.f};
}

kx_matrix kx_rotate(float degrees)
{
    degrees = normalize_degrees(degrees);
    if (is_negligible(degrees))
        return kx_identity;
    // Quarter turns are written out because sine and cosine in floats leave small residues where
    // zeros belong. An angle of -90 arrives here as 270.
    if (degrees == 90)
        return {0, 1, -1, 0, 0, 0};
    if (degrees == 180)
        return {-1, 0, 0, -1, 0, 0};
    if (degrees == 270)
        return {0, -1, 1, 0, 0, 0};
    const float radians = degrees * std::numbers::pi_v<float> / 180;
    const float sine = std::sin(radians), cosine = std::cos(radians);
    return {cosine, sine, -sine, cosine, 0, 0};
}

kx_matrix kx_pre_rotate(kx_matrix m, float degrees)
{
    degrees = normalize_degrees(degrees);
    if (is_negligible(degrees))
        return m;
    // These are the products with the exact matrices of `kx_rotate`, reduced to swaps and signs.
    if (degrees == 90)
        return {m.c, m.d, -m.a, -m.b, m.e, m.f};
    if (degrees == 180)
        return {-m.a, -m.b, -m.c, -m.d, m.e, m.f};
    if (degrees == 270)
        return {-m.c, -m.d, m.a, m.b, m.e, m.f};
    const kx_matrix turned = kx_concat(kx_rotate(degrees), m);
    return {turned.a, turned.b, turned.c, turned.d, m.e, m.f};
}

kx_matrix kx_translate(float tx, float ty)
{
    return {1, 0, 0, 1, tx, ty};
}

kx_matrix kx_pre_translate(kx_matrix m, float tx, float ty)
{
    // The offset is measured in the coordinates of `m`: under a scale of 2, moving by 5 shifts the
    // origin by 10.
    const kx_point origin = kx_transform_point_xy(tx, ty, m);
    return {m.a, m.b, m.c, m.d, origin.x, origin.y};
}

// A matrix that cannot be inverted comes back unchanged, and the caller is not told.
kx_matrix kx_invert_matrix(kx_matrix m)
{
    invert<float>(m, m, FLT_EPSILON);
    return m;
}

// Answers 0 for success and 1 for failure, the reverse of `invert`. With its finer threshold it
// inverts a uniform scale of 0.0003, whose determinant of 9e-8 `kx_invert_matrix` takes for zero.
int kx_try_invert_matrix(kx_matrix *inverse, kx_matrix m)
{
    return !invert<double>(*inverse, m, DBL_EPSILON);
}

// True if axis-parallel edges stay so: either each axis keeps its direction or the two change
// places, as in a quarter turn.
int kx_is_rectilinear(kx_matrix m)
{
    return (is_negligible(m.b) && is_negligible(m.c)) || (is_negligible(m.a) && is_negligible(m.d));
}

// The square root of the change in area, so scales of 2 and 8 give 4, where
// `kx_matrix_max_expansion` gives 8.
float kx_matrix_expansion(kx_matrix m)
{
    return std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
}

float kx_matrix_max_expansion(kx_matrix m)
{
    return std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
}

kx_matrix kx_transform_page(kx_rect mediabox, float resolution, float rotate)
{
    const float sx = whole_pixel_scale(mediabox.x1 - mediabox.x0, resolution);
    const float sy = whole_pixel_scale(mediabox.y1 - mediabox.y0, resolution);
    kx_matrix m = kx_pre_rotate(kx_scale(sx, sy), rotate);
    // Up to here `m` has no translation, so the transformed box shows where the page would land.
    // Subtracting its low corner moves that to the origin: a box starting at (10, 20) under a
    // scale of 1 gets a translation of (-10, -20).
    const kx_rect pixels = kx_transform_rect(mediabox, m);
    m.e -= pixels.x0;
    m.f -= pixels.y0;
    return m;
}

kx_point kx_transform_point(kx_point p, kx_matrix m)
{
    return kx_transform_point_xy(p.x, p.y, m);
}

kx_point kx_transform_point_xy(float x, float y, kx_matrix m)
{
    return {x * m.a + y * m.c + m.e, x * m.b + y * m.d + m.f};
}

// Leaves out the translation, since a direction or distance has no position.
kx_point kx_transform_vector(kx_point v, kx_matrix m)
{
    return {v.x * m.a + v.y * m.c, v.x * m.b + v.y * m.d};
}

kx_point kx_normalize_vector(kx_point v)
{
    const float length = kx::length_of(v);
    // A zero vector has no direction and is returned as it is instead of being divided by zero.
    return length == 0 ? v : kx_point{v.x / length, v.y / length};
}

int kx_is_infinite_rect(kx_rect r)
{
    return is_infinite(r);
}

int kx_is_infinite_irect(kx_irect r)
{
    return is_infinite(r);
}

kx_irect kx_irect_from_rect(kx_rect r)
{
    if (is_empty(r))
        return kx_empty_irect;
    // Rounds outwards so that the box covers all of `r`. Corners of 0.6 and 0.4, which are
    // inverted, become 0 and 1, which are not.
    const kx_irect box{to_coordinate(std::floor(r.x0)), to_coordinate(std::floor(r.y0)), to_coordinate(std::ceil(r.x1)),
                       to_coordinate(std::ceil(r.y1))};
    // Rounding outwards can undo an inversion of less than two pixels.
    return is_infinite(r) && !is_infinite(box) ? kx_infinite_irect : box;
}

kx_irect kx_round_rect(kx_rect r)
{
    // Keeps rounding errors from adding a row or column of pixels: 9.9995 to 20.0005 gives 10 to
    // 20, where `kx_irect_from_rect` gives 9 to 21.
    constexpr float snap = 0.001f;
    return {to_coordinate(std::floor(r.x0 + snap)), to_coordinate(std::floor(r.y0 + snap)),
            to_coordinate(std::ceil(r.x1 - snap)), to_coordinate(std::ceil(r.y1 - snap))};
}

kx_rect kx_rect_from_irect(kx_irect r)
{
    return {float(r.x0), float(r.y0), float(r.x1), float(r.y1)};
}

kx_rect kx_intersect_rect(kx_rect a, kx_rect b)
{
    return intersect(a, b);
}

kx_irect kx_intersect_irect(kx_irect a, kx_irect b)
{
    return intersect(a, b);
}

kx_rect kx_union_rect(kx_rect a, kx_rect b)
{
    return kx::union_rect(a, b);
}

kx_rect kx_translate_rect(kx_rect r, float dx, float dy)
{
    if (is_empty(r) || is_infinite(r))
        return r;
    return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}

kx_irect kx_translate_irect(kx_irect r, int dx, int dy)
{
    // Moving the corners of an infinite rectangle could saturate them and lose the inversion that
    // marks it.
    if (is_empty(r) || is_infinite(r))
        return r;
    return {saturated_sum(r.x0, dx), saturated_sum(r.y0, dy), saturated_sum(r.x1, dx), saturated_sum(r.y1, dy)};
}

kx_rect kx_expand_rect(kx_rect r, float margin)
{
    // Only infinite rectangles are exempt. An empty one does grow: {0, 0, 0, 0} with a margin of 1
    // becomes {-1, -1, 1, 1}.
    if (is_infinite(r))
        return r;
    return {r.x0 - margin, r.y0 - margin, r.x1 + margin, r.y1 + margin};
}

kx_irect kx_expand_irect(kx_irect r, int margin)
{
    if (is_infinite(r))
        return r;
    // Negated in 64 bits, as the negative of INT_MIN does not fit an int.
    const int64_t back = -int64_t{margin};
    return {saturated_sum(r.x0, back), saturated_sum(r.y0, back), saturated_sum(r.x1, margin),
            saturated_sum(r.y1, margin)};
}

kx_rect kx_include_point_in_rect(kx_rect r, kx_point p)
{
    return is_infinite(r) ? r : bound(r, rect_at(p));
}

int kx_contains_rect(kx_rect a, kx_rect b)
{
    // An empty `b` lies in everything, even in an empty `a`. Shared edges count as inside.
    return is_empty(b) || (!is_empty(a) && b.x0 >= a.x0 && b.y0 >= a.y0 && b.x1 <= a.x1 && b.y1 <= a.y1);
}

int kx_is_point_inside_rect(kx_point p, kx_rect r)
{
    // The low edges belong to the rectangle and the high ones do not, so a point on the border of
    // two adjoining rectangles is in just one of them.
    return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

int kx_is_point_inside_irect(int x, int y, kx_irect r)
{
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

kx_rect kx_transform_rect(kx_rect r, kx_matrix m)
{
    if (is_infinite(r))
        return r;
    // Once the axes turn or shear, all four corners are needed to find the bounds. Quarter turns
    // take this path too.
    if (!is_negligible(m.b) || !is_negligible(m.c))
        return kx_rect_from_quad(kx_transform_quad({{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}}, m));

    // A negative scale reverses the order of the corners, so they are swapped beforehand to keep
    // the result from being inverted. With a = -1, x from 2 to 5 becomes -5 to -2.
    if (m.a < 0)
        std::swap(r.x0, r.x1);
    if (m.d < 0)
        std::swap(r.y0, r.y1);
    const kx_point low = kx_transform_point_xy(r.x0, r.y0, m), high = kx_transform_point_xy(r.x1, r.y1, m);
    return {low.x, low.y, high.x, high.y};
}

kx_rect kx_rect_from_quad(kx_quad q)
{
    return kx::rect_from_quad(q);
}

kx_quad kx_transform_quad(kx_quad q, kx_matrix m)
{
    return {kx_transform_point(q.ul, m), kx_transform_point(q.ur, m), kx_transform_point(q.ll, m),
            kx_transform_point(q.lr, m)};
}
