/*
 * Passes an image to an output format in horizontal bands, through function slots that the format
 * fills in. The header call stores the page's measures and restarts the row count, band calls
 * advance it, and the call that reaches the height writes the trailer. A writer without a `band`
 * slot ignores both.
 */
#include "kelvo/band_writer.h"

#include "kelvo/separation.h"
#include "runtime/error.h"
#include "runtime/memory.h"

#include <algorithm>

kx_band_writer *kx_new_band_writer_of_size(kx_context *ctx, size_t size, kx_output *out)
{
    auto *writer = kx::new_record_of_size<kx_band_writer>(ctx, size);
    writer->out = out;
    return writer;
}

void kx_write_header(kx_context *ctx, kx_band_writer *writer, int w, int h, int n, int alpha, int xres, int yres,
                     int pagenum, kx_colorspace *colorspace, kx_separations *seps)
{
    if (!writer || !writer->band)
        return;
    writer->w = w;
    writer->h = h;
    writer->n = n;
    writer->s = kx_count_active_separations(ctx, seps);
    writer->alpha = alpha;
    writer->xres = xres;
    writer->yres = yres;
    writer->pagenum = pagenum;
    writer->line = 0;
    // The new reference is taken before the old one is dropped, so passing the same separations
    // again does not free them.
    kx_drop_separations(ctx, std::exchange(writer->seps, kx_keep_separations(ctx, seps)));
    kx::call_slot(ctx, writer->header, ctx, writer, colorspace);
}

void kx_write_band(kx_context *ctx, kx_band_writer *writer, int stride, int band_height, const unsigned char *samples)
{
    if (!writer || !writer->band)
        return;
    const int rows = std::min(band_height, kx::saturating_sub(writer->h, writer->line));
    if (rows < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "Too much band data!");
    if (rows > 0) {
        kx::call_slot(ctx, writer->band, ctx, writer, stride, writer->line, rows, samples);
        writer->line += rows;
    }
    if (writer->line == writer->h && writer->trailer) {
        kx::call_slot(ctx, writer->trailer, ctx, writer);
        // Past the page's end, so that the trailer is written only once.
        writer->line = kx::saturating_add(writer->h, 1);
    }
}

void kx_drop_band_writer(kx_context *ctx, kx_band_writer *writer)
{
    if (!writer)
        return;
    // The format's own cleanup goes first, while the separations and the record still exist.
    if (writer->drop)
        writer->drop(ctx, writer);
    kx_drop_separations(ctx, writer->seps);
    kx_free(ctx, writer);
}
