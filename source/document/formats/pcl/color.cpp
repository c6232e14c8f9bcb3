// RGB pages in PCL's adaptive compression (method 5): blocks of entries that each stand for one row or several.

#include "document/formats/pcl/pcl.h"

namespace {

// The three header bytes of each entry count towards this limit too, as `has_room` adds them to
// the data.
constexpr size_t block_size = 32767;
constexpr size_t entry_header_size = 3;
// A count has two bytes in the entry header, and 32767 goes out as 0x7F 0xFF.
constexpr int most_rows = 32767;

enum class Entry : uint8_t { literal_row = 0, delta_row = 3, empty_rows = 4, repeated_rows = 5 };

struct kx_color_pcl_band_writer : kx::PclBandWriter {
    // Entries gathered but not yet sent. Callers of `add` check for room first, so the block stays
    // within `block_size`.
    kx::Array<uint8_t> block;
    // Whether `seed` is a row that a delta or repeat entry may refer to. It is false at the start
    // of a page and after empty rows.
    bool seed_valid;

    bool has_room(size_t data_size) const { return block.size() + entry_header_size + data_size <= block_size; }

    void flush(kx_context *ctx)
    {
        transfer(ctx, block);
        block.clear();
    }

    // `count` is a number of bytes for literal and delta rows, but a number of rows for empty and
    // repeated ones. It goes high byte first: 700 becomes 0x02 0xBC.
    void add(kx_context *ctx, Entry kind, size_t count, kx::Bytes data = {})
    {
        const uint8_t header[] = {uint8_t(kind), uint8_t(count >> 8), uint8_t(count)};
        block.append(ctx, header);
        block.append(ctx, data);
    }

    void add_empty_rows(kx_context *ctx, int count)
    {
        if (!has_room(1))
            flush(ctx);
        add(ctx, Entry::empty_rows, count);
        // The next row with content must now go out whole, since both the repeat test and the
        // delta branch depend on this flag.
        seed_valid = false;
    }

    void add_row(kx_context *ctx, kx::Bytes row)
    {
        // Needed even when the delta goes unused, because the call also makes this row the seed
        // for the next one.
        kx_pcl_mode3_compress(ctx, row);
        // An empty delta means that the row equals the seed. That gets here when the block had no
        // room for a repeat entry, and the row is then sent as a literal.
        if (std::exchange(seed_valid, true) && !delta.empty() && delta.size() <= row.size() && has_room(delta.size()))
            return add(ctx, Entry::delta_row, delta.size(), delta);
        // After the flush the row is sure to fit, because the page header refuses rows longer than
        // an empty block can take.
        if (!has_room(row.size()))
            flush(ctx);
        add(ctx, Entry::literal_row, row.size(), row);
    }
};

void kx_color_pcl_write_header(kx_context *ctx, kx_color_pcl_band_writer &writer, kx_colorspace *)
{
    using namespace std::string_view_literals;
    // The literal has zero bytes inside, so it is a view with a known size and is written by that
    // size: five bytes of command and the six that it announces.
    constexpr std::string_view eight_bit_rgb = "\033*v6W\0\3\0\10\10\10"sv;

    kx::require(ctx, !writer.alpha, "color PCL cannot write alpha channel");
    kx::require(ctx, writer.s == 0, "color PCL cannot write spot colors");
    kx::require(ctx, writer.n == 3, "color PCL must be RGB");
    const size_t row_size = kx::pixmap_row_size(ctx, writer);
    // With three bytes to a pixel, the widest page is 10921 pixels: 32763 bytes, where 32764 are
    // allowed.
    kx::require(ctx, row_size <= block_size - entry_header_size, "page is too wide for color PCL");
    writer.seed.resize(ctx, row_size);
    writer.seed_valid = false;
    writer.block.clear();

    kx::kx_pcl_page_header(ctx, writer);
    writer.command(ctx, "\033&r0F");
    kx_write_data(ctx, writer.out, eight_bit_rgb.data(), eight_bit_rgb.size());
    writer.command(ctx, "\033*t%dR\033*r%dT\033*r%dS\033*r0A\033*b5M", kx::Sheet{writer}.x.resolution, writer.h,
                   writer.w);
}

void kx_color_pcl_write_band(kx_context *ctx, kx_color_pcl_band_writer &writer, const kx::Band &band)
{
    for (int y = 0, rows = 0; y < band.height; y += rows) {
        const kx::Bytes row{band.row(y), writer.seed.size()};
        const bool empty = kx::kx_pcl_line_is_blank(row);
        // The seed outlives a band, so the first row of a band can repeat the last row of the one
        // before.
        const bool repeated = !empty && writer.seed_valid && writer.has_room(2) && std::ranges::equal(row, writer.seed);
        // A run of blank or repeated rows becomes a single entry and `y` jumps past it. Other rows
        // go one at a time, as each changes the seed.
        rows = empty || repeated ? band.count_equal_rows(y, row.size(), most_rows) : 1;
        if (empty)
            writer.add_empty_rows(ctx, rows);
        else if (repeated)
            writer.add(ctx, Entry::repeated_rows, rows);
        else
            writer.add_row(ctx, row);
    }
}

void kx_color_pcl_write_trailer(kx_context *ctx, kx_color_pcl_band_writer &writer)
{
    // Bands flush when the block runs out of room, so the last entries of a page are usually still
    // waiting here.
    if (!writer.block.empty())
        writer.flush(ctx);
    writer.command(ctx, "\033*rC");
}

void kx_color_pcl_drop(kx_context *ctx, kx_color_pcl_band_writer &writer)
{
    writer.block.release(ctx);
    writer.release(ctx);
}

} // namespace

kx_band_writer *kx_new_color_pcl_band_writer(kx_context *ctx, kx_output *out, const kx_pcl_options *options)
{
    auto *writer = kx::new_band_writer<kx_color_pcl_band_writer, kx_color_pcl_write_header, kx_color_pcl_write_band,
                                       kx_color_pcl_write_trailer, kx_color_pcl_drop>(ctx, out);
    writer->configure(ctx, options);
    return writer;
}

void kx_write_pixmap_as_pcl(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap, const kx_pcl_options *options)
{
    if (pixmap)
        kx::write_only_page(ctx, kx_new_color_pcl_band_writer(ctx, out, options), *pixmap);
}
