// One-bit images: pages, regions, glyphs and patterns.
#pragma once

#include "jbig2/host.h"

/// Other values are possible in a file, and draw nothing.
enum Jbig2CombineOp : uint8_t {
    JBIG2_COMBINE_OR,
    JBIG2_COMBINE_AND,
    JBIG2_COMBINE_XOR,
    JBIG2_COMBINE_XNOR,
    JBIG2_COMBINE_REPLACE,
};

namespace kx::jbig2 {

/// A row to read from, which is white beyond its ends.
struct PixelRow {
    const uint8_t *bytes = nullptr;
    int width = 0;

    unsigned operator[](int64_t x) const { return uint64_t(x) < uint64_t(width) ? bytes[x >> 3] >> (~x & 7) & 1 : 0; }
    unsigned byte(int index) const { return int64_t{index} * 8 < width ? bytes[index] : 0; }
};

inline void blacken(uint8_t *row, int x)
{
    row[x >> 3] |= 0x80 >> (x & 7);
}

} // namespace kx::jbig2

/// False until it has been created. Width and height are 0 only for an empty glyph.
struct Jbig2Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    kx::jbig2::List<uint8_t> data;

    explicit operator bool() const { return data.heap().hooks != nullptr; }

    uint8_t *row(int y) { return data.data() + size_t(y) * stride; }
    const uint8_t *row(int y) const { return data.data() + size_t(y) * stride; }

    /// Rows outside the bitmap are white.
    kx::jbig2::PixelRow pixels(int64_t y) const
    {
        return y >= 0 && y < height ? kx::jbig2::PixelRow{row(int(y)), width} : kx::jbig2::PixelRow{};
    }

    /// Fills the rows from `first_row` on, with their padding.
    void fill(bool black, int first_row = 0) { std::fill(row(first_row), data.end(), black ? 0xFF : 0); }
};

/// A white bitmap; or a false one, after a fatal message, for a size of 0 or of 2 GiB and more.
Jbig2Bitmap jbig2_bitmap_create(const kx::jbig2::Host &host, int64_t width, int64_t height);

/// The same, but a size of 0 is allowed.
Jbig2Bitmap jbig2_glyph_create(const kx::jbig2::Host &host, int64_t width, int64_t height);

/// A bitmap of no rows yet that may grow to `height`; or a false one, after a fatal message, for a size that
/// jbig2_bitmap_create refuses.
Jbig2Bitmap jbig2_bitmap_reserve(const kx::jbig2::Host &host, int64_t width, int64_t height);

/// Adds rows of one colour at the bottom.
bool jbig2_bitmap_resize(const kx::jbig2::Host &host, Jbig2Bitmap &bitmap, int64_t height, bool black);

/// Draws `width` columns of the source, from `first_column` on, with their top-left pixel at (x, y).
void jbig2_compose_columns(Jbig2Bitmap &destination, const Jbig2Bitmap &source, int first_column, int width, int64_t x,
                           int64_t y, Jbig2CombineOp op);

inline void jbig2_image_compose(Jbig2Bitmap &destination, const Jbig2Bitmap &source, int64_t x, int64_t y,
                                Jbig2CombineOp op)
{
    jbig2_compose_columns(destination, source, 0, source.width, x, y, op);
}
