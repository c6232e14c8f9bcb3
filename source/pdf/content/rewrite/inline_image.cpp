/*
 * Writes an image as BI, a dictionary with abbreviated keys, ID, the compressed bytes and EI.
 * pdf_output_inline_image fetches the compressed data and hands it with the image to a short-lived
 * InlineImageWriter. Its write() settles the names of the colour space and the filter before the
 * first byte goes out, since either may throw, and then prints the entries and the data in order.
 * When hex encoding is asked for, it is one more filter around the data, so the filter entry, the
 * parameter entry and the data must all agree on it.
 */
#include "pdf/content/rewrite/inline_image.h"

#include "kelvo/compressed_buffer.h"
#include "kelvo/error.h"
#include "pdf/file/syntax/printer.h"
#include "runtime/buffer.h"
#include "runtime/refs.h"
#include "support/ascii.h"

namespace {

// The values that a filter's parameters have when they are left out.
constexpr int default_fax_columns = 1728;
// Predictors up to this value count as none.
constexpr int no_predictor = 1;
constexpr int default_predictor_bits = 8;
constexpr int default_early_change = 1;
constexpr int default_color_transform = -1;

/// The abbreviated name of a device space.
const char *space_name(kx_context *ctx, const kx_colorspace *cs)
{
    // The kind alone does not decide: an RGB space that is not the device's own falls to the
    // default and throws, because its short name would change its meaning.
    switch (kx_colorspace_is_device(ctx, cs) ? cs->kind : KX_COLORSPACE_NONE) {
    case KX_COLORSPACE_GRAY:
        return "G";
    case KX_COLORSPACE_RGB:
        return "RGB";
    case KX_COLORSPACE_CMYK:
        return "CMYK";
    default:
        kx_throw(ctx, KX_ERROR_GENERIC, "BI operator can only show mask, Gray, RGB, CMYK, or Indexed images");
    }
}

/// The name of the image's space or of its palette's; null for a mask.
const char *device_space_name(kx_context *ctx, const kx_image &image)
{
    // Null is also the sign by which write_colorspace knows a mask.
    if (image.imagemask)
        return nullptr;
    const kx_colorspace *cs = image.colorspace;
    return space_name(ctx, kx_colorspace_is_indexed(ctx, cs) ? kx_colorspace_base(ctx, cs) : cs);
}

/// Null for data that needs no filter.
const char *filter_name(kx_context *ctx, kx_image_type type)
{
    switch (type) {
    case KX_IMAGE_TYPE_RAW:
        return nullptr;
    case KX_IMAGE_TYPE_FAX:
        return "CCF";
    case KX_IMAGE_TYPE_FLATE:
        return "Fl";
    case KX_IMAGE_TYPE_LZW:
        return "LZW";
    case KX_IMAGE_TYPE_RLD:
        return "RL";
    case KX_IMAGE_TYPE_JPEG:
        return "DCT";
    default:
        kx_throw(ctx, KX_ERROR_GENERIC, "unknown compressed buffer type");
    }
}

class InlineImageWriter {
public:
    InlineImageWriter(kx_context *ctx, kx_output *out, bool ahx) : ctx_{ctx}, out_{out}, ahx_{ahx} {}

    void write(const kx_image &image, const kx_compressed_buffer &data)
    {
        // These two refuse what cannot be written, so they come first.
        const char *space = device_space_name(ctx_, image);
        // Throws for compressed formats that have no case in filter_name.
        const char *filter = filter_name(ctx_, data.params.type);

        print("BI\n/W %d\n/H %d\n/BPC %d\n", image.w, image.h, image.bpc);
        write_colorspace(image.colorspace, space);
        flag("/I true\n", image.interpolate);
        write_decode(image);
        write_filters(filter);
        write_parameters(data.params);
        // PDF wants a single white-space character between ID and the data, and this newline is
        // it. Another would be read as image data.
        print("ID\n");
        write_data(kx::as_bytes(data.buffer->data, data.buffer->len));
        print("\nEI\n");
    }

private:
    void print(const char *format, auto... arguments) { kx_write_printf(ctx_, out_, format, arguments...); }

    void flag(const char *text, bool is_wanted)
    {
        if (is_wanted)
            kx_write_string(ctx_, out_, text);
    }

    // With a default of 1728, a value of 1728 writes nothing and 2480 writes /Columns 2480.
    void entry(const char *key, int value, int default_value)
    {
        if (value != default_value)
            print("/%s %d\n", key, value);
    }

    void write_colorspace(const kx_colorspace *cs, const char *device_space)
    {
        if (!device_space)
            return print("/IM true\n");
        if (!kx_colorspace_is_indexed(ctx_, cs))
            return print("/CS/%s\n", device_space);
        int high = 0;
        const unsigned char *palette = kx_indexed_colorspace_palette(ctx_, cs, &high);
        print("/CS[/I/%s %d<", device_space, high);
        // high is the last index, not the count, hence the + 1. A palette with high = 255 over RGB
        // has 256 * 3 = 768 bytes, written as 1536 digits.
        pdf::write_hex(ctx_, out_, {palette, (static_cast<size_t>(high) + 1) * kx_colorspace_base(ctx_, cs)->n});
        print(">]\n");
    }

    void write_decode(const kx_image &image)
    {
        print("/D[");
        // A lower and an upper bound for each component, so an image with three components gets
        // six numbers, as in /D[0 1 0 1 0 1].
        for (int i = 0; i < 2 * image.n; ++i)
            print(i == 0 ? "%g" : " %g", double{image.decode[i]});
        print("]\n");
    }

    void write_filters(const char *filter)
    {
        if (filter)
            print(ahx_ ? "/F[/AHx/%s]\n" : "/F/%s\n", filter);
        else
            flag("/F/AHx\n", ahx_);
    }

    // Parameters match filters by position. The null fills the place of AHx, which takes none, and
    // the array it opens must be closed by close_parameters.
    void open_parameters() { print(ahx_ ? "/DP[null<<\n" : "/DP<<\n"); }
    void close_parameters() { print(ahx_ ? ">>]\n" : ">>\n"); }

    void write_parameters(const kx_compression_params &params)
    {
        // Flate has no early change, so the default is passed and no entry results. Raw and
        // run-length data take no parameters and get no /DP, even with ahx.
        if (params.type == KX_IMAGE_TYPE_FAX)
            write_fax_parameters(params.u.fax);
        else if (params.type == KX_IMAGE_TYPE_FLATE)
            write_predictor_parameters(params.u.flate, default_early_change);
        else if (params.type == KX_IMAGE_TYPE_LZW)
            write_predictor_parameters(params.u.lzw, params.u.lzw.early_change);
        else if (params.type == KX_IMAGE_TYPE_JPEG && params.u.jpeg.color_transform != default_color_transform)
            print(ahx_ ? "/DP[null<</ColorTransform %d>>]\n" : "/DP<</ColorTransform %d>>\n",
                  params.u.jpeg.color_transform);
    }

    void write_fax_parameters(const auto &fax)
    {
        open_parameters();
        print("/K %d\n", fax.k);
        entry("Columns", fax.columns, default_fax_columns);
        // A negative count is raised to 0, the default, and so leaves no entry.
        entry("Rows", std::max(fax.rows, 0), 0);
        flag("/EndOfLine true\n", fax.end_of_line);
        flag("/EncodedByteAlign true\n", fax.encoded_byte_align);
        // The default here is true, unlike the flags around it, so the entry is needed when the
        // flag is off.
        flag("/EndOfBlock false\n", !fax.end_of_block);
        flag("/BlackIs1 true\n", fax.black_is_1);
        entry("DamagedRowsBeforeError", std::max(fax.damaged_rows_before_error, 0), 0);
        close_parameters();
    }

    void write_predictor_parameters(const auto &params, int early_change)
    {
        const bool has_predictor = params.predictor > no_predictor;
        // LZW data with early change 0 still needs its entry when there is no predictor.
        if (!has_predictor && early_change == default_early_change)
            return;
        open_parameters();
        if (has_predictor) {
            // Columns, Colors and BitsPerComponent describe the rows that a predictor works on, so
            // they are written along with one.
            print("/Predictor %d\n", params.predictor);
            entry("Columns", params.columns, 1);
            entry("Colors", params.colors, 1);
            entry("BitsPerComponent", params.bpc, default_predictor_bits);
        }
        entry("EarlyChange", early_change, default_early_change);
        close_parameters();
    }

    void write_data(kx::Bytes data)
    {
        if (!ahx_)
            return kx_write_data(ctx_, out_, data.data(), data.size());
        // The digits are gathered in a buffer, which the Ref drops even if writing throws.
        const kx::Ref hex{ctx_, kx_new_buffer(ctx_, 0)};
        pdf::append_hex_data(ctx_, hex.get(), data);
        kx_write_data(ctx_, out_, hex->data, hex->len);
    }

    kx_context *ctx_;
    kx_output *out_;
    bool ahx_;
};

} // namespace

void pdf::write_hex(kx_context *ctx, kx_output *out, kx::Bytes bytes)
{
    for (const uint8_t byte : bytes) {
        // The high half comes first, so 0x4f becomes 4f. There is no terminator, and sizeof gives
        // exactly the two digits.
        const char digits[] = {kx::lower_hex_digits[byte >> 4], kx::lower_hex_digits[byte & 15]};
        kx_write_data(ctx, out, digits, sizeof digits);
    }
}

void pdf_output_inline_image(kx_context *ctx, kx_output *out, kx_image *image, bool ahx)
{
    // No image, or one without compressed data, writes nothing at all, not even BI.
    const kx_compressed_buffer *data = image ? kx_compressed_image_buffer(ctx, image) : nullptr;
    if (data && data->buffer)
        InlineImageWriter{ctx, out, ahx}.write(*image, *data);
}
