// From the raw samples of an image to pixels: unpacking, colour keys, decode arrays and mattes.

#include "graphics/image/image.h"
#include "graphics/pixmap/rows.h"
#include "graphics/pixmap/subsample.h"
#include "graphics/pixmap/unpack.h"
#include "graphics/refs.h"
#include "runtime/error.h"
#include "runtime/vector.h"

#include <algorithm>
#include <array>

namespace {

/// Bands of rows stay a few blocks high up to this reduction; beyond it, blocks are too tall to be worth it.
constexpr int max_band_halvings = 16;
constexpr int bytes_per_abort_check = 1 << 20;

/// Cuts the rows of an area out of a stream of packed rows. Once the data has ended, rows are zero.
class RowReader {
public:
    RowReader(kx_context *ctx, kx_stream *stream, const kx_image &image, kx_irect area, int l2factor)
        : ctx_{ctx}, stream_{stream}
    {
        const auto packed_size = [&](int pixels) { return kx::divide_up(int64_t{pixels} * image.n * image.bpc, 8); };
        const int64_t stream_row = packed_size(kx::reduced_extent(image.w, l2factor));
        row_size_ = kx::size_sum(ctx, packed_size(kx::reduced_extent(area.x1 - area.x0, l2factor)));
        gap_ = kx::size_sum(ctx, stream_row) - row_size_;
        const size_t rows_above = kx::size_product(ctx, area.y0 >> l2factor, stream_row);
        next_skip_ = kx::size_sum(ctx, rows_above, packed_size(area.x0 >> l2factor));
        row_weight_ = static_cast<int>(std::min<size_t>(row_size_, bytes_per_abort_check));
    }

    size_t row_size() const { return row_size_; }
    bool was_truncated() const { return ended_; }

    void read(uint8_t *row)
    {
        abort_check_.step(ctx_, row_weight_);
        if (!ended_ && next_skip_ > 0)
            ended_ = kx_skip(ctx_, stream_, next_skip_) < next_skip_;
        const size_t count = ended_ ? 0 : kx_read(ctx_, stream_, row, row_size_);
        ended_ |= count < row_size_;
        std::fill(row + count, row + row_size_, 0);
        next_skip_ = gap_;
    }

private:
    kx_context *ctx_;
    kx_stream *stream_;
    size_t row_size_;
    size_t gap_;
    size_t next_skip_;
    bool ended_ = false;
    /// Rows that the data does not fill cost no reading, which would look at the abort.
    kx::AbortCheck abort_check_{bytes_per_abort_check};
    int row_weight_;
};

void read_samples(kx_context *ctx, const kx_pixmap &tile, RowReader &reader, const kx_image &image, bool indexed)
{
    const kx::RowUnpacker unpack{ctx, tile, image.n, image.bpc, indexed ? 1 : 0};
    const bool is_packed = image.bpc != 8 || tile.n != image.n;
    kx::Vector<uint8_t> packed{ctx, is_packed ? reader.row_size() : 0};
    for (int y = 0; tile.w > 0 && y < tile.h; ++y) {
        uint8_t *row = is_packed ? packed.data() : kx::row_of(tile, y);
        reader.read(row);
        // In a stencil it is the zeros that paint.
        if (image.imagemask)
            std::transform(row, row + reader.row_size(), row, [](uint8_t bits) { return static_cast<uint8_t>(~bits); });
        if (is_packed)
            unpack(kx::row_of(tile, y), row);
    }
}

/// Makes the keyed pixels transparent, but leaves their colours to the caller.
void kx_apply_color_key(const kx_pixmap &tile, const kx_image &image, bool indexed)
{
    // The key is scaled as the samples were.
    const int64_t stretch = indexed ? 1 : kx::stretch_factor(image.bpc);
    const int dropped_bits = std::max(image.bpc - 8, 0);
    std::array<int64_t, 2 * KX_MAX_COLORS> key;
    std::ranges::transform(image.colorkey, key.begin(), [&](int bound) { return bound * stretch >> dropped_bits; });

    const size_t n = image.n;
    const int alpha = tile.n - 1;
    kx::for_each_pixel(tile, [&](uint8_t *pixel) {
        for (size_t k = 0; k < n; ++k) {
            if (pixel[k] < key[2 * k] || pixel[k] > key[2 * k + 1])
                return;
        }
        pixel[alpha] = 0;
    });
}

/// Undoes the blending of one pixel's colours with the matte, whose coverage is neither 0 nor 255.
template <int colorants>
void unblend_pixel(uint8_t *pixel, int coverage, const std::array<int, KX_MAX_COLORS> &matte, int count = colorants)
{
    for (int k = 0; k < count; ++k) {
        const int difference = (pixel[k] - matte[k]) * 255 / coverage;
        pixel[k] = static_cast<uint8_t>(std::clamp(matte[k] + difference, 0, 255));
    }
}

/// Where nothing covers a pixel it is the matte itself, and where all does, it was never blended.
template <int colorants>
void unblend_pixels(const kx_pixmap &tile, const kx_pixmap &mask, const std::array<int, KX_MAX_COLORS> &matte,
                    int count = colorants)
{
    kx::for_each_pixel(tile, mask, [&](uint8_t *pixel, const uint8_t *coverage) {
        if (*coverage == 255)
            return;
        if (*coverage == 0)
            std::copy_n(matte.begin(), count, pixel);
        else
            unblend_pixel<colorants>(pixel, *coverage, matte, count);
    });
}

/// Undoes the blending of the colours with the matte (ISO 32000-1, 11.6.5.3) in a tile of `area` halved `l2factor`
/// times. The mask's pixels come at the same reduction, through the same cache as when the mask itself is drawn, so
/// the matte is undone at the scale that the image is drawn at, whatever the store holds.
void kx_unblend_matte(kx_context *ctx, const kx_pixmap &tile, const kx_image &image, kx_irect area, int l2factor)
{
    const kx::DepthGuard guard{ctx, "image masks"};
    kx_irect covered = kx_align_image_subarea(*image.mask, area, l2factor);
    const kx::Ref mask{ctx, kx::image_tile(ctx, *image.mask, covered, l2factor)};
    // The mask's area may have been widened further, by whole reduced pixels.
    const int x = mask->x + ((area.x0 - covered.x0) >> l2factor);
    const int y = mask->y + ((area.y0 - covered.y0) >> l2factor);
    const kx_pixmap view = kx::view_of(*mask, {x, y, x + tile.w, y + tile.h});
    if (image.mask->w != image.w || image.mask->h != image.h || view.w != tile.w || view.h != tile.h) {
        kx_warn(ctx, "mask must be of same size as image for /Matte");
        return;
    }

    // An Indexed image has been expanded by now, and its one matte value serves every component.
    const int colorants = kx::colorants_of(tile);
    std::array<int, KX_MAX_COLORS> matte;
    for (int k = 0; k < colorants; ++k)
        matte[k] = std::clamp(image.colorkey[std::min(k, image.n - 1)], 0, 255);

    switch (colorants) {
    case 1:
        return unblend_pixels<1>(tile, view, matte);
    case 3:
        return unblend_pixels<3>(tile, view, matte);
    case 4:
        return unblend_pixels<4>(tile, view, matte);
    default:
        return unblend_pixels<KX_MAX_COLORS>(tile, view, matte, colorants);
    }
}

/// Reads the next `rows` rows of samples and turns them into pixels.
kx::Ref<kx_pixmap> decode_rows(kx_context *ctx, RowReader &reader, const kx_image &image,
                               const kx::SampleFormat &format, int w, int rows)
{
    kx::Ref tile{ctx, kx_new_pixmap(ctx, image.colorspace, w, rows, nullptr, image.color_key_set)};
    kx::set_interpolate(*tile, image.interpolate);
    read_samples(ctx, *tile, reader, image, format.indexed);

    const bool is_keyed = image.color_key_set && !image.mask;
    if (is_keyed)
        kx_apply_color_key(*tile, image, format.indexed);
    if (format.indexed) {
        kx_decode_indexed_tile(ctx, tile.get(), image.decode, kx::saturate<int>((int64_t{1} << image.bpc) - 1));
        tile = {ctx, kx_expand_indexed_pixmap(ctx, tile.get(), tile->alpha)};
    } else if (image.decode_set) {
        kx_decode_tile(ctx, tile.get(), image.decode);
    }
    if (is_keyed)
        kx_premultiply_pixmap(ctx, tile.get());
    if (format.inverted) {
        kx_invert_pixmap(ctx, tile.get());
        kx_premultiply_pixmap(ctx, tile.get());
    }
    return tile;
}

/// Whether each sample comes out of decode_rows as 0 or 255 for its one bit, which averaging can count straight from
/// the packed rows.
bool is_plain_bilevel(const kx_image &image, const kx::SampleFormat &format, const kx_pixmap &reduced)
{
    return image.n == 1 && image.bpc == 1 && reduced.n == 1 && !format.indexed && !format.inverted &&
           !image.decode_set && !image.color_key_set;
}

/// decode_reduced for rows of one bit a pixel that stand for 0 and 255 alone: the bits are counted, not expanded.
void decode_reduced_bits(kx_context *ctx, RowReader &reader, const kx_image &image, int halve, const kx_pixmap &reduced,
                         int w, int h)
{
    kx::BitSubsampler average{ctx, w, halve};
    kx::Vector<uint8_t> row{ctx, reader.row_size()};
    for (int y = 0; y < reduced.h; ++y) {
        for (int rows = std::min(1 << halve, h - (y << halve)); rows > 0; --rows) {
            reader.read(row.data());
            // In a stencil it is the zeros that paint.
            if (image.imagemask)
                std::ranges::transform(row, row.begin(), [](uint8_t bits) { return static_cast<uint8_t>(~bits); });
            average.add_row(row.data());
        }
        average.write_row(kx::row_of(reduced, y));
    }
}

/// Reduces while it decodes, so that the full-size pixels never exist at once: each band of rows is turned into pixels
/// and averaged into the result, which comes out as kx_subsample_pixmap would leave the whole.
kx::Ref<kx_pixmap> decode_reduced(kx_context *ctx, RowReader &reader, const kx_image &image,
                                  const kx::SampleFormat &format, int w, int h)
{
    constexpr int64_t band_bytes = 1 << 16;
    const int side = 1 << format.halve;
    const int64_t block_row_bytes = int64_t{side} * w * std::max<int>(image.n, 1);
    const int band_rows = side * static_cast<int>(std::max<int64_t>(1, band_bytes / block_row_bytes));

    kx::Ref<kx_pixmap> reduced{ctx, kx_new_pixmap(ctx, image.colorspace, kx::reduced_extent(w, format.halve),
                                                  kx::reduced_extent(h, format.halve), nullptr, image.color_key_set)};
    kx::set_interpolate(*reduced, image.interpolate);
    if (is_plain_bilevel(image, format, *reduced)) {
        decode_reduced_bits(ctx, reader, image, format.halve, *reduced, w, h);
        return reduced;
    }
    reduced = {};
    for (int top = 0; top < h; top += band_rows) {
        const auto band = decode_rows(ctx, reader, image, format, w, std::min(band_rows, h - top));
        if (!reduced) {
            reduced = {ctx, kx_new_pixmap(ctx, band->colorspace, kx::reduced_extent(w, format.halve),
                                          kx::reduced_extent(h, format.halve), band->seps, band->alpha)};
            kx::set_interpolate(*reduced, band->flags & KX_PIXMAP_FLAG_INTERPOLATE);
        }
        kx::subsample_into(ctx, *band, *reduced, top >> format.halve, format.halve);
    }
    return reduced;
}

} // namespace

kx_pixmap *kx::decode_image_samples(kx_context *ctx, kx_stream *stream, const kx_image &image, kx_irect *subarea,
                                    const SampleFormat &format)
{
    if (subarea)
        *subarea = kx_align_image_subarea(image, *subarea, format.halved);
    const kx_irect area = subarea ? *subarea : bounds_of(image);
    const int w = reduced_extent(area.x1 - area.x0, format.halved);
    const int h = reduced_extent(area.y1 - area.y0, format.halved);
    RowReader reader{ctx, stream, image, area, format.halved};

    const bool by_bands = format.halve > 0 && format.halve <= max_band_halvings && w > 0 && h > 0;
    Ref tile =
        by_bands ? decode_reduced(ctx, reader, image, format, w, h) : decode_rows(ctx, reader, image, format, w, h);
    if (!by_bands)
        kx_subsample_pixmap(ctx, tile.get(), format.halve);
    if (has_matte(image))
        kx_unblend_matte(ctx, *tile, image, area, format.halved + format.halve);
    if (reader.was_truncated())
        kx_warn(ctx, "padding truncated image");
    return tile.release();
}

kx_pixmap *kx_decomp_image_from_stream(kx_context *ctx, kx_stream *stream, kx_image *image, kx_irect *subarea,
                                       int indexed, int l2factor)
{
    kx::Ref tile{ctx,
                 kx::decode_image_samples(ctx, stream, *image, subarea, {.indexed = indexed != 0, .halved = l2factor})};
    if (subarea)
        kx_skip(ctx, stream, SIZE_MAX);
    return tile.release();
}
