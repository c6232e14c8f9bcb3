/*
 * Allocates one-bit images, whose rows are padded to whole bytes with the leftmost pixel in the
 * highest bit, and combines one with another. Creating and reserving share one size check, and a
 * reserved bitmap gets its rows later from jbig2_bitmap_resize. Composition first clips the wanted
 * columns to the destination, then passes that area and a bytewise operator to one row loop. The
 * loop shifts source bytes into place and masks the edges, so that pixels outside the area keep
 * their values.
 */
#include "jbig2/bitmap.h"

#include <climits>

using namespace kx::jbig2;

namespace {

bool is_too_large(int64_t stride, int64_t height)
{
    return height > INT_MAX || !kx::checked_mul<int>(stride, height);
}

/// A composition after clipping, in the destination's coordinates.
struct Overlap {
    int left, top, right, bottom;
    int64_t source_x, source_y; // Where the source's origin lies.
};

template <class Combine>
void combine_rows(Jbig2Bitmap &destination, const Jbig2Bitmap &source, Overlap area, Combine combine)
{
    const int first = area.left / 8, last = (area.right - 1) / 8;
    // For pixels 3 to 19 the bytes are 0 to 2 and the masks 0x1F and 0xF0.
    const uint8_t first_mask = 0xFF >> area.left % 8, last_mask = 0xFF80 >> (area.right - 1) % 8;
    // Destination byte i is made of the source bytes i + offset and i + offset + 1.
    const auto offset = static_cast<int>(-area.source_x >> 3);
    // With the source's origin at 3, `offset` is -1 and `shift` is 3: byte 0 takes the low 3 bits
    // of source byte -1, which is white, and the high 5 bits of byte 0.
    const int shift = 8 - static_cast<int>(-area.source_x & 7);

    for (int y = area.top; y < area.bottom; ++y) {
        uint8_t *to = destination.row(y);
        const PixelRow from = source.pixels(y - area.source_y);
        const auto combine_edge = [&](int i, uint8_t mask) {
            const unsigned pair = (i + offset >= 0 ? from.byte(i + offset) << 8 : 0) | from.byte(i + offset + 1);
            // The double XOR replaces just the bits under the mask.
            to[i] ^= (to[i] ^ combine(to[i], pair >> shift)) & mask;
        };
        // Within a single byte both masks must hold at once, or each edge would write past the
        // other end.
        if (first == last) {
            combine_edge(first, first_mask & last_mask);
            continue;
        }
        combine_edge(first, first_mask);
        // Inner bytes skip the bounds checks of `byte`. This relies on the caller asking for
        // columns that lie within the source.
        for (int i = first + 1; i < last; ++i)
            to[i] = combine(to[i], (from.bytes[i + offset] << 8 | from.bytes[i + offset + 1]) >> shift);
        combine_edge(last, last_mask);
    }
}

/// A bitmap with no rows yet, if `height` of them would fit.
Jbig2Bitmap without_rows(const Host &host, int64_t width, int64_t height)
{
    const int64_t stride = kx::divide_up(width, 8);
    if (width > INT_MAX || is_too_large(stride, height))
        return host.fatal("integer multiplication overflow (stride=%u, height=%u)", uint32_t(stride), uint32_t(height));
    // The list's heap is what makes the bitmap count as true, even with no rows.
    return {int(width), 0, int(stride), List<uint8_t>{host.heap}};
}

} // namespace

kx::Bytes jbig2_bitmap_bytes(const Jbig2Bitmap *bitmap)
{
    return bitmap->data;
}

Jbig2Bitmap jbig2_glyph_create(const Host &host, int64_t width, int64_t height)
{
    Jbig2Bitmap bitmap = without_rows(host, width, height);
    if (!bitmap)
        return bitmap;
    bitmap.height = int(height);
    if (!bitmap.data.resize(size_t(bitmap.stride) * bitmap.height))
        return host.fatal("failed to allocate image data buffer (stride=%u, height=%u)", bitmap.stride, bitmap.height);
    return bitmap;
}

Jbig2Bitmap jbig2_bitmap_create(const Host &host, int64_t width, int64_t height)
{
    if (width == 0 || height == 0)
        return host.fatal("failed to create zero sized image");
    return jbig2_glyph_create(host, width, height);
}

Jbig2Bitmap jbig2_bitmap_reserve(const Host &host, int64_t width, int64_t height)
{
    if (width == 0 || height == 0)
        return host.fatal("failed to create zero sized image");
    return without_rows(host, width, height);
}

bool jbig2_bitmap_resize(const Host &host, Jbig2Bitmap &bitmap, int64_t height, bool black)
{
    if (is_too_large(bitmap.stride, height)) {
        return host.fatal("integer multiplication overflow during resize (stride=%u, height=%u)", bitmap.stride,
                          uint32_t(height));
    }
    if (!bitmap.data.resize(size_t(bitmap.stride * height)))
        return host.fatal("failed to reallocate image");
    // The exchange stores the new height and yields the old one, so growing from 10 to 15 rows
    // fills rows 10 to 14.
    bitmap.fill(black, std::exchange(bitmap.height, int(height)));
    return true;
}

void jbig2_compose_columns(Jbig2Bitmap &destination, const Jbig2Bitmap &source, int first_column, int width, int64_t x,
                           int64_t y, Jbig2CombineOp op)
{
    const auto clip = [](int64_t value, int size) { return static_cast<int>(kx::clamp(value, 0, size)); };
    // The source's origin is placed so that `first_column` lands on x: with x = 10 and first
    // column 30 it lies at -20, and destination pixel 10 reads source pixel 30.
    const Overlap area{.left = clip(x, destination.width),
                       .top = clip(y, destination.height),
                       .right = clip(x + width, destination.width),
                       .bottom = clip(y + source.height, destination.height),
                       .source_x = x - first_column,
                       .source_y = y};
    // The row loop finds its last byte from `right - 1` and so needs at least one column. An empty
    // height needs no test, as the loop then does not run.
    if (area.left == area.right)
        return;
    switch (op) {
    case JBIG2_COMBINE_OR:
        return combine_rows(destination, source, area, [](unsigned d, unsigned s) { return d | s; });
    case JBIG2_COMBINE_AND:
        return combine_rows(destination, source, area, [](unsigned d, unsigned s) { return d & s; });
    case JBIG2_COMBINE_XOR:
        return combine_rows(destination, source, area, [](unsigned d, unsigned s) { return d ^ s; });
    case JBIG2_COMBINE_XNOR:
        // The complement also sets bits above the lowest eight, which are dropped when the byte is
        // stored.
        return combine_rows(destination, source, area, [](unsigned d, unsigned s) { return ~(d ^ s); });
    case JBIG2_COMBINE_REPLACE:
        return combine_rows(destination, source, area, [](unsigned, unsigned s) { return s; });
    }
}
