// The colour table of a bitmap, and the default colours that complete a short one.
#include "graphics/readers/bmp/bmp.h"

namespace kx::bmp {
namespace {

constexpr Color gray(size_t level)
{
    const auto sample = static_cast<uint8_t>(level);
    return {sample, sample, sample};
}

constexpr Color vga_colors[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

/// A cube of six levels a side, followed by black.
constexpr Color web_color(size_t index)
{
    constexpr size_t levels = 6;
    // The levels are 51 apart, from 0 to 255.
    const auto level = [](size_t digit) { return static_cast<uint8_t>(digit % levels * (255 / (levels - 1))); };
    if (index >= levels * levels * levels)
        return gray(0);
    // Red changes fastest, then blue, then green: index 45 gives red 153, green 51 and blue 51.
    return {.red = level(index), .green = level(index / (levels * levels)), .blue = level(index / levels)};
}

bool is_nearly_gray(Color color)
{
    constexpr int tolerance = 2;
    // {100, 101, 102} still counts as gray, {100, 101, 103} does not.
    const auto [low, high] = std::minmax({color.red, color.green, color.blue});
    return high - low <= tolerance;
}

/// `known` entries have been read.
void complete(Palette &palette, size_t known, int bits)
{
    // For 1 and 2 bits the defaults replace the whole palette, even the entries that were read.
    if (bits == 1) {
        palette = {gray(0), gray(255)};
    } else if (bits == 2) {
        palette = {gray(0), gray(84), gray(168), gray(255)};
    } else {
        const size_t size = size_t{1} << bits;
        // Also true when nothing was read, so a missing table gives a ramp of grays; with 4 bits
        // its steps are 17.
        const bool all_gray = std::ranges::all_of(std::span{palette}.first(known), is_nearly_gray);
        // The entries before `known` keep the colours from the file.
        for (size_t i = known; i < size; ++i) {
            if (all_gray)
                palette[i] = gray(i * 255 / (size - 1));
            else
                palette[i] = bits == 4 ? vga_colors[i] : web_color(i);
        }
    }
}

} // namespace

Palette read_palette(kx_context *ctx, const Header &header)
{
    const size_t most = size_t{1} << header.bits;
    // A count of 0 stands for a full table, and a count too large for the depth is cut to it.
    const size_t wanted = header.colors_used == 0 ? most : std::min<size_t>(header.colors_used, most);
    // Only whole entries count: 14 bytes hold 3 entries of four bytes.
    const size_t known = std::min(wanted, header.color_table.size() / header.color_entry_size);

    Palette palette{};
    for (size_t i = 0; i < known; ++i) {
        const uint8_t *entry = &header.color_table[i * header.color_entry_size];
        // Entries start with blue. A fourth byte, if there is one, is ignored.
        palette[i] = {.red = entry[2], .green = entry[1], .blue = entry[0]};
    }
    // A table that is short because the header says so is no error: the colours past its end stay
    // black.
    if (known < wanted) {
        kx_warn(ctx, "color table too short; loading default palette");
        complete(palette, known, header.bits);
    }
    return palette;
}

} // namespace kx::bmp
