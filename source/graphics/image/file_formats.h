// The image file formats: how each is recognised and read.
#pragma once

#include "kelvo/image.h"

namespace kx {

struct ImageFileReader {
    kx_image_type type;
    kx_pixmap *(*load)(kx_context *ctx, const unsigned char *data, size_t len);
    void (*load_info)(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres, int *yres,
                      kx_colorspace **cs);
};

/// Null for a type that is not a file format.
const ImageFileReader *find_image_file_reader(kx_image_type type);

} // namespace kx
