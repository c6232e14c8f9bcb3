#include "render/paint/span.h"

#include "render/paint/lanes.h"
#include "support/bytes.h"

#include <bit>
#include <cstring>

namespace kx {
namespace {

/// Pixels of any size come to whole vector registers in blocks of this many.
constexpr int block_pixels = 16;

/// Whether the mask bytes of a block of pixels all have one value.
bool block_is(const uint8_t *mask, uint8_t value)
{
    const uint64_t repeated = value * UINT64_C(0x0101010101010101);
    return ((load_le<uint64_t>(mask) ^ repeated) | (load_le<uint64_t>(mask + 8) ^ repeated)) == 0;
}

/// Paints whole blocks as plain bytes against a block of the colour, which vectorises whatever the size of a pixel.
template <class Layout>
void fill_blocks(uint8_t *dest, int blocks, const Brush &brush)
{
    std::array<uint8_t, block_pixels * Layout::size()> block{};
    Ink<Layout>{{brush.format, brush.color, full_weight}}.fill(block.data(), block_pixels);

    const int weight = brush.weight;
    for (; blocks > 0; --blocks, dest += block.size()) {
        if (weight == full_weight) {
            std::memcpy(dest, block.data(), block.size());
            continue;
        }
        for (size_t i = 0; i < block.size(); ++i)
            dest[i] = lerp(block[i], dest[i], weight);
    }
}

template <class Layout>
void paint_solid(uint8_t *dest, int width, const Brush &brush)
{
    if constexpr (Layout::fixed) {
        if (width >= 2 * block_pixels) {
            const int rest = width % block_pixels;
            fill_blocks<Layout>(dest, width / block_pixels, brush);
            dest += static_cast<ptrdiff_t>(width - rest) * Layout::size();
            width = rest;
        }
    }
    Ink<Layout>{brush}.fill(dest, width);
}

template <class Layout>
void paint_masked(uint8_t *dest, const uint8_t *coverage, int width, const Brush &brush)
{
    const Ink<Layout> ink{brush};
    for (; width >= block_pixels; width -= block_pixels) {
        if (!block_is(coverage, 0))
            ink.cover(dest, coverage, block_pixels);
        coverage += block_pixels;
        dest += block_pixels * ink.pixel_size();
    }
    ink.cover(dest, coverage, width);
}

template <class Layout>
void copy_opaque_pixel(Layout layout, uint8_t *dest, const uint8_t *source)
{
    for (int i = 0; i < layout.colors(); ++i) {
        if (layout.writes(i))
            dest[i] = source[i];
    }
    if constexpr (Layout::alpha)
        dest[layout.colors()] = 255;
}

/// Lays a source pixel, its colours scaled by `weight`, over `dest`. `alpha` is the pixel's alpha, already scaled.
template <class Layout>
void composite_pixel(Layout layout, uint8_t *dest, const uint8_t *source, int weight, int alpha)
{
    for (int i = 0; i < layout.colors(); ++i) {
        if (layout.writes(i))
            dest[i] = over(scale(source[i], weight), alpha, dest[i]);
    }
    if constexpr (Layout::alpha)
        dest[layout.colors()] = over(alpha, alpha, dest[layout.colors()]);
}

template <class Layout, bool SourceAlpha, bool FullAlpha>
void composite_pixels(Layout layout, uint8_t *__restrict dest, const uint8_t *__restrict source, int width, int alpha,
                      int weight)
{
    const int colors = layout.colors();
    for (int x = 0; x < width; ++x, dest += layout.size(), source += colors + SourceAlpha) {
        if constexpr (!SourceAlpha && FullAlpha) {
            copy_opaque_pixel(layout, dest, source);
        } else if constexpr (!SourceAlpha) {
            composite_pixel(layout, dest, source, alpha, alpha);
        } else {
            // One formula without branches, which mixed pixels defeat. An opaque pixel comes out as a copy; a
            // transparent one leaves the destination alone, even should its colours not be zero.
            const int opacity = scale(source[colors], weight);
            for (int i = 0; i < colors; ++i) {
                const uint8_t mixed = over(scale(source[i], weight), opacity, dest[i]);
                if (layout.writes(i))
                    dest[i] = source[colors] == 0 ? dest[i] : mixed;
            }
            if constexpr (Layout::alpha)
                dest[colors] = over(opacity, opacity, dest[colors]);
        }
    }
}

/// Whether a block of pixels of `size` bytes holds nothing but zeros, as the untouched parts of a new layer do.
bool block_is_clear(const uint8_t *pixels, int size)
{
    uint8_t any = 0;
    for (int i = 0; i < block_pixels * size; ++i)
        any |= pixels[i];
    return any == 0;
}

/// Whether a block of pixels of `size` bytes, alpha last, is wholly opaque.
bool block_is_opaque(const uint8_t *pixels, int size)
{
    int all = 255;
    for (int i = size - 1; i < block_pixels * size; i += size)
        all &= pixels[i];
    return all == 255;
}

/// Copies a block of opaque pixels with alpha to a fixed layout.
template <class Layout>
void copy_opaque_block(uint8_t *__restrict dest, const uint8_t *__restrict source)
{
    constexpr int colors = Layout::colors();
    if constexpr (Layout::alpha) {
        std::memcpy(dest, source, block_pixels * Layout::size());
    } else {
        // Whole pixels, each alpha landing on the first byte of the next pixel, which then overwrites it.
        for (int x = 0; x < block_pixels - 1; ++x)
            std::memcpy(dest + x * colors, source + x * (colors + 1), colors + 1);
        std::memcpy(dest + (block_pixels - 1) * colors, source + (block_pixels - 1) * (colors + 1), colors);
    }
}

using BlockLanes = std::array<ByteLanes, block_pixels / 4>;

/// All bytes of each of four pixels of three colours and alpha that is not transparent.
ByteLanes visible_pixels(ByteLanes source)
{
    return reinterpret_cast<ByteLanes>(reinterpret_cast<PixelLanes>(source) >> 24 != 0);
}

/// A block of pixels of three bytes, each widened to four: the fourth is the first byte of the next pixel, which that
/// pixel's own store puts right again in store_three_byte_block; the last of the block has three.
BlockLanes load_three_byte_block(const uint8_t *pixels)
{
    std::array<uint32_t, block_pixels> wide{};
    for (int x = 0; x < block_pixels; ++x)
        std::memcpy(&wide[x], pixels + 3 * x, x + 1 < block_pixels ? 4 : 3);
    BlockLanes lanes;
    std::memcpy(lanes.data(), wide.data(), sizeof(lanes));
    return lanes;
}

void store_three_byte_block(uint8_t *pixels, const BlockLanes &lanes)
{
    std::array<uint32_t, block_pixels> wide;
    std::memcpy(wide.data(), lanes.data(), sizeof(lanes));
    for (int x = 0; x < block_pixels; ++x)
        std::memcpy(pixels + 3 * x, &wide[x], x + 1 < block_pixels ? 4 : 3);
}

/// Lays four pixels of three colours and alpha over four of the same layout, whose fourth bytes may also be anything,
/// with the formula of composite_pixels at full weight, byte for byte. Each destination byte is scaled in a 16-bit
/// lane by what its source pixel leaves of it, and a transparent pixel adds none of its colours.
ByteLanes over_four_pixels(ByteLanes dest, ByteLanes source)
{
    const PixelLanes alpha = reinterpret_cast<PixelLanes>(source) >> 24;
    const PixelLanes left = full_weight - alpha - (alpha >> 7);
    const PixelLanes left_twice = left | (left << 16);

    const auto low_left = reinterpret_cast<WordLanes>(__builtin_shufflevector(left_twice, left_twice, 0, 0, 1, 1));
    const auto high_left = reinterpret_cast<WordLanes>(__builtin_shufflevector(left_twice, left_twice, 2, 2, 3, 3));
    const WordLanes low_kept = (low_words(dest) * low_left) >> 8;
    const WordLanes high_kept = (high_words(dest) * high_left) >> 8;
    const ByteLanes kept = narrow(low_kept, high_kept);
    return (source & visible_pixels(source)) + kept;
}

/// A block whose pixels are neither all clear nor all opaque, of three colours with or without alpha, at full weight:
/// a stretch of text, say, which takes a branch for nearly every pixel in a loop over them.
template <class Layout>
void composite_mixed_block(uint8_t *__restrict dest, const uint8_t *__restrict source)
{
    BlockLanes sources, dests;
    std::memcpy(sources.data(), source, sizeof(sources));
    if constexpr (Layout::alpha)
        std::memcpy(dests.data(), dest, sizeof(dests));
    else
        dests = load_three_byte_block(dest);
    for (size_t group = 0; group < dests.size(); ++group)
        dests[group] = over_four_pixels(dests[group], sources[group]);
    if constexpr (Layout::alpha)
        std::memcpy(dest, dests.data(), sizeof(dests));
    else
        store_three_byte_block(dest, dests);
}

/// What a source pixel of three colours and alpha leaves of paper of one byte, in each of the four bytes of each of
/// four pixels: the paper's share of `over` at full weight.
ByteLanes paper_left(ByteLanes source, int paper)
{
    const PixelLanes alpha = reinterpret_cast<PixelLanes>(source) >> 24;
    const PixelLanes left = ((full_weight - alpha - (alpha >> 7)) * static_cast<uint32_t>(paper)) >> 8;
    return reinterpret_cast<ByteLanes>(left * 0x01010101u);
}

/// A source of three colours and alpha over paper of one byte, into RGB pixels that are not read: what
/// composite_pixels would make of them over the paper, byte for byte.
void composite_over_paper(uint8_t *__restrict dest, const uint8_t *__restrict source, int width, int paper)
{
    using Layout = FixedLayout<3, false>;
    for (; width >= block_pixels; width -= block_pixels, dest += 3 * block_pixels, source += 4 * block_pixels) {
        if (block_is_clear(source, 4)) {
            std::memset(dest, paper, 3 * block_pixels);
        } else if (block_is_opaque(source, 4)) {
            copy_opaque_block<Layout>(dest, source);
        } else if constexpr (std::endian::native == std::endian::little) {
            BlockLanes lanes;
            std::memcpy(lanes.data(), source, sizeof(lanes));
            for (ByteLanes &group : lanes)
                group = (group & visible_pixels(group)) + paper_left(group, paper);
            store_three_byte_block(dest, lanes);
        } else {
            std::memset(dest, paper, 3 * block_pixels);
            composite_pixels<Layout, true, true>(Layout{{3, false}}, dest, source, block_pixels, 255, full_weight);
        }
    }
    std::memset(dest, paper, 3 * static_cast<size_t>(width));
    composite_pixels<Layout, true, true>(Layout{{3, false}}, dest, source, width, 255, full_weight);
}

template <class Layout, bool FullAlpha>
void composite_block(Layout layout, uint8_t *dest, const uint8_t *source, int alpha, int weight)
{
    if constexpr (Layout::fixed && FullAlpha) {
        if (block_is_opaque(source, Layout::colors() + 1))
            return copy_opaque_block<Layout>(dest, source);
        if constexpr (Layout::colors() == 3 && std::endian::native == std::endian::little)
            return composite_mixed_block<Layout>(dest, source);
    }
    composite_pixels<Layout, true, FullAlpha>(layout, dest, source, block_pixels, alpha, weight);
}

/// A source with alpha is often a layer that is mostly clear, and often opaque where it is painted: whole blocks of
/// those are skipped or copied without looking at each pixel.
template <class Layout, bool SourceAlpha, bool FullAlpha>
void composite(uint8_t *__restrict dest, const uint8_t *__restrict source, int width, int alpha, PixelFormat format)
{
    const Layout layout{format};
    const int weight = FullAlpha ? full_weight : expand(alpha);
    if constexpr (SourceAlpha) {
        const int source_size = layout.colors() + 1;
        for (; width >= block_pixels; width -= block_pixels) {
            if (!block_is_clear(source, source_size))
                composite_block<Layout, FullAlpha>(layout, dest, source, alpha, weight);
            dest += block_pixels * layout.size();
            source += block_pixels * source_size;
        }
    }
    composite_pixels<Layout, SourceAlpha, FullAlpha>(layout, dest, source, width, alpha, weight);
}

template <class Layout>
void lerp_pixels(Layout layout, uint8_t *__restrict dest, const uint8_t *__restrict source,
                 const uint8_t *__restrict mask, int width)
{
    for (int x = 0; x < width; ++x, dest += layout.size(), source += layout.size()) {
        const int weight = Layout::alpha && source[layout.colors()] == 0 ? 0 : expand(mask[x]);
        for (int i = 0; i < layout.size(); ++i)
            dest[i] = lerp(source[i], dest[i], weight);
    }
}

/// Most of a clip's mask is wholly outside or wholly inside.
template <class Layout>
void lerp_through_mask(uint8_t *dest, const uint8_t *source, const uint8_t *mask, int width, PixelFormat format)
{
    const Layout layout{format};
    const int block_bytes = block_pixels * layout.size();
    for (; width >= block_pixels; width -= block_pixels) {
        if (!Layout::alpha && block_is(mask, 255))
            std::memcpy(dest, source, block_bytes);
        else if (!block_is(mask, 0))
            lerp_pixels(layout, dest, source, mask, block_pixels);
        dest += block_bytes;
        source += block_bytes;
        mask += block_pixels;
    }
    lerp_pixels(layout, dest, source, mask, width);
}

} // namespace

void unite_coverage(uint8_t *mask, const uint8_t *coverage, int width)
{
    composite<FixedLayout<0, true>, true, true>(mask, coverage, width, 255, mask_format);
}

CoveragePainter::CoveragePainter(kx_pixmap &dest, const uint8_t *color, kx_overprint_mask overprint) : dest_{dest}
{
    if (color) {
        brush_ = make_brush(format_of(dest, overprint), color);
        masked_ = kx_pick_masked_colour_fn(brush_);
    } else if (dest.n == 1) {
        masked_ = [](uint8_t *mask, const uint8_t *coverage, int width, const Brush &) {
            unite_coverage(mask, coverage, width);
        };
    }
    if (masked_)
        solid_ = kx_pick_solid_span_fn(brush_);
}

} // namespace kx

kx_solid_span_fn kx_pick_solid_span_fn(const kx::Brush &brush)
{
    if (brush.weight == 0 || brush.format.size() == 0)
        return nullptr;
    return kx::with_layout(brush.format, []<class Layout>(Layout) { return &kx::paint_solid<Layout>; });
}

kx_masked_colour_fn kx_pick_masked_colour_fn(const kx::Brush &brush)
{
    if (brush.weight == 0 || brush.format.size() == 0)
        return nullptr;
    return kx::with_layout(brush.format, []<class Layout>(Layout) { return &kx::paint_masked<Layout>; });
}

kx_composite_span_fn kx_pick_composite_span_fn(kx::PixelFormat format, bool source_alpha, int alpha)
{
    if (alpha < 1)
        return nullptr;
    return kx::with_layout(format, [&]<class Layout>(Layout) -> kx_composite_span_fn {
        if (alpha >= 255)
            return source_alpha ? &kx::composite<Layout, true, true> : &kx::composite<Layout, false, true>;
        return source_alpha ? &kx::composite<Layout, true, false> : &kx::composite<Layout, false, false>;
    });
}

kx_paper_span_fn kx_pick_paper_span_fn(kx::PixelFormat format, bool source_alpha, int alpha)
{
    const bool fits = format.colors == 3 && !format.alpha && format.retained == 0 && source_alpha && alpha >= 255;
    return fits ? &kx::composite_over_paper : nullptr;
}

kx_lerp_span_fn kx_pick_lerp_span_fn(kx::PixelFormat format)
{
    return kx::with_layout(format, []<class Layout>(Layout) { return &kx::lerp_through_mask<Layout>; });
}
