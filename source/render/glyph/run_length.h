// The run-length form of a glyph.
//
// It starts with a 32-bit little-endian offset for each row, or `empty_row`. A row is a series of runs from its left
// end, each a control byte with its kind in the low two bits and its length less one in the high bits. A painted run
// gives one bit to marking the end of the row; transparent pixels after it are not stored.
#pragma once

#include <cstdint>

namespace kx::run_length {

inline constexpr int32_t empty_row = -1;
inline constexpr int offset_size = sizeof(int32_t);

enum Kind : uint8_t {
    extend,      ///< Not a run: it holds the high bits of the next one's length.
    transparent, ///< Coverage 0.
    solid,       ///< Coverage 255.
    literal      ///< Followed by a coverage byte for each pixel.
};

inline constexpr uint8_t kind_mask = 3;
inline constexpr uint8_t row_end = 4;

/// The position of the length in a control byte.
constexpr int length_shift(Kind kind)
{
    return kind < solid ? 2 : 3;
}

constexpr int length_bits(Kind kind)
{
    return 8 - length_shift(kind);
}

constexpr int longest(Kind kind)
{
    return 1 << (length_bits(extend) + length_bits(kind));
}

struct Run {
    Kind kind;
    int length;
    bool ends_row;
    const uint8_t *coverage; ///< Of a literal run.
};

/// Decodes the run at `cursor` and moves past it.
inline Run read_run(const uint8_t *&cursor)
{
    int high = 0;
    if ((*cursor & kind_mask) == extend) [[unlikely]]
        high = *cursor++ >> length_shift(extend);

    const uint8_t control = *cursor++;
    const auto kind = static_cast<Kind>(control & kind_mask);
    const int length = (high << length_bits(kind) | control >> length_shift(kind)) + 1;
    const Run run{kind, length, kind != transparent && (control & row_end), cursor};
    if (kind == literal)
        cursor += length;
    return run;
}

} // namespace kx::run_length
