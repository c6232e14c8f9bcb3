// Cuts the input into segments as it arrives (T.88, 7.2 and annex D).

#include "jbig2/context.h"

using namespace kx::jbig2;

namespace {

// A step that answers `waiting` has consumed nothing, so it starts over from the same byte when
// more input comes.
enum class Progress { made, waiting, failed };

// Reporting gives a Failure, whose own conversion would yield the zero value of Progress, and that
// is `made`. Failures therefore have to pass through here.
Progress failed(Failure)
{
    return Progress::failed;
}

Progress read_file_header(Jbig2Context &context)
{
    enum Flags { sequential = 1, page_count_unknown = 2, extended_templates = 4, colour = 8, reserved = 0xFC };
    const Host &host = context.host;
    kx::ByteCursor header{context.unread()};
    const kx::Bytes id = header.take(8);
    const uint8_t flags = header.byte();
    // The overrun is checked before the ID is compared, so a very short first piece waits instead
    // of failing.
    if (header.overrun())
        return Progress::waiting;
    if (kx::as_text(id) != "\x97JB2\r\n\x1A\n")
        return failed(host.fatal("not a JBIG2 file header"));
    if (flags & extended_templates)
        return failed(host.fatal("file header indicates use of 12 adaptive template pixels (NYI)"));
    if (flags & colour)
        return failed(host.fatal("file header indicates use of colored region segments (NYI)"));
    if (flags & reserved)
        host.warn("reserved bits (2-7) of file header flags are not zero (0x%02x)", flags);

    // The page count serves the messages alone, but its four bytes have to be passed over to reach
    // the first segment.
    if (!(flags & page_count_unknown)) {
        const auto page_count = header.be<uint32_t>();
        if (header.overrun())
            return Progress::waiting;
        if (page_count == 1)
            host.info("file header indicates a single page document");
        else
            host.info("file header indicates a %d page document", page_count);
    }
    context.consumed += header.position();
    context.state = flags & sequential ? JBIG2_IN_SEQ_HEADER : JBIG2_IN_RA_HEADERS;
    host.debug("file header indicates %s organization", flags & sequential ? "sequential" : "random-access");
    return Progress::made;
}

// Any width other than 1 or 2 reads four bytes.
uint32_t read_number_of_width(kx::ByteCursor &data, int width)
{
    return width == 1 ? data.byte() : width == 2 ? data.be<uint16_t>() : data.be<uint32_t>();
}

// Reads the count in either of its forms. In the short form it is the top three bits of one byte,
// so 0x40 means 2. A 7 in those bits marks the long form: the lower 29 bits of four bytes are the
// count, and count + 1 retention bits follow in whole bytes, so 8 references bring 2 of them.
uint32_t read_reference_count(kx::ByteCursor &header)
{
    constexpr int long_form = 7;
    // At the end of the input the short form is read all the same, so that the cursor overruns and
    // the caller waits.
    if (header.at_end() || header.rest().front() >> 5 != long_form)
        return header.byte() >> 5;
    const uint32_t count = header.be<uint32_t>() & 0x1FFFFFFF;
    header.skip(kx::divide_up(count + 1, 8)); // Retention bits.
    return count;
}

Progress jbig2_segment_header_read(Jbig2Context &context, Jbig2SegmentRecord &segment)
{
    constexpr uint8_t long_page_number = 0x40;
    kx::ByteCursor header{context.unread()};
    segment.number = header.be<uint32_t>();
    segment.flags = header.byte();
    // A segment refers to lower numbers than its own, so its own number tells how wide the
    // references are: one byte up to 256, two up to 65536.
    const int reference_width = segment.number <= 0x100 ? 1 : segment.number <= 0x10000 ? 2 : 4;
    const uint32_t reference_count = read_reference_count(header);
    // The references are set aside as bytes and turned into numbers after the overrun check, so a
    // large count in a header that has not fully arrived allocates nothing.
    kx::ByteCursor references{header.take(uint64_t{reference_count} * reference_width)};
    segment.page = read_number_of_width(header, segment.flags & long_page_number ? 4 : 1);
    segment.data_length = header.be<uint32_t>();
    if (header.overrun())
        return Progress::waiting;

    const Host host = context.host.about(segment.number);
    segment.referred_to = List<uint32_t>{host.heap};
    if (!segment.referred_to.resize(reference_count))
        return failed(host.fatal("failed to allocate referred to segments"));
    for (uint32_t &number : segment.referred_to) {
        number = read_number_of_width(references, reference_width);
        host.debug("segment %d refers to segment %d", segment.number, number);
    }
    host.debug("segment %d is associated with page %d", segment.number, segment.page);
    context.consumed += header.position();
    return Progress::made;
}

Progress read_segment_header(Jbig2Context &context)
{
    Jbig2SegmentRecord segment;
    if (const Progress progress = jbig2_segment_header_read(context, segment); progress != Progress::made)
        return progress;

    // In sequential streams the data of this segment comes next. In random-access files more
    // headers follow until that of the end-of-file segment, and then the data of all of them in
    // the same order.
    if (context.state == JBIG2_IN_SEQ_HEADER)
        context.state = JBIG2_IN_SEQ_DATA;
    else if (segment.type() == Jbig2SegmentRecord::end_of_file)
        context.state = JBIG2_IN_RA_DATA;

    const Host host = context.host.about(segment.number);
    if (!context.segments.push(std::move(segment))) {
        context.state = JBIG2_IN_DONE;
        return failed(host.fatal("failed to allocate space for more segments"));
    }
    return Progress::made;
}

/// A generic region of unknown length ends with a marker and a row count (T.88, 7.2.7).
void search_for_length(Jbig2Context &context, Jbig2SegmentRecord &segment)
{
    using namespace std::string_view_literals;
    constexpr size_t header_size = 18, trailer_size = 6;
    const kx::Bytes data = context.unread();
    if (data.size() < header_size + trailer_size)
        return;
    // The lowest bit of the last header byte tells the coding, and with it the marker: two zero
    // bytes after MMR data, 0xFF 0xAC after arithmetically coded data.
    const bool mmr = data[header_size - 1] & 1;
    // The last four bytes are left out, because a marker that reached into them would not have its
    // whole row count behind it yet.
    const auto searchable = kx::as_text(data.first(data.size() - sizeof(uint32_t)));
    // Starting behind the header keeps its bytes from being taken for a marker.
    const size_t marker = searchable.find(mmr ? "\0\0"sv : "\xFF\xAC"sv, std::max(context.searched, header_size));
    if (marker == std::string_view::npos) {
        // The last byte searched may be the first half of a marker, so the next search begins on
        // it: 30 bytes of data leave 26 to search, and the next search starts at 25.
        context.searched = searchable.size() - 1;
        return;
    }
    context.searched = 0;
    // The length includes the marker and the row count, so a marker at offset 100 gives 106.
    segment.data_length = kx::saturate<uint32_t>(marker + trailer_size);
    segment.rows = kx::load_be<uint32_t>(&data[marker + 2]);
    context.host.about(segment.number).info("unknown length determined to be %u", segment.data_length);
}

// Runs the next segment on a view of exactly its own bytes; the callers make sure that data_length
// bytes are unread. Both counters move on before the dispatch, so a segment that fails is not
// tried again.
bool handle_next_segment(Jbig2Context &context)
{
    const size_t index = context.next_segment++;
    Jbig2SegmentRecord &segment = context.segments[index];
    Job job{context.host.about(segment.number), context, segment,
            kx::ByteCursor{context.unread().first(segment.data_length)}};
    context.consumed += segment.data_length;
    if (!jbig2_segment_dispatch(job))
        return false;

    auto &handled = context.handled;
    // upper_bound places a repeated number behind its equals, so the newest comes last, where
    // jbig2_segment_lookup finds it. Segments are entered after they succeed, so later ones cannot
    // refer to one that failed.
    const auto *place = std::ranges::upper_bound(handled, segment.number, {}, &Jbig2Context::NumberedSegment::number);
    if (!handled.insert(place - handled.begin(), {segment.number, index}))
        return job.fatal("failed to allocate space for more segments");
    return true;
}

Progress read_segment_data(Jbig2Context &context)
{
    Jbig2SegmentRecord &segment = context.segments[context.next_segment];
    if (segment.data_length == segment.unknown_length && segment.type() == segment.immediate_generic)
        search_for_length(context, segment);
    if (context.unread().size() < segment.data_length)
        return Progress::waiting;

    if (!handle_next_segment(context)) {
        context.state = JBIG2_IN_DONE;
        return failed(context.host.about(segment.number).warn("failed to decode; treating as end of file"));
    }
    // A sequential stream goes back to reading a header; a random-access file stays with data
    // until each header has had its turn.
    if (context.state == JBIG2_IN_SEQ_DATA)
        context.state = JBIG2_IN_SEQ_HEADER;
    else if (context.next_segment == context.segments.size())
        context.state = JBIG2_IN_DONE;
    return Progress::made;
}

Progress advance(Jbig2Context &context)
{
    switch (context.state) {
    case JBIG2_IN_FILE_ID:
        return read_file_header(context);
    case JBIG2_IN_SEQ_HEADER:
    case JBIG2_IN_RA_HEADERS:
        return read_segment_header(context);
    case JBIG2_IN_SEQ_DATA:
    case JBIG2_IN_RA_DATA:
        return read_segment_data(context);
    case JBIG2_IN_DONE:
        break;
    }
    // After the end, leftover bytes are a failure, while an empty rest is harmless and lets the
    // feeding call answer 0.
    return context.unread().empty() ? Progress::waiting : failed(context.host.warn("garbage beyond end of file"));
}

/// Makes what can be made of a segment whose data has not all come.
bool settle_pending_segment(Jbig2Context &context)
{
    Jbig2SegmentRecord &segment = context.segments[context.next_segment];
    const Host host = context.host.about(segment.number);
    // A segment of known length is dropped, yet this counts as settled, so that the page can still
    // be completed.
    if (segment.data_length != segment.unknown_length) {
        host.warn("ignoring incomplete segment at the end of the data");
        return true;
    }
    host.warn("file has an invalid segment data length; trying to decode using the available data");
    // The length becomes what has arrived, which meets the precondition of handle_next_segment.
    segment.data_length = kx::saturate<uint32_t>(context.unread().size());
    context.state = JBIG2_IN_DONE;
    if (!handle_next_segment(context))
        return host.warn("failed to parse segment");
    return true;
}

} // namespace

Jbig2Context *jbig2_context_create(const Jbig2MemoryHooks *hooks, Jbig2ContextFlags options,
                                   const Jbig2GlobalsContext *globals, Jbig2MessageFunc on_message, void *message_data,
                                   Jbig2MessageLevel least_level)
{
    const Host host{Heap{hooks ? hooks : &jbig2_default_hooks}, on_message ? on_message : jbig2_stderr_message,
                    message_data, least_level};
    const Jbig2InputState state = options & JBIG2_EMBEDDED_STREAM ? JBIG2_IN_SEQ_HEADER : JBIG2_IN_FILE_ID;
    auto context = kx::try_make<Jbig2Context>(host.heap, host, globals, state);
    if (!context)
        return host.fatal("failed to allocate initial context");
    // Other functions call pages.back() without asking whether there is a page, so one empty
    // record has to exist from the start. If it cannot be made, `context` still owns the block and
    // frees it.
    if (!context->pages.resize(1))
        return host.fatal("failed to allocated initial pages");
    return context.release();
}

void jbig2_context_destroy(Jbig2Context *context)
{
    if (context)
        kx::HeapDeleter<Heap>{context->host.heap}(context);
}

Jbig2GlobalsContext *jbig2_globals_from_context(Jbig2Context *context)
{
    // Both types are the same, so this is the same object and nothing is copied: destroy it
    // through one of the two pointers, not both.
    return context;
}

void jbig2_globals_destroy(Jbig2GlobalsContext *globals)
{
    jbig2_context_destroy(globals);
}

int jbig2_feed_data(Jbig2Context *context, const uint8_t *data, size_t size)
{
    // Bytes already read are dropped once they make up at least half of the buffer, so a move
    // shifts no more bytes than it frees: with 5 of 10 read, the other 5 move to the front.
    if (context->consumed >= context->input.size() / 2)
        context->input.erase(0, std::exchange(context->consumed, 0));
    if (!context->input.append({data, size})) {
        context->host.fatal("failed to allocate %sbuffer when reading data", context->input.data() ? "bigger " : "");
        context->state = JBIG2_IN_DONE; // What follows a gap would be misread.
        return -1;
    }
    Progress progress = Progress::made;
    // One piece of input may complete several segments or none, so steps run until one waits or
    // fails.
    while (progress == Progress::made)
        progress = advance(*context);
    return progress == Progress::failed ? -1 : 0;
}

int jbig2_finish_page(Jbig2Context *context)
{
    const bool pending = context->state != JBIG2_IN_DONE && context->next_segment < context->segments.size();
    // The pending segment is settled first, because it may still draw on the page that is then
    // marked as done.
    return (!pending || settle_pending_segment(*context)) && jbig2_complete_page(*context) ? 0 : -1;
}

const Jbig2SegmentRecord *jbig2_segment_lookup(const Jbig2Context &context, uint32_t number)
{
    const auto *after = std::ranges::upper_bound(context.handled, number, {}, &Jbig2Context::NumberedSegment::number);
    // The entry before the upper bound is the newest one with this number, if there is one. The
    // stream's own segments come before those of the globals.
    if (after != context.handled.begin() && after[-1].number == number)
        return &context.segments[after[-1].index];
    return context.globals ? jbig2_segment_lookup(*context.globals, number) : nullptr;
}
