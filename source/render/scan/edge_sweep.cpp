#include "render/scan/edge_sweep.h"

#include "render/scan/coverage_row.h"
#include "runtime/error.h"

#include <bit>
#include <climits>
#include <cstdlib>

namespace kx {
namespace {

constexpr int word_bits = 64;
constexpr int edges_per_abort_check = 1 << 16;

ActiveEdge activate(const Edge &edge, int left)
{
    const int dx = edge.bottom.x - edge.top.x;
    const int height = edge.bottom.y - edge.top.y;
    return {.x = edge.top.x - left,
            .error = dx < 0 ? 1 - height : 0,
            .xmove = dx / height,
            .adj_up = std::abs(dx % height),
            .adj_down = height,
            .xdir = dx > 0 ? 1 : -1,
            .bottom = edge.bottom.y,
            .winding = edge.winding};
}

bool is_sloped(const ActiveEdge &edge)
{
    return (edge.xmove | edge.adj_up) != 0;
}

/// Written without a branch, which the slope would make unpredictable.
void step_down(ActiveEdge &edge)
{
    const int error = edge.error + edge.adj_up;
    const int carry = error > 0 ? ~0 : 0;
    edge.x += edge.xmove + (edge.xdir & carry);
    edge.error = error - (edge.adj_down & carry);
}

/// Insertion sort, since edges seldom pass each other between one line and the next.
void sort_by_x(std::span<ActiveEdge> edges)
{
    for (size_t i = 1; i < edges.size(); ++i) {
        if (edges[i].x >= edges[i - 1].x) [[likely]]
            continue;
        const ActiveEdge edge = edges[i];
        size_t place = i;
        for (; place > 0 && edges[place - 1].x > edge.x; --place)
            edges[place] = edges[place - 1];
        edges[place] = edge;
    }
}

/// Turns the crossings of one line, met from left to right, into spans of a row.
class SpanBuilder {
public:
    SpanBuilder(CoverageRow &row, FillRule rule, int lines) : row_{row}, rule_{rule}, lines_{lines} {}

    void cross(int x, int winding)
    {
        const int was_inside = rule_.inside(winding_);
        winding_ += winding;
        row_.add_from(x, (rule_.inside(winding_) - was_inside) * lines_);
    }

private:
    CoverageRow &row_;
    FillRule rule_;
    int lines_;
    int winding_ = 0;
};

class Sweep {
public:
    Sweep(kx_context *ctx, std::span<const Edge> edges, FillRule rule, const kx_aa_context &aa, kx_irect box,
          const CoveragePainter &painter, SweepStorage &storage)
        : ctx_{ctx}, pending_{edges}, rule_{rule}, painter_{painter}, storage_{storage}, row_{ctx, storage.row, aa,
                                                                                              box},
          vscale_{aa.vscale}, left_{box.x0 * aa.hscale}, top_{box.y0 * aa.vscale}, bottom_{box.y1 * aa.vscale}
    {
        storage_.active.clear();
    }

    void run()
    {
        for (int y = next_top(); y < bottom_;) {
            if (y == first_bottom_)
                retire_edges(y);
            while (next_top() == y)
                activate_next_edge();

            const int until = std::min({next_top(), first_bottom_, bottom_});
            if (any_sloped_)
                sweep_line_by_line(y, until);
            else if (!storage_.active.empty())
                sweep_equal_lines(std::max(y, top_), until);
            y = until;
        }
        row_.paint(painter_, row_y_);
    }

private:
    int next_top() const { return pending_.empty() ? INT_MAX : pending_.front().top.y; }

    void note_active(const ActiveEdge &edge)
    {
        first_bottom_ = std::min(first_bottom_, edge.bottom);
        any_sloped_ |= is_sloped(edge);
    }

    void activate_next_edge()
    {
        note_active(storage_.active.push(ctx_, activate(pending_.front(), left_)));
        pending_ = pending_.subspan(1);
    }

    void retire_edges(int y)
    {
        first_bottom_ = INT_MAX;
        any_sloped_ = false;
        ActiveEdge *kept = storage_.active.begin();
        for (const ActiveEdge &edge : storage_.active) {
            if (edge.bottom != y) {
                note_active(edge);
                *kept++ = edge;
            }
        }
        storage_.active.truncate(kept - storage_.active.begin());
    }

    /// Looks at the abort once a stretch of lines, each stretch stepping about as many edges as the check's grain.
    void sweep_line_by_line(int y, int until)
    {
        const int edges = storage_.active.count() + 1;
        const int stretch = std::max(1, edges_per_abort_check / edges);
        while (y < until) {
            const int end = until - y > stretch ? y + stretch : until;
            abort_check_.step(ctx_, (end - y) * edges);
            for (; y < end; ++y) {
                if (y >= top_) {
                    enter_row_of(y);
                    add_spans(1);
                }
                for (ActiveEdge &edge : storage_.active)
                    step_down(edge);
            }
        }
    }

    /// All edges are vertical here, so whole rows come out the same and are counted only once.
    void sweep_equal_lines(int y, int until)
    {
        while (y < until) {
            enter_row_of(y);
            const int lines = std::min(until, row_end_) - y;
            add_spans(lines);
            y += lines;
            // Whole rows that follow a whole row have the same coverage.
            if (const int rows = lines == vscale_ ? (until - y) / vscale_ : 0; rows > 0) {
                row_.paint(painter_, row_y_, rows);
                row_y_ += rows;
                row_end_ += rows * vscale_;
                y += rows * vscale_;
            }
        }
    }

    void enter_row_of(int y)
    {
        if (y < row_end_)
            return;
        row_.paint(painter_, row_y_);
        row_.clear();
        row_y_ = floor_div(y, vscale_);
        row_end_ = (row_y_ + 1) * vscale_;
    }

    /// Sorting can be quadratic in the edges; beyond a few, a pass over the width of the row is the cheaper way.
    void add_spans(int lines)
    {
        constexpr int always_few = 32;
        constexpr int samples_per_edge = 1024;
        if (storage_.active.count() <= always_few + row_.samples() / samples_per_edge)
            add_spans_by_sorting(lines);
        else
            add_spans_by_position(lines);
    }

    void add_spans_by_sorting(int lines)
    {
        sort_by_x(storage_.active);

        CoverageRow row = row_; // Stores to the row's bytes cannot alias a local.
        SpanBuilder spans{row, rule_, lines};
        for (const ActiveEdge &edge : std::span{storage_.active})
            spans.cross(std::clamp(edge.x, 0, row.samples()), edge.winding);
        row_ = row;
    }

    void add_spans_by_position(int lines)
    {
        const int samples = row_.samples();
        const size_t words = samples / word_bits + 1;
        if (storage_.crossed.size() < words) {
            storage_.windings.resize(ctx_, words * word_bits);
            storage_.crossed.resize(ctx_, words);
        }

        int *windings = storage_.windings.data();
        uint64_t *crossed = storage_.crossed.data();
        for (const ActiveEdge &edge : storage_.active) {
            const unsigned x = std::clamp(edge.x, 0, samples);
            windings[x] += edge.winding;
            crossed[x / word_bits] |= uint64_t{1} << x % word_bits;
        }

        CoverageRow row = row_;
        SpanBuilder spans{row, rule_, lines};
        for (size_t word = 0; word < words; ++word) {
            for (uint64_t bits = std::exchange(crossed[word], 0); bits != 0; bits &= bits - 1) {
                const int x = static_cast<int>(word) * word_bits + std::countr_zero(bits);
                spans.cross(x, std::exchange(windings[x], 0));
            }
        }
        row_ = row;
    }

    kx_context *ctx_;
    std::span<const Edge> pending_;
    FillRule rule_;
    const CoveragePainter &painter_;
    SweepStorage &storage_;

    CoverageRow row_;
    int row_y_ = 0;         ///< In pixels; everything below is in samples.
    int row_end_ = INT_MIN; ///< The first line of the next row.
    int vscale_;
    int left_, top_, bottom_;

    // Of the active edges.
    int first_bottom_ = INT_MAX;
    bool any_sloped_ = false;
    /// Counts the edges stepped down, of which a shape may have millions on a line.
    AbortCheck abort_check_{edges_per_abort_check};
};

} // namespace

void SweepStorage::release(kx_context *ctx)
{
    active.release(ctx);
    row.release(ctx);
    windings.release(ctx);
    crossed.release(ctx);
}

void sweep_edges(kx_context *ctx, std::span<const Edge> edges, FillRule rule, const kx_aa_context &aa, kx_irect box,
                 const CoveragePainter &painter, SweepStorage &storage)
{
    Sweep{ctx, edges, rule, aa, box, painter, storage}.run();
}

} // namespace kx
