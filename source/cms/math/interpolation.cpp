/*
 * Looks up points in tables on a regular grid, for words and for floats. cmsNewInterpParams turns
 * the grid into strides and has cmsSetInterpolator choose a function, from a plug-in if one serves
 * the flags and otherwise from the stock ones. A stock function locates the inputs once as cells
 * and fractions, then repeats the lookup for each output with the table pointer moved on by one
 * entry. The table is only pointed at, so it must outlive the parameters.
 */
#include "cms/math/interpolation.h"

namespace kx::cms {
namespace {

/// The float counterpart of AxisPoint.
struct FloatPoint {
    uint32_t offset;
    uint32_t step;
    float fraction;
};

/// How a position becomes a cell. The fixed-point floor counts a position a hair below a node as on it.
enum class Floor { exact, fixed_point };

template <Floor floor>
FloatPoint locate_input(const cmsInterpParams &params, uint32_t input, const float *in)
{
    const uint32_t last = params.grid[input] - 1;
    const uint32_t stride = params.strides[input];
    const float position = cmsClampUnit(in[input]) * static_cast<float>(last);
    const uint32_t cell =
        std::min(floor == Floor::exact ? static_cast<uint32_t>(position) : fixed_floor(position), last);
    // On the last node the step is 0, so the upper corner is that same node and nothing past the
    // table is read. With three nodes, 0.75 gives position 1.5, hence cell 1 and fraction 0.5.
    // Under the fixed-point floor, position 0.999995 counts as cell 1 and its fraction is slightly
    // negative.
    return {cell * stride, cell < last ? stride : 0, position - static_cast<float>(cell)};
}

// Word positions are already rounded to 16.16, so the floor makes no difference here; the
// parameter lets the templates below call either overload alike.
template <Floor>
AxisPoint locate_input(const cmsInterpParams &params, uint32_t input, const Word *in)
{
    return params.locate(input, in[input]);
}

float lerp(float fraction, float low, float high)
{
    return low + fraction * (high - low);
}

using cms::lerp;

/// The float counterpart of Tetrahedron.
class FloatTetrahedron {
public:
    FloatTetrahedron(const FloatPoint &x, const FloatPoint &y, const FloatPoint &z)
        : base_(x.offset + y.offset + z.offset), path_{x, y, z}
    {
        // Whole points are swapped so that each step stays with its fraction.
        const auto order = [](FloatPoint &a, FloatPoint &b) {
            if (a.fraction < b.fraction)
                std::swap(a, b);
        };
        order(path_[0], path_[1]);
        order(path_[1], path_[2]);
        order(path_[0], path_[1]);
    }

    // Adds, for each step along the path, its fraction of the change over that step. Fractions
    // 0.75, 0.5 and 0.25 thus weight the four nodes passed by 0.25 each.
    float interpolate(const float *table) const
    {
        const float *node = table + base_;
        float rest = 0;
        for (const FloatPoint &axis : path_) {
            rest += axis.fraction * (node[axis.step] - node[0]);
            node += axis.step;
        }
        return table[base_] + rest;
    }

    float interpolate_slice(const float *table) const { return interpolate(table); }

private:
    uint32_t base_;
    std::array<FloatPoint, 3> path_;
};

/// The tetrahedron over the last three inputs.
template <class Value>
auto locate_tetrahedron(const cmsInterpParams &params, const Value *in)
{
    using Result = std::conditional_t<std::is_same_v<Value, float>, FloatTetrahedron, Tetrahedron>;
    // Counts back from the last input, so with five inputs axis(3) is input 2. Fewer than three
    // inputs would wrap the index.
    const auto axis = [&](uint32_t from_end) {
        return locate_input<Floor::exact>(params, params.inputs - from_end, in);
    };
    return Result{axis(3), axis(2), axis(1)};
}

template <uint32_t count, Floor floor, class Value>
auto locate_inputs(const cmsInterpParams &params, const Value *in)
{
    std::array<decltype(locate_input<floor>(params, 0, in)), count> points;
    for (uint32_t i = 0; i < count; ++i)
        points[i] = locate_input<floor>(params, i, in);
    return points;
}

/// Joins the values that `at_node` gives at the corners of a cell, along the first axis first.
template <uint32_t axes, class Point, class Value, class AtNode>
Value blend(const Point *points, const Value *table, const AtNode &at_node)
{
    if constexpr (axes == 0) {
        return at_node(table);
    } else {
        // The last axis is split here and the others in the recursion, so points[0] is joined
        // first. The order matters for words, as each join rounds.
        const Point &axis = points[axes - 1];
        const Value *lower = table + axis.offset;
        return lerp(axis.fraction, blend<axes - 1>(points, lower, at_node),
                    blend<axes - 1>(points, lower + axis.step, at_node));
    }
}

/// Linear, bilinear and trilinear interpolation.
template <uint32_t inputs, class Value>
void multilinear(cmsEngineContext *, const Value *in, Value *out, const cmsInterpParams &params)
{
    // The inputs are fully read before an output is written, so `in` and `out` may be the same
    // array.
    const auto points = locate_inputs < inputs, inputs == 2 ? Floor::fixed_point : Floor::exact > (params, in);
    const auto *table = static_cast<const Value *>(params.table);
    for (uint32_t i = 0; i < params.outputs; ++i)
        out[i] = blend<inputs>(points.data(), table + i, [](const Value *node) { return *node; });
}

template <class Value>
void tetrahedral(cmsEngineContext *, const Value *in, Value *out, const cmsInterpParams &params)
{
    const auto tetrahedron = locate_tetrahedron(params, in);
    const auto *table = static_cast<const Value *>(params.table);
    for (uint32_t i = 0; i < params.outputs; ++i)
        out[i] = static_cast<Value>(tetrahedron.interpolate(table + i));
}

/// Four inputs and more: tetrahedral in slices over the last three, joined linearly along the others, first input last.
template <uint32_t inputs, class Value>
void sliced(cmsEngineContext *, const Value *in, Value *out, const cmsInterpParams &params)
{
    auto points = locate_inputs<inputs - 3, Floor::fixed_point>(params, in);
    // As blend joins its last point last, the reversal leaves the first input for the end: with
    // six inputs the order is 2, 1, 0.
    std::reverse(points.begin(), points.end());
    const auto tetrahedron = locate_tetrahedron(params, in);
    // The tetrahedron's offsets are relative to a slice, so one serves them all: 2 slices for four
    // inputs, 32 for eight.
    const auto in_slice = [&](const Value *slice) { return static_cast<Value>(tetrahedron.interpolate_slice(slice)); };
    const auto *table = static_cast<const Value *>(params.table);
    for (uint32_t i = 0; i < params.outputs; ++i)
        out[i] = blend<inputs - 3>(points.data(), table + i, in_slice);
}

template <class Value>
auto stock_interpolator(uint32_t inputs, bool trilinear)
{
    constexpr std::array by_inputs{multilinear<1, Value>, multilinear<2, Value>, tetrahedral<Value>, sliced<4, Value>,
                                   sliced<5, Value>,      sliced<6, Value>,      sliced<7, Value>,   sliced<8, Value>};
    // The flag matters only for three inputs. The index relies on the caller having limited
    // `inputs` to 1..8.
    return inputs == 3 && trilinear ? multilinear<3, Value> : by_inputs[inputs - 1];
}

} // namespace

cmsInterpFn cmsDefaultInterpolator(uint32_t flags, uint32_t inputs, uint32_t outputs)
{
    // The output limit binds only from four inputs up: 127 channels pass there and 128 do not. The
    // empty result makes serves() answer false.
    if (inputs < 1 || inputs > max_table_inputs || (inputs >= 4 && outputs >= max_stage_channels))
        return {};
    const bool trilinear = flags & CMS_INTERP_TRILINEAR;
    if (flags & CMS_INTERP_FLOAT)
        return {.floats = stock_interpolator<float>(inputs, trilinear)};
    return {.words = stock_interpolator<Word>(inputs, trilinear)};
}

bool cmsSetInterpolator(cmsEngineContext *ctx, cmsInterpParams &params)
{
    const cmsInterpPlugin *plugin = resolve(ctx).interpolation.find([](const auto &) { return true; });
    // Cleared because an old function for the same sample type would still pass the test below and
    // so survive a change of flags.
    params.interpolator = {};
    if (plugin && plugin->factory)
        params.interpolator = plugin->factory(ctx, params.inputs, params.outputs, params.flags);
    // Covers a plug-in that declines as well as one that fills in only the other sample type.
    if (!params.interpolator.serves(params.flags))
        params.interpolator = cmsDefaultInterpolator(params.flags, params.inputs, params.outputs);
    return params.interpolator.serves(params.flags);
}

bool check_input_count(cmsEngineContext *ctx, size_t inputs)
{
    if (inputs <= max_table_inputs)
        return true;
    cmsReportError(ctx, cmsErrorCode::range, "Too many input channels (%d channels, max=%d)", static_cast<int>(inputs),
                   max_table_inputs);
    return false;
}

std::optional<cmsInterpParams> cmsNewInterpParams(cmsEngineContext *ctx, std::span<const uint32_t> grid,
                                                  uint32_t outputs, const void *table, uint32_t flags)
{
    // Must precede the loop, which fills arrays of max_table_inputs entries.
    if (!check_input_count(ctx, grid.size()))
        return std::nullopt;

    cmsInterpParams params;
    params.flags = flags;
    params.inputs = static_cast<uint32_t>(grid.size());
    params.outputs = outputs;
    params.table = table;
    // Strides grow from the last input back: a 3 x 4 x 5 grid with 3 outputs gets 60, 15 and 3.
    uint32_t stride = outputs;
    for (size_t input = grid.size(); input-- > 0;) {
        params.grid[input] = grid[input];
        params.strides[input] = stride;
        stride *= grid[input];
    }

    if (cmsSetInterpolator(ctx, params))
        return params;
    cmsReportError(ctx, cmsErrorCode::unknown_extension, "Unsupported interpolation (%d->%d channels)", params.inputs,
                   outputs);
    return std::nullopt;
}

std::optional<cmsInterpParams> cmsNewInterpParamsUniform(cmsEngineContext *ctx, size_t nodes, const void *table,
                                                         uint32_t flags)
{
    const std::array grid{static_cast<uint32_t>(nodes)};
    return cmsNewInterpParams(ctx, grid, 1, table, flags);
}

} // namespace kx::cms
