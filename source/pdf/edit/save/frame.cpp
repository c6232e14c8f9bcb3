/*
 * Builds an object whole in memory, as a head with its value, optional stream data and a tail,
 * before any of it is written. pdf_save_emit_numbered takes the number's free row, has
 * Frame::of_object load and encode the object, notes the output position in the row and writes the
 * frame. A caller that needs offsets beforehand can make frames, add up their sizes, shrink them
 * and write them later; until then the document must keep its numbering and raw streams.
 */
#include "pdf/edit/save/frame.h"

#include "kelvo/format.h"
#include "kelvo/pdf/stream.h"
#include "pdf/file/syntax/printer.h"
#include "runtime/buffer.h"
#include "runtime/error.h"

using pdf::Frame;

namespace {

constexpr size_t usual_head_size = 256;

/// Readers need Encrypt and ID in order to find the key.
pdf_crypt *crypt_for_strings(kx_context *ctx, pdf_document *doc, int num)
{
    const auto is_value_of = [=](pdf_obj *key) {
        return pdf_to_num(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), key)) == num;
    };
    return doc->crypt && !is_value_of(PDF_NAME(Encrypt)) && !is_value_of(PDF_NAME(ID)) ? doc->crypt : nullptr;
}

std::optional<Frame> pdf_save_emit_object(kx_context *ctx, const pdf_write_state &state, int num, int gen)
{
    const pdf::Obj value{ctx, pdf_load_object(ctx, state.doc, num)};
    pdf_obj *dict = pdf::as<pdf_obj_dict>(value.get());
    const int type = pdf::name_index(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Type)));
    if (type == PDF_NAME_ObjStm || type == PDF_NAME_XRef)
        return std::nullopt;

    pdf_crypt *crypt = crypt_for_strings(ctx, state.doc, num);
    if (dict && pdf_obj_num_is_stream(ctx, state.doc, num))
        return Frame{ctx, state, num, gen, pdf::encode_stream(ctx, state, num, gen), crypt};
    return Frame{ctx, state, num, gen, value.get(), crypt};
}

} // namespace

Frame::Frame(kx_context *ctx, const pdf_write_state &state, int num, int gen, pdf_obj *value, pdf_crypt *crypt)
    : num_{num}, head_{ctx, kx_new_buffer(ctx, usual_head_size)}
{
    kx_append_printf(ctx, head_.get(), "%d %d obj\n", num, gen);
    // Strings are encrypted for this number and generation, so they must be the ones in the line
    // just written.
    append_obj(ctx, head_.get(), value, !state.options.pretty, {crypt, num, gen});
}

Frame::Frame(kx_context *ctx, const pdf_write_state &state, int num, int gen, EncodedStream stream, pdf_crypt *crypt)
    : Frame{ctx, state, num, gen, stream.dict.get(), crypt}
{
    kx::append(ctx, head_.get(), "\nstream\n");
    data_ = std::move(stream.data);
    // Kept apart from the buffer, so that size() still counts the data once shrink() has dropped
    // it.
    data_size_ = data_->len;
    is_verbatim_ = stream.is_verbatim;
    tail_ = "\nendstream\nendobj\n\n";
}

Frame Frame::of_null(kx_context *ctx, const pdf_write_state &state, int num, int gen)
{
    Frame frame{ctx, state, num, gen, PDF_OBJ_NULL, nullptr};
    frame.tail_ = "\nendobj\n";
    return frame;
}

std::optional<Frame> Frame::of_object(kx_context *ctx, const pdf_write_state &state, int num, int gen)
{
    if (!state.options.continue_on_error)
        return pdf_save_emit_object(ctx, state, num, gen);

    std::optional<Frame> frame;
    // An object that fails becomes null and is counted as an error; one that is left out on
    // purpose stays nullopt and is not.
    if (kx::contain_damage(
            ctx, [&] { frame = pdf_save_emit_object(ctx, state, num, gen); }, "%s", kx::what_failed)) {
        state.count_error();
        return of_null(ctx, state, num, gen);
    }
    return frame;
}

int64_t Frame::size() const
{
    // When null stands in for object 7, "7 0 obj" with its line feed has 8 bytes, the value 4 and
    // the tail 8, which makes 20.
    return static_cast<int64_t>(uint64_t{head_->len} + data_size_ + tail_.size());
}

void Frame::shrink(kx_context *ctx)
{
    kx_trim_buffer(ctx, head_.get());
    if (is_verbatim_)
        data_.reset();
}

void Frame::write(kx_context *ctx, pdf_write_state &state) const
{
    const kx::Ref reloaded{ctx, is_verbatim_ && !data_ ? pdf_load_raw_stream_number(ctx, state.doc, num_) : nullptr};
    const kx::Bytes data = kx::bytes_of(reloaded ? reloaded.get() : data_.get());
    // Offsets may have been laid out from the old size, so a reloaded stream of another length
    // must stop the save before any of this object is written.
    if (data.size() != data_size_)
        kx_throw(ctx, KX_ERROR_GENERIC, "stream (%d 0 R) changed while it was being saved", num_);
    state.write(ctx, kx::bytes_of(head_.get()));
    state.write(ctx, data);
    state.write(ctx, tail_);
}

void pdf::write_header(kx_context *ctx, pdf_write_state &state)
{
    char line[32];
    state.write(
        ctx, {line, kx_snprintf(line, sizeof line, "%%PDF-%d.%d\n", state.doc->version / 10, state.doc->version % 10)});
    // Bytes above 127 tell programs that move the file not to treat it as text.
    state.write(ctx, "%\xE2\xE3\xCF\xD3\n\n");
}

pdf::XrefRow pdf::free_row(pdf_document *doc, int num)
{
    const pdf_xref_entry *entry = pdf_find_xref_entry(doc, num);
    // Members of object streams have generation 0 by definition, and renumbered objects start
    // again at 0.
    const bool has_generation = entry && entry->type != PDF_XREF_OBJSTM && !doc->renumbered;
    return {.num = num, .gen = has_generation ? entry->gen : uint16_t{0}};
}

pdf::XrefRow pdf_save_emit_numbered(kx_context *ctx, pdf_write_state &state, int num)
{
    pdf::XrefRow row = pdf::free_row(state.doc, num);
    const pdf_xref_entry *entry = pdf_find_xref_entry(state.doc, num);
    if (num == 0 || !entry || entry->type == PDF_XREF_FREE)
        return row;
    if (const auto frame = Frame::of_object(ctx, state, num, row.gen)) {
        // Read after the frame is made and just before it is written, so that the row points at
        // the object's number. Without a frame the row stays free.
        row.offset = state.position;
        row.in_use = true;
        frame->write(ctx, state);
    }
    return row;
}

void pdf_save_pad(kx_context *ctx, pdf_write_state &state, int64_t offset)
{
    // Equal offsets write nothing; from 95 to 100, five line feeds go out.
    if (state.position > offset)
        kx_throw(ctx, KX_ERROR_GENERIC, "linearized file has outgrown its layout");
    while (state.position < offset)
        state.write(ctx, "\n");
}
