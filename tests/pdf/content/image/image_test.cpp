/*
 * Loads images from dictionaries and small sample strings, and compares the pixels they decode to
 * as hex. The fixture collects streams in one builder and reopens the document for each image
 * loaded from it. Inline images are instead read from a content buffer, and their dictionaries
 * parsed separately. The later tests add a loaded image to an empty target document, check the
 * written entries, and load it back to see that it still draws the same. The sample table serves
 * both the decoding and the adding tests.
 */
#include "graphics/pixel.h"
#include "graphics/refs.h"
#include "helpers/files.h"
#include "helpers/pdf_builder.h"
#include "jbig2/encoder.h"

namespace kx::test {
namespace {

/// An image two pixels wide and one high, with its samples as they are and as they decode.
struct Sample {
    // Dictionary entries without the size, which load() puts in front.
    std::string entries;
    // Hex digits for load(), where spaces may separate pixels. The inline image test puts the
    // plain bytes here instead.
    std::string data;
    // What pixels_of() should return, in lower-case hex. load() does not look at it, so some
    // callers leave it empty.
    std::string pixels;
};

// In the second sample the 4-bit values 0 and f are inverted by the decode array to ff and 00. In
// the third, 10 holds the indices 1 and 0, so the second palette colour comes first. The stencil
// byte 40 starts with the bits 0 and 1, which give ff and 00, in spite of the depth and colour
// space that a mask must ignore.
const Sample samples[] = {
    {"/ColorSpace/DeviceRGB", "010203 040506", "010203040506"},
    {"/CS/DeviceGray/BPC 4/D[1 0]", "0f", "ff00"},
    {"/ColorSpace[/Indexed/DeviceRGB 1<010203040506>]/BitsPerComponent 4", "10", "040506010203"},
    {"/ImageMask true/BitsPerComponent 8/ColorSpace/DeviceRGB", "40", "ff00"},
    {"/ImageMask true/Decode[1 0]", "40", "00ff"},
    {"/ColorSpace/DeviceGray/SMask 3 0 R", "ffa0", "ffa0"},
};

class PdfImageTest : public PdfTest {
protected:
    // This has to be the first stream added, because the last sample refers to it as object 3. Its
    // decode array turns ff00 into the mask pixels 00ff.
    PdfImageTest() { file.add_stream("/Width 2/Height 1/ColorSpace/DeviceGray/Decode[1 0]", from_hex("ff00")); }

    Ref<kx_image> load(const std::string &entries, std::string_view data)
    {
        // Streams pile up in the builder, and an open document does not see later ones, so the
        // file is opened anew on each call.
        const int num = file.add_stream(entries, data);
        doc = open(file);
        return own(pdf_load_image(ctx, doc.get(), parse(ref(num), doc.get()).get()));
    }

    /// With `encoded`, behind a filter that the image keeps.
    Ref<kx_image> load(const Sample &sample, bool encoded = false)
    {
        const std::string data = from_hex(sample.data);
        const std::string entries = "/Width 2/Height 1" + sample.entries;
        // A run-length packet starts with its byte count less one, and 80 ends the data: ff a0
        // becomes 01 ff a0 80. This form needs between 1 and 128 bytes.
        return encoded ? load(entries + "/Filter/RunLengthDecode", char(data.size() - 1) + data + '\x80')
                       : load(entries, data);
    }

    // Reads the first row only, which is the whole image for the samples here, as they are one
    // pixel high.
    std::string pixels_of(kx_image *image)
    {
        const auto pixmap = own(kx_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr));
        return to_hex(as_text({pixmap->samples, row_bytes(*pixmap)}));
    }

    PdfBuilder file;
    // The document of the latest load(), or the one a test opened itself.
    Ref<pdf_document> doc;
};

TEST_F(PdfImageTest, DecodesSamplesAndMasks)
{
    for (const Sample &sample : samples) {
        const auto image = load(sample);
        EXPECT_EQ(pixels_of(image.get()), sample.pixels) << sample.entries;
        // Only the last sample ends in a reference, so it alone must have a mask.
        EXPECT_EQ(image->mask ? pixels_of(image->mask) : "", sample.entries.ends_with(" R") ? "00ff" : "");
    }
    const int matte = file.add_stream("/Width 2/Height 1/Matte[0]", from_hex("ff80"));
    // Gray and alpha alternate in these results. The colours were blended with a matte of 0, and
    // undoing that divides by the mask: 40 over ff stays 40, while 40 over 80 becomes 7f.
    EXPECT_EQ(pixels_of(load({"/ColorSpace/DeviceGray/SMask " + ref(matte), "4040", ""}).get()), "40ff7fff");
    // The value 06 lies in the key range 5 to 6, so its pixel is cleared to 0000, while 07 stays
    // and is opaque.
    EXPECT_EQ(pixels_of(load({"/ColorSpace/DeviceGray/Mask[5 6]", "0607", ""}).get()), "000007ff");
    // A range with a name in it is reported and dropped. The image still loads, without an alpha
    // channel, although 05 would have matched.
    EXPECT_THAT(messages_of([&] {
                    EXPECT_EQ(pixels_of(load({"/ColorSpace/DeviceGray/Mask[5/Six]", "0507", ""}).get()), "0507");
                }),
                HasSubstr("invalid value in color key mask"));
    // The next number is the one load() will give to this very image, which makes it its own soft
    // mask. Nothing may be added to the builder in between.
    const std::string own_mask = "/ColorSpace/DeviceGray/SMask " + ref(file.next_number());
    EXPECT_THAT(messages_of([&] { load({own_mask, "0000", ""}).reset(); }), HasSubstr("recursive image soft mask"));
}

TEST_F(PdfImageTest, RefusesImpossibleSizes)
{
    // A missing width counts as zero. The sizes of 65537 are one more than 2 to the 16th, and the
    // stream is empty since the entries alone must cause the refusal.
    const std::pair<const char *, const char *> cases[] = {
        {"/H 1", "image width is zero (or less)"},
        {"/W 1/H -1", "image height is zero (or less)"},
        {"/W 1/H 1/BPC -1", "image depth is zero (or less)"},
        {"/W 1/H 1/BPC 32", "image depth is too large: 32"},
        {"/W 65537/H 1", "image is too wide"},
        {"/W 1/H 65537", "image is too high"},
    };
    for (const auto &broken : cases)
        EXPECT_EQ(error_of([&] { load(broken.first, "").reset(); }), broken.second);
}

TEST_F(PdfImageTest, AJbig2PageLargerThanItsImageIsCutToIt)
{
    const Picture picture = Picture::of(16, 4, [](int x, int y) { return (x + 2 * y) % 3 == 0; });
    const auto image = load("/Width 7/Height 2/BitsPerComponent 1/ColorSpace/DeviceGray/Filter/JBIG2Decode",
                            page_segment(16, 4) + generic_segment(1, picture));
    const auto pixmap = own(kx_get_pixmap_from_image(ctx, image.get(), nullptr, nullptr, nullptr, nullptr));
    std::string pixels, expected;
    // Rows are fetched by the stride, which may be more than the 7 bytes compared. Set bits are
    // black: row 0 is black at x 0, 3 and 6, row 1 at 1 and 4.
    for (int y = 0; y < 2; ++y) {
        pixels += as_text({pixmap->samples + y * pixmap->stride, 7});
        for (int x = 0; x < 7; ++x)
            expected += picture.at(x, y) ? '\0' : '\xFF';
    }
    EXPECT_EQ(to_hex(pixels), to_hex(expected));
}

TEST_F(PdfImageTest, InlineImageReadsJustItsData)
{
    doc = open(file);
    const auto resources = parse("<</ColorSpace<</Mine/DeviceRGB>>>>", doc.get());
    // One RGB pixel takes three bytes. The reader must stop right after them, at offset 3, so that
    // whoever parses the content next finds EI.
    const auto content = own(kx_open_buffer(ctx, buffer_of("abcEI").get()));
    const auto load_inline = [&](const char *dict) {
        return own(pdf_load_inline_image(ctx, doc.get(), resources.get(), parse(dict, doc.get()).get(), content.get()));
    };
    EXPECT_EQ(pixels_of(load_inline("<</W 1/H 1/CS/Mine>>").get()), "616263");
    EXPECT_EQ(kx_tell(ctx, content.get()), 3);
    // The message concerns the whole image and not one side: 65536 times 65536 is 2 to the 32nd,
    // more than a 32-bit int can hold.
    EXPECT_EQ(error_of([&] { load_inline("<</W 65536/H 65536>>").reset(); }), "inline image is too large");
}

TEST_F(PdfImageTest, AnInlineImageThatGivesAKeyTwiceMeansItsAbbreviation)
{
    doc = open(file);
    // Each full key contradicts its abbreviation, so obeying it would change the result. In the
    // last case even a null DP counts as given, and the predictor in DecodeParms must not be
    // applied.
    const Sample cases[] = {
        {"/W 2/Width 1/H 1/Height 2/CS/G/BPC 8", "ab", "6162"},
        {"/W 2/H 1/BPC 8/BitsPerComponent 4/CS/G/ColorSpace/RGB", "ab", "6162"},
        {"/W 2/H 1/CS/G/D[0 1]/Decode[1 0]", "ab", "6162"},
        {"/W 2/H 1/CS/G/F/AHx/Filter/A85/DP null/DecodeParms<</Predictor 2/Columns 2>>", "6162>", "6162"},
    };
    for (const auto &[entries, data, pixels] : cases) {
        const auto content = own(kx_open_buffer(ctx, buffer_of(data + "EI").get()));
        const auto dict = parse("<<" + entries + ">>", doc.get());
        const auto image = own(pdf_load_inline_image(ctx, doc.get(), nullptr, dict.get(), content.get()));
        EXPECT_EQ(pixels_of(image.get()), pixels) << entries;
        // The dictionary belongs to the caller, so settling the duplicates must not alter it.
        EXPECT_EQ(print(dict.get()), "<<" + entries + ">>");
    }
}

TEST_F(PdfImageTest, AddedImagesLoadWithTheSamePixels)
{
    for (const Sample &sample : samples) {
        for (const bool encoded : {false, true}) {
            const auto image = load(sample, encoded);
            const auto target = open(PdfBuilder{});
            const auto add = [&](bool as_mask) { return own(pdf_add_image(ctx, target.get(), image.get(), as_mask)); };
            const auto added = add(false);
            const auto copy = own(pdf_load_image(ctx, target.get(), added.get()));
            EXPECT_EQ(pixels_of(copy.get()), sample.pixels) << sample.entries << encoded;
            // Adding the same image again must return the object already written.
            EXPECT_EQ(pdf_to_num(ctx, add(false).get()), pdf_to_num(ctx, added.get()));
            // Data that came behind a filter is passed on with it, and plain samples are written
            // without one.
            EXPECT_EQ(pdf_dict_get(ctx, added.get(), PDF_NAME(Filter)) != nullptr, encoded);
            if (image->mask) {
                EXPECT_EQ(pixels_of(copy->mask), pixels_of(image->mask));
            } else if (sample.pixels.size() == 4) {
                // Four hex digits mean two single-byte pixels, so RGB samples are left out. The
                // remaining ones hold just 00 and ff, which a one-bit stencil can reproduce.
                const auto stencil = own(pdf_load_image(ctx, target.get(), add(true).get()));
                EXPECT_TRUE(stencil->imagemask);
                EXPECT_EQ(pixels_of(stencil.get()), sample.pixels) << sample.entries << encoded;
            }
        }
    }
}

TEST_F(PdfImageTest, AddingKeepsFilterParametersDecodeColourKeyAndInterpolation)
{
    const auto target = open(PdfBuilder{});
    const auto add = [&](kx_image *image) { return own(pdf_add_image(ctx, target.get(), image, false)); };
    // The data holds the 9-bit codes 256, 65 and 257: clear, the byte 41, end. EarlyChange makes
    // no difference to so short a stream, so the test looks for the entry itself.
    const auto lzw =
        load("/W 1/H 1/CS/DeviceGray/Filter/LZWDecode/DecodeParms<</EarlyChange 0>>", from_hex("80106020"));
    EXPECT_THAT(print(pdf_resolve_indirect(ctx, add(lzw.get()).get())), HasSubstr("/EarlyChange 0"));

    // The colour key must be written as an array over the undecoded data. The reloaded image then
    // drops 06 and keeps 07, just as the source does.
    const auto keyed = load({"/ColorSpace/DeviceGray/Mask[5 6]/Interpolate true", "0607", "000007ff"}, true);
    const auto added = add(keyed.get());
    EXPECT_EQ(print(pdf_dict_get(ctx, added.get(), PDF_NAME(Mask))), "[5 6]");
    EXPECT_EQ(print(pdf_dict_get(ctx, added.get(), PDF_NAME(Interpolate))), "true");
    EXPECT_EQ(pixels_of(own(pdf_load_image(ctx, target.get(), added.get())).get()), "000007ff");
}

TEST_F(PdfImageTest, AddedAlphaBecomesASoftMaskOverUnpremultipliedColours)
{
    const auto pixmap = own(kx_new_pixmap(ctx, kx_device_rgb(ctx), 2, 1, nullptr, 1));
    // Each pixel is red, green, blue and alpha. PDF keeps colours and soft mask apart, so the
    // alpha has to be divided out. The second pixel has alpha 0 and must come out black rather
    // than divide by zero.
    const uint8_t premultiplied[] = {0x40, 0x20, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
    std::copy(std::begin(premultiplied), std::end(premultiplied), pixmap->samples);
    const auto image = own(kx_new_image_from_pixmap(ctx, pixmap.get(), nullptr));
    const auto target = open(PdfBuilder{});
    const auto added = own(pdf_add_image(ctx, target.get(), image.get(), false));
    const auto copy = own(pdf_load_image(ctx, target.get(), added.get()));
    EXPECT_EQ(pixels_of(copy.get()), "7f3f00000000"); // 0x40 and 0x20 over 0x80, rounded down
    ASSERT_TRUE(copy->mask);
    EXPECT_EQ(pixels_of(copy->mask), "8000");

    // With alpha ff throughout, a soft mask would have no effect, so none may be written.
    const auto opaque = own(kx_new_pixmap(ctx, kx_device_gray(ctx), 1, 1, nullptr, 1));
    opaque->samples[0] = 0x30;
    opaque->samples[1] = 0xff;
    const auto without =
        own(pdf_add_image(ctx, target.get(), own(kx_new_image_from_pixmap(ctx, opaque.get(), nullptr)).get(), false));
    EXPECT_EQ(pdf_dict_get(ctx, without.get(), PDF_NAME(SMask)), nullptr);
}

TEST_F(PdfImageTest, AddedImagesKeepTheirProfileOrTheirColours)
{
    // The buffer belongs to the colour space, so its bytes are copied before one is changed.
    std::string profile = [&] {
        const kx_buffer *rgb = kx_icc_data_from_icc_colorspace(ctx, kx_device_rgb(ctx));
        return std::string{reinterpret_cast<const char *>(rgb->data), rgb->len};
    }();
    profile[48] ^= 1; // Another device model, so that the space is not taken for the device's own.
    const std::string icc = "[/ICCBased " + ref(file.add_stream("/N 3", profile)) + "]";
    // A linear tint from no ink to full cyan with half magenta: a tint of 0.5 gives 0.5 0.25 0 0.
    const std::string tint = "<</FunctionType 2/Domain[0 1]/C0[0 0 0 0]/C1[1 0.5 0 0]/N 1>>";
    // ICC and indexed spaces are kept, so their data can stay as it came. Lab, Separation and
    // DeviceN images are converted to a device space, which means decoded samples and no filter.
    const struct {
        // Follows the size in the dictionary. Without a depth, components have 8 bits.
        std::string entries;
        // Start of the colour space as printed from the new object. References and palettes after
        // it are not compared.
        const char *written;
        bool is_encoded; // Whether the data is written as it came.
    } cases[] = {
        {"/ColorSpace" + icc + "/Decode[1 0 0 1 0 1]", "[/ICCBased", true},
        {"/ColorSpace[/Lab<</WhitePoint[0.95 1 1.09]>>]", "/DeviceRGB", false},
        {"/ColorSpace[/Separation/Spot/DeviceCMYK" + tint + "]/BitsPerComponent 8", "/DeviceCMYK", false},
        {"/ColorSpace[/DeviceN[/Spot]/DeviceCMYK" + tint + "]", "/DeviceCMYK", false},
        {"/ColorSpace[/Indexed/DeviceRGB 1<ff0000 00ff00>]/BitsPerComponent 1", "[/Indexed/DeviceRGB", true},
    };
    // Two pixels of three bytes. Images with fewer components use only the beginning, down to the
    // first two bits for the indexed one. A zero byte in the literal would cut the string short.
    const std::string data = "\x10\x80\xf0\x40\x20\x30";
    for (const auto &test : cases) {
        const std::string dict = "/Width 2/Height 1" + test.entries;
        const auto image = load(dict + "/Filter/RunLengthDecode", char(data.size() - 1) + data + '\x80');
        const auto target = open(PdfBuilder{});
        const auto added = own(pdf_add_image(ctx, target.get(), image.get(), false));
        EXPECT_THAT(print(pdf_dict_get(ctx, added.get(), PDF_NAME(ColorSpace))), testing::StartsWith(test.written))
            << test.entries;
        EXPECT_EQ(pdf_dict_get(ctx, added.get(), PDF_NAME(Filter)) != nullptr, test.is_encoded) << test.entries;

        // Both draw alike, whatever space they are drawn in.
        const auto copy = own(pdf_load_image(ctx, target.get(), added.get()));
        // The copy may be in another space than its source, so both are converted to RGB first.
        // Conversion rounds, so components may differ by up to 2.
        const auto rgb = [&](kx_image *drawn) {
            const auto pixmap = own(kx_get_pixmap_from_image(ctx, drawn, nullptr, nullptr, nullptr, nullptr));
            const auto converted = own(kx_convert_pixmap(ctx, pixmap.get(), kx_device_rgb(ctx), nullptr, nullptr,
                                                         kx_default_color_params(ctx), 1));
            return std::vector<int>(converted->samples, converted->samples + row_bytes(*converted));
        };
        EXPECT_THAT(rgb(copy.get()), testing::Pointwise(testing::FloatNear(2), rgb(image.get()))) << test.entries;
    }

    // Images of one profile share its stream.
    const auto target = open(PdfBuilder{});
    // Each call reopens the file and loads a new image with other pixels, so neither the image nor
    // its document can be what is shared. The number returned is that of the profile stream, the
    // second element of the written ICCBased array.
    const auto profile_of = [&](const std::string &data) {
        const auto image = load("/Width 1/Height 1/ColorSpace" + icc, data);
        return pdf_to_num(
            ctx, pdf_array_get(ctx,
                               pdf_dict_get(ctx, own(pdf_add_image(ctx, target.get(), image.get(), false)).get(),
                                            PDF_NAME(ColorSpace)),
                               1));
    };
    EXPECT_EQ(profile_of("abc"), profile_of("def"));
}

} // namespace
} // namespace kx::test
