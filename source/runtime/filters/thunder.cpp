// TIFF's ThunderScan encoding: 4-bit pixels as runs, small steps and raw values.
#include "runtime/filters/filter.h"

namespace {

/// Delivers a row at a time.
class ThunderFilter final : public kx::Filter {
public:
    explicit ThunderFilter(size_t width) : width_{width} {}

    void open(kx_context *ctx) override { row_ = kx::allocate<uint8_t>(ctx, kx::divide_up<size_t>(width_, 2)); }
    void release(kx_context *ctx) override { kx_free(ctx, row_); }

    kx::Bytes next(kx_context *ctx, size_t) override
    {
        for (; x_ < width_ && advance_pixel(ctx); ++x_)
            row_[x_ / 2] = static_cast<uint8_t>(x_ % 2 == 0 ? pixel_ << 4 : row_[x_ / 2] | pixel_);
        return {row_, kx::divide_up<size_t>(std::exchange(x_, 0), 2)};
    }

private:
    /// A code's top two bits.
    enum class Kind { run, three_steps, two_steps, raw };

    static constexpr int payload_bits = 6;
    static constexpr int pixel_mask = 0xF;

    /// Moves on to the next pixel, or answers false at the end of the data.
    bool advance_pixel(kx_context *ctx)
    {
        for (;;) {
            if (repeats_ > 0) {
                --repeats_;
                return true;
            }
            if (take_step())
                return true;
            const int code = kx_stream_read_byte(ctx, chain);
            if (code == EOF)
                return false;
            start_code(code);
        }
    }

    void start_code(int code)
    {
        const auto kind = static_cast<Kind>(code >> payload_bits);
        payload_ = code & ((1 << payload_bits) - 1);
        if (kind == Kind::run) {
            repeats_ = payload_;
        } else if (kind == Kind::raw) {
            pixel_ = code & pixel_mask;
            repeats_ = 1;
        } else {
            step_bits_ = kind == Kind::three_steps ? 2 : 3;
            bits_left_ = payload_bits;
        }
    }

    /// Steps are in two's complement, and the most negative value stands for no pixel at all.
    bool take_step()
    {
        while (bits_left_ > 0) {
            bits_left_ -= step_bits_;
            const int range = 1 << step_bits_;
            const int step = (payload_ >> bits_left_) % range;
            if (step != range / 2) {
                pixel_ = (pixel_ + (step > range / 2 ? step - range : step)) & pixel_mask;
                return true;
            }
        }
        return false;
    }

    size_t width_;
    size_t x_ = 0;
    uint8_t *row_ = nullptr;
    int pixel_ = 0;
    int repeats_ = 0;
    int payload_ = 0, step_bits_ = 0, bits_left_ = 0;
};

} // namespace

kx_stream *kx_open_thunder(kx_context *ctx, kx_stream *chain, int width)
{
    return kx::open_filter<ThunderFilter>(ctx, chain, kx::size_sum(ctx, width));
}
