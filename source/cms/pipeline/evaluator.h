// The fast routine that an optimisation gives a pipeline in place of its walk through the stages.
#pragma once

#include <array>
#include <bit>
#include <cstring>

#include "cms/core/memory.h"
#include "cms/math/samples.h"

namespace kx::cms {

/// Where the colours of an interleaved pixel of bytes lie.
struct ByteLayout {
    uint32_t pixel_size = 0;
    std::array<uint32_t, 4> channel_at{};
};

struct ByteRun {
    const uint8_t *in;
    uint8_t *out;
    size_t pixels;
    ByteLayout from;
    ByteLayout to;
};

class Evaluator : Pinned {
public:
    virtual void evaluate(cmsEngineContext *ctx, const Word *in, Word *out) const = 0;

    /// Whether `convert_bytes` may be called, which gives the bytes that `evaluate` leads to, but far sooner.
    virtual bool converts_bytes() const { return false; }
    virtual void convert_bytes(const ByteRun &) const {}

    virtual void dispose(cmsEngineContext *) {}
};

/// The channel counts for which there are loops over bytes: gray, RGB and CMYK.
constexpr bool has_byte_loop(uint32_t channels)
{
    return channels == 1 || channels == 3 || channels == 4;
}

template <uint32_t count>
using Channels = std::integral_constant<uint32_t, count>;

/// Calls a generic function with one of those counts as a constant.
template <class Function>
auto with_channel_count(uint32_t channels, Function function)
{
    if (channels == 1)
        return function(Channels<1>{});
    if (channels == 3)
        return function(Channels<3>{});
    return function(Channels<4>{});
}

/// Runs `kernel(in, out)` over the pixels, once for each stretch of equal ones. The run is a copy so that the compiler
/// need not fear that writing a byte changes it. Each pixel is read whole before it is written. Pixels of three bytes
/// in a run of them are compared by reading four, when the layout is known to be plain: the fourth is the first of the
/// next pixel, which is left out of the comparison.
template <uint32_t inputs, uint32_t outputs, bool plain, class Kernel>
[[gnu::always_inline]] inline void convert_run_through(ByteRun run, const ByteLayout &from, const ByteLayout &to,
                                                       Kernel &kernel)
{
    constexpr bool reads_words = plain && inputs == 3 && std::endian::native == std::endian::little;
    std::array<uint8_t, inputs> in{};
    std::array<uint8_t, outputs> out{};
    uint32_t previous = 0;
    for (size_t pixel = 0; pixel < run.pixels; ++pixel) {
        uint32_t current = 0;
        if constexpr (reads_words) {
            if (pixel + 1 < run.pixels) {
                std::memcpy(&current, run.in, 4);
                current &= 0xFFFFFF;
            } else {
                current = run.in[0] | run.in[1] << 8 | run.in[2] << 16;
            }
        } else {
#pragma GCC unroll 4
            for (uint32_t i = 0; i < inputs; ++i) {
                in[i] = run.in[from.channel_at[i]];
                current = current << 8 | in[i];
            }
        }
        if (current != previous || pixel == 0) {
            if constexpr (reads_words)
                in = {run.in[0], run.in[1], run.in[2]};
            kernel(in, out);
        }
        previous = current;
#pragma GCC unroll 4
        for (uint32_t i = 0; i < outputs; ++i)
            run.out[to.channel_at[i]] = out[i];
        run.in += from.pixel_size;
        run.out += to.pixel_size;
    }
}

/// Channels in their own order, and nothing else in the pixel.
template <uint32_t channels>
constexpr ByteLayout plain_layout = [] {
    ByteLayout layout{channels};
    for (uint32_t i = 0; i < channels; ++i)
        layout.channel_at[i] = i;
    return layout;
}();

constexpr bool operator==(const ByteLayout &a, const ByteLayout &b)
{
    return a.pixel_size == b.pixel_size && a.channel_at == b.channel_at;
}

/// The usual layouts have a loop of their own, whose steps and places the compiler knows.
template <uint32_t inputs, uint32_t outputs, class Kernel>
void convert_run(const ByteRun &run, Kernel kernel)
{
    if (run.from == plain_layout<inputs> && run.to == plain_layout<outputs>)
        convert_run_through<inputs, outputs, true>(run, plain_layout<inputs>, plain_layout<outputs>, kernel);
    else
        convert_run_through<inputs, outputs, false>(run, ByteLayout{run.from}, ByteLayout{run.to}, kernel);
}

} // namespace kx::cms
