// JPEG 2000, over OpenJPEG. The builds that systems ship allocate from the C library and share no state between
// decoders, so no lock is needed.
#include "graphics/pixel.h"
#include "graphics/readers/reader.h"
#include "runtime/memory.h"
#include "support/cursor.h"

#include <openjpeg.h>

namespace kx::jpx {
namespace {

// Makes a C destroy function into a deleter without state. unique_ptr does not call it for null.
template <auto destroy>
struct Destroy {
    void operator()(auto *object) const { destroy(object); }
};

using Codec = std::unique_ptr<opj_codec_t, Destroy<opj_destroy_codec>>;
using Stream = std::unique_ptr<opj_stream_t, Destroy<opj_stream_destroy>>;
using Image = std::unique_ptr<opj_image_t, Destroy<opj_image_destroy>>;
using Component = opj_image_comp_t;

std::span<const Component> components_of(const opj_image_t &image)
{
    return {image.comps, image.numcomps};
}

// OpenJPEG takes -1, not 0, for the end of the input. Near the end a read may deliver less than
// was wanted.
OPJ_SIZE_T read_input(void *buffer, OPJ_SIZE_T wanted, void *user)
{
    auto &input = *static_cast<ByteCursor *>(user);
    if (input.at_end())
        return static_cast<OPJ_SIZE_T>(-1);
    const Bytes bytes = input.take(std::min(wanted, input.remaining()));
    copy_bytes(buffer, bytes.data(), bytes.size());
    return bytes.size();
}

// Moves as far as the input allows, in either direction. With 10 bytes read and 5 left, a skip of
// 8 moves 5 and a skip of -20 moves -10. Only a skip that cannot move at all fails; one of zero
// bytes succeeds.
OPJ_OFF_T skip_input(OPJ_OFF_T wanted, void *user)
{
    auto &input = *static_cast<ByteCursor *>(user);
    const auto position = static_cast<OPJ_OFF_T>(input.position());
    const OPJ_OFF_T count = std::clamp(wanted, -position, static_cast<OPJ_OFF_T>(input.remaining()));
    input.seek(position + count);
    return count == 0 && wanted != 0 ? -1 : count;
}

OPJ_BOOL seek_input(OPJ_OFF_T position, void *user)
{
    auto &input = *static_cast<ByteCursor *>(user);
    // The position read so far and what remains add up to the whole length. Seeking to the very
    // end is allowed.
    if (position < 0 || std::cmp_greater(position, input.position() + input.remaining()))
        return OPJ_FALSE;
    input.seek(position);
    return OPJ_TRUE;
}

// The stream borrows the cursor, and the null passed with it means that OpenJPEG frees nothing.
// The cursor must therefore outlive the stream. The result is null if the stream cannot be
// created, which decode checks.
Stream open_stream(ByteCursor &input)
{
    Stream stream{opj_stream_default_create(OPJ_TRUE)};
    if (stream) {
        opj_stream_set_read_function(stream.get(), read_input);
        opj_stream_set_skip_function(stream.get(), skip_input);
        opj_stream_set_seek_function(stream.get(), seek_input);
        opj_stream_set_user_data(stream.get(), &input, nullptr);
        opj_stream_set_user_data_length(stream.get(), input.remaining());
    }
    return stream;
}

/// OpenJPEG ends its messages with a line feed, which a warning does not have.
void pass_on_message(void *ctx, const char *kind, std::string_view message)
{
    // An empty message has no line feed to take off, so the length does not fall below zero.
    const int length = saturate<int>(message.size()) - message.ends_with('\n');
    char text[256] = {};
    // Cuts the text at 255 characters. string_view::copy writes no terminator; the zeroed array
    // supplies it.
    message.copy(text, std::min<size_t>(length, sizeof text - 1));
    kx_warn(static_cast<kx_context *>(ctx), "openjpeg %s: %s", kind, text);
}

Codec open_codec(kx_context *ctx, Bytes data, bool keep_indices)
{
    constexpr std::string_view start_of_codestream = "\xFF\x4F";
    require(ctx, data.size() >= start_of_codestream.size(), "not enough data to determine image format");
    // A bare codestream starts with these two bytes; anything else is opened as a JP2 file.
    Codec codec{opj_create_decompress(as_text(data).starts_with(start_of_codestream) ? OPJ_CODEC_J2K : OPJ_CODEC_JP2)};
    require(ctx, codec != nullptr, "j2k decode failed");
    opj_set_warning_handler(
        codec.get(), [](const char *text, void *ctx) { pass_on_message(ctx, "warning", text); }, ctx);
    // The library's errors are passed on as warnings too. It is the return values of its functions
    // that make the decoder throw.
    opj_set_error_handler(
        codec.get(), [](const char *text, void *ctx) { pass_on_message(ctx, "error", text); }, ctx);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // For a caller with an indexed colour space the samples have to stay indices. Otherwise the
    // library would replace them with the colours of the file's own palette.
    if (keep_indices)
        parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    require(ctx, opj_setup_decoder(codec.get(), &parameters), "j2k decode failed");
    return codec;
}

/// A few bytes can declare a huge image. Borrowing the size of its samples from the host first lets a host that limits
/// memory refuse it.
void ask_host_for_room(kx_context *ctx, const opj_image_t &image)
{
    size_t size = 0;
    // Four components of 10,000 by 10,000 samples, at four bytes each, ask for 1.6 GB.
    for (const Component &component : components_of(image))
        size = size_sum(ctx, size, size_product(ctx, component.w, component.h, sizeof *component.data));
    kx_free(ctx, kx_malloc(ctx, size));
}

Image decode(kx_context *ctx, Bytes data, bool keep_indices)
{
    // Declared before the stream, so that it is destroyed after it.
    ByteCursor input{data};
    const Codec codec = open_codec(ctx, data, keep_indices);
    const Stream stream = open_stream(input);
    opj_image_t *header = nullptr;
    const bool has_header = stream && opj_read_header(stream.get(), codec.get(), &header);
    // Takes ownership before the checks below, so that the image is freed if one of them throws.
    Image image{header};
    require(ctx, has_header, "Failed to read JPX header");
    require(ctx, image != nullptr, "opj_decode failed");
    // Belongs between the header, which gives the sizes, and opj_decode, which allocates the
    // samples.
    ask_host_for_room(ctx, *image);
    require(ctx, opj_decode(codec.get(), stream.get(), image.get()), "Failed to decode JPX image");
    return image;
}

bool is_alpha(const Component &component)
{
    return component.alpha != 0;
}

// Alpha does not count as a colour. With four components, one of them alpha, a given space of
// three colours is used, while one of four brings a warning and the device space for three. The
// number of colours of the result thus equals that of the components that are not alpha, which
// to_pixmap relies on to place its channels.
kx_colorspace *choose_colorspace(kx_context *ctx, const opj_image_t &image, kx_colorspace *given)
{
    const auto n = static_cast<int>(image.numcomps - std::ranges::count_if(components_of(image), is_alpha));
    if (given && kx_colorspace_n(ctx, given) == n)
        return given;
    if (given)
        kx_warn(ctx, "jpx file and dict colorspace do not match");
    kx_colorspace *device = device_space_with(ctx, n);
    if (!device)
        kx_throw(ctx, KX_ERROR_GENERIC, "unsupported number of components: %d", n);
    return device;
}

/// How often the image's width or height was halved, rounding either way, to give that of a component.
int count_halvings(kx_context *ctx, uint32_t whole, uint32_t reduced)
{
    for (int halvings = 0; halvings < 32 && reduced > 0; ++halvings) {
        if (reduced == whole >> halvings || reduced == divide_up(whole, 1u << halvings))
            return halvings;
    }
    kx_throw(ctx, KX_ERROR_GENERIC, "image components are of incompatible dimensions");
}

// Shift counts, not factors: 2 stands for a component with a quarter of the samples on that axis.
struct Subsampling {
    int x, y;

    Subsampling(kx_context *ctx, const Component &component, uint32_t width, uint32_t height)
        : x{count_halvings(ctx, width, component.w)}, y{count_halvings(ctx, height, component.h)}
    {
    }
};

// Has to come before to_pixmap, which uses the samples without checking them again. The size is
// that of the largest component on each axis.
ImageInfo describe(kx_context *ctx, const opj_image_t &image, kx_colorspace *given)
{
    kx_colorspace *cs = choose_colorspace(ctx, image, given);
    uint32_t width = 0, height = 0;
    for (const Component &component : components_of(image)) {
        require(ctx, component.data != nullptr, "image components are missing data");
        // to_pixmap builds its scales from the first component and applies them to the others.
        require(ctx, component.prec == image.comps[0].prec, "image components have different precision");
        width = std::max(width, component.w);
        height = std::max(height, component.h);
    }
    // Made only for its check: each side of a component must be the image's, halved some number of times.
    for (const Component &component : components_of(image))
        Subsampling{ctx, component, width, height};
    return {saturate<int>(width), saturate<int>(height), print_resolution, share(ctx, cs)};
}

/// Brings the library's samples to 8 bits.
class SampleScale {
public:
    SampleScale(const Component &model, bool is_index)
    {
        // The clamp keeps the shift for the offset within 0 to 31.
        const int precision = static_cast<int>(std::clamp(model.prec, 1u, 32u));
        // Moves signed samples up to start at zero: with 8 bits, -128 to 127 become 0 to 255.
        offset_ = model.sgnd ? 1u << (precision - 1) : 0;
        down_ = std::max(precision - 8, 0);
        // An index must keep its value: a 4-bit index 5 stays 5, where a 4-bit colour sample 5
        // becomes 80.
        up_ = is_index ? 0 : std::max(8 - precision, 0);
    }

    // The sum is unsigned, so a negative sample wraps round to the right value, and the shift
    // brings in zeros.
    uint8_t operator()(int32_t sample) const { return static_cast<uint8_t>((sample + offset_) >> down_ << up_); }

private:
    uint32_t offset_;
    int down_, up_;
};

// Writes one channel of the interleaved pixmap, repeating the samples of a reduced component.
void copy_component(kx_context *ctx, const kx_pixmap &pix, int channel, const Component &component, SampleScale scale)
{
    const uint32_t width = pix.w, height = pix.h, last_column = component.w - 1;
    const size_t n = pix.n;
    const Subsampling halvings{ctx, component, width, height};
    for (uint32_t y = 0; y < height; ++y) {
        const int32_t *from = component.data + size_t{std::min(y >> halvings.y, component.h - 1)} * component.w;
        uint8_t *to = row_of(pix, static_cast<int>(y)) + channel;
        // The limit matters where a halved side was rounded down: at width 101 and a component
        // width of 50, column 100 maps to 50, but the last sample is 49.
        for (uint32_t x = 0; x < width; ++x)
            to[x * n] = scale(from[std::min(x >> halvings.x, last_column)]);
    }
}

Ref<kx_pixmap> to_pixmap(kx_context *ctx, const opj_image_t &image, const ImageInfo &info)
{
    const auto components = components_of(image);
    const auto alpha = std::ranges::find_if(components, is_alpha);
    const bool indexed = kx_colorspace_is_indexed(ctx, info.colorspace.get());
    auto pix = info.new_pixmap(ctx, alpha != components.end());

    // Colours fill the channels in the order of the components, wherever alpha stands among them.
    // Afterwards channel is the one behind the last colour, where alpha goes.
    int channel = 0;
    for (const Component &component : components) {
        if (!is_alpha(component))
            copy_component(ctx, *pix, channel++, component, {components[0], indexed});
    }
    if (pix->alpha) {
        // Alpha is never an index, so it is brought to the full range even beside indices. Only
        // the first alpha component is used.
        copy_component(ctx, *pix, channel, *alpha, {components[0], false});
        // Indices are multiplied once they have become colours.
        if (!indexed)
            kx_premultiply_pixmap(ctx, pix.get());
    } else if (image.color_space == OPJ_CLRSPC_SYCC && pix->n == 3) {
        convert_ycc_to_rgb(*pix);
    }
    return pix;
}

// Being noreturn, it lets kx_load_jxr end without returning a value.
[[noreturn]] void refuse_jpeg_xr(kx_context *ctx)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "JPEG-XR codec is not available");
}

} // namespace
} // namespace kx::jpx

kx_pixmap *kx_load_jpx(kx_context *ctx, const unsigned char *data, size_t len, kx_colorspace *default_cs)
{
    const auto image = kx::jpx::decode(ctx, {data, len}, kx_colorspace_is_indexed(ctx, default_cs));
    // describe runs as an argument, so its checks are over before to_pixmap starts.
    return kx::jpx::to_pixmap(ctx, *image, kx::jpx::describe(ctx, *image, default_cs)).release();
}

void kx_load_jpx_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres, int *yres,
                      kx_colorspace **cs)
{
    // The library applies a file's palette and channel definitions only while it decodes.
    const auto image = kx::jpx::decode(ctx, {data, len}, false);
    // Without a given colour space, the one reported is the device space for the number of
    // colours.
    kx::jpx::describe(ctx, *image, nullptr).report(w, h, xres, yres, cs);
}

kx_pixmap *kx_load_jxr(kx_context *ctx, const unsigned char *, size_t)
{
    kx::jpx::refuse_jpeg_xr(ctx);
}

void kx_load_jxr_info(kx_context *ctx, const unsigned char *, size_t, int *, int *, int *, int *, kx_colorspace **)
{
    kx::jpx::refuse_jpeg_xr(ctx);
}
