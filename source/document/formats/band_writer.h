// The frame of every raster format: making its band writer, and putting whole images through one.
#pragma once

#include "document/refs.h"
#include "document/slots.h"
#include "kelvo/band_writer.h"
#include "kelvo/bitmap.h"
#include "support/checked.h"

#include <algorithm>
#include <concepts>
#include <cstdint>

namespace kx {

/// Refuses an image that a format cannot hold.
inline void require(kx_context *ctx, bool condition, const char *otherwise)
{
    if (!condition)
        kx_throw(ctx, KX_ERROR_GENERIC, "%s", otherwise);
}

/// Some rows of a page, all within it.
struct Band {
    const uint8_t *samples;
    ptrdiff_t stride;
    int start; // The page's row that the band begins with.
    int height;

    /// `y` counts from the start of the band.
    const uint8_t *row(int y) const { return samples + y * stride; }

    /// How many rows from `y` on, at most `limit`, have the same first `size` bytes.
    int count_equal_rows(int y, size_t size, int limit) const
    {
        int count = 1;
        while (count < limit && y + count < height && std::equal(row(y), row(y) + size, row(y + count)))
            ++count;
        return count;
    }
};

template <class Writer, auto write_band>
void write_clipped_band(kx_context *ctx, Writer &writer, int stride, int start, int height, const uint8_t *samples)
{
    write_band(ctx, writer, Band{samples, stride, start, std::min(height, writer.h - start)});
}

/// Makes a zeroed band writer from functions that take it as a `Writer &`: the header with the colour space, the band
/// with a Band. Without an output, the writer ignores all that it is given.
template <std::derived_from<kx_band_writer> Writer, auto header, auto band, auto trailer = nullptr, auto drop = nullptr>
Writer *new_band_writer(kx_context *ctx, kx_output *out)
{
    using Base = kx_band_writer;
    Base *writer = kx_new_band_writer_of_size(ctx, sizeof(Writer), out);
    if (out) {
        writer->header = slot_for<Writer, Base, header, kx_colorspace *>();
        writer->band = slot_for<Writer, Base, write_clipped_band<Writer, band>, int, int, int, const uint8_t *>();
        writer->trailer = slot_for<Writer, Base, trailer>();
    }
    writer->drop = slot_for<Writer, Base, drop>();
    return static_cast<Writer *>(writer);
}

/// Writes an image as one page of one band.
void write_page(kx_context *ctx, kx_band_writer *writer, const kx_pixmap &pixmap, int page_number = 0);
void write_page(kx_context *ctx, kx_band_writer *writer, const kx_bitmap &bitmap, int page_number = 0);

/// The same with a writer that was made for the purpose, and that this takes over.
template <class Image>
void write_only_page(kx_context *ctx, kx_band_writer *writer, const Image &image, int page_number = 0)
{
    const Ref owner{ctx, writer};
    write_page(ctx, writer, image, page_number);
}

/// Adds what write(ctx, out, args...) puts out to the end of a file, or replaces the file with it.
template <class Write, class... Args>
void save_or_append(kx_context *ctx, const char *filename, bool append, Write write, Args... args)
{
    const Ref out{ctx, kx_new_output_with_path(ctx, filename, append)};
    if (append && out->seek)
        kx_seek_output(ctx, out.get(), 0, SEEK_END);
    write(ctx, out.get(), args...);
    kx_close_output(ctx, out.get());
}

template <class Write, class... Args>
void save_file(kx_context *ctx, const char *filename, Write write, Args... args)
{
    save_or_append(ctx, filename, false, write, args...);
}

inline Ref<kx_bitmap> halftone(kx_context *ctx, const kx_pixmap *pixmap)
{
    return {ctx, kx_new_bitmap_from_pixmap(ctx, pixmap, nullptr)};
}

} // namespace kx
