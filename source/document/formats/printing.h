// What the printer formats share.
#pragma once

#include "document/formats/rows.h"
#include "document/options.h"
#include "document/writers/raster_writer.h"
#include "kelvo/print_formats.h"
#include "runtime/io/output.h"

namespace kx {

/// One direction of a printed page.
struct Extent {
    int pixels;
    int resolution;

    Extent(int pixel_count, int dpi) : pixels{pixel_count}, resolution{dpi > 0 ? dpi : 96} {}

    /// The length in units of which `per_inch` make an inch.
    int truncated(int per_inch) const { return saturate<int>(int64_t{pixels} * per_inch / resolution); }
    int rounded(int per_inch) const
    {
        return saturate<int>((int64_t{pixels} * per_inch + resolution / 2) / resolution);
    }
};

inline constexpr int points_per_inch = 72;

struct Sheet {
    Extent x, y;

    explicit Sheet(const kx_band_writer &writer) : x{writer.w, writer.xres}, y{writer.h, writer.yres} {}
};

/// A document writer that puts all its pages into one file.
struct PrintWriter : RasterWriter {
    kx_output *out;
    bool mono;

    void open(kx_context *ctx, const char *path, const char *default_path, const char *option_text)
    {
        mono = find_option(option_text, "colorspace") == "mono";
        out = kx_new_output_with_path(ctx, path ? path : default_path, false);
    }
};

inline void close_print_writer(kx_context *ctx, PrintWriter &writer)
{
    kx_close_output(ctx, writer.out);
}

inline void drop_print_writer(kx_context *ctx, PrintWriter &writer)
{
    if (last_call_failed(ctx, writer))
        abandon(writer.out);
    kx_drop_output(ctx, writer.out);
}

} // namespace kx
