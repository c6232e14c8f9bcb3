// The predictors that follow flate and LZW data (ISO 32000-1, 7.4.4.4).
#include "runtime/filters/differencing.h"
#include "runtime/filters/filter.h"
#include "runtime/filters/png_filters.h"

#include <bit>
#include <climits>

namespace {

using kx::RowLayout;

// Used by `checked_layout` to refuse a layout before any row memory is allocated.
constexpr int max_colors = kx::max_differenced_colors;

enum class Predictor { none, tiff, png };

/// The pixels that the first `size` bytes of a row hold, a partial one included. A short last row is undone only as
/// far as it goes, however wide the rows are meant to be.
RowLayout leading_part(RowLayout layout, size_t size)
{
    // Widened to 64 bits, as is the bit count of the row, before anything is multiplied.
    const uint64_t pixel_bits = uint64_t{layout.colors} * layout.bits;
    // Rounding up keeps the partial pixel: 10 bytes of 3 colors at 8 bits are 80 bits, and 80 / 24
    // gives 4 pixels. The minimum keeps padding bits at the end of a full row from counting as
    // pixels.
    layout.columns = static_cast<size_t>(
        std::min<uint64_t>(layout.columns, kx::divide_up<uint64_t>(uint64_t{size} * 8, pixel_bits)));
    return layout;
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
        // The row above the first has to read as zeros. This buffer has room for a tag as well,
        // because `next` swaps the two.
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
        // The count lives in a member and is cleared only once the read has returned. A short
        // count is the last row, and zero is the end.
        kx::read_until_full(ctx, chain, {row_, tag_size_ + layout_.stride()}, filled_);
        const size_t size = std::exchange(filled_, 0);
        if (size == 0)
            return {};

        const kx::MutableBytes samples{row_ + tag_size_, size - tag_size_};
        if (predictor_ == Predictor::tiff) {
            kx::undo_differencing(row_, leading_part(layout_, size));
        } else if (predictor_ == Predictor::png) {
            // For an unknown filter the samples stay as they were read, and decoding goes on with
            // the next row.
            if (!kx::unfilter_png_row(row_[0], samples, previous_row_ + tag_size_, layout_.bytes_per_pixel()))
                kx_warn(ctx, "unknown png predictor %d, treating as none", row_[0]);
            // The row just decoded becomes the one above the next. `samples` still points into it,
            // so what is returned stays intact until the next call works on the other buffer.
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
    // Leaves 1, 2, 4, 8 and 16. Zero is refused too, which the division below relies on.
    if (bits > 16 || !std::has_single_bit(static_cast<unsigned>(bits)))
        kx_throw(ctx, KX_ERROR_GENERIC, "invalid number of bits per component: %d", bits);
    if (colors > max_colors)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many color components (%d > %d)", colors, max_colors);
    // With 3 colors of 8 bits the limit is 2147483647 / 24 = 89478485, and `columns` has to stay
    // below it, so the bits of a row fit an int.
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
    // Numbers up to 1 mean no prediction and pass silently; 3 to 9 and those above 15 get a
    // warning and are then read the same way.
    if (number > 1)
        kx_warn(ctx, "invalid predictor: %d", number);
    return Predictor::none;
}

} // namespace

kx_stream *kx_open_predict(kx_context *ctx, kx_stream *chain, int predictor, int columns, int colors, int bpc)
{
    // Missing or negative parameters become 1 column, 1 color and 8 bits before the check, so it
    // never divides by zero.
    const RowLayout layout = checked_layout(ctx, std::max(columns, 1), std::max(colors, 1), bpc < 1 ? 8 : bpc);
    return kx::open_filter<PredictorFilter>(ctx, chain, predictor_of(ctx, predictor), layout);
}
