// Pages and the segments that begin and end them (T.88, 7.4.8 to 7.4.10).

#include "jbig2/context.h"

#include <cstring>

using namespace kx::jbig2;

namespace {

constexpr uint16_t largest_stripe = 0x7FFF;

// Makes the last record the new page. The first page takes over the empty record that the context
// was created with, and later ones are added behind. A numbered page that is still open is marked
// as done first, so that it can be taken although its end was not announced.
bool start_page(Job &job)
{
    auto &pages = job.context.pages;
    if (pages.back().number != 0 && pages.back().state == JBIG2_PAGE_SLOT_OPEN) {
        pages.back().state = JBIG2_PAGE_SLOT_DONE;
        job.warn("unexpected page info segment, marking previous page finished");
    }
    if (pages.back().state != JBIG2_PAGE_SLOT_EMPTY && !pages.push({}))
        return job.fatal("failed to reallocate pages");
    pages.back().state = JBIG2_PAGE_SLOT_OPEN;
    pages.back().number = job.segment.page;
    return true;
}

bool read_page_information(Job &job, Jbig2PageRecord &page)
{
    constexpr uint8_t black_flag = 0x04, colour_flag = 0x80;
    for (uint32_t *field : {&page.width, &page.height, &page.x_resolution, &page.y_resolution})
        *field = job.data.be<uint32_t>();
    const uint8_t flags = job.data.byte();
    const auto striping = job.data.be<uint16_t>();
    if (!job.check_length())
        return false;
    if (flags & colour_flag)
        return job.fatal("page segment indicates use of color segments (NYI)");

    page.black_by_default = flags & black_flag;
    // The top bit of the field marks a striped page and the other 15 bits give the size: 0x8010
    // means stripes of at most 16 rows.
    page.striped = striping > largest_stripe;
    page.stripe_size = page.striped ? striping & largest_stripe : 0;
    // A page of unknown height takes its first rows from the stripe size, so it cannot do without
    // one.
    if (page.grows() && !page.striped) {
        job.warn("height is unspecified but page is not marked as striped, assuming striped with maximum strip size");
        page.striped = true;
        page.stripe_size = largest_stripe;
    }
    if (!job.data.at_end())
        job.warn("extra data in segment");
    return true;
}

void jbig2_page_log_info(const Host &host, const Jbig2PageRecord &page)
{
    const char *format = page.x_resolution == 0                   ? "page %d image is %dx%d (unknown res)"
                         : page.x_resolution == page.y_resolution ? "page %d image is %dx%d (%d ppm)"
                                                                  : "page %d image is %dx%d (%dx%d ppm)";
    // Each format is given all five values; printf ignores those left over when the format names
    // fewer.
    host.info(format, page.number, page.width, page.height, page.x_resolution, page.y_resolution);
    if (page.striped)
        host.info("\tmaximum stripe size: %d", page.stripe_size);
}

/// How far past a pixel the context of a refinement may read the page it refines: its adaptive pixel lies up to 127
/// columns or rows away (T.88, 7.4.7.2). A clipped page is decoded this much further, so that what lies within the
/// clip comes out as on the whole page.
constexpr uint32_t refinement_reach = 128;

/// A clip of nothing keeps nothing.
uint32_t past_the_clip(uint32_t limit)
{
    // A limit of 100 becomes 228. Close to the top of the range the sum would wrap round to a tiny
    // limit, so such a limit stays as it is, and so does UINT32_MAX, the value for no clip.
    return limit == 0 || limit > UINT32_MAX - refinement_reach ? limit : limit + refinement_reach;
}

/// Keeps the page within what the caller can use, and the reach of a refinement beyond.
void clip_page(const Jbig2Context &context, Jbig2PageRecord &page)
{
    page.width = std::min(page.width, past_the_clip(context.page_width_limit));
    // The height of a growing page has to keep its special value, by which grows() knows it, so
    // the limit goes into most_rows.
    if (page.grows())
        page.most_rows = past_the_clip(context.page_height_limit);
    else
        page.height = std::min(page.height, past_the_clip(context.page_height_limit));
}

/// Cuts a finished page down to the caller's clip, once the columns and rows beyond have served the refinements.
void cut_to_clip(const Jbig2Context &context, Jbig2PageRecord &page)
{
    Jbig2Bitmap &image = *page.image;
    // jbig2_page_tail counts the rows that were not made from this height, so it has to shrink
    // along with the image.
    if (!page.grows())
        page.height = std::min(page.height, context.page_height_limit);
    const int height = int(std::min<uint32_t>(uint32_t(image.height), context.page_height_limit));
    if (uint32_t(image.width) > context.page_width_limit) {
        const int width = int(context.page_width_limit);
        const int stride = int(kx::divide_up(width, 8));
        // For 13 columns the stride is 2 and the mask is 0xF8, which clears the three bits past
        // the edge. For a multiple of 8 the shift is 0 and the whole byte stays.
        const auto last_byte_mask = static_cast<uint8_t>(0xFF << (stride * 8 - width));
        // Packs the rows in place to the narrower stride. Each row lands at its old address or a
        // lower one, so working from the top overwrites no row that is still to be moved. A row
        // may overlap its own old place, hence memmove.
        for (int y = 0; y < height; ++y) {
            uint8_t *row = image.data.data() + size_t(y) * stride;
            std::memmove(row, image.row(y), size_t(stride));
            row[stride - 1] &= last_byte_mask;
        }
        // The loop finds the old rows through the old stride, so the new measures are stored after
        // it.
        image.width = width;
        image.stride = stride;
    }
    image.height = height;
    image.data.truncate(size_t(image.stride) * size_t(height));
}

} // namespace

bool jbig2_page_info_segment_parse(Job &job)
{
    // The last record is looked up after start_page has run, since that may add one.
    if (!start_page(job) || !read_page_information(job, job.context.pages.back()))
        return false;
    Jbig2PageRecord &page = job.context.pages.back();
    // Logged ahead of the clipping, so the message shows the size that the stream gives.
    jbig2_page_log_info(job, page);
    clip_page(job.context, page);

    // A page of known height gets its rows as regions reach them.
    if (auto image = page.grows()
                         ? jbig2_bitmap_create(job, page.width, std::min<uint32_t>(page.stripe_size, page.most_rows))
                         : jbig2_bitmap_reserve(job, page.width, page.height))
        page.image = kx::try_make<Jbig2Bitmap>(job.heap, std::move(image));
    if (!page.image)
        return job.warn("failed to allocate buffer for page image");
    // This colours the rows that exist now; those added later get their colour in
    // jbig2_page_make_rows.
    if (page.black_by_default)
        page.image->fill(true);
    job.debug("allocated %dx%d page image (%d bytes)", page.width, page.image->height, int(page.image->data.size()));
    return true;
}

bool jbig2_stripe_end_segment_parse(Job &job)
{
    const auto end_row = job.data.be<uint32_t>();
    if (!job.check_length())
        return false;
    // The new row is stored even if it lies above the previous one, which brings a warning but
    // does not fail the segment.
    const uint32_t previous = std::exchange(job.context.pages.back().end_row, end_row);
    if (end_row < previous) {
        job.warn("end of stripe segment with non-positive end row advance (new end row %d vs current end row %d)",
                 end_row, previous);
    } else {
        job.info("end of stripe: advancing end row from %u to %u", previous, end_row);
    }
    return true;
}

// Completes the current page even if the segment names another, which is worth no more than a
// warning.
bool jbig2_page_end_segment_parse(Job &job)
{
    const uint32_t number = job.context.pages.back().number;
    if (job.segment.page != number)
        job.warn("end of page marker for page %d doesn't match current page number %d", job.segment.page, number);
    job.info("end of page %d", number);
    if (!jbig2_complete_page(job.context))
        return job.warn("failed to complete page");
    return true;
}

// Needs a page that has an image. The image grows to `bottom` rows but not past row_limit(), and
// does not shrink: with 64 rows and a limit of 100, a bottom of 120 makes 100 rows, and a bottom
// of 50 changes nothing.
bool jbig2_page_make_rows(const Host &host, Jbig2PageRecord &page, int64_t bottom)
{
    bottom = std::min<int64_t>(bottom, page.row_limit());
    if (bottom <= page.image->height)
        return true;
    host.debug("growing page buffer to %u rows to accommodate new region", uint32_t(bottom));
    if (!jbig2_bitmap_resize(host, *page.image, bottom, page.black_by_default))
        return host.fatal("unable to resize image to accommodate new region");
    return true;
}

bool jbig2_page_place_region(const Host &host, Jbig2PageRecord &page, const Jbig2Bitmap &region,
                             const Jbig2RegionInfo &info)
{
    if (!page.image)
        return host.warn("page info possibly missing, no image defined");
    // The rows have to exist before the region is drawn on them. The sum is taken in 64 bits, so a
    // region placed very far down cannot wrap round to the top.
    if (!jbig2_page_make_rows(host, page, int64_t{info.y} + region.height))
        return false;
    jbig2_image_compose(*page.image, region, info.x, info.y, info.op());
    return true;
}

// A page that is already done stays so, which lets jbig2_finish_page follow an end-of-page
// segment.
bool jbig2_complete_page(Jbig2Context &context)
{
    if (!context.pages.back().image)
        return context.host.fatal("page has no image, cannot be completed");
    context.pages.back().state = JBIG2_PAGE_SLOT_DONE;
    return true;
}

// Goes through the pages in the order of their arrival and hands out the first one that is done.
// Its change of state makes the next call move on to the page after it. The record keeps ownership
// of the image.
const Jbig2Bitmap *jbig2_take_page(Jbig2Context *context)
{
    for (Jbig2PageRecord &page : context->pages) {
        if (page.state != JBIG2_PAGE_SLOT_DONE)
            continue;
        if (page.image) {
            cut_to_clip(*context, page);
            page.state = JBIG2_PAGE_SLOT_HANDED_OUT;
            context->host.debug("page %d returned to the client", page.number);
            return page.image.get();
        }
        // A page can be done without an image if the next page began before its own image was
        // made. It is reported and passed over.
        context->host.warn("page %d returned with no associated image", page.number);
    }
    return nullptr;
}

void jbig2_clip_pages(Jbig2Context *context, uint32_t width, uint32_t height)
{
    context->page_width_limit = width;
    context->page_height_limit = height;
}

Jbig2PageTail jbig2_page_tail(const Jbig2Context *context, const Jbig2Bitmap *page)
{
    for (const Jbig2PageRecord &record : context->pages) {
        // If 60 of 100 rows were made and a row takes 10 bytes, the tail is 40 * 10 = 400 bytes. A
        // growing page has no stated height to fill up to, so its tail is empty, as it is for an
        // unknown page.
        if (record.image.get() == page && !record.grows())
            return {uint64_t(record.height - page->height) * page->stride, record.black_by_default};
    }
    return {0, false};
}

void jbig2_hand_back_page(Jbig2Context *context, const Jbig2Bitmap *page)
{
    if (!page)
        return;
    // The address identifies the page. Records without an image hold null and cannot match, since
    // null was turned away above.
    auto *slot = std::ranges::find(context->pages, page, [](auto &candidate) { return candidate.image.get(); });
    if (slot == context->pages.end()) {
        context->host.warn("failed to release unknown page");
        return;
    }
    // The image is not freed here; only the state changes.
    slot->state = JBIG2_PAGE_SLOT_GIVEN_BACK;
    context->host.debug("page %d released by the client", slot->number);
}
