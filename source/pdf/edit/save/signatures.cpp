#include "pdf/edit/save/signatures.h"

#include "kelvo/filter.h"
#include "kelvo/pdf/signature.h"
#include "pdf/edit/form/field_tree.h"
#include "pdf/file/syntax/printer.h"
#include "runtime/buffer.h"
#include "runtime/error.h"

namespace {

/// How much of a signature's object is read back to find its keys.
constexpr size_t window_size = 5119;

int count_signed_sections(std::span<const pdf_xref_section> sections)
{
    const auto is_signed = [](const pdf_xref_section &section) { return !section.unsaved_signatures.empty(); };
    return static_cast<int>(std::ranges::count_if(sections, is_signed));
}

/// The signature dictionary as the base section has it. The field that the host gave may have moved on to a newer one.
pdf_obj *value_of(kx_context *ctx, pdf_document *doc, const pdf_unsaved_signature &signature)
{
    pdf_obj *field = signature.field;
    const int num = pdf_obj_parent_num(ctx, field);
    if (const pdf_xref_entry *newest = doc->sections[0].find(num); newest && newest->obj == field)
        field = pdf_cache_object(ctx, doc, num)->obj;
    return pdf::resolve(ctx, pdf_dict_get(ctx, field, PDF_NAME(V)));
}

[[noreturn]] void throw_malformed(kx_context *ctx)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot find ByteRange, Contents and Filter, in this order, in a signature");
}

void reserve_room(kx_context *ctx, pdf_obj *value, int range_count)
{
    auto *contents = pdf::as<pdf_obj_string>(pdf_dict_get(ctx, value, PDF_NAME(Contents)));
    if (!contents || !pdf_is_array(ctx, pdf_dict_get(ctx, value, PDF_NAME(ByteRange))))
        throw_malformed(ctx);
    contents->flags |= PDF_OBJ_DIGEST;
    pdf_obj *byte_range = pdf_dict_put_array(ctx, value, PDF_NAME(ByteRange), 2 * range_count);
    for (int i = 0; i < 2 * range_count; ++i)
        pdf_array_push_int(ctx, byte_range, INT32_MAX);
}

/// Finds the array and the string of a signature in the object written at `offset`.
void locate(kx_context *ctx, kx_stream *file, int64_t offset, pdf_unsaved_signature &signature)
{
    unsigned char window[window_size];
    kx_seek(ctx, file, offset, SEEK_SET);
    std::string_view text = kx::as_text({window, kx_read(ctx, file, window, window_size)});
    text = text.substr(0, text.find("\nendobj\n"));

    size_t position = 0;
    const auto pass = [&](std::string_view token) {
        position = text.find(token, position);
        if (position == text.npos)
            throw_malformed(ctx);
        position += token.size();
        return offset + static_cast<int64_t>(position);
    };
    signature.byte_range_start = pass("/ByteRange");
    signature.byte_range_end = pass("]");
    pass("/Contents");
    signature.contents_start = pass("<") - 1;
    signature.contents_end = pass(">");
    pass("/Filter");
}

void locate_all(kx_context *ctx, pdf_write_state &state, std::span<pdf_unsaved_signature> signatures,
                pdf::XrefRows rows)
{
    const kx::Ref file{ctx, kx_stream_from_output(ctx, state.out)};
    for (pdf_unsaved_signature &signature : signatures) {
        const int num = pdf_obj_parent_num(ctx, value_of(ctx, state.doc, signature));
        const auto row = std::ranges::lower_bound(rows, num, {}, &pdf::XrefRow::num);
        if (row == rows.end() || row->num != num || !row->in_use)
            kx_throw(ctx, KX_ERROR_GENERIC, "signature (%d 0 R) is not among the objects saved", num);
        locate(ctx, file.get(), row->offset, signature);
    }
    std::ranges::sort(signatures, {}, &pdf_unsaved_signature::contents_start);
    if (std::ranges::adjacent_find(signatures, {}, &pdf_unsaved_signature::contents_start) != signatures.end())
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot save two signatures in one object");
}

/// Everything up to `end` but the digests.
pdf::Obj ranges_around(kx_context *ctx, pdf_document *doc, std::span<const pdf_unsaved_signature> signatures,
                       int64_t end)
{
    pdf::Obj ranges{ctx, pdf_new_array(ctx, doc, 0)};
    const auto add = [&](int64_t from, int64_t to) {
        pdf_array_push_int(ctx, ranges.get(), from);
        pdf_array_push_int(ctx, ranges.get(), to - from);
    };
    int64_t start = 0;
    for (const pdf_unsaved_signature &signature : signatures)
        add(std::exchange(start, signature.contents_end), signature.contents_start);
    add(start, end);
    return ranges;
}

void write_byte_range(kx_context *ctx, kx_output *out, const pdf_unsaved_signature &signature, pdf_obj *ranges)
{
    const auto room = static_cast<size_t>(signature.byte_range_end - signature.byte_range_start);
    const kx::Ref text{ctx, kx_new_buffer(ctx, room)};
    pdf::append_obj(ctx, text.get(), ranges, true);
    if (text->len > room)
        kx_throw(ctx, KX_ERROR_GENERIC, "file is too large to be signed");
    std::ranges::fill(kx::extend(ctx, text.get(), room - text->len), ' ');
    kx_seek_output(ctx, out, signature.byte_range_start, SEEK_SET);
    kx::write(ctx, out, kx::bytes_of(text.get()));
}

/// The length of a kx_range is an int, so a pair may need several.
kx::Vector<kx_range> read_ranges(kx_context *ctx, pdf_obj *byte_range, int64_t file_size)
{
    kx::Vector<kx_range> ranges{ctx};
    for (int i = 0; i + 1 < pdf_array_len(ctx, byte_range); i += 2) {
        int64_t offset = pdf_to_int64(ctx, pdf_array_get(ctx, byte_range, i));
        const int64_t length = pdf_to_int64(ctx, pdf_array_get(ctx, byte_range, i + 1));
        if (offset < 0 || length < 0)
            kx_throw(ctx, KX_ERROR_GENERIC, "Bad parameters to pdf_write_digest");
        for (const int64_t end = offset + std::min(length, file_size - offset); offset < end;)
            offset += ranges.push({offset, kx::saturate<int>(end - offset)}).length;
    }
    return ranges;
}

kx::Vector<uint8_t> create_digest(kx_context *ctx, kx_output *out, pdf_obj *byte_range, size_t room,
                                  pdf_digest_signer *signer)
{
    const kx::Ref file{ctx, kx_stream_from_output(ctx, out)};
    kx_seek(ctx, file.get(), 0, SEEK_END);
    const kx::Vector<kx_range> ranges = read_ranges(ctx, byte_range, kx_tell(ctx, file.get()));
    const kx::Ref signed_bytes{ctx, kx_open_null_n(ctx, file.get(), ranges.data(), ranges.count())};

    kx::Vector<uint8_t> digest(ctx, room);
    size_t size = room;
    if (!kx::call_slot(ctx, signer->create_digest, signer, signed_bytes.get(), digest.data(), &size) || size > room)
        kx_throw(ctx, KX_ERROR_GENERIC, "pdf_pkcs7_create_digest failed");
    digest.truncate(size);
    return digest;
}

} // namespace

int pdf_has_unsaved_sigs(kx_context *, pdf_document *doc)
{
    return count_signed_sections(doc->sections) > 0;
}

void pdf_save_check_signatures(kx_context *ctx, const pdf_write_state &state)
{
    const std::span<const pdf_xref_section> sections{state.doc->sections};
    const int signed_sections = count_signed_sections(sections);
    if (signed_sections > 0 && state.renumbers())
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't write unsaved sigs with renumbering or linearisation");
    if (signed_sections > 1 && !state.options.incremental)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't write unsaved sigs of several revisions without incremental writes");
    if (state.options.incremental && count_signed_sections(sections.subspan(state.doc->incremental_count)) > 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't do incremental writes of unsaved sigs in unchanged objects");
}

void pdf_save_warn_of_signatures(kx_context *ctx, const pdf_write_state &state)
{
    if (state.options.incremental)
        return;
    pdf_document *doc = state.doc;
    pdf::Visited visited{ctx};
    bool is_signed = false;
    // A signature that waits for this save has an empty ByteRange, and will cover the new file. A broken form is the
    // save's to report, where it matters to it.
    kx::contain_damage(ctx, [&] {
        for (pdf_obj *field : pdf::items(ctx, pdf::form_fields(ctx, doc))) {
            pdf::for_each_field(ctx, field, visited, [&](pdf_obj *node) {
                pdf_obj *byte_range = pdf_dict_getp(ctx, node, "V/ByteRange");
                is_signed |=
                    pdf_array_len(ctx, byte_range) > 0 && pdf_field_type(ctx, doc, node) == PDF_WIDGET_SIGNATURE;
            });
        }
    });
    if (is_signed)
        kx_warn(ctx, "the document's signatures will no longer cover the file: save incrementally to keep them");
}

void pdf_save_presize_byte_ranges(kx_context *ctx, const pdf_write_state &state)
{
    pdf_document *doc = state.doc;
    for (int index = 0; index < doc->sections.count(); ++index) {
        const kx::ScopedValue revision{doc->base_section, state.options.incremental ? index : 0};
        const auto &signatures = doc->sections[index].unsaved_signatures;
        for (const pdf_unsaved_signature &signature : signatures)
            reserve_room(ctx, value_of(ctx, doc, signature), signatures.count() + 1);
    }
}

void pdf_save_finish_signatures(kx_context *ctx, pdf_write_state &state, pdf_xref_section &section, pdf::XrefRows rows)
{
    const std::span<pdf_unsaved_signature> signatures{section.unsaved_signatures};
    if (signatures.empty())
        return;
    locate_all(ctx, state, signatures, rows);

    // Each digest covers the byte ranges of all.
    const pdf::Obj ranges = ranges_around(ctx, state.doc, signatures, state.position);
    for (const pdf_unsaved_signature &signature : signatures) {
        pdf_dict_put_drop(ctx, value_of(ctx, state.doc, signature), PDF_NAME(ByteRange),
                          pdf_copy_array(ctx, ranges.get()));
        write_byte_range(ctx, state.out, signature, ranges.get());
    }
    for (const pdf_unsaved_signature &signature : signatures) {
        const auto length = static_cast<size_t>(signature.contents_end - signature.contents_start);
        pdf_write_digest(ctx, state.out, ranges.get(), signature.contents_start, length, signature.signer);
    }
    kx_seek_output(ctx, state.out, state.position, SEEK_SET);
}

void pdf_write_digest(kx_context *ctx, kx_output *out, pdf_obj *byte_range, int64_t hex_start, size_t hex_length,
                      pdf_digest_signer *signer)
{
    constexpr size_t brackets = 2, digits_per_byte = 2;
    if (hex_length < brackets + digits_per_byte)
        kx_throw(ctx, KX_ERROR_GENERIC, "Bad parameters to pdf_write_digest");
    const auto digest = create_digest(ctx, out, byte_range, (hex_length - brackets) / digits_per_byte, signer);
    kx_seek_output(ctx, out, hex_start + 1, SEEK_SET);
    for (const uint8_t byte : digest)
        kx_write_printf(ctx, out, "%02x", byte);
}
