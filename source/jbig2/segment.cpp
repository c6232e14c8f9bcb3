/*
 * Routes a segment to the handler for its type and gives handlers the tools they share.
 * jbig2_segment_dispatch picks the handler from the low six bits of the flags and passes on the
 * Job, whose cursor moves on with each read and remembers an overrun, so lengths are checked after
 * reading. For regions, Job limits the size, cuts off what the page cannot show, and either keeps
 * the bitmap in the segment's result or draws it. Later segments get at kept results by number
 * through result_of, which is also how TableChooser finds custom Huffman tables.
 */
#include "jbig2/coding/mq.h"
#include "jbig2/context.h"

using namespace kx::jbig2;

namespace {

constexpr uint8_t immediate = 2; // The bit of a region segment's type that puts it straight onto the page.

bool jbig2_extension_segment_parse(Job &job)
{
    constexpr uint32_t necessary = 1u << 31, reserved = 1u << 29;
    // Both are compared as whole values, 0x20000000 and 0x20000002, so any other bit makes the
    // extension an unhandled one.
    constexpr uint32_t ascii_comment = reserved, ucs2_comment = reserved | 2;
    const auto type = job.data.be<uint32_t>();
    if (!job.check_length())
        return false;
    if (type & necessary) {
        if (!(type & reserved))
            job.warn("extension segment is marked 'necessary' but not 'reserved' contrary to spec");
        // A necessary extension may change how the rest must be decoded, so unlike the others it
        // cannot be skipped.
        return job.fatal("unhandled necessary extension segment type 0x%08x", type);
    }
    if (type == ascii_comment || type == ucs2_comment)
        job.info("ignoring %s comment", type == ascii_comment ? "ASCII" : "UCS-2");
    else
        job.warn("unhandled non-necessary extension segment, skipping");
    return true;
}

void describe_profile(const Host &host, uint32_t number)
{
    constexpr struct {
        const char *requirements, *generic, *refinement, *halftone, *numbers;
    } profiles[] = {
        {"Unknown", "Unknown", "Unknown", "Unknown", "Unknown"},
        {"All JBIG2 capabilities", "No restriction", "No restriction", "No restriction", "No restriction"},
        {"Maximum compression", "Arithmetic only; any template used", "No restriction", "No restriction",
         "Arithmetic only"},
        {"Medium complexity and medium compression", "Arithmetic only; only 10-pixel and 13-pixel templates",
         "10-pixel template only", "No skip mask used", "Arithmetic only"},
        {"Low complexity with progressive lossless capability", "MMR only", "10-pixel template only",
         "No skip mask used", "Huffman only"},
        {"Low complexity", "MMR only", "Not available", "No skip mask used", "Huffman only"},
    };
    // The rows are indexed by profile number, so their order matters. Numbers 1 to 5 have their
    // own row; 9, say, falls back to row 0, while the raw number is still logged.
    const auto &profile = profiles[number < std::size(profiles) ? number : 0];
    host.info("Supported profile: 0x%08x", number);
    host.info("  Requirements: %s", profile.requirements);
    host.info("  Generic region coding: %s", profile.generic);
    host.info("  Refinement region coding: %s", profile.refinement);
    host.info("  Halftone region coding: %s", profile.halftone);
    host.info("  Numerical data: %s", profile.numbers);
}

bool jbig2_profile_segment_parse(Job &job)
{
    const auto count = job.data.be<uint32_t>();
    if (job.data.overrun())
        return job.fatal("Segment too short");
    // The announced count is not compared with the data beforehand. A count that is too large ends
    // at the first entry that is not there, after the earlier ones have been logged; a count of
    // zero succeeds.
    for (uint32_t i = 0; i < count; ++i) {
        const auto profile = job.data.be<uint32_t>();
        if (job.data.overrun())
            return job.fatal("segment too short to store profile");
        describe_profile(job, profile);
    }
    return true;
}

} // namespace

bool jbig2_segment_dispatch(Job &job)
{
    using enum Jbig2SegmentRecord::Type;
    Jbig2SegmentRecord &segment = job.segment;
    job.info("segment %d, flags=%x, type=%d, data_length=%d", segment.number, segment.flags, int{segment.type()},
             segment.data_length);
    // There is no default case: type() can yield any value from 0 to 63, and those without a case
    // reach the warning below the switch.
    switch (segment.type()) {
    case symbol_dictionary:
        return jbig2_symbol_dict_segment_parse(job);
    case intermediate_text:
    case immediate_text:
    case lossless_text:
        return jbig2_text_segment_parse(job);
    case pattern_dictionary:
        return jbig2_pattern_segment_parse(job);
    case intermediate_halftone:
    case immediate_halftone:
    case lossless_halftone:
        return jbig2_halftone_segment_parse(job);
    case intermediate_generic:
        return job.fatal("unhandled segment type 'intermediate generic region' (NYI)");
    case immediate_generic:
    case lossless_generic:
        return jbig2_generic_segment_parse(job);
    case intermediate_refinement:
    case immediate_refinement:
    case lossless_refinement:
        return jbig2_refine_segment_parse(job);
    case page_information:
        return jbig2_page_info_segment_parse(job);
    case end_of_page:
        return jbig2_page_end_segment_parse(job);
    case end_of_stripe:
        return jbig2_stripe_end_segment_parse(job);
    case end_of_file:
        job.context.state = JBIG2_IN_DONE;
        job.info("end of file");
        return true;
    case profiles:
        return jbig2_profile_segment_parse(job);
    case tables:
        // The table is emplaced in the segment's own result, because that is where TableChooser
        // looks for it when a later segment refers to this one.
        return jbig2_table_segment_parse(job, job.data.rest(), segment.result.emplace<Jbig2CodeTableSpec>());
    case colour_palette:
        return job.warn("unhandled segment type 'color palette' (NYI)");
    case extension:
        return jbig2_extension_segment_parse(job);
    }
    job.warn("unknown segment type %d", int{segment.type()});
    return true;
}

Jbig2RegionInfo jbig2_region_info_read(kx::ByteCursor &data)
{
    // Braces evaluate their elements from left to right, which keeps the reads in the order of the
    // fields; parentheses would not promise that. This takes 17 bytes and checks nothing, so the
    // caller has to check for an overrun before using the values.
    return {data.be<uint32_t>(), data.be<uint32_t>(), data.be<uint32_t>(), data.be<uint32_t>(), data.byte()};
}

namespace kx::jbig2 {

bool Job::check_length() const
{
    if (data.overrun())
        return fatal("segment too short");
    return true;
}

bool Job::can_afford(uint64_t bytes) const
{
    constexpr uint64_t always_allowed = 64 << 20;
    constexpr uint64_t best_ratio = 1 << 16;
    // Up to 64 MiB passes whatever the segment's length. Above that, one byte of data is needed
    // per 64 KiB of bitmap: 128 MiB takes at least 134217728 / 65536 = 2048 bytes.
    if (bytes > always_allowed && segment.data_length < bytes / best_ratio) {
        return fatal("region is far larger than data provided (%d << %d), aborting to prevent DOS", segment.data_length,
                     saturate<int>(bytes));
    }
    return true;
}

bool Job::can_afford(int64_t width, int64_t height) const
{
    // Rows are whole bytes, so a width of 9 counts as 2. A product that overflows becomes
    // UINT64_MAX, which is refused for every 32-bit data length, since even 0xFFFFFFFF is below
    // UINT64_MAX / 65536.
    return can_afford(checked_mul<uint64_t>(divide_up(width, 8), height).value_or(UINT64_MAX));
}

bool Job::can_describe(int64_t width, int64_t height) const
{
    const uint64_t bytes = checked_mul<uint64_t>(divide_up(width, 8), height).value_or(UINT64_MAX);
    if (bytes > Jbig2MqDecoder::largest_bitmap_for(segment.data_length)) {
        return fatal("%d x %d bitmap is more than %d bytes of data can describe", saturate<int>(width),
                     saturate<int>(height), saturate<int>(segment.data_length));
    }
    return true;
}

Jbig2RegionInfo Job::visible_part(const Jbig2RegionInfo &info, bool columns_too) const
{
    const Jbig2PageRecord &page = context.pages.back();
    if (!(segment.type() & immediate) || !page.image)
        return info;
    // Comparing first keeps the unsigned difference from wrapping when the region starts at or
    // past the edge. With a row limit of 100, a region at y = 90 that is 30 high keeps 10 rows,
    // and one at y = 120 keeps none.
    const auto room = [](uint32_t start, uint32_t end) { return start < end ? end - start : 0; };
    Jbig2RegionInfo part = info;
    part.height = std::min(info.height, room(info.y, page.row_limit()));
    if (columns_too)
        part.width = std::min(info.width, room(info.x, page.width));
    return part;
}

bool Job::skip_unseen(const Jbig2RegionInfo &info) const
{
    warn("ignoring %u x %u region at (%u, %u) outside of page", info.width, info.height, info.x, info.y);
    return true;
}

bool Job::deliver(Jbig2Bitmap region, const Jbig2RegionInfo &info, const char *if_failed)
{
    if (!(segment.type() & immediate)) {
        // The bitmap moves into the segment's result, so result_of<Jbig2Bitmap> can find it by
        // this segment's number.
        segment.result = std::move(region);
        return true;
    }
    using enum Jbig2SegmentRecord::Type;
    const bool text = segment.type() == immediate_text || segment.type() == lossless_text;
    if (text || segment.type() == immediate_refinement || segment.type() == lossless_refinement) {
        debug("composing %dx%d decoded %s region onto page at (%d, %d)", region.width, region.height,
              text ? "text" : "refinement", info.x, info.y);
    }
    if (!jbig2_page_place_region(*this, context.pages.back(), region, info))
        return warn("%s", if_failed);
    return true;
}

const Jbig2CodeTableSpec *TableChooser::jbig2_referred_table_find(int index) const
{
    int seen = 0;
    for (const uint32_t number : job_.segment.referred_to) {
        // Only references whose result is a code table are counted, as `seen` does not move for
        // others. With references to a symbol dictionary, table A and table B, index 1 gives B.
        if (const auto *lines = job_.result_of<Jbig2CodeTableSpec>(number); lines && seen++ == index)
            return lines;
    }
    return job_.fatal("huffman table not found (%d)", index);
}

bool TableChooser::choose(Jbig2CodeTable &table, const char *name, unsigned selector,
                          std::initializer_list<int> choices)
{
    // The remainder stands for a mask, so `choices` must not be empty and should have a power of
    // two of entries. With four of them, selector 0b1110 picks entry 2.
    const int choice = choices.begin()[selector % choices.size()];
    if (choice == invalid)
        return job_.fatal(if_invalid_, name);
    if (choice != custom) {
        table = Jbig2CodeTable::standard(choice);
        return true;
    }
    const Jbig2CodeTableSpec *lines = jbig2_referred_table_find(custom_count_);
    if (!lines)
        return job_.warn("custom %s huffman table not found (%d)", name, custom_count_);
    // Counted as soon as the reference is found, so the next custom choice takes the next table.
    // The selectors must therefore be passed to choose() in the order in which the segment refers
    // to its tables.
    ++custom_count_;
    table = Jbig2CodeTable::build(job_, *lines);
    if (!table)
        return job_.warn(if_not_built_, name);
    return true;
}

} // namespace kx::jbig2
