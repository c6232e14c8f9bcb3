// Text region segments (T.88, 7.4.3).

#include "jbig2/regions/text.h"

using namespace kx::jbig2;

namespace {

// Bit 0, which selects Huffman coding, is left to the caller.
void unpack_flags(uint16_t flags, Jbig2TextParams &params)
{
    params.refine = flags >> 1 & 1;
    params.log_strip_size = flags >> 2 & 3;
    params.anchored_top = flags >> 4 & 1;
    params.anchored_right = flags >> 5 & 1;
    params.transposed = flags >> 6 & 1;
    params.op = static_cast<Jbig2CombineOp>(flags >> 7 & 3);
    params.black_by_default = flags >> 9 & 1;
    // Five bits in two's complement, from -16 to 15: a field of 31 gives 15 - 16 = -1.
    params.s_offset = (flags >> 10 & 15) - (flags >> 10 & 16);
    params.refinement.template_number = flags >> 15;
}

// Each list is indexed by a selector in the flags, so a 1 in the lowest two bits picks table 7 for
// FS. Custom tables are handed out in the order in which T.88 lists the fields, so the calls must
// stay in this order. The T within a strip and the refinement flag get no table, as they are read
// with a given number of bits.
bool choose_tables(const Job &job, unsigned flags, Jbig2TextParams &params)
{
    constexpr int custom = TableChooser::custom, invalid = TableChooser::invalid;
    if (flags >> 15) {
        job.warn("reserved bit 15 of text region huffman flags is not zero");
        job.warn("text region huffman flags bit 15 is set, contrary to spec");
    }
    TableChooser tables{job, "text region specified invalid %s huffman table",
                        "failed to allocate text region specified %s huffman table"};
    return tables.choose(params.first_s.table, "FS", flags, {6, 7, invalid, custom}) &&
           tables.choose(params.next_s.table, "DS", flags >> 2, {8, 9, 10, custom}) &&
           tables.choose(params.strip_t.table, "DT", flags >> 4, {11, 12, 13, custom}) &&
           tables.choose(params.extra_width.table, "RDW", flags >> 6, {14, 15, invalid, custom}) &&
           tables.choose(params.extra_height.table, "RDH", flags >> 8, {14, 15, invalid, custom}) &&
           tables.choose(params.refinement_x.table, "RDX", flags >> 10, {14, 15, invalid, custom}) &&
           tables.choose(params.refinement_y.table, "RDY", flags >> 12, {14, 15, invalid, custom}) &&
           tables.choose(params.refinement_size.table, "RSIZE", flags >> 14, {1, custom});
}

// Codes 0 to 31 stand for a symbol's code length, and 32 to 34 for the runs that read_code_lengths
// expands. Each comes with its own length in 4 bits, which makes 140 bits in all.
Jbig2CodeTable read_run_codes(const Job &job, kx::BitCursor &bits)
{
    std::array<Jbig2CodeLine, 35> lines{};
    for (int code = 0; code < std::ssize(lines); ++code) {
        lines[code] = {static_cast<int>(bits.read(4)), 0, code};
        job.debug("  read runcode%d length %d", code, lines[code].prefix_length);
    }
    return Jbig2CodeTable::build(job, lines);
}

/// Code lengths come run-length coded, with a Huffman code of their own (T.88, 7.4.3.1.7).
bool read_code_lengths(const Job &job, kx::BitCursor &bits, int64_t symbol_count, Jbig2CodeTableSpec &lines)
{
    constexpr int repeat_previous = 32;
    // Code 32 repeats the last length 3 to 6 times, 33 gives 3 to 10 zeros, and 34 gives 11 to
    // 138. Code 33 with extra bits of 5 thus covers 8 IDs.
    constexpr struct {
        int least, extra_bits;
    } repeats[] = {{3, 2}, {3, 3}, {11, 7}};

    const Jbig2CodeTable run_codes = read_run_codes(job, bits);
    if (!run_codes)
        return job.warn("error constructing symbol ID runcode table");
    // Marks that no length has been read, so that a leading code 32 is refused below. A run of
    // zeros does count as a length and can itself be repeated.
    int previous = -1;
    for (int64_t id = 0, run = 0; id < symbol_count; id += run) {
        const Number code = run_codes.decode(job, bits);
        // Tested for each code, so that a large symbol count is not filled up from beyond the end
        // of the data.
        if (!code || bits.overrun())
            return job.warn("error reading symbol ID huffman table");
        const int kind = static_cast<int>(code.value) - repeat_previous;
        const int length = kind < 0 ? static_cast<int>(code.value) : kind == 0 ? previous : 0;
        if (length < 0)
            return job.fatal("error decoding symbol ID table: run length with no antecedent");
        run = kind < 0 ? 1 : repeats[kind].least + bits.read(repeats[kind].extra_bits);
        job.debug("  read runcode%d at index %d (length %d range %d)", int(code.value), int(id), length, int(run));
        if (id + run > symbol_count)
            job.warn("runlength extends %d entries beyond the end of symbol ID table", int(id + run - symbol_count));

        // IDs of length 0 have no code and get no line, while the others keep their ID as the
        // value. A run is cut at the count: 8 IDs from 10 on, with 15 symbols, fill only 10 to 14.
        for (int64_t i = id; length != 0 && i < std::min(id + run, symbol_count); ++i) {
            if (!lines.push({length, 0, i}))
                return job.fatal("failed to allocate memory when reading symbol ID huffman table");
        }
        previous = length;
    }
    // The table is padded to a whole byte, and the first strip starts after it.
    bits.align_to_byte();
    return true;
}

// Must run before the first strip is decoded. With Huffman coding the table of IDs lies ahead of
// the strips in the same data, so reading it also brings the reader to the first strip. With
// arithmetic coding symbol_codes stays empty, which makes find_glyph ask the reader instead.
bool prepare_symbol_ids(const Job &job, NumberReader &reader, int64_t symbol_count, Jbig2TextParams &params)
{
    if (!reader.huffman()) {
        if (!reader.prepare_symbol_ids(symbol_count))
            return job.warn("failed to allocate text region image data");
        return true;
    }
    job.debug("huffman coded text region");
    Jbig2CodeTableSpec lines{job.heap};
    if (!read_code_lengths(job, reader.bits(), symbol_count, lines) ||
        !(params.symbol_codes = Jbig2CodeTable::build(job, lines)))
        return job.warn("failed to construct symbol ID huffman table");
    return true;
}

/// `part` is what can be seen of the region that `info` describes.
Jbig2Bitmap decode_region(Job &job, const Jbig2RegionInfo &info, const Jbig2RegionInfo &part, bool huffman,
                          Jbig2TextParams &params, uint32_t instance_count)
{
    job.info("text region: %d x %d @ (%d,%d) %d symbols", info.width, info.height, info.x, info.y, instance_count);
    SymbolList symbols{job.heap};
    if (!symbols.gather(job))
        return job.fatal("unable to retrieve symbol dictionaries! previous parsing error?");
    if (symbols.dictionary_count() == 0)
        job.warn("text region refers to no symbol dictionaries");

    // The full size is tested and not just the visible part, because instances are decoded whether
    // they can be seen or not.
    if (!job.can_afford(info.width, info.height))
        return job.warn("failed to decode text region image data");
    Jbig2Bitmap region = jbig2_bitmap_create(job, part.width, part.height);
    if (!region)
        return job.warn("failed to allocate text region image");
    if (job.data.at_end())
        return job.fatal("segment too short");
    NumberReader reader{job, job.data.rest(), huffman};
    if (!prepare_symbol_ids(job, reader, symbols.count(), params) ||
        !TextDecoder{job, params, reader, symbols}.jbig2_text_region_decode(region, instance_count))
        return job.warn("failed to decode text region image data");
    return region;
}

} // namespace

bool jbig2_text_segment_parse(Job &job)
{
    constexpr uint8_t colour_flag = 8;
    const Jbig2RegionInfo info = jbig2_region_info_read(job.data);
    if (info.flags & colour_flag)
        return job.fatal("region segment flags indicate use of colored bitmap (NYI)");

    Jbig2TextParams params;
    const auto flags = job.data.be<uint16_t>();
    const bool huffman = flags & 1;
    unpack_flags(flags, params);
    // The table flags and the adaptive offsets are in the header only if the flags call for them.
    // That is why unpack_flags must have set refine and the template number before the offsets are
    // read.
    const uint16_t table_flags = huffman ? job.data.be<uint16_t>() : 0;
    if (params.refine)
        read_offsets(job.data, params.refinement.used_offsets());
    const auto instance_count = job.data.be<uint32_t>();
    if (!job.check_length())
        return false;
    job.debug("text region header flags 0x%04x", flags);
    if (params.s_offset != 0)
        job.debug("text region has SBDSOFFSET %d", params.s_offset);
    if (huffman && !choose_tables(job, table_flags, params))
        return false;

    // Decoding does not look at what has been drawn, so the region can be cut in both directions.
    // Glyph positions are not adjusted for this, so the part has to keep the region's top left
    // corner.
    const Jbig2RegionInfo part = job.visible_part(info, true);
    if (part.width == 0 || part.height == 0)
        return job.skip_unseen(info);
    Jbig2Bitmap region = decode_region(job, info, part, huffman, params, instance_count);
    return region && job.deliver(std::move(region), info, "unable to add text region to page");
}
