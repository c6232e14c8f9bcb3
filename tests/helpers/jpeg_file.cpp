#include "helpers/jpeg_file.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace kx::test {

std::string flat_jpeg(int side, int n, unsigned char value, const std::vector<std::pair<int, std::string>> &markers)
{
    jpeg_compress_struct jpeg;
    jpeg_error_mgr errors;
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    unsigned char *data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&jpeg, &data, &size);
    jpeg.image_width = jpeg.image_height = side;
    jpeg.input_components = n;
    jpeg.in_color_space = n == 1 ? JCS_GRAYSCALE : n == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&jpeg);
    jpeg_start_compress(&jpeg, TRUE);
    for (const auto &[code, contents] : markers)
        jpeg_write_marker(&jpeg, code, reinterpret_cast<const JOCTET *>(contents.data()),
                          static_cast<unsigned>(contents.size()));
    std::vector<unsigned char> row(side * n, value);
    for (JSAMPROW samples = row.data(); jpeg.next_scanline < jpeg.image_height;)
        jpeg_write_scanlines(&jpeg, &samples, 1);
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    std::string file{data, data + size};
    std::free(data);
    return file;
}

} // namespace kx::test
