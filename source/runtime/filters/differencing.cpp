/*
 * Restores a row by adding to each sample the one a pixel to its left, going left to right so that
 * the left one is already restored. The loop is chosen by the width of a sample. Callers must have
 * had true from can_undo_differencing for the layout, because the loops rely on its limits without
 * checking them.
 */
#include "runtime/filters/differencing.h"

#include "runtime/filters/png_filters.h"

#include <array>
#include <bit>

namespace kx {
namespace {

template <class Word>
void add_left_words(uint8_t *row, RowLayout layout)
{
    const size_t step = layout.colors * sizeof(Word);
    // The first pixel has no left neighbour and stays as it is. The loop ends on equality, so the
    // row needs at least one column.
    for (uint8_t *at = row + step, *end = row + layout.stride(); at != end; at += sizeof(Word))
        store_be<Word>(at, load_be<Word>(at) + load_be<Word>(at - step));
}

void add_left_packed(uint8_t *row, RowLayout layout)
{
    const unsigned mask = (1u << layout.bits) - 1;
    std::array<uint8_t, max_differenced_colors> left{};
    size_t samples_left = layout.columns * layout.colors, color = 0;
    for (uint8_t &byte : std::span{row, layout.stride()}) {
        unsigned sums = 0;
        for (size_t shift = 8; shift != 0 && samples_left != 0; --samples_left) {
            shift -= layout.bits;
            // The mask drops the higher samples still in the shifted byte, and the carry: at 4
            // bits and one colour, 0x1F becomes 0x10.
            left[color] = (left[color] + (byte >> shift)) & mask;
            sums |= left[color] << shift;
            color = color + 1 == layout.colors ? 0 : color + 1;
        }
        byte = static_cast<uint8_t>(sums);
    }
}

} // namespace

bool can_undo_differencing(RowLayout layout)
{
    return std::has_single_bit(layout.bits) && layout.bits <= 32 &&
           (layout.bits >= 8 || layout.colors <= max_differenced_colors);
}

void undo_differencing(uint8_t *row, RowLayout layout)
{
    constexpr int png_sub_filter = 1;
    // PNG's Sub filter does the same sum on bytes, with the left neighbour `colors` bytes back.
    if (layout.bits == 8)
        unfilter_png_row(png_sub_filter, {row, layout.stride()}, row, layout.colors);
    else if (layout.bits == 16)
        add_left_words<uint16_t>(row, layout);
    else if (layout.bits == 32)
        add_left_words<uint32_t>(row, layout);
    else
        add_left_packed(row, layout);
}

} // namespace kx
