/*
 * Checks the raster writers against independent decoders and against files spelled out byte by
 * byte. A typical test takes a pixmap of noise or runs, writes it whole with file_of or piecewise
 * with file_in_bands, and compares the result with the samples or with what pngcheck and the
 * Netpbm tools make of it. Those tools run in the temporary folder of the fixture, so they must be
 * installed and their input must be written there first. Small cases with known samples pin down
 * alpha, bit order, padding, run packets and error messages.
 */
#include "document/formats.h"

#include "kelvo/convenience.h"
#include "runtime/memory.h"

namespace kx::test {
namespace {

TEST_F(FormatsTest, PngAndPnmHoldThePixmapWholeOrInUnevenBands)
{
    for (kx_colorspace *colorspace : {gray, rgb}) {
        const auto pixmap = noise(colorspace, 301, 200);
        // The raw PNM formats are a short text header followed by the bare samples, so the
        // expected file can be put together without a writer.
        const auto pnm = (colorspace == gray ? "P5"s : "P6"s) + "\n301 200\n255\n" + samples_of(*pixmap);
        EXPECT_TRUE(file_of(kx_write_pixmap_as_pnm, pixmap) == pnm);
        // For 200 rows the bands start at 0, 1, 4, 13, 40 and 121. The last is announced as 243
        // rows high, so the writer has to stop at the page height by itself.
        EXPECT_TRUE(file_in_bands(kx_new_pnm_band_writer, *pixmap) == pnm);
        EXPECT_TRUE(decode_png(file_of(kx_write_pixmap_as_png, pixmap), false) == pnm);
        EXPECT_TRUE(decode_png(file_in_bands(kx_new_png_band_writer, *pixmap), false) == pnm);
    }

    // PNM has no alpha, so the decoded PNG is compared with a PAM here. This relies on the PAM
    // writer, which the tests below check on their own.
    const auto translucent = noise(rgb, 301, 200, true);
    EXPECT_TRUE(decode_png(file_in_bands(kx_new_png_band_writer, *translucent), true) ==
                file_in_bands(kx_new_pam_band_writer, *translucent));
}

TEST_F(FormatsTest, NetpbmReadsPamPbmAndPkmWrittenInUnevenBands)
{
    // Feeds the file to the command on standard input and returns what it prints. The exit status
    // is checked too, so that a decoder's complaint shows up beside the failed comparison.
    const auto decode = [&](const std::string &file, const char *command) {
        write_file(folder / "in", file);
        const auto result = folder.run(std::string{command} + " < in > out");
        EXPECT_EQ(result.status, 0) << command << result.output;
        return read_file(folder / "out");
    };
    const auto pixmap = mixed_runs(rgb);
    EXPECT_TRUE(decode(file_in_bands(kx_new_pam_band_writer, *pixmap), "pamtopnm") ==
                file_of(kx_write_pixmap_as_pnm, pixmap));

    // The samples of a pixmap taken as the bits of a bitmap eight times as wide.
    for (kx_colorspace *colorspace : {gray, cmyk}) {
        const auto pix = mixed_runs(colorspace);
        // A shallow copy: bits shares the samples of pix, which must stay alive. Only the width
        // changes below; the stride still fits, since 5600 pixels of one bit take the same 700
        // bytes as 700 gray samples.
        kx_pixmap bits = *pix;
        const auto samples = samples_of(bits);
        bits.w *= 8;
        const bool is_pbm = colorspace == gray;
        const std::string file = file_in_bands(is_pbm ? kx_new_pbm_band_writer : kx_new_pkm_band_writer, bits);
        if (is_pbm) {
            EXPECT_TRUE(decode(file, "pamtopnm") == "P4\n5600 90\n" + samples);
        } else {
            // Each bit becomes a whole sample of 0 or 255.
            const std::string tuples = decode(file, "pamtopam");
            ASSERT_THAT(tuples, StartsWith("P7\nWIDTH 5600\nHEIGHT 90\nDEPTH 4\n"));
            // The tuples start right after the header's last line, whose text "ENDHDR\n" is 7
            // characters long.
            const std::string body = tuples.substr(tuples.find("ENDHDR\n") + 7);
            ASSERT_EQ(body.size(), samples.size() * 8);
            // The highest bit of a byte comes first, so a sample of 0x81 must turn into 255, six
            // zeros and 255. The assertion stops at the first wrong sample instead of reporting up
            // to two million of them.
            for (size_t i = 0; i < body.size(); ++i)
                ASSERT_EQ(uint8_t(body[i]), (uint8_t(samples[i / 8]) >> (7 - i % 8) & 1) * 255) << i;
        }
    }
}

TEST_F(FormatsTest, AlphaIsTakenOutWithoutWrappingAround)
{
    // Pairs of a premultiplied gray and its alpha. 80/80 divides out to ff, and 64/c8 to 127.5,
    // which PNG rounds down to 7f and PAM up to 80. Alpha 0 gives gray 0 whatever was stored. In
    // the last pair the gray exceeds its alpha, so the quotient is above 255 and must stop at ff.
    const auto gray_alpha = row_of(gray, true, from_hex("8080 64c8 0900 8180"));
    EXPECT_THAT(decode_png(file_of(kx_write_pixmap_as_png, gray_alpha), true),
                EndsWith(from_hex("ff80 7fc8 0000 ff80")));
    EXPECT_EQ(file_of(kx_write_pixmap_as_pam, gray_alpha),
              "P7\nWIDTH 4\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
                  from_hex("ff80 80c8 0000 ff80"));
    // Four inks and one alpha: 64 of c8 becomes 7f, c9 of c8 is held at ff, and the alpha itself
    // is written unchanged.
    EXPECT_THAT(file_of(kx_write_pixmap_as_pam, row_of(cmyk, true, from_hex("6464c900c8"))),
                EndsWith("DEPTH 5\nMAXVAL 255\nTUPLTYPE CMYK_ALPHA\nENDHDR\n" + from_hex("7f7fff00c8")));
    // Without a colorspace the alpha is the one channel, so row_of makes two pixels of "ab". PNG
    // stores them as plain gray, with nothing divided out.
    EXPECT_EQ(decode_png(file_of(kx_write_pixmap_as_png, row_of(nullptr, true, "ab")), false), "P5\n2 1\n255\nab");
}

TEST_F(FormatsTest, BitmapsAreWrittenWithoutTheirPadding)
{
    // Fills a bitmap of 3 by 2 pixels whose rows are 4 bytes apart. The ee bytes are padding and
    // must not reach the file.
    const auto file_of_bits = [&](auto write, int n) {
        const auto bitmap = own(kx_new_bitmap(ctx, 3, 2, n, 96, 96));
        std::ranges::copy(from_hex("8140eeee 2010eeee"), bitmap->samples);
        return output_of([&](kx_output *out) { write(ctx, out, bitmap.get()); });
    };
    // Three pixels need one byte per row. The low bit of 0x81 lies beyond the third pixel and is
    // still copied as it stands.
    EXPECT_EQ(file_of_bits(kx_write_bitmap_as_pbm, 1), "P4\n3 2\n\x81\x20");
    // Three pixels of four bits take a byte and a half. The first row, 8140, splits into 1000,
    // 0001 and 0100, and each bit becomes a byte of 00 or ff.
    EXPECT_EQ(file_of_bits(kx_write_bitmap_as_pkm, 4),
              "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" +
                  from_hex("ff000000 000000ff 00ff0000 0000ff00 00000000 000000ff"));
}

TEST_F(FormatsTest, RefusesWhatAFormatCannotHold)
{
    const auto spots = own(kx_new_separations(ctx, 1));
    kx_add_separation(ctx, spots.get(), "Gold", cmyk, 0);
    kx_set_separation_behavior(ctx, spots.get(), 0, KX_SEPARATION_SPOT);
    // Each row is a pixmap one sample high that breaks a single rule of its format, with the exact
    // message expected.
    const struct {
        kx_save_pixmap_fn *save;
        kx_colorspace *colorspace;
        int width;
        kx_separations *seps;
        int alpha;
        const char *error;
    } cases[] = {
        {kx_save_pixmap_as_png, cmyk, 1, nullptr, 0, "pixmap must be grayscale or rgb to write as png"},
        {kx_save_pixmap_as_png, rgb, 1, spots.get(), 0, "PNGs cannot contain spot colors"},
        {kx_save_pixmap_as_png, rgb, 0, nullptr, 0, "pixmap must not be empty to write as png"},
        {kx_save_pixmap_as_pnm, rgb, 1, nullptr, 1, "PNM writer cannot cope with alpha"},
        {kx_save_pixmap_as_pnm, cmyk, 1, nullptr, 0, "pixmap must be grayscale or rgb to write as pnm"},
        {kx_save_pixmap_as_pam, cmyk, 1, spots.get(), 0, "PAM writer cannot cope with spot colors"},
        {kx_save_pixmap_as_pbm, cmyk, 1, nullptr, 0, "bitmap must be monochrome to save as PBM"},
        {kx_save_pixmap_as_pkm, gray, 1, nullptr, 0, "bitmap must be CMYK to save as PKM"},
    };
    for (const auto &test : cases) {
        const auto pixmap = own(kx_new_pixmap(ctx, test.colorspace, test.width, 1, test.seps, test.alpha));
        // New samples are not relied on to have a value, so they are cleared before a writer might
        // read them.
        kx_clear_pixmap(ctx, pixmap.get());
        EXPECT_EQ(error_of([&] { test.save(ctx, pixmap.get(), (folder / "out").c_str()); }), test.error);
    }
}

TEST_F(FormatsTest, PngBuffersConvertOtherColourSpaces)
{
    const auto png_of = [&](const Ref<kx_pixmap> &pixmap) {
        return own(kx_new_buffer_from_pixmap_as_png(ctx, pixmap.get(), nullptr));
    };
    // One pure blue pixel, stored blue first. PNG wants red first, so the decoded file must hold
    // 0000ff.
    const auto blue_first = row_of(kx_device_bgr(ctx), false, from_hex("ff0000"));
    const auto png = png_of(blue_first);
    const std::string file(png->data, png->data + png->len);
    EXPECT_EQ(decode_png(file, false), "P6\n1 1\n255\n" + from_hex("0000ff"));
    // The chunk type and the profile name stand side by side in the file. An embedded profile is
    // expected exactly when the RGB colorspace has profile data, so the check holds either way.
    EXPECT_EQ(file.find("iCCPKelvo Profile") != file.npos, kx_icc_data_from_icc_colorspace(ctx, rgb) != nullptr);

    // A pixmap without columns yields a null buffer rather than an error, unlike
    // kx_save_pixmap_as_png above.
    EXPECT_FALSE(png_of(noise(rgb, 0, 5)));
    fail_each_allocation([&] { const auto again = png_of(blue_first); });
}

TEST_F(FormatsTest, DataUriCopiesAStoredFileOnlyIfItShowsCorrectly)
{
    // Wraps the bytes as the stored file of a gray image of one pixel and returns the URI. The
    // buffer is released into stored, which is then passed on to the image.
    const auto uri_of = [&](kx_image_type type, const std::string &file, const float *decode) {
        auto *stored = make<kx_compressed_buffer>(ctx);
        stored->params.type = type;
        stored->buffer = buffer_of(file).release();
        const auto image = own(
            kx_new_image_from_compressed_buffer(ctx, 1, 1, 8, gray, 96, 96, 0, 0, decode, nullptr, stored, nullptr));
        std::string uri;
        // "Man" is no real picture, so decoding it may raise messages. They are collected here and
        // dropped.
        messages_of(
            [&] { uri = output_of([&](kx_output *out) { kx_write_image_as_data_uri(ctx, out, image.get()); }); });
        return uri;
    };
    // Swaps black and white. The stored file knows nothing of this mapping, so a plain copy would
    // show inverted; the image has to be decoded and encoded again, which the start of a PNG
    // signature in base64 proves.
    const float inverted[] = {1, 0};
    EXPECT_EQ(uri_of(KX_IMAGE_TYPE_JPEG, "Man", nullptr), "image/jpeg;base64,\nTWFu");
    EXPECT_EQ(uri_of(KX_IMAGE_TYPE_PNG, "Man", nullptr), "image/png;base64,\nTWFu");
    EXPECT_THAT(uri_of(KX_IMAGE_TYPE_JPEG, "Man", inverted), StartsWith("image/png;base64,\niVBORw0KGgo"));

    // An image without pixels leaves just the prefix, with no line break and no data.
    const auto nothing =
        own(kx_new_image_from_pixmap(ctx, own(kx_new_pixmap(ctx, gray, 0, 0, nullptr, 0)).get(), nullptr));
    EXPECT_EQ(output_of([&](kx_output *out) { kx_write_image_as_data_uri(ctx, out, nothing.get()); }),
              "image/png;base64,");
}

TEST_F(FormatsTest, TgaHoldsThePixmap)
{
    for (kx_colorspace *colorspace : {gray, rgb}) {
        const auto pixmap = mixed_runs(colorspace);
        write_file(folder / "in.tga", file_of(kx_write_pixmap_as_tga, pixmap));
        // tgatoppm writes colour even for a gray file, so ppmtopgm brings it back to the form that
        // the PNM writer gives.
        folder.run("tgatoppm in.tga "s + (colorspace == gray ? "| ppmtopgm" : "") + " > out");
        EXPECT_TRUE(read_file(folder / "out") == file_of(kx_write_pixmap_as_pnm, pixmap));

        // A view of the same samples that starts at the last row and steps backwards. Fed to the
        // band writer it must give the same file as the whole pixmap, which shows that the whole
        // writer puts the bottom row first.
        kx_pixmap upside_down = *pixmap;
        upside_down.samples += (pixmap->h - 1) * pixmap->stride;
        upside_down.stride = -pixmap->stride;
        EXPECT_TRUE(file_in_bands(kx_new_tga_band_writer, upside_down, 0) == file_of(kx_write_pixmap_as_tga, pixmap));
    }
    // Cuts off the first 16 bytes of the header and the 26 bytes of the footer. What is left
    // starts with the pixel depth and the descriptor, followed by the packets.
    const auto packets = [&](const Ref<kx_pixmap> &pixmap) {
        const std::string file = file_of(kx_write_pixmap_as_tga, pixmap);
        return to_hex(file.substr(16, file.size() - 16 - 26));
    };
    // Depth 8 without alpha bits. 01 introduces two literal pixels, 81 a pixel that is repeated
    // twice, and 00 a single literal.
    EXPECT_EQ(packets(row_of(gray, false, "\1\2\3\3\4")), "0800"
                                                          "010102"
                                                          "8103"
                                                          "0004");
    // Gray with alpha is widened to 32 bits: 40 of 80 divides out to 80, which is repeated for
    // three colours before the alpha.
    EXPECT_EQ(packets(row_of(gray, true, "\x40\x80")), "2008"
                                                       "0080808080");
    EXPECT_EQ(packets(row_of(kx_device_bgr(ctx), false, "\1\2\3")), "1800"
                                                                    "00010203");
    // The width field has 16 bits, so 65535 is the largest width that fits.
    EXPECT_THAT(error_of([&] { packets(row_of(gray, false, std::string(65536, 'x'))); }), HasSubstr("too large"));
}

TEST_F(FormatsTest, PsdHoldsSpotsAndStraightInksWhateverTheBands)
{
    const auto seps = own(kx_new_separations(ctx, true));
    kx_add_separation_equivalents(ctx, seps.get(), 0, 0, "Composite");
    kx_add_separation_equivalents(ctx, seps.get(), 0, 0xFF0000, "Gold");
    kx_set_separation_behavior(ctx, seps.get(), 1, KX_SEPARATION_SPOT);
    // Three channels per pixel: gray, Gold and alpha. Composite adds none.
    const auto pix = own(kx_new_pixmap(ctx, gray, 1, 3, seps.get(), true));
    std::ranges::copy(from_hex("1020ff 808080 400080"), pix->samples);

    const auto out = own(kx_new_output_with_path(ctx, (folder / "out.psd").c_str(), false));
    const auto writer = own(kx_new_psd_band_writer(ctx, out.get()));
    kx_write_header(ctx, writer.get(), 1, 3, pix->n, true, 96, 96, 0, gray, seps.get());
    kx_write_band(ctx, writer.get(), pix->stride, 1, pix->samples);
    kx_write_band(ctx, writer.get(), pix->stride, 2, pix->samples + pix->stride);
    // The channels are stored one after another, while the bands bring them interleaved. Text
    // written after the last band must land behind the last channel, not in the middle of the
    // planes.
    kx_write_string(ctx, out.get(), "next");
    kx_close_output(ctx, out.get());

    const std::string file = read_file(folder / "out.psd");
    EXPECT_THAT(file, StartsWith("8BPS" + from_hex("0001 000000000000 0003 00000003 00000001 0008 0001 00000000")));
    // The name takes 5 bytes with its length, so a zero pads it to an even size. In the colour
    // record 0 stands for full ink, which makes ffff ffff 0000 ffff pure yellow.
    EXPECT_THAT(file, HasSubstr("8BIM" + from_hex("03ee 0000 00000005 04") + "Gold" + '\0' + "8BIM" +
                                from_hex("03ef 0000 0000000e 0002 ffff ffff 0000 ffff 0000 0200")));
    // The fixed header and the empty colour table fill 30 bytes. The size of the resources
    // follows, and the resources begin at 34.
    const size_t resources_size = load_be<uint32_t>(as_bytes(file).data() + 30);
    // Gray is divided by alpha: 10, 80 of 80 and 40 of 80 give 10, ff and 80. Gold is divided and
    // then inverted, so 20 becomes df, 80 of 80 becomes 00 and 0 becomes ff. Alpha is copied.
    EXPECT_EQ(file.substr(34 + resources_size), from_hex("00000000 0000  10ff80 df00ff ff8080") + "next");
}

} // namespace
} // namespace kx::test
