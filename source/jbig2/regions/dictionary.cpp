// Symbol dictionaries (T.88, 6.5 and 7.4.2).

#include "jbig2/coding/mmr.h"
#include "jbig2/regions/text.h"

#include <climits>

using namespace kx::jbig2;

namespace {

/// Reading past the data is no error, so steps that achieve nothing have to be limited.
constexpr int most_idle_steps = 1000;

struct Jbig2DictParams {
    bool huffman = false;
    bool aggregate = false; // Symbols are made from earlier ones.
    uint32_t export_count = 0, new_count = 0;
    Field height_step, width_step, bitmap_size, instance_count, export_run;
    Jbig2GenericParams generic;
    Jbig2TextParams text;
};

class DictionaryDecoder {
public:
    // Joining set.own to the imported symbols lets an aggregate symbol refer to glyphs that were
    // kept earlier in the same run. The references given here must outlive the decoder.
    DictionaryDecoder(const Job &job, Jbig2DictParams &params, SymbolList &symbols, Jbig2GlyphSet &set)
        : job_{job}, params_{params}, symbols_{symbols}, set_{set}
    {
        symbols_.continue_with(set_.own);
    }

    bool jbig2_symbol_dict_decode()
    {
        // IDs are prepared for the final number of symbols, not for those present so far: with 10
        // imported and 6 new ones, for 16 from the start.
        if (params_.aggregate && !reader_.prepare_symbol_ids(symbols_.imported_count() + params_.new_count))
            return job_.warn("failed to allocate text region arithmetic decoder contexts");
        for (int empty_classes = 0; decoded_ < params_.new_count;) {
            const uint32_t before = decoded_;
            if (!decode_height_class())
                return false;
            // A class without symbols is allowed, so only an unbroken series of them is fatal: any
            // decoded symbol sets the count back to 0.
            empty_classes = decoded_ == before ? empty_classes + 1 : 0;
            if (empty_classes == most_idle_steps)
                return job_.fatal("too many height classes without symbols");
        }
        return decode_exports();
    }

private:
    // In this mode a symbol first contributes just its width. Its pixels come with the bitmap of
    // the whole class.
    bool is_collective() const { return params_.huffman && !params_.aggregate; }

    // Reads one height, then widths until the out-of-band value. For a collective class the glyphs
    // reach set_.own only in the last step, so until then decoded_ runs ahead of that list.
    bool decode_height_class()
    {
        const Number step = reader_.read(params_.height_step);
        if (!step)
            return job_.warn(step.kind == Number::failed ? "failed to decode height class delta"
                                                         : "OOB decoding height class delta");
        // Heights are coded as differences, possibly negative: after a class of height 12, a step
        // of -3 gives 9. The range check makes the later int casts of height_ lossless.
        height_ += step.value;
        if (height_ < 0 || height_ > INT_MAX)
            return job_.fatal("invalid HCHEIGHT value");
        job_.debug("decoding height class %d with %d syms decoded", int(height_), decoded_);

        widths_.clear();
        width_ = total_width_ = 0;
        for (;;) {
            const Number dw = reader_.read(params_.width_step);
            if (dw.kind == Number::out_of_band) {
                job_.debug("OOB when decoding DW signals end of height class %d", int(height_));
                break;
            }
            if (!dw)
                return job_.warn("failed to decode DW");
            // Checked after the read, since the end mark still follows the last symbol. If another
            // width comes instead, it is dropped, and leaving by break still lets a collective
            // class decode its bitmap.
            if (decoded_ == params_.new_count) {
                job_.warn("no OOB signaling end of height class %d, continuing", int(height_));
                break;
            }
            if (!decode_symbol(dw.value))
                return false;
        }
        return !is_collective() || decode_collective_bitmap();
    }

    bool decode_symbol(int64_t width_step)
    {
        // Steps of 10, 2 and -4 give widths 10, 12 and 8 and a total of 30. As negative widths are
        // refused, the total is at least as large as each width, so its limit holds for width_
        // too.
        width_ += width_step;
        total_width_ += width_;
        if (width_ < 0 || total_width_ > INT_MAX)
            return job_.fatal("invalid SYMWIDTH value (%d) at symbol %d", int(width_), decoded_ + 1);
        // Reads beyond the end still yield numbers, so without this test the loop would go on
        // making symbols out of nothing.
        if (reader_.exhausted())
            return job_.fatal("ran out of data after %u symbols", decoded_);

        if (is_collective()) {
            if (!widths_.push(static_cast<int>(width_)))
                return job_.fatal("failed to allocate symbol widths (%u)", params_.new_count);
        } else {
            Jbig2Bitmap glyph;
            if (!text_.charge(width_, height_) || !(glyph = jbig2_glyph_create(job_, width_, height_)))
                return job_.warn(params_.aggregate ? "failed to allocate symbol image" : "failed to allocate image");
            if (!(params_.aggregate ? decode_aggregate(glyph) : decode_directly(glyph)) || !keep(std::move(glyph)))
                return false;
        }
        // The increment is in the arguments of this log call, and the loop over the height classes
        // depends on it. Removing the line would stop decoded_ from advancing.
        job_.debug("decoded symbol %u of %u (%ux%u)", ++decoded_, params_.new_count, int(width_), int(height_));
        return true;
    }

    bool keep(Jbig2Bitmap glyph)
    {
        if (!set_.own.push(std::move(glyph)))
            return job_.warn("failed to allocate new symbols (%u)", params_.new_count);
        return true;
    }

    // Reached only with neither huffman nor aggregate set, the case for which read_header
    // allocates the generic contexts. These and the arithmetic decoder carry over from symbol to
    // symbol, so none can be left out or decoded out of turn.
    bool decode_directly(Jbig2Bitmap &glyph)
    {
        if (!jbig2_generic_region_decode(job_, params_.generic, reader_.mq(), glyph))
            return job_.warn("failed to decode generic region");
        return true;
    }

    // Two or more instances are drawn into the glyph as a small text region. Exactly one has a
    // shorter coding of its own.
    bool decode_aggregate(Jbig2Bitmap &glyph)
    {
        const Number count =
            reader_.require(params_.instance_count, "failed to decode number of symbols in aggregate glyph",
                            "OOB in number of symbols in aggregate glyph");
        if (!count)
            return false;
        if (count.value < 1)
            return job_.fatal("invalid number of symbols in aggregate glyph");
        job_.debug("aggregate symbol coding (%d instances)", int(count.value));
        if (count.value == 1)
            return decode_single_refinement(glyph);
        if (!text_.jbig2_text_region_decode(glyph, static_cast<uint32_t>(count.value)))
            return job_.warn("failed to decode text region");
        return true;
    }

    bool decode_single_refinement(Jbig2Bitmap &glyph)
    {
        // The values must be read in stream order: ID, x, y and, with Huffman coding only, the
        // size of the refinement data.
        const Number id = reader_.read_symbol_id();
        const Number dx = reader_.read(params_.text.refinement_x), dy = reader_.read(params_.text.refinement_y);
        const Number size = params_.huffman ? reader_.read(params_.text.refinement_size) : Number::of(0);
        for (const Number number : {dx, dy, size}) {
            if (!reader_.require(number, "failed to decode data",
                                 "OOB in single refinement/aggregate coded symbol data"))
                return false;
        }
        if (id.value >= symbols_.count())
            return job_.fatal("refinement references unknown symbol %d", int(id.value));
        job_.debug("symbol is a refinement of ID %d with the refinement applied at (%d,%d)", int(id.value),
                   int(dx.value), int(dy.value));
        const Jbig2Bitmap *reference = symbols_[id.value].glyph;
        if (!reference)
            return job_.fatal("missing glyph %d/%d", int(id.value), int(symbols_.imported_count()));
        return text_.refine(glyph, *reference, dx.value, dy.value,
                            size.value != 0 ? size.value : std::ssize(glyph.data));
    }

    /// The symbols of a class, side by side (T.88, 6.5.9).
    bool decode_collective_bitmap()
    {
        // A size of 0 announces plain rows, whose length follows from the dimensions: a total
        // width of 30 and a height of 9 take 4 * 9 = 36 bytes.
        const Number size = reader_.require(params_.bitmap_size, "error decoding size of collective bitmap",
                                            "OOB obtained when decoding size of collective bitmap");
        if (!size)
            return false;
        const bool compressed = size.value != 0;
        const int64_t length = compressed ? size.value : kx::divide_up(total_width_, 8) * height_;
        const kx::Bytes data = reader_.bytes_ahead();
        if (length < 0 || std::cmp_greater(length, data.size())) {
            return job_.fatal("not enough data for decoding%s (%d/%d)", compressed ? "" : " uncompressed",
                              kx::saturate<int>(length), kx::saturate<int>(data.size()));
        }
        // The reader moves on by the stated length, however much of it the MMR decoder uses, and
        // so stands right for what follows. data still views the bytes passed over.
        reader_.bits().skip(length * 8);

        Jbig2Bitmap collective;
        if (!text_.charge(total_width_, height_) || !(collective = jbig2_glyph_create(job_, total_width_, height_)))
            return job_.warn("failed to allocate collective bitmap image");
        job_.debug("reading %dx%d %s bitmap for %d symbols (%d bytes)", collective.width, collective.height,
                   compressed ? "collective" : "uncompressed", int(widths_.size()), int(length));
        // The copy is as long as the bitmap's storage, so it relies on rows packed to whole bytes,
        // like the length tested above. A compressed bitmap of width 0 has nothing to decode.
        if (!compressed)
            kx::copy_bytes(collective.data.data(), data.data(), collective.data.size());
        else if (collective.width > 0 && !jbig2_mmr_decode_region(job_, data.first(size_t(length)), collective))
            return job_.warn("failed to decode MMR-coded generic region");
        return split(collective);
    }

    bool split(const Jbig2Bitmap &collective)
    {
        // Widths of 10, 12 and 8 start at columns 0, 10 and 22: the exchange passes the old x and
        // advances it for the next glyph.
        int x = 0;
        for (const int width : widths_) {
            Jbig2Bitmap glyph = jbig2_glyph_create(job_, width, height_);
            if (!glyph)
                return job_.warn("failed to copy the collective bitmap into symbol dictionary");
            jbig2_compose_columns(glyph, collective, std::exchange(x, x + width), width, 0, 0, JBIG2_COMBINE_REPLACE);
            if (!keep(std::move(glyph)))
                return false;
        }
        return true;
    }

    /// Runs of symbols that are in turn kept private and exported (T.88, 6.5.10).
    bool decode_exports()
    {
        int zero_runs = 0;
        // The first run is private, so a dictionary that exports from its first symbol starts with
        // a run of 0. With 16 symbols, runs of 10 and 6 keep IDs 0 to 9 private and export 10 to
        // 15.
        bool exporting = false;
        for (int64_t id = 0; id < symbols_.count(); exporting = !exporting) {
            const Number coded = reader_.require(params_.export_run, "failed to decode runlength for exported symbols",
                                                 "OOB when decoding runlength for exported symbols");
            if (!coded)
                return false;
            const int64_t run = cap_run(coded.value, id, exporting);
            zero_runs = run == 0 ? zero_runs + 1 : 0;
            if (run < 0 || zero_runs == most_idle_steps) {
                return job_.fatal("runlength too small in export symbol table (%u == 0 i = %u limit = %u)", int(run),
                                  int(id), int(symbols_.count()));
            }
            for (int64_t i = id; exporting && i < id + run; ++i) {
                // Pointers are stored, so no glyph may be pushed to set_.own from here on: growth
                // could move the glyphs.
                if (!set_.exported.push(symbols_[i].glyph))
                    return job_.warn("failed to allocate symbols exported from symbols dictionary");
            }
            id += run;
        }
        return true;
    }

    // Trims a run first to the symbols left and then, if exporting, to the room left in the export
    // list. With 16 symbols, id 10, nothing exported yet and a limit of 4, a run of 9 becomes 6
    // and then 4. The caller advances by the trimmed run, so IDs 14 and 15 fall to the next,
    // private run.
    int64_t cap_run(int64_t run, int64_t id, bool exporting) const
    {
        if (id + run > symbols_.count()) {
            job_.warn("exporting more symbols than available (%u > %u), capping", int(id + run), int(symbols_.count()));
            run = symbols_.count() - id;
        }
        if (const int64_t total = std::ssize(set_.exported) + run; exporting && total > set_.count) {
            job_.warn("exporting more symbols than may be exported (%u > %u), capping", int(total), set_.count);
            run -= total - set_.count;
        }
        return run;
    }

    const Job &job_;
    Jbig2DictParams &params_;
    SymbolList &symbols_;
    Jbig2GlyphSet &set_;
    // Members are initialised in the order of declaration, so reader_ has to follow job_ and
    // params_, from which it is built, and precede text_, which uses it.
    NumberReader reader_{job_, job_.data.rest(), params_.huffman};
    TextDecoder text_{job_, params_.text, reader_, symbols_};

    uint32_t decoded_ = 0;
    // These are 64 bits wide so that sums can be compared with INT_MAX before they are narrowed.
    int64_t height_ = 0, width_ = 0, total_width_ = 0;
    List<int> widths_{job_.heap}; // Of the symbols that wait for their collective bitmap.
};

bool choose_tables(const Job &job, unsigned flags, Jbig2DictParams &params)
{
    job.debug("huffman coded symbol dictionary");
    Jbig2TextParams &text = params.text;
    const std::pair<Field *, int> fixed[] = {
        {&params.export_run, 1},  {&text.first_s, 6},       {&text.next_s, 8},
        {&text.strip_t, 11},      {&text.extra_width, 15},  {&text.extra_height, 15},
        {&text.refinement_x, 15}, {&text.refinement_y, 15}, {&text.refinement_size, 1},
    };
    for (const auto &[field, number] : fixed)
        field->table = Jbig2CodeTable::standard(number);

    constexpr int custom = TableChooser::custom, invalid = TableChooser::invalid;
    TableChooser tables{job, "symbol dictionary specified invalid huffman table",
                        "failed to allocate %s huffman table"};
    // Each shift brings a selector to the lowest bits, two for four choices and one for two: 1 in
    // bits 4 and 5 picks table 3 for widths. Custom tables are assigned in the order of these
    // calls, so it must stay.
    return tables.choose(params.height_step.table, "DH", flags >> 2, {4, 5, invalid, custom}) &&
           tables.choose(params.width_step.table, "DW", flags >> 4, {2, 3, invalid, custom}) &&
           tables.choose(params.bitmap_size.table, "BMSIZE", flags >> 6, {1, custom}) &&
           tables.choose(params.instance_count.table, "REFAGG", flags >> 7, {1, custom});
}

bool read_header(Job &job, uint16_t flags, Jbig2DictParams &params)
{
    params.huffman = flags & 1;
    params.aggregate = flags >> 1 & 1;
    // The template numbers must be set before used_offsets() is called, as they determine how many
    // offsets the header holds: generic template 0 takes four pairs, or 8 bytes, the others one
    // pair.
    params.generic.template_number = flags >> 10 & 3;
    params.text.refinement.template_number = flags >> 12 & 1;
    if (!params.huffman)
        read_offsets(job.data, params.generic.used_offsets());
    if (params.aggregate)
        read_offsets(job.data, params.text.refinement.used_offsets());
    params.export_count = job.data.be<uint32_t>();
    params.new_count = job.data.be<uint32_t>();
    if (!job.check_length())
        return false;
    job.info("symbol dictionary, flags=%04x, %u exported syms, %u new syms", flags, params.export_count,
             params.new_count);

    if (params.huffman)
        return choose_tables(job, flags, params);
    if (flags >> 2 & 15)
        return job.fatal("SDHUFF is zero, but contrary to spec %s is not.", flags >> 2 & 3 ? "SDHUFFDH" : "SDHUFFDW");
    if (!params.aggregate && !params.generic.allocate_contexts(job.heap))
        return job.fatal("failed to allocate arithmetic decoder states for generic regions");
    return true;
}

} // namespace

bool jbig2_symbol_dict_segment_parse(Job &job)
{
    constexpr uint16_t contexts_used = 1 << 8, contexts_retained = 1 << 9;
    const auto flags = job.data.be<uint16_t>();
    Jbig2DictParams params;
    if (!read_header(job, flags, params))
        return false;
    SymbolList symbols{job.heap};
    if (!symbols.gather(job))
        return job.warn("failed to allocate dicts in symbol dictionary");
    // Contexts from an earlier dictionary would affect the decoding from its first decision, so it
    // cannot go on without them. The retained flag concerns only later segments and merely warns
    // after decoding.
    if (flags & contexts_used)
        return job.warn("segment marks bitmap coding context as used (NYI)");
    if (symbols.count() + params.new_count > SymbolList::most_symbols || params.export_count > SymbolList::most_symbols)
        return job.warn("failed to allocate new symbols (%u)", params.new_count);

    Jbig2GlyphSet set{List<Jbig2Bitmap>{job.heap}, List<const Jbig2Bitmap *>{job.heap}, params.export_count};
    if (!DictionaryDecoder{job, params, symbols, set}.jbig2_symbol_dict_decode())
        return false;
    if (flags & contexts_retained)
        job.warn("segment marks bitmap coding context as retained (NYI)");
    // exported may point into own, so both lists move as one set. The decoder that refers to it
    // was a temporary and is gone by now.
    job.segment.result = std::move(set);
    return true;
}
