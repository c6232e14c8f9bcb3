/*
 * Decodes bitmaps coded as changes to a reference bitmap, pixel by pixel, with contexts made of
 * pixels already decoded and pixels of the reference. jbig2_refine_segment_parse reads the header,
 * gets the reference from another segment or from the page, and delivers the result of
 * jbig2_refine_region_decode. The arithmetic decoder and the contexts carry state from one pixel
 * to the next, so rows and pixels must be taken strictly in order.
 */
#include "jbig2/context.h"
#include "jbig2/regions/generic.h"

using namespace kx::jbig2;

namespace {

/// Only the reference's centre pixel is set (T.88, figure 14).
constexpr unsigned typical_contexts[] = {0x100, 0x080};

/// The three pixels of a row around a moving position, the rightmost in bit 0.
class Neighbours {
public:
    // Starts one step early, so that the first advance() centres the window on x. For x = 0 it
    // holds columns -1 and 0, then -1, 0 and 1, so rows are also read outside their bitmap.
    Neighbours(PixelRow row, int64_t x) : row_{row}, next_{x + 1}, bits_{row[x - 1] << 1 | row[x]} {}

    unsigned advance() { return bits_ = (bits_ << 1 & 7) | row_[next_++]; }

private:
    PixelRow row_;
    int64_t next_;
    unsigned bits_;
};

// Pixel (x, y) of the bitmap answers to pixel (x - dx, y - dy) of the reference: with dx = 2,
// column 5 looks at column 3.
struct Refinement {
    Jbig2RefineParams &params;
    Jbig2MqDecoder &decoder;
    Jbig2Bitmap &bitmap;
    const Jbig2Bitmap &reference;
    int64_t dx, dy;

    /// In a typical row, a pixel whose surroundings in the reference are of one colour has that colour.
    void decode_row(int y, bool typical) const
    {
        const auto [own_offset, reference_offset] = params.adaptive;
        // Where both adaptive pixels are at (-1, -1), the rows around already hold them.
        const bool nominal = own_offset == Offset{-1, -1} && reference_offset == Offset{-1, -1};
        // With a y offset of 0 this is the row being decoded, so the adaptive pixel must be read
        // inside the loop, after those to the left have been set.
        const PixelRow own_adaptive = bitmap.pixels(int64_t{y} + own_offset.y);
        const PixelRow reference_adaptive = reference.pixels(y - dy + reference_offset.y);
        Neighbours own_above{bitmap.pixels(y - 1), 0};
        Neighbours rows[] = {
            {reference.pixels(y - dy - 1), -dx}, {reference.pixels(y - dy), -dx}, {reference.pixels(y - dy + 1), -dx}};

        unsigned pixel = 0;
        for (int64_t x = 0; x < bitmap.width; ++x) {
            const unsigned own = own_above.advance();
            const unsigned above = rows[0].advance(), level = rows[1].advance(), below = rows[2].advance();
            // Such a pixel takes nothing from the decoder, but it still becomes the left neighbour
            // of the next one.
            if (typical && above == level && level == below && (level == 0 || level == 7)) {
                pixel = level & 1;
            } else if (params.template_number == 0 && nominal) {
                // Thirteen bits: the pixel to the left in bit 0, the row above it in bits 1 to 3,
                // then the reference rows, lowest first, from bits 4, 7 and 10.
                pixel = decoder.decode(params.contexts[pixel | own << 1 | below << 4 | level << 7 | above << 10]);
            } else if (params.template_number == 0) {
                // The adaptive pixels take bits 3 and 12, where the left corners dropped by the
                // masks would be. At the nominal offsets both branches therefore give the same
                // context.
                const unsigned adaptive =
                    own_adaptive[x + own_offset.x] << 3 | reference_adaptive[x - dx + reference_offset.x] << 12;
                const unsigned fixed = pixel | (own & 3) << 1 | below << 4 | level << 7 | (above & 3) << 10;
                pixel = decoder.decode(params.contexts[fixed | adaptive]);
            } else {
                // Ten bits: the reference row below gives only its centre and right pixels, and
                // the one above only its centre, whose value 2 shifted by 8 lands in bit 9.
                const unsigned context = pixel | own << 1 | (below & 3) << 4 | level << 6 | (above & 2) << 8;
                pixel = decoder.decode(params.contexts[context]);
            }
            // Only black is written, so the bitmap has to be white on entry.
            if (pixel)
                blacken(bitmap.row(y), static_cast<int>(x));
        }
    }
};

/// The first intermediate region that the segment refers to. It is used up, unless it belongs to the globals.
const Jbig2Bitmap *jbig2_refine_reference_find(Job &job, Jbig2Bitmap &taken)
{
    for (const uint32_t number : job.segment.referred_to) {
        const Jbig2SegmentRecord *other = jbig2_segment_lookup(job.context, number);
        if (!other)
            job.warn("failed to find referred to segment %d", number);
        if (!other || !std::holds_alternative<Jbig2Bitmap>(other->result))
            continue;
        job.debug("found reference bitmap in segment %d", number);
        // A record of the globals is lent out where it lies. This test must come first, since the
        // index below is valid only for a record in the context's own list.
        if (job.context.globals && other == jbig2_segment_lookup(*job.context.globals, number))
            return std::get_if<Jbig2Bitmap>(&other->result);
        auto &result = job.context.segments[other - job.context.segments.data()].result;
        taken = std::move(*std::get_if<Jbig2Bitmap>(&result));
        // A moved-from variant would still count as holding a bitmap. Once reset, it is passed
        // over by later segments that refer to it.
        result = {};
        return &taken;
    }
    return job.warn("failed to find reference bitmap");
}

const Jbig2Bitmap *copy_page_area(Job &job, const Jbig2RegionInfo &info, Jbig2Bitmap &area)
{
    Jbig2PageRecord &record = job.context.pages.back();
    const Jbig2Bitmap *page = record.image.get();
    if (!page)
        return job.fatal("reference page bitmap has no decoded image");
    if (!jbig2_page_make_rows(job, record, int64_t{info.y} + info.height))
        return nullptr;
    area = jbig2_bitmap_create(job, info.width, info.height);
    if (!area)
        return job.warn("failed to allocate refinement image");
    // Moves the area's corner to (0, 0), which lets the caller refine without an offset. For an
    // area at x = 100, page column 103 becomes column 3.
    jbig2_image_compose(area, *page, -int64_t{info.x}, -int64_t{info.y}, JBIG2_COMBINE_REPLACE);
    return &area;
}

bool read_header(Job &job, Jbig2RegionInfo &info, Jbig2RefineParams &params)
{
    info = jbig2_region_info_read(job.data);
    const uint8_t flags = job.data.byte();
    params.template_number = flags & 1;
    params.typical_prediction = flags & 2;
    read_offsets(job.data, params.used_offsets());
    // One check covers all the reads above, so their values must not be relied on before it.
    if (!job.check_length())
        return false;

    job.info("generic region: %u x %u @ (%u, %u), flags = %02x", info.width, info.height, info.x, info.y, info.flags);
    job.info("segment flags = %02x %s%s", flags, flags & 1 ? " GRTEMPLATE" : "", flags & 2 ? " TPGRON" : "");
    if (flags > 3)
        job.warn("reserved segment flag bits are non-zero");
    if (const auto [first, second] = params.adaptive; params.template_number == 0)
        job.info("grat1: (%d, %d) grat2: (%d, %d)", first.x, first.y, second.x, second.y);
    return true;
}

} // namespace

bool jbig2_refine_region_decode(const Host &host, Jbig2RefineParams &params, Jbig2MqDecoder &decoder,
                                Jbig2Bitmap &bitmap, const Jbig2Bitmap &reference, int64_t dx, int64_t dy)
{
    host.debug("decoding generic refinement region with offset %d,%x, GRTEMPLATE=%d, TPGRON=%d", int(dx), int(dy),
               params.template_number, params.typical_prediction);
    // The first adaptive pixel lies in the bitmap being decoded and must precede the current
    // pixel. The second lies in the reference, which is already complete.
    if (params.template_number == 0 && !params.adaptive[0].is_decoded_earlier())
        return host.fatal("adaptive template pixel is out of field");

    const Refinement refinement{params, decoder, bitmap, reference, dx, dy};
    bool typical = false;
    for (int y = 0; y < bitmap.height && bitmap.width > 0 && !host.heap.stop_requested(); ++y) {
        // The bit tells whether the state changes: 0, 1, 0, 1 makes the rows untypical, typical,
        // typical, untypical. It is coded ahead of the row's pixels.
        if (params.typical_prediction)
            typical ^= decoder.decode(params.contexts[typical_contexts[params.template_number]]);
        refinement.decode_row(y, typical);
    }
    return true;
}

bool jbig2_refine_segment_parse(Job &job)
{
    Jbig2RegionInfo info{};
    Jbig2RefineParams params;
    if (!read_header(job, info, params) || !job.can_afford(info.width, info.height))
        return false;

    // The rows are decoded from the top, and none of those that can be seen depends on one below the page.
    const Jbig2RegionInfo part = job.visible_part(info, false);
    if (part.height == 0)
        return job.skip_unseen(info);
    // Owns a copied or taken reference, so it must outlive the decoding.
    Jbig2Bitmap storage;
    const Jbig2Bitmap *reference = job.segment.referred_to.empty() ? copy_page_area(job, part, storage)
                                                                   : jbig2_refine_reference_find(job, storage);
    if (!reference)
        return false;
    Jbig2Bitmap region = jbig2_bitmap_create(job, part.width, part.height);
    if (!region)
        return job.warn("failed to allocate refinement image");
    job.debug("allocated %d x %d image buffer for region decode results", part.width, part.height);

    Jbig2MqDecoder decoder{job.data.rest()};
    if (!jbig2_refine_region_decode(job, params, decoder, region, *reference, 0, 0))
        return job.warn("failed to decode refinement region");
    return job.deliver(std::move(region), info, "unable to add refinement region to page");
}
