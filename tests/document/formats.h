// The fixture of the tests of raster formats.
#pragma once

#include "document/drawing.h"
#include "helpers/files.h"
#include "kelvo/raster_formats.h"
#include "support/bytes.h"

namespace kx::test {

using namespace std::string_literals;
using testing::EndsWith, testing::StartsWith;

class FormatsTest : public DrawingTest {
protected:
    using WritePixmap = void (*)(kx_context *, kx_output *, const kx_pixmap *);

    Ref<kx_pixmap> row_of(kx_colorspace *colorspace, bool alpha, std::string_view samples)
    {
        const int n = (colorspace ? kx_colorspace_n(ctx, colorspace) : 0) + alpha;
        auto pixmap = own(kx_new_pixmap(ctx, colorspace, static_cast<int>(samples.size()) / n, 1, nullptr, alpha));
        std::ranges::copy(samples, pixmap->samples);
        return pixmap;
    }

    std::string file_of(WritePixmap write, const Ref<kx_pixmap> &pixmap)
    {
        return output_of([&](kx_output *out) { write(ctx, out, pixmap.get()); });
    }

    /// Each band is taller than the one before, and the last reaches past the page.
    std::string file_in_bands(auto new_writer, const kx_pixmap &pix, auto... options)
    {
        return output_of([&](kx_output *out) {
            const auto writer = own(new_writer(ctx, out, options...));
            kx_write_header(ctx, writer.get(), pix.w, pix.h, pix.n, pix.alpha, 96, 96, 0, pix.colorspace, nullptr);
            for (int y = 0, height = 1; y < pix.h; y += height, height *= 3)
                kx_write_band(ctx, writer.get(), pix.stride, height, pix.samples + y * pix.stride);
        });
    }

    /// Noise with what compressors treat apart: runs, blank rows, repeated rows and rows that differ little.
    Ref<kx_pixmap> mixed_runs(kx_colorspace *colorspace)
    {
        auto pix = noise(colorspace, 700, 90);
        for (int y = 1; y < pix->h; ++y) {
            uint8_t *row = pix->samples + y * pix->stride;
            if (y % 30 > 19 || y % 30 == 5)
                std::fill_n(row, pix->stride, 0);
            else if (y % 4 != 0)
                std::copy_n(row - pix->stride, pix->stride - y % 2 * y, row);
            else
                std::fill_n(row + y, y * 6, y);
        }
        return pix;
    }

    /// The samples that another decoder finds in a file that passes pngcheck.
    std::string decode_png(std::string_view png, bool alpha)
    {
        write_file(folder / "in.png", png);
        const auto result =
            folder.run("pngcheck -q in.png && pngtopam "s + (alpha ? "-alphapam " : "") + "in.png > out");
        EXPECT_EQ(result.status, 0) << result.output;
        return read_file(folder / "out");
    }

    static std::string samples_of(const kx_pixmap &pix) { return {pix.samples, pix.samples + pix.h * pix.stride}; }

    const TempFolder folder;
    kx_colorspace *gray = kx_device_gray(ctx), *rgb = kx_device_rgb(ctx), *cmyk = kx_device_cmyk(ctx);
};

} // namespace kx::test
