/*
 * Loads the cross-reference by finding the newest section from the end of the file and following
 * each trailer's Prev to the one before. An empty section is appended for each step and then
 * filled, so the list runs from newest to oldest. When the chain is complete, the index is built,
 * and only then are the entries looked up and checked. Errors are thrown with the sections read so
 * far still in the document; pdf_discard_xref clears them away.
 */
#include "pdf/file/reader/xref_reader.h"

#include "pdf/file/syntax/characters.h"
#include "pdf/file/syntax/lexer.h"
#include "support/ascii.h"

namespace {

/// The number after the keyword, or 0.
int64_t parse_startxref(kx_context *ctx, std::string_view tail)
{
    constexpr std::string_view keyword = "startxref";
    // The last occurrence counts, since a file that was updated by appending has one for each
    // update.
    const size_t position = tail.rfind(keyword);
    if (position == tail.npos)
        return 0;
    const kx::Bytes rest = kx::as_bytes(tail.substr(position + keyword.size()));
    int64_t offset = 0;
    for (auto c = std::ranges::find_if_not(rest, pdf_is_white_byte); c != rest.end() && kx::is_digit(*c); ++c) {
        // Tested before the multiplication, so that ten times the offset plus a digit still fits.
        // Without any digits the result stays 0, which pdf_find_startxref reports as missing.
        if (offset >= INT64_MAX / 10)
            kx_throw(ctx, KX_ERROR_GENERIC, "startxref too large");
        offset = offset * 10 + (*c - '0');
    }
    return offset;
}

void pdf_find_startxref(kx_context *ctx, pdf_document *doc)
{
    uint8_t tail[1024];
    kx_seek(ctx, doc->file, 0, SEEK_END);
    // Kept in the document because check_entry measures object offsets against it.
    doc->file_end = kx_tell(ctx, doc->file);
    kx_seek(ctx, doc->file, std::max<int64_t>(doc->file_end - std::ssize(tail), 0), SEEK_SET);
    const size_t length = kx_read(ctx, doc->file, tail, sizeof tail);
    doc->startxref = parse_startxref(ctx, kx::as_text({tail, length}));
    if (doc->startxref == 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot find startxref");
}

pdf::Obj pdf_read_one_xref(kx_context *ctx, pdf_document *doc, int64_t offset)
{
    kx_seek(ctx, doc->file, offset, SEEK_SET);
    // The byte that ends the white space is not consumed, so the reader chosen by it starts at the
    // keyword "xref" or at the object number of a stream.
    const int c = pdf::skip_while(ctx, doc->file, pdf_is_white_byte);
    if (c == 'x')
        return pdf_read_classic_table(ctx, doc);
    if (kx::is_digit(c))
        return pdf_read_xref_stream(ctx, doc);
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot recognize xref format");
}

/// Returns the offset of the section before it, or 0.
int64_t pdf_read_xref_section_at(kx_context *ctx, pdf_document *doc, int64_t offset)
{
    const pdf::Obj trailer = pdf_read_one_xref(ctx, doc, offset);
    pdf_set_populating_xref_trailer(ctx, doc, trailer.get());

    const int64_t hybrid_stream = pdf_to_int64(ctx, pdf_dict_get(ctx, trailer.get(), PDF_NAME(XRefStm)));
    if (hybrid_stream < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "negative xref stream offset");
    // The stream of a hybrid file goes into the same section after the table, so it fills only
    // numbers that the table left open. Its own trailer is ignored, and Prev is taken from the
    // table's.
    if (hybrid_stream > 0)
        static_cast<void>(pdf_read_one_xref(ctx, doc, hybrid_stream));

    const int64_t previous = pdf_to_int64(ctx, pdf_dict_get(ctx, trailer.get(), PDF_NAME(Prev)));
    if (previous < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "negative xref stream offset for previous xref stream");
    return previous;
}

void check_free_list_head(kx_context *ctx, pdf_document *doc)
{
    const pdf_xref_entry *head = pdf_find_xref_entry(doc, 0);
    if (!head)
        *pdf_get_populating_xref_entry(ctx, doc, 0) = {.type = PDF_XREF_FREE, .gen = pdf::last_generation};
    else if (head->type != PDF_XREF_FREE)
        kx_warn(ctx, "first object in xref is not free");
}

void check_entry(kx_context *ctx, pdf_document *doc, int num, pdf_xref_entry &entry)
{
    // Edited objects are exempt, as they live in memory and their offset need not lead anywhere.
    if (entry.type == PDF_XREF_INUSE && !entry.edited) {
        // An offset of 0 is as wrong as any other that misses its object: loading the object repairs the file.
        if (entry.offset < 0 || entry.offset >= doc->file_end)
            kx_throw(ctx, KX_ERROR_GENERIC, "object offset out of range: %ld (%d 0 R)", entry.offset, num);
    } else if (entry.type == PDF_XREF_OBJSTM) {
        // Here offset is the number of the object stream. A value too large for an int is capped,
        // where a plain cast could turn it into the number of some other object.
        const pdf_xref_entry *stream = pdf_find_xref_entry(doc, kx::saturate<int>(entry.offset));
        if (entry.offset <= 0 || !stream || stream->type != PDF_XREF_INUSE)
            kx_throw(ctx, KX_ERROR_GENERIC, "invalid reference to an objstm that does not exist: %ld (%d 0 R)",
                     entry.offset, num);
    }
}

} // namespace

void pdf_xref_section_range(kx_context *ctx, pdf_document *doc, int first, int count)
{
    constexpr int limit = PDF_XREF_NUM_LIMIT;
    // Both values are held to the limit before they are added. A run of 3 from 5 ends at 7, and it
    // is that last number which must not pass the limit.
    if (first < 0 || first > limit || count < 0 || count > limit || first + count - 1 > limit)
        kx_throw(ctx, KX_ERROR_GENERIC, "xref subsection object numbers are out of range");
    pdf_ensure_solid_xref(ctx, doc, first + count);
}

void pdf_read_xref_chain(kx_context *ctx, pdf_document *doc, int64_t offset, bool follow_prev)
{
    kx::Set<int64_t> offsets_read{ctx};
    do {
        // Prev links can form a loop: 9000 to 4000 and back to 9000 ends here at the third step.
        // That is only a warning, and the two sections already read stay.
        if (!offsets_read.insert(offset))
            return kx_warn(ctx, "ignoring xref section recursion at offset %lu", offset);
        // Pushed before reading, because the readers write into the last section.
        doc->sections.push(ctx, {});
        offset = pdf_read_xref_section_at(ctx, doc, offset);
    } while (follow_prev && offset != 0);
}

void pdf_load_xref_tables(kx_context *ctx, pdf_document *doc)
{
    pdf_find_startxref(ctx, doc);
    pdf_read_xref_chain(ctx, doc, doc->startxref, true);
    if (doc->xref_bound() == 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "found xref was empty");
    // Must come before the checks below, which look entries up by number.
    pdf_xref_build_index(doc);
    check_free_list_head(ctx, doc);
    for (const int num : pdf_xref_described_numbers(ctx, doc))
        check_entry(ctx, doc, num, *pdf_find_xref_entry(doc, num));
}

void pdf_discard_xref(kx_context *ctx, pdf_document *doc)
{
    pdf_xref_free_sections(ctx, doc->saved_sections);
    pdf_xref_free_sections(ctx, doc->sections);
    // Rebuilt once the sections are gone, so that the index does not lead to freed entries.
    pdf_xref_build_index(doc);
    doc->incremental_count = doc->repaired_count = 0;
    doc->repaired_once = false; // Whatever a repair in the midst of reading had found is gone as well.
}
