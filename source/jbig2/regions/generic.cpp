/*
 * Decodes bitmaps pixel by pixel with an arithmetic decoder and handles the segments that hold one
 * such region, which may be MMR coded instead. A segment is parsed, its rows are clipped to the
 * page, and the decoded bitmap is delivered. The region decoder works from the top down, since
 * contexts come from pixels already decoded, and picks a row routine by template and by whether
 * the fast form will do. The context table and the arithmetic decoder adapt together and carry
 * over from row to row. The template number has to be set before offsets are read or contexts
 * allocated.
 */
#include "jbig2/regions/generic.h"

#include "jbig2/coding/mmr.h"
#include "jbig2/context.h"

using namespace kx::jbig2;

namespace {

/// With its adaptive pixels in their nominal places, a template is a run of pixels from each of three rows. The
/// context has the current row's in its lowest bits.
struct Template {
    int current_count;
    int above_count, above_reach; // How many pixels of the row above, and how far they reach to the right.
    int top_count, top_reach;
    unsigned typical_context;
    int adaptive_count;
    // Where each adaptive pixel sits in the context while it is in its nominal place.
    std::array<int, 4> adaptive_bits;

    // This also fixes the size of the context table: 4 + 7 + 5 = 16 bits make 65536 contexts for
    // template 0.
    constexpr int bit_count() const { return current_count + above_count + top_count; }
};

// Indexed by template number. In template 0 the row above covers x - 3 to x + 3 in bits 10 down to
// 4, so the nominal pixel at (3, -1) is bit 4 and the one at (-3, -1) is bit 10.
constexpr Template templates[] = {
    {4, 7, 3, 5, 2, 0x9B25, 4, {4, 10, 11, 15}},
    {3, 6, 3, 4, 2, 0x0795, 1, {3}},
    {2, 5, 2, 3, 1, 0x00E5, 1, {2}},
    {4, 6, 2, 0, 0, 0x0195, 1, {4}},
};

constexpr unsigned low_bits(unsigned value, int count)
{
    return value & ((1u << count) - 1);
}

/// Three bytes of a row: those before, at and after the one being decoded.
class RowWindow {
public:
    explicit RowWindow(PixelRow row) : row_{row}, bits_{row.byte(0)} {}

    // Indices must come as 0, 1, 2 and so on, because each call shifts in just the next byte. The
    // constructor puts byte 0 lowest, and move_to(0) lifts it to the middle. At the end of a row
    // this asks for one byte beyond it.
    void move_to(int index) { bits_ = bits_ << 8 | row_.byte(index + 1); }

    /// `count` pixels, of which the last is `position` to the right of the middle byte's first.
    unsigned pixels(int position, int count) const { return low_bits(bits_ >> (15 - position), count); }

private:
    PixelRow row_;
    unsigned bits_;
};

/// `plain` promises nominal adaptive pixels and nothing to skip.
template <int number, bool plain>
void decode_row(Jbig2GenericParams &params, Jbig2MqDecoder &shared_decoder, Jbig2Bitmap &bitmap, int y)
{
    constexpr Template shape = templates[number];
    Jbig2MqDecoder decoder = shared_decoder; // Locals cannot be aliased by the bytes that the loop stores.
    MqContext *const contexts = params.contexts.data();
    uint8_t *const row = bitmap.row(y);
    const int width = bitmap.width, stride = bitmap.stride;

    RowWindow above{bitmap.pixels(y - 1)}, top{bitmap.pixels(y - 2)};
    const PixelRow skip = params.skip ? params.skip->pixels(y) : PixelRow{};
    PixelRow adaptive_rows[shape.adaptive_count];
    for (int i = 0; i < shape.adaptive_count; ++i)
        adaptive_rows[i] = bitmap.pixels(int64_t{y} + params.adaptive[i].y);

    // Holds the pixels to the left across byte borders. Starting at 0 makes those before the row's
    // first pixel white.
    unsigned current = 0;
    for (int index = 0; index < stride; ++index) {
        above.move_to(index);
        top.move_to(index);
        const int count = std::min(8, width - index * 8);
        for (int k = 0; k < count; ++k) {
            const int64_t x = index * 8 + k;
            // Template 0 takes five pixels of the top row, x - 2 to x + 2, then seven from above
            // and four from current, which end up in this order from the highest bit down.
            unsigned context = top.pixels(k + shape.top_reach, shape.top_count);
            context = context << shape.above_count | above.pixels(k + shape.above_reach, shape.above_count);
            context = context << shape.current_count | low_bits(current, shape.current_count);
            for (int i = 0; !plain && i < shape.adaptive_count; ++i) {
                const int bit = shape.adaptive_bits[i];
                context = (context & ~(1u << bit)) | adaptive_rows[i][x + params.adaptive[i].x] << bit;
            }
            // A skipped pixel is 0 and uses up no decision.
            current = current << 1 | (!plain && skip[x] ? 0 : decoder.decode(contexts[context]));
            if (!plain) // An adaptive pixel may lie in this very byte.
                row[index] = static_cast<uint8_t>(current << (7 - k));
        }
        // For a width of 10 the second byte has two pixels, moved up by 6 so that the unused bits
        // are 0.
        row[index] = static_cast<uint8_t>(current << (8 - count));
    }
    // Without this the next row would start from the old decoder state while the contexts have
    // moved on.
    shared_decoder = decoder;
}

constexpr decltype(&decode_row<0, true>) row_decoders[4][2] = {
    {decode_row<0, false>, decode_row<0, true>},
    {decode_row<1, false>, decode_row<1, true>},
    {decode_row<2, false>, decode_row<2, true>},
    {decode_row<3, false>, decode_row<3, true>},
};

/// How many of a region's rows are worth decoding; 0, after a warning, for none.
uint32_t clip_to_page(const Job &job, const Jbig2RegionInfo &info, uint32_t rows)
{
    const Jbig2PageRecord &page = job.context.pages.back();
    if (info.y >= page.row_limit()) {
        return job.warn("ignoring %u x %u region at (%u, %u) outside of page of height %u", info.width, info.height,
                        info.x, info.y, page.row_limit());
    }
    uint64_t limit = page.row_limit() - info.y;
    if (page.grows() && page.stripe_size != 0) {
        const uint64_t stripe_end = uint64_t{page.end_row} + page.stripe_size;
        if (info.y > stripe_end) {
            return job.warn("ignoring %u x %u region at (%u, %u) outside of stripe at row %u covering %u rows, on page "
                            "of height %u",
                            info.width, info.height, info.x, info.y, page.end_row, page.stripe_size,
                            page.image ? page.image->height : 0);
        }
        limit = std::min(limit, stripe_end);
    }
    if (rows == 0)
        job.warn("nothing remains of region, ignoring");
    return static_cast<uint32_t>(std::min<uint64_t>(rows, limit));
}

bool read_coding(Job &job, bool &mmr, Jbig2GenericParams &params)
{
    constexpr uint8_t extended_template = 0x10, reserved = 0x20;
    const uint8_t flags = job.data.byte();
    job.info("segment flags = %02x", flags);
    mmr = flags & 1;
    params.template_number = flags >> 1 & 3;
    params.typical_prediction = flags & 8;
    if (mmr && params.template_number != 0)
        job.warn("MMR is 1, but GBTEMPLATE is not 0");
    if (!mmr)
        read_offsets(job.data, params.used_offsets());
    if (!job.check_length())
        return false;
    if (!mmr)
        job.info("gbat: %d, %d", params.adaptive[0].x, params.adaptive[0].y);
    if ((flags & reserved) || ((flags & extended_template) && !mmr && params.template_number == 0))
        return job.fatal("segment uses 12 adaptive template pixels (NYI)");
    return true;
}

Jbig2Bitmap decode_region(Job &job, bool mmr, Jbig2GenericParams &params, uint32_t width, uint32_t height)
{
    // With typical prediction one decision can stand for a whole row, so little data may describe
    // a large region and a different budget applies.
    if (!mmr && !(params.typical_prediction ? job.can_afford(width, height) : job.can_describe(width, height)))
        return job.warn("failed to decode immediate generic region");
    Jbig2Bitmap region = jbig2_bitmap_create(job, width, height);
    if (!region)
        return job.warn("failed to allocate generic image");
    job.debug("allocated %d x %d image buffer for region decode results", width, height);

    if (mmr) {
        if (!jbig2_mmr_decode_region(job, job.data.rest(), region))
            return job.warn("failed to decode MMR-coded generic region");
        return region;
    }
    if (!params.allocate_contexts(job.heap))
        return job.fatal("failed to allocate arithmetic decoder states when handling immediate generic region");
    if (Jbig2MqDecoder decoder{job.data.rest()}; !jbig2_generic_region_decode(job, params, decoder, region))
        return job.warn("failed to decode immediate generic region");
    return region;
}

} // namespace

Jbig2GenericParams Jbig2GenericParams::nominal(int template_number)
{
    return {.template_number = template_number,
            .adaptive = {{{templates[template_number].above_reach, -1}, {-3, -1}, {2, -2}, {-2, -2}}}};
}

bool Jbig2GenericParams::allocate_contexts(Heap heap)
{
    contexts = List<MqContext>{heap};
    return contexts.resize(size_t{1} << templates[template_number].bit_count());
}

bool jbig2_generic_region_decode(const Host &host, Jbig2GenericParams &params, Jbig2MqDecoder &decoder,
                                 Jbig2Bitmap &bitmap)
{
    // Contexts may draw only on pixels already decoded: (5, -1) and (-1, 0) pass, (2, 0) does not.
    if (!std::ranges::all_of(params.used_offsets(), &Offset::is_decoded_earlier))
        return host.fatal("adaptive template pixel is out of field");
    Jbig2GenericParams nominal = Jbig2GenericParams::nominal(params.template_number);
    const bool plain = !params.skip && std::ranges::equal(params.used_offsets(), nominal.used_offsets());

    // Past the end of the data, a coder's flush and the bytes that it may leave out at a marker describe the rest of
    // the region. They are what the decoder makes up, which in a region that goes on long after its data is white.
    constexpr uint64_t most_decisions_past_end = 1 << 20;
    uint64_t past_end = 0;
    bool repeats = false;
    for (int y = 0; y < bitmap.height && bitmap.width > 0; ++y) {
        if (decoder.ran_out() || past_end > most_decisions_past_end) {
            host.warn("ran out of data after %d of %d rows, leaving the rest white", y, bitmap.height);
            break;
        }
        // Stopping is no failure here: the rows left stay white and the result is still true.
        if (host.heap.stop_requested())
            break;
        // A 1 flips the mode, a 0 keeps that of the previous row.
        if (params.typical_prediction)
            repeats ^= decoder.decode(params.contexts[templates[params.template_number].typical_context]);
        // The row above the first counts as white, so a repeated row 0 needs no copy.
        if (!repeats)
            row_decoders[params.template_number][plain](params, decoder, bitmap, y);
        else if (y > 0)
            std::memcpy(bitmap.row(y), bitmap.row(y - 1), bitmap.stride);
        // A repeated row costs one decision, and a decoded one is counted with its full width. At
        // 1000 pixels per row the limit of 1048576 is exceeded after 1049 decoded rows, and the
        // next pass stops.
        if (decoder.past_end())
            past_end += repeats ? 1 : bitmap.width;
    }
    return true;
}

bool jbig2_generic_segment_parse(Job &job)
{
    const Jbig2RegionInfo info = jbig2_region_info_read(job.data);
    if (job.data.at_end())
        return job.fatal("segment too short");
    job.info("generic region: %u x %u @ (%u, %u), flags = %02x", info.width, info.height, info.x, info.y, info.flags);
    // An absent row count compares as less than any height, so it passes.
    if (job.segment.rows > info.height)
        return job.fatal("segment contains more rows than stated in header");

    bool mmr = false;
    Jbig2GenericParams params;
    if (!read_coding(job, mmr, params))
        return false;
    const uint32_t rows = clip_to_page(job, info, job.segment.rows.value_or(info.height));
    // A region with no row to decode is passed over without failing the segment.
    if (rows == 0)
        return true;
    Jbig2Bitmap region = decode_region(job, mmr, params, info.width, rows);
    return region && job.deliver(std::move(region), info, "unable to add result to page");
}
