// What the colour and the mono PCL writers share.
#pragma once

#include "document/formats/printing.h"
#include "runtime/vector.h"
#include "support/bytes.h"

namespace kx {

struct PclBandWriter : kx_band_writer {
    kx_pcl_options options;
    Array<uint8_t> seed; // The row that the printer applies a delta row to.
    Array<uint8_t> delta;

    bool has(int features) const { return options.features & features; }
    void command(kx_context *ctx, const char *format, auto... values) { kx_write_printf(ctx, out, format, values...); }

    /// Takes the generic preset for null.
    void configure(kx_context *ctx, const kx_pcl_options *given);

    /// Encodes a row against the seed into `delta` (compression method 3), and makes it the seed.
    void kx_pcl_mode3_compress(kx_context *ctx, Bytes row);

    void transfer(kx_context *ctx, Bytes data);
    void release(kx_context *ctx);
};

/// Resets the printer and sets up the writer's page.
void kx_pcl_page_header(kx_context *ctx, PclBandWriter &writer);

inline bool kx_pcl_line_is_blank(Bytes row)
{
    return std::ranges::all_of(row, [](uint8_t byte) { return byte == 0; });
}

} // namespace kx
