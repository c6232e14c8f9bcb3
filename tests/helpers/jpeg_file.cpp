/*
 * Encodes raw samples into a JPEG file in memory through libjpeg. The calls follow the library's
 * order: parameters, start, markers, rows, finish. The flat variant fills an array with one value
 * and passes it through the same path.
 */
#include "helpers/jpeg_file.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace kx::test {

std::string jpeg_of(int width, int height, int n, const unsigned char *samples, int quality, const JpegMarkers &markers)
{
    jpeg_compress_struct jpeg;
    jpeg_error_mgr errors;
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    unsigned char *data = nullptr;
    unsigned long size = 0;
    // The library allocates the memory and sets the pointer and size by the end of compression;
    // the caller must free it, as happens below after the copy.
    jpeg_mem_dest(&jpeg, &data, &size);
    jpeg.image_width = width;
    jpeg.image_height = height;
    jpeg.input_components = n;
    jpeg.in_color_space = n == 1 ? JCS_GRAYSCALE : n == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on the color space set above, and would overwrite a quality set earlier.
    jpeg_set_defaults(&jpeg);
    if (quality > 0)
        jpeg_set_quality(&jpeg, quality, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    // Markers are accepted only between the start and the first row.
    for (const auto &[code, contents] : markers)
        jpeg_write_marker(&jpeg, code, reinterpret_cast<const JOCTET *>(contents.data()),
                          static_cast<unsigned>(contents.size()));
    const size_t stride = static_cast<size_t>(width) * n;
    while (jpeg.next_scanline < jpeg.image_height) {
        auto *row = const_cast<JSAMPROW>(samples + jpeg.next_scanline * stride);
        jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    std::string file{data, data + size};
    std::free(data);
    return file;
}

std::string flat_jpeg(int side, int n, unsigned char value, const JpegMarkers &markers)
{
    const std::vector<unsigned char> samples(static_cast<size_t>(side) * side * n, value);
    return jpeg_of(side, side, n, samples.data(), 0, markers);
}

} // namespace kx::test
