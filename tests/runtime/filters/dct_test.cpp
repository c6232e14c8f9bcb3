/*
 * Checks the JPEG filter against libjpeg itself: `compress` writes small images of noise, and what
 * the filter makes of them is compared with what `decompress` gets from the same file. Further
 * tests cover where the chain is left, parameters, truncated, stalled and damaged input, and
 * memory. The two helpers use libjpeg's standard error manager, which ends the process on a fatal
 * error, so they may only be given valid files; damaged ones go to the filter alone.
 */
#include "../stream_fixture.h"

#include "runtime/filters/jpeg_decompressor.h"

#include <jerror.h>
#include <jpeglib.h>

namespace kx::test {
namespace {

// Both are multiples of 8, so scaling by 1/8 comes out even, but not of 16, so the 16 by 16 units
// of subsampled YCbCr reach past the right and lower edges.
constexpr int width = 40, height = 24;

struct Format {
    J_COLOR_SPACE given = JCS_RGB, stored = JCS_YCbCr;
    int components = 3;
    bool progressive = false;
    bool adobe_marker = true;
};

/// With `tables`, those go there and are left out of the result.
std::string compress(Format format, unsigned seed = 1, std::string *tables = nullptr)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = format.components;
    info.in_color_space = format.given;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, format.stored);
    // `jpeg_set_colorspace` has just set this flag to suit the stored space, so the line must come
    // after it. The format can only take the marker away: YCbCr has none even with `adobe_marker`
    // true.
    info.write_Adobe_marker = info.write_Adobe_marker && format.adobe_marker;
    if (format.progressive)
        jpeg_simple_progression(&info);
    if (tables) {
        jpeg_write_tables(&info);
        *tables = as_text({data, size});
    }
    // The image follows the tables in the same buffer and the final size counts both, so the
    // result starts where the tables ended.
    const size_t start = tables ? size : 0;

    jpeg_start_compress(&info, !tables);
    // Longer than the 7 or 10 bytes that the tests let through at a time, so skipping this marker
    // takes the decoder several reads.
    jpeg_write_marker(&info, JPEG_COM, as_bytes(std::string(50, 'c')).data(), 50);
    for (unsigned y = 0; y < height; ++y) {
        std::string samples = random_bytes(width * format.components, 256, seed + y);
        auto *row = reinterpret_cast<JSAMPLE *>(samples.data());
        jpeg_write_scanlines(&info, &row, 1);
    }
    // libjpeg brings `data` and `size` up to date only here, so neither may be used for the image
    // before.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string file{as_text({data + start, size - start})};
    // The buffer from `jpeg_mem_dest` belongs to the caller and outlives `jpeg_destroy_compress`.
    // It may go only now that `file` holds a copy.
    std::free(data);
    return file;
}

std::string decompress(const std::string &file)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, as_bytes(file).data(), file.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // `output_components` is known only after `jpeg_start_decompress`.
    std::string samples(width * height * info.output_components, '\0');
    while (info.output_scanline < height) {
        auto *row = reinterpret_cast<JSAMPLE *>(&samples[info.output_scanline * width * info.output_components]);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_destroy_decompress(&info);
    return samples;
}

class DctTest : public StreamFixture {
protected:
    // A `transform` of -1 leaves the colour conversion to what the file says, and 0 turns it off.
    // `l2factor` halves the size that many times.
    Ref<kx_stream> decoder(const Ref<kx_stream> &chain, int transform = -1, int l2factor = 0)
    {
        return filter(kx_open_dctd, chain, transform, l2factor, nullptr);
    }
};

TEST_F(DctTest, AgreesWithLibjpegInEveryColorSpace)
{
    for (const Format format : {Format{},
                                {JCS_RGB, JCS_RGB},
                                {JCS_RGB, JCS_RGB, 3, false, false}, // told apart by its component ids
                                {JCS_RGB, JCS_YCbCr, 3, true},
                                {JCS_GRAYSCALE, JCS_GRAYSCALE, 1},
                                {JCS_CMYK, JCS_CMYK, 4},
                                {JCS_CMYK, JCS_YCCK, 4}}) {
        const std::string file = compress(format);
        // The filter has to pass over the line end before the image; libjpeg gets the bare file.
        EXPECT_EQ(read_all(decoder(trickle("\r\n" + file, 7))), decompress(file)) << format.stored;
    }
}

TEST_F(DctTest, LeavesTheChainRightAfterTheImage)
{
    for (unsigned seed = 0; seed < 40; ++seed) {
        const auto chain = source(compress({}, seed) + "\nEI");
        // Exactly the bytes of the image are asked for, so the reader never runs into the end of
        // the data. The filter still has to take the end marker from the chain, at the latest when
        // it is dropped after this statement. The seeds vary the length of the file and so where
        // it ends.
        read(decoder(chain), width * height * 3);
        EXPECT_EQ(read_all(chain), "\nEI");
    }
}

TEST_F(DctTest, TakesItsParameters)
{
    const std::string file = compress({});
    EXPECT_NE(read_all(decoder(source(file), 0)), decompress(file));
    // Three halvings leave 5 by 3 pixels of three bytes, 45 in all.
    EXPECT_EQ(read_all(decoder(source(file), -1, 3)).size(), size_t{width / 8 * height / 8 * 3});

    std::string tables;
    const std::string abbreviated = compress({}, 1, &tables);
    EXPECT_EQ(read_all(filter(kx_open_dctd, source(abbreviated), -1, 0, source(tables).get())), decompress(file));
}

TEST_F(DctTest, CompletesATruncatedImage)
{
    const std::string file = compress({});
    const auto chain = source(file.substr(0, file.size() - 100));
    const auto [data, messages] = read_with_messages(decoder(chain));
    EXPECT_EQ(data.size(), size_t{width * height * 3});
    // A row has 120 bytes, so this compares four rows and a bit, far ahead of the cut.
    EXPECT_EQ(data.substr(0, 500), decompress(file).substr(0, 500));
    EXPECT_THAT(messages, HasSubstr("premature end of file in jpeg"));
    EXPECT_EQ(read_all(chain), "");
}

TEST_F(DctTest, ReportsErrorsOfTheDataAndOfTheChain)
{
    EXPECT_THAT(read_with_messages(decoder(source("text"))).messages, HasSubstr("jpeg error: Not a JPEG file"));
    const std::string file = compress({});
    // The start marker and JFIF header take 20 bytes, so 30 falls inside the comment, while the
    // header is being read; the other stall comes during the image data. Neither may be taken for
    // a truncated file and filled up.
    for (const size_t stall : {size_t{30}, file.size() - 100}) {
        EXPECT_EQ(error_of([&] { read_all(decoder(trickle(file, 10, stall))); }), "stalled");
        EXPECT_EQ(kx_caught(ctx), KX_ERROR_NOT_YET);
    }
}

TEST_F(DctTest, AProgressiveImageIsBoundByTheHostsAllocator)
{
    std::string file = compress({JCS_RGB, JCS_YCbCr, 3, true});
    fail_each_allocation([&] { read_all(decoder(source(file))); });

    constexpr size_t size_in_frame_header = 5;
    // The frame header has two bytes of marker, two of length and one of precision before height
    // and width. Both become 61440, and as a progressive image needs all its coefficients kept at
    // once, that asks for some 11 GB.
    file.replace(file.find("\xFF\xC2") + size_in_frame_header, 4, from_hex("f000 f000"));
    // With 32-bit sizes the request cannot even be expressed, and is refused before it reaches the host.
    EXPECT_THAT(read_with_messages(decoder(source(file))).messages,
                testing::AnyOf(HasSubstr("calloc"), HasSubstr("size of allocation is out of range")));
}

TEST_F(DctTest, LibjpegWorksInTheHostsMemory)
{
    const std::string file = compress({});
    const size_t before = allocator.requests();
    EXPECT_EQ(read_all(decoder(source(file))), decompress(file));
    // The filter and its row take two blocks; libjpeg's tables and buffers are more than a dozen.
    EXPECT_GT(allocator.requests() - before, 12u);
    fail_each_allocation([&] { read_all(decoder(source(file))); });

    allocator.limit_block_size(1000);
    EXPECT_THAT(error_of([&] { read_all(decoder(source(file))); }), HasSubstr("malloc"));
    EXPECT_EQ(kx_caught(ctx), KX_ERROR_MEMORY);
}

TEST_F(DctTest, TheMemoryBackEndNeedsEveryAllocationHookAndMakesDoWithoutTheOthers)
{
    const auto allocate = [](j_common_ptr, size_t) -> void * { return nullptr; };
    const auto free = [](j_common_ptr, void *, size_t) {};
    kx_jpeg_mem_hooks hooks{};
    int user = 0;
    // First a hook that allocates is missing, then one that frees. Each time the answer is null
    // and the struct stays as it was.
    EXPECT_EQ(kx_jpeg_init_mem_hooks(&hooks, &user, nullptr, nullptr, nullptr, allocate, free, nullptr, free, nullptr),
              nullptr);
    EXPECT_EQ(
        kx_jpeg_init_mem_hooks(&hooks, &user, nullptr, nullptr, nullptr, allocate, nullptr, allocate, free, nullptr),
        nullptr);
    EXPECT_EQ(hooks.user, nullptr);
    EXPECT_EQ(hooks.alloc_small, nullptr);

    ASSERT_EQ(kx_jpeg_init_mem_hooks(&hooks, &user, nullptr, nullptr, nullptr, allocate, free, allocate, free, nullptr),
              &hooks);
    EXPECT_EQ(hooks.user, &user);
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    // libjpeg does not expect `error_exit` to return, and the standard one would end the process,
    // so this one throws the message code.
    errors.error_exit = [](j_common_ptr info) { throw info->err->msg_code; };
    info.client_data = &hooks;
    const auto common = reinterpret_cast<j_common_ptr>(&info);
    // Without a hook the answer is the most that was asked for, 5000, whatever the minimum or the
    // amount already in use.
    EXPECT_EQ(kx_jpeg_mem_available(common, 10, 5000, 100), 5000);
    EXPECT_EQ(kx_jpeg_mem_init(common), 0);
    kx_jpeg_mem_term(common);
    int code = 0;
    try {
        kx_jpeg_open_backing_store(common, nullptr, 5000);
    } catch (int thrown) {
        code = thrown;
    }
    EXPECT_EQ(code, JERR_NO_BACKING_STORE);
}

TEST_F(DctTest, SurvivesDamageAnywhere)
{
    const std::string file = compress({JCS_RGB, JCS_YCbCr, 3, true});
    // A flipped bit in the header can declare a huge image; the limit has such requests refused at
    // once.
    allocator.limit_block_size(1 << 20);
    messages_of([&] {
        for (size_t at = 0; at < file.size(); ++at) {
            std::string damaged = file;
            // One bit changes per file, a different one from byte to byte: at 10 it is 1 << 2, and
            // the scale is 10 % 4 = 2.
            damaged[at] ^= static_cast<char>(1 << at % 8);
            read_all(decoder(source(damaged), -1, at % 4));
        }
    });
}

} // namespace
} // namespace kx::test
