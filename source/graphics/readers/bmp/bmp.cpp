// The pixels of a bitmap file.
#include "graphics/readers/bmp/bmp.h"

#include "graphics/pixel.h"

#include <bit>

namespace kx::bmp {
namespace {

using Rgba = std::array<uint8_t, 4>;

/// Takes one channel out of a pixel of 16 or 32 bits and brings it to 8 bits.
class Channel {
public:
    // A mask of 0 gives a shift of 32, which operator() never uses because it answers when_absent
    // for width 0 first.
    Channel(uint32_t mask, uint8_t when_absent)
        : mask_{mask}, shift_{std::countr_zero(mask)}, width_{mask_width(mask)}, when_absent_{when_absent}
    {
    }

    uint8_t operator()(uint32_t word) const
    {
        // In 32nds, by the width of the channel.
        static constexpr uint32_t stretch[8] = {0, 8191, 2730, 1170, 546, 264, 130, 64};
        // This must come before the shift below, since shifting a 32-bit word by 32 is undefined.
        if (width_ == 0)
            return when_absent_;
        const uint32_t value = (word & mask_) >> shift_;
        // Narrow channels are scaled up and wide ones lose their low bits. With 5 bits, 31 becomes
        // 31 * 264 >> 5 = 255; with 10 bits, 1023 becomes 1023 >> 2 = 255.
        return static_cast<uint8_t>(width_ < 8 ? value * stretch[width_] >> 5 : value >> (width_ - 8));
    }

private:
    uint32_t mask_;
    int shift_, width_;
    uint8_t when_absent_;
};

/// color_at(row, x) gives the colour of a pixel in one of the file's rows.
void fill(const kx_pixmap &pix, const Header &header, Bytes rows, auto color_at)
{
    const size_t width = header.width;
    for (int y = 0; y < header.height; ++y) {
        // Nothing is checked here: read_bitmap has made sure that `rows` holds stride() * height
        // bytes.
        const uint8_t *from = &rows[y * header.stride()];
        // Rows are stored from the bottom up unless top_down is set, so in an image of 3 rows the
        // first one goes to row 2.
        uint8_t *to = row_of(pix, header.top_down ? y : header.height - 1 - y);
        for (size_t x = 0; x < width; ++x)
            std::ranges::copy(color_at(from, x), to + x * sizeof(Rgba));
    }
}

template <class Word>
void fill_from_words(const kx_pixmap &pix, const Header &header, Bytes rows)
{
    const auto &masks = header.masks;
    // A colour without a mask reads as 0, but a missing alpha mask makes the pixel opaque.
    const Channel red{masks[0], 0}, green{masks[1], 0}, blue{masks[2], 0}, alpha{masks[3], 255};
    fill(pix, header, rows, [=](const uint8_t *row, size_t x) {
        const Word word = load_le<Word>(row + x * sizeof(Word));
        return Rgba{red(word), green(word), blue(word), alpha(word)};
    });
}

void fill_from_rows(const kx_pixmap &pix, const Header &header, const Palette &palette, Bytes rows)
{
    // Plain images of 16 and 32 bits go through the masks too, with the defaults that
    // read_windows_header sets. Only 1, 2, 4 and 8 bits reach the last case, as check() lets no
    // other depth through to here.
    switch (header.bits) {
    case 16:
        return fill_from_words<uint16_t>(pix, header, rows);
    case 32:
        return fill_from_words<uint32_t>(pix, header, rows);
    case 24:
        return fill(pix, header, rows, [](const uint8_t *row, size_t x) {
            // The file has blue first, then green and red.
            const uint8_t *bgr = row + 3 * x;
            return Rgba{bgr[2], bgr[1], bgr[0], 255};
        });
    default:
        return fill(pix, header, rows, [&palette, bits = header.bits](const uint8_t *row, size_t x) {
            const Color color = palette[packed_sample(row, x, bits)];
            return Rgba{color.red, color.green, color.blue, 255};
        });
    }
}

ImageInfo describe(kx_context *ctx, const Header &header)
{
    constexpr float inches_per_metre = 39.37008f;
    const auto dpi = [](int32_t per_metre) {
        // The fraction is dropped: 2835 per metre is 72.009 per inch and gives 72.
        return static_cast<int>(static_cast<float>(per_metre) / inches_per_metre);
    };
    return {header.width,
            header.height,
            {dpi(header.x_per_metre), dpi(header.y_per_metre)},
            share(ctx, kx_device_rgb(ctx))};
}

Ref<kx_pixmap> read_bitmap(kx_context *ctx, const Header &header)
{
    const Palette palette = header.bits <= 8 ? read_palette(ctx, header) : Palette{};
    const bool has_runs = header.encoding == Encoding::run_length_4 || header.encoding == Encoding::run_length_8 ||
                          header.encoding == Encoding::run_length_24;
    // `rows` is only a view, so this vector has to live until the pixels are filled in.
    const auto expanded = has_runs ? expand_runs(ctx, header) : Vector<uint8_t>{ctx};
    const Bytes rows = has_runs ? Bytes{expanded} : header.bitmap;
    // Reckoned in 64 bits so that the product cannot wrap. Expanded runs fill the whole size, so
    // this stops only files whose plain bitmap is too short.
    require(ctx, rows.size() >= uint64_t{header.stride()} * header.height, "premature end in bitmap data in bmp image");

    auto pix = describe(ctx, header).new_pixmap(ctx, true);
    fill_from_rows(*pix, header, palette, rows);
    // The channels were written as the file has them, not multiplied by alpha, so this has to
    // follow the filling.
    kx_premultiply_pixmap(ctx, pix.get());
    return pix;
}

// The embedded image decides the size of the pixmap; from the bitmap's own header only the
// resolution is used.
Ref<kx_pixmap> read_embedded_file(kx_context *ctx, const Header &header)
{
    const auto load = header.encoding == Encoding::jpeg ? kx_load_jpeg : kx_load_png;
    Ref pix{ctx, load(ctx, header.bitmap.data(), header.bitmap.size())};
    const Resolution resolution = describe(ctx, header).resolution;
    kx_set_pixmap_resolution(ctx, pix.get(), resolution.x, resolution.y);
    return pix;
}

} // namespace
} // namespace kx::bmp

kx_pixmap *kx_load_bmp(kx_context *ctx, const unsigned char *data, size_t len)
{
    using namespace kx::bmp;
    const Header header = read_header(ctx, {data, len});
    const bool is_wrapper = header.encoding == Encoding::jpeg || header.encoding == Encoding::png;
    // The caller takes over the reference that release() gives up.
    return (is_wrapper ? read_embedded_file(ctx, header) : read_bitmap(ctx, header)).release();
}

void kx_load_bmp_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres, int *yres,
                      kx_colorspace **cs)
{
    // Only the headers are read, so a file with missing pixel data still gets an answer here.
    kx::bmp::describe(ctx, kx::bmp::read_header(ctx, {data, len})).report(w, h, xres, yres, cs);
}
