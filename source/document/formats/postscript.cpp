// PostScript with one deflated image for each page.

#include "document/formats/deflater.h"
#include "document/formats/printing.h"

namespace {

// Produces DSC-structured PostScript in which each page is an image dictionary followed by a
// single deflate stream. The header callback writes the page setup and starts the deflater, each
// band feeds rows into it, and the trailer callback flushes it before the page is shown. File
// header and file trailer stand outside the band writer, so whoever creates one directly must
// write them around the pages. The document writer does so when it opens and closes its output.
struct kx_ps_band_writer : kx_band_writer {
    kx::Deflater deflater;

    // The lambda holds a copy of the `this` pointer, not of the writer, so it must not outlive the
    // writer.
    auto sink(kx_context *ctx)
    {
        return [=, this](kx::Bytes data) { kx_write_data(ctx, out, data.data(), data.size()); };
    }
};

struct kx_ps_writer : kx::PrintWriter {};

void kx_ps_write_header(kx_context *ctx, kx_ps_band_writer &writer, kx_colorspace *)
{
    kx::require(ctx, writer.s == 0, "Postscript writer cannot cope with spot colors");
    kx::require(ctx, !writer.alpha, "Postscript output cannot have alpha");
    // A component count without a model, such as 2, leaves this null, and the next check refuses
    // the page before anything is written.
    const char *model = writer.n == 1 ? "Gray" : writer.n == 3 ? "RGB" : writer.n == 4 ? "CMYK" : nullptr;
    kx::require(ctx, model, "Unexpected colorspace for ps output");
    writer.deflater.begin(ctx);

    const kx::Sheet sheet{writer};
    // Page size in whole points: 850 pixels at 100 dpi give (850 * 72 + 50) / 100 = 612. One pixel
    // at 300 dpi would round to 0, so the minimum of 1 keeps the divisions for the image matrix
    // valid.
    const int width = std::max(sheet.x.rounded(kx::points_per_inch), 1);
    const int height = std::max(sheet.y.rounded(kx::points_per_inch), 1);
    // DataFile decodes whatever follows in this same file, so the compressed bytes must start
    // right after the `image` line.
    kx_write_printf(ctx, writer.out,
                    "%%%%Page: %d %d\n%%%%PageBoundingBox: 0 0 %d %d\n"
                    "%%%%BeginPageSetup\n<</PageSize [%d %d]>> setpagedevice\n%%%%EndPageSetup\n\n"
                    "/DataFile currentfile /FlateDecode filter def\n\n/Device%s setcolorspace\n",
                    writer.pagenum, writer.pagenum, width, height, width, height, model);
    // The matrix maps points to pixels and flips the y axis, because the first row is the top one.
    // For 850 x 1100 pixels on 612 x 792 points, y = 792 maps to row 0 and y = 0 to row 1100.
    kx_write_printf(ctx, writer.out,
                    "<<\n/ImageType 1\n/Width %d\n/Height %d\n/ImageMatrix [ %g 0 0 -%g 0 %d ]\n"
                    "/MultipleDataSources false\n/DataSource DataFile\n/BitsPerComponent 8\n/Decode [",
                    writer.w, writer.h, float(writer.w) / float(width), float(writer.h) / float(height), writer.h);
    for (int k = 0; k < writer.n; ++k)
        kx_write_string(ctx, writer.out, k == 0 ? "0 1" : " 0 1");
    kx_write_string(ctx, writer.out, "]\n/Interpolate false\n>>\nimage\n");
}

void kx_ps_write_band(kx_context *ctx, kx_ps_band_writer &writer, const kx::Band &band)
{
    const size_t size = kx::pixmap_row_size(ctx, writer);
    for (int y = 0; y < band.height; ++y)
        writer.deflater.write(ctx, {band.row(y), size}, writer.sink(ctx));
}

void kx_ps_write_trailer(kx_context *ctx, kx_ps_band_writer &writer)
{
    // The deflater may still hold data, so it has to finish before any more text goes out. The
    // newline then separates the binary data from `showpage`.
    writer.deflater.finish(ctx, writer.sink(ctx));
    kx_write_string(ctx, writer.out, "\nshowpage\n%%PageTrailer\n%%EndPageTrailer\n\n");
}

void kx_ps_drop_band_writer(kx_context *ctx, kx_ps_band_writer &writer)
{
    writer.deflater.release(ctx);
}

void kx_ps_writer_end_page(kx_context *ctx, kx_ps_writer &writer, kx_pixmap *pixmap)
{
    // Every page gets a band writer of its own, and with it a fresh deflate stream.
    kx::write_only_page(ctx, kx_new_ps_band_writer(ctx, writer.out), *pixmap, writer.page_count);
}

void kx_ps_writer_close(kx_context *ctx, kx_ps_writer &writer)
{
    // The page count goes out here because the header promised it with `(atend)`, and it must
    // precede the call that closes the output.
    kx_write_ps_file_trailer(ctx, writer.out, writer.page_count);
    kx::close_print_writer(ctx, writer);
}

} // namespace

void kx_write_ps_file_header(kx_context *ctx, kx_output *out)
{
    kx_write_string(ctx, out,
                    "%!PS-Adobe-3.0\n%%Creator: Kelvo\n%%LanguageLevel: 2\n%%CreationDate: D:20160318101706Z00'00'\n"
                    "%%DocumentData: Binary\n%%Pages: (atend)\n%%EndComments\n\n"
                    "%%BeginProlog\n%%EndProlog\n\n%%BeginSetup\n%%EndSetup\n\n");
}

void kx_write_ps_file_trailer(kx_context *ctx, kx_output *out, int pages)
{
    kx_write_printf(ctx, out, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", pages);
}

kx_band_writer *kx_new_ps_band_writer(kx_context *ctx, kx_output *out)
{
    return kx::new_band_writer<kx_ps_band_writer, kx_ps_write_header, kx_ps_write_band, kx_ps_write_trailer,
                               kx_ps_drop_band_writer>(ctx, out);
}

void kx_write_pixmap_as_ps(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap)
{
    kx_write_ps_file_header(ctx, out);
    kx::write_only_page(ctx, kx_new_ps_band_writer(ctx, out), *pixmap, 1);
    kx_write_ps_file_trailer(ctx, out, 1);
}

void kx_save_pixmap_as_ps(kx_context *ctx, kx_pixmap *pixmap, const char *filename, int append)
{
    kx::save_or_append(ctx, filename, append, kx_write_pixmap_as_ps, pixmap);
}

kx_document_writer *kx_new_ps_writer(kx_context *ctx, const char *path, const char *options)
{
    const auto open = [&](kx_ps_writer &writer) {
        writer.open(ctx, path, "out.ps", options);
        kx_write_ps_file_header(ctx, writer.out);
    };
    return kx::new_raster_writer<kx_ps_writer, kx_ps_writer_end_page, kx_ps_writer_close, kx::drop_print_writer>(
        ctx, options, open);
}
