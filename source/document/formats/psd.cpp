// Uncompressed Photoshop documents, with a channel for every component.

#include "document/formats/rows.h"
#include "kelvo/format.h"
#include "kelvo/raster_formats.h"
#include "runtime/buffer.h"
#include "runtime/vector.h"

namespace {

// Writes a planar, uncompressed PSD: a header, a block of tagged resources, then every channel in
// full, one after another. The resources are gathered in memory first, since their total length
// precedes them in the file. Bands hold interleaved pixels, so each band is split by channel and
// scattered over the file with relative seeks, which needs a seekable output and bands that arrive
// in order from the top. The header callback also settles which channels are stored inverted, and
// the band callback relies on that.
enum ResourceId { resolution_info = 1005, channel_names = 1006, display_info = 1007, icc_profile = 1039 };
enum ColorMode { grayscale = 1, rgb = 3, cmyk = 4, multichannel = 7 };

struct kx_psd_band_writer : kx_band_writer {
    int num_additive; // The channels after these are inks, which are stored inverted.
};

class Resources {
public:
    explicit Resources(kx_context *ctx) : ctx_{ctx} {}

    kx::Bytes bytes() const { return kx::bytes_of(all_.get()); }

    /// `fill` appends the resource's data to the buffer that it is given.
    void add(ResourceId id, std::string_view name, auto fill)
    {
        // The data is collected in a buffer of its own because its length has to be written ahead
        // of it.
        const kx::Ref data{ctx_, kx_new_buffer(ctx_, 0)};
        fill(data.get());
        kx_append_string(ctx_, all_.get(), "8BIM");
        kx_append_int16_be(ctx_, all_.get(), id);
        append_pascal_string(ctx_, all_.get(), name);
        pad();
        // The length leaves out the padding: 3 bytes of data are recorded as 3 and followed by one
        // zero byte.
        kx_append_int32_be(ctx_, all_.get(), static_cast<int>(data->len));
        kx_append_buffer(ctx_, all_.get(), data.get());
        pad();
    }

    static void append_pascal_string(kx_context *ctx, kx_buffer *buffer, std::string_view text)
    {
        // The count in front is a single byte, so longer text is cut to 255 bytes to keep the
        // count and the text in step.
        text = text.substr(0, UINT8_MAX);
        kx_append_byte(ctx, buffer, static_cast<int>(text.size()));
        kx::append(ctx, buffer, text);
    }

private:
    // Each resource starts at an even offset, so evening out the whole buffer also evens out the
    // field just added. An empty name is one count byte plus one pad byte, while "Profile" takes
    // eight bytes and needs no pad.
    void pad()
    {
        if (all_->len % 2 != 0)
            kx_append_byte(ctx_, all_.get(), 0);
    }

    // Must stay declared before `all_`, whose initializer uses it.
    kx_context *ctx_;
    kx::Ref<kx_buffer> all_{ctx_, kx_new_buffer(ctx_, 0)};
};

/// Visits the separations that have a channel.
void for_each_spot(kx_context *ctx, const kx_separations *seps, auto visit)
{
    // Names and colors are both listed through this loop, which keeps their entries in the same
    // order. The index passed on is that of the separation, so if only 0 and 2 are spots, the
    // made-up names are Spot0 and Spot2.
    for (int i = 0; i < kx_count_separations(ctx, seps); ++i) {
        if (kx_separation_current_behavior(ctx, seps, i) == KX_SEPARATION_SPOT)
            visit(i);
    }
}

void append_spot_name(kx_context *ctx, kx_buffer *data, const kx_separations *seps, int index)
{
    char made_up[32];
    kx_snprintf(made_up, sizeof made_up, "Spot%d", index);
    const char *name = kx_separation_name(ctx, seps, index);
    Resources::append_pascal_string(ctx, data, name ? name : made_up);
}

void append_spot_color(kx_context *ctx, kx_buffer *data, const kx_separations *seps, int index, kx_colorspace *inks)
{
    constexpr int cmyk_space = 2, spot_kind = 2;
    float color[4];
    kx_separation_equivalent(ctx, seps, index, nullptr, inks, nullptr, color);
    kx_append_int16_be(ctx, data, cmyk_space);
    // Ink amounts are stored inverted over 16 bits: no ink gives 65535, full ink gives 0, and 0.25
    // gives 49151.
    for (const float ink : color)
        kx_append_int16_be(ctx, data, kx::saturate<int>((1 - ink) * UINT16_MAX));
    kx_append_int16_be(ctx, data, /* opacity */ 0);
    // The kind occupies the high byte, and the low byte is a zero that completes the entry.
    kx_append_int16_be(ctx, data, spot_kind << 8);
}

Resources make_resources(kx_context *ctx, const kx_band_writer &writer, kx_colorspace *cs)
{
    Resources resources{ctx};
    if (writer.s > 0) {
        // Spot equivalents are written as four inks into an array of four floats, so this must be
        // a space with four components.
        kx_colorspace *inks = kx_colorspace_n(ctx, cs) == 4 ? cs : kx_device_cmyk(ctx);
        resources.add(channel_names, "", [&](kx_buffer *data) {
            for_each_spot(ctx, writer.seps, [&](int i) { append_spot_name(ctx, data, writer.seps, i); });
        });
        resources.add(display_info, "", [&](kx_buffer *data) {
            for_each_spot(ctx, writer.seps, [&](int i) { append_spot_color(ctx, data, writer.seps, i, inks); });
        });
    }
    if (kx_buffer *profile = kx_icc_data_from_icc_colorspace(ctx, cs))
        resources.add(icc_profile, "Profile", [&](kx_buffer *data) { kx_append_buffer(ctx, data, profile); });
    resources.add(resolution_info, "", [&](kx_buffer *data) {
        constexpr int per_inch = 1, inches = 1;
        // Each direction is a 16.16 fixed-point number followed by two unit fields. 300 dpi
        // becomes the 16-bit values 300, 0, 1, 1.
        for (const int resolution : {writer.xres, writer.yres}) {
            for (const int field : {resolution, /* fraction */ 0, per_inch, inches})
                kx_append_int16_be(ctx, data, field);
        }
    });
    return resources;
}

void kx_psd_write_header(kx_context *ctx, kx_psd_band_writer &writer, kx_colorspace *cs)
{
    constexpr int version = 1, depth = 8;
    // Only process colors decide the mode. Six channels with one alpha and one spot leave four,
    // hence CMYK, while a page with nothing but alpha counts as grayscale.
    const int colorants = writer.n - writer.alpha - writer.s;
    const ColorMode mode = colorants <= 1 ? grayscale : colorants == 3 ? rgb : colorants == 4 ? cmyk : multichannel;
    const Resources resources = make_resources(ctx, writer, cs);
    // With an additive space such as RGB, channels 0 to 2 are stored as they are and the spots
    // after them inverted. With a subtractive space the count is 0, so everything except alpha is
    // inverted.
    writer.num_additive = kx_colorspace_is_subtractive(ctx, cs) ? 0 : kx_colorspace_n(ctx, cs);

    kx_output *out = writer.out;
    kx_write_string(ctx, out, "8BPS");
    for (const int field : {version, /* reserved */ 0, 0, 0, writer.n})
        kx_write_int16_be(ctx, out, field);
    kx_write_int32_be(ctx, out, writer.h);
    kx_write_int32_be(ctx, out, writer.w);
    kx_write_int16_be(ctx, out, depth);
    kx_write_int16_be(ctx, out, mode);
    kx_write_int32_be(ctx, out, /* colour mode data */ 0);
    kx_write_int32_be(ctx, out, static_cast<int>(resources.bytes().size()));
    kx_write_data(ctx, out, resources.bytes().data(), resources.bytes().size());
    kx_write_int32_be(ctx, out, /* layers and masks */ 0);
    kx_write_int16_be(ctx, out, /* no compression */ 0);
}

// Picks one component out of interleaved pixels, with alpha taken to be the last. Color is divided
// by alpha before it is inverted: sample 64 under alpha 128 becomes 128, and 127 if the channel is
// an ink. Under zero alpha an ink comes out as 255. Alpha itself is copied unchanged.
void extract_channel(const kx_psd_band_writer &writer, const uint8_t *pixel, int channel, kx::MutableBytes samples)
{
    const bool is_alpha = writer.alpha && channel == writer.n - 1;
    const uint8_t inversion = !is_alpha && channel >= writer.num_additive ? 255 : 0;
    for (uint8_t &sample : samples) {
        const bool premultiplied = writer.alpha && !is_alpha;
        sample = inversion ^
                 (premultiplied ? kx::straighten_by_division(pixel[channel], pixel[writer.n - 1]) : pixel[channel]);
        pixel += writer.n;
    }
}

/// The file holds one whole channel after another, so a band goes into as many places as there are channels.
void kx_psd_write_band(kx_context *ctx, kx_psd_band_writer &writer, const kx::Band &band)
{
    const int64_t channel_size = int64_t{writer.w} * writer.h, band_size = int64_t{writer.w} * band.height;
    kx::Vector<uint8_t> samples{ctx, kx::size_sum(ctx, writer.w)};
    for (int channel = 0; channel < writer.n; ++channel) {
        // Skips from the end of this band in one channel to its start in the next. For a 10 x 100
        // page and 20 rows, that is 1000 - 200 = 800 bytes.
        if (channel > 0)
            kx_seek_output(ctx, writer.out, channel_size - band_size, SEEK_CUR);
        for (int y = 0; y < band.height; ++y) {
            extract_channel(writer, band.row(y), channel, samples);
            kx_write_data(ctx, writer.out, samples.data(), samples.size());
        }
    }
    // Returns to the first channel, just after the rows already written there. With three channels
    // of 1000 bytes that is 2000 back, from 2200 to 200. After the last band the position stays at
    // the end of the file.
    if (band.start + band.height < writer.h)
        kx_seek_output(ctx, writer.out, -channel_size * (writer.n - 1), SEEK_CUR);
}

} // namespace

kx_band_writer *kx_new_psd_band_writer(kx_context *ctx, kx_output *out)
{
    // There is no trailer callback, as the last channel's samples end the file.
    return kx::new_band_writer<kx_psd_band_writer, kx_psd_write_header, kx_psd_write_band>(ctx, out);
}

void kx_write_pixmap_as_psd(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap)
{
    kx::write_only_page(ctx, kx_new_psd_band_writer(ctx, out), *pixmap);
}

void kx_save_pixmap_as_psd(kx_context *ctx, kx_pixmap *pixmap, const char *filename)
{
    kx::save_file(ctx, filename, kx_write_pixmap_as_psd, pixmap);
}
