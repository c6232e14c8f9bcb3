/*
 * Turns the differences of a row into solid and masked paint calls. Painting alternates between
 * two helpers: one sums differences until eight zeros follow, the other skips the zeros, and the
 * running count carries over to the next uneven stretch. Painting leaves the differences in place,
 * so clear must come before the spans of another row are added.
 */
#include "render/scan/coverage_row.h"

#include "runtime/error.h"
#include "support/bytes.h"

#include <array>
#include <bit>
#include <span>

namespace kx {
namespace {

/// So many pixels are tested at once for being even.
constexpr int group = sizeof(uint64_t);

bool is_even(const uint8_t *differences)
{
    return load_le<uint64_t>(differences) == 0;
}

} // namespace

CoverageRow::CoverageRow(kx_context *ctx, Array<uint8_t> &storage, const kx_aa_context &aa, kx_irect box)
    : left_{box.x0}, width_{box.x1 - box.x0}, hscale_{aa.hscale}, scale_{aa.scale},
      hscale_reciprocal_{(uint64_t{1} << 32) / aa.hscale + 1}, first_{width_}
{
    // Groups are read, and spans end, up to a group past the last pixel.
    const size_t padded = width_ + group;
    // The storage only grows. A width of 100 takes 2 * 108 bytes: the differences, then the
    // coverage.
    if (storage.size() < 2 * padded && attempt(ctx, [&] { storage.resize_for_overwrite(ctx, 2 * padded); }))
        kx_throw(ctx, KX_ERROR_MEMORY, "scan conversion failed (malloc failure)");

    differences_ = storage.data();
    coverage_ = differences_ + padded;
    std::fill_n(differences_, padded, 0);
}

int CoverageRow::end_of_even_stretch(int x, int end) const
{
    while (x < end && is_even(differences_ + x))
        x += group;
    // The group that stopped the loop is not zero, and its first pixel is the lowest byte:
    // differences 0, 0, 0, 5 give 24 trailing zero bits, so x moves on by 3.
    if (x < end)
        x += std::countr_zero(load_le<uint64_t>(differences_ + x)) / 8;
    return std::min(x, end);
}

/// Writes the coverage from x up to the next even stretch, where it returns with `count` up to date.
int CoverageRow::resolve_uneven_stretch(int x, int end, uint8_t &count) const
{
    const uint8_t *differences = differences_;
    uint8_t *coverage = coverage_;
    const int scale = scale_;
    uint8_t sum = count;
    do {
        // Wrapping lets counts fall: 4 plus 254, the byte for -2, gives 2.
        sum += differences[x];
        coverage[x++] = static_cast<uint8_t>(sum * scale >> 8);
    } while (x < end && !is_even(differences + x));
    count = sum;
    return x;
}

void CoverageRow::paint(const CoveragePainter &painter, int y, int rows) const
{
    // The stretches of the row, as paint calls, kept while there is room for them.
    struct Stretch {
        int x, width;
        const uint8_t *coverage; ///< Null for a full stretch.
    };
    constexpr int most_kept = 32;
    std::array<Stretch, most_kept> kept;
    int kept_count = 0;
    const auto draw = [&](const Stretch &stretch, int row_y) {
        if (stretch.coverage)
            painter.cover(left_ + stretch.x, row_y, stretch.width, stretch.coverage);
        else
            painter.fill(left_ + stretch.x, row_y, stretch.width);
    };
    const auto paint_stretch = [&](int x, int width, const uint8_t *coverage) {
        const Stretch stretch{x, width, coverage};
        draw(stretch, y);
        // The count stops at 33, one more than fits, which marks the list as incomplete; each
        // lower row is then resolved afresh.
        if (kept_count <= most_kept && rows > 1) {
            if (kept_count < most_kept)
                kept[kept_count] = stretch;
            ++kept_count;
        }
    };

    // Once all spans have ended, the count is zero past last_. An untouched row has last_ at -1,
    // so the loop never runs.
    const int end = std::min(last_ + 1, width_);
    uint8_t count = 0;
    for (int x = first_; x < end;) {
        const int even = resolve_uneven_stretch(x, end, count);
        paint_stretch(x, even - x, coverage_ + x);

        x = end_of_even_stretch(even, end);
        const uint8_t coverage = coverage_[even - 1];
        if (x > even && coverage == 255) {
            paint_stretch(even, x - even, nullptr);
        } else if (x > even && coverage != 0) {
            std::fill(coverage_ + even, coverage_ + x, coverage);
            paint_stretch(even, x - even, coverage_ + even);
        }
    }

    if (kept_count > most_kept) {
        for (int row = 1; row < rows; ++row)
            paint(painter, y + row);
        return;
    }
    for (int row = 1; row < rows; ++row) {
        for (const Stretch &stretch : std::span{kept.data(), static_cast<size_t>(kept_count)})
            draw(stretch, y + row);
    }
}

void CoverageRow::clear()
{
    // add_from also writes the pixel after the one it records: with last_ at 5, pixel 6 must be
    // zeroed too.
    if (first_ <= last_)
        std::fill(differences_ + first_, differences_ + last_ + 2, 0);
    first_ = width_;
    last_ = -1;
}

} // namespace kx
