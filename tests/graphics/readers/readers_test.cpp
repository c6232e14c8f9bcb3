/*
 * Feeds the image loaders files built in memory and checks the pixmaps, warnings and errors that
 * come back. The builders at the top write headers byte by byte or, for JPEG 2000, run a real
 * encoder, so a test can put an odd value into any field it needs. Tests of one format fix the
 * meaning of a single field or edge case. The last two run each of the small files through failing
 * allocations, truncation and random damage, where only surviving counts. A loader is held by a
 * plain function pointer, so those that need another argument are wrapped in lambdas without
 * captures.
 */
#include "graphics/color/icc/engine.h"
#include "graphics/color_fixture.h"
#include "helpers/jpeg_file.h"
#include "kelvo/image_readers.h"

#include <cstdio>
#include <jpeglib.h>
#include <openjpeg.h>
#include <random>
#include <zlib.h>

namespace kx::test {
namespace {

using Loader = kx_pixmap *(kx_context *, const unsigned char *, size_t);

/// A file put together byte by byte.
struct File {
    // The file so far. Each method appends to it and returns the object, so a whole header can be
    // written as one chain, even on a temporary.
    std::string bytes;

    // A bare literal ends at its first zero byte when it becomes a string_view, so callers with
    // zeros inside pass a std::string with an explicit length.
    File &text(std::string_view text)
    {
        bytes += text;
        return *this;
    }
    File &u8(unsigned value)
    {
        // The cast keeps the low eight bits, so a larger value is cut, not refused.
        bytes += static_cast<char>(value);
        return *this;
    }
    File &le16(unsigned value) { return u8(value & 0xFF).u8(value >> 8 & 0xFF); }
    // The low half goes first: 0x12345678 is written as 78 56 34 12, and by be32 as 12 34 56 78.
    File &le32(uint32_t value) { return le16(value & 0xFFFF).le16(value >> 16); }
    File &be16(unsigned value) { return u8(value >> 8 & 0xFF).u8(value & 0xFF); }
    File &be32(uint32_t value) { return be16(value >> 16).be16(value & 0xFFFF); }
};

std::string deflated(std::string_view data)
{
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    // `size` goes in as the room available and comes back as the bytes written, which the resize
    // then cuts the string to.
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()), data.size());
    out.resize(size);
    return out;
}

/// A PNG file with the IHDR fields and the chunks given; CRCs are left 0, which readers do not check.
std::string png_file(uint32_t width, uint32_t height, int depth, int type,
                     const std::vector<std::pair<const char *, std::string>> &chunks)
{
    File file;
    file.text("\x89PNG\r\n\x1A\n");
    // The length counts the data alone, so a chunk takes 12 bytes more than its data: length, name
    // and CRC.
    const auto chunk = [&](std::string_view name, std::string_view data) {
        file.be32(static_cast<uint32_t>(data.size())).text(name).text(data).be32(0);
    };
    // The signature and the chunk's length and name take 16 bytes, which puts the width at offset
    // 16, the height at 20 and the interlace method, the last zero here, at 28. A test below
    // patches that byte.
    chunk("IHDR", File{}.be32(width).be32(height).u8(depth).u8(type).u8(0).u8(0).u8(0).bytes);
    for (const auto &[name, data] : chunks)
        chunk(name, data);
    chunk("IEND", "");
    return file.bytes;
}

/// `jpeg` with the width and height of its frame header replaced.
std::string with_jpeg_size(std::string jpeg, unsigned width, unsigned height)
{
    // FF C0 marks a baseline frame header, in which the height comes before the width. Four bytes
    // replace four, so nothing behind them moves.
    const size_t frame = jpeg.find("\xFF\xC0");
    const size_t fields = frame + 5; // Past the marker, the length and the precision.
    jpeg.replace(fields, 4, File{}.be16(height).be16(width).bytes);
    return jpeg;
}

/// A little-endian TIFF file of one directory, whose entries are (tag, type, count, value or offset).
std::string tiff_file(const std::vector<std::array<uint32_t, 4>> &entries, uint32_t next_directory,
                      std::string_view data = "")
{
    File file;
    // The header is eight bytes long and points at offset 8, so the directory follows it directly.
    file.text("II").le16(42).le32(8).le16(static_cast<unsigned>(entries.size()));
    for (const auto &[tag, type, count, value] : entries) {
        file.le16(tag).le16(type).le32(count);
        // A single short sits in the first two bytes of the value field and zeros fill the rest.
        // Anything else is written as 32 bits, be it a long, an offset or two shorts that the
        // caller has packed together.
        type == 3 && count == 1 ? file.le16(value).le16(0) : file.le32(value);
    }
    file.le32(next_directory).text(data);
    return file.bytes;
}

constexpr uint32_t tiff_short = 3, tiff_long = 4;

/// Where the data of a tiff_file of that many entries starts.
constexpr uint32_t tiff_data_offset(uint32_t entries)
{
    // Header, number of entries, 12 bytes for each entry and the offset of the next directory:
    // with 8 entries the data starts at 110.
    return 8 + 2 + 12 * entries + 4;
}

/// What an encoder writes, where it may seek back.
struct Output {
    std::string bytes;
    // Where the next write goes. Seeking and skipping move it without touching the bytes, so it
    // can lie before or past the end.
    size_t position = 0;

    static OPJ_SIZE_T write(void *data, OPJ_SIZE_T size, void *user)
    {
        auto &out = *static_cast<Output *>(user);
        // The string grows first, and zeros fill any gap that a skip has left. Bytes already there
        // are overwritten, which is how an encoder can go back and fill in a length once it knows
        // it.
        if (out.bytes.size() < out.position + size)
            out.bytes.resize(out.position + size);
        out.bytes.replace(out.position, size, static_cast<const char *>(data), size);
        out.position += size;
        return size;
    }
    static OPJ_OFF_T skip(OPJ_OFF_T count, void *user)
    {
        static_cast<Output *>(user)->position += count;
        return count;
    }
    static OPJ_BOOL seek(OPJ_OFF_T position, void *user)
    {
        static_cast<Output *>(user)->position = static_cast<size_t>(position);
        return OPJ_TRUE;
    }
};

/// A lossless JP2 file of the components given as (dx, dy, first sample); samples then go up by 17 in each.
std::string jpx_file(uint32_t width, uint32_t height, const std::vector<std::array<int, 3>> &layout,
                     int alpha_component = -1)
{
    std::vector<opj_image_cmptparm_t> parameters(layout.size());
    for (size_t i = 0; i < layout.size(); ++i) {
        const auto [dx, dy, unused] = layout[i];
        // A subsampled component still has a sample for a partial step at the edge: a width of 5
        // with a step of 2 gives 3.
        const auto w = static_cast<OPJ_UINT32>(divide_up<uint32_t>(width, dx));
        const auto h = static_cast<OPJ_UINT32>(divide_up<uint32_t>(height, dy));
        // The fields are the two steps, the size, the origin, 8 bits of precision, an unused depth
        // and 0 for unsigned.
        parameters[i] = {static_cast<OPJ_UINT32>(dx), static_cast<OPJ_UINT32>(dy), w, h, 0, 0, 8, 0, 0};
    }
    const auto space = layout.size() >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
    opj_image_t *image = opj_image_create(static_cast<OPJ_UINT32>(layout.size()), parameters.data(), space);
    // The image's far corner is in full-size pixels, not in samples of a component, and creating
    // the image from its components does not set it.
    image->x1 = width;
    image->y1 = height;
    for (size_t i = 0; i < layout.size(); ++i) {
        opj_image_comp_t &component = image->comps[i];
        // With the default of -1 no index matches, so no component is marked as alpha.
        component.alpha = static_cast<int>(i) == alpha_component;
        // Sample k is the first one plus 17 * k, wrapped at 256, so a test can work out each
        // sample from its position alone.
        for (size_t k = 0; k < size_t{component.w} * component.h; ++k)
            component.data[k] = static_cast<int>((layout[i][2] + 17 * k) % 256);
    }

    opj_cparameters_t settings;
    // The defaults fill the whole structure, so they have to come before the changes below. One
    // layer at rate 0 means that nothing is thrown away, which lets tests compare exact samples.
    opj_set_default_encoder_parameters(&settings);
    settings.tcp_numlayers = 1;
    settings.tcp_rates[0] = 0;
    settings.cp_disto_alloc = 1;
    settings.numresolution = 2;
    opj_codec_t *codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &settings, image);

    Output out;
    opj_stream_t *stream = opj_stream_create(1 << 16, OPJ_FALSE);
    // `out` belongs to this function, so the stream gets no function to free it, and it outlives
    // the stream.
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream, Output::write);
    opj_stream_set_skip_function(stream, Output::skip);
    opj_stream_set_seek_function(stream, Output::seek);
    // The steps must run in this order, and a failing one stops the rest. The result is checked
    // only after the codec, stream and image are destroyed, so a failure leaks nothing.
    const bool encoded =
        opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(encoded);
    return out.bytes;
}

class ReadersTest : public ColorTest {
protected:
    Ref<kx_pixmap> load(Loader loader, std::string_view file)
    {
        // own takes over the pixmap's reference, so it is dropped even when a test ignores the
        // result.
        return own(loader(ctx, reinterpret_cast<const unsigned char *>(file.data()), file.size()));
    }

    std::string error_of_loading(Loader loader, std::string_view file)
    {
        return error_of([&] { (void)load(loader, file); });
    }
};

// One damaged file, the loader it is meant for and a piece of the message that must come back.
struct BrokenFile {
    const char *name;
    Loader *loader;
    std::string file;
    const char *error;
};

TEST_F(ReadersTest, BrokenOrOversizedFilesGiveTheirErrorsWithoutAllocatingForThem)
{
    // One row of one gray pixel, a filter byte and a sample, so the sizes claimed below go far
    // beyond what it inflates to.
    const std::string gray_pixel = deflated(std::string{"\0\0", 2});
    // The 14 bytes of the file header. Pixels are said to start after an info header of 124 bytes,
    // which neither BMP case below has in full.
    const std::string bmp_core = File{}.text("BM").le32(0).le32(0).le32(14 + 124).bytes;
    // The numbers sit just past a limit. 0x20000000 pixels of 8 bytes are 2^32 bytes a row. The
    // cut PNG loses 15 bytes, the 12 of IEND and 3 of the CRC before it. The PNM rows of 9 bits
    // take 2 bytes each, so 4 are needed and 3 are there. The TIFF tag claims 0x40000000 longs,
    // whose size is 0 when worked out in 32 bits.
    const BrokenFile cases[] = {
        {"png row too wide for an int", kx_load_png, png_file(0x20000000, 2, 16, 6, {{"IDAT", gray_pixel}}),
         "image dimensions might overflow"},
        {"png side beyond an int", kx_load_png, png_file(0x80000000u, 1, 8, 0, {{"IDAT", gray_pixel}}),
         "image dimensions might overflow"},
        {"png cut inside a chunk", kx_load_png,
         png_file(1, 1, 8, 0, {{"IDAT", gray_pixel}}).substr(0, 57 + gray_pixel.size() - 15),
         "premature end of data in png image"},
        {"png claiming more than its data could inflate to", kx_load_png,
         png_file(0xFFFF, 0xFFFF, 1, 0, {{"IDAT", gray_pixel}}), "image is larger than its data"},
        {"interlaced png claiming more than its data could inflate to", kx_load_png,
         png_file(0xFFFF, 0xFFFF, 1, 0, {{"IDAT", gray_pixel}}).replace(28, 1, 1, '\x01'),
         "image is larger than its data"},
        {"jpeg claiming more blocks than its data has bits", kx_load_jpeg,
         with_jpeg_size(flat_jpeg(8, 3, 128), 65500, 65500), "image is larger than its data"},
        {"bmp header cut short", kx_load_bmp,
         File{bmp_core}.le32(124).le32(1).le32(1).le16(1).le16(24).le32(0).le32(0).bytes,
         "premature end in bitmap info header in bmp image"},
        {"bmp pixels missing", kx_load_bmp,
         File{bmp_core}
             .le32(40)
             .le32(30000)
             .le32(30000)
             .le16(1)
             .le16(32)
             .le32(0)
             .le32(0)
             .le32(0)
             .le32(0)
             .le32(0)
             .le32(0)
             .bytes,
         "premature end in bitmap data in bmp image"},
        {"gif screen too large", kx_load_gif,
         File{}.text("GIF89a").le16(0xFFFF).le16(0xFFFF).u8(0).u8(0).u8(0).text(";").bytes,
         "image dimensions might overflow"},
        {"pnm width beyond an int", kx_load_pnm, "P6 99999999999 99999999999 255\n\x01", "image too large"},
        {"pnm rows missing", kx_load_pnm, std::string{"P4 9 2\n\x00\x00\x00", 10}, "truncated"},
        {"tiff tag values beyond the file", kx_load_tiff,
         tiff_file({{256, tiff_short, 1, 1}, {257, tiff_short, 1, 1}, {273, tiff_long, 0x40000000, 8}}, 0),
         "values of tag 273 extend beyond the end of the file"},
        {"tiff image too large", kx_load_tiff,
         tiff_file({{256, tiff_long, 1, 0x10000},
                    {257, tiff_long, 1, 0x10000},
                    {258, tiff_short, 1, 8},
                    {262, tiff_short, 1, 2},
                    {273, tiff_long, 1, 8},
                    {277, tiff_short, 1, 3}},
                   0),
         "image too large"},
    };
    for (const BrokenFile &broken : cases) {
        SCOPED_TRACE(broken.name);
        const size_t requests = allocator.requests();
        // A loader that asked for the claimed pixels before checking them would hit this limit of
        // 16 MiB and report a failed malloc, not the message expected here.
        allocator.limit_block_size(size_t{1} << 24);
        EXPECT_THAT(error_of_loading(broken.loader, broken.file), HasSubstr(broken.error));
        EXPECT_EQ(kx_caught(ctx), KX_ERROR_GENERIC);
        // Counting requests as well catches a loader that collects many small blocks before it
        // gives up.
        EXPECT_LT(allocator.requests() - requests, 50u);
    }
}

TEST_F(ReadersTest, PngSkipsEmptyDataChunksAndKeepsHugeResolutionsPositive)
{
    // Two rows, each a filter byte of 0 and three samples. The compressed data is split after 5
    // bytes, with empty chunks before and between the halves, and an empty chunk must not pass for
    // the end of the data.
    const std::string rows = deflated(std::string{"\0\x10\x20\x30\0\x40\x50\x60", 8});
    // The largest value the field can hold, in pixels per metre. It comes to about 109 million per
    // inch, which fits an int, while the raw value taken as an int would be -1.
    const std::string resolution = File{}.be32(0xFFFFFFFF).be32(0xFFFFFFFF).u8(1).bytes;
    const std::string file = png_file(
        3, 2, 8, 0,
        {{"pHYs", resolution}, {"IDAT", ""}, {"IDAT", rows.substr(0, 5)}, {"IDAT", ""}, {"IDAT", rows.substr(5)}});
    std::string messages;
    Ref<kx_pixmap> pix;
    messages = messages_of([&] { pix = load(kx_load_png, file); });
    EXPECT_EQ(messages, "");
    EXPECT_THAT(samples_of(*pix), ElementsAre(0x10, 0x20, 0x30, 0x40, 0x50, 0x60));
    EXPECT_GT(pix->xres, 100'000'000);
    EXPECT_EQ(pix->xres, pix->yres);
}

TEST_F(ReadersTest, PnmSamplesStartRightAfterTheHeader)
{
    // The first three files have samples that look like a line feed, a space or a comment sign.
    // Exactly one whitespace byte ends the header, so these belong to the image. In the text form
    // of P1, digits may touch or be spread over lines, and 1 is black, so it loads as 0.
    const struct {
        std::string file;
        Samples samples;
    } cases[] = {
        {"P5 3 1 255\n\x0a\x20\x23", {10, 32, 35}},
        {"P5 2 1 255 # comment\n\x0d\x09", {13, 9}},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x0a\x23", {10, 35}},
        {"P1\n3 2\n101010", {0, 255, 0, 255, 0, 255}},
        {"P1 3 2 1 0 1\n0 1\t0", {0, 255, 0, 255, 0, 255}},
        {"P2 2 1 65535 65535 0\n", {255, 0}},
    };
    for (const auto &[file, samples] : cases) {
        SCOPED_TRACE(file);
        EXPECT_EQ(samples_of(*load(kx_load_pnm, file)), samples);
    }
}

TEST_F(ReadersTest, PnmInfoDescribesTheImageThatLoads)
{
    // Two images in one file: 2 x 1 with the samples "ab", then 3 x 4 with twelve samples. The
    // info has to describe the first, which is also the one that loads.
    const std::string file = "P5 2 1 255\nabP5 3 4 255\n012345678901";
    int w = 0, h = 0, xres = 0, yres = 0;
    kx_colorspace *cs = nullptr;
    kx_load_pnm_info(ctx, reinterpret_cast<const unsigned char *>(file.data()), file.size(), &w, &h, &xres, &yres, &cs);
    // The info call hands its caller a reference to the colour space, so it is dropped here.
    kx_drop_colorspace(ctx, cs);
    const auto pix = load(kx_load_pnm, file);
    EXPECT_EQ(w, pix->w);
    EXPECT_EQ(h, pix->h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(kx_load_pnm_subimage_count(ctx, reinterpret_cast<const unsigned char *>(file.data()), file.size()), 2);
}

TEST_F(ReadersTest, GifTakesTheKnownLoopExtensionQuietlyAndNoMoreDataThanItsFrame)
{
    // Clear, 0, 1 and 0 in 3 bits, then the end in 4: three pixels for a frame of two.
    const uint32_t codes = 4 | 0 << 3 | 1 << 6 | 0 << 9 | 5 << 12;
    // With a code size of 2, clear is 4, end is 5 and new table entries start at 6. The second and
    // third pixels add entries 6 and 7, which fills the three-bit range, so the end code is
    // already four bits wide. The third pixel has no place in a frame of 2 x 1 and must be dropped
    // without a warning.
    const std::string file = File{}
                                 .text("GIF89a")
                                 .le16(2)
                                 .le16(1)
                                 .u8(0x80)
                                 .u8(0)
                                 .u8(0)
                                 .text(std::string{"\x00\x00\x00\xFF\xFF\xFF", 6})
                                 .text("\x21\xFF\x0BNETSCAPE2.0\x03\x01")
                                 .le16(0)
                                 .u8(0)
                                 .text(",")
                                 .le16(0)
                                 .le16(0)
                                 .le16(2)
                                 .le16(1)
                                 .u8(0)
                                 .u8(2)
                                 .u8(2)
                                 .le16(codes)
                                 .u8(0)
                                 .text(";")
                                 .bytes;
    Ref<kx_pixmap> pix;
    EXPECT_EQ(messages_of([&] { pix = load(kx_load_gif, file); }), "");
    EXPECT_THAT(samples_of(*pix), ElementsAre(0, 0, 0, 255, 255, 255, 255, 255));
}

TEST_F(ReadersTest, TiffCountStopsAtACycleAndZeroRowsPerStripMeanTheWholeImage)
{
    const uint32_t data_offset = tiff_data_offset(8);
    // The next directory is given as offset 8, which is this same directory. A count that followed
    // the chain without noticing would never end.
    const std::string file = tiff_file({{256, tiff_short, 1, 2},
                                        {257, tiff_short, 1, 2},
                                        {258, tiff_short, 1, 8},
                                        {259, tiff_short, 1, 1},
                                        {262, tiff_short, 1, 1},
                                        {273, tiff_long, 1, data_offset},
                                        {278, tiff_long, 1, 0},
                                        {279, tiff_long, 1, 4}},
                                       8, "\x01\x02\x03\x04");
    const auto *data = reinterpret_cast<const unsigned char *>(file.data());
    EXPECT_EQ(kx_load_tiff_subimage_count(ctx, data, file.size()), 1);
    EXPECT_THAT(samples_of(*load(kx_load_tiff, file)), ElementsAre(1, 2, 3, 4));
    // If a pixmap did come back, dropping it at once would keep the failing test from leaking it
    // as well.
    EXPECT_EQ(error_of([&] { kx_drop_pixmap(ctx, kx_load_tiff_subimage(ctx, data, file.size(), 3)); }),
              "subimage index 2 out of range");
}

TEST_F(ReadersTest, TiffKeepsTheHighByteOfEachSampleAndAnAssociatedAlphaAsItIs)
{
    // The files are little-endian, so the high byte of a sample is its last. An `extra` of 1 says
    // the colours are already multiplied by alpha and stay 100, 50, 25; with 2 the loader
    // multiplies them by 128 / 255, which gives 50, 25, 13.
    const struct {
        const char *name;
        int bits, samples, photometric, extra;
        std::string data;
        Samples expected;
    } cases[] = {
        {"16 bits", 16, 1, 1, 0, "\x01\x02", {2}},
        {"24 bits", 24, 1, 1, 0, "\x01\x02\x03", {3}},
        {"32 bits", 32, 1, 1, 0, "\x01\x02\x03\x04", {4}},
        {"associated alpha", 8, 4, 2, 1, "\x64\x32\x19\x80", {100, 50, 25, 128}},
        {"unassociated alpha", 8, 4, 2, 2, "\x64\x32\x19\x80", {50, 25, 13, 128}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<uint32_t>(c.data.size());
        // The samples follow the eight entries directly, so the strip's offset is the end of the
        // directory.
        const std::string file = tiff_file({{256, tiff_short, 1, 1},
                                            {257, tiff_short, 1, 1},
                                            {258, tiff_short, 1, static_cast<uint32_t>(c.bits)},
                                            {262, tiff_short, 1, static_cast<uint32_t>(c.photometric)},
                                            {273, tiff_long, 1, tiff_data_offset(8)},
                                            {277, tiff_short, 1, static_cast<uint32_t>(c.samples)},
                                            {279, tiff_long, 1, n},
                                            {338, tiff_short, 1, static_cast<uint32_t>(c.extra)}},
                                           0, c.data);
        EXPECT_EQ(samples_of(*load(kx_load_tiff, file)), c.expected);
    }
}

TEST_F(ReadersTest, TiffPredictorStartsAgainAtEachTilesLeftEdge)
{
    // Two deflated tiles of 16 x 16 side by side over an image of 20 x 1; each row of a tile counts up by 1.
    std::string tiles[2];
    // Each row starts with 10 or 100, followed by fifteen differences of 1, so undoing the
    // predictor gives 10 to 25 in the left tile and 100 to 115 in the right one.
    for (int i = 0; i < 2; ++i) {
        std::string rows;
        for (int y = 0; y < 16; ++y)
            rows += static_cast<char>(10 + 90 * i) + std::string(15, '\x01');
        tiles[i] = deflated(rows);
    }
    // Two offsets and two byte counts, 16 bytes in all, come before the tiles. One `auto` declares
    // both names, so the size is cast to keep their types the same.
    const auto first = tiff_data_offset(10) + 16, second = first + static_cast<uint32_t>(tiles[0].size());
    const std::string tables = File{}.le32(first).le32(second).le32(second - first).le32(tiles[1].size()).bytes;
    // Two longs do not fit an entry, so tags 324 and 325 hold the places of the tables instead:
    // the offsets first, the byte counts 8 bytes on.
    const std::string file = tiff_file({{256, tiff_short, 1, 20},
                                        {257, tiff_short, 1, 1},
                                        {258, tiff_short, 1, 8},
                                        {259, tiff_short, 1, 8},
                                        {262, tiff_short, 1, 1},
                                        {317, tiff_short, 1, 2},
                                        {322, tiff_short, 1, 16},
                                        {323, tiff_short, 1, 16},
                                        {324, tiff_long, 2, tiff_data_offset(10)},
                                        {325, tiff_long, 2, tiff_data_offset(10) + 8}},
                                       0, tables + tiles[0] + tiles[1]);
    Samples expected;
    // Only the first four columns of the right tile are inside the image. Carrying the sum across
    // the edge would add the left tile's last value, 25, to the 100 at x = 16.
    for (int x = 0; x < 20; ++x)
        expected.push_back(x < 16 ? 10 + x : 100 + x - 16);
    EXPECT_EQ(samples_of(*load(kx_load_tiff, file)), expected);
}

TEST_F(ReadersTest, TiffSubsampledYCbCrHasBlocksForThePartsOfOddSides)
{
    // A picture of 3 x 3 in blocks of 2 x 2, each of four lumas and neutral chroma: four blocks in all.
    const auto luma = [](int x, int y) { return static_cast<char>(20 * (3 * y + x) + 10); };
    std::string data;
    // Blocks start at 0 and 2 in both directions, so three of the four reach past the picture.
    // Their outside lumas are stored as 0 and must not appear in the result.
    for (int top = 0; top < 4; top += 2) {
        for (int left = 0; left < 4; left += 2) {
            for (int y = top; y < top + 2; ++y) {
                for (int x = left; x < left + 2; ++x)
                    data += x < 3 && y < 3 ? luma(x, y) : '\0';
            }
            data += "\x80\x80";
        }
    }
    // Tag 530 holds two shorts, which fit in the entry: 2 across in the low half and 2 down in the
    // high half.
    const std::string file = tiff_file({{256, tiff_short, 1, 3},
                                        {257, tiff_short, 1, 3},
                                        {258, tiff_short, 1, 8},
                                        {262, tiff_short, 1, 6},
                                        {273, tiff_long, 1, tiff_data_offset(7)},
                                        {277, tiff_short, 1, 3},
                                        {530, tiff_short, 2, 2 | 2 << 16}},
                                       0, data);
    Samples expected;
    for (int y = 0; y < 3; ++y) {
        // Neutral chroma makes red, green and blue equal to the luma. The cast goes through
        // uint8_t because a char may be signed, and 130 or more would then come out negative.
        for (int x = 0; x < 3; ++x)
            expected.insert(expected.end(), 3, static_cast<uint8_t>(luma(x, y)));
    }
    EXPECT_EQ(samples_of(*load(kx_load_tiff, file)), expected);
}

TEST_F(ReadersTest, BmpEndOfLineAtTheRowsEndGoesToTheNextRow)
{
    File file;
    file.text("BM").le32(0).le32(0).le32(14 + 40 + 4 * 8);
    // A header of 40 bytes for 3 x 2 pixels of 8 bits in run-length encoding, with 8 palette
    // entries. Entry i is the gray 30 * i.
    file.le32(40).le32(3).le32(2).le16(1).le16(8).le32(1).le32(0).le32(0).le32(0).le32(8).le32(0);
    for (unsigned gray = 0; gray < 8; ++gray)
        file.u8(gray * 30).u8(gray * 30).u8(gray * 30).u8(0);
    // The bottom row, then the top one, each ended where it is full.
    file.u8(3).u8(5).u8(0).u8(0).u8(3).u8(7).u8(0).u8(0).u8(0).u8(1);
    const auto pix = load(kx_load_bmp, file.bytes);
    ASSERT_EQ(pix->h, 2);
    // The runs use index 5 for the bottom row and 7 for the top one, so 210 comes first. Were a
    // full row to move on by itself and the end of line to count again, the second run would miss
    // the top row.
    EXPECT_EQ(pix->samples[0], 210);
    EXPECT_EQ(row_of(*pix, 1)[0], 150);
}

TEST_F(ReadersTest, JpegIgnoresAProfileOfAnotherCountOrInPieces)
{
    // The engine is set first, so that the device spaces have profiles to give and the loader can
    // read the ones embedded.
    kx_set_cmm_engine(ctx, &builtin_color_engine);
    const kx_buffer *rgb_profile = kx_icc_data_from_icc_colorspace(ctx, kx_device_rgb(ctx));
    const kx_buffer *gray_profile = kx_icc_data_from_icc_colorspace(ctx, kx_device_gray(ctx));
    ASSERT_TRUE(rgb_profile && gray_profile);
    const auto profile_marker = [](const kx_buffer *profile, int pieces) {
        // The marker's data is the name with its zero byte, the number of this piece, the number
        // of pieces and then the profile. Announcing two pieces and giving one makes an incomplete
        // profile.
        return std::pair{JPEG_APP0 + 2, std::string{"ICC_PROFILE\0\1", 13} + static_cast<char>(pieces) +
                                            std::string{reinterpret_cast<const char *>(profile->data), profile->len}};
    };
    // The JPEG has one component, so an RGB profile does not match it. Whether or not a profile is
    // dropped with a warning, the image itself must load with its gray of 200.
    const struct {
        std::pair<int, std::string> marker;
        bool warns;
    } cases[] = {
        {profile_marker(rgb_profile, 1), true},
        {profile_marker(gray_profile, 2), true},
        {profile_marker(gray_profile, 1), false},
    };
    for (const auto &[marker, warns] : cases) {
        Ref<kx_pixmap> pix;
        const std::string messages = messages_of([&] { pix = load(kx_load_jpeg, flat_jpeg(8, 1, 200, {marker})); });
        EXPECT_EQ(messages.find("could not load ICC profile in JPEG image") != std::string::npos, warns);
        EXPECT_EQ(pix->n, 1);
        EXPECT_EQ(pix->samples[0], 200);
    }
}

TEST_F(ReadersTest, JpegResolutionIgnoresExifValuesThatDoNotFitAnInt)
{
    // An EXIF directory of x and y resolution, both the rational at offset 50, and a unit of inches.
    const auto exif = [](uint32_t numerator, uint32_t denominator) {
        File file;
        // Offsets count from "II", after the six bytes of the Exif name: a header of 8, a count of
        // 2, three entries of 12 and the next offset of 4 put the rational at 50.
        file.text(std::string{"Exif\0\0", 6}).text("II").le16(42).le32(8).le16(3);
        file.le16(282).le16(5).le32(1).le32(50).le16(283).le16(5).le32(1).le32(50).le16(296).le16(3).le32(1).le32(2);
        file.le32(0).le32(numerator).le32(denominator);
        return std::pair{JPEG_APP0 + 1, file.bytes};
    };
    // 0 / 0, 1 / 0 and a value beyond an int are ignored, and the resolution falls back to 96 in
    // both directions.
    const struct {
        uint32_t numerator, denominator;
        int dpi;
    } cases[] = {{300, 1, 300}, {0, 0, 96}, {0xFFFFFFFF, 1, 96}, {1, 0, 96}};
    for (const auto &[numerator, denominator, dpi] : cases) {
        SCOPED_TRACE(numerator);
        const std::string file = flat_jpeg(8, 1, 0, {exif(numerator, denominator)});
        int w, h, xres = 0, yres = 0;
        kx_colorspace *cs = nullptr;
        kx_load_jpeg_info(ctx, reinterpret_cast<const unsigned char *>(file.data()), file.size(), &w, &h, &xres, &yres,
                          &cs);
        kx_drop_colorspace(ctx, cs);
        EXPECT_EQ(xres, dpi);
        EXPECT_EQ(yres, dpi);
    }
}

TEST_F(ReadersTest, JpxUpsamplesOddSizedComponentsAndPutsTheAlphaLast)
{
    // Three colours of which the last two are subsampled, on sides of odd length, and an alpha.
    const std::string file = jpx_file(5, 3, {{1, 1, 0}, {2, 2, 100}, {2, 2, 50}, {1, 1, 255}}, 3);
    // This loader takes a fourth argument, which the lambda fixes at null so that it fits the
    // common pointer type.
    const auto pix = load(
        [](kx_context *ctx, const unsigned char *data, size_t len) { return kx_load_jpx(ctx, data, len, nullptr); },
        file);
    ASSERT_EQ(pix->n, 4);
    ASSERT_EQ(pix->w, 5);
    ASSERT_EQ(pix->h, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const uint8_t *pixel = pixel_at(*pix, x, y);
            const int alpha = (255 + 17 * (y * 5 + x)) % 256;
            // The subsampled components are 3 wide, 5 / 2 rounded up, and each sample covers 2 x 2
            // pixels. At x = 4, y = 2 the index is 1 * 3 + 2 = 5, so the second colour there is
            // 100 + 85 = 185 before alpha.
            const int sub = y / 2 * 3 + x / 2;
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            EXPECT_EQ(pixel[3], alpha);
            // The colours come back multiplied by the alpha, although the file stores them plain.
            EXPECT_EQ(pixel[0], mul255((17 * (y * 5 + x)) % 256, alpha));
            EXPECT_EQ(pixel[1], mul255((100 + 17 * sub) % 256, alpha));
            EXPECT_EQ(pixel[2], mul255((50 + 17 * sub) % 256, alpha));
        }
    }
}

/// A small, valid file of each kind.
std::vector<std::pair<Loader *, std::string>> small_files()
{
    // One pixel in three codes of three bits each: clear, 1, end. With a single pixel no table
    // entry is added, so the codes do not grow wider.
    const std::string gif = File{}
                                .text("GIF87a")
                                .le16(1)
                                .le16(1)
                                .u8(0x80)
                                .u8(0)
                                .u8(0)
                                .text(std::string{"\x00\x00\x00\xFF\xFF\xFF", 6})
                                .text(",")
                                .le16(0)
                                .le16(0)
                                .le16(1)
                                .le16(1)
                                .u8(0)
                                .u8(2)
                                .u8(2)
                                .le16(4 | 1 << 3 | 5 << 6)
                                .u8(0)
                                .text(";")
                                .bytes;
    // The file is 62 bytes long: 54 of headers and one row of two pixels, whose 6 bytes are padded
    // to 8.
    const std::string bmp = File{}
                                .text("BM")
                                .le32(62)
                                .le32(0)
                                .le32(54)
                                .le32(40)
                                .le32(2)
                                .le32(1)
                                .le16(1)
                                .le16(24)
                                .le32(0)
                                .le32(8)
                                .le32(0)
                                .le32(0)
                                .le32(0)
                                .le32(0)
                                .text(std::string{"\x01\x02\x03\x04\x05\x06\0\0", 8})
                                .bytes;
    const std::string tiff = tiff_file({{256, tiff_short, 1, 2},
                                        {257, tiff_short, 1, 1},
                                        {258, tiff_short, 1, 8},
                                        {262, tiff_short, 1, 1},
                                        {273, tiff_long, 1, tiff_data_offset(6)},
                                        {279, tiff_long, 1, 2}},
                                       0, "\x01\x02");
    // PNM and PNG come twice to reach other paths: PAM with 16-bit samples and an alpha, and a
    // palette image of 4 bits whose transparency covers only the first of its two entries.
    return {
        {kx_load_png, png_file(3, 1, 8, 2, {{"IDAT", deflated(std::string(10, '\x7F'))}})},
        {kx_load_jpeg, flat_jpeg(16, 3, 90, {})},
        {[](kx_context *ctx, const unsigned char *data, size_t len) { return kx_load_jpx(ctx, data, len, nullptr); },
         jpx_file(7, 5, {{1, 1, 0}, {2, 1, 30}, {1, 2, 60}})},
        {kx_load_gif, gif},
        {kx_load_bmp, bmp},
        {kx_load_tiff, tiff},
        {kx_load_pnm, "P6 2 1 255\nabcdef"},
        {kx_load_pnm,
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + std::string(16, '\x40')},
        {kx_load_png, png_file(2, 2, 4, 3,
                               {{"PLTE", "\x10\x20\x30\x40\x50\x60"},
                                {"tRNS", "\x80"},
                                {"IDAT", deflated(std::string{"\0\x01\0\x10", 4})}})},
    };
}

TEST_F(ReadersTest, SurviveRunningOutOfMemory)
{
    for (const auto &[loader, file] : small_files()) {
        // Loading once with memory to spare shows that the file is good, so a later failure can
        // only come from the refused allocation.
        ASSERT_NE(load(loader, file).get(), nullptr);
        fail_each_allocation([&] { (void)load(loader, file); });
    }
}

TEST_F(ReadersTest, SurviveTruncatedAndMutatedFiles)
{
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random{7};
    // Sizes that a damaged header makes up are refused sooner.
    allocator.limit_block_size(size_t{1} << 24);
    for (const auto &[loader, file] : small_files()) {
        std::vector<std::string> variants;
        // Every shorter length is tried, from the empty file to the one that lacks just its last
        // byte.
        for (size_t size = 0; size < file.size(); ++size)
            variants.push_back(file.substr(0, size));
        for (int round = 0; round < 500; ++round) {
            std::string mutated = file;
            // One to four bytes change each time. About a quarter of them become 0xFF, which
            // pushes lengths and sizes towards their limits and starts a marker in a JPEG.
            for (int changes = 1 + random() % 4; changes > 0; --changes)
                mutated[random() % mutated.size()] = static_cast<char>(random() % 4 == 0 ? 0xFF : random());
            variants.push_back(mutated);
        }
        // Each gives a pixmap or an error.
        messages_of([&] {
            // The messages and errors are collected and dropped, since a damaged file may well
            // load. What would fail here is a crash or an error that escapes.
            for (const std::string &variant : variants)
                error_of([&] { (void)load(loader, variant); });
        });
    }
}

} // namespace
} // namespace kx::test
