// Reducing a pixmap by a power of two.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "graphics/pixmap/rows.h"
#include "graphics/pixmap/subsample.h"
#include "kelvo/pixmap.h"
#include "runtime/vector.h"
#include "support/bytes.h"

namespace {

// The sums of a block's columns must fit 32 bits.
constexpr int max_l2factor = 24;

/// Adds up `rows` rows, sample by sample.
void sum_columns(std::span<uint32_t> sums, const kx_pixmap &pix, int top, int rows)
{
    std::copy_n(kx::row_of(pix, top), sums.size(), sums.begin());
    for (int y = top + 1; y < top + rows; ++y) {
        const uint8_t *row = kx::row_of(pix, y);
        for (size_t i = 0; i < sums.size(); ++i)
            sums[i] += row[i];
    }
}

/// Writes one pixel for each of `blocks` groups of `width` summed columns. Returns the end of what it wrote.
template <typename Divide>
uint8_t *average_blocks(uint8_t *out, const uint32_t *sums, int blocks, int width, size_t n, Divide divide)
{
    for (; blocks > 0; --blocks, sums += width * n) {
        for (size_t k = 0; k < n; ++k) {
            uint64_t total = 0;
            for (int x = 0; x < width; ++x)
                total += sums[x * n + k];
            *out++ = static_cast<uint8_t>(divide(total));
        }
    }
    return out;
}

void average_row(uint8_t *out, const uint32_t *sums, const kx_pixmap &pix, int rows, int l2factor)
{
    const int side = 1 << l2factor;
    const int blocks = pix.w >> l2factor;
    const int rest = pix.w % side;
    const auto divide_by = [rows](uint64_t width) { return [=](uint64_t total) { return total / (width * rows); }; };

    if (rows != side)
        out = average_blocks(out, sums, blocks, side, pix.n, divide_by(side));
    else if (side == 2)
        out = average_blocks(out, sums, blocks, 2, pix.n, [](uint64_t total) { return total >> 2; });
    else
        out = average_blocks(out, sums, blocks, side, pix.n, [=](uint64_t total) { return total >> (2 * l2factor); });
    if (rest > 0)
        average_blocks(out, sums + static_cast<size_t>(pix.w - rest) * pix.n, 1, rest, pix.n, divide_by(rest));
}

/// Averages the blocks of `pix`, starting at its top left, into the rows that out_row(y) gives.
template <typename OutRow>
void average_blocks_of(kx_context *ctx, const kx_pixmap &pix, int l2factor, OutRow out_row)
{
    const int w = kx::reduced_extent(pix.w, l2factor);
    const int h = kx::reduced_extent(pix.h, l2factor);
    kx::Vector<uint32_t> sums{ctx};
    sums.resize_for_overwrite(kx::row_bytes(pix));
    for (int y = 0; w > 0 && y < h; ++y) {
        const int top = y << l2factor;
        const int rows = std::min(1 << l2factor, pix.h - top);
        sum_columns(sums, pix, top, rows);
        average_row(out_row(y), sums.data(), pix, rows, l2factor);
    }
}

/// The set bits of each block of 2^l2factor (1 to 6) bits of a word, in lanes of as many bits, each where its block
/// lies. A lane of 16 bits holds the count of a block of 16 pixels a side.
template <int l2factor>
uint64_t lane_counts(uint64_t word)
{
    constexpr uint64_t ones = ~uint64_t{0} / 255;
    word -= word >> 1 & ones * 0x55;
    if constexpr (l2factor >= 2)
        word = (word & ones * 0x33) + (word >> 2 & ones * 0x33);
    if constexpr (l2factor >= 3)
        word = (word + (word >> 4)) & ones * 0x0F;
    if constexpr (l2factor >= 4)
        word = (word & 0x00FF00FF00FF00FF) + (word >> 8 & 0x00FF00FF00FF00FF);
    if constexpr (l2factor >= 5)
        word = (word & 0x0000FFFF0000FFFF) + (word >> 16 & 0x0000FFFF0000FFFF);
    if constexpr (l2factor >= 6)
        word = (word & 0xFFFFFFFF) + (word >> 32);
    return word;
}

/// Adds the set bits of each block of 2^l2factor (1 to 3) bits of a word to the bytes of counts[f], where f is the
/// place of the block in its byte, 0 for the first. No byte can overflow while the rows are at most as many as the
/// block is wide.
template <int l2factor>
void add_field_counts(uint64_t *counts, uint64_t word)
{
    constexpr int fields = 8 >> l2factor, lane = 1 << l2factor;
    constexpr uint64_t lane_mask = ~uint64_t{0} / 255 * ((1u << lane) - 1);
    const uint64_t lanes = lane_counts<l2factor>(word);
    // The first pixel of a byte is its top bit.
    for (int f = 0; f < fields; ++f)
        counts[f] += lanes >> (8 - lane * (f + 1)) & lane_mask;
}

/// The eight bytes from `bytes` on, the first lowest. A plain load where that is the machine's order, which unlike
/// the byte by byte form keeps the counting loop simple enough to vectorise well.
uint64_t load_word(const uint8_t *bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    } else {
        return kx::load_le<uint64_t>(bytes);
    }
}

template <int l2factor>
void add_word_counts(uint64_t *counts, const uint8_t *row, size_t words)
{
    constexpr int fields = 8 >> l2factor;
    for (size_t w = 0; w < words; ++w)
        add_field_counts<l2factor>(counts + w * fields, load_word(row + 8 * w));
}

template <int l2factor>
void add_lane_counts(uint64_t *counts, const uint8_t *row, size_t words)
{
    for (size_t w = 0; w < words; ++w)
        counts[w] += lane_counts<l2factor>(load_word(row + 8 * w));
}

/// Writes the averages of the first `blocks` whole blocks of 2^l2factor (1 to 3) pixels a side from their counts.
template <int l2factor>
void write_full_blocks(uint8_t *out, const uint64_t *counts, int blocks)
{
    constexpr int fields = 8 >> l2factor;
    const auto average = [](uint64_t count, int byte) {
        return static_cast<uint8_t>(255 * (count >> 8 * byte & 0xFF) >> 2 * l2factor);
    };
    // The blocks of each word of counts in whole groups first, with no check for the end.
    int block = 0;
    for (; blocks - block >= 8 * fields; block += 8 * fields, counts += fields) {
        for (int byte = 0; byte < 8; ++byte) {
            for (int field = 0; field < fields; ++field)
                out[block + byte * fields + field] = average(counts[field], byte);
        }
    }
    for (int byte = 0; block < blocks; ++byte) {
        for (int field = 0; field < fields && block < blocks; ++field, ++block)
            out[block] = average(counts[field], byte);
    }
}

} // namespace

kx::BitSubsampler::BitSubsampler(kx_context *ctx, int width, int l2factor)
    : width_{width}, l2factor_{l2factor}, padded_{ctx}, counts_{ctx}
{
    const size_t words = divide_up(width, 64);
    padded_.resize(8 * words);
    if (l2factor <= 3)
        counts_.resize(words << (3 - l2factor));
    else if (l2factor <= 6)
        counts_.resize(words);
    else
        counts_.resize(reduced_extent(width, l2factor));
}

void kx::BitSubsampler::add_row(const uint8_t *row)
{
    const size_t bytes = divide_up(width_, 8);
    if (bytes == 0)
        return;
    ++rows_;
    // Whole words, the bytes past the row staying zero.
    std::copy_n(row, bytes - 1, padded_.data());
    padded_[bytes - 1] = static_cast<uint8_t>(row[bytes - 1] & (0xFF00 >> ((width_ - 1) % 8 + 1)));
    const size_t words = padded_.size() / 8;
    uint64_t *counts = counts_.data();
    switch (l2factor_) {
    case 1:
        return add_word_counts<1>(counts, padded_.data(), words);
    case 2:
        return add_word_counts<2>(counts, padded_.data(), words);
    case 3:
        return add_word_counts<3>(counts, padded_.data(), words);
    case 4:
        return add_lane_counts<4>(counts, padded_.data(), words);
    case 5:
        return add_lane_counts<5>(counts, padded_.data(), words);
    case 6:
        return add_lane_counts<6>(counts, padded_.data(), words);
    default:
        for (size_t w = 0; w < words; ++w)
            counts[w >> (l2factor_ - 6)] += lane_counts<6>(load_word(padded_.data() + 8 * w));
    }
}

void kx::BitSubsampler::write_row(uint8_t *out)
{
    const int side = 1 << l2factor_;
    const int blocks = reduced_extent(width_, l2factor_);
    const int full_blocks = rows_ == side ? width_ >> l2factor_ : 0;
    const int field_bits = std::max(3 - l2factor_, 0);
    const int lane_bits = 16 << std::clamp(l2factor_ - 4, 0, 2);
    const auto count_of = [&](int block) -> uint64_t {
        if (l2factor_ > 6)
            return counts_[block];
        if (l2factor_ > 3) {
            const int lanes = 64 / lane_bits, lane = block % lanes;
            const uint64_t word = counts_[block / lanes] >> lane * lane_bits;
            return lane_bits == 64 ? word : word & ((uint64_t{1} << lane_bits) - 1);
        }
        const int byte = block >> field_bits, field = block & ((1 << field_bits) - 1);
        return counts_[(byte / 8 << field_bits) + field] >> 8 * (byte % 8) & 0xFF;
    };
    // Whole blocks divide by a power of two, as the averaging of expanded pixels does.
    if (l2factor_ == 1)
        write_full_blocks<1>(out, counts_.data(), full_blocks);
    else if (l2factor_ == 2)
        write_full_blocks<2>(out, counts_.data(), full_blocks);
    else if (l2factor_ == 3)
        write_full_blocks<3>(out, counts_.data(), full_blocks);
    else
        for (int block = 0; block < full_blocks; ++block)
            out[block] = static_cast<uint8_t>(255 * count_of(block) >> 2 * l2factor_);
    for (int block = full_blocks; block < blocks; ++block) {
        const uint64_t pixels = uint64_t(std::min(side, width_ - block * side)) * rows_;
        out[block] = static_cast<uint8_t>(255 * count_of(block) / pixels);
    }
    std::fill(counts_.begin(), counts_.end(), 0);
    rows_ = 0;
}

void kx::subsample_into(kx_context *ctx, const kx_pixmap &src, const kx_pixmap &dst, int dst_row, int l2factor)
{
    average_blocks_of(ctx, src, std::clamp(l2factor, 0, max_l2factor),
                      [&](int y) { return kx::row_of(dst, dst_row + y); });
}

void kx_subsample_pixmap(kx_context *ctx, kx_pixmap *pix, int l2factor)
{
    if (l2factor <= 0)
        return;
    l2factor = std::min(l2factor, max_l2factor);
    const int w = kx::reduced_extent(pix->w, l2factor);
    const int h = kx::reduced_extent(pix->h, l2factor);
    // The bytes between the rows of a view are not its own, and bottom-up rows have no room after the first.
    const int stride = pix->underlying || pix->stride < 0 ? pix->stride : w * pix->n;

    average_blocks_of(ctx, *pix, l2factor, [&](int y) { return pix->samples + ptrdiff_t{y} * stride; });
    pix->w = w;
    pix->h = h;
    pix->stride = stride;

    if ((pix->flags & KX_PIXMAP_FLAG_FREE_SAMPLES) && kx::pixel_count(*pix) > 0) {
        if (void *smaller = kx_resize_array_no_throw(ctx, pix->samples, h, stride))
            pix->samples = static_cast<unsigned char *>(smaller);
    }
}
