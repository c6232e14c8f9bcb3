// Getting the pixels of an image at the size it is drawn at, through the store.

#include "graphics/image/image.h"
#include "graphics/refs.h"
#include "kelvo/format.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/store.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int max_l2factor = 6;

/// A reduced image stays this many pixels larger than it is drawn, which leaves room for snapping to the pixel grid.
constexpr int spare_pixels = 2;

struct kx_image_key {
    int refs;
    kx_image *image;
    int l2factor;
    kx_irect area;
};

bool operator==(const kx_irect &a, const kx_irect &b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

kx_image_key &as_key(void *key)
{
    return *static_cast<kx_image_key *>(key);
}

int make_hash_key(kx_context *, kx_store_hash *hash, void *key)
{
    return kx::fill_store_hash(hash, as_key(key).image, as_key(key).l2factor, as_key(key).area);
}

void *keep_key(kx_context *ctx, void *key)
{
    return kx::keep_counted(ctx, &as_key(key));
}

void drop_key(kx_context *ctx, void *key)
{
    if (!kx::drop_counted(ctx, &as_key(key)))
        return;
    kx_drop_image_store_key(ctx, as_key(key).image);
    kx_free(ctx, key);
}

int compare_keys(kx_context *, void *first, void *second)
{
    const kx_image_key &a = as_key(first);
    const kx_image_key &b = as_key(second);
    return !(a.image == b.image && a.l2factor == b.l2factor && a.area == b.area);
}

void format_key(kx_context *, char *text, size_t size, void *key)
{
    kx_snprintf(text, size, "(image %d x %d sf=%d)", as_key(key).image->w, as_key(key).image->h, as_key(key).l2factor);
}

int needs_reap(kx_context *, void *key)
{
    return kx::held_only_by_keys(as_key(key).image->key_storable);
}

constexpr kx_store_type kx_image_tile_store_type{make_hash_key, keep_key,   drop_key,
                                                 compare_keys,  format_key, needs_reap};

struct Size {
    int w;
    int h;
};

/// Pixels, and the area of the image that they show.
struct Tile {
    kx::Ref<kx_pixmap> pixmap;
    kx_irect area;
};

float share_of(int part, int whole)
{
    return whole > 0 ? static_cast<float>(part) / static_cast<float>(whole) : 1;
}

/// One request for pixels.
class TileRequest {
public:
    TileRequest(kx_context *ctx, kx_image &image, const kx_matrix *ctm) : ctx_{ctx}, image_{image}, ctm_{ctm} {}

    /// The device pixels that an area will cover.
    Size drawn_size(kx_irect area) const
    {
        if (!ctm_)
            return {image_.w, image_.h};
        const float width = std::sqrt(ctm_->a * ctm_->a + ctm_->b * ctm_->b);
        const float height = std::sqrt(ctm_->c * ctm_->c + ctm_->d * ctm_->d);
        return {kx::saturate<int>(share_of(area.x1 - area.x0, image_.w) * width),
                kx::saturate<int>(share_of(area.y1 - area.y0, image_.h) * height)};
    }

    /// The same, but never magnified.
    Size useful_size(kx_irect area) const
    {
        const Size drawn = drawn_size(area);
        return {std::min(drawn.w, image_.w), std::min(drawn.h, image_.h)};
    }

    Tile find_or_decode(const kx_irect *subarea) const
    {
        const int l2factor = reduction();
        return find_or_decode(subarea ? tuned_area(*subarea, l2factor) : kx::bounds_of(image_), l2factor);
    }

    /// A tile of this area and reduction, or of the whole image and this reduction.
    Tile find_or_decode(kx_irect area, int l2factor) const
    {
        const kx_irect whole = kx::bounds_of(image_);
        if (Tile tile = find(area, l2factor); tile.pixmap)
            return tile;
        if (Tile tile = area == whole ? Tile{} : find(whole, l2factor); tile.pixmap)
            return tile;
        Tile tile = decode(area, l2factor);
        store(tile, l2factor);
        return tile;
    }

private:
    int reduction() const
    {
        const Size size = useful_size(kx::bounds_of(image_));
        const auto has_detail = [&](int l2factor) {
            return (image_.w >> l2factor) - spare_pixels >= size.w && (image_.h >> l2factor) - spare_pixels >= size.h;
        };
        int l2factor = 0;
        while (size.w > 0 && size.h > 0 && l2factor < max_l2factor && has_detail(l2factor + 1))
            ++l2factor;
        return l2factor;
    }

    kx_irect tuned_area(kx_irect area, int l2factor) const
    {
        const kx_tuning_context &tuning = *ctx_->tuning;
        area = kx_intersect_irect(area, kx::bounds_of(image_));
        kx::call_slot(ctx_, tuning.image_decode, tuning.image_decode_arg, image_.w, image_.h, l2factor, &area);
        return kx_align_image_subarea(image_, area, l2factor);
    }

    /// Only a tile of the reduction wanted will do: a finer one, filtered down as it is drawn, gives other pixels, so
    /// what is drawn would hang on what the store holds at that moment.
    Tile find(kx_irect area, int l2factor) const
    {
        kx_image_key key{1, &image_, l2factor, area};
        if (void *found = kx_find_item(ctx_, kx_drop_pixmap_imp, &key, &kx_image_tile_store_type))
            return {{ctx_, static_cast<kx_pixmap *>(found)}, area};
        return {};
    }

    Tile decode(kx_irect area, int l2factor) const
    {
        const Size size = useful_size(area);
        kx::Ref pixmap{ctx_, kx::call_slot(ctx_, image_.get_pixmap, ctx_, &image_, &area, size.w, size.h, &l2factor)};
        kx_subsample_pixmap(ctx_, pixmap.get(), l2factor);
        return {std::move(pixmap), area};
    }

    /// Switches to the tile of another thread if that was stored first. Without memory, the tile goes uncached.
    void store(Tile &tile, int l2factor) const
    {
        auto *key = static_cast<kx_image_key *>(kx_malloc_no_throw(ctx_, sizeof(kx_image_key)));
        if (!key)
            return;
        *key = {1, kx_keep_image_store_key(ctx_, &image_), l2factor, tile.area};
        const size_t size = sizeof(kx_image_key) + kx_pixmap_size(ctx_, tile.pixmap.get());
        if (void *earlier = kx_store_item(ctx_, key, tile.pixmap.get(), size, &kx_image_tile_store_type))
            tile.pixmap = {ctx_, static_cast<kx_pixmap *>(earlier)};
        drop_key(ctx_, key);
    }

    kx_context *ctx_;
    kx_image &image_;
    const kx_matrix *ctm_;
};

/// Maps the unit square onto the place of an area in the image's unit square.
kx_matrix kx_subarea_matrix(const kx_image &image, kx_irect area)
{
    return {.a = share_of(area.x1 - area.x0, image.w),
            .d = share_of(area.y1 - area.y0, image.h),
            .e = share_of(area.x0, image.w),
            .f = share_of(area.y0, image.h)};
}

/// Images drawn afresh at each size, and those that are a pixmap already, keep no tiles in the store.
bool is_cached(const kx_image &image)
{
    return !image.render_at_size && !image.pixmap_backed;
}

Tile whole_uncached(kx_context *ctx, kx_image &image)
{
    int l2factor = 0;
    return {{ctx, kx::call_slot(ctx, image.get_pixmap, ctx, &image, nullptr, image.w, image.h, &l2factor)},
            kx::bounds_of(image)};
}

} // namespace

kx_pixmap *kx::image_tile(kx_context *ctx, kx_image &image, kx_irect &area, int l2factor)
{
    Tile tile =
        is_cached(image) ? TileRequest{ctx, image, nullptr}.find_or_decode(area, l2factor) : whole_uncached(ctx, image);
    area = tile.area;
    return tile.pixmap.release();
}

kx_pixmap *kx_get_pixmap_from_image(kx_context *ctx, kx_image *image, const kx_irect *subarea, kx_matrix *ctm, int *dw,
                                    int *dh)
{
    if (!image)
        return nullptr;
    const TileRequest request{ctx, *image, ctm};
    Tile tile = is_cached(*image) ? request.find_or_decode(subarea) : whole_uncached(ctx, *image);

    const Size size = image->pixmap_backed ? request.useful_size(tile.area) : request.drawn_size(tile.area);
    if (dw)
        *dw = size.w;
    if (dh)
        *dh = size.h;
    if (ctm && tile.area != kx::bounds_of(*image))
        *ctm = kx_concat(kx_subarea_matrix(*image, tile.area), *ctm);
    return tile.pixmap.release();
}
