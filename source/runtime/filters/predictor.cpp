// The predictors that follow flate and LZW data (ISO 32000-1, 7.4.4.4).
#include "runtime/filters/filter.h"
#include "runtime/filters/png_filters.h"

#include <bit>
#include <climits>

namespace {

constexpr int max_colors = 32;

enum class Predictor { none, tiff, png };

struct RowLayout {
    size_t columns, colors, bits;

    size_t stride() const { return kx::divide_up<size_t>(columns * colors * bits, 8); }
    size_t bytes_per_pixel() const { return kx::divide_up<size_t>(colors * bits, 8); }
};

void add_left_words(uint8_t *row, RowLayout layout)
{
    const size_t step = layout.bytes_per_pixel();
    for (uint8_t *at = row + step, *end = row + layout.stride(); at != end; at += 2)
        kx::store_be<uint16_t>(at, kx::load_be<uint16_t>(at) + kx::load_be<uint16_t>(at - step));
}

void add_left_packed(uint8_t *row, RowLayout layout)
{
    const unsigned mask = (1u << layout.bits) - 1;
    std::array<uint8_t, max_colors> left{};
    size_t samples_left = layout.columns * layout.colors, color = 0;
    for (uint8_t &byte : std::span{row, layout.stride()}) {
        unsigned sums = 0;
        for (size_t shift = 8; shift != 0 && samples_left != 0; --samples_left) {
            shift -= layout.bits;
            left[color] = (left[color] + (byte >> shift)) & mask;
            sums |= left[color] << shift;
            color = color + 1 == layout.colors ? 0 : color + 1;
        }
        byte = static_cast<uint8_t>(sums);
    }
}

/// TIFF 6.0, section 14: each sample is stored as its difference from the one to its left.
void undo_differencing(uint8_t *row, RowLayout layout)
{
    constexpr int png_sub_filter = 1;
    if (layout.bits == 8)
        kx::unfilter_png_row(png_sub_filter, {row, layout.stride()}, row, layout.colors);
    else if (layout.bits == 16)
        add_left_words(row, layout);
    else
        add_left_packed(row, layout);
}

/// Delivers a row at a time, decoded where it was read.
class PredictorFilter final : public kx::Filter {
public:
    PredictorFilter(Predictor predictor, RowLayout layout)
        : predictor_{predictor}, layout_{layout}, tag_size_{predictor == Predictor::png ? 1u : 0u}
    {
    }

    void open(kx_context *ctx) override
    {
        row_ = kx::allocate_zeroed<uint8_t>(ctx, tag_size_ + layout_.stride());
        if (predictor_ == Predictor::png)
            previous_row_ = kx::allocate_zeroed<uint8_t>(ctx, tag_size_ + layout_.stride());
    }

    void release(kx_context *ctx) override
    {
        kx_free(ctx, row_);
        kx_free(ctx, previous_row_);
    }

    kx::Bytes next(kx_context *ctx, size_t) override
    {
        kx::read_until_full(ctx, chain, {row_, tag_size_ + layout_.stride()}, filled_);
        const size_t size = std::exchange(filled_, 0);
        if (size == 0)
            return {};

        const kx::MutableBytes samples{row_ + tag_size_, size - tag_size_};
        if (predictor_ == Predictor::tiff) {
            undo_differencing(row_, layout_);
        } else if (predictor_ == Predictor::png) {
            if (!kx::unfilter_png_row(row_[0], samples, previous_row_ + tag_size_, layout_.bytes_per_pixel()))
                kx_warn(ctx, "unknown png predictor %d, treating as none", row_[0]);
            std::swap(row_, previous_row_);
        }
        return samples;
    }

private:
    Predictor predictor_;
    RowLayout layout_;
    size_t tag_size_; // PNG rows start with the number of their filter.
    uint8_t *row_ = nullptr, *previous_row_ = nullptr;
    size_t filled_ = 0;
};

RowLayout checked_layout(kx_context *ctx, int columns, int colors, int bits)
{
    if (bits > 16 || !std::has_single_bit(static_cast<unsigned>(bits)))
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid number of bits per component: %d", bits);
    if (colors > max_colors)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many color components (%d > %d)", colors, max_colors);
    if (columns >= INT_MAX / (colors * bits))
        kx_throw(ctx, KX_ERROR_GENERIC, "too many columns lead to an integer overflow (%d)", columns);
    return {static_cast<size_t>(columns), static_cast<size_t>(colors), static_cast<size_t>(bits)};
}

Predictor predictor_of(kx_context *ctx, int number)
{
    if (number == 2)
        return Predictor::tiff;
    if (number >= 10 && number <= 15)
        return Predictor::png;
    if (number > 1)
        kx_warn(ctx, "invalid predictor: %d", number);
    return Predictor::none;
}

} // namespace

kx_stream *kx_open_predict(kx_context *ctx, kx_stream *chain, int predictor, int columns, int colors, int bpc)
{
    const RowLayout layout = checked_layout(ctx, std::max(columns, 1), std::max(colors, 1), bpc < 1 ? 8 : bpc);
    return kx::open_filter<PredictorFilter>(ctx, chain, predictor_of(ctx, predictor), layout);
}
