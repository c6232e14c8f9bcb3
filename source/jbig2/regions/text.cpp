/*
 * Draws symbol instances into a region, strip by strip. jbig2_text_region_decode runs decode_strip
 * until enough instances are done; each strip sets its T and first S, then calls decode_instance,
 * which finds a glyph, refines it if flagged and draws it, moving S on. The numbers come from one
 * shared reader, so they must be read in exactly this order. A step that stops ends the decoding
 * but keeps what has been drawn, whereas a failed one makes the whole region fail.
 */
#include "jbig2/regions/text.h"

namespace kx::jbig2 {

bool TextDecoder::jbig2_text_region_decode(Jbig2Bitmap &region, uint32_t instance_count)
{
    job_.debug("symbol list contains %d glyphs in %d dictionaries", int(symbols_.count()), symbols_.dictionary_count());
    region.fill(params_.black_by_default);
    region_ = &region;
    instances_wanted_ = instance_count;
    instances_done_ = strip_t_ = first_s_ = 0;

    // The first value is negated: with strips of 4 rows, a 1 puts strip_t_ at -4, and a delta of 3
    // then moves it by 12 to 8.
    const Number t = reader_.require(params_.strip_t, "failed to decode strip T", "OOB obtained when decoding strip T");
    Step step = t && move(strip_t_, -t.value << params_.log_strip_size) ? Step::carry_on : Step::failed;
    while (step == Step::carry_on && instances_done_ < instances_wanted_ && !job_.heap.stop_requested())
        step = decode_strip();
    return step != Step::failed;
}

TextDecoder::Step TextDecoder::decode_strip()
{
    const Number dt =
        reader_.require(params_.strip_t, "failed to decode delta T", "OOB obtained when decoding delta T");
    if (!dt || !move(strip_t_, dt.value << params_.log_strip_size))
        return Step::failed;
    // A distance from where the previous strip started, not from where it ended, which is why
    // first_s_ is kept apart from s_.
    const Number first = reader_.require(params_.first_s, "failed to decode strip symbol S-difference",
                                         "OOB obtained when decoding strip symbol S-difference");
    if (!first || !move(first_s_, first.value))
        return Step::failed;

    for (s_ = first_s_;;) {
        if (const Step step = decode_instance(); step != Step::carry_on)
            return step;
        // Reaching the count does not end the strip, because its end marker must still be read.
        // Only an instance beyond the count stops the decoding here.
        if (++instances_done_ > instances_wanted_) {
            job_.warn("too many NINSTANCES (%d) decoded", int(instances_done_));
            return Step::stop;
        }
        const Number ds = reader_.read(params_.next_s);
        if (ds.kind == Number::out_of_band) {
            job_.debug("OOB obtained when decoding symbol instance S coordinate signals end of strip with T value %d",
                       int(strip_t_));
            return Step::carry_on;
        }
        if (!ds || !move(s_, ds.value + params_.s_offset))
            return job_.warn("failed to decode symbol instance S coordinate");
    }
}

TextDecoder::Step TextDecoder::decode_instance()
{
    // Once the count is reached, a surplus instance is not fatal here; decode_strip warns about
    // it.
    if (reader_.exhausted() && instances_done_ < instances_wanted_)
        return job_.fatal("ran out of data after %d symbol instances", int(instances_done_));

    const int t_bits = params_.log_strip_size;
    const Number t = t_bits == 0 ? Number::of(0) : reader_.read_short(params_.instance_t, t_bits);
    if (t.kind == Number::out_of_band) {
        job_.warn("OOB obtained when decoding symbol instance T coordinate");
        return Step::stop;
    }
    if (!t)
        return job_.warn("failed to decode symbol instance T coordinate");

    const Jbig2Bitmap *glyph = nullptr;
    Jbig2Bitmap refined;
    // A null glyph is passed on too, because its refinement numbers are in the data and must be
    // read to get to the next instance.
    if (!find_glyph(glyph) || !refine_if_flagged(glyph, refined))
        return Step::failed;
    if (glyph)
        return draw(*glyph, strip_t_ + t.value) ? Step::carry_on : Step::failed;

    // A missing glyph has no size, which only shows when it is placed by its far edge.
    s_ -= params_.transposed ? !params_.anchored_top : params_.anchored_right;
    return Step::carry_on;
}

bool TextDecoder::find_glyph(const Jbig2Bitmap *&glyph)
{
    const Jbig2CodeTable &codes = params_.symbol_codes;
    const Number id = codes ? codes.decode(job_, reader_.bits()) : reader_.read_symbol_id();
    if (!id)
        return job_.warn("failed to obtain symbol instance symbol ID");
    if (id.value >= symbols_.count()) {
        constexpr int most_ignored_ids = 1000;
        // The count runs for as long as the decoder lives, and the 1001st such ID is fatal.
        if (++ignored_ids_ > most_ignored_ids)
            return job_.fatal("too many out of range symbol IDs");
        job_.warn("ignoring out of range symbol ID (%d/%d)", int(id.value), int(symbols_.count()));
        return true;
    }
    const SymbolList::Symbol symbol = symbols_[id.value];
    if (!symbol.glyph)
        job_.warn("missing glyph (%d/%d), ignoring", symbol.dictionary, symbol.index);
    glyph = symbol.glyph;
    return true;
}

bool TextDecoder::refine_if_flagged(const Jbig2Bitmap *&glyph, Jbig2Bitmap &storage)
{
    if (!params_.refine)
        return true;
    const Number flag = reader_.require(reader_.read_short(params_.is_refined, 1),
                                        "failed to decode symbol bitmap refinement indicator",
                                        "OOB obtained when decoding symbol bitmap refinement indicator");
    if (!flag || flag.value == 0)
        return bool{flag};

    bool complete = true;
    // After one failure nothing more is read, so a single test of complete serves for all fields.
    // The calls below must keep the order of the data.
    const auto read = [&](Field &field) {
        const char *const if_out_of_band = "OOB obtained when decoding symbol instance refinement data";
        const Number number = complete ? reader_.require(field, "failed to decode data", if_out_of_band) : Number{};
        complete = bool{number};
        return number.value;
    };
    const int64_t dw = read(params_.extra_width), dh = read(params_.extra_height);
    const int64_t dx = read(params_.refinement_x), dy = read(params_.refinement_y);
    const int64_t size = reader_.huffman() ? read(params_.refinement_size) : 0;
    if (!complete)
        return false;

    const Jbig2Bitmap nothing;
    if (glyph) {
        // Negative sizes must be ruled out before charge() adds them to its unsigned total.
        if (glyph->width + dw < 0 || glyph->height + dh < 0)
            return job_.fatal("reference image dimensions negative");
        if (!charge(glyph->width + dw, glyph->height + dh) ||
            !(storage = jbig2_glyph_create(job_, glyph->width + dw, glyph->height + dh)))
            return job_.warn("failed to allocate reference image");
    }
    // The dictionary's glyph stays unchanged as the reference, while the caller's pointer now
    // leads to storage. The shift rounds down: a width change of 3 adds 1 to dx, and one of -3
    // adds -2, where a division would give -1.
    return refine(storage, glyph ? *std::exchange(glyph, &storage) : nothing, (dw >> 1) + dx, (dh >> 1) + dy, size);
}

bool TextDecoder::refine(Jbig2Bitmap &bitmap, const Jbig2Bitmap &glyph, int64_t dx, int64_t dy, int64_t size)
{
    if (size < 0)
        return job_.warn("failed to advance after huffman decoding refinement region");
    std::optional<Jbig2MqDecoder> own_decoder;
    if (reader_.huffman()) {
        const Bytes data = reader_.bytes_ahead();
        // A size of 0, or one past the end, gives the decoder all the remaining data. The contexts
        // in params_.refinement carry on from glyph to glyph, although the decoder is new each
        // time.
        own_decoder.emplace(size > 0 && std::cmp_less(size, data.size()) ? data.first(size_t(size)) : data);
        reader_.bits().skip(size * 8);
    }
    if (!jbig2_refine_region_decode(job_, params_.refinement, own_decoder ? *own_decoder : reader_.mq(), bitmap, glyph,
                                    dx, dy))
        return job_.warn("failed to decode refinement region");
    return true;
}

// Whichever corner it is placed by, a glyph covers the strip from S on, and S moves on to its last pixel.
bool TextDecoder::draw(const Jbig2Bitmap &glyph, int64_t t)
{
    // A glyph can be much larger than the region, so only as much as could fall inside is charged.
    if (!charge(std::min(glyph.width, region_->width), std::min(glyph.height, region_->height)))
        return false;
    // When transposed, T counts columns and S counts rows. Placed by its right edge at T = 10, a
    // glyph 4 wide covers columns 7 to 10.
    if (params_.transposed)
        jbig2_image_compose(*region_, glyph, params_.anchored_right ? t - glyph.width + 1 : t, s_, params_.op);
    else
        jbig2_image_compose(*region_, glyph, s_, params_.anchored_top ? t : t - glyph.height + 1, params_.op);
    // From S = 5, a glyph 8 wide covers 5 to 12 and leaves S at 12.
    return move(s_, (params_.transposed ? glyph.height : glyph.width) - 1);
}

// The total runs over all bitmaps, so many small ones weigh as much as a large one. Rows are
// rounded up to whole bytes: 9 by 10 pixels cost 20.
bool TextDecoder::charge(int64_t width, int64_t height)
{
    bytes_charged_ += divide_up(width, 8) * height;
    return job_.can_afford(bytes_charged_);
}

bool TextDecoder::move(int64_t &coordinate, int64_t distance) const
{
    coordinate += distance;
    if (!std::in_range<int32_t>(coordinate))
        return job_.fatal("symbol instance coordinate is out of range");
    return true;
}

} // namespace kx::jbig2
