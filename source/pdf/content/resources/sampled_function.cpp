// Sampled functions (ISO 32000-1, 7.10.2).
#include "kelvo/pdf/stream.h"
#include "pdf/content/resources/function.h"

#include <cmath>

using namespace pdf;

namespace {

// Loads a table of samples on a regular grid and evaluates it by linear interpolation in every
// input. Loading reads the grid sizes first, because the default encoding and the number of
// samples both depend on them, then the mappings, then the sample data. The data ends up either as
// raw bytes or as floats scaled to 0..1, and evaluation picks the array that was filled. Both
// arrays go through the same template, so they share one layout: outputs side by side, then the
// first input fastest.
constexpr size_t max_samples = size_t{100} << 20;
constexpr std::array sample_depths{1, 2, 4, 8, 12, 16, 24, 32};

// Fills one size for each input and leaves every size at least 1, which the default encoding, the
// strides and the sample count rely on. Too few sizes are an error, while surplus ones are ignored
// with a warning.
void read_sizes(kx_context *ctx, pdf_obj *array, std::span<int> sizes)
{
    const size_t length = pdf_array_len(ctx, array);
    if (length < sizes.size())
        kx_throw(ctx, KX_ERROR_SYNTAX, "too few sample function dimension sizes");
    if (length > sizes.size())
        kx_warn(ctx, "too many sample function dimension sizes");
    for (int index = 0; int &size : sizes) {
        // Read wide, so that a size past the range of int stays too large rather than wrapping.
        size = kx::saturate<int>(pdf_to_int64(ctx, pdf_array_get(ctx, array, index++)));
        if (size < 1) {
            kx_warn(ctx, "non-positive sample function dimension size");
            size = 1;
        }
    }
}

size_t count_samples(kx_context *ctx, std::span<const int> sizes, int outputs)
{
    uint64_t count = outputs;
    for (const int size : sizes) {
        // Testing after each factor keeps the product from overflowing: it is at most 104857600
        // before a multiplication, and an int size cannot take that past 64 bits. Sizes 16, 16 and
        // 16 with 3 outputs give 12288.
        count *= size;
        if (count > max_samples)
            kx_throw(ctx, KX_ERROR_SYNTAX, "sample function too large");
    }
    return static_cast<size_t>(count);
}

void require_data(kx_context *ctx, kx_stream *stream)
{
    if (kx_stream_bits_at_end(ctx, stream))
        kx_throw(ctx, KX_ERROR_SYNTAX, "truncated sample function stream");
}

constexpr int byte_depth = 8;

/// The scale of samples `depth` bits deep.
float largest_sample(int depth)
{
    // The shift needs 64 bits because a depth of 32 would shift a 32-bit one out of its type.
    // Depth 8 gives 255, depth 12 gives 4095.
    return static_cast<float>((uint64_t{1} << depth) - 1);
}

void read_samples(kx_context *ctx, SampledFunction &table, pdf_obj *dict, size_t count)
{
    const int depth = pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerSample));
    const kx::Ref stream{ctx, pdf_open_stream(ctx, dict)};
    require_data(ctx, stream.get());
    if (std::ranges::find(sample_depths, depth) == sample_depths.end())
        kx_throw(ctx, KX_ERROR_SYNTAX, "sample stream bit depth %d unsupported", depth);

    // The table grows as the data comes, so that a short stream cannot claim much memory.
    if (depth == byte_depth) {
        kx::Array<uint8_t> &bytes = table.bytes;
        std::array<uint8_t, 4096> read;
        while (bytes.size() < count) {
            // Asks for no more than is still missing, so the table ends with exactly `count` bytes
            // even if the stream goes on.
            const size_t got = kx_read(ctx, stream.get(), read.data(), std::min(read.size(), count - bytes.size()));
            if (got == 0)
                kx_throw(ctx, KX_ERROR_SYNTAX, "truncated sample function stream");
            bytes.append(ctx, std::span{read}.first(got));
        }
        return;
    }
    const float largest = largest_sample(depth);
    while (table.samples.size() < count) {
        // Checked before every sample, so a stream that ends early raises an error instead of
        // filling the rest of the table. Samples follow each other bit by bit, with no padding
        // skipped between them.
        require_data(ctx, stream.get());
        table.samples.push(ctx, static_cast<float>(kx_stream_read_bits(ctx, stream.get(), depth)) / largest);
    }
}

/// An input that falls between two grid points.
struct Axis {
    size_t stride;  // From the first of them to the second.
    float fraction; // Of the way.
};

/// A sample scaled to 0..1, as the table of floats holds it.
float unit_sample(float sample)
{
    return sample;
}

float unit_sample(uint8_t sample)
{
    return static_cast<float>(sample) / largest_sample(byte_depth);
}

/// Blends the corners of a grid cell, along the last axis last.
template <class Sample>
float pdf_interpolate_samples(const Sample *corner, std::span<const Axis> axes)
{
    if (axes.empty())
        return unit_sample(*corner);
    // Each axis doubles the corners read, so three axes read eight. With a low side of 0.2, a high
    // side of 0.6 and a fraction of 0.25, the result is 0.3.
    const Axis axis = axes.back();
    const auto others = axes.first(axes.size() - 1);
    const float low = pdf_interpolate_samples(corner, others);
    const float high = pdf_interpolate_samples(corner + axis.stride, others);
    return low + (high - low) * axis.fraction;
}

// Finds the grid point at or below the input, notes the axes on which the input lies between two
// points, and interpolates each output over those axes alone.
template <class Sample>
void evaluate_table(const pdf_function &function, const SampledFunction &table, const Sample *samples, const float *in,
                    float *out)
{
    const Sample *corner = samples;
    PerValue<Axis> axes;
    size_t axis_count = 0;
    // The outputs of one grid point are adjacent, so a step along the first input skips n samples.
    // With 3 outputs and sizes 4 and 5 the strides are 3 and 12, and the point (2, 1) starts at
    // sample 18.
    size_t stride = function.n;
    for (int i = 0; i < function.m; ++i) {
        const int last = table.size[i] - 1;
        const float encoded = remap(clamp_to(in[i], function.domain[i]), function.domain[i], table.encode[i]);
        const float position = kx::clamp(encoded, 0, static_cast<float>(last));
        const int index = std::min(static_cast<int>(position), last); // As a float, `last` may have been rounded up.
        const float fraction = position - static_cast<float>(index);
        // An axis with no fraction needs no second point, which halves the corners to read. At the
        // last index there is no next point, and reading one would leave the table.
        if (fraction > 0 && index < last)
            axes[axis_count++] = {stride, fraction};
        corner += stride * index;
        stride *= table.size[i];
    }

    for (int j = 0; j < function.n; ++j) {
        const float sample = pdf_interpolate_samples(corner + j, std::span{axes}.first(axis_count));
        out[j] = clamp_to(remap(sample, {0, 1}, table.decode[j]), function.range[j]);
    }
}

} // namespace

void pdf_load_sampled_function(kx_context *ctx, pdf_function &function, pdf_obj *dict)
{
    auto &table = function.kind.emplace<SampledFunction>();
    const auto sizes = std::span{table.size}.first(function.m);
    read_sizes(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Size)), sizes);

    for (int i = 0; i < function.m; ++i)
        table.encode[i] = {0, static_cast<float>(sizes[i] - 1)};
    // Without a Decode array, samples map straight onto the range of each output.
    table.decode = function.range;
    read_mappings(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Encode)), std::span{table.encode}.first(function.m),
                  "sample function input");
    read_mappings(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Decode)), std::span{table.decode}.first(function.n),
                  "sample function output");

    read_samples(ctx, table, dict, count_samples(ctx, sizes, function.n));
    // Charged after reading, when the capacities are final. Only one of the two arrays holds
    // anything, so the other adds nothing.
    function.charge(table.samples.capacity() * sizeof(float) + table.bytes.capacity());
}

void pdf_eval_sampled_function(const pdf_function &function, const SampledFunction &table, const float *in, float *out)
{
    if (!table.bytes.empty())
        evaluate_table(function, table, table.bytes.data(), in, out);
    else
        evaluate_table(function, table, table.samples.data(), in, out);
}
