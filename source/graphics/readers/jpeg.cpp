// JPEG files, over libjpeg.
#include "graphics/pixel.h"
#include "graphics/readers/jpeg_resolution.h"
#include "runtime/filters/jpeg_decompressor.h"

namespace kx {
namespace {

constexpr int exif_marker = JPEG_APP0 + 1;
constexpr int profile_marker = JPEG_APP0 + 2;
constexpr int photoshop_marker = JPEG_APP0 + 13;
// A marker's length field has two bytes, so this limit lets libjpeg save a marker whole.
constexpr unsigned max_marker_size = 0xFFFF;
constexpr int huffman_blocks_per_byte = 8;

Bytes data_of(const jpeg_marker_struct &marker)
{
    return {marker.data, marker.data_length};
}

// A density without a unit is only an aspect ratio and comes back as zeros, which resolution()
// replaces.
Resolution jfif_resolution(const jpeg_decompress_struct &info)
{
    constexpr int unit_inch = 1, unit_centimetre = 2;
    if (info.density_unit == unit_inch)
        return {info.X_density, info.Y_density};
    if (info.density_unit == unit_centimetre)
        return {per_inch(info.X_density), per_inch(info.Y_density)};
    return {};
}

// Serves one image: read_header has to run first, as it creates the decompressor and reads the
// header that read_rows goes on from.
class JpegReader : Pinned {
public:
    explicit JpegReader(kx_context *ctx) : ctx_{ctx} {}
    ~JpegReader() { jpeg_.release(ctx_); }

    ImageInfo read_header(Bytes data)
    {
        jpeg_.create(ctx_);
        jpeg_.set_input(data);
        jpeg_.run(ctx_, [&] {
            // libjpeg drops the contents of these markers unless told to keep them before it reads
            // the header.
            for (const int marker : {exif_marker, profile_marker, photoshop_marker})
                jpeg_save_markers(&info_, marker, max_marker_size);
            jpeg_read_header(&info_, TRUE);
        });
        // Runs before a pixmap is allocated, so a short file cannot claim a huge size. A gray
        // image of 8000 by 8000 has 1000 by 1000 blocks, which take at least 125,000 bytes at
        // eight blocks to a byte.
        require_data_for(ctx_, least_blocks(), huffman_blocks_per_byte, data.size());
        return {static_cast<int>(info_.image_width), static_cast<int>(info_.image_height), resolution(), colorspace()};
    }

    /// With its default settings libjpeg delivers the size and the number of components that the header states.
    void read_rows(const kx_pixmap &pix)
    {
        jpeg_.run(ctx_, [&] {
            jpeg_start_decompress(&info_);
            while (info_.output_scanline < info_.output_height) {
                JSAMPROW row = row_of(pix, static_cast<int>(info_.output_scanline));
                // Advances output_scanline itself, which is what ends the loop.
                jpeg_read_scanlines(&info_, &row, 1);
            }
        });
    }

private:
    /// Huffman coding gives every block of a component at least a bit, for its DC coefficient; arithmetic coding
    /// promises nothing.
    uint64_t least_blocks() const
    {
        if (info_.arith_code)
            return 0;
        // The smallest component gives a cautious bound. A 16 by 16 image with its colour halved
        // both ways has 4, 1 and 1 blocks, so the answer is 1.
        uint64_t least = UINT64_MAX;
        for (const jpeg_component_info &component : std::span{info_.comp_info, size_t(info_.num_components)})
            least = std::min<uint64_t>(least, uint64_t{component.width_in_blocks} * component.height_in_blocks);
        return least;
    }

    /// The first marker of that kind in the list from `from` on.
    static const jpeg_marker_struct *find_marker(const jpeg_marker_struct *from, int kind)
    {
        while (from && from->marker != kind)
            from = from->next;
        return from;
    }

    // Goes on to the next marker of the kind if one does not parse, because applications share
    // marker numbers: APP1 holds XMP as well as EXIF.
    std::optional<Resolution> resolution_in(int kind, std::optional<Resolution> (*parse)(Bytes)) const
    {
        for (const auto *marker = find_marker(info_.marker_list, kind); marker;
             marker = find_marker(marker->next, kind)) {
            if (const auto resolution = parse(data_of(*marker)))
                return resolution;
        }
        return std::nullopt;
    }

    // EXIF goes before Photoshop, and Photoshop before JFIF. EXIF data with an unknown unit still
    // counts as an answer: its zeros become the screen resolution, and the other sources are not
    // asked.
    Resolution resolution() const
    {
        auto stated = resolution_in(exif_marker, exif_resolution);
        if (!stated)
            stated = resolution_in(photoshop_marker, photoshop_resolution);
        const auto [x, y] = stated.value_or(jfif_resolution(info_));
        return {x > 0 ? x : screen_resolution.x, y > 0 ? y : screen_resolution.y};
    }

    /// Null for a profile that is split over several markers.
    Ref<kx_colorspace> load_profile(Bytes marker) const
    {
        constexpr size_t prefix_size = 14; // A tag, the number of this piece and the number of pieces.
        // The byte at index 13 is the number of pieces.
        if (marker.size() < prefix_size || marker[prefix_size - 1] > 1)
            return {};
        return load_embedded_profile(ctx_, marker.subspan(prefix_size), info_.num_components);
    }

    // A profile that does not load costs only a warning; the number of components then picks a
    // device space, and a number without one is an error.
    Ref<kx_colorspace> colorspace() const
    {
        if (const auto *marker = find_marker(info_.marker_list, profile_marker)) {
            if (auto profile = load_profile(data_of(*marker)))
                return profile;
            kx_warn(ctx_, "could not load ICC profile in JPEG image");
        }
        kx_colorspace *device = device_space_with(ctx_, info_.num_components);
        if (!device)
            kx_throw(ctx_, KX_ERROR_GENERIC, "bad number of components in jpeg: %d", info_.num_components);
        return share(ctx_, device);
    }

    kx_context *ctx_;
    JpegDecompressor jpeg_;
    // Refers into this object's own jpeg_, so a reader that was copied or moved would still point
    // at the old one.
    jpeg_decompress_struct &info_ = jpeg_.info;
};

} // namespace
} // namespace kx

kx_pixmap *kx_load_jpeg(kx_context *ctx, const unsigned char *data, size_t len)
{
    kx::JpegReader reader{ctx};
    auto pix = reader.read_header({data, len}).new_pixmap(ctx, false);
    reader.read_rows(*pix);
    return pix.release();
}

void kx_load_jpeg_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres, int *yres,
                       kx_colorspace **cs)
{
    kx::JpegReader{ctx}.read_header({data, len}).report(w, h, xres, yres, cs);
}
