/*
 * Puts a whole pixmap or bitmap through a band writer: a header from the image's fields, then one
 * band as tall as the image.
 */
#include "document/formats/band_writer.h"

namespace kx {

void write_page(kx_context *ctx, kx_band_writer *writer, const kx_pixmap &pixmap, int page_number)
{
    kx_write_header(ctx, writer, pixmap.w, pixmap.h, pixmap.n, pixmap.alpha, pixmap.xres, pixmap.yres, page_number,
                    pixmap.colorspace, pixmap.seps);
    kx_write_band(ctx, writer, pixmap.stride, pixmap.h, pixmap.samples);
}

void write_page(kx_context *ctx, kx_band_writer *writer, const kx_bitmap &bitmap, int page_number)
{
    // Bitmaps pass no alpha, colour space or separations, hence the 0 and the nulls.
    kx_write_header(ctx, writer, bitmap.w, bitmap.h, bitmap.n, 0, bitmap.xres, bitmap.yres, page_number, nullptr,
                    nullptr);
    kx_write_band(ctx, writer, bitmap.stride, bitmap.h, bitmap.samples);
}

} // namespace kx
