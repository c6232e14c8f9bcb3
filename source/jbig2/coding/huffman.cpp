/*
 * Builds prefix-code tables from lists of lines and decodes integers with them. A table segment is
 * first parsed into lines, which carry code lengths but no codes; building checks that the lengths
 * fit together and sorts the lines. Decoding then needs just the sorted lines and the number of
 * codes of each length, since the codes themselves follow from the order.
 */
#include "jbig2/coding/huffman.h"

using namespace kx::jbig2;

// Keeps a view, not a copy, so the lines must outlive the table and already be in code order.
void Jbig2CodeTable::adopt(std::span<const Jbig2CodeLine> sorted_lines)
{
    lines_ = sorted_lines;
    for (const Jbig2CodeLine &line : lines_)
        ++codes_of_length_[line.prefix_length];
    built_ = true;
}

Jbig2CodeTable Jbig2CodeTable::build(const Host &host, std::span<const Jbig2CodeLine> lines)
{
    constexpr int code_space = 1 << longest_prefix;
    int space_used = 0;
    size_t code_count = 0;
    for (const Jbig2CodeLine &line : lines) {
        if (line.prefix_length == 0)
            continue;
        if (line.prefix_length > longest_prefix)
            return host.fatal("huffman codes of %d bits are not supported", line.prefix_length);
        // A code of length n takes 2^(16 - n) of the 65536 possible windows. Lengths 1, 2, 2 take
        // 32768 + 16384 + 16384 and fill the space exactly; one more code would be refused.
        space_used += code_space >> line.prefix_length;
        if (space_used > code_space)
            return host.fatal("ran off the end of the entries table! (%d >= %d)", space_used, code_space);
        ++code_count;
    }

    Jbig2CodeTable table;
    table.storage_ = Jbig2CodeTableSpec{host.heap};
    if (!table.storage_.resize(code_count))
        return host.fatal("failed to allocate result entries");
    copy_in_code_order(lines, table.storage_.data());
    table.adopt(table.storage_);
    return table;
}

// The codes of one length are consecutive numbers (T.88, B.3), so a code is found by counting.
Number Jbig2CodeTable::decode(const Host &host, kx::BitCursor &bits) const
{
    const uint32_t window = bits.peek(longest_prefix);
    uint32_t first_code = 0, first_line = 0;
    for (int length = 1; length <= longest_prefix; ++length) {
        // This cannot wrap below zero: a prefix that matched no shorter code lies past all of
        // those, and so at or after `first_code`.
        const uint32_t rank = (window >> (longest_prefix - length)) - first_code;
        if (rank < codes_of_length_[length]) {
            const Jbig2CodeLine &line = lines_[first_line + rank];
            bits.skip(length);
            if (line.kind == Jbig2CodeLine::out_of_band)
                return {Number::out_of_band};
            const int64_t distance = bits.read(line.range_length);
            return Number::of(line.range_start + (line.kind == Jbig2CodeLine::upwards ? distance : -distance));
        }
        first_line += codes_of_length_[length];
        first_code = (first_code + codes_of_length_[length]) * 2;
    }
    return host.fatal("encountered unpopulated huffman table entry");
}

bool jbig2_table_segment_parse(const Host &host, kx::Bytes data, Jbig2CodeTableSpec &lines)
{
    if (data.size() < 10)
        return host.fatal("segment too short");
    kx::ByteCursor header{data};
    const uint8_t flags = header.byte();
    const int prefix_bits = (flags >> 1 & 7) + 1, range_bits = (flags >> 4 & 7) + 1;
    // Held in 64 bits so that `low - 1` below cannot overflow.
    const int64_t low = header.be<int32_t>(), high = header.be<int32_t>();

    kx::BitCursor bits{header.rest()};
    const auto read = [&](int count) { return static_cast<int>(bits.read(count)); };
    const auto add = [&](Jbig2CodeLine line) -> bool {
        if (bits.overrun())
            return host.fatal("segment too short");
        if (!lines.push(line))
            return host.fatal("failed to allocate huffman table lines");
        return true;
    };

    lines = Jbig2CodeTableSpec{host.heap};
    // Each line starts where the range before it ends: from 0 to 10 with range lengths 3 and 1,
    // the lines start at 0 and 8.
    for (int64_t start = low; start < high; start += int64_t{1} << lines.back().range_length) {
        // Braces evaluate from left to right, so the prefix length is read before the range
        // length.
        if (!add({read(prefix_bits), read(range_bits), start}))
            return false;
        // Checked before the loop's step shifts by this length.
        if (lines.back().range_length >= 32)
            return host.fatal("huffman table line has a range of %d bits", lines.back().range_length);
    }
    const bool has_out_of_band = flags & 1;
    // `&&` keeps the reads in file order: the line below the range, the line above it, then the
    // out-of-band line.
    return add({read(prefix_bits), 32, low - 1, Jbig2CodeLine::downwards}) && add({read(prefix_bits), 32, high}) &&
           (!has_out_of_band || add({read(prefix_bits), 0, 0, Jbig2CodeLine::out_of_band}));
}
