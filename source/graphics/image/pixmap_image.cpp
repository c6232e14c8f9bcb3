// Images whose pixels already exist.

#include "graphics/refs.h"

namespace {

struct kx_pixmap_image : kx_image {
    kx_pixmap *tile;
};

kx_pixmap *&tile_of(kx_image *image)
{
    // The cast is valid only for images made by kx_new_image_from_pixmap, so the public functions
    // check with is_pixmap_image first.
    return static_cast<kx_pixmap_image *>(image)->tile;
}

kx_pixmap *get_pixmap(kx_context *ctx, kx_image *image, kx_irect *, int, int, int *)
{
    // Hands out a new reference to the whole tile, whatever area, size or reduction is asked for,
    // and leaves the caller's area and halvings unchanged.
    return kx_keep_pixmap(ctx, tile_of(image));
}

size_t get_size(kx_context *ctx, kx_image *image)
{
    return sizeof(kx_pixmap_image) + kx_pixmap_size(ctx, tile_of(image));
}

void drop_image(kx_context *ctx, kx_image *image)
{
    kx_drop_pixmap(ctx, tile_of(image));
}

bool is_pixmap_image(const kx_image *image)
{
    // The function pointer serves as the type tag, since this get_pixmap is local to the pixmap
    // images.
    return image && image->get_pixmap == get_pixmap;
}

} // namespace

kx_image *kx_new_image_from_pixmap(kx_context *ctx, kx_pixmap *pixmap, kx_image *mask)
{
    kx_image *image =
        kx_new_image_of_size(ctx, pixmap->w, pixmap->h, 8, pixmap->colorspace, pixmap->xres, pixmap->yres, 0, 0,
                             nullptr, nullptr, mask, sizeof(kx_pixmap_image), get_pixmap, get_size, drop_image);
    image->pixmap_backed = true;
    tile_of(image) = kx_keep_pixmap(ctx, pixmap);
    return image;
}

kx_pixmap *kx_pixmap_image_tile(kx_context *, kx_image *image)
{
    // The tile is lent: no reference is added for the caller.
    return is_pixmap_image(image) ? tile_of(image) : nullptr;
}

void kx_set_pixmap_image_tile(kx_context *ctx, kx_image *image, kx_pixmap *tile)
{
    if (!is_pixmap_image(image))
        kx_throw(ctx, KX_ERROR_GENERIC, "not a pixmap image");
    tile_of(image) = tile;
}
