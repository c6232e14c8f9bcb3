#include "document/drawing.h"
#include "helpers/files.h"
#include "kelvo/convenience.h"
#include "kelvo/raster_formats.h"
#include "runtime/memory.h"

namespace kx::test {
namespace {

using namespace std::string_literals;
using testing::EndsWith, testing::StartsWith;

class FormatsTest : public DrawingTest {
protected:
    using NewBandWriter = kx_band_writer *(*)(kx_context *, kx_output *);
    using WritePixmap = void (*)(kx_context *, kx_output *, const kx_pixmap *);

    Ref<kx_pixmap> row_of(kx_colorspace *colorspace, bool alpha, std::string_view samples)
    {
        const int n = (colorspace ? kx_colorspace_n(ctx, colorspace) : 0) + alpha;
        auto pixmap = own(kx_new_pixmap(ctx, colorspace, static_cast<int>(samples.size()) / n, 1, nullptr, alpha));
        std::ranges::copy(samples, pixmap->samples);
        return pixmap;
    }

    std::string file_of(WritePixmap write, const Ref<kx_pixmap> &pixmap)
    {
        return output_of([&](kx_output *out) { write(ctx, out, pixmap.get()); });
    }

    /// Each band is taller than the one before, and the last reaches past the page.
    std::string file_in_bands(NewBandWriter new_writer, const kx_pixmap &pix)
    {
        return output_of([&](kx_output *out) {
            const auto writer = own(new_writer(ctx, out));
            kx_write_header(ctx, writer.get(), pix.w, pix.h, pix.n, pix.alpha, 96, 96, 0, pix.colorspace, nullptr);
            for (int y = 0, height = 1; y < pix.h; y += height, height *= 3)
                kx_write_band(ctx, writer.get(), pix.stride, height, pix.samples + y * pix.stride);
        });
    }

    /// The samples that another decoder finds in a file that passes pngcheck.
    std::string decode_png(std::string_view png, bool alpha)
    {
        write_file(folder / "in.png", png);
        const auto result =
            folder.run("pngcheck -q in.png && pngtopam "s + (alpha ? "-alphapam " : "") + "in.png > out");
        EXPECT_EQ(result.status, 0) << result.output;
        return read_file(folder / "out");
    }

    static std::string samples_of(const kx_pixmap &pix) { return {pix.samples, pix.samples + pix.h * pix.stride}; }

    const TempFolder folder;
    kx_colorspace *gray = kx_device_gray(ctx), *rgb = kx_device_rgb(ctx), *cmyk = kx_device_cmyk(ctx);
};

TEST_F(FormatsTest, PngAndPnmHoldThePixmapWholeOrInUnevenBands)
{
    for (kx_colorspace *colorspace : {gray, rgb}) {
        const auto pixmap = noise(colorspace, 301, 200);
        const auto pnm = (colorspace == gray ? "P5"s : "P6"s) + "\n301 200\n255\n" + samples_of(*pixmap);
        EXPECT_TRUE(file_of(kx_write_pixmap_as_pnm, pixmap) == pnm);
        EXPECT_TRUE(file_in_bands(kx_new_pnm_band_writer, *pixmap) == pnm);
        EXPECT_TRUE(decode_png(file_of(kx_write_pixmap_as_png, pixmap), false) == pnm);
        EXPECT_TRUE(decode_png(file_in_bands(kx_new_png_band_writer, *pixmap), false) == pnm);
    }

    const auto translucent = noise(rgb, 301, 200, true);
    EXPECT_TRUE(decode_png(file_in_bands(kx_new_png_band_writer, *translucent), true) ==
                file_in_bands(kx_new_pam_band_writer, *translucent));
}

TEST_F(FormatsTest, AlphaIsTakenOutWithoutWrappingAround)
{
    const auto gray_alpha = row_of(gray, true, from_hex("8080 64c8 0900 8180"));
    EXPECT_THAT(decode_png(file_of(kx_write_pixmap_as_png, gray_alpha), true),
                EndsWith(from_hex("ff80 7fc8 0000 ff80")));
    EXPECT_EQ(file_of(kx_write_pixmap_as_pam, gray_alpha),
              "P7\nWIDTH 4\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
                  from_hex("ff80 80c8 0000 ff80"));
    EXPECT_THAT(file_of(kx_write_pixmap_as_pam, row_of(cmyk, true, from_hex("6464c900c8"))),
                EndsWith("DEPTH 5\nMAXVAL 255\nTUPLTYPE CMYK_ALPHA\nENDHDR\n" + from_hex("7f7fff00c8")));
    EXPECT_EQ(decode_png(file_of(kx_write_pixmap_as_png, row_of(nullptr, true, "ab")), false), "P5\n2 1\n255\nab");
}

TEST_F(FormatsTest, BitmapsAreWrittenWithoutTheirPadding)
{
    const auto file_of_bits = [&](auto write, int n) {
        const auto bitmap = own(kx_new_bitmap(ctx, 3, 2, n, 96, 96));
        std::ranges::copy(from_hex("8140eeee 2010eeee"), bitmap->samples);
        return output_of([&](kx_output *out) { write(ctx, out, bitmap.get()); });
    };
    EXPECT_EQ(file_of_bits(kx_write_bitmap_as_pbm, 1), "P4\n3 2\n\x81\x20");
    EXPECT_EQ(file_of_bits(kx_write_bitmap_as_pkm, 4),
              "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" +
                  from_hex("ff000000 000000ff 00ff0000 0000ff00 00000000 000000ff"));
}

TEST_F(FormatsTest, RefusesWhatAFormatCannotHold)
{
    const auto spots = own(kx_new_separations(ctx, 1));
    kx_add_separation(ctx, spots.get(), "Gold", cmyk, 0);
    kx_set_separation_behavior(ctx, spots.get(), 0, KX_SEPARATION_SPOT);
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
        kx_clear_pixmap(ctx, pixmap.get());
        EXPECT_EQ(error_of([&] { test.save(ctx, pixmap.get(), (folder / "out").c_str()); }), test.error);
    }
}

TEST_F(FormatsTest, PngBuffersConvertOtherColourSpaces)
{
    const auto png_of = [&](const Ref<kx_pixmap> &pixmap) {
        return own(kx_new_buffer_from_pixmap_as_png(ctx, pixmap.get(), nullptr));
    };
    const auto blue_first = row_of(kx_device_bgr(ctx), false, from_hex("ff0000"));
    const auto png = png_of(blue_first);
    const std::string file(png->data, png->data + png->len);
    EXPECT_EQ(decode_png(file, false), "P6\n1 1\n255\n" + from_hex("0000ff"));
    EXPECT_EQ(file.find("iCCPKelvo Profile") != file.npos, kx_icc_data_from_icc_colorspace(ctx, rgb) != nullptr);

    EXPECT_FALSE(png_of(noise(rgb, 0, 5)));
    fail_each_allocation([&] { const auto again = png_of(blue_first); });
}

TEST_F(FormatsTest, DataUriCopiesAStoredFileOnlyIfItShowsCorrectly)
{
    const auto uri_of = [&](kx_image_type type, const std::string &file, const float *decode) {
        auto *stored = make<kx_compressed_buffer>(ctx);
        stored->params.type = type;
        stored->buffer = buffer_of(file).release();
        const auto image = own(
            kx_new_image_from_compressed_buffer(ctx, 1, 1, 8, gray, 96, 96, 0, 0, decode, nullptr, stored, nullptr));
        std::string uri;
        messages_of(
            [&] { uri = output_of([&](kx_output *out) { kx_write_image_as_data_uri(ctx, out, image.get()); }); });
        return uri;
    };
    const float inverted[] = {1, 0};
    EXPECT_EQ(uri_of(KX_IMAGE_TYPE_JPEG, "Man", nullptr), "image/jpeg;base64,\nTWFu");
    EXPECT_EQ(uri_of(KX_IMAGE_TYPE_PNG, "Man", nullptr), "image/png;base64,\nTWFu");
    EXPECT_THAT(uri_of(KX_IMAGE_TYPE_JPEG, "Man", inverted), StartsWith("image/png;base64,\niVBORw0KGgo"));
}

} // namespace
} // namespace kx::test
