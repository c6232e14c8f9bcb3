/*
 * Decodes images made from literal or generated bytes and compares the pixmaps that come out with
 * expected samples. An `ImageRecipe` sets the layout, `image_of` turns it and the data into an
 * image, and `pixels_of` or `pixels_at` asks for pixels at full size or for a drawn size. Decoded
 * tiles stay in the context's store and may answer a later request, so tests that need a fresh
 * decode empty the store first. Some lower the allocator's block limit around a drawing to prove
 * that no full-size pixmap is made.
 */
#include "graphics/color_fixture.h"
#include "helpers/files.h"
#include "helpers/jpeg_file.h"
#include "helpers/threads.h"

#include <climits>
#include <cmath>

#include <zlib.h>

namespace kx::test {
namespace {

// Describes an image to build; the defaults give a stencil of one pixel, since no colour space
// means a stencil. The pointers hold no references, so the colour space and mask must outlive the
// call that uses the recipe.
struct ImageRecipe {
    int w = 1;
    int h = 1;
    int bpc = 8;
    kx_colorspace *cs = nullptr;
    Color decode;
    // Two entries for each component. Without a mask they are the lowest and highest sample to
    // make transparent; with one, the first half is the matte colour, as in {200, 100, 50, 0, 0,
    // 0} for RGB.
    Samples key;
    kx_image *mask = nullptr;
    kx_compression_params params{KX_IMAGE_TYPE_RAW};
};

std::string noise_bytes(size_t count)
{
    const Samples samples = noise(count);
    return {samples.begin(), samples.end()};
}

class ImageTest : public ColorTest {
protected:
    Ref<kx_image> image_of(std::string_view data, const ImageRecipe &r)
    {
        // Kept in its Ref until the struct that takes it exists, so a failed allocation in `make`
        // frees the buffer.
        auto bytes = buffer_of(data);
        auto *compressed = make<kx_compressed_buffer>(ctx, r.params);
        compressed->buffer = bytes.release();
        return own(kx_new_image_from_compressed_buffer(ctx, r.w, r.h, r.bpc, r.cs, 96, 96, 0, r.cs == nullptr,
                                                       r.decode.empty() ? nullptr : r.decode.data(),
                                                       r.key.empty() ? nullptr : r.key.data(), compressed, r.mask));
    }

    // Without a matrix the image comes at full size. With one, the call rewrites it to place the
    // pixels returned, which for an area may be a part of the image.
    Ref<kx_pixmap> pixels_of(const Ref<kx_image> &image, kx_matrix *ctm = nullptr, const kx_irect *area = nullptr)
    {
        return own(kx_get_pixmap_from_image(ctx, image.get(), area, ctm, &drawn_w, &drawn_h));
    }

    Ref<kx_pixmap> pixels_at(const Ref<kx_image> &image, float size)
    {
        kx_matrix ctm = kx_scale(size, size);
        return pixels_of(image, &ctm);
    }

    Samples decode(std::string_view hex, const ImageRecipe &recipe)
    {
        return samples_of(*pixels_of(image_of(from_hex(hex), recipe)));
    }

    // The drawn size that the latest `pixels_of` reported, which can differ from the size of the
    // pixmap it returned.
    int drawn_w = 0;
    int drawn_h = 0;
};

TEST_F(ImageTest, AppliesStencilsDecodeArraysAndPalettes)
{
    EXPECT_THAT(decode("40", {.w = 2, .bpc = 1}), ElementsAre(255, 0));
    EXPECT_THAT(decode("40", {.w = 2, .bpc = 1, .cs = gray(), .decode = {1, 0}}), ElementsAre(255, 0));
    EXPECT_THAT(decode("c86432", {.cs = lab()}), ElementsAre(200, 100, 50));
    // Bytes 0 and 255 decode to -28 and 27, which are stored with 128 added: 100 and 155.
    EXPECT_THAT(decode("ff00ff", {.cs = lab(), .decode = {0, 100, -28, 27, -28, 27}}), ElementsAre(255, 100, 155));

    const auto palette = indexed_space(gray(), {10, 20, 30, 40});
    // 0x1c holds the indices 0, 1 and 3; the decode array {3, 0} turns them into 3, 2 and 0.
    EXPECT_THAT(decode("1c", {.w = 3, .bpc = 2, .cs = palette.get()}), ElementsAre(10, 20, 40));
    EXPECT_THAT(decode("1c", {.w = 3, .bpc = 2, .cs = palette.get(), .decode = {3, 0}}), ElementsAre(40, 30, 10));
}

TEST_F(ImageTest, ColorKeyIsInTheUnitsOfTheSamples)
{
    // The samples are 2 and 3. The key is compared with them before decoding, so 2 falls in 1 to 2
    // and turns transparent, while 3 becomes 255 - 3 * 17 = 204.
    EXPECT_THAT(decode("23", {.w = 2, .bpc = 4, .cs = gray(), .decode = {1, 0}, .key = {1, 2}}),
                ElementsAre(0, 0, 204, 255));
    EXPECT_THAT(decode("1234 5678", {.w = 2, .bpc = 16, .cs = gray(), .key = {0x1234, 0x1234}}),
                ElementsAre(0, 0, 0x56, 255));
    const auto palette = indexed_space(gray(), {10, 20});
    EXPECT_THAT(decode("40", {.w = 2, .bpc = 1, .cs = palette.get(), .key = {1, 1}}), ElementsAre(10, 255, 0, 0));
}

TEST_F(ImageTest, MatteIsRemovedEvenFromAReducedImage)
{
    const auto mask = image_of(std::string(256, '\x33'), {.w = 16, .h = 16, .cs = gray()});
    const auto image =
        image_of(std::string(256, '\xE0'), {.w = 16, .h = 16, .cs = gray(), .key = {255, 0}, .mask = mask.get()});
    // The mask covers 51 / 255, a fifth, so the sample's distance from the matte grows fivefold:
    // 255 + (224 - 255) * 5 = 100. Drawing 16 pixels at size 2 yields a tile of 4.
    const auto pix = pixels_at(image, 2);
    EXPECT_EQ(pix->w, 4);
    EXPECT_EQ(pix->samples[0], 100);
}

TEST_F(ImageTest, MatteIsRemovedWhereTheMaskIsPartial)
{
    // Uncovered pixels are the matte, covered ones stay, and the rest are stretched away from the matte.
    const auto mask = image_of(from_hex("00 ff 80"), {.w = 3, .cs = gray()});
    // In the last pixel red is 200 + (112 - 200) * 255 / 128, about 25. The alpha of 255 shows
    // that the mask itself is not applied here.
    const auto image = image_of(from_hex("102030 405060 708090"),
                                {.w = 3, .cs = rgb(), .key = {200, 100, 50, 0, 0, 0}, .mask = mask.get()});
    EXPECT_THAT(samples_of(*pixels_of(image)), ElementsAre(200, 100, 50, 255, 64, 80, 96, 255, 25, 155, 237, 255));
}

TEST_F(ImageTest, MatteIsUndoneAtTheScaleTheImageIsDrawnAt)
{
    // Columns of the mask alternate between 255 and 51 over a black matte, so a block of 4 x 4 covers 153 / 255 of
    // the averaged colour: 125 (of 200 and 250 x 51 / 255) becomes 208. Undone before averaging, it would be 225.
    struct Case {
        int side;
        float drawn;
        kx_colorspace *cs;
        std::string colours;
        kx_compression_params params;
        // In bytes. 128 KB is less than the 512 x 512 bytes of the whole mask but enough for a 128
        // x 128 tile of RGBA; the JPEG case gets the limit that is put back after each drawing.
        size_t largest_block;
        Samples pixel;
    };
    const auto columns = [](int side, const std::string &even, const std::string &odd) {
        std::string rows;
        for (int i = 0; i < side * side; ++i)
            rows += i % 2 == 0 ? even : odd;
        return rows;
    };
    // In the first case green averages (100 + 10) / 2 = 55 and blue (41 + 1) / 2 = 21; times 255 /
    // 153 they give 91 and 35.
    const Case cases[] = {
        {512,
         100,
         rgb(),
         columns(512, "\xC8\x64\x29", "\x32\x0A\x01"),
         {KX_IMAGE_TYPE_RAW},
         128 << 10,
         {208, 91, 35, 255}},
        // Halved by the JPEG decoder, which never sees the mask: 128 x 255 / 153.
        {64, 12, gray(), flat_jpeg(64, 1, 128), {KX_IMAGE_TYPE_JPEG}, size_t{1} << 30, {213, 255}},
    };
    for (const Case &c : cases) {
        const auto mask = image_of(columns(c.side, "\xFF", "\x33"), {.w = c.side, .h = c.side, .cs = gray()});
        const auto image = image_of(c.colours, {.w = c.side,
                                                .h = c.side,
                                                .cs = c.cs,
                                                .key = Samples(size_t(2 * c.cs->n), 0),
                                                .mask = mask.get(),
                                                .params = c.params});
        // Neither the image nor its mask is decoded at full size.
        allocator.limit_block_size(c.largest_block);
        const auto drawn = pixels_at(image, c.drawn);
        allocator.limit_block_size(size_t{1} << 30);
        Samples wanted;
        for (int i = 0; i < c.side / 4 * (c.side / 4); ++i)
            wanted.insert(wanted.end(), c.pixel.begin(), c.pixel.end());
        EXPECT_EQ(samples_of(*drawn), wanted) << c.side;

        // The whole mask in the store changes nothing.
        kx_empty_store(ctx);
        // The store has just been emptied, so the next drawing cannot reuse the first tile and has
        // to be made with the full mask at hand.
        const auto whole_mask = pixels_of(mask);
        EXPECT_EQ(samples_of(*pixels_at(image, c.drawn)), wanted) << c.side;
    }
}

TEST_F(ImageTest, PadsTruncatedData)
{
    Samples samples;
    EXPECT_THAT(messages_of([&] { samples = decode("010203", {.w = 2, .h = 3, .cs = gray()}); }),
                HasSubstr("padding truncated image"));
    EXPECT_THAT(samples, ElementsAre(1, 2, 3, 0, 0, 0));
}

TEST_F(ImageTest, FlateImageInflatedInOneCallDecodesAsFarAsTheStream)
{
    // Rows of 3 bytes behind PNG predictor tags of 0 (none) come out as the rows themselves.
    constexpr int w = 3;
    constexpr int h = 40;
    const std::string rows = noise_bytes(w * h);
    std::string tagged;
    // Each row gets its own tag, as predictor 15 expects; with 3 columns of 1 component at 8 bits,
    // the row after it is 3 bytes.
    for (int y = 0; y < h; ++y)
        tagged += '\0' + rows.substr(y * w, w);
    const auto deflated = [](const std::string &data) {
        std::string packed(compressBound(data.size()), '\0');
        uLongf size = packed.size();
        compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
                 data.size());
        return packed.substr(0, size);
    };
    const std::string packed = deflated(rows);
    const std::string padded = rows.substr(0, w * (h - 1)) + std::string(w, '\0');

    const kx_compression_params plain{KX_IMAGE_TYPE_FLATE};
    kx_compression_params predicted{KX_IMAGE_TYPE_FLATE};
    predicted.u.flate = {.columns = w, .colors = 1, .predictor = 15, .bpc = 8};
    // A zlib stream ends in a checksum of four bytes. Spoiling or removing it leaves all the rows
    // decoded and adds a warning, whereas a stream one row short gives a last row of zeros. Bytes
    // beyond the image or the stream pass silently.
    const struct {
        std::string data;
        kx_compression_params params;
        std::string samples;
        const char *message;
    } cases[] = {
        {packed, plain, rows, ""},
        {deflated(tagged), predicted, rows, ""},
        {deflated(rows + "more than the image needs"), plain, rows, ""},
        {packed.substr(0, packed.size() - 4) + "bad!", plain, rows, "incorrect data check"},
        {packed.substr(0, packed.size() - 4), plain, rows, "premature end of data"},
        {deflated(rows.substr(0, w * (h - 1))), plain, padded, "padding truncated image"},
        {packed + "trailing bytes", plain, rows, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Samples samples;
        const std::string messages = messages_of([&] {
            samples = samples_of(*pixels_of(image_of(c.data, {.w = w, .h = h, .cs = gray(), .params = c.params})));
        });
        EXPECT_EQ(std::string(samples.begin(), samples.end()), c.samples);
        if (*c.message)
            EXPECT_THAT(messages, HasSubstr(c.message));
        else
            EXPECT_EQ(messages, "");
    }
}

TEST_F(ImageTest, SubareaEqualsTheCropThatItsMatrixPointsTo)
{
    constexpr int w = 203, h = 37;
    const kx_irect wanted[] = {{77, 9, 101, 20}, {150, -5, INT_MAX, 11}};
    for (kx_colorspace *cs : {gray(), rgb(), cmyk()}) {
        for (const int bpc : {1, 2, 4, 8, 16}) {
            // Eight bytes a pixel are enough for the largest layout, CMYK at 16 bits; the smaller
            // ones leave data over.
            const auto image = image_of(noise_bytes(w * h * 8), {.w = w, .h = h, .bpc = bpc, .cs = cs});
            for (const kx_irect &area : wanted) {
                kx_empty_store(ctx);
                kx_matrix ctm = kx_scale(w, h);
                const auto part = pixels_of(image, &ctm, &area);
                // The matrix now describes the part returned, which may begin left of the area
                // asked for: at 1 bit a pixel, column 77 lies in the byte that starts at column
                // 72.
                const kx_irect place = kx_round_rect(kx_transform_rect(kx_unit_rect, ctm));
                const auto crop = own(kx_new_pixmap_from_pixmap(ctx, pixels_of(image).get(), &place));
                EXPECT_LT(part->w, w);
                EXPECT_LE(place.x0, area.x0);
                EXPECT_EQ(samples_of(*part), samples_of(*crop)) << cs->name << bpc;
            }
        }
    }
}

TEST_F(ImageTest, ReducesToTheDrawnSizeWhateverFinerTilesTheStoreHolds)
{
    // A finer tile, filtered down as it is drawn, gives other pixels than the tile of the size drawn.
    const auto image = image_of(noise_bytes(1000 * 1000), {.w = 1000, .h = 1000, .cs = gray()});
    const auto whole = pixels_of(image);
    // Halving stops at 1000 / 8 = 125, since 1000 / 16 would be less than the 100 drawn.
    const auto reduced = pixels_at(image, 100);
    EXPECT_EQ(reduced->w, 125);
    EXPECT_EQ(pixels_at(image, 100).get(), reduced.get());
    const auto smaller = pixels_at(image, 10);
    EXPECT_EQ(smaller->w, 16);
    kx_empty_store(ctx);
    EXPECT_EQ(samples_of(*smaller), samples_of(*pixels_at(image, 10)));
    // A tile of 125 would be barely larger than the 124 drawn, so the next finer one of 250 is
    // used.
    EXPECT_EQ(pixels_at(image, 124)->w, 250);
    // A size that is NaN or huge gets the full image, and the reported width stops at INT_MAX
    // rather than overflowing.
    EXPECT_EQ(pixels_at(image, NAN)->w, 1000);
    EXPECT_EQ(pixels_at(image, 1e30f)->w, 1000);
    EXPECT_EQ(drawn_w, INT_MAX);
}

TEST_F(ImageTest, ReducesWhileDecodingAsIfSubsamplingTheWhole)
{
    // Sizes that cut the last band and the last block short, in every kind of pixel that decoding makes. Each is
    // drawn small enough for three halvings.
    const auto palette = indexed_space(rgb(), noise(48));
    const ImageRecipe recipes[] = {
        {.w = 301, .h = 997, .cs = gray()},
        {.w = 333, .h = 250, .bpc = 1},
        {.w = 190, .h = 700, .bpc = 4, .cs = palette.get(), .key = {3, 9}},
        {.w = 250, .h = 333, .bpc = 16, .cs = rgb(), .decode = {1, 0, 0.2f, 0.8f, 0, 1}},
    };
    for (const ImageRecipe &recipe : recipes) {
        const auto image = image_of(noise_bytes(size_t{8} * recipe.w * recipe.h), recipe);
        // The shortest side, 190, gives 23 after three halvings and would give 11 after a fourth,
        // too little for the 20 drawn.
        const auto reduced = pixels_at(image, 20);
        kx_empty_store(ctx);
        const auto whole = pixels_of(image);
        // The subsampling works in place, so the store gives up its reference to the pixmap first.
        kx_empty_store(ctx);
        kx_subsample_pixmap(ctx, whole.get(), 3);
        EXPECT_EQ(std::tuple(reduced->w, reduced->h, reduced->n), std::tuple(whole->w, whole->h, whole->n));
        EXPECT_EQ(samples_of(*reduced), samples_of(*whole)) << recipe.w;
    }
}

TEST_F(ImageTest, ReducedStencilNeverHoldsAllItsPixels)
{
    // Unpacked at full size, this stencil would take a block of 16 megabytes.
    const auto image = image_of(std::string(4096 * 512, '\x0F'), {.w = 4096, .h = 4096, .bpc = 1});
    // Set after the image is built, whose 2 MB of packed data is itself a larger block.
    allocator.limit_block_size(1 << 20);
    const auto reduced = pixels_at(image, 100);
    allocator.limit_block_size(size_t{1} << 30);
    EXPECT_EQ(reduced->w, 128);
    // 0x0F paints four pixels of every eight, so each block of 32 x 32 averages to 255 / 2,
    // rounded down to 127.
    EXPECT_EQ(samples_of(*reduced), Samples(128 * 128, 127));
}

TEST_F(ImageTest, TilesLeaveTheStoreWithTheirImage)
{
    const size_t blocks = allocator.live_blocks();
    (void)pixels_of(image_of("x", {.cs = gray()}));
    EXPECT_LE(allocator.live_blocks(), blocks + 1) << "only the store's own table may stay";
}

TEST_F(ImageTest, JpegTakesItsHeightFromTheImageWithoutChangingTheData)
{
    std::string data = flat_jpeg(64, 1, 128);
    // In a JPEG frame header the height follows the marker, two bytes of length and one of
    // precision, hence offset 5. It is set to zero here, so the 64 has to come from the image.
    data.replace(data.find("\xFF\xC0") + 5, 2, 2, '\0');
    const auto image = image_of(data, {.w = 64, .h = 64, .cs = gray(), .params = {KX_IMAGE_TYPE_JPEG}});
    EXPECT_EQ(samples_of(*pixels_at(image, 2)), Samples(4 * 4, 128));
    // Offset 6 is the low byte of the height, where 64 would show had the stored data been
    // patched.
    EXPECT_EQ(
        kx_string_from_buffer(ctx, kx_compressed_image_buffer(ctx, image.get())->buffer)[data.find("\xFF\xC0") + 6], 0);
}

TEST_F(ImageTest, ThreadsShareAnImageAndItsTiles)
{
    // A JPEG whose height must be patched, drawn at several sizes and in parts by every thread at once.
    std::string data = flat_jpeg(64, 1, 128);
    data.replace(data.find("\xFF\xC0") + 5, 2, 2, '\0');
    const auto image = image_of(data, {.w = 64, .h = 64, .cs = gray(), .params = {KX_IMAGE_TYPE_JPEG}});
    const auto draw_all = [&](kx_context *context) {
        Samples all;
        for (const float size : {64.0f, 16.0f, 3.0f}) {
            for (const kx_irect area : {kx_irect{0, 0, 64, 64}, kx_irect{8, 40, 30, 64}}) {
                // Made anew for each drawing, because the call changes it.
                kx_matrix ctm = kx_scale(size, size);
                const Ref pix{context, kx_get_pixmap_from_image(context, image.get(), &area, &ctm, nullptr, nullptr)};
                const Samples samples = samples_of(*pix);
                all.insert(all.end(), samples.begin(), samples.end());
            }
        }
        return all;
    };
    std::array<Samples, 4> results;
    std::vector<Thread> threads;
    // The clone is made on this thread, as the capture is evaluated before the new thread starts.
    // Each thread writes its own element of a fixed array, so the results need no lock.
    for (Samples &result : results)
        threads.emplace_back([&, clone = kx_clone_context(ctx)] {
            result = draw_all(clone);
            kx_drop_context(clone);
        });
    threads.clear();
    kx_empty_store(ctx);
    EXPECT_THAT(results, testing::Each(draw_all(ctx)));
}

TEST_F(ImageTest, CmykJpegIsInvertedUnlessTheLoaderSaysOtherwise)
{
    const ImageRecipe recipe{.w = 8, .h = 8, .cs = cmyk(), .params = {KX_IMAGE_TYPE_JPEG, {.jpeg = {-1}}}};
    EXPECT_EQ(pixels_of(image_of(flat_jpeg(8, 4, 0), recipe))->samples[0], 255);
    const auto plain = image_of(flat_jpeg(8, 4, 0), recipe);
    // Set before the first decode, so no inverted tile of this image can be in the store.
    plain->invert_cmyk_dct = false;
    EXPECT_EQ(pixels_of(plain)->samples[0], 0);
}

TEST_F(ImageTest, PixmapImageHandsOutItsPixmap)
{
    const auto pix = pixmap_of(gray(), noise(400), 0, 20);
    const auto image = own(kx_new_image_from_pixmap(ctx, pix.get(), nullptr));
    EXPECT_EQ(pixels_at(image, 2).get(), pix.get());
    EXPECT_EQ(pixels_at(image, 50)->w, drawn_w);
    EXPECT_EQ(kx_compressed_image_buffer(ctx, image.get()), nullptr);
}

TEST_F(ImageTest, RepairsImplausibleResolutions)
{
    // Given x and y, then the x and y expected. A single zero copies the other value; two zeros or
    // a negative value give 72 for both; otherwise the pair is scaled with its ratio kept, as 50 x
    // 100 to 72 x 144 and 9600 x 4800 to 144 x 72, and INT_MAX caps the result.
    const std::array<int, 4> cases[] = {
        {300, 0, 300, 300}, {50, 100, 72, 144},    {0, 0, 72, 72},
        {-1, 300, 72, 72},  {9600, 4800, 144, 72}, {1, INT_MAX, 72, INT_MAX},
    };
    for (const auto &[xres, yres, expected_x, expected_y] : cases) {
        const kx_image image{.xres = xres, .yres = yres};
        int x, y;
        kx_image_resolution(&image, &x, &y);
        EXPECT_EQ(std::pair(x, y), std::pair(expected_x, expected_y));
    }
}

TEST_F(ImageTest, RecognisesFilesByTheirFirstBytes)
{
    const std::pair<const char *, kx_image_type> cases[] = {
        {"5037", KX_IMAGE_TYPE_PNM},      {"5038", KX_IMAGE_TYPE_UNKNOWN},         {"ff4f", KX_IMAGE_TYPE_JPX},
        {"ffd8", KX_IMAGE_TYPE_JPEG},     {"0000000c6a502020", KX_IMAGE_TYPE_JPX}, {"4949bc", KX_IMAGE_TYPE_JXR},
        {"49492a00", KX_IMAGE_TYPE_TIFF}, {"89504e470d0a1a0a", KX_IMAGE_TYPE_PNG}, {"4d4d002a", KX_IMAGE_TYPE_TIFF},
        {"474946", KX_IMAGE_TYPE_GIF},    {"49492a01", KX_IMAGE_TYPE_UNKNOWN},     {"424d", KX_IMAGE_TYPE_BMP},
    };
    for (const auto &[start, type] : cases)
        EXPECT_EQ(kx_recognize_image_format(ctx, buffer_of(from_hex(start) + "........")->data), type) << start;
    // The same three letters were recognised above with more bytes behind them; alone they are too
    // short.
    EXPECT_EQ(error_of([&] { kx_new_image_from_buffer(ctx, buffer_of("GIF").get()); }), "unknown image file format");
}

TEST_F(ImageTest, SurvivesRunningOutOfMemory)
{
    // Run lengths: 0x81 repeats the next byte 257 - 129 = 128 times and 0x80 ends the data. That
    // makes 256 bytes, the whole 16 x 16 mask and twice what the image needs at 4 bits.
    const std::string runs = from_hex("81 01 81 02 80");
    fail_each_allocation([&] {
        const auto palette = indexed_space(rgb(), noise(12));
        const auto mask = image_of(runs, {.w = 16, .h = 16, .cs = gray(), .params = {KX_IMAGE_TYPE_RLD}});
        const auto image = image_of(runs, {16, 16, 4, palette.get(), {}, {0, 0}, mask.get(), {KX_IMAGE_TYPE_RLD}});
        (void)pixels_at(image, 2);
    });
}

} // namespace
} // namespace kx::test
