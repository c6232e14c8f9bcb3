// Segments (T.88, 7.2), what they leave for later ones, and what their handlers work with.
#pragma once

#include "jbig2/bitmap.h"
#include "jbig2/coding/huffman.h"

#include <optional>
#include <variant>

/// What a symbol dictionary exports. Glyphs are not counted: every segment that one can come from, in this context or
/// in its globals, lasts at least as long as this one.
struct Jbig2GlyphSet {
    kx::jbig2::List<Jbig2Bitmap> own;
    kx::jbig2::List<const Jbig2Bitmap *> exported;
    uint32_t count = 0; // As announced; those beyond `exported` are missing.
};

struct Jbig2PatternSet {
    Jbig2Bitmap cells; // Side by side.
    int cell_width = 0;

    int count() const { return cells.width / cell_width; }
};

struct Jbig2SegmentRecord {
    enum Type : uint8_t {
        symbol_dictionary = 0,
        intermediate_text = 4,
        immediate_text = 6,
        lossless_text = 7,
        pattern_dictionary = 16,
        intermediate_halftone = 20,
        immediate_halftone = 22,
        lossless_halftone = 23,
        intermediate_generic = 36,
        immediate_generic = 38,
        lossless_generic = 39,
        intermediate_refinement = 40,
        immediate_refinement = 42,
        lossless_refinement = 43,
        page_information = 48,
        end_of_page = 49,
        end_of_stripe = 50,
        end_of_file = 51,
        profiles = 52,
        tables = 53,
        colour_palette = 54,
        extension = 62,
    };
    static constexpr uint32_t unknown_length = 0xFFFFFFFF;

    uint32_t number = 0;
    uint8_t flags = 0;
    uint32_t page = 0;
    uint32_t data_length = 0;
    kx::jbig2::List<uint32_t> referred_to;
    std::optional<uint32_t> rows; // What a generic region of unknown length says at its end.
    std::variant<std::monostate, Jbig2Bitmap, Jbig2GlyphSet, Jbig2PatternSet, Jbig2CodeTableSpec> result;

    Type type() const { return static_cast<Type>(flags & 0x3F); }
};

/// T.88, 7.4.1.
struct Jbig2RegionInfo {
    uint32_t width, height, x, y;
    uint8_t flags;

    Jbig2CombineOp op() const { return static_cast<Jbig2CombineOp>(flags & 7); }
};

Jbig2RegionInfo jbig2_region_info_read(kx::ByteCursor &data);

/// The newest handled segment with this number, in the context or else in its globals; or null.
const Jbig2SegmentRecord *jbig2_segment_lookup(const Jbig2Context &context, uint32_t number);

namespace kx::jbig2 {

/// The handling of one segment.
struct Job : Host {
    Jbig2Context &context;
    Jbig2SegmentRecord &segment;
    ByteCursor data;

    /// Whether all that has been read from `data` was really there.
    bool check_length() const;

    /// Refuses to produce `bytes` of bitmap from a segment that is far too short to describe them.
    bool can_afford(uint64_t bytes) const;
    bool can_afford(int64_t width, int64_t height) const;
    /// Refuses a bitmap that arithmetic coding without typical prediction cannot get from all of the segment's data.
    bool can_describe(int64_t width, int64_t height) const;

    /// The result of a referred-to segment if it is of this kind, or null.
    template <class Result>
    const Result *result_of(uint32_t number) const
    {
        const Jbig2SegmentRecord *other = jbig2_segment_lookup(context, number);
        return other ? std::get_if<Result>(&other->result) : nullptr;
    }

    /// What can be seen of a region that goes straight onto the page: no rows below the page's last and, with
    /// `columns_too`, no columns past its right edge. Only a region whose pixels are placed may lose columns: where
    /// they are coded, each row depends on the whole row above. A region kept for a refinement stays whole.
    Jbig2RegionInfo visible_part(const Jbig2RegionInfo &info, bool columns_too) const;
    /// Warns that nothing of the region lands on the page, which is no reason to stop. Answers true.
    bool skip_unseen(const Jbig2RegionInfo &info) const;

    /// Keeps an intermediate region for a refinement, and draws any other on the page.
    bool deliver(Jbig2Bitmap region, const Jbig2RegionInfo &info, const char *if_failed);
};

/// Hands out the Huffman tables that a segment's flags select; custom ones in the order of its references.
class TableChooser {
public:
    static constexpr int custom = -1, invalid = 0;

    /// The two formats are for the messages; they take the table's name.
    TableChooser(const Job &job, const char *if_invalid, const char *if_not_built)
        : job_{job}, if_invalid_{if_invalid}, if_not_built_{if_not_built}
    {
    }

    /// `choices` has a standard table's number, `custom` or `invalid` for each value of the low bits of `selector`.
    bool choose(Jbig2CodeTable &table, const char *name, unsigned selector, std::initializer_list<int> choices);

private:
    const Jbig2CodeTableSpec *jbig2_referred_table_find(int index) const;

    const Job &job_;
    const char *if_invalid_;
    const char *if_not_built_;
    int custom_count_ = 0;
};

} // namespace kx::jbig2

bool jbig2_segment_dispatch(kx::jbig2::Job &job);

bool jbig2_generic_segment_parse(kx::jbig2::Job &job);
bool jbig2_refine_segment_parse(kx::jbig2::Job &job);
bool jbig2_symbol_dict_segment_parse(kx::jbig2::Job &job);
bool jbig2_text_segment_parse(kx::jbig2::Job &job);
bool jbig2_pattern_segment_parse(kx::jbig2::Job &job);
bool jbig2_halftone_segment_parse(kx::jbig2::Job &job);
bool jbig2_page_info_segment_parse(kx::jbig2::Job &job);
bool jbig2_stripe_end_segment_parse(kx::jbig2::Job &job);
bool jbig2_page_end_segment_parse(kx::jbig2::Job &job);
