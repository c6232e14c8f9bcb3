// Object streams (ISO 32000-1, 7.5.7).
#include "kelvo/pdf/stream.h"
#include "pdf/file/syntax/lexer.h"
#include "pdf/file/xref/cache.h"
#include "runtime/error.h"

namespace {

// One decoded object stream. The header is read from the start of the data, so read_header has to
// run before cache, which moves the read position.
class ObjectStream {
public:
    ObjectStream(kx_context *ctx, pdf_document *doc, int num, pdf_obj *dict)
        : ctx_{ctx}, doc_{doc}, num_{num}, count_{pdf_dict_get_int(ctx, dict, PDF_NAME(N))},
          first_{pdf_dict_get_int(ctx, dict, PDF_NAME(First))}, buf_{ctx}
    {
        // Checked before anything is decoded, because read_header loops as often as this count
        // says.
        if (count_ < 0 || count_ > PDF_XREF_NUM_LIMIT)
            kx_throw(ctx, KX_ERROR_GENERIC, "number of objects in object stream out of range");
        if (first_ < 0 || first_ > PDF_XREF_NUM_LIMIT || first_ + count_ - 1 > PDF_XREF_NUM_LIMIT)
            kx_throw(ctx, KX_ERROR_GENERIC, "object stream object numbers are out of range");

        // Decoded in one piece, because the members need not be in order and filters cannot seek backwards.
        int truncated = 0;
        const kx::Ref data{ctx, pdf_load_stream_truncated(ctx, doc, num, &truncated)};
        data_ = {ctx, kx_open_buffer(ctx, data.get())};
    }

    kx::Vector<pdf::ObjectStreamMember> read_header()
    {
        kx::Vector<pdf::ObjectStreamMember> members{ctx_};
        for (int i = 0; i < count_; ++i) {
            // The pair is read even when its number is then skipped, which keeps the following
            // pairs in step. A token that is not an integer throws and ends the whole header.
            const pdf::ObjectStreamMember member = pdf::read_member(ctx_, data_.get(), &buf_, num_);
            if (doc_->has_object_number(member.num))
                members.push(member);
            else
                kx_warn(ctx_, "object stream object out of range, skipping");
        }
        return members;
    }

    /// The member's entry, unless the cross-reference places its number elsewhere.
    pdf_xref_entry *entry_of(const pdf::ObjectStreamMember &member) const
    {
        pdf_xref_entry *entry = pdf_find_xref_entry(doc_, member.num);
        // An entry of this type keeps the number of its object stream in `offset`. If stream 12
        // lists object 7 but an edit has given 7 a value of its own, the result is null and the
        // outdated member is ignored.
        return entry && entry->type == PDF_XREF_OBJSTM && entry->offset == num_ ? entry : nullptr;
    }

    void cache(const pdf::ObjectStreamMember &member, pdf_xref_entry &entry)
    {
        // An edited object is expected to differ from the file, so it is neither parsed again nor
        // compared.
        if (entry.edited && entry.obj)
            return;
        // Offsets count from the first member: with First 100 and offset 20 the object starts at
        // byte 120. Clamping the offset to int and adding in 64 bits keeps the sum from
        // overflowing.
        kx_seek(ctx_, data_.get(), int64_t{first_} + kx::saturate<int>(member.offset), SEEK_SET);
        pdf::Obj obj{ctx_, pdf_parse_stm_obj(ctx_, doc_, data_.get(), &buf_)};
        // An object that is already cached stays, since others may hold pointers to it; the new
        // copy serves only for the comparison.
        if (!entry.obj) {
            pdf_set_obj_parent(ctx_, obj.get(), member.num);
            entry.obj = obj.release();
            kx::replace_ref(ctx_, entry.stream_buffer, nullptr);
        } else if (pdf_objcmp(ctx_, entry.obj, obj.get()) != 0) {
            kx_warn(ctx_, "Encountered new definition for object %d - keeping the original one", member.num);
        }
    }

private:
    kx_context *ctx_;
    pdf_document *doc_;
    int num_;
    int count_;
    int first_;
    pdf::LexBuffer buf_;
    kx::Ref<kx_stream> data_;
};

} // namespace

pdf::ObjectStreamMember pdf::read_member(kx_context *ctx, kx_stream *header, pdf_lexbuf *buf, int stream_num)
{
    const auto read_integer = [&] {
        if (pdf_lex(ctx, header, buf) != PDF_TOKEN_INT)
            kx_throw(ctx, KX_ERROR_GENERIC, "corrupt object stream (%d 0 R)", stream_num);
        return buf->i;
    };
    // Braces evaluate from left to right, so the number is read before its offset: "5 120" gives
    // object 5 at offset 120. A number too large for int becomes the largest int instead of
    // wrapping round to some other object's number.
    return {kx::saturate<int>(read_integer()), read_integer()};
}

pdf_xref_entry *pdf_load_object_stream(kx_context *ctx, pdf_document *doc, int stream_num, int wanted)
{
    constexpr const char *recursion = "recursive object stream lookup";
    const pdf::NestedLoad load{ctx, doc, recursion};
    const pdf::Obj dict{ctx, pdf_load_object(ctx, doc, stream_num)};
    // Decoding may need an object that is stored in this very stream, such as its own Length. The
    // call made for that object finds the dictionary marked and throws, instead of recursing
    // without end.
    const pdf::Mark mark{ctx, dict.get()};
    if (mark.is_cycle())
        kx_throw(ctx, KX_ERROR_GENERIC, "%s", recursion);

    ObjectStream stream{ctx, doc, stream_num, dict.get()};
    pdf_xref_entry *result = nullptr;
    for (const pdf::ObjectStreamMember &member : stream.read_header()) {
        pdf_xref_entry *entry = stream.entry_of(member);
        if (!entry)
            continue;
        // Only a failure of the wanted member reaches the caller. If a number is listed twice, the
        // first definition that parses stays cached.
        if (member.num == wanted) {
            stream.cache(member, *entry);
            result = entry;
        } else {
            // A broken member fails when it is wanted itself, and costs the others nothing.
            kx::contain(ctx, [&] { stream.cache(member, *entry); });
        }
    }
    return result;
}
