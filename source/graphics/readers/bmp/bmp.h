// The parts of a Windows or OS/2 bitmap file.
#pragma once

#include "graphics/readers/reader.h"
#include "runtime/vector.h"

#include <array>

namespace kx::bmp {

/// The values are those of a Windows header, up to the ones that it does not have.
enum class Encoding {
    plain,
    run_length_8,
    run_length_4,
    bit_fields,
    jpeg,
    png,
    alpha_bit_fields,
    run_length_24,
    unknown
};

struct Header {
    int width, height;
    bool top_down;
    int32_t x_per_metre, y_per_metre;
    int bits;            // For each pixel.
    int32_t compression; // As the file has it.
    Encoding encoding;
    uint32_t colors_used;
    std::array<uint32_t, 4> masks; // Red, green, blue and alpha.
    size_t color_entry_size;
    Bytes color_table, bitmap;

    size_t stride() const { return divide_up<size_t>(static_cast<size_t>(bits) * width, 32) * 4; }
};

/// Throws unless the headers are complete and describe an image that can be read.
Header read_header(kx_context *ctx, Bytes data);

/// The length of the mask's lowest run of ones.
int mask_width(uint32_t mask);

struct Color {
    uint8_t red, green, blue;
};

using Palette = std::array<Color, 256>;

/// The colour table of an image of 8 bits or fewer, completed from a default one when it is too short.
Palette read_palette(kx_context *ctx, const Header &header);

/// The rows of a run-length encoded image as a plain one would have them. Damage only gives warnings.
Vector<uint8_t> expand_runs(kx_context *ctx, const Header &header);

} // namespace kx::bmp
