/*
 * Turns coverage of one byte or one bit to a pixel into reference-counted glyph records. A large
 * enough bitmap is coded row by row by a RunWriter into a buffer right behind the record; a small
 * one, or one whose runs do not fit, becomes a pixmap that the record owns. The two coverage types
 * tell the shared templates how to read a pixel and how to build that pixmap.
 */
#include "render/glyph/glyph.h"

#include "render/glyph/run_length.h"
#include "render/refs.h"
#include "runtime/memory.h"
#include "support/bytes.h"

namespace kx {
namespace {

using namespace run_length;

// Below these sizes runs would gain too little.
constexpr int min_coded_width = 7;
constexpr int min_coded_pixels = 256;

struct ByteCoverage {
    static uint8_t at(const uint8_t *row, int x) { return row[x]; }
    static constexpr auto &new_pixmap = kx_new_pixmap_from_8bpp_data;
};

// The leftmost pixel is the top bit of its byte: x = 10 tests 0x20 in byte 1. Coverage is 0 or
// 255, so these rows never yield literal runs, whose bytes could not be copied from packed bits.
struct BitCoverage {
    static uint8_t at(const uint8_t *row, int x) { return row[x >> 3] & (0x80 >> (x & 7)) ? 255 : 0; }
    static constexpr auto &new_pixmap = kx_new_pixmap_from_1bpp_data;
};

Kind kind_of(uint8_t coverage)
{
    if (coverage == 0)
        return transparent;
    return coverage == 255 ? solid : literal;
}

/// Codes rows of coverage into a fixed room.
template <class Coverage>
class RunWriter {
public:
    // Runs start behind the offset table. A room of width * height bytes holds that table, since
    // coded glyphs are at least 7 wide and an offset takes 4 bytes, so `room_.size() - used_` does
    // not wrap.
    RunWriter(MutableBytes room, int width, int height)
        : room_{room}, width_{width}, used_{static_cast<size_t>(height) * offset_size}
    {
    }

    size_t used() const { return used_; }

    /// Answers false when the room is used up.
    bool write_row(int y, const uint8_t *row)
    {
        const size_t row_start = used_;
        size_t painted_end = row_start;
        uint8_t *last_painted = nullptr;

        for (int x = 0; x < width_;) {
            const Kind kind = kind_of(Coverage::at(row, x));
            const int length = run_length_at(row, x, kind);
            uint8_t *control = write_run(kind, length, row + x * (kind == literal));
            if (!control)
                return false;
            if (kind != transparent) {
                last_painted = control;
                painted_end = used_;
            }
            x += length;
        }

        // Takes back the transparent runs after the last painted one, though they needed room
        // while being written. A blank row keeps nothing but its offset entry.
        used_ = painted_end;
        if (last_painted)
            *last_painted |= row_end;
        store_le<int32_t>(&room_[y * offset_size], last_painted ? static_cast<int32_t>(row_start) : empty_row);
        return true;
    }

private:
    int run_length_at(const uint8_t *row, int x, Kind kind) const
    {
        // The high bits of a length must fit in one extend byte, which caps a run at 4096
        // transparent or 2048 painted pixels; longer stretches are split.
        const int limit = std::min(width_ - x, longest(kind));
        int length = 1;
        while (length < limit && kind_of(Coverage::at(row, x + length)) == kind)
            ++length;
        return length;
    }

    /// Returns the run's control byte, or null when it does not fit.
    uint8_t *write_run(Kind kind, int length, const uint8_t *coverage)
    {
        // A solid run of 100 stores 99: the upper part, 99 >> 5 = 3, goes into an extend byte, and
        // the cast below keeps the low five bits, also 3. read_run rejoins them as (3 << 5 | 3) +
        // 1.
        const int high = (length - 1) >> length_bits(kind);
        const size_t literals = kind == literal ? length : 0;
        if ((high != 0) + 1 + literals > room_.size() - used_)
            return nullptr;

        if (high != 0)
            room_[used_++] = static_cast<uint8_t>(high << length_shift(extend) | extend);
        uint8_t *control = &room_[used_];
        *control = static_cast<uint8_t>((length - 1) << length_shift(kind) | kind);
        copy_bytes(control + 1, coverage, literals);
        used_ += 1 + literals;
        return control;
    }

    MutableBytes room_;
    int width_;
    size_t used_;
};

void kx_drop_glyph_imp(kx_context *ctx, kx_storable *storable)
{
    auto *glyph = reinterpret_cast<kx_glyph *>(storable);
    kx_drop_pixmap(ctx, glyph->pixmap);
    kx_free(ctx, glyph);
}

/// A record with room for `size` bytes of runs.
Ref<kx_glyph> new_glyph(kx_context *ctx, int x, int y, int w, int h, size_t size)
{
    void *block = kx_malloc(ctx, size_sum(ctx, sizeof(kx_glyph), size));
    return {ctx, new (block) kx_glyph{{1, kx_drop_glyph_imp}, x, y, w, h, nullptr, size}};
}

// Takes over the reference to `pix`. The record has no room for runs, and its size is that of the
// pixmap.
kx_glyph *wrap_pixmap(kx_context *ctx, Ref<kx_pixmap> pix)
{
    Ref glyph = new_glyph(ctx, pix->x, pix->y, pix->w, pix->h, 0);
    glyph->size = kx_pixmap_size(ctx, pix.get());
    glyph->pixmap = pix.release();
    return glyph.release();
}

/// Null when the runs would take more than a byte to a pixel.
template <class Coverage>
kx_glyph *encode_glyph(kx_context *ctx, int x, int y, int w, int h, const uint8_t *data, int span)
{
    Ref glyph = new_glyph(ctx, x, y, w, h, size_product(ctx, w, h));
    RunWriter<Coverage> writer{{glyph->data(), glyph->size}, w, h};
    for (int row = 0; row < h; ++row) {
        if (!writer.write_row(row, data + static_cast<ptrdiff_t>(row) * span))
            return nullptr;
    }

    glyph->size = writer.used();
    // The record may move, which the runs survive because their offsets count from data(). The Ref
    // holds the old block until the resize returns, and must then let go without dropping it.
    auto *shrunk = static_cast<kx_glyph *>(kx_resize_array(ctx, glyph.get(), 1, sizeof(kx_glyph) + glyph->size));
    static_cast<void>(glyph.release());
    return shrunk;
}

template <class Coverage>
kx_glyph *new_glyph_from_rows(kx_context *ctx, int x, int y, int w, int h, const uint8_t *data, int span)
{
    // A product beyond 32 bits counts as 0 and leads to a pixmap, so the offsets of coded rows fit
    // in an int32_t.
    const int pixels = checked_mul<int32_t>(w, h).value_or(0);
    if (w >= min_coded_width && pixels >= min_coded_pixels) {
        if (kx_glyph *glyph = encode_glyph<Coverage>(ctx, x, y, w, h, data, span))
            return glyph;
    }
    return wrap_pixmap(ctx, {ctx, Coverage::new_pixmap(ctx, x, y, w, h, data, span)});
}

} // namespace
} // namespace kx

kx_glyph *kx_new_glyph_from_8bpp_data(kx_context *ctx, int x, int y, int w, int h, const unsigned char *data, int span)
{
    return kx::new_glyph_from_rows<kx::ByteCoverage>(ctx, x, y, w, h, data, span);
}

kx_glyph *kx_new_glyph_from_1bpp_data(kx_context *ctx, int x, int y, int w, int h, const unsigned char *data, int span)
{
    return kx::new_glyph_from_rows<kx::BitCoverage>(ctx, x, y, w, h, data, span);
}

// Takes over the caller's reference to `pix`: it passes to the glyph, or is dropped on return once
// the samples have been coded anew. Pixmaps of several components are kept whole.
kx_glyph *kx_new_glyph_from_pixmap(kx_context *ctx, kx_pixmap *pix)
{
    kx::Ref owned{ctx, pix};
    if (!pix)
        return nullptr;
    if (pix->n == 1 && int64_t{pix->w} * pix->h >= kx::min_coded_pixels)
        return kx_new_glyph_from_8bpp_data(ctx, pix->x, pix->y, pix->w, pix->h, pix->samples, pix->stride);
    return kx::wrap_pixmap(ctx, std::move(owned));
}

kx_glyph *kx_keep_glyph(kx_context *ctx, kx_glyph *glyph)
{
    if (glyph)
        kx_keep_storable(ctx, &glyph->storable);
    return glyph;
}

void kx_drop_glyph(kx_context *ctx, kx_glyph *glyph)
{
    if (glyph)
        kx_drop_storable(ctx, &glyph->storable);
}

kx_irect kx_glyph_bbox(kx_context *, const kx_glyph *glyph)
{
    return kx_glyph_bbox_no_ctx(glyph);
}

kx_irect kx_glyph_bbox_no_ctx(const kx_glyph *glyph)
{
    return {glyph->x, glyph->y, kx::saturating_add(glyph->x, glyph->w), kx::saturating_add(glyph->y, glyph->h)};
}

int kx_glyph_width(kx_context *, const kx_glyph *glyph)
{
    return glyph->w;
}

int kx_glyph_height(kx_context *, const kx_glyph *glyph)
{
    return glyph->h;
}
