// The geometry of annotations: stored in PDF user space, and exchanged with hosts in page space.
#include "pdf/edit/annot/kinds.h"
#include "pdf/edit/annot/properties.h"

namespace property = pdf::property;

namespace {

// Width and height of a text note's rectangle, in page space.
constexpr float note_size = 25;

kx_matrix to_page_space(kx_context *ctx, pdf_annot *annot)
{
    kx_matrix ctm;
    pdf_page_transform(ctx, annot->page, nullptr, &ctm);
    return ctm;
}

kx_matrix to_user_space(kx_context *ctx, pdf_annot *annot)
{
    // The inverse of the matrix used for reading, so that a stored point reads back as it was
    // given, up to rounding.
    return kx_invert_matrix(to_page_space(ctx, annot));
}

/// The position of one of the numbers of a point or quadrilateral. A wild index stays out of range.
int number_position(int index, int group_size, int offset)
{
    // The product is formed in 64 bits, since an index of 2^30 times 8 does not fit an int. In
    // range, index 2 with groups of 8 and offset 6 gives 22.
    return kx::saturate<int>(int64_t{index} * group_size + offset);
}

kx_point read_point(kx_context *ctx, pdf_obj *numbers, int index, int group_size, int offset)
{
    // x comes first and y right after it, as push_numbers stores them.
    return {pdf_array_get_real(ctx, numbers, number_position(index, group_size, offset)),
            pdf_array_get_real(ctx, numbers, number_position(index, group_size, offset + 1))};
}

kx_point page_point_at(kx_context *ctx, pdf_annot *annot, pdf_obj *numbers, int index)
{
    return kx_transform_point(pdf::point_at(ctx, numbers, index), to_page_space(ctx, annot));
}

void push_numbers(kx_context *ctx, pdf_obj *numbers, kx_point point, kx_matrix matrix)
{
    // Both coordinates are transformed together before they are split, because on a rotated page
    // each depends on the other.
    point = kx_transform_point(point, matrix);
    pdf_array_push_real(ctx, numbers, point.x);
    pdf_array_push_real(ctx, numbers, point.y);
}

void push_numbers(kx_context *ctx, pdf_obj *numbers, const kx_quad &quad, kx_matrix matrix)
{
    // This is the stored order of the corners. quad_at and pdf_annot_quad_point rely on it, so the
    // three have to change together.
    for (const kx_point corner : {quad.ul, quad.ur, quad.ll, quad.lr})
        push_numbers(ctx, numbers, corner, matrix);
}

/// A new array of the user-space coordinates of points or quadrilaterals.
template <class Shape>
pdf::Obj new_numbers(kx_context *ctx, pdf_annot *annot, const Shape *shapes, int count)
{
    // One matrix serves all shapes, so the page transform is computed once for each array.
    const kx_matrix matrix = to_user_space(ctx, annot);
    // The size is just a start, as longer lists push past it. The handle owns the array until it
    // is returned, also when a push throws.
    pdf::Obj numbers{ctx, pdf_new_array(ctx, annot->page->doc, pdf::numbers_per_quad)};
    // A count of zero or less gives an empty array, which the ink functions let through as an
    // empty stroke.
    for (int i = 0; i < count; ++i)
        push_numbers(ctx, numbers.get(), shapes[i], matrix);
    return numbers;
}

void add_shape(kx_context *ctx, pdf_annot *annot, const pdf::Property &property, const auto &shape)
{
    // The kind is checked before an array is made, so a wrong kind throws and leaves the
    // dictionary unchanged. An array that exists is extended in place.
    pdf_obj *numbers = pdf::ensure_array(ctx, annot->obj, property.checked_key(ctx, annot));
    push_numbers(ctx, numbers, shape, to_user_space(ctx, annot));
    pdf_dirty_annot(ctx, annot);
}

void clear(kx_context *ctx, pdf_annot *annot, const pdf::Property &property)
{
    // Removes the whole entry rather than leaving an empty array.
    pdf_dict_del(ctx, annot->obj, property.checked_key(ctx, annot));
    pdf_dirty_annot(ctx, annot);
}

void put_rect(kx_context *ctx, pdf_annot *annot, kx_rect rect)
{
    pdf_dict_put_rect(ctx, annot->obj, PDF_NAME(Rect), kx_transform_rect(rect, to_user_space(ctx, annot)));
}

pdf_obj *ink_stroke(kx_context *ctx, pdf_annot *annot, int stroke)
{
    // The ink list is an array of arrays, with one flat list of coordinates for each stroke.
    // Throws unless the annotation is of the Ink kind.
    return pdf_array_get(ctx, property::ink_list.get(ctx, annot), stroke);
}

} // namespace

int pdf::count_points(kx_context *ctx, pdf_obj *numbers)
{
    // The division drops a lone coordinate at the end: five numbers make two points.
    return pdf_array_len(ctx, numbers) / numbers_per_point;
}

kx_point pdf::point_at(kx_context *ctx, pdf_obj *numbers, int index)
{
    return read_point(ctx, numbers, index, numbers_per_point, 0);
}

kx_quad pdf::quad_at(kx_context *ctx, pdf_obj *numbers, int index)
{
    // Corner i starts i points into its group: corner 2 of quadrilateral 1 is read from positions
    // 12 and 13.
    const auto corner = [&](int i) { return read_point(ctx, numbers, index, numbers_per_quad, i * numbers_per_point); };
    // The braces fill kx_quad in the order of its members, which must therefore be that of
    // push_numbers: ul, ur, ll, lr.
    return {corner(0), corner(1), corner(2), corner(3)};
}

kx_rect pdf_annot_rect(kx_context *ctx, pdf_annot *annot)
{
    // Rect is read without a check of the kind, unlike the entries that go through a Property.
    return kx_transform_rect(pdf_dict_get_rect(ctx, annot->obj, PDF_NAME(Rect)), to_page_space(ctx, annot));
}

void pdf_set_annot_rect(kx_context *ctx, pdf_annot *annot, kx_rect rect)
{
    put_rect(ctx, annot, rect);
    pdf_dirty_annot(ctx, annot);
}

void pdf_set_text_annot_position(kx_context *ctx, pdf_annot *annot, kx_point corner)
{
    // The corner is the one with the smallest coordinates in page space: (10, 20) gives a
    // rectangle from there to (35, 45).
    put_rect(ctx, annot, {corner.x, corner.y, corner.x + note_size, corner.y + note_size});
    // The other flags are kept. These two make the icon hold its size and stay upright when the
    // page is zoomed or rotated.
    const int flags = pdf_annot_flags(ctx, annot) | PDF_ANNOT_IS_NO_ZOOM | PDF_ANNOT_IS_NO_ROTATE;
    pdf_dict_put_int(ctx, annot->obj, PDF_NAME(F), flags);
}

int pdf_annot_has_line(kx_context *ctx, pdf_annot *annot)
{
    // Tells whether the kind may have a line, not whether the entry is present.
    return property::line.is_allowed(ctx, annot);
}

void pdf_annot_line(kx_context *ctx, pdf_annot *annot, kx_point *start, kx_point *end)
{
    // The entry holds x1 y1 x2 y2, and so reads as a list of two points.
    pdf_obj *numbers = property::line.get(ctx, annot);
    *start = page_point_at(ctx, annot, numbers, 0);
    *end = page_point_at(ctx, annot, numbers, 1);
}

void pdf_set_annot_line(kx_context *ctx, pdf_annot *annot, kx_point start, kx_point end)
{
    // Checked first, so that a wrong kind throws before an array is built.
    pdf_obj *key = property::line.checked_key(ctx, annot);
    const kx_point ends[] = {start, end};
    pdf::set_annot_entry(ctx, annot, key, new_numbers(ctx, annot, ends, std::ssize(ends)));
}

int pdf_annot_has_vertices(kx_context *ctx, pdf_annot *annot)
{
    return property::vertices.is_allowed(ctx, annot);
}

int pdf_annot_vertex_count(kx_context *ctx, pdf_annot *annot)
{
    return pdf::count_points(ctx, property::vertices.get(ctx, annot));
}

kx_point pdf_annot_vertex(kx_context *ctx, pdf_annot *annot, int index)
{
    return page_point_at(ctx, annot, property::vertices.get(ctx, annot), index);
}

void pdf_set_annot_vertices(kx_context *ctx, pdf_annot *annot, int count, const kx_point *vertices)
{
    pdf_obj *key = property::vertices.checked_key(ctx, annot);
    // An empty list is refused here; pdf_clear_annot_vertices removes the entry instead. The kind
    // has been checked by then, so its error comes before this one.
    if (count <= 0 || !vertices)
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid number of vertices");
    pdf::set_annot_entry(ctx, annot, key, new_numbers(ctx, annot, vertices, count));
}

void pdf_set_annot_vertex(kx_context *ctx, pdf_annot *annot, int index, kx_point vertex)
{
    pdf_obj *numbers = property::vertices.get(ctx, annot);
    // Transform once, before the two numbers are stored apart from each other.
    vertex = kx_transform_point(vertex, to_user_space(ctx, annot));
    // Replaces two numbers in place: vertex 3 is at positions 6 and 7.
    pdf_array_put_drop(ctx, numbers, number_position(index, pdf::numbers_per_point, 0), pdf_new_real(ctx, vertex.x));
    pdf_array_put_drop(ctx, numbers, number_position(index, pdf::numbers_per_point, 1), pdf_new_real(ctx, vertex.y));
}

void pdf_add_annot_vertex(kx_context *ctx, pdf_annot *annot, kx_point vertex)
{
    add_shape(ctx, annot, property::vertices, vertex);
}

void pdf_clear_annot_vertices(kx_context *ctx, pdf_annot *annot)
{
    clear(ctx, annot, property::vertices);
}

int pdf_annot_has_quad_points(kx_context *ctx, pdf_annot *annot)
{
    return property::quad_points.is_allowed(ctx, annot);
}

int pdf_annot_quad_point_count(kx_context *ctx, pdf_annot *annot)
{
    // Numbers left over at the end that do not make a full quadrilateral are not counted.
    return pdf_array_len(ctx, property::quad_points.get(ctx, annot)) / pdf::numbers_per_quad;
}

void pdf_annot_quad_point(kx_context *ctx, pdf_annot *annot, int index, float corners[8])
{
    const kx_quad stored = pdf::quad_at(ctx, property::quad_points.get(ctx, annot), index);
    const kx_quad quad = kx_transform_quad(stored, to_page_space(ctx, annot));
    // Writes eight floats, x before y, in the same order of corners as the stored array.
    for (const kx_point corner : {quad.ul, quad.ur, quad.ll, quad.lr}) {
        *corners++ = corner.x;
        *corners++ = corner.y;
    }
}

void pdf_set_annot_quad_points(kx_context *ctx, pdf_annot *annot, int count, const kx_quad *quads)
{
    pdf_obj *key = property::quad_points.checked_key(ctx, annot);
    // As for vertices, a list without elements is an error, and clearing has its own function.
    if (count <= 0 || !quads)
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid number of quadrilaterals");
    pdf::set_annot_entry(ctx, annot, key, new_numbers(ctx, annot, quads, count));
}

void pdf_add_annot_quad_point(kx_context *ctx, pdf_annot *annot, kx_quad quad)
{
    add_shape(ctx, annot, property::quad_points, quad);
}

void pdf_clear_annot_quad_points(kx_context *ctx, pdf_annot *annot)
{
    clear(ctx, annot, property::quad_points);
}

int pdf_annot_has_ink_list(kx_context *ctx, pdf_annot *annot)
{
    return property::ink_list.is_allowed(ctx, annot);
}

int pdf_annot_ink_list_count(kx_context *ctx, pdf_annot *annot)
{
    // Counts strokes, not points.
    return pdf_array_len(ctx, property::ink_list.get(ctx, annot));
}

int pdf_annot_ink_list_stroke_count(kx_context *ctx, pdf_annot *annot, int stroke)
{
    // Each stroke is a flat list like that of the vertices, so the same helpers count and read its
    // points.
    return pdf::count_points(ctx, ink_stroke(ctx, annot, stroke));
}

kx_point pdf_annot_ink_list_stroke_vertex(kx_context *ctx, pdf_annot *annot, int stroke, int index)
{
    return page_point_at(ctx, annot, ink_stroke(ctx, annot, stroke), index);
}

void pdf_set_annot_ink_list(kx_context *ctx, pdf_annot *annot, int count, const int *point_counts,
                            const kx_point *points)
{
    pdf_obj *key = property::ink_list.checked_key(ctx, annot);
    // The new list is built aside, so that an exception on the way leaves the old one in the
    // annotation.
    pdf::Obj strokes{ctx, pdf_new_array(ctx, annot->page->doc, count)};
    for (int i = 0; i < count; ++i) {
        pdf_array_push(ctx, strokes.get(), new_numbers(ctx, annot, points, point_counts[i]).get());
        // The points of all strokes follow each other: with counts 2 and 3 the second stroke
        // starts at points[2]. A negative count makes an empty stroke and must not move the
        // pointer back.
        points += std::max(point_counts[i], 0);
    }
    pdf::set_annot_entry(ctx, annot, key, std::move(strokes));
}

void pdf_add_annot_ink_list(kx_context *ctx, pdf_annot *annot, int point_count, const kx_point *points)
{
    // Adds one stroke to those already there, or starts the list if there is none.
    pdf_obj *strokes = pdf::ensure_array(ctx, annot->obj, property::ink_list.checked_key(ctx, annot));
    pdf_array_push(ctx, strokes, new_numbers(ctx, annot, points, point_count).get());
    pdf_dirty_annot(ctx, annot);
}

void pdf_clear_annot_ink_list(kx_context *ctx, pdf_annot *annot)
{
    clear(ctx, annot, property::ink_list);
}
