// The run-length encodings of bitmaps with 4, 8 and 24 bits to a pixel.
#include "graphics/readers/bmp/bmp.h"
#include "support/cursor.h"

namespace kx::bmp {
namespace {

// What follows a count of 0. Any other value is the length of a group of literal pixels.
constexpr uint8_t end_of_line = 0, end_of_bitmap = 1, move = 2;

/// Positions are counted in bits. A run that is too long for its row goes on into the next.
class RunExpander {
public:
    RunExpander(kx_context *ctx, const Header &header, MutableBytes rows)
        : ctx_{ctx}, input_{header.bitmap}, rows_{rows}, bits_{static_cast<unsigned>(header.bits)},
          row_bits_{uint64_t{header.stride()} * 8}
    {
    }

    void run()
    {
        while (input_.remaining() >= 2) {
            const Outcome outcome = read_code();
            if (outcome == Outcome::finished)
                return;
            if (outcome == Outcome::failed)
                break;
        }
        if (bits_ != 4 && position_ < end())
            kx_warn(ctx_, "premature end of bitmap data in bmp image");
    }

private:
    enum class Outcome { go_on, finished, failed };

    uint64_t end() const { return uint64_t{rows_.size()} * 8; }

    Outcome read_code()
    {
        if (const uint8_t count = input_.byte())
            return write(input_.take(divide_up(bits_, 8)), count);

        const uint8_t code = input_.byte();
        if (code == end_of_bitmap)
            return Outcome::finished;
        if (code == end_of_line) {
            position_ = row_start_ = std::max(position_, row_start_ + row_bits_);
            return Outcome::go_on;
        }
        if (code == move)
            return skip_pixels();
        const uint64_t size = packed_size(code, bits_);
        return write(input_.take(size + size % 2), code);
    }

    Outcome skip_pixels()
    {
        const uint64_t right = input_.byte() * bits_;
        const uint64_t down = input_.byte() * row_bits_;
        if (input_.overrun())
            return Outcome::failed;
        row_start_ += down;
        position_ += down + right;
        return Outcome::go_on;
    }

    /// Writes `count` pixels, going through `source` again when it has fewer.
    Outcome write(Bytes source, size_t count)
    {
        if (input_.overrun())
            return Outcome::failed;
        if (!fits_within(position_, count * bits_, end())) {
            kx_warn(ctx_, "buffer overflow in bitmap data in bmp image");
            return Outcome::failed;
        }
        const unsigned unit = std::min(bits_, 8u);
        const size_t source_units = source.size() * 8 / unit;
        for (size_t left = count * bits_ / unit, i = 0; left > 0; --left, position_ += unit) {
            rows_[static_cast<size_t>(position_ / 8)] |= packed_sample(source.data(), i, unit)
                                                         << (8 - unit - position_ % 8);
            i = i + 1 < source_units ? i + 1 : 0;
        }
        return Outcome::go_on;
    }

    kx_context *ctx_;
    ByteCursor input_;
    MutableBytes rows_;
    unsigned bits_;
    uint64_t row_bits_;
    uint64_t row_start_ = 0, position_ = 0;
};

} // namespace

Vector<uint8_t> expand_runs(kx_context *ctx, const Header &header)
{
    Vector<uint8_t> rows{ctx, size_product(ctx, header.stride(), header.height)};
    RunExpander{ctx, header, rows}.run();
    return rows;
}

} // namespace kx::bmp
