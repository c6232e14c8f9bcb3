// Adding images to a document.
#include "graphics/image/image.h"
#include "graphics/pixel.h"
#include "graphics/refs.h"
#include "kelvo/pdf/image.h"
#include "kelvo/pdf/resources.h"
#include "pdf/content/resources/tables.h"
#include "pdf/file/objects.h"
#include "runtime/buffer.h"
#include "runtime/error.h"

#include <cmath>

namespace {

/// Null for data that PDF has no filter for.
pdf_obj *filter_for(kx_image_type type)
{
    switch (type) {
    case KX_IMAGE_TYPE_FAX:
        return PDF_NAME(CCITTFaxDecode);
    case KX_IMAGE_TYPE_FLATE:
        return PDF_NAME(FlateDecode);
    case KX_IMAGE_TYPE_LZW:
        return PDF_NAME(LZWDecode);
    case KX_IMAGE_TYPE_RLD:
        return PDF_NAME(RunLengthDecode);
    case KX_IMAGE_TYPE_JPEG:
        return PDF_NAME(DCTDecode);
    case KX_IMAGE_TYPE_JPX:
        return PDF_NAME(JPXDecode);
    // ImageWriter takes null as a sign that the data cannot be passed through and writes decoded
    // samples instead.
    default:
        return nullptr;
    }
}

/// Fills a DecodeParms dictionary.
void describe_filter(kx_context *ctx, pdf_obj *dict, const kx_compression_params &params)
{
    // A 0 is left out, so that a reader falls back on the default that PDF gives the key.
    const auto number = [&](pdf_obj *key, int value) {
        if (value != 0)
            pdf_dict_put_int(ctx, dict, key, value);
    };
    // Used for keys whose default in PDF is false, so only true has to be written.
    const auto flag = [&](pdf_obj *key, int value) {
        if (value)
            pdf_dict_put_bool(ctx, dict, key, true);
    };
    // Generic because the Flate and LZW parameters are different types with the same field names.
    const auto prediction = [&](const auto &filter) {
        number(PDF_NAME(Columns), filter.columns);
        number(PDF_NAME(Colors), filter.colors);
        number(PDF_NAME(Predictor), filter.predictor);
        number(PDF_NAME(BitsPerComponent), filter.bpc);
    };

    if (params.type == KX_IMAGE_TYPE_FAX) {
        number(PDF_NAME(Columns), params.u.fax.columns);
        number(PDF_NAME(Rows), params.u.fax.rows);
        number(PDF_NAME(K), params.u.fax.k);
        flag(PDF_NAME(EndOfLine), params.u.fax.end_of_line);
        flag(PDF_NAME(EncodedByteAlign), params.u.fax.encoded_byte_align);
        // Written even when false, because its default in PDF is true and leaving it out would
        // change the meaning.
        pdf_dict_put_bool(ctx, dict, PDF_NAME(EndOfBlock), params.u.fax.end_of_block);
        flag(PDF_NAME(BlackIs1), params.u.fax.black_is_1);
        number(PDF_NAME(DamagedRowsBeforeError), params.u.fax.damaged_rows_before_error);
    } else if (params.type == KX_IMAGE_TYPE_FLATE) {
        prediction(params.u.flate);
    } else if (params.type == KX_IMAGE_TYPE_LZW) {
        prediction(params.u.lzw);
        // The default in PDF is 1, so a 0 has to be stated or the code lengths would be misread.
        pdf_dict_put_int(ctx, dict, PDF_NAME(EarlyChange), params.u.lzw.early_change);
    } else if (params.type == KX_IMAGE_TYPE_JPEG && params.u.jpeg.color_transform != -1) {
        pdf_dict_put_int(ctx, dict, PDF_NAME(ColorTransform), params.u.jpeg.color_transform);
    }
}

/// Null for a space that is none of the three.
pdf_obj *device_space_name(kx_context *ctx, const kx_colorspace *colorspace)
{
    // No colour space counts as gray, which suits pixels that have only alpha.
    if (!colorspace || kx_colorspace_is_gray(ctx, colorspace))
        return PDF_NAME(DeviceGray);
    if (kx_colorspace_is_rgb(ctx, colorspace))
        return PDF_NAME(DeviceRGB);
    return kx_colorspace_is_cmyk(ctx, colorspace) ? PDF_NAME(DeviceCMYK) : nullptr;
}

/// A space that is defined by a profile of its own, which PDF can carry as it is.
bool has_own_profile(kx_context *ctx, const kx_colorspace *colorspace)
{
    if (!colorspace || kx_colorspace_is_device(ctx, colorspace) || !kx_icc_data_from_icc_colorspace(ctx, colorspace))
        return false;
    // Limited to the kinds that have a device space, since profile_stream names one as the
    // Alternate of the profile.
    const kx_colorspace_kind kind = kx_colorspace_type(ctx, colorspace);
    return kind == KX_COLORSPACE_GRAY || kind == KX_COLORSPACE_RGB || kind == KX_COLORSPACE_CMYK;
}

/// Whether samples in this space can be written without converting them.
bool is_writable(kx_context *ctx, const kx_colorspace *colorspace)
{
    // PDF does not allow an indexed space as the base of another, so the base must be writable and
    // not indexed itself. This also lets space_object recurse only one level.
    if (kx_colorspace_is_indexed(ctx, colorspace))
        return is_writable(ctx, kx_colorspace_base(ctx, colorspace)) &&
               !kx_colorspace_is_indexed(ctx, kx_colorspace_base(ctx, colorspace));
    if (has_own_profile(ctx, colorspace))
        return true;
    // Reached by spaces without a usable profile. A calibrated space is turned down even if its
    // kind matches, because writing it as a device space would lose its calibration.
    return device_space_name(ctx, colorspace) && !kx_colorspace_is_cal(ctx, colorspace) &&
           (!colorspace || kx_colorspace_is_device(ctx, colorspace));
}

/// The device space that the colours of a space that cannot be written are converted to: that of its kind, or of
/// its base or alternate space; RGB for Lab and whatever else has neither.
kx_colorspace *device_space_for(kx_context *ctx, const kx_colorspace *colorspace)
{
    switch (kx_colorspace_type(ctx, colorspace)) {
    case KX_COLORSPACE_GRAY:
        return kx_device_gray(ctx);
    case KX_COLORSPACE_CMYK:
        return kx_device_cmyk(ctx);
    case KX_COLORSPACE_INDEXED:
    case KX_COLORSPACE_SEPARATION:
        // Followed until a kind is settled: an indexed space over a separation whose alternate is
        // CMYK ends at CMYK.
        if (const kx_colorspace *base = kx_colorspace_base(ctx, colorspace))
            return device_space_for(ctx, base);
        return kx_device_rgb(ctx);
    default:
        return kx_device_rgb(ctx);
    }
}

/// One bit for each pixel, 0 where it is at least half covered.
kx::Ref<kx_buffer> pack_stencil(kx_context *ctx, const kx_pixmap &pixels)
{
    constexpr int half_covered = 128;
    // Alpha is the last component of a pixel. Without alpha the first component serves as the
    // coverage.
    const int coverage = pixels.alpha ? pixels.n - 1 : 0;
    kx::Ref data{ctx, kx_new_buffer(ctx, kx::size_product(ctx, kx::divide_up(pixels.w, 8), pixels.h))};
    for (int y = 0; y < pixels.h; ++y) {
        const uint8_t *pixel = kx::row_of(pixels, y);
        // A coverage of 200 gives 0, which paints, and one of 100 gives 1, which does not.
        for (int x = 0; x < pixels.w; ++x, pixel += pixels.n)
            kx_append_bits(ctx, data.get(), pixel[coverage] < half_covered, 1);
        // Each row has to start on a new byte: 10 pixels take 2 bytes, the last 6 bits being
        // padding. This matches the size reserved above.
        kx_append_bits_pad(ctx, data.get());
    }
    return data;
}

/// The process colours of each pixel, or its alpha if that is all it has. Colours come out of their alpha.
kx::Ref<kx_buffer> pack_colors(kx_context *ctx, const kx_pixmap &pixels)
{
    // Pixels that have only alpha count no colorants, and the minimum of 1 makes that alpha the
    // channel to write. In that case colors equals n, so nothing is divided by alpha.
    const int colors = std::max(kx::colorants_of(pixels), 1);
    const bool is_premultiplied = pixels.alpha && colors < pixels.n;
    const size_t size = kx::size_product(ctx, pixels.w, colors, pixels.h);
    kx::Ref data{ctx, kx_new_buffer(ctx, size)};
    uint8_t *out = kx::extend(ctx, data.get(), size).data();
    for (int y = 0; y < pixels.h; ++y) {
        const uint8_t *pixel = kx::row_of(pixels, y);
        // With nothing to drop from the pixels a row can be copied whole. Going row by row leaves
        // out any bytes between rows, which the PDF data must not contain.
        if (colors == pixels.n) {
            out = std::copy_n(pixel, kx::row_bytes(pixels), out);
            continue;
        }
        for (int x = 0; x < pixels.w; ++x, pixel += pixels.n) {
            const uint8_t alpha = pixel[pixels.n - 1];
            // PDF expects colours that are not multiplied by the soft mask: a stored 64 at alpha
            // 128 goes out as about 128. The alpha itself is written by pack_alpha.
            for (int k = 0; k < colors; ++k)
                *out++ = is_premultiplied ? kx::unpremultiply(pixel[k], alpha) : pixel[k];
        }
    }
    return data;
}

/// The alpha of each pixel, or null when every pixel is opaque.
kx::Ref<kx_buffer> pack_alpha(kx_context *ctx, const kx_pixmap &pixels)
{
    // With a single component the alpha has already been written as the samples by pack_colors, so
    // it must not become a soft mask as well.
    if (!pixels.alpha || pixels.n < 2)
        return {};
    const size_t size = kx::size_product(ctx, pixels.w, pixels.h);
    kx::Ref data{ctx, kx_new_buffer(ctx, size)};
    uint8_t *out = kx::extend(ctx, data.get(), size).data();
    bool is_opaque = true;
    for (int y = 0; y < pixels.h; ++y) {
        const uint8_t *pixel = kx::row_of(pixels, y);
        for (int x = 0; x < pixels.w; ++x, pixel += pixels.n) {
            *out++ = pixel[pixels.n - 1];
            is_opaque &= pixel[pixels.n - 1] == 255;
        }
    }
    // Opacity is known only after the last pixel, so the buffer is filled first and dropped here.
    // The image is then written without a soft mask.
    if (is_opaque)
        return {};
    return data;
}

// Writes one image as an XObject stream. The methods gather entries in a shared dictionary while
// they prepare the data, and add() joins the two at the end. Data that is already compressed in a
// form PDF knows is passed through where possible; otherwise the image is decoded and its samples
// are written. Each writer is meant for a single add().
class ImageWriter {
public:
    ImageWriter(kx_context *ctx, pdf_document *doc, kx_image *image, bool as_stencil)
        : ctx_{ctx}, doc_{doc}, image_{image}, as_stencil_{as_stencil}, dict_{ctx, pdf_new_dict(ctx, doc, 8)}
    {
    }

    // Describing the data comes first because it decides which entries the dictionary needs, and
    // the dictionary must be complete when the stream is added.
    pdf::Obj add()
    {
        put(PDF_NAME(Type), PDF_NAME(XObject));
        put(PDF_NAME(Subtype), PDF_NAME(Image));
        if (image_->interpolate)
            pdf_dict_put_bool(ctx_, dict_.get(), PDF_NAME(Interpolate), true);
        const kx_compressed_buffer *compressed = kx_compressed_image_buffer(ctx_, image_);
        const auto data = is_usable(compressed) ? describe_compressed(*compressed) : describe_pixels();
        // An image's own mask wins over alpha or a colour key: both describe functions leave those
        // out when there is a mask, so SMask is set once at most.
        if (image_->mask) {
            // Masks can have masks, and each level comes back here through pdf_add_image; the
            // guard bounds that nesting.
            const kx::DepthGuard guard{ctx_, "image masks"};
            pdf_dict_put_drop(ctx_, dict_.get(), PDF_NAME(SMask), pdf_add_image(ctx_, doc_, image_->mask, false));
        }
        return {ctx_, pdf_add_stream(ctx_, doc_, data.get(), dict_.get(), true)};
    }

private:
    /// Only a stencil's data has the bits of a stencil, only decoding takes a matte out of the colours, and samples
    /// of a space that PDF cannot name here have to be converted.
    bool is_usable(const kx_compressed_buffer *compressed) const
    {
        return compressed && filter_for(compressed->params.type) && (image_->imagemask || !as_stencil_) &&
               !kx::has_matte(*image_) && (as_stencil_ || is_writable(ctx_, image_->colorspace));
    }

    // Describes the data as it is stored, so size, depth and space come from the image and not
    // from decoded pixels. What decoding would have applied, the decode array and the colour key,
    // has to be written as entries instead.
    kx::Ref<kx_buffer> describe_compressed(const kx_compressed_buffer &compressed)
    {
        put(PDF_NAME(Filter), filter_for(compressed.params.type));
        const pdf::Obj parameters{ctx_, pdf_new_dict(ctx_, doc_, 4)};
        describe_filter(ctx_, parameters.get(), compressed.params);
        // If every parameter has its default the dictionary is empty and can be left out.
        if (pdf_dict_len(ctx_, parameters.get()) > 0)
            put(PDF_NAME(DecodeParms), parameters.get());
        describe_samples(image_->w, image_->h, image_->bpc, image_->colorspace);
        put_decode(compressed.params);
        if (image_->color_key_set && !image_->mask && !as_stencil_)
            put_color_key();
        return kx::share(ctx_, compressed.buffer);
    }

    /// Decoded samples have their decode array and colour key applied already; the key has become their alpha.
    kx::Ref<kx_buffer> describe_pixels()
    {
        kx::Ref pixels{ctx_, kx_get_pixmap_from_image(ctx_, image_, nullptr, nullptr, nullptr, nullptr)};
        // A stencil needs no colour space, so this comes before any conversion.
        if (as_stencil_) {
            describe_samples(pixels->w, pixels->h, 1, nullptr);
            return pack_stencil(ctx_, *pixels);
        }
        // Has to precede describe_samples, so that ColorSpace names the space the samples are in
        // after conversion.
        if (!is_writable(ctx_, pixels->colorspace))
            pixels = {ctx_, kx_convert_pixmap(ctx_, pixels.get(), device_space_for(ctx_, pixels->colorspace), nullptr,
                                              nullptr, kx_default_color_params(ctx_), 1)};
        // The size is taken from the pixels, which need not match the image's own fields, because
        // Width and Height must fit the data that is written.
        describe_samples(pixels->w, pixels->h, 8, pixels->colorspace);
        if (!image_->mask)
            put_alpha(*pixels);
        return pack_colors(ctx_, *pixels);
    }

    /// PDF images keep their alpha apart, as a soft mask.
    void put_alpha(const kx_pixmap &pixels)
    {
        // Null means that there is nothing to mask, and the image stays without an SMask entry.
        const kx::Ref alpha = pack_alpha(ctx_, pixels);
        if (!alpha)
            return;
        const pdf::Obj mask{ctx_, pdf_new_dict(ctx_, doc_, 6)};
        pdf_dict_put(ctx_, mask.get(), PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx_, mask.get(), PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx_, mask.get(), PDF_NAME(Width), pixels.w);
        pdf_dict_put_int(ctx_, mask.get(), PDF_NAME(Height), pixels.h);
        pdf_dict_put_int(ctx_, mask.get(), PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(ctx_, mask.get(), PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
        pdf_dict_put_drop(ctx_, dict_.get(), PDF_NAME(SMask),
                          pdf_add_stream(ctx_, doc_, alpha.get(), mask.get(), true));
    }

    void describe_samples(int width, int height, int depth, const kx_colorspace *colorspace)
    {
        pdf_dict_put_int(ctx_, dict_.get(), PDF_NAME(Width), width);
        pdf_dict_put_int(ctx_, dict_.get(), PDF_NAME(Height), height);
        // A stencil has no ColorSpace in PDF and its depth is 1 by definition, so neither is
        // written and the depth passed in is ignored.
        if (as_stencil_) {
            pdf_dict_put_bool(ctx_, dict_.get(), PDF_NAME(ImageMask), true);
            return;
        }
        pdf_dict_put_int(ctx_, dict_.get(), PDF_NAME(BitsPerComponent), depth);
        pdf_dict_put_drop(ctx_, dict_.get(), PDF_NAME(ColorSpace), space_object(colorspace));
    }

    /// A new reference to what names a space that is_writable accepts.
    pdf_obj *space_object(const kx_colorspace *colorspace)
    {
        // Indexed spaces go first because they are described through their base, which comes back
        // to this method.
        if (kx_colorspace_is_indexed(ctx_, colorspace))
            return indexed_space(colorspace);
        if (!has_own_profile(ctx_, colorspace))
            return device_space_name(ctx_, colorspace);
        pdf::Obj array{ctx_, pdf_new_array(ctx_, doc_, 2)};
        pdf_array_push(ctx_, array.get(), PDF_NAME(ICCBased));
        pdf_array_push_drop(ctx_, array.get(), profile_stream(colorspace));
        return array.release();
    }

    /// Images of one profile share its stream.
    pdf_obj *profile_stream(const kx_colorspace *colorspace)
    {
        // The digest is filled in by the search and used again by the insertion, so the two calls
        // have to stay in this order and on the same profile.
        kx_buffer *profile = kx_icc_data_from_icc_colorspace(ctx_, colorspace);
        unsigned char digest[16];
        if (pdf_obj *earlier = pdf::find_profile_resource(ctx_, doc_, profile, digest))
            return earlier;
        const pdf::Obj dict{ctx_, pdf_new_dict(ctx_, doc_, 2)};
        // N must equal the number of components in the profile, as PDF readers rely on it to split
        // the samples.
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(N), kx_colorspace_n(ctx_, colorspace));
        pdf_dict_put(ctx_, dict.get(), PDF_NAME(Alternate), device_space_name(ctx_, colorspace));
        const pdf::Obj stream{ctx_, pdf_add_stream(ctx_, doc_, profile, dict.get(), false)};
        return pdf::insert_profile_resource(ctx_, doc_, digest, stream.get());
    }

    pdf_obj *indexed_space(const kx_colorspace *colorspace)
    {
        const kx_colorspace *base = kx_colorspace_base(ctx_, colorspace);
        int highest = 0;
        const unsigned char *palette = kx_indexed_colorspace_palette(ctx_, colorspace, &highest);

        pdf::Obj array{ctx_, pdf_new_array(ctx_, doc_, 4)};
        pdf_array_push(ctx_, array.get(), PDF_NAME(Indexed));
        pdf_array_push_drop(ctx_, array.get(), space_object(base));
        pdf_array_push_int(ctx_, array.get(), highest);
        // The palette has an entry for each index from 0 to highest, so a highest of 255 over an
        // RGB base takes 256 * 3 = 768 bytes. The length must be passed because the bytes may
        // include zeros.
        pdf_array_push_string(ctx_, array.get(), reinterpret_cast<const char *>(palette),
                              kx::size_product(ctx_, highest + 1, kx_colorspace_n(ctx_, base)));
        return array.release();
    }

    // Writes a lower and an upper limit for each component, compared by readers with the samples
    // before Decode. That is why it goes only with data that is passed through undecoded.
    void put_color_key()
    {
        const pdf::Obj key{ctx_, pdf_new_array(ctx_, doc_, 2 * image_->n)};
        for (int i = 0; i < 2 * image_->n; ++i)
            pdf_array_push_int(ctx_, key.get(), image_->colorkey[i]);
        put(PDF_NAME(Mask), key.get());
    }

    // Writes the decode array that makes passed-through samples mean the same in PDF as they do in
    // the image. An inverted image has each value taken from 1, so 0 1 becomes 1 0.
    void put_decode(const kx_compression_params &params)
    {
        // As gray, the zeros that paint a stencil have to become white.
        const bool inverted = (image_->imagemask && !as_stencil_) || kx::is_stored_inverted(ctx_, *image_, params);
        // The upper end of PDF's default for the space: 1, or the highest palette position for an
        // indexed one, such as 15 at 4 bits.
        const float highest =
            kx_colorspace_is_indexed(ctx_, image_->colorspace) ? std::ldexp(1.0f, image_->bpc) - 1 : 1;
        const pdf::Obj decode{ctx_, pdf_new_array(ctx_, doc_, 2 * image_->n)};
        bool is_default = true;
        for (int i = 0; i < 2 * image_->n; ++i) {
            const float value = inverted ? 1 - image_->decode[i] : image_->decode[i];
            // Compared after inversion, so a stored 1 0 that is inverted to 0 1 counts as the
            // default and is left out.
            is_default &= value == (i % 2 == 0 ? 0 : highest);
            pdf_array_push_real(ctx_, decode.get(), value);
        }
        if (!is_default)
            put(PDF_NAME(Decode), decode.get());
    }

    void put(pdf_obj *key, pdf_obj *value) { pdf_dict_put(ctx_, dict_.get(), key, value); }

    kx_context *ctx_;
    pdf_document *doc_;
    kx_image *image_;
    bool as_stencil_;
    // Filled step by step by the methods above and handed to the stream in add().
    pdf::Obj dict_;
};

} // namespace

// Gives a new reference to the XObject for an image and reuses an earlier one with the same
// content if it was written in the same form, stencil or picture.
pdf_obj *pdf_add_image(kx_context *ctx, pdf_document *doc, kx_image *image, int as_mask)
{
    const bool as_stencil = as_mask != 0;
    unsigned char digest[16];
    // The search also works out the digest, under which a new image is entered below.
    pdf::Obj equal{ctx, pdf_find_image_resource(ctx, doc, image, digest)};
    // The same pixels mean different things as a stencil and as a picture; the table holds the one that came first.
    if (equal && pdf::bool_or(ctx, equal.get(), PDF_NAME(ImageMask), false) == as_stencil)
        return equal.release();

    pdf::Obj added = ImageWriter{ctx, doc, image, as_stencil}.add();
    // If the table already holds the other form, that entry stays and the new object is returned
    // without being entered.
    return equal ? added.release() : pdf_insert_image_resource(ctx, doc, digest, added.get());
}
