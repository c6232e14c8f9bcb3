// The LogLuv encodings of TIFF (Larson, "LogLuv Encoding for Full-Gamut, High-Dynamic Range Images", 1998), shown as
// 8-bit samples with a gamma of 2.
#include "generated/logluv_grid.h"
#include "runtime/filters/filter.h"

#include <cmath>

namespace {

using Rgb = std::array<uint8_t, 3>;

struct Chroma {
    float u, v;
};

uint8_t to_sample(float light)
{
    if (light <= 0)
        return 0;
    // The square root is the gamma of 2: light of 0.25 gives 128, and light of 1 gives 256, which
    // saturates to 255.
    return kx::saturate<uint8_t>(256 * std::sqrt(light));
}

/// 2^((level + 0.5) / 256 - 64), from a sign bit and 15 bits. Negative light is black.
float luminance_16(uint32_t level)
{
    // Level 0 is true black and not the smallest power. Anything from 0x8000 up has the sign bit
    // set.
    if (level == 0 || level >= 0x8000)
        return 0;
    // The factors are ln 2 / 256 and 64 ln 2, which turn the power of 2 into a natural
    // exponential. Level 15872 gives about 2^-2, a quarter of full light.
    return std::exp((level + 0.5f) * 0.0027076061815023422f - 44.361419677734375f);
}

/// 2^((level + 0.5) / 64 - 12), from 10 bits.
float luminance_10(uint32_t level)
{
    return level == 0 ? 0 : std::exp((level + 0.5f) * 0.010830424726009369f - 8.317766189575195f);
}

/// The middle of a cell of the grid that covers the visible colours.
Chroma chroma_of_cell(uint32_t index)
{
    constexpr uint32_t last_cell = 16288;
    constexpr float cell_size = 0.0035f, v_start = 0.01694f;
    // With this chroma x, y and z in `to_rgb` come out equal, and as each row of its matrix adds
    // up to 1, the result is grey.
    constexpr Chroma neutral{4.0f / 19, 9.0f / 19};
    // A 14-bit index reaches 16383, so 16289 and above name no cell.
    if (index > last_cell)
        return neutral;
    const auto &starts = kx::logluv_first_index;
    // `starts` holds the index of the first cell in each row, in ascending order. The search finds
    // the first row that begins after `index`, and the one before it holds the cell.
    const auto row = std::ranges::upper_bound(starts, index) - std::begin(starts) - 1;
    return {kx::logluv_u_start[row] + (index - starts[row] + 0.5f) * cell_size, v_start + (row + 0.5f) * cell_size};
}

Rgb to_rgb(float y, Chroma chroma)
{
    const auto [u, v] = chroma;
    // The chroma fixes the ratios of x and z to y, so both scale with the luminance. `v` must not
    // be zero; the half steps added by the callers keep it above that.
    const float x = 9 * u / (4 * v) * y;
    const float z = y * ((6 * u - 16 * v + 12) - 9 * u - 4 * v) / (4 * v);
    return {to_sample(2.690f * x - 1.276f * y - 0.414f * z), to_sample(-1.022f * x + 1.978f * y + 0.044f * z),
            to_sample(0.061f * x - 0.224f * y + 1.163f * z)};
}

struct LogL16 {
    static constexpr int bytes = 2;
    static constexpr bool run_length_coded = true;

    static std::array<uint8_t, 1> convert(uint32_t pixel) { return {to_sample(luminance_16(pixel))}; }
};

struct LogLuv24 {
    static constexpr int bytes = 3;
    static constexpr bool run_length_coded = false;

    // The top 10 bits are the luminance and the low 14 the cell.
    static Rgb convert(uint32_t pixel) { return to_rgb(luminance_10(pixel >> 14), chroma_of_cell(pixel & 0x3FFF)); }
};

struct LogLuv32 {
    static constexpr int bytes = 4;
    static constexpr bool run_length_coded = true;

    static Rgb convert(uint32_t pixel)
    {
        constexpr float step = 1.0f / 410;
        // The high half is the luminance, followed by a byte each for u and v. Adding 0.5 takes
        // the middle of each step.
        return to_rgb(luminance_16(pixel >> 16), {((pixel >> 8 & 0xFF) + 0.5f) * step, ((pixel & 0xFF) + 0.5f) * step});
    }
};

uint8_t read_needed_byte(kx_context *ctx, kx_stream *chain)
{
    const int byte = kx_stream_read_byte(ctx, chain);
    if (byte == EOF)
        kx_throw(ctx, KX_ERROR_GENERIC, "premature end of data in run length decode");
    return static_cast<uint8_t>(byte);
}

/// Runs go on from one byte plane, and one row, to the next.
class RunReader {
public:
    uint8_t read(kx_context *ctx, kx_stream *chain)
    {
        // A loop, since code 0 is a literal run of no bytes and another code has to follow it.
        while (left_ == 0) {
            const int code = read_needed_byte(ctx, chain);
            repeating_ = code >= first_repeat_code;
            if (repeating_)
                repeated_ = read_needed_byte(ctx, chain);
            // Code 130 repeats a byte 4 times, while code 5 announces 5 literal bytes, which are
            // fetched one at a time below.
            left_ = repeating_ ? code - first_repeat_code + shortest_repeat : code;
        }
        --left_;
        return repeating_ ? repeated_ : read_needed_byte(ctx, chain);
    }

private:
    static constexpr int first_repeat_code = 128, shortest_repeat = 2;
    int left_ = 0;
    bool repeating_ = false;
    uint8_t repeated_ = 0;
};

/// Delivers a row at a time.
template <class Encoding>
class LogFilter final : public kx::Filter {
public:
    explicit LogFilter(size_t width) : width_{width} {}

    void open(kx_context *ctx) override
    {
        pixels_ = kx::allocate<uint32_t>(ctx, width_);
        samples_ = kx::allocate<Samples>(ctx, width_);
    }

    void release(kx_context *ctx) override
    {
        kx_free(ctx, pixels_);
        kx_free(ctx, samples_);
    }

    // A row comes out whole or not at all. The end of the data throws even between rows, so the
    // reader has to stop after the last row it wants.
    kx::Bytes next(kx_context *ctx, size_t) override
    {
        read_pixels(ctx, {pixels_, width_});
        std::transform(pixels_, pixels_ + width_, samples_, Encoding::convert);
        return kx::as_bytes(samples_, width_ * sizeof(Samples));
    }

private:
    using Samples = decltype(Encoding::convert(0));

    void read_pixels(kx_context *ctx, std::span<uint32_t> pixels)
    {
        // Bytes are shifted in from the right, so without this the bits of the former row would
        // stay above a 2- or 3-byte pixel and spoil its luminance.
        std::ranges::fill(pixels, 0);
        if constexpr (Encoding::run_length_coded) {
            // The high bytes of the whole row come first, then the next lower ones. For `LogL16`,
            // 0x3E in the first plane and 0 in the second make 0x3E00, which is shown as 128.
            for (int plane = 0; plane < Encoding::bytes; ++plane) {
                for (uint32_t &pixel : pixels)
                    pixel = pixel << 8 | runs_.read(ctx, chain);
            }
        } else {
            for (uint32_t &pixel : pixels) {
                for (int i = 0; i < Encoding::bytes; ++i)
                    pixel = pixel << 8 | read_needed_byte(ctx, chain);
            }
        }
    }

    size_t width_;
    // A member, because a run that crosses the end of a row has to be continued by the next call.
    RunReader runs_;
    uint32_t *pixels_ = nullptr;
    Samples *samples_ = nullptr;
};

template <class Encoding>
kx_stream *open_log_filter(kx_context *ctx, kx_stream *chain, int width)
{
    return kx::open_filter<LogFilter<Encoding>>(ctx, chain, kx::size_sum(ctx, width));
}

} // namespace

kx_stream *kx_open_sgilog16(kx_context *ctx, kx_stream *chain, int width)
{
    return open_log_filter<LogL16>(ctx, chain, width);
}

kx_stream *kx_open_sgilog24(kx_context *ctx, kx_stream *chain, int width)
{
    return open_log_filter<LogLuv24>(ctx, chain, width);
}

kx_stream *kx_open_sgilog32(kx_context *ctx, kx_stream *chain, int width)
{
    return open_log_filter<LogLuv32>(ctx, chain, width);
}
