/*
 * Turns the strips or tiles of a TIFF image into one buffer of packed rows. read_samples() runs a
 * SampleReader, which picks tiles or strips, checks their table and fills the buffer with a marker
 * value. Each block is then found in the file, decompressed, given full Cb and Cr if it is
 * subsampled, and put into byte order with its differencing undone. Strips are decoded right in
 * the buffer, while tiles go through scratch space and are pasted in, cut to the image. The
 * scratch vectors are used again from block to block.
 */
#include "graphics/readers/tiff/blocks.h"

#include "runtime/filters/differencing.h"

namespace kx::tiff {
namespace {

/// What the samples are where the file has no data.
constexpr uint8_t missing_data = 0x55;

/// A strip or a tile, in pixels. A tile may reach beyond the image.
struct Block {
    uint32_t x, y, width, rows;
};

uint8_t reverse_bits(uint8_t byte)
{
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        reversed |= (byte >> bit & 1) << (7 - bit);
    return reversed;
}

kx_stream *open_fax(kx_context *ctx, const Directory &image, kx_stream *source, const Block &block)
{
    constexpr uint32_t t4_two_dimensional = 1;
    constexpr int end_of_line = 0, end_of_block = 0, black_is_1 = 1;
    // The decoder's scheme: below 0 is purely two-dimensional, 0 is one-dimensional, and above 0
    // is a mix of both.
    int k = 0;
    if (image.compression == Compression::group_4)
        k = -1;
    else if (image.compression == Compression::group_3 && (image.t4_options & t4_two_dimensional))
        k = 1;
    const bool aligned = image.compression == Compression::modified_huffman;
    return kx_open_faxd(ctx, source, k, end_of_line, aligned, saturate<int>(block.width), saturate<int>(block.rows),
                        end_of_block, black_is_1);
}

// A clear code is 256 in 9 bits. Stored highest bit first, it makes the first byte 0x80; lowest
// bit first, it gives 0x00 and then a byte with bit 0 set, which is what the test looks for.
kx_stream *open_lzw(kx_context *ctx, kx_stream *source, Bytes data)
{
    constexpr int code_size = 9;
    // The data starts with a clear code, which early writers stored with its lowest bit first.
    const bool old_style = data.size() >= 2 && data[0] == 0 && (data[1] & 1);
    return kx_open_lzwd(ctx, source, !old_style, code_size, old_style, old_style);
}

kx_stream *open_jpeg(kx_context *ctx, const Directory &image, kx_stream *source)
{
    constexpr int no_transform = 0, transform_from_data = -1;
    if (image.compression == Compression::old_jpeg)
        kx_warn(ctx, "deprecated JPEG in TIFF compression not fully supported");
    const Bytes bytes = image.jpeg_tables;
    const Ref tables{ctx, bytes.empty() ? nullptr : kx_open_memory(ctx, bytes.data(), bytes.size())};
    const bool is_rgb = image.photometric == Photometric::rgb || image.photometric == Photometric::palette;
    return kx_open_dctd(ctx, source, is_rgb ? no_transform : transform_from_data, 0, tables.get());
}

kx_stream *open_decompressor(kx_context *ctx, const Directory &image, Bytes data, const Block &block)
{
    constexpr int zlib_window_bits = 15;
    Ref source{ctx, kx_open_memory(ctx, data.data(), data.size())};
    const int width = saturate<int>(block.width);
    switch (image.compression) {
    case Compression::none:
        return source.release();
    case Compression::modified_huffman:
    case Compression::group_3:
    case Compression::group_4:
        return open_fax(ctx, image, source.get(), block);
    case Compression::lzw:
        return open_lzw(ctx, source.get(), data);
    case Compression::old_jpeg:
    case Compression::jpeg:
        return open_jpeg(ctx, image, source.get());
    case Compression::deflate:
    case Compression::old_deflate:
        return kx_open_flated(ctx, source.get(), zlib_window_bits);
    case Compression::packbits:
        return kx_open_rld(ctx, source.get());
    case Compression::thunderscan:
        require(ctx, image.bits == 4, "invalid bits per pixel in thunder encoding");
        return kx_open_thunder(ctx, source.get(), width);
    case Compression::sgi_log:
        return (image.photometric == Photometric::log_luv ? kx_open_sgilog32 : kx_open_sgilog16)(ctx, source.get(),
                                                                                                 width);
    case Compression::sgi_log_24:
        return kx_open_sgilog24(ctx, source.get(), width);
    }
    kx_throw(ctx, KX_ERROR_GENERIC, "unknown TIFF compression: %d", static_cast<int>(image.compression));
}

// With other methods, such as PackBits, a predictor in the directory is passed over and the
// samples stay as decompressed.
bool is_differenced(const Directory &image)
{
    const Compression method = image.compression;
    return image.predictor == Predictor::differencing &&
           (method == Compression::lzw || method == Compression::deflate || method == Compression::old_deflate);
}

/// Copies the first `count` bits of `from` to the bits from `start` on of `to`.
void copy_bits(uint8_t *to, uint64_t start, const uint8_t *from, uint64_t count)
{
    uint64_t done = 0;
    // Whole bytes are copied together when the target starts on one. With a start of 16 and a
    // count of 12, byte 2 is copied at once and 4 bits go one by one into the top of byte 3, whose
    // other bits stay as they are.
    if (start % 8 == 0) {
        std::memcpy(to + start / 8, from, static_cast<size_t>(count / 8));
        done = count / 8 * 8;
    }
    for (; done < count; ++done) {
        const uint64_t at = start + done;
        const unsigned mask = 0x80 >> at % 8;
        to[at / 8] = static_cast<uint8_t>(from[done / 8] << done % 8 & 0x80 ? to[at / 8] | mask : to[at / 8] & ~mask);
    }
}

/// Where the strips or the tiles lie in the file.
struct BlockTable {
    const char *kind;
    Entry offsets;
    Entry byte_counts; // May be absent when the data is not compressed.
};

// Good for one call of read(), which moves the samples out. The image is kept by reference and
// must outlive the reader.
class SampleReader {
public:
    SampleReader(kx_context *ctx, const Directory &image)
        : ctx_{ctx}, image_{image}, samples_{ctx}, tile_{ctx}, units_{ctx}, reversed_{ctx}
    {
    }

    Vector<uint8_t> read()
    {
        const bool is_raw = image_.compression == Compression::none;
        const auto is_usable = [&](const BlockTable &table) { return table.offsets && (table.byte_counts || is_raw); };
        const BlockTable strips{"strip", image_.strip_offsets, image_.strip_byte_counts};
        // Some writers list their tiles under the tags for strips.
        const BlockTable tiles{"tile", image_.tile_offsets ? image_.tile_offsets : strips.offsets,
                               image_.tile_byte_counts || is_raw ? image_.tile_byte_counts : strips.byte_counts};

        // A tile size of 0 means strips. Without byte counts a block can still be read if it is
        // not compressed, as find_data() then computes its length.
        if (image_.tile_width != 0 && image_.tile_length != 0 && is_usable(tiles))
            read_tiles(tiles);
        else if (is_usable(strips))
            read_strips(strips);
        else
            kx_throw(ctx_, KX_ERROR_GENERIC, "image is missing both strip and tile data");
        return std::move(samples_);
    }

private:
    size_t checked_size(auto... factors) const
    {
        const auto size = checked_mul<uint32_t>(factors...);
        require(ctx_, size.has_value(), "image too large");
        return *size;
    }

    uint64_t bits_per_pixel() const { return uint64_t{image_.samples} * image_.bits; }

    // For a strip this equals row_size() of the image, as both have the same width, which is what
    // lets strips be decoded in place. Ten pixels of three 1-bit samples take 30 bits, hence 4
    // bytes.
    size_t stride(const Block &block) const
    {
        return checked_size(packed_size(checked_size(block.width, image_.samples), image_.bits));
    }

    /// The length of the block's data once decompressed.
    size_t stored_size(const Block &block) const
    {
        if (!image_.yields_ycbcr())
            return checked_size(stride(block), block.rows);
        // A unit at the edge is stored whole: 5 by 4 pixels with a subsampling of 2 by 2 give 3
        // times 2 units of 6 bytes, so 36.
        return checked_size(divide_up(block.width, image_.subsampling_x), divide_up(block.rows, image_.subsampling_y),
                            unit_size());
    }

    /// A data unit has the luma of a small rectangle, then one Cb and one Cr for all of it.
    size_t unit_size() const { return image_.subsampling_x * image_.subsampling_y + 2; }

    void start(const BlockTable &table, uint64_t block_count)
    {
        if (table.offsets.count < block_count || (table.byte_counts && table.byte_counts.count < block_count))
            kx_throw(ctx_, KX_ERROR_GENERIC, "insufficient %s metadata", table.kind);
        samples_.resize_for_overwrite(row_size(image_) * image_.length);
        // Done before decoding, so that what a short strip leaves out still has a defined value.
        std::ranges::fill(samples_, missing_data);
    }

    Bytes find_data(const BlockTable &table, size_t index, const Block &block) const
    {
        const Bytes file = image_.file.data;
        const uint32_t offset = table.offsets[index];
        const auto count = table.byte_counts ? table.byte_counts[index] : static_cast<uint32_t>(stored_size(block));
        // Checked before the count, because `file.size() - offset` would wrap around otherwise. In
        // a file of 100 bytes, offset 90 leaves room for a count of 10.
        if (offset > file.size())
            kx_throw(ctx_, KX_ERROR_GENERIC, "invalid %s offset %u", table.kind, offset);
        if (count > file.size() - offset)
            kx_throw(ctx_, KX_ERROR_GENERIC, "invalid %s byte count %u", table.kind, count);
        return file.subspan(offset, count);
    }

    void read_strips(const BlockTable &table)
    {
        // 0 and a number beyond the image both mean one strip. A length of 100 with 30 rows to a
        // strip gives four strips, the last with 10 rows.
        const uint32_t rows =
            image_.rows_per_strip == 0 ? image_.length : std::min(image_.rows_per_strip, image_.length);
        start(table, divide_up(image_.length, rows));
        for (uint32_t y = 0; y < image_.length; y += rows) {
            const Block strip{0, y, image_.width, std::min(rows, image_.length - y)};
            // A short strip ends the reading with a warning: its decoded part is kept, and the
            // strips after it stay filled with missing_data. A short tile throws instead.
            if (!decode(find_data(table, y / rows, strip), strip, &samples_[y * row_size(image_)]))
                return kx_warn(ctx_, "premature end of data in decoded strip");
        }
    }

    void read_tiles(const BlockTable &table)
    {
        Block tile{0, 0, image_.tile_width, image_.tile_length};
        const uint32_t across = divide_up(image_.width, tile.width);
        const uint32_t count = across * divide_up(image_.length, tile.rows);
        const size_t size = checked_size(stride(tile), tile.rows);
        start(table, count);
        for (uint32_t index = 0; index < count; ++index) {
            tile.x = index % across * tile.width;
            tile.y = index / across * tile.rows;
            const Bytes data = find_data(table, index, tile);
            tile_.resize_for_overwrite(size);
            require(ctx_, decode(data, tile, tile_.data()), "decoded tile is the wrong size");
            paste(tile);
        }
    }

    // Cuts off what reaches beyond the image: at 600 pixels wide, a tile of 256 at x = 512 gives
    // 88 columns. Pixels of less than 8 bits may start inside a byte, so the copy counts in bits.
    void paste(const Block &tile)
    {
        const uint32_t rows = std::min(tile.rows, image_.length - tile.y);
        const uint32_t columns = std::min(tile.width, image_.width - tile.x);
        for (uint32_t y = 0; y < rows; ++y) {
            copy_bits(&samples_[(tile.y + y) * row_size(image_)], tile.x * bits_per_pixel(), &tile_[y * stride(tile)],
                      columns * bits_per_pixel());
        }
    }

    /// Decodes a block into its packed rows, and answers whether they were all there.
    bool decode(Bytes data, const Block &block, uint8_t *rows)
    {
        const size_t size = stored_size(block);
        size_t count, row_count;
        if (image_.yields_ycbcr()) {
            units_.resize_for_overwrite(size);
            count = decompress(data, block, units_);
            row_count = spread_units(Bytes{units_}.first(count), block, rows);
        } else {
            count = decompress(data, block, {rows, size});
            // A row that broke off is not counted: 250 bytes at a stride of 100 restore 2 rows,
            // and the answer is false.
            row_count = count / stride(block);
        }
        for (size_t y = 0; y < row_count; ++y)
            restore_row({rows + y * stride(block), stride(block)}, block.width);
        return count == size;
    }

    size_t decompress(Bytes data, const Block &block, MutableBytes output)
    {
        // Must come before the stream is opened, as open_lzw() looks at the first bytes. The
        // reversed copy is a member, so it outlasts the stream that reads it.
        if (image_.fill_order == FillOrder::low_bit_first) {
            reversed_.resize_for_overwrite(data.size());
            std::ranges::transform(data, reversed_.begin(), reverse_bits);
            data = reversed_;
        }
        const Ref stream{ctx_, open_decompressor(ctx_, image_, data, block)};
        return kx_read(ctx_, stream.get(), output.data(), output.size());
    }

    /// Gives every pixel its own Cb and Cr. Answers how many rows the units were enough for.
    size_t spread_units(Bytes units, const Block &block, uint8_t *pixels) const
    {
        const size_t unit_width = image_.subsampling_x, unit_rows = image_.subsampling_y, size = unit_size();
        const size_t band_size = divide_up<size_t>(block.width, unit_width) * size;
        // Bands that are not complete are dropped: with 12 bytes to a band of 2 rows, 30 bytes
        // give 4 rows.
        const size_t rows = std::min<size_t>(block.rows, units.size() / band_size * unit_rows);
        for (size_t y = 0; y < rows; ++y) {
            for (size_t x = 0; x < block.width; ++x) {
                // For pixel (3, 1) with 2 by 2 subsampling and a width of 4, the unit starts at
                // byte 6 of the band, its luma is byte 3 of the unit, and Cb and Cr are bytes 4
                // and 5.
                const uint8_t *unit = &units[y / unit_rows * band_size + x / unit_width * size];
                *pixels++ = unit[y % unit_rows * unit_width + x % unit_width];
                pixels = std::copy_n(unit + size - 2, 2, pixels);
            }
        }
        return rows;
    }

    void restore_row(MutableBytes row, size_t width) const
    {
        const size_t sample_size = image_.bits / 8;
        // Brings samples to most significant byte first. This precedes undoing the differencing,
        // which adds up whole samples. At 8 bits or fewer there is nothing to swap.
        if (sample_size > 1 && image_.file.is_little_endian()) {
            for (size_t at = 0; at < row.size(); at += sample_size)
                std::ranges::reverse(row.subspan(at, sample_size));
        }
        if (!is_differenced(image_))
            return;
        const RowLayout layout{width, image_.samples, image_.bits};
        require(ctx_, can_undo_differencing(layout), "unsupported sample layout for predictor");
        undo_differencing(row.data(), layout);
    }

    kx_context *ctx_;
    const Directory &image_;
    Vector<uint8_t> samples_;
    Vector<uint8_t> tile_, units_, reversed_; // Scratch space for one block.
};

} // namespace

// The width is widened before multiplying, so the product cannot wrap around in 32 bits. Rows end
// at a whole byte: 10 pixels of 1 bit take 2.
size_t row_size(const Directory &image)
{
    return static_cast<size_t>(packed_size(uint64_t{image.width} * image.samples, image.bits));
}

// The result has `image.length` rows of row_size() bytes each, from the top down, with no gaps
// between them.
Vector<uint8_t> read_samples(kx_context *ctx, const Directory &image)
{
    return SampleReader{ctx, image}.read();
}

} // namespace kx::tiff
