// Loading JPEG and PNG files, against the plain libraries decoding the same files into memory. Items are pixels.

#include "graphics/refs.h"
#include "helpers/jpeg_file.h"
#include "kelvo/image_readers.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <jpeglib.h>
#include <png.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int width = 1200;
constexpr int height = 800;
constexpr int components = 3;

/// Smooth shapes with a little grain, like a photograph.
std::vector<unsigned char> picture()
{
    std::vector<unsigned char> samples(size_t{width} * height * components);
    // The default seed gives the same grain, and so the same files, in every run.
    std::mt19937 grain;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char *pixel = &samples[(static_cast<size_t>(y) * width + x) * components];
            const double wave = std::sin(x / 40.0) * std::cos(y / 55.0);
            // Stays within a byte: 120 plus or minus 100, plus at most 7, lies between 20 and 227.
            pixel[0] = static_cast<unsigned char>(120 + 100 * wave + grain() % 8);
            pixel[1] = static_cast<unsigned char>(x * 255 / width);
            // The division binds tighter than the exclusive or, so the grain changes only the two
            // lowest bits and the result cannot pass 255.
            pixel[2] = static_cast<unsigned char>(y * 255 / height ^ (grain() % 4));
        }
    }
    return samples;
}

std::string png_of(const std::vector<unsigned char> &samples)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // Without memory to write to, libpng only works out the size. The second call then writes the
    // file and sets `size` to the bytes it used, to which the string is cut.
    png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr);
    std::string file(size, '\0');
    png_image_write_to_memory(&image, file.data(), &size, 0, samples.data(), 0, nullptr);
    file.resize(size);
    return file;
}

// Compressed on the first call and kept for the rest of the program. Both JPEG benchmarks fetch it
// before their loops, so they decode the same bytes and neither times the compression.
const std::string &jpeg_file()
{
    static const std::string file = kx::test::jpeg_of(width, height, components, picture().data(), 85);
    return file;
}

const std::string &png_file()
{
    static const std::string file = png_of(picture());
    return file;
}

const unsigned char *bytes_of(const std::string &file)
{
    return reinterpret_cast<const unsigned char *>(file.data());
}

// Each iteration makes a pixmap and drops it, so allocation is part of the time, while the
// benchmarks of the plain libraries decode into one buffer that they keep.
void load(benchmark::State &state, kx_pixmap *loader(kx_context *, const unsigned char *, size_t),
          const std::string &file)
{
    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
    for (auto _ : state)
        kx_drop_pixmap(ctx, loader(ctx, bytes_of(file), file.size()));
    state.SetItemsProcessed(state.iterations() * width * height);
    kx_drop_context(ctx);
}

void load_jpeg(benchmark::State &state)
{
    load(state, kx_load_jpeg, jpeg_file());
}
BENCHMARK(load_jpeg);

/// What a program that uses libjpeg alone does: decode every row into one buffer.
void libjpeg_alone(benchmark::State &state)
{
    const std::string &file = jpeg_file();
    std::vector<unsigned char> samples(size_t{width} * height * components);
    for (auto _ : state) {
        jpeg_decompress_struct jpeg;
        jpeg_error_mgr errors;
        // Has to be set before the decompressor is created, since creating it can already report
        // errors. The standard handler ends the program on a fatal error, so nothing after it
        // checks for one.
        jpeg.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&jpeg);
        jpeg_mem_src(&jpeg, bytes_of(file), file.size());
        jpeg_read_header(&jpeg, TRUE);
        jpeg_start_decompress(&jpeg);
        // libjpeg advances `output_scanline` by the rows it has delivered, which both moves the
        // target and ends the loop.
        while (jpeg.output_scanline < jpeg.output_height) {
            // Rows are packed without padding: row 2 starts at 2 * 1200 * 3 = 7200.
            JSAMPROW row = &samples[size_t{jpeg.output_scanline} * width * components];
            jpeg_read_scanlines(&jpeg, &row, 1);
        }
        jpeg_finish_decompress(&jpeg);
        jpeg_destroy_decompress(&jpeg);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(libjpeg_alone);

void load_png(benchmark::State &state)
{
    load(state, kx_load_png, png_file());
}
BENCHMARK(load_png);

void libpng_alone(benchmark::State &state)
{
    const std::string &file = png_file();
    std::vector<unsigned char> samples(size_t{width} * height * components);
    for (auto _ : state) {
        // libpng wants the structure zeroed apart from the version before reading begins.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Reading the header fills in the file's own format, so the wanted one is set after it and
        // before the pixels are read.
        image.format = PNG_FORMAT_RGB;
        // Also frees what the first call allocated, so each iteration cleans up after itself.
        png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(libpng_alone);

} // namespace
