// Making and describing bitmaps.

#include "graphics/refs.h"
#include "runtime/memory.h"

#include <algorithm>
#include <climits>

// Makes, shares and describes bitmaps whose rows are padded to whole 32-bit words. A new bitmap
// carries one reference for its caller, and the last drop frees the samples before the header that
// points to them.
kx_bitmap *kx_new_bitmap(kx_context *ctx, int w, int h, int n, int xres, int yres)
{
    if (w < 0 || h < 0 || n < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "Illegal dimensions for bitmap %d %d", w, h);
    // Computed in 64 bits so that the product cannot overflow ahead of the check. A width of 33
    // with n = 1 takes 2 words, a stride of 8 bytes.
    const int64_t stride = kx::divide_up(int64_t{w} * n, 32) * 4;
    if (stride > INT_MAX)
        kx_throw(ctx, KX_ERROR_GENERIC, "overly wide image");

    // The Ref owns the header until release, so it is given back if allocating the samples fails.
    kx::Ref bitmap{ctx, kx::make<kx_bitmap>(ctx, 1, w, h, static_cast<int>(stride), n, xres, yres)};
    bitmap->samples = kx::allocate<unsigned char>(ctx, kx::size_product(ctx, h, stride));
    return bitmap.release();
}

kx_bitmap *kx_keep_bitmap(kx_context *ctx, kx_bitmap *bitmap)
{
    return kx::keep_counted(ctx, bitmap);
}

void kx_drop_bitmap(kx_context *ctx, kx_bitmap *bitmap)
{
    if (!kx::drop_counted(ctx, bitmap))
        return;
    kx_free(ctx, bitmap->samples);
    kx::destroy(ctx, bitmap);
}

void kx_clear_bitmap(kx_context *, kx_bitmap *bitmap)
{
    std::fill_n(bitmap->samples, static_cast<size_t>(bitmap->h) * static_cast<size_t>(bitmap->stride), 0);
}

void kx_bitmap_details(const kx_bitmap *bitmap, int *w, int *h, int *n, int *stride)
{
    const auto report = [bitmap](int *out, int kx_bitmap::*field) {
        // Outputs that the caller passes as null are skipped, and a null bitmap reports zeros.
        if (out)
            *out = bitmap ? bitmap->*field : 0;
    };
    report(w, &kx_bitmap::w);
    report(h, &kx_bitmap::h);
    report(n, &kx_bitmap::n);
    report(stride, &kx_bitmap::stride);
}
