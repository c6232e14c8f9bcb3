// Image XObjects and inline images (ISO 32000-1, 8.9).
#include "graphics/refs.h"
#include "kelvo/image_readers.h"
#include "kelvo/pdf/image.h"
#include "kelvo/pdf/resources.h"
#include "kelvo/pdf/stream.h"
#include "pdf/content/resources/store.h"
#include "pdf/file/objects.h"

#include <array>
#include <optional>

namespace {

constexpr int max_side = 65536;
constexpr int max_depth = 16;
constexpr int resolution = 96;

using DecodeArray = std::array<float, 2 * KX_MAX_COLORS>;
using ColorKey = std::array<int, 2 * KX_MAX_COLORS>;

/// An image dictionary and where it stands.
struct Source {
    pdf_document *doc;
    pdf_obj *dict;
    // Needed to resolve a colour space given by name; set only for inline images.
    pdf_obj *resources = nullptr;
    // Set only for an inline image, whose samples follow in the content stream; null means that
    // they are the stream of `dict` itself.
    kx_stream *inline_data = nullptr;
    bool is_mask = false; ///< Of another image.
};

// The checked numbers of an image: sides from 1 to max_side and a depth from 1 to max_depth, as
// read_layout throws for anything else.
struct Layout {
    int width;
    int height;
    int depth;
    bool is_stencil;
};

struct Masking {
    kx::Ref<kx_image> mask;
    std::optional<ColorKey> key; ///< Together with a mask, the matte colour.
};

// Declared ahead because loading is mutually recursive: an image loads its mask through the same
// entry point. The is_mask flag ends the recursion after one level.
kx::Ref<kx_image> pdf_load_image_object(kx_context *ctx, const Source &source);

Layout read_layout(kx_context *ctx, pdf_obj *dict)
{
    const int width = pdf_to_int(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(Width), PDF_NAME(W)));
    const int height = pdf_to_int(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(Height), PDF_NAME(H)));
    const int stated_depth = pdf_to_int(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(BitsPerComponent), PDF_NAME(BPC)));
    const bool is_stencil = pdf_to_bool(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(ImageMask), PDF_NAME(IM)));
    // A stencil has one bit for each pixel whatever the dictionary states. For other images a
    // depth of 0 is taken as 8.
    const int depth = is_stencil ? 1 : stated_depth == 0 ? 8 : stated_depth;

    if (width < 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "image width is zero (or less)");
    if (height < 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "image height is zero (or less)");
    if (depth < 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "image depth is zero (or less)");
    if (depth > max_depth)
        kx_throw(ctx, KX_ERROR_GENERIC, "image depth is too large: %d", depth);
    if (width > max_side)
        kx_throw(ctx, KX_ERROR_GENERIC, "image is too wide");
    if (height > max_side)
        kx_throw(ctx, KX_ERROR_GENERIC, "image is too high");
    return {width, height, depth, is_stencil};
}

// Gives an empty reference for a stencil, for a mask and for an image that names no space;
// load_compressed_image then counts one component. The space that a mask states is thus left
// unread.
kx::Ref<kx_colorspace> load_colorspace(kx_context *ctx, const Source &source, const Layout &layout)
{
    pdf_obj *entry = pdf_dict_geta(ctx, source.dict, PDF_NAME(ColorSpace), PDF_NAME(CS));
    if (!entry || layout.is_stencil || source.is_mask)
        return {};
    // A name may stand for an entry of the resources. One that is not found there is loaded as it
    // is, which covers the device spaces.
    pdf_obj *resource =
        pdf_is_name(ctx, entry) ? pdf::get(ctx, source.resources, PDF_NAME(ColorSpace), entry) : nullptr;
    return {ctx, pdf_load_colorspace(ctx, resource ? resource : entry)};
}

std::optional<DecodeArray> read_decode(kx_context *ctx, pdf_obj *dict, int components)
{
    pdf_obj *array = pdf_dict_geta(ctx, dict, PDF_NAME(Decode), PDF_NAME(D));
    if (!array)
        return std::nullopt;
    // Checked before the loop, since the fixed array has room for KX_MAX_COLORS pairs and for JPEG
    // 2000 the count comes from the image data.
    if (components > KX_MAX_COLORS)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many components for a decode array: %d", components);
    DecodeArray decode{};
    for (int i = 0; i < 2 * components; ++i)
        decode[i] = pdf_array_get_real(ctx, array, i);
    return decode;
}

// The ranges that hold when the dictionary has no Decode. Samples of an indexed space are palette
// positions, so at 4 bits they run from 0 to 15; other samples run from 0 to 1, and Lab has ranges
// of its own.
DecodeArray default_decode(kx_context *ctx, const kx_colorspace *colorspace, int depth)
{
    if (kx_colorspace_is_lab(ctx, colorspace) || kx_colorspace_is_lab_icc(ctx, colorspace))
        return {0, 100, -128, 127, -128, 127};
    const int highest = kx_colorspace_is_indexed(ctx, colorspace) ? (1 << depth) - 1 : 1;
    DecodeArray decode{};
    for (size_t i = 1; i < decode.size(); i += 2)
        decode[i] = static_cast<float>(highest);
    return decode;
}

// Reads a lower and an upper limit for each component. One entry that is not an integer discards
// the whole key, so the image is then shown without colour masking; the loop still goes on and
// warns of each bad entry.
std::optional<ColorKey> read_color_key(kx_context *ctx, pdf_obj *array, int components)
{
    ColorKey key{};
    bool is_valid = true;
    for (int i = 0; i < 2 * components; ++i) {
        pdf_obj *limit = pdf_array_get(ctx, array, i);
        if (!pdf_is_int(ctx, limit)) {
            kx_warn(ctx, "invalid value in color key mask");
            is_valid = false;
        }
        key[i] = pdf_to_int(ctx, limit);
    }
    return is_valid ? std::optional{key} : std::nullopt;
}

std::optional<ColorKey> read_matte(kx_context *ctx, pdf_obj *soft_mask, int components)
{
    pdf_obj *array = pdf_dict_get(ctx, soft_mask, PDF_NAME(Matte));
    if (!pdf_is_array(ctx, array))
        return std::nullopt;
    ColorKey matte{};
    for (int i = 0; i < components; ++i)
        matte[i] = kx::saturate<uint8_t>(pdf_array_get_real(ctx, array, i) * 255);
    return matte;
}

// Both kinds of mask are fetched in one lookup, with SMask as the first key. What comes back may
// be an array, a dictionary or nothing, and callers have to tell these apart.
pdf_obj *mask_entry(kx_context *ctx, const Source &source)
{
    return pdf_dict_geta(ctx, source.dict, PDF_NAME(SMask), PDF_NAME(Mask));
}

kx::Ref<kx_image> load_mask(kx_context *ctx, const Source &source, pdf_obj *mask)
{
    // Resources and inline data stay null, as a mask is a stream object of its own.
    return pdf_load_image_object(ctx, {.doc = source.doc, .dict = mask, .is_mask = true});
}

Masking load_masking(kx_context *ctx, const Source &source, int components)
{
    pdf_obj *entry = mask_entry(ctx, source);
    // An array is a range of colours to leave out, not an image, so there is no mask to load.
    if (pdf_is_array(ctx, entry))
        return {{}, read_color_key(ctx, entry, components)};
    if (!pdf_is_dict(ctx, entry))
        return {};

    // This test is what stops a mask from loading a mask in turn, which could go on forever if a
    // dictionary referred to itself.
    if (source.inline_data || source.is_mask) {
        kx_warn(ctx, source.is_mask ? "Ignoring recursive image soft mask" : "Ignoring invalid inline image soft mask");
        return {};
    }
    const auto matte = read_matte(ctx, entry, components);
    return {load_mask(ctx, source, entry), matte};
}

void read_inline_data(kx_context *ctx, const Source &source, kx_image *image)
{
    // Rows begin on whole bytes: 10 pixels of one component at 1 bit take 10 bits and so 2 bytes.
    // The total then bounds how much is read from the content stream.
    const int row_size = kx::divide_up(image->w * image->n * image->bpc, 8);
    const auto length = kx::checked_mul<int>(row_size, image->h);
    if (!length)
        kx_throw(ctx, KX_ERROR_GENERIC, "inline image is too large");
    pdf_load_compressed_inline_image(ctx, source.doc, source.dict, *length, source.inline_data,
                                     kx_colorspace_is_indexed(ctx, image->colorspace), image);
}

kx::Ref<kx_image> load_compressed_image(kx_context *ctx, const Source &source)
{
    const Layout layout = read_layout(ctx, source.dict);
    const bool interpolate = pdf_to_bool(ctx, pdf_dict_geta(ctx, source.dict, PDF_NAME(Interpolate), PDF_NAME(I)));
    const auto colorspace = load_colorspace(ctx, source, layout);
    const int components = colorspace ? kx_colorspace_n(ctx, colorspace.get()) : 1;
    // The component count has to be known by now, since it sets how many Decode entries, colour
    // key limits and matte values are read.
    const DecodeArray decode =
        read_decode(ctx, source.dict, components).value_or(default_decode(ctx, colorspace.get(), layout.depth));
    const auto [mask, key] = load_masking(ctx, source, components);

    // For an inline image the buffer is null at first. Its data is read once the image exists,
    // because the length is worked out from the image's own fields.
    kx_compressed_buffer *data =
        source.inline_data ? nullptr : pdf_load_compressed_stream(ctx, source.doc, pdf_to_num(ctx, source.dict));
    kx::Ref image{ctx,
                  kx_new_image_from_compressed_buffer(ctx, layout.width, layout.height, layout.depth, colorspace.get(),
                                                      resolution, resolution, interpolate, layout.is_stencil,
                                                      decode.data(), key ? key->data() : nullptr, data, mask.get())};
    image->invert_cmyk_dct = false; // In PDF that is what Decode is for.
    if (source.inline_data)
        read_inline_data(ctx, source, image.get());
    return image;
}

kx::Ref<kx_pixmap> pdf_decode_jpx_image(kx_context *ctx, pdf_obj *dict)
{
    const kx::Ref data{ctx, pdf_load_stream(ctx, dict)};
    pdf_obj *entry = pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace));
    // Without a ColorSpace entry the decoder is given null and has only the JPEG 2000 data to go
    // by.
    const kx::Ref colorspace{ctx, entry ? pdf_load_colorspace(ctx, entry) : nullptr};
    kx::Ref pixels{ctx, kx_load_jpx(ctx, data->data, data->len, colorspace.get())};
    // Decode is applied to the samples here, as the image is later made from finished pixels. For
    // an indexed space it is not read.
    if (!kx_colorspace_is_indexed(ctx, colorspace.get())) {
        if (const auto decode = read_decode(ctx, dict, pixels->n))
            kx_decode_tile(ctx, pixels.get(), decode->data());
    }
    return pixels;
}

// Reduces a decoded mask to one alpha channel. Anything with more than one component goes through
// gray first, so that the last step has a single value for each pixel to turn into alpha.
kx::Ref<kx_pixmap> as_coverage(kx_context *ctx, kx::Ref<kx_pixmap> pixels)
{
    if (pixels->n > 1) {
        pixels = {ctx, kx_convert_pixmap(ctx, pixels.get(), kx_device_gray(ctx), nullptr, nullptr,
                                         kx_default_color_params(ctx), false)};
    }
    return {ctx, kx_alpha_from_gray(ctx, pixels.get())};
}

/// JPEG 2000 data says for itself how large it is and how many components it has, so it is decoded at once.
kx::Ref<kx_image> pdf_load_jpx_image(kx_context *ctx, const Source &source)
{
    auto pixels = pdf_decode_jpx_image(ctx, source.dict);
    kx::Ref<kx_image> mask;
    // Only a dictionary counts here; a colour key array is passed over.
    if (pdf_obj *entry = mask_entry(ctx, source); pdf_is_dict(ctx, entry)) {
        if (source.is_mask)
            kx_warn(ctx, "Ignoring recursive JPX soft mask");
        else
            mask = load_mask(ctx, source, entry);
    }
    if (source.is_mask)
        pixels = as_coverage(ctx, std::move(pixels));
    return {ctx, kx_new_image_from_pixmap(ctx, pixels.get(), mask.get())};
}

kx::Ref<kx_image> pdf_load_image_object(kx_context *ctx, const Source &source)
{
    return pdf_is_jpx_image(ctx, source.dict) ? pdf_load_jpx_image(ctx, source) : load_compressed_image(ctx, source);
}

} // namespace

int pdf_is_jpx_image(kx_context *ctx, pdf_obj *dict)
{
    pdf_obj *filters = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    // Filter may be an array or a single name. The loop finds JPXDecode at any position of an
    // array, and the comparison after it handles the single name.
    for (pdf_obj *filter : pdf::items(ctx, filters)) {
        if (pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode)))
            return true;
    }
    return pdf_name_eq(ctx, filters, PDF_NAME(JPXDecode));
}

// Images are kept in the store under their dictionary, so a second request for the same one is
// answered without loading. The caller gets a reference of its own to release. Masks are loaded
// inside and not stored separately by this function.
kx_image *pdf_load_image(kx_context *ctx, pdf_document *doc, pdf_obj *dict)
{
    if (auto stored = pdf::find_stored<kx_image>(ctx, kx_drop_image_imp, dict))
        return stored.release();
    auto image = pdf_load_image_object(ctx, {.doc = doc, .dict = dict});
    pdf::store(ctx, dict, image.get(), kx_image_size(ctx, image.get()));
    return image.release();
}

kx_image *pdf_load_inline_image(kx_context *ctx, pdf_document *doc, pdf_obj *resources, pdf_obj *dict,
                                kx_stream *content)
{
    // An inline image that gives a key both abbreviated and in full means the abbreviation, its own form.
    const std::pair<pdf_obj *, pdf_obj *> keys[] = {
        {PDF_NAME(W), PDF_NAME(Width)},
        {PDF_NAME(H), PDF_NAME(Height)},
        {PDF_NAME(BPC), PDF_NAME(BitsPerComponent)},
        {PDF_NAME(IM), PDF_NAME(ImageMask)},
        {PDF_NAME(CS), PDF_NAME(ColorSpace)},
        {PDF_NAME(D), PDF_NAME(Decode)},
        {PDF_NAME(I), PDF_NAME(Interpolate)},
        {PDF_NAME(F), PDF_NAME(Filter)},
        {PDF_NAME(DP), PDF_NAME(DecodeParms)},
    };
    // Made at the first key that is given twice, so that the caller's dictionary stays unchanged
    // and the usual case copies nothing. With W 10 and Width 20 the copy has Width 10.
    pdf::Obj own;
    for (const auto &[abbreviation, full] : keys) {
        pdf_obj *value = pdf_dict_get(ctx, dict, abbreviation);
        if (!value || !pdf_dict_get(ctx, dict, full))
            continue;
        if (!own)
            own = {ctx, pdf_copy_dict(ctx, dict)};
        pdf_dict_put(ctx, own.get(), full, value);
    }
    // The copy has to live until loading is done, which `own` sees to. Inline images do not go
    // through the store.
    return pdf_load_image_object(ctx, {doc, own ? own.get() : dict, resources, content}).release();
}
