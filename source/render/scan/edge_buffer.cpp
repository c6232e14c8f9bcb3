// The scan converters that paint whole pixels. They bucket marks by row in one table and sort each row once.
//
// A pixel's centre is inside by the edges that cross its row's centre line to the left of it. A pixel that is touched
// by the shape either has its centre inside or has an edge running through it, so that rule only adds the edges'
// trails.

#include "render/paint/span.h"
#include "render/scan/converters.h"
#include "runtime/vector.h"

#include <cstdlib>
#include <optional>

namespace kx {
namespace {

/// Edges are in fixed point.
constexpr int fraction_bits = 8;
constexpr int unit = 1 << fraction_bits;
constexpr int half = unit / 2;

constexpr int pixel_below(int fixed)
{
    return fixed >> fraction_bits;
}

constexpr int pixel_above(int fixed)
{
    return pixel_below(fixed + unit - 1);
}

/// Something that happens at the left side of a pixel. It is packed so that marks sort by position.
class Mark {
public:
    enum Kind { crossing_down, crossing_up, trail_begins, trail_ends };
    static constexpr int kinds = 4;

    Mark(int x, Kind kind) : bits_{x * kinds + kind} {}
    int x() const { return bits_ >> 2; }
    Kind kind() const { return static_cast<Kind>(bits_ & (kinds - 1)); }
    bool operator<(Mark other) const { return bits_ < other.bits_; }

private:
    int bits_;
};

struct kx_edge_buffer : kx_rasterizer {
    bool any_part;
    Array<Edge> edges;

    /// A subpath that is only a horizontal line encloses nothing, so its edges are held back until it gains height.
    std::optional<Edge> held_line;
    bool subpath_has_height;

    bool sorted; ///< Whether the table stands for the edges.
    int first_row;
    Array<size_t> index; ///< Where each row's marks end in the table.
    Array<Mark> table;
    Array<size_t> tally; ///< For sorting crowded rows.
};

// Inserting

void append_edge(kx_context *ctx, kx_edge_buffer &buffer, const Edge &edge)
{
    const kx_irect box = box_of(edge);
    const kx_irect pixels{pixel_below(box.x0), pixel_below(box.y0), pixel_above(box.x1), pixel_above(box.y1)};
    if (pixels.y1 > buffer.clip.y0 && pixels.y0 < buffer.clip.y1)
        buffer.edges.push(ctx, edge);
    grow_box(buffer.bbox, pixels);
    buffer.sorted = false;
}

std::optional<Edge> fixed_edge(kx_point from, kx_point to)
{
    if (has_nan(from, to))
        return std::nullopt;
    const auto fixed = [](float pixels) { return static_cast<int>(to_units(pixels, unit)); };
    return make_edge({fixed(from.x), fixed(from.y)}, {fixed(to.x), fixed(to.y)});
}

void kx_edge_buffer_insert_centre(kx_context *ctx, kx_rasterizer *rast, kx_point from, kx_point to)
{
    const std::optional edge = fixed_edge(from, to);
    if (edge && edge->top.y != edge->bottom.y)
        append_edge(ctx, static_cast<kx_edge_buffer &>(*rast), *edge);
}

/// Answers false when the edge does not lie along the same horizontal line as those already held.
bool hold_back(std::optional<Edge> &held, const Edge &edge)
{
    kx_irect box = box_of(edge);
    if (held)
        grow_box(box, box_of(*held));
    if (box.y0 != box.y1)
        return false;
    held = make_edge({box.x0, box.y0}, {box.x1, box.y1});
    return true;
}

void kx_edge_buffer_insert_app(kx_context *ctx, kx_rasterizer *rast, kx_point from, kx_point to)
{
    auto &buffer = static_cast<kx_edge_buffer &>(*rast);
    const std::optional edge = fixed_edge(from, to);
    if (!edge || (!buffer.subpath_has_height && hold_back(buffer.held_line, *edge)))
        return;

    buffer.subpath_has_height = true;
    if (const std::optional held = std::exchange(buffer.held_line, std::nullopt))
        append_edge(ctx, buffer, *held);
    append_edge(ctx, buffer, *edge);
}

void kx_edge_buffer_end_subpath(kx_rasterizer *rast)
{
    auto &buffer = static_cast<kx_edge_buffer &>(*rast);
    buffer.held_line.reset();
    buffer.subpath_has_height = false;
}

// Building the table

struct Rows {
    int begin, end;

    Rows within(kx_irect clip) const { return {std::max(begin, clip.y0), std::min(end, clip.y1)}; }
    bool empty() const { return begin >= end; }
};

/// The rows whose centre line an edge crosses. A centre on its top end counts, and one on its bottom end does not.
Rows crossed_rows(const Edge &edge, kx_irect clip)
{
    return Rows{pixel_above(edge.top.y - half), pixel_above(edge.bottom.y - half)}.within(clip);
}

Rows touched_rows(const Edge &edge, kx_irect clip)
{
    return Rows{pixel_below(edge.top.y), pixel_above(edge.bottom.y)}.within(clip);
}

/// The x of an edge at a height, or at its nearer end.
int x_at(const Edge &edge, int y)
{
    if (y <= edge.top.y)
        return edge.top.x;
    if (y >= edge.bottom.y)
        return edge.bottom.x;
    const int height = edge.bottom.y - edge.top.y;
    return edge.top.x +
           static_cast<int>((int64_t{edge.bottom.x - edge.top.x} * (y - edge.top.y) + height / 2) / height);
}

void append_mark(kx_edge_buffer &buffer, int row, Mark mark)
{
    buffer.table[buffer.index[row - buffer.first_row]++] = mark;
}

void mark_crossings(kx_edge_buffer &buffer, const Edge &edge)
{
    const Rows rows = crossed_rows(edge, buffer.clip);
    if (rows.empty())
        return;

    int x = x_at(edge, rows.begin * unit + half);
    const int dx = x_at(edge, rows.end * unit - half) - x;
    const int steps = std::max(rows.end - rows.begin - 1, 1);
    const std::div_t step = std::div(dx, steps);
    int error = steps / 2;
    for (int row = rows.begin; row < rows.end; ++row) {
        append_mark(buffer, row, {pixel_below(x + half), edge.winding > 0 ? Mark::crossing_down : Mark::crossing_up});
        x += step.quot;
        error -= std::abs(step.rem);
        if (error < 0) {
            error += steps;
            x += dx < 0 ? -1 : 1;
        }
    }
}

void mark_trail(kx_edge_buffer &buffer, const Edge &edge)
{
    const Rows rows = touched_rows(edge, buffer.clip);
    int entry = x_at(edge, rows.begin * unit);
    for (int row = rows.begin; row < rows.end; ++row) {
        const int exit = x_at(edge, (row + 1) * unit);
        append_mark(buffer, row, {pixel_below(std::min(entry, exit)), Mark::trail_begins});
        append_mark(buffer, row, {pixel_above(std::max(entry, exit)), Mark::trail_ends});
        entry = exit;
    }
}

/// Adds to the marks of some rows, in an index that holds each row's difference from the one above.
void count_marks(kx_edge_buffer &buffer, Rows rows, size_t marks)
{
    if (rows.empty())
        return;
    buffer.index[rows.begin - buffer.first_row] += marks;
    buffer.index[rows.end - buffer.first_row] -= marks;
}

/// Sizes the table, and leaves the index at the start of each row.
void kx_edge_buffer_finish_count(kx_context *ctx, kx_edge_buffer &buffer)
{
    size_t marks = 0;
    size_t total = 0;
    for (size_t &entry : buffer.index) {
        marks += std::exchange(entry, total);
        total = size_sum(ctx, total, marks);
    }
    buffer.table.resize_for_overwrite(ctx, total);
}

std::span<Mark> marks_of(kx_edge_buffer &buffer, int row)
{
    const size_t i = row - buffer.first_row;
    return {buffer.table.data() + (i == 0 ? 0 : buffer.index[i - 1]), buffer.table.data() + buffer.index[i]};
}

/// A row that is crowded for its width is sorted by counting, which keeps the cost linear in the edges.
void sort_marks(kx_context *ctx, kx_edge_buffer &buffer, std::span<Mark> marks)
{
    const int left = std::clamp(buffer.bbox.x0, buffer.clip.x0, buffer.clip.x1);
    const int right = std::clamp(buffer.bbox.x1, buffer.clip.x0, buffer.clip.x1);
    const size_t places = static_cast<size_t>(right - left + 1) * Mark::kinds;
    constexpr size_t always_few = 16, places_per_mark = 16;
    if (marks.size() < always_few + places / places_per_mark)
        return std::sort(marks.begin(), marks.end());

    buffer.tally.clear();
    buffer.tally.resize(ctx, places);
    for (const Mark mark : marks)
        ++buffer.tally[(std::clamp(mark.x(), left, right) - left) * Mark::kinds + mark.kind()];

    auto next = marks.begin();
    for (int place = 0; place < buffer.tally.count(); ++place) {
        const Mark mark{left + place / Mark::kinds, static_cast<Mark::Kind>(place % Mark::kinds)};
        next = std::fill_n(next, buffer.tally[place], mark);
    }
}

void build_table(kx_context *ctx, kx_edge_buffer &buffer)
{
    const Rows rows = Rows{buffer.bbox.y0, buffer.bbox.y1}.within(buffer.clip);
    buffer.first_row = rows.begin;
    buffer.index.clear();
    buffer.index.resize(ctx, rows.end - rows.begin + 1);

    for (const Edge &edge : buffer.edges) {
        count_marks(buffer, crossed_rows(edge, buffer.clip), 1);
        if (buffer.any_part)
            count_marks(buffer, touched_rows(edge, buffer.clip), 2);
    }
    kx_edge_buffer_finish_count(ctx, buffer);

    for (const Edge &edge : buffer.edges) {
        mark_crossings(buffer, edge);
        if (buffer.any_part)
            mark_trail(buffer, edge);
    }
    for (int row = rows.begin; row < rows.end; ++row)
        sort_marks(ctx, buffer, marks_of(buffer, row));
    buffer.sorted = true;
}

// Painting

void paint_row(std::span<const Mark> marks, FillRule rule, kx_irect box, int y, const CoveragePainter &painter)
{
    int winding = 0;
    int trails = 0;
    int span_start = 0;
    bool painting = false;
    for (const Mark mark : marks) {
        winding += (mark.kind() == Mark::crossing_down) - (mark.kind() == Mark::crossing_up);
        trails += (mark.kind() == Mark::trail_begins) - (mark.kind() == Mark::trail_ends);
        if (painting == (trails > 0 || rule.inside(winding)))
            continue;

        const int x = std::clamp(mark.x(), box.x0, box.x1);
        if (painting && x > span_start)
            painter.fill(span_start, y, x - span_start);
        painting = !painting;
        span_start = x;
    }
}

void kx_convert_edge_buffer(kx_context *ctx, kx_rasterizer *rast, bool even_odd, kx_irect box,
                            const CoveragePainter &painter)
{
    auto &buffer = static_cast<kx_edge_buffer &>(*rast);
    if (!buffer.sorted)
        build_table(ctx, buffer);
    for (int y = box.y0; y < box.y1; ++y)
        paint_row(marks_of(buffer, y), FillRule{even_odd}, box, y, painter);
}

void kx_reset_edge_buffer(kx_rasterizer *rast)
{
    static_cast<kx_edge_buffer *>(rast)->edges.clear();
    kx_edge_buffer_end_subpath(rast);
}

void kx_drop_edge_buffer(kx_context *ctx, kx_rasterizer *rast)
{
    auto *buffer = static_cast<kx_edge_buffer *>(rast);
    buffer->edges.release(ctx);
    buffer->index.release(ctx);
    buffer->table.release(ctx);
    buffer->tally.release(ctx);
    destroy(ctx, buffer);
}

constexpr kx_rasterizer_fns centre_fns{.drop = kx_drop_edge_buffer,
                                       .reset = kx_reset_edge_buffer,
                                       .insert_edge = kx_edge_buffer_insert_centre,
                                       .convert = kx_convert_edge_buffer};

constexpr kx_rasterizer_fns any_part_fns{.drop = kx_drop_edge_buffer,
                                         .reset = kx_reset_edge_buffer,
                                         .insert_edge = kx_edge_buffer_insert_app,
                                         .end_subpath = kx_edge_buffer_end_subpath,
                                         .convert = kx_convert_edge_buffer};

} // namespace
} // namespace kx

kx_rasterizer *kx_new_edge_buffer(kx_context *ctx, bool centre)
{
    auto *buffer = kx::make<kx::kx_edge_buffer>(ctx);
    buffer->fns = centre ? &kx::centre_fns : &kx::any_part_fns;
    buffer->any_part = !centre;
    return buffer;
}
