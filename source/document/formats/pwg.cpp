// PWG raster (PWG 5102.4).

#include "document/formats/printing.h"
#include "document/formats/runs.h"

namespace {

// Emits each page as a fixed-size header followed by rows compressed on two levels: equal
// neighboring rows are stored once with a count, and each stored row is split into runs. Color and
// gray pages are run-length coded by whole pixels, mono pages by bytes of eight pixels. The
// functions that write a single page leave out the file's opening sync word, so their caller must
// have written it. The document writer does that on opening and then chooses between mono and
// continuous tone for each page.
constexpr size_t longest_run = 128;
constexpr int most_equal_rows = 256;

struct kx_pwg_band_writer : kx_band_writer {
    kx_pwg_options options;
};

struct kx_pwg_writer : kx::PrintWriter {};

enum ColorSpace { black = 3, cmyk = 6, srgb_gray = 18, srgb = 19 };

// The fields have no tags, so their order and widths are the format. Together they come to 1796
// bytes, and any change here must keep that total.
void kx_pwg_page_header(kx_context *ctx, const kx_pwg_band_writer &writer, int bits_per_pixel, ColorSpace space)
{
    // Taking the array by reference to exactly 64 chars makes a field of another size fail to
    // compile. All 64 bytes are written, whatever the length of the text.
    const auto text = [&](const char(&field)[64]) { kx_write_data(ctx, writer.out, field, sizeof field); };
    const auto numbers = [&](std::initializer_list<int> fields) {
        for (const int field : fields)
            kx_write_int32_be(ctx, writer.out, field);
    };
    const auto zeros = [&](int bytes) {
        for (; bytes > 0; --bytes)
            kx_write_byte(ctx, writer.out, 0);
    };
    const kx_pwg_options &o = writer.options;
    const kx::Sheet sheet{writer};
    // Rounded up to whole bytes: 1001 pixels take 126 bytes at one bit and 3003 at 24 bits.
    const int bytes_per_line = kx::saturate<int>(kx::divide_up(int64_t{writer.w} * bits_per_pixel, 8));

    text(o.media_class);
    text(o.media_color);
    text(o.media_type);
    text(o.output_type);
    numbers({o.advance_distance, o.advance_media, o.collate, o.cut_media, o.duplex});
    numbers({sheet.x.resolution, sheet.y.resolution});
    zeros(16); // Imaging box.
    numbers({o.insert_sheet, o.jog, o.leading_edge});
    zeros(8); // Margins.
    numbers({o.manual_feed, o.media_position, o.media_weight, o.mirror_print, o.negative_print, o.num_copies,
             o.orientation, o.output_face_up});
    // Points are cut off here, not rounded: 2479 pixels at 300 dpi are 594.96 points and are
    // written as 594.
    numbers({sheet.x.truncated(kx::points_per_inch), sheet.y.truncated(kx::points_per_inch)});
    numbers({o.separations, o.tray_switch, o.tumble, writer.w, writer.h, o.media_type_num});
    // The first value is the depth of one color, which is 1 for mono and 8 for the 8, 24 and 32
    // bit pixels.
    numbers({std::min(bits_per_pixel, 8), bits_per_pixel, bytes_per_line, /* chunky */ 0, space});
    numbers({o.compression, o.row_count, o.row_feed, o.row_step, writer.n});
    zeros(28);
    numbers({/* page count */ 1, /* transforms */ 1, 1, /* image box */ 0, 0, writer.w, writer.h});
    zeros(1188);
    text(o.rendering_intent);
    text(o.page_size_name);
}

void kx_pwg_write_header(kx_context *ctx, kx_pwg_band_writer &writer, kx_colorspace *)
{
    const int n = writer.n;
    kx::require(ctx, writer.s == 0, "PWG band writer cannot cope with spot colors");
    kx::require(ctx, !writer.alpha, "PWG band writer cannot cope with alpha");
    kx::require(ctx, n == 1 || n == 3 || n == 4, "pixmap must be grayscale, rgb or cmyk to write as pwg");
    kx_pwg_page_header(ctx, writer, n * 8, n == 1 ? srgb_gray : n == 3 ? srgb : cmyk);
}

void kx_pwg_mono_write_header(kx_context *ctx, kx_pwg_band_writer &writer, kx_colorspace *)
{
    kx::require(ctx, writer.n == 1, "mono PWG must be grayscale");
    kx_pwg_page_header(ctx, writer, 1, black);
}

// A count byte of 0 to 127 means that the next unit occurs that many times plus one. From 129 up
// it announces 257 minus that many literal units. The row A A A B C becomes 2 A, then 255 B C.
void write_runs(kx_context *ctx, kx_output *out, kx::UnitRow row)
{
    for (size_t x = 0, length = 0; x < row.count; x += length) {
        // A single unit at the end counts as an equal run of one. A literal therefore has at least
        // two units, and its count byte is at most 255.
        const bool equal = x + 1 == row.count || row.repeats(x);
        // A literal takes in the first unit of a run that follows it: A B B B becomes the literal
        // A B and then a run of two B.
        length = row.run(x, equal, longest_run);
        kx_write_byte(ctx, out, static_cast<uint8_t>(equal ? length - 1 : 257 - length));
        kx_write_data(ctx, out, row[x], (equal ? 1 : length) * row.size);
    }
}

// The byte before each group is the number of rows less one, so 256 equal rows still fit as 255.
// Counting starts afresh in each band, so equal rows on both sides of a band border form two
// groups.
void write_row_groups(kx_context *ctx, kx_output *out, const kx::Band &band, size_t row_size, size_t unit_size)
{
    for (int y = 0, rows = 0; y < band.height; y += rows) {
        rows = band.count_equal_rows(y, row_size, most_equal_rows);
        kx_write_byte(ctx, out, static_cast<uint8_t>(rows - 1));
        write_runs(ctx, out, {band.row(y), row_size / unit_size, unit_size});
    }
}

void kx_pwg_write_band(kx_context *ctx, kx_pwg_band_writer &writer, const kx::Band &band)
{
    write_row_groups(ctx, writer.out, band, kx::pixmap_row_size(ctx, writer), writer.n);
}

void kx_pwg_mono_write_band(kx_context *ctx, kx_pwg_band_writer &writer, const kx::Band &band)
{
    write_row_groups(ctx, writer.out, band, kx::bitmap_row_size(ctx, writer), 1);
}

template <auto header, auto band>
kx_band_writer *new_pwg_band_writer(kx_context *ctx, kx_output *out, const kx_pwg_options *options)
{
    auto *writer = kx::new_band_writer<kx_pwg_band_writer, header, band>(ctx, out);
    // The options are copied into the writer, so the caller's struct need not outlive this call.
    if (options)
        writer->options = *options;
    return writer;
}

void kx_pwg_writer_end_page(kx_context *ctx, kx_pwg_writer &writer, kx_pixmap *pixmap)
{
    // The halftoned bitmap is a temporary that lives until the end of this statement, long enough
    // for the page to be written from it.
    if (writer.mono)
        kx_write_bitmap_as_pwg_page(ctx, writer.out, kx::halftone(ctx, pixmap).get(), nullptr);
    else
        kx_write_pixmap_as_pwg_page(ctx, writer.out, pixmap, nullptr);
}

} // namespace

kx_band_writer *kx_new_pwg_band_writer(kx_context *ctx, kx_output *out, const kx_pwg_options *options)
{
    return new_pwg_band_writer<kx_pwg_write_header, kx_pwg_write_band>(ctx, out, options);
}

kx_band_writer *kx_new_mono_pwg_band_writer(kx_context *ctx, kx_output *out, const kx_pwg_options *options)
{
    return new_pwg_band_writer<kx_pwg_mono_write_header, kx_pwg_mono_write_band>(ctx, out, options);
}

void kx_write_pixmap_as_pwg_page(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap,
                                 const kx_pwg_options *options)
{
    kx::write_only_page(ctx, kx_new_pwg_band_writer(ctx, out, options), *pixmap);
}

void kx_write_bitmap_as_pwg_page(kx_context *ctx, kx_output *out, const kx_bitmap *bitmap,
                                 const kx_pwg_options *options)
{
    kx::write_only_page(ctx, kx_new_mono_pwg_band_writer(ctx, out, options), *bitmap);
}

kx_document_writer *kx_new_pwg_writer(kx_context *ctx, const char *path, const char *options)
{
    const auto open = [&](kx_pwg_writer &writer) {
        writer.open(ctx, path, "out.pwg", options);
        // Goes out once for the file, ahead of the first page.
        kx_write_string(ctx, writer.out, "RaS2");
    };
    return kx::new_raster_writer<kx_pwg_writer, kx_pwg_writer_end_page, kx::close_print_writer, kx::drop_print_writer>(
        ctx, options, open);
}
