// The formats of the Netpbm family: PNM and PAM for pixmaps, PBM and PKM for bitmaps.

#include "document/formats/rows.h"
#include "kelvo/raster_formats.h"
#include "runtime/vector.h"

namespace kx {
namespace {

// Writes pixmaps as PNM or PAM and bitmaps as PBM or PKM, as a text header followed by binary
// rows. Every format has a header function and a band function, which new_band_writer turns into
// the slots of a band writer. The write functions push one image through such a writer, and the
// save functions run them on a file. A pixmap reaches the two bitmap formats by way of halftone.
constexpr int cmyk_components = 4;

// The message is passed through "%s", so a percent sign in it would not be taken as a format.
void refuse_spots(kx_context *ctx, const kx_band_writer &writer, const char *message)
{
    if (writer.s > 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "%s", message);
}

void require_gray_or_rgb(kx_context *ctx, const kx_band_writer &writer)
{
    if (writer.n != 1 && writer.n != 3)
        kx_throw(ctx, KX_ERROR_GENERIC, "pixmap must be grayscale or rgb to write as pnm");
}

// The checks come before the first write, so a refused image gets no partial header. P5 is the
// gray form and P6 the RGB form, and 255 is the largest sample value: an RGB image of 3 by 2 gives
// "P6", "3 2" and "255" on lines of their own.
void kx_pnm_write_header(kx_context *ctx, kx_band_writer &writer, kx_colorspace *)
{
    refuse_spots(ctx, writer, "PNM writer cannot cope with spot colors");
    if (writer.alpha)
        kx_throw(ctx, KX_ERROR_GENERIC, "PNM writer cannot cope with alpha");
    require_gray_or_rgb(ctx, writer);
    kx_write_printf(ctx, writer.out, "%s\n%d %d\n255\n", writer.n == 1 ? "P5" : "P6", writer.w, writer.h);
}

void kx_pnm_write_band(kx_context *ctx, kx_band_writer &writer, const Band &band)
{
    require_gray_or_rgb(ctx, writer);
    write_rows(ctx, writer.out, band, pixmap_row_size(ctx, writer));
}

/// Null when PAM has no name for such pixels.
const char *tuple_type_of(int colorants, bool alpha)
{
    // The count leaves alpha out: RGB with alpha has four channels but arrives as 3 and true,
    // which gives RGB_ALPHA and not CMYK. Alpha on its own is a single channel and passes as
    // GRAYSCALE.
    switch (colorants) {
    case 0:
        return alpha ? "GRAYSCALE" : nullptr;
    case 1:
        return alpha ? "GRAYSCALE_ALPHA" : "GRAYSCALE";
    case 3:
        return alpha ? "RGB_ALPHA" : "RGB";
    case 4:
        return alpha ? "CMYK_ALPHA" : "CMYK";
    default:
        return nullptr;
    }
}

// The depth is a parameter because PAM takes it from the writer, while PKM states a fixed four.
void write_pam_header(kx_context *ctx, const kx_band_writer &writer, int depth, const char *tuple_type)
{
    kx_write_printf(ctx, writer.out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\n", writer.w, writer.h, depth);
    // TUPLTYPE is optional in PAM, so a header without it is still valid for unusual channel
    // counts.
    if (tuple_type)
        kx_write_printf(ctx, writer.out, "TUPLTYPE %s\n", tuple_type);
    kx_write_string(ctx, writer.out, "ENDHDR\n");
}

void kx_pam_write_header(kx_context *ctx, kx_band_writer &writer, kx_colorspace *)
{
    refuse_spots(ctx, writer, "PAM writer cannot cope with spot colors");
    write_pam_header(ctx, writer, writer.n, tuple_type_of(writer.n - writer.alpha, writer.alpha));
}

// Rows without alpha go out directly. Rows with alpha are converted into a separate buffer, since
// the band's samples are const, and that buffer is reused from row to row.
void kx_pam_write_band(kx_context *ctx, kx_band_writer &writer, const Band &band)
{
    if (!writer.alpha)
        return write_rows(ctx, writer.out, band, pixmap_row_size(ctx, writer));

    // Alpha is known to be present here, so 2 means one colorant plus alpha, and that case takes
    // the variant that divides.
    const auto straighten = writer.n == 2 ? straighten_row<straighten_by_division> : straighten_row<>;
    Vector<uint8_t> row{ctx, pixmap_row_size(ctx, writer)};
    for (int y = 0; y < band.height; ++y) {
        straighten(row, band.row(y), writer.n);
        kx_write_data(ctx, writer.out, row.data(), row.size());
    }
}

// PBM has no line for a maximum value, because a pixel is a single bit.
void kx_pbm_write_header(kx_context *ctx, kx_band_writer &writer, kx_colorspace *)
{
    refuse_spots(ctx, writer, "pbms cannot contain spot colors");
    kx_write_printf(ctx, writer.out, "P4\n%d %d\n", writer.w, writer.h);
}

// The bits are written as they are packed, eight pixels to a byte, so the row size is that of a
// bitmap and not of a pixmap.
void kx_pbm_write_band(kx_context *ctx, kx_band_writer &writer, const Band &band)
{
    if (writer.n != 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many color components in bitmap");
    write_rows(ctx, writer.out, band, bitmap_row_size(ctx, writer));
}

// The header promises CMYK with a depth of four whatever the writer holds; the band function tests
// that this is true.
void kx_pkm_write_header(kx_context *ctx, kx_band_writer &writer, kx_colorspace *)
{
    refuse_spots(ctx, writer, "pkms cannot contain spot colors");
    write_pam_header(ctx, writer, cmyk_components, "CMYK");
}

void kx_pkm_write_band(kx_context *ctx, kx_band_writer &writer, const Band &band)
{
    if (writer.n != cmyk_components)
        kx_throw(ctx, KX_ERROR_GENERIC, "wrong number of color components in bitmap");

    // The output is as long as a pixmap row, one byte for each bit of the bitmap, and the buffer
    // is reused for all rows.
    Vector<uint8_t> row{ctx, pixmap_row_size(ctx, writer)};
    for (int y = 0; y < band.height; ++y) {
        const uint8_t *bits = band.row(y);
        // Bits are taken from the top of each byte down: sample 10 is in byte 1 under the mask
        // 0x80 >> 2, or 0x20. A set bit becomes 255, the MAXVAL of the header, and a clear one 0.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = bits[i / 8] & (0x80 >> i % 8) ? 255 : 0;
        kx_write_data(ctx, writer.out, row.data(), row.size());
    }
}

} // namespace
} // namespace kx

// No trailer or drop function is named, because the format keeps nothing beyond the plain
// kx_band_writer. The other three formats do the same.
kx_band_writer *kx_new_pnm_band_writer(kx_context *ctx, kx_output *out)
{
    return kx::new_band_writer<kx_band_writer, kx::kx_pnm_write_header, kx::kx_pnm_write_band>(ctx, out);
}

void kx_write_pixmap_as_pnm(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap)
{
    kx::write_only_page(ctx, kx_new_pnm_band_writer(ctx, out), *pixmap);
}

void kx_save_pixmap_as_pnm(kx_context *ctx, kx_pixmap *pixmap, const char *filename)
{
    kx::save_file(ctx, filename, kx_write_pixmap_as_pnm, pixmap);
}

kx_band_writer *kx_new_pam_band_writer(kx_context *ctx, kx_output *out)
{
    return kx::new_band_writer<kx_band_writer, kx::kx_pam_write_header, kx::kx_pam_write_band>(ctx, out);
}

void kx_write_pixmap_as_pam(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap)
{
    kx::write_only_page(ctx, kx_new_pam_band_writer(ctx, out), *pixmap);
}

void kx_save_pixmap_as_pam(kx_context *ctx, kx_pixmap *pixmap, const char *filename)
{
    kx::save_file(ctx, filename, kx_write_pixmap_as_pam, pixmap);
}

kx_band_writer *kx_new_pbm_band_writer(kx_context *ctx, kx_output *out)
{
    return kx::new_band_writer<kx_band_writer, kx::kx_pbm_write_header, kx::kx_pbm_write_band>(ctx, out);
}

void kx_write_bitmap_as_pbm(kx_context *ctx, kx_output *out, const kx_bitmap *bitmap)
{
    // Tested before the writer exists, because the band function would object only after the
    // header had gone out.
    if (bitmap->n != 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "bitmap must be monochrome to save as PBM");
    kx::write_only_page(ctx, kx_new_pbm_band_writer(ctx, out), *bitmap);
}

void kx_save_bitmap_as_pbm(kx_context *ctx, const kx_bitmap *bitmap, const char *filename)
{
    kx::save_file(ctx, filename, kx_write_bitmap_as_pbm, bitmap);
}

// The halftone is a temporary that lives until the end of the full expression, so the bitmap lasts
// through the save and its reference is dropped afterwards.
void kx_save_pixmap_as_pbm(kx_context *ctx, kx_pixmap *pixmap, const char *filename)
{
    kx_save_bitmap_as_pbm(ctx, kx::halftone(ctx, pixmap).get(), filename);
}

kx_band_writer *kx_new_pkm_band_writer(kx_context *ctx, kx_output *out)
{
    return kx::new_band_writer<kx_band_writer, kx::kx_pkm_write_header, kx::kx_pkm_write_band>(ctx, out);
}

void kx_write_bitmap_as_pkm(kx_context *ctx, kx_output *out, const kx_bitmap *bitmap)
{
    // The header names CMYK without looking at the bitmap, so a mismatch has to be caught before
    // anything is written.
    if (bitmap->n != kx::cmyk_components)
        kx_throw(ctx, KX_ERROR_GENERIC, "bitmap must be CMYK to save as PKM");
    kx::write_only_page(ctx, kx_new_pkm_band_writer(ctx, out), *bitmap);
}

void kx_save_bitmap_as_pkm(kx_context *ctx, const kx_bitmap *bitmap, const char *filename)
{
    kx::save_file(ctx, filename, kx_write_bitmap_as_pkm, bitmap);
}

// The halftone must come out with four components, or kx_write_bitmap_as_pkm throws.
void kx_save_pixmap_as_pkm(kx_context *ctx, kx_pixmap *pixmap, const char *filename)
{
    kx_save_bitmap_as_pkm(ctx, kx::halftone(ctx, pixmap).get(), filename);
}
