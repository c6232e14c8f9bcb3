/*
 * Turns rows of samples of 1 to 32 bits into pixels of one byte per component. The unpacker picks
 * a row function once, from the depth, the component counts and the scale, and that choice then
 * serves each row of the tile. Whole bytes and single bits have quicker functions for common
 * layouts; a general loop takes the others.
 */
#include "graphics/pixmap/unpack.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "graphics/pixmap/rows.h"
#include "kelvo/error.h"

namespace kx {
namespace {

using Layout = RowUnpacker::Layout;
using UnpackRow = void(uint8_t *, const uint8_t *, Layout);

template <size_t depth>
uint8_t sample_at(const uint8_t *row, size_t index, int scale)
{
    if constexpr (depth >= 8) {
        // Wider samples keep just their first byte, and the scale is not applied: the bytes 0x12
        // 0x34 of a 16-bit sample give 0x12.
        return row[index * (depth / 8)];
    } else {
        constexpr size_t per_byte = 8 / depth;
        // The first sample sits in the top bits. At depth 2, index 1 gives a shift of 4, so 0xB4
        // yields 3, or 255 with a scale of 85.
        const size_t shift = 8 - depth * (index % per_byte + 1);
        return static_cast<uint8_t>((row[index / per_byte] >> shift & ((1 << depth) - 1)) * scale);
    }
}

template <size_t depth>
void unpack_samples(uint8_t *dst, const uint8_t *src, Layout layout)
{
    // With equal counts, pixel borders do not matter and the row is one flat list of samples.
    if (layout.src_n == layout.dst_n) {
        for (size_t i = 0; i < layout.width * layout.src_n; ++i)
            dst[i] = sample_at<depth>(src, i, layout.scale);
        return;
    }
    for (size_t x = 0; x < layout.width; ++x) {
        // Components the source lacks become 255; those the destination has no room for are
        // skipped.
        for (size_t k = 0; k < layout.dst_n; ++k)
            *dst++ = k < layout.src_n ? sample_at<depth>(src, x * layout.src_n + k, layout.scale) : 255;
    }
}

void copy_samples(uint8_t *dst, const uint8_t *src, Layout layout)
{
    std::memcpy(dst, src, layout.width * layout.src_n);
}

/// Bytes of n components, each pixel followed by an opaque alpha.
template <size_t n>
void copy_adding_alpha(uint8_t *dst, const uint8_t *src, Layout layout)
{
    for (size_t x = 0; x < layout.width; ++x, src += n, dst += n + 1) {
        std::memcpy(dst, src, n);
        dst[n] = 255;
    }
}

UnpackRow *choose_for_bytes(const Layout &layout)
{
    if (layout.src_n == layout.dst_n)
        return copy_samples;
    if (layout.dst_n == layout.src_n + 1) {
        switch (layout.src_n) {
        case 1:
            return copy_adding_alpha<1>;
        case 3:
            return copy_adding_alpha<3>;
        case 4:
            return copy_adding_alpha<4>;
        default:
            break;
        }
    }
    return unpack_samples<8>;
}

/// The eight pixels of n components that each byte of a one-bit row stands for.
template <uint8_t scale, size_t n>
constexpr auto expanded_bytes = [] {
    std::array<std::array<uint8_t, 8 * n>, 256> table{};
    for (size_t byte = 0; byte < table.size(); ++byte) {
        // Fills in the alpha, as the loop below sets only the first component. For scale 255 and n
        // = 2, byte 0x80 gives 255, 255 and then seven pixels of 0, 255.
        table[byte].fill(255);
        for (size_t bit = 0; bit < 8; ++bit)
            table[byte][bit * n] = byte & (0x80 >> bit) ? scale : 0;
    }
    return table;
}();

template <uint8_t scale, size_t n>
void expand_bits(uint8_t *dst, const uint8_t *src, Layout layout)
{
    for (size_t bytes = layout.width / 8; bytes > 0; --bytes, dst += 8 * n)
        std::memcpy(dst, expanded_bytes<scale, n>[*src++].data(), 8 * n);
    // Reads another source byte only if pixels remain, so a width of 8 never touches a second
    // byte. A width of 10 takes 2 pixels from it.
    if (const size_t rest = layout.width % 8)
        std::memcpy(dst, expanded_bytes<scale, n>[*src].data(), rest * n);
}

UnpackRow *choose_for_bits(const Layout &layout)
{
    // The tables cover one source component, alone or with alpha, at scales 1 and 255.
    if (layout.src_n != 1 || layout.dst_n > 2)
        return unpack_samples<1>;
    if (layout.scale == 1)
        return layout.dst_n == 1 ? expand_bits<1, 1> : expand_bits<1, 2>;
    if (layout.scale == 255)
        return layout.dst_n == 1 ? expand_bits<255, 1> : expand_bits<255, 2>;
    return unpack_samples<1>;
}

UnpackRow *choose(kx_context *ctx, int depth, const Layout &layout)
{
    switch (depth) {
    case 1:
        return choose_for_bits(layout);
    case 2:
        return unpack_samples<2>;
    case 4:
        return unpack_samples<4>;
    case 8:
        return choose_for_bytes(layout);
    case 16:
        return unpack_samples<16>;
    case 24:
        return unpack_samples<24>;
    case 32:
        return unpack_samples<32>;
    default:
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot unpack tile with %d bits per component", depth);
    }
}

// Stands in for an empty pixmap, for which the depth is not even checked.
void unpack_nothing(uint8_t *, const uint8_t *, Layout) {}

} // namespace

// choose() reads layout_, so the class must declare layout_ before unpack_. A negative n counts as
// 0, which fills the pixels with 255. A scale of 0 asks for the depth's stretch factor; of any
// other, the low byte is used.
RowUnpacker::RowUnpacker(kx_context *ctx, const kx_pixmap &dst, int n, int depth, int scale)
    : layout_{static_cast<size_t>(dst.w), static_cast<size_t>(std::max(n, 0)), dst.n,
              scale != 0 ? scale & 0xFF : stretch_factor(depth)},
      unpack_(pixel_count(dst) > 0 ? choose(ctx, depth, layout_) : unpack_nothing)
{
}

} // namespace kx

void kx_unpack_tile(kx_context *ctx, kx_pixmap *dst, const unsigned char *src, int n, int depth, size_t stride,
                    int scale)
{
    const kx::RowUnpacker unpack{ctx, *dst, n, depth, scale};
    // Widening y first keeps the offset from overflowing an int in large tiles.
    for (int y = 0; y < dst->h; ++y)
        unpack(kx::row_of(*dst, y), src + static_cast<size_t>(y) * stride);
}
