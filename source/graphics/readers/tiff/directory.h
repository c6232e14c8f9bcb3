// The structure of a TIFF file (TIFF 6.0, section 2): a chain of directories, each describing an image by tags.
#pragma once

#include "graphics/readers/reader.h"

#include <array>

namespace kx::tiff {

inline constexpr size_t header_size = 8, entry_count_size = 2, entry_size = 12;

enum class Tag : uint32_t {
    width = 256,
    length = 257,
    bits_per_sample = 258,
    compression = 259,
    photometric = 262,
    fill_order = 266,
    strip_offsets = 273,
    samples_per_pixel = 277,
    rows_per_strip = 278,
    strip_byte_counts = 279,
    x_resolution = 282,
    y_resolution = 283,
    planar_configuration = 284,
    t4_options = 292,
    resolution_unit = 296,
    predictor = 317,
    color_map = 320,
    tile_width = 322,
    tile_length = 323,
    tile_offsets = 324,
    tile_byte_counts = 325,
    extra_samples = 338,
    jpeg_tables = 347,
    ycbcr_subsampling = 530,
    icc_profile = 34675,
};

enum class Type : uint32_t { u8 = 1, u16 = 3, u32 = 4, rational = 5 };
enum class Unit : uint32_t { none = 1, inch = 2, centimetre = 3 };
enum class FillOrder : uint32_t { high_bit_first = 1, low_bit_first = 2 };
enum class Planes : uint32_t { chunky = 1 };
enum class Predictor : uint32_t { none = 1, differencing = 2 };
enum class ExtraSample : uint32_t { none = 0, associated_alpha = 1 };

enum class Photometric : uint32_t {
    white_is_zero = 0,
    black_is_zero = 1,
    rgb = 2,
    palette = 3,
    cmyk = 5,
    ycbcr = 6,
    cie_lab = 8,
    icc_lab = 9,
    log_l = 32844,
    log_luv = 32845,
};

enum class Compression : uint32_t {
    none = 1,
    modified_huffman = 2,
    group_3 = 3,
    group_4 = 4,
    lzw = 5,
    old_jpeg = 6,
    jpeg = 7,
    deflate = 8,
    packbits = 32773,
    thunderscan = 32809,
    old_deflate = 32946,
    sgi_log = 34676,
    sgi_log_24 = 34677,
};

struct Entry;

/// Reads numbers in the file's byte order. Bytes past the end read as 0xFF.
struct File {
    Bytes data;

    bool is_little_endian() const { return as_text(data).starts_with("II"); }
    bool has_byte_order() const { return is_little_endian() || as_text(data).starts_with("MM"); }
    bool has_version() const { return u16(2) == 42; }
    uint32_t first_directory() const { return u32(4); }

    uint32_t u8(uint64_t offset) const { return offset < data.size() ? data[static_cast<size_t>(offset)] : 0xFF; }
    uint32_t u16(uint64_t offset) const { return join(u8(offset), u8(offset + 1), 8); }
    uint32_t u32(uint64_t offset) const { return join(u16(offset), u16(offset + 2), 16); }
    Entry entry_at(uint64_t offset) const;

private:
    uint32_t join(uint32_t first, uint32_t second, int bits) const
    {
        return is_little_endian() ? second << bits | first : first << bits | second;
    }
};

/// A tag with its values, which stay in the file.
struct Entry {
    File file;
    Tag tag{};
    Type type{};
    uint32_t count = 0;
    uint64_t offset = 0; // Of the first value.

    explicit operator bool() const { return count != 0; }

    /// A rational is rounded down, and a value of an unknown type is 0.
    uint32_t operator[](size_t index) const;
};

struct Directory {
    File file;
    uint32_t width = 0, length = 0;
    uint32_t samples = 1, bits = 1;
    ExtraSample extra_sample = ExtraSample::none;
    Photometric photometric = Photometric::white_is_zero;
    Entry color_map;
    std::optional<Bytes> profile;
    uint32_t x_resolution = 0, y_resolution = 0;
    Unit unit = Unit::inch;

    // How the samples are stored.
    Planes planes = Planes::chunky;
    uint32_t rows_per_strip = UINT32_MAX;
    Entry strip_offsets, strip_byte_counts;
    uint32_t tile_width = 0, tile_length = 0;
    Entry tile_offsets, tile_byte_counts;
    Compression compression = Compression::none;
    FillOrder fill_order = FillOrder::high_bit_first;
    uint32_t t4_options = 0;
    Predictor predictor = Predictor::none;
    uint32_t subsampling_x = 2, subsampling_y = 2;
    Bytes jpeg_tables;

    /// Whether the samples come as Y, Cb and Cr. JPEG data has become RGB by the time that it is decompressed.
    bool yields_ycbcr() const
    {
        return photometric == Photometric::ycbcr && compression != Compression::jpeg &&
               compression != Compression::old_jpeg;
    }
};

/// A chain that runs in a circle ends where it meets itself.
int count_directories(kx_context *ctx, Bytes data);
Directory read_directory(kx_context *ctx, Bytes data, int index);

} // namespace kx::tiff
