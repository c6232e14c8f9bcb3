// From the inflated data of a PNG file to pixels: filters, interlacing, palette and transparent colour.
#include "graphics/pixel.h"
#include "graphics/pixmap/unpack.h"
#include "graphics/readers/png.h"
#include "runtime/filters/png_filters.h"
#include "runtime/vector.h"

namespace kx::png {
namespace {

/// Every `step`th column or row from `start` on.
struct Progression {
    uint32_t start, step;

    // The test comes first because `limit - start` would wrap around below zero. For a width of 12
    // and columns {4, 8} the answer is 1 (column 4), and for a width of 4 it is 0.
    uint32_t count_below(uint32_t limit) const { return limit > start ? divide_up(limit - start, step) : 0; }
    uint32_t operator[](uint32_t index) const { return start + index * step; }
};

struct Pass {
    Progression columns, rows;
};

constexpr Pass whole_image[] = {{{0, 1}, {0, 1}}};
constexpr Pass adam7[] = {{{0, 8}, {0, 8}}, {{4, 8}, {0, 8}}, {{0, 4}, {4, 8}}, {{2, 4}, {0, 4}},
                          {{0, 2}, {2, 4}}, {{1, 2}, {0, 2}}, {{0, 1}, {1, 2}}};

std::span<const Pass> passes_of(const Format &format)
{
    if (format.interlaced)
        return adam7;
    return whole_image;
}

struct PassSize {
    uint32_t width, height;
    uint64_t row_size; // Without the filter byte.

    // A pass without columns gets a height of 0 as well, so it takes up no bytes, not even filter
    // bytes. In an image 3 pixels wide, the second pass of Adam7 starts at column 4 and is empty
    // in this way.
    PassSize(const Format &format, const Pass &pass)
        : width{pass.columns.count_below(format.width)}, height{width ? pass.rows.count_below(format.height) : 0},
          row_size{packed_size(uint64_t{width} * format.samples_per_pixel(), format.depth)}
    {
    }
};

template <size_t n>
void look_up_colors(const Format &format, uint8_t *pixels, const uint8_t *indices, size_t width)
{
    const unsigned depth = format.depth;
    for (size_t x = 0; x < width; ++x)
        std::memcpy(pixels + x * n, format.palette[packed_sample(indices, x, depth)].data(), n);
}

/// Compares whole samples, of which the pixels keep only the high byte.
void hide_transparent_color(const Format &format, uint8_t *pixels, const uint8_t *samples, size_t width,
                            size_t pixel_size)
{
    const size_t n = format.samples_per_pixel();
    for (size_t x = 0; x < width; ++x) {
        bool matches = true;
        for (size_t k = 0; k < n && matches; ++k)
            matches = packed_sample(samples, x * n + k, format.depth) == format.transparent_color[k];
        // The last byte of a pixel is its alpha, so with a pixel size of 4 that of pixel 2 is at
        // byte 11.
        if (matches)
            pixels[(x + 1) * pixel_size - 1] = 0;
    }
}

/// Turns the unfiltered rows of one pass into premultiplied pixels.
class RowConverter {
public:
    RowConverter(kx_context *ctx, const Format &format, const kx_pixmap &line)
        : format_{format}, line_{line}, unpack_{ctx, line, static_cast<int>(format.samples_per_pixel()),
                                                static_cast<int>(format.depth), 0}
    {
    }

    // Hiding the transparent colour comes before premultiplying, which then brings the colour down
    // to 0 along with the alpha. `pixels` may be a row of the final pixmap: `line_` gives just the
    // width and layout.
    void operator()(uint8_t *pixels, const uint8_t *samples) const
    {
        if (format_.is_indexed()) {
            (line_.alpha ? look_up_colors<4> : look_up_colors<3>)(format_, pixels, samples, line_.w);
        } else {
            unpack_(pixels, samples);
            if (format_.has_transparency)
                hide_transparent_color(format_, pixels, samples, line_.w, line_.n);
        }
        if (line_.alpha)
            premultiply_row(pixels, line_.w, line_.n, line_.n - 1);
    }

private:
    const Format &format_;
    const kx_pixmap &line_;
    RowUnpacker unpack_;
};

void spread_pixels(uint8_t *row, const kx_pixmap &line, Progression columns)
{
    const size_t n = line.n;
    for (int x = 0; x < line.w; ++x)
        std::copy_n(line.samples + x * n, n, row + columns[x] * n);
}

/// Answers where the next pass starts.
uint8_t *decode_pass(kx_context *ctx, const Format &format, const Pass &pass, uint8_t *data, const kx_pixmap &pix)
{
    const PassSize size{format, pass};
    if (size.height == 0)
        return data;
    const auto row_size = static_cast<size_t>(size.row_size);
    // The distance in bytes to what the filters take as the left neighbour, at least 1: one sample
    // of 2 bits gives 1, three of 16 bits give 6.
    const auto pixel_size = static_cast<size_t>(packed_size(format.samples_per_pixel(), format.depth));
    const Ref line{ctx, kx_new_pixmap(ctx, pix.colorspace, static_cast<int>(size.width), 1, nullptr, pix.alpha)};
    const RowConverter convert{ctx, format, *line};
    // Stands in for the row above the first one. It is made anew for each pass, as passes are
    // filtered apart from one another.
    const Vector<uint8_t> zeros{ctx, row_size};

    const uint8_t *above = zeros.data();
    for (uint32_t y = 0; y < size.height; ++y, data += row_size) {
        const uint8_t filter = *data++;
        unfilter_png_row(filter, {data, row_size}, above, pixel_size);
        above = data;

        uint8_t *row = row_of(pix, static_cast<int>(pass.rows[y]));
        // Without gaps between columns the pixels can go straight into the pixmap. That holds for
        // the whole image and for the last Adam7 pass.
        if (pass.columns.step == 1) {
            convert(row, data);
        } else {
            convert(line->samples, data);
            spread_pixels(row, *line, pass.columns);
        }
    }
    return data;
}

} // namespace

// An 8 by 8 image of 8-bit gray takes 72 bytes plain and 79 interlaced, as the seven passes have
// 15 rows between them, each with its filter byte.
uint64_t filtered_size(const Format &format)
{
    uint64_t total = 0;
    for (const Pass &pass : passes_of(format)) {
        const PassSize size{format, pass};
        total += (size.row_size + 1) * size.height;
    }
    return total;
}

// `filtered` must hold at least filtered_size() bytes, as the passes are read one after another
// without a check on the end. Rows are unfiltered in place, where the next one refers back to
// them.
void decode_pixels(kx_context *ctx, const Format &format, MutableBytes filtered, const kx_pixmap &pix)
{
    uint8_t *data = filtered.data();
    for (const Pass &pass : passes_of(format))
        data = decode_pass(ctx, format, pass, data, pix);
}

} // namespace kx::png
