// The text region decoding procedure (T.88, 6.4), which symbol dictionaries also use for aggregates of symbols.
#pragma once

#include "jbig2/coding/numbers.h"
#include "jbig2/regions/generic.h"
#include "jbig2/regions/symbols.h"

/// The defaults are those for aggregates (T.88, table 17).
struct Jbig2TextParams {
    bool refine = true;
    bool black_by_default = false;
    Jbig2CombineOp op = JBIG2_COMBINE_OR;
    bool transposed = false;
    bool anchored_top = true; // Which corner of a glyph its position names.
    bool anchored_right = false;
    int s_offset = 0;
    int log_strip_size = 0;

    // S runs along a strip and T across it.
    kx::jbig2::Field strip_t, first_s, next_s, instance_t;
    kx::jbig2::Field is_refined, extra_width, extra_height, refinement_x, refinement_y, refinement_size;
    Jbig2CodeTable symbol_codes; // When there is none, the reader decodes IDs by itself.
    Jbig2RefineParams refinement;
};

namespace kx::jbig2 {

class TextDecoder {
public:
    TextDecoder(const Job &job, Jbig2TextParams &params, NumberReader &reader, const SymbolList &symbols)
        : job_{job}, params_{params}, reader_{reader}, symbols_{symbols}
    {
    }

    bool jbig2_text_region_decode(Jbig2Bitmap &region, uint32_t instance_count);

    /// Refines a glyph into a white bitmap. In Huffman-coded data the refinement has `size` bytes of its own.
    bool refine(Jbig2Bitmap &bitmap, const Jbig2Bitmap &glyph, int64_t dx, int64_t dy, int64_t size);

    /// Counts a bitmap that is about to be decoded or drawn against what the segment's length can justify.
    bool charge(int64_t width, int64_t height);

private:
    enum class Step { failed, carry_on, stop };

    Step decode_strip();
    Step decode_instance();
    bool find_glyph(const Jbig2Bitmap *&glyph);
    bool refine_if_flagged(const Jbig2Bitmap *&glyph, Jbig2Bitmap &storage);
    bool draw(const Jbig2Bitmap &glyph, int64_t t);
    bool move(int64_t &coordinate, int64_t distance) const;

    const Job &job_;
    Jbig2TextParams &params_;
    NumberReader &reader_;
    const SymbolList &symbols_;
    uint64_t bytes_charged_ = 0;
    int ignored_ids_ = 0; // Out of range: data that has gone wrong, which could otherwise go on for millions.

    Jbig2Bitmap *region_ = nullptr;
    int64_t instances_wanted_ = 0, instances_done_ = 0;
    int64_t strip_t_ = 0, first_s_ = 0, s_ = 0;
};

} // namespace kx::jbig2
