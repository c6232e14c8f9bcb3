// Run-length encoded Truevision TGA.

#include "document/formats/rows.h"
#include "document/formats/runs.h"
#include "kelvo/raster_formats.h"
#include "runtime/vector.h"

namespace {

// Writes TGA as a header, rows of run-length packets and a footer. The header marks the image as
// starting at the bottom, so rows must arrive bottom first. The function that writes a whole
// pixmap arranges this with a flipped view, while direct users of the band writer must do it
// themselves.
constexpr size_t longest_packet = 128;

struct kx_tga_band_writer : kx_band_writer {
    // Whether samples already come in the file's blue, green, red order.
    bool is_bgr;
};

void kx_tga_write_header(kx_context *ctx, kx_tga_band_writer &writer, kx_colorspace *)
{
    constexpr uint8_t true_color = 10, gray = 11;
    const int colorants = writer.n - writer.alpha;
    kx::require(ctx, writer.s == 0, "TGA writer cannot cope with spot colors");
    kx::require(ctx, colorants < 2 || colorants == 3,
                "pixmap must be grayscale/rgb/rgba (with or without alpha) to write as tga");
    kx::require(ctx, writer.w <= UINT16_MAX && writer.h <= UINT16_MAX, "pixmap is too large to write as tga");

    // Gray with alpha has no gray form here: its two components become a 32-bit true-color pixel.
    // A single component stays at 8 bits, even if it is alpha.
    const bool has_alpha = writer.alpha && writer.n > 1;
    uint8_t header[18] = {0, 0, writer.n > 1 ? true_color : gray};
    kx::store_le<uint16_t>(header + 12, writer.w);
    kx::store_le<uint16_t>(header + 14, writer.h);
    header[16] = has_alpha ? 32 : writer.n > 1 ? 24 : 8;
    header[17] = has_alpha ? 8 : 0;
    kx_write_data(ctx, writer.out, header, sizeof header);
}

void kx_tga_put_pixel(const kx_tga_band_writer &writer, const uint8_t *pixel, kx::Vector<uint8_t> &packets)
{
    if (writer.n == 1) {
        packets.push(*pixel);
        return;
    }
    const uint8_t alpha = writer.alpha ? pixel[writer.n - 1] : 255;
    for (int k = 0; k < 3; ++k) {
        // The file wants blue first, so RGB is read backwards from index 2, and gray with alpha
        // repeats its one sample three times.
        const uint8_t sample = pixel[writer.n == 2 ? 0 : writer.is_bgr ? k : 2 - k];
        packets.push(kx::straighten_by_reciprocal(sample, alpha));
    }
    if (writer.alpha)
        packets.push(alpha);
}

void encode_row(const kx_tga_band_writer &writer, kx::UnitRow row, kx::Vector<uint8_t> &packets)
{
    constexpr uint8_t run_flag = 0x80;
    for (size_t x = 0, length = 0; x < row.count; x += length) {
        const bool equal = row.repeats(x);
        length = row.run(x, equal, longest_packet);
        // Without this, the raw packet would swallow the first pixel of the run after it. A B C C
        // yields raw A B, then a run of two C. A raw stretch that stops before the row's end has
        // at least two pixels, so the length stays above zero.
        if (!equal && length < longest_packet && x + length < row.count)
            --length; // The last pixel starts a run.
        // The low seven bits hold the length less one, so 128 pixels fit as 127.
        packets.push(static_cast<uint8_t>((equal ? run_flag : 0) | (length - 1)));
        for (size_t i = 0; i < (equal ? 1 : length); ++i)
            kx_tga_put_pixel(writer, row[x + i], packets);
    }
}

void kx_tga_write_band(kx_context *ctx, kx_tga_band_writer &writer, const kx::Band &band)
{
    kx::Vector<uint8_t> packets{ctx};
    for (int y = 0; y < band.height; ++y) {
        packets.clear();
        // Encoding row by row keeps packets from crossing a row boundary.
        encode_row(writer, {band.row(y), size_t(writer.w), size_t(writer.n)}, packets);
        kx_write_data(ctx, writer.out, packets.data(), packets.size());
    }
}

void kx_tga_write_trailer(kx_context *ctx, kx_tga_band_writer &writer)
{
    // Eight zero bytes stand for two absent offsets. `sizeof` also counts the literal's closing
    // zero, which the footer needs to reach 26 bytes.
    constexpr char footer[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
    kx_write_data(ctx, writer.out, footer, sizeof footer);
}

} // namespace

kx_band_writer *kx_new_tga_band_writer(kx_context *ctx, kx_output *out, int is_bgr)
{
    auto *writer =
        kx::new_band_writer<kx_tga_band_writer, kx_tga_write_header, kx_tga_write_band, kx_tga_write_trailer>(ctx, out);
    writer->is_bgr = is_bgr;
    return writer;
}

void kx_write_pixmap_as_tga(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap)
{
    // Only the struct is copied; the samples are shared. Starting at the last row with a negative
    // stride makes three rows come out as 2, 1, 0. The `max` keeps an empty pixmap from asking for
    // row -1.
    kx_pixmap upside_down = *pixmap;
    upside_down.samples = kx::row_of(*pixmap, std::max(pixmap->h - 1, 0));
    upside_down.stride = -pixmap->stride;
    const int is_bgr = kx_colorspace_is_bgr(ctx, pixmap->colorspace);
    kx::write_only_page(ctx, kx_new_tga_band_writer(ctx, out, is_bgr), upside_down);
}

void kx_save_pixmap_as_tga(kx_context *ctx, kx_pixmap *pixmap, const char *filename)
{
    kx::save_file(ctx, filename, kx_write_pixmap_as_tga, pixmap);
}
