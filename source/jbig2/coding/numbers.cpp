/*
 * Turns coded bits into numbers, either through Huffman tables and plain bits or through adaptive
 * arithmetic contexts, as the flag given at construction says. Both decoders start on the same
 * data, and the flag picks the one that the reads use. prepare_symbol_ids must run before
 * read_symbol_id, since it sets the ID length and makes the contexts.
 */
#include "jbig2/coding/numbers.h"

#include <bit>

namespace kx::jbig2 {

Number NumberReader::jbig2_int_decode(Field &field)
{
    constexpr struct {
        int bits, offset;
    } ranges[] = {{2, 0}, {4, 4}, {6, 20}, {8, 84}, {12, 340}, {32, 4436}};

    unsigned history = 1;
    const auto next_bit = [&] {
        const unsigned bit = mq_.decode(field.contexts[history]);
        // A leading one marks how many bits came before. Once eight are in, 256 stays set above
        // the latest eight, so the index stays below 512.
        history = history < 256 ? history << 1 | bit : (history << 1 & 255) | bit | 256;
        return bit;
    };

    const bool negative = next_bit();
    size_t range = 0;
    while (range + 1 < std::size(ranges) && next_bit())
        ++range;
    int64_t value = 0;
    for (int i = 0; i < ranges[range].bits; ++i)
        value = value << 1 | next_bit();
    // Sign 0, prefix bits 1 0 and value bits 0101 give 5 + 4 = 9.
    value += ranges[range].offset;
    return negative && value == 0 ? Number{Number::out_of_band} : Number::of(negative ? -value : value);
}

Number NumberReader::require(Number number, const char *if_failed, const char *if_out_of_band) const
{
    if (number.kind == Number::failed)
        host_.warn("%s", if_failed);
    else if (number.kind == Number::out_of_band)
        host_.fatal("%s", if_out_of_band);
    return number;
}

bool NumberReader::prepare_symbol_ids(int64_t symbol_count)
{
    constexpr int longest_id = 30;
    // Five symbols need bit_width(4) = 3 bits. A single symbol needs none, or one bit in
    // Huffman-coded data.
    id_length_ = static_cast<int>(std::bit_width<uint64_t>(std::max<int64_t>(symbol_count, huffman_ ? 2 : 1) - 1));
    if (id_length_ > longest_id || (!huffman_ && !id_contexts_.resize(size_t{1} << id_length_)))
        return host_.fatal("failed to allocate symbol ID in IAID arithmetic coding state");
    return true;
}

// T.88, A.3.
Number NumberReader::read_symbol_id()
{
    if (huffman_)
        return Number::of(bits_.read(id_length_));
    uint32_t history = 1;
    for (int i = 0; i < id_length_; ++i)
        history = history << 1 | mq_.decode(id_contexts_[history]);
    return Number::of(history - (1u << id_length_));
}

Bytes NumberReader::bytes_ahead()
{
    bits_.align_to_byte();
    return bits_.at_end() ? Bytes{} : data_.subspan(static_cast<size_t>(bits_.position() / 8));
}

} // namespace kx::jbig2
