// The chunks of a PNG file.
#include "graphics/readers/png.h"

#include "runtime/error.h"
#include "runtime/vector.h"
#include "runtime/zlib_stream.h"
#include "support/cursor.h"

#include <bit>
#include <climits>

namespace kx::png {
namespace {

constexpr std::string_view signature = "\x89PNG\r\n\x1A\n";
constexpr size_t crc_size = 4;
constexpr size_t chunk_header_size = 8;
/// Deflate codes a match of 258 bytes in as little as two bits.
constexpr uint64_t deflate_most_expansion = 1032;

struct Chunk {
    uint32_t type;
    Bytes data;
};

// The cursor notes a read past the end instead of failing there, so one check after the last step
// covers the whole chunk. The CRC is stepped over without being compared.
Chunk read_chunk(kx_context *ctx, ByteCursor &file)
{
    const auto length = file.be<uint32_t>();
    // The braces fix the order of evaluation: the type is read before the data.
    const Chunk chunk{file.be<uint32_t>(), file.take(length)};
    file.skip(crc_size);
    require(ctx, !file.overrun(), "premature end of data in png image");
    return chunk;
}

// A single set bit, up to 16, leaves exactly the depths 1, 2, 4, 8 and 16; zero has none. The type
// comes straight from a byte of the file, so a value such as 5 matches no case and reaches the
// throw at the end.
void check_depth(kx_context *ctx, ColorType type, unsigned depth)
{
    require(ctx, depth <= 16 && std::has_single_bit(depth), "image bit depth must be one of 1, 2, 4, 8, 16");
    switch (type) {
    case ColorType::gray:
        return;
    case ColorType::rgb:
        return require(ctx, depth >= 8, "illegal bit depth for truecolor");
    case ColorType::indexed:
        return require(ctx, depth <= 8, "illegal bit depth for indexed");
    case ColorType::gray_alpha:
        return require(ctx, depth >= 8, "illegal bit depth for grayscale with alpha");
    case ColorType::rgb_alpha:
        return require(ctx, depth >= 8, "illegal bit depth for truecolor with alpha");
    }
    kx_throw(ctx, KX_ERROR_GENERIC, "unknown color type");
}

// describe later casts the sides to int and relies on this check. The order counts: filtered_size
// is worked out only for sides and a total that have passed.
bool fits_an_int(const Format &format)
{
    return format.width <= INT_MAX && format.height <= INT_MAX &&
           has_moderate_size(format.width, format.height, format.samples_per_pixel(), format.depth) &&
           filtered_size(format) <= INT_MAX;
}

/// Reads the signature and the IHDR chunk.
Format read_header(kx_context *ctx, ByteCursor &file)
{
    constexpr size_t header_size = 13;
    // The least is 20 bytes: 8 of signature, 8 of chunk header and 4 of CRC.
    const bool has_room = file.remaining() >= signature.size() + chunk_header_size + crc_size;
    require(ctx, has_room && as_text(file.take(signature.size())) == signature, "not a png image (wrong signature)");
    const Chunk chunk = read_chunk(ctx, file);
    require(ctx, chunk.type == four_cc("IHDR"), "png file must start with IHDR chunk");
    require(ctx, chunk.data.size() == header_size, "IHDR chunk is the wrong size");

    ByteCursor fields{chunk.data};
    Format format{};
    format.width = fields.be<uint32_t>();
    format.height = fields.be<uint32_t>();
    format.depth = fields.byte();
    format.type = ColorType{fields.byte()};
    require_width(ctx, format.width);
    require_height(ctx, format.height);
    check_depth(ctx, format.type, format.depth);
    require(ctx, fields.byte() == 0, "unknown compression method");
    require(ctx, fields.byte() == 0, "unknown filter method");
    const uint8_t interlace = fields.byte();
    require(ctx, interlace <= 1, "interlace method not supported");
    format.interlaced = interlace == 1;
    // Needs the type and depth that check_depth has passed, as they determine the bytes in a row.
    require(ctx, fits_an_int(format), "image dimensions might overflow");
    // Refuses a size that the rest of the file cannot inflate to, before ImageData allocates it.
    // An RGB image of 1000 by 1000 at 8 bits, not interlaced, has 1000 rows of 3001 bytes, which
    // take at least 2908 bytes of file.
    require_data_for(ctx, filtered_size(format), deflate_most_expansion, file.remaining());
    // Opaque white stands for the colours if no PLTE chunk comes, and its alpha if no tRNS chunk
    // does.
    format.palette.fill({255, 255, 255, 255});
    return format;
}

/// Collects what the IDAT chunks inflate to.
class ImageData : Pinned {
public:
    ImageData(kx_context *ctx, size_t size) : ctx_{ctx}, bytes_{ctx}
    {
        bytes_.resize_for_overwrite(size);
        // A view of the part of bytes_ still to be written, so bytes_ must not be resized from
        // here on.
        unfilled_ = bytes_;
        // If this throws, the destructor does not run, and a failed inflateInit leaves nothing for
        // inflateEnd to free.
        check(inflateInit(zlib_.use(ctx)));
    }
    ~ImageData() { inflateEnd(&zlib_); }

    // The IDAT chunks carry one zlib stream cut at arbitrary places, so the inflate state lasts
    // from call to call and the chunks must be added in file order. An empty chunk is left out
    // because inflate reports a call without progress as an error.
    void add(Bytes chunk)
    {
        if (chunk.empty())
            return;
        // Moves chunk and unfilled_ past what was read and written.
        check(zlib_.step(inflate, chunk, unfilled_, Z_SYNC_FLUSH));
        if (chunk.empty())
            return;
        // Input is left over either because the image is already full or because the zlib stream
        // ended early. The two cases get different messages.
        require(ctx_, !unfilled_.empty(), "ran out of output before input");
        kx_throw(ctx_, KX_ERROR_GENERIC, "inflate did not consume buffer (%d remaining)", saturate<int>(chunk.size()));
    }

    bool is_complete() const { return unfilled_.empty(); }

    /// What did not arrive reads as 0xFF.
    MutableBytes finish()
    {
        std::ranges::fill(unfilled_, 0xFF);
        return bytes_;
    }

private:
    void check(int status) const
    {
        if (status != Z_OK && status != Z_STREAM_END)
            kx_throw(ctx_, zlib_error_code(status), "zlib error: %s", zlib_.message(status));
    }

    kx_context *ctx_;
    Vector<uint8_t> bytes_;
    MutableBytes unfilled_;
    ZlibStream zlib_;
};

// Good for a single read_info or read_pixmap, since either takes the cursor through the chunks.
class Reader {
public:
    // file_ has to be declared before format_: read_header advances it past IHDR, where
    // read_chunks goes on.
    Reader(kx_context *ctx, Bytes data) : ctx_{ctx}, file_{data}, format_{read_header(ctx, file_)} {}

    // Walks the chunks for the resolution and the profile without inflating pixels.
    ImageInfo read_info()
    {
        if (!read_chunks([](const Chunk &) {}))
            warn_of_missing_end();
        return describe();
    }

    Ref<kx_pixmap> read_pixmap()
    {
        ImageData data{ctx_, static_cast<size_t>(filtered_size(format_))};
        const bool ended = read_chunks([&](const Chunk &chunk) {
            if (chunk.type == four_cc("PLTE"))
                read_palette(chunk.data);
            else if (chunk.type == four_cc("tRNS"))
                read_transparency(chunk.data);
            else if (chunk.type == four_cc("IDAT"))
                data.add(chunk.data);
        });
        // Missing data is no error: finish fills the gap and the image is still delivered. Only
        // one of the two warnings is given.
        if (!data.is_complete())
            kx_warn(ctx_, "missing pixel data in png image; possibly truncated");
        else if (!ended)
            warn_of_missing_end();

        // Waits until the chunks are read, because the resolution, the profile and the
        // transparency come from them.
        auto pix = describe().new_pixmap(ctx_, format_.has_alpha_sample() || format_.has_transparency);
        decode_pixels(ctx_, format_, data.finish(), *pix);
        return pix;
    }

private:
    /// Reads the chunks that describe the image and passes on the others. Answers whether it came to IEND.
    bool read_chunks(FunctionRef<void(const Chunk &)> read_other)
    {
        // Up to eight stray bytes at the end are ignored, as they cannot hold a chunk. A longer
        // rest that is cut short makes read_chunk throw.
        while (file_.remaining() > chunk_header_size) {
            const Chunk chunk = read_chunk(ctx_, file_);
            if (chunk.type == four_cc("IEND"))
                return true;
            if (chunk.type == four_cc("pHYs"))
                read_resolution(chunk.data);
            else if (chunk.type == four_cc("iCCP"))
                read_profile(chunk.data);
            else
                read_other(chunk);
        }
        return false;
    }

    void warn_of_missing_end() const { kx_warn(ctx_, "missing IEND chunk in png image; possibly truncated"); }

    void read_palette(Bytes data)
    {
        if (data.size() / 3 > format_.palette.size())
            kx_warn(ctx_, "too many samples in palette");
        // Keeps whole triples only: of 770 bytes, 768 are used for 256 colours.
        ByteCursor colors{data.first(data.size() / 3 * 3)};
        // Sets three of the four bytes and leaves alpha to read_transparency, so the order of the
        // two chunks does not matter.
        for (auto &entry : format_.palette)
            std::generate_n(entry.begin(), 3, [&] { return colors.byte(); });
    }

    void read_transparency(Bytes data)
    {
        format_.has_transparency = true;
        ByteCursor values{data};
        if (format_.is_indexed()) {
            if (data.size() > format_.palette.size())
                kx_warn(ctx_, "too many samples in transparency table");
            // The table may be shorter than the palette; entries beyond it are opaque.
            for (auto &entry : format_.palette)
                entry.back() = values.at_end() ? 255 : values.byte();
            return;
        }
        // One 16-bit value for each sample: 2 bytes for gray, 6 for RGB.
        require(ctx_, data.size() == 2 * format_.samples_per_pixel(), "tRNS chunk is the wrong size");
        // Keeps only the bits that a sample can have: at depth 4, 0x00F3 becomes 3.
        for (uint16_t &sample : format_.transparent_color)
            sample = values.be<uint16_t>() & ((1u << format_.depth) - 1);
    }

    void read_resolution(Bytes data)
    {
        constexpr size_t size = 9;
        constexpr uint8_t unit_metre = 1;
        require(ctx_, data.size() == size, "pHYs chunk is the wrong size");
        ByteCursor fields{data};
        // Converts from dots per metre and rounds: 2835 gives 725,090 / 10,000, which is 72. The
        // product needs 64 bits, but the quotient of even the largest value fits an int.
        const auto read_dpi = [&] { return static_cast<int>((uint64_t{fields.be<uint32_t>()} * 254 + 5000) / 10000); };
        // The braces make the first call read x and the second y. With any other unit the screen
        // resolution stays.
        if (data.back() == unit_metre)
            resolution_ = {read_dpi(), read_dpi()};
    }

    void read_profile(Bytes data)
    {
        constexpr size_t max_prefix_size = 80;
        const std::string_view start = as_text(data).substr(0, max_prefix_size);
        // The name is followed by a NUL and the compression method.
        const size_t prefix_size = std::min(start.find('\0'), start.size()) + 2;
        if (prefix_size > start.size())
            return kx_warn(ctx_, "invalid ICC profile name");

        const Bytes deflated = data.subspan(prefix_size);
        kx_colorspace *cs = nullptr;
        // A broken profile must not cost the image, so its errors end here and become a warning.
        const auto failure = contain(ctx_, [&] {
            const Ref source{ctx_, kx_open_memory(ctx_, deflated.data(), deflated.size())};
            const Ref inflated{ctx_, kx_open_flated(ctx_, source.get(), MAX_WBITS)};
            // start.data() can serve as a C string because the check above made sure of the NUL.
            cs = kx_new_icc_colorspace_from_stream(ctx_, start.data(), inflated.get());
        });
        if (failure || !cs)
            return kx_warn(ctx_, "cannot read embedded ICC profile");
        profile_ = {ctx_, cs};
    }

    ImageInfo describe() const
    {
        kx_colorspace *device = format_.is_gray() ? kx_device_gray(ctx_) : kx_device_rgb(ctx_);
        // The profile must be of the same kind as the pixels, gray or RGB. Indexed images count as
        // RGB, as their palette holds RGB colours.
        const bool use_profile =
            profile_ && kx_colorspace_type(ctx_, profile_.get()) == kx_colorspace_type(ctx_, device);
        if (profile_ && !use_profile)
            kx_warn(ctx_, "embedded ICC profile does not match PNG colorspace");
        return {static_cast<int>(format_.width), static_cast<int>(format_.height), resolution_,
                share(ctx_, use_profile ? profile_.get() : device)};
    }

    kx_context *ctx_;
    ByteCursor file_;
    Format format_;
    Resolution resolution_ = screen_resolution;
    Ref<kx_colorspace> profile_;
};

} // namespace
} // namespace kx::png

kx_pixmap *kx_load_png(kx_context *ctx, const unsigned char *data, size_t len)
{
    return kx::png::Reader{ctx, {data, len}}.read_pixmap().release();
}

void kx_load_png_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres, int *yres,
                      kx_colorspace **cs)
{
    kx::png::Reader{ctx, {data, len}}.read_info().report(w, h, xres, yres, cs);
}
