// Making and describing pixmaps.

#include "kelvo/pixmap.h"

#include <climits>
#include <cstring>

#include "graphics/pixmap/rows.h"
#include "graphics/pixmap/unpack.h"
#include "graphics/refs.h"
#include "kelvo/crypt.h"
#include "runtime/memory.h"
#include "support/checked.h"

namespace {

constexpr int default_resolution = 96;

// Takes extents computed in 64 bits, where they cannot overflow: a box from -2000000000 to
// 2000000000 is 4000000000 wide and throws. Negative extents pass through, for
// kx_new_pixmap_with_data to refuse as illegal dimensions.
int narrow_extent(kx_context *ctx, int64_t extent)
{
    if (extent > INT_MAX)
        kx_throw(ctx, KX_ERROR_GENERIC, "overly wide image");
    return kx::saturate<int>(extent);
}

// Rows follow each other without padding. A pixmap with neither colorants nor spots gets alpha
// even if none was asked for, since a pixel needs at least one component.
kx_pixmap *new_packed_pixmap(kx_context *ctx, kx_colorspace *cs, int w, int h, kx_separations *seps, int alpha,
                             unsigned char *samples)
{
    const int inks = kx_colorspace_n(ctx, cs) + kx_count_active_separations(ctx, seps);
    const int has_alpha = alpha || inks == 0;
    const int stride = narrow_extent(ctx, int64_t{w} * (inks + has_alpha));
    return kx_new_pixmap_with_data(ctx, cs, w, h, seps, has_alpha, stride, samples);
}

// Without a colour space or spots, alpha is the only component, so each pixel is one byte.
kx_pixmap *new_coverage(kx_context *ctx, int x, int y, int w, int h)
{
    kx_pixmap *pix = kx_new_pixmap(ctx, nullptr, w, h, nullptr, 1);
    pix->x = x;
    pix->y = y;
    return pix;
}

// Also refuses an inverted inner box, so that its width and height can be subtracted without going
// negative; an empty box inside passes.
bool lies_within(kx_irect inner, kx_irect outer)
{
    return outer.x0 <= inner.x0 && inner.x0 <= inner.x1 && inner.x1 <= outer.x1 && outer.y0 <= inner.y0 &&
           inner.y0 <= inner.y1 && inner.y1 <= outer.y1;
}

/// What the pixmap's own samples take at least: a pixmap made smaller may keep a larger block.
size_t samples_size(const kx_pixmap &pix)
{
    // A negative stride must not reach the cast, which would turn it into a huge size.
    return pix.h > 0 && pix.stride > 0 ? static_cast<size_t>(pix.h) * static_cast<size_t>(pix.stride) : 0;
}

} // namespace

// Given samples are borrowed: they are neither copied nor freed with the pixmap, and so must
// outlive it. With null samples the pixmap takes a block of its own and frees it at the end.
kx_pixmap *kx_new_pixmap_with_data(kx_context *ctx, kx_colorspace *cs, int w, int h, kx_separations *seps, int alpha,
                                   int stride, unsigned char *samples)
{
    if (w < 0 || h < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "Illegal dimensions for pixmap %d %d", w, h);
    const int spots = kx_count_active_separations(ctx, seps);
    const int n = kx_colorspace_n(ctx, cs) + spots + (alpha != 0);
    if (n == 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "Illegal pixmap without components");
    const int row_size = narrow_extent(ctx, int64_t{n} * w);
    // A negative stride is allowed for rows stored bottom up, if a row still fits: with n = 4 and
    // w = 10, strides from -39 to 39 are refused.
    if (stride < row_size && stride > -row_size)
        kx_throw(ctx, KX_ERROR_GENERIC, "Illegal stride for pixmap (n=%d w=%d, stride=%d)", n, w, stride);
    if (!samples && stride < row_size)
        kx_throw(ctx, KX_ERROR_GENERIC, "Illegal -ve stride for pixmap without data");
    if (!samples && stride - 1 > INT_MAX / n)
        kx_throw(ctx, KX_ERROR_GENERIC, "overly wide image");

    auto *pix = kx::make<kx_pixmap>(ctx);
    pix->storable = {1, kx_drop_pixmap_imp};
    // From here on a throw, such as from taking the block, drops the half-made pixmap along with
    // the references it holds.
    kx::Ref owner{ctx, pix};
    pix->w = w;
    pix->h = h;
    pix->n = static_cast<unsigned char>(n);
    pix->s = static_cast<unsigned char>(spots);
    pix->alpha = alpha != 0;
    pix->flags = KX_PIXMAP_FLAG_INTERPOLATE;
    pix->stride = stride;
    pix->seps = kx_keep_separations(ctx, seps);
    pix->xres = pix->yres = default_resolution;
    pix->colorspace = kx_keep_colorspace(ctx, cs);
    pix->samples = samples;
    if (!samples) {
        pix->samples = static_cast<unsigned char *>(kx::take_block(ctx, kx::size_product(ctx, h, stride)));
        // Set only once the block is taken, so that a failure above does not give back a block
        // that was never there.
        pix->flags |= KX_PIXMAP_FLAG_FREE_SAMPLES;
    }
    return owner.release();
}

kx_pixmap *kx_new_pixmap(kx_context *ctx, kx_colorspace *cs, int w, int h, kx_separations *seps, int alpha)
{
    return new_packed_pixmap(ctx, cs, w, h, seps, alpha, nullptr);
}

kx_pixmap *kx_new_pixmap_with_bbox(kx_context *ctx, kx_colorspace *cs, kx_irect box, kx_separations *seps, int alpha)
{
    return kx_new_pixmap_with_bbox_and_data(ctx, cs, box, seps, alpha, nullptr);
}

kx_pixmap *kx_new_pixmap_with_bbox_and_data(kx_context *ctx, kx_colorspace *cs, kx_irect box, kx_separations *seps,
                                            int alpha, unsigned char *samples)
{
    // An inverted box, say from 10 to 4, gives -6 here and is refused when the pixmap is made.
    const int w = narrow_extent(ctx, int64_t{box.x1} - box.x0);
    const int h = narrow_extent(ctx, int64_t{box.y1} - box.y0);
    kx_pixmap *pix = new_packed_pixmap(ctx, cs, w, h, seps, alpha, samples);
    pix->x = box.x0;
    pix->y = box.y0;
    return pix;
}

// The new pixmap shares the samples of `pix`, so writing to one shows in the other. Null `area`
// means the whole pixmap.
kx_pixmap *kx_new_pixmap_from_pixmap(kx_context *ctx, kx_pixmap *pix, const kx_irect *area)
{
    if (!pix)
        return nullptr;
    const kx_irect whole = kx_pixmap_bbox_no_ctx(pix);
    const kx_irect box = area ? *area : whole;
    if (!lies_within(box, whole))
        kx_throw(ctx, KX_ERROR_GENERIC, "Pixmap region is not a subarea");

    auto *part = kx::make<kx_pixmap>(ctx);
    *part = kx::view_of(*pix, box);
    // The assignment above replaced the whole struct, so the count and drop function must be set
    // after it.
    part->storable = {1, kx_drop_pixmap_imp};
    // An empty view has lost its place and its other side.
    part->x = box.x0;
    part->y = box.y0;
    part->w = box.x1 - box.x0;
    part->h = box.y1 - box.y0;
    // The struct copy brought these pointers without references of their own; kx_drop_pixmap_imp
    // will drop one of each. The reference in `underlying` keeps the shared samples alive.
    kx_keep_separations(ctx, part->seps);
    kx_keep_colorspace(ctx, part->colorspace);
    part->underlying = kx_keep_pixmap(ctx, pix);
    return part;
}

kx_pixmap *kx_new_pixmap_from_8bpp_data(kx_context *ctx, int x, int y, int w, int h, const unsigned char *data,
                                        int stride)
{
    kx_pixmap *pix = new_coverage(ctx, x, y, w, h);
    // Copied row by row, as the strides may differ and that of `data` may be negative. With no
    // width, `data` is not touched.
    for (int row = 0; w > 0 && row < h; ++row)
        std::memcpy(kx::row_of(*pix, row), data + ptrdiff_t{row} * stride, kx::row_bytes(*pix));
    return pix;
}

kx_pixmap *kx_new_pixmap_from_1bpp_data(kx_context *ctx, int x, int y, int w, int h, const unsigned char *data,
                                        int stride)
{
    kx_pixmap *pix = new_coverage(ctx, x, y, w, h);
    const kx::RowUnpacker unpack{ctx, *pix, 1, 1, 0};
    for (int row = 0; w > 0 && row < h; ++row)
        unpack(kx::row_of(*pix, row), data + ptrdiff_t{row} * stride);
    return pix;
}

// Takes one byte for each pixel, so `gray` must have a single component. The result has its own
// samples.
kx_pixmap *kx_alpha_from_gray(kx_context *ctx, const kx_pixmap *gray)
{
    return kx_new_pixmap_from_8bpp_data(ctx, gray->x, gray->y, gray->w, gray->h, gray->samples, gray->stride);
}

kx_pixmap *kx_keep_pixmap(kx_context *ctx, kx_pixmap *pix)
{
    if (pix)
        kx_keep_storable(ctx, &pix->storable);
    return pix;
}

void kx_drop_pixmap(kx_context *ctx, kx_pixmap *pix)
{
    if (pix)
        kx_drop_storable(ctx, &pix->storable);
}

// Runs when the last reference goes. The cast relies on `storable` being the first member. A part
// of another pixmap releases its parent here, and the struct itself goes last because the steps
// before still read it.
void kx_drop_pixmap_imp(kx_context *ctx, kx_storable *storable)
{
    auto *pix = reinterpret_cast<kx_pixmap *>(storable);
    kx_drop_colorspace(ctx, pix->colorspace);
    kx_drop_separations(ctx, pix->seps);
    if (pix->flags & KX_PIXMAP_FLAG_FREE_SAMPLES)
        kx::give_block(ctx, pix->samples, samples_size(*pix));
    kx_drop_pixmap(ctx, pix->underlying);
    kx_free(ctx, pix);
}

kx_irect kx_pixmap_bbox_no_ctx(const kx_pixmap *pix)
{
    // Far edges stop at the limits of int: x = 2147483600 with w = 100 ends at 2147483647.
    return {pix->x, pix->y, kx::saturating_add(pix->x, pix->w), kx::saturating_add(pix->y, pix->h)};
}

kx_irect kx_pixmap_bbox(kx_context *, const kx_pixmap *pix)
{
    return kx_pixmap_bbox_no_ctx(pix);
}

int kx_pixmap_x(kx_context *, const kx_pixmap *pix)
{
    return pix->x;
}

int kx_pixmap_y(kx_context *, const kx_pixmap *pix)
{
    return pix->y;
}

int kx_pixmap_width(kx_context *, const kx_pixmap *pix)
{
    return pix->w;
}

int kx_pixmap_height(kx_context *, const kx_pixmap *pix)
{
    return pix->h;
}

int kx_pixmap_components(kx_context *, const kx_pixmap *pix)
{
    return pix->n;
}

int kx_pixmap_colorants(kx_context *, const kx_pixmap *pix)
{
    return kx::colorants_of(*pix);
}

int kx_pixmap_spots(kx_context *, const kx_pixmap *pix)
{
    return pix->s;
}

int kx_pixmap_alpha(kx_context *, const kx_pixmap *pix)
{
    return pix->alpha;
}

int kx_pixmap_stride(kx_context *, const kx_pixmap *pix)
{
    return pix->stride;
}

kx_colorspace *kx_pixmap_colorspace(kx_context *, const kx_pixmap *pix)
{
    return pix ? pix->colorspace : nullptr;
}

unsigned char *kx_pixmap_samples(kx_context *, const kx_pixmap *pix)
{
    return pix ? pix->samples : nullptr;
}

size_t kx_pixmap_size(kx_context *, const kx_pixmap *pix)
{
    // Counts the struct and its pixels, without any padding between rows, whether or not the
    // samples are its own.
    return pix ? sizeof *pix + kx::pixel_count(*pix) * pix->n : 0;
}

void kx_set_pixmap_resolution(kx_context *, kx_pixmap *pix, int xres, int yres)
{
    pix->xres = xres;
    pix->yres = yres;
}

// Digests the pixel bytes in row order and leaves out padding, size, position and colour space, so
// pixmaps of different shapes with the same bytes agree. A null pixmap gives the digest of empty
// input.
void kx_md5_pixmap(kx_context *, const kx_pixmap *pix, unsigned char digest[16])
{
    kx_md5 md5;
    kx_md5_init(&md5);
    if (pix)
        kx::for_each_run(*pix,
                         [&](const uint8_t *pixels, size_t count) { kx_md5_update(&md5, pixels, count * pix->n); });
    kx_md5_final(&md5, digest);
}
