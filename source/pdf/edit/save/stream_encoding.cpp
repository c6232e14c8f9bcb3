#include "pdf/edit/save/stream_encoding.h"

#include "kelvo/deflate.h"
#include "kelvo/pdf/stream.h"
#include "pdf/file/crypt/crypt.h"
#include "pdf/file/image_filters.h"
#include "pdf/file/syntax/printer.h"
#include "runtime/buffer.h"
#include "runtime/error.h"

using pdf::EncodedStream;

namespace {

using Buffer = kx::Ref<kx_buffer>;

// Filter lists. The arrays in a copied dictionary are still the document's, so they are replaced and never edited.

pdf_obj *filters_of(kx_context *ctx, pdf_obj *dict)
{
    return pdf::resolve(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Filter)));
}

/// Whether `test` holds for the name index of any of the stream's filters.
bool any_filter(kx_context *ctx, pdf_obj *dict, bool test(int))
{
    return pdf::any_name(ctx, filters_of(ctx, dict),
                         [=](pdf_obj *filter) { return test(pdf::name_index(ctx, filter)); });
}

bool is_among(int name, std::initializer_list<int> names)
{
    return std::ranges::find(names, name) != names.end();
}

bool is_image_filter(int name)
{
    return is_among(name, {PDF_NAME_CCITTFaxDecode, PDF_NAME_CCF, PDF_NAME_DCTDecode, PDF_NAME_DCT,
                           PDF_NAME_RunLengthDecode, PDF_NAME_RL, PDF_NAME_JBIG2Decode, PDF_NAME_JPXDecode});
}

/// Reading a stream leaves such a filter's data as it is.
bool is_opaque_filter(int name)
{
    const bool is_general =
        is_among(name, {PDF_NAME_FlateDecode, PDF_NAME_Fl, PDF_NAME_LZWDecode, PDF_NAME_LZW, PDF_NAME_ASCIIHexDecode,
                        PDF_NAME_AHx, PDF_NAME_ASCII85Decode, PDF_NAME_A85});
    return name == PDF_NAME_JPXDecode || !(is_general || is_image_filter(name));
}

/// Readers accept the short keys of inline images in streams too; they must not outlive a change of the filters.
void spell_out_filter_keys(kx_context *ctx, pdf_obj *dict)
{
    const auto rename = [=](pdf_obj *from, pdf_obj *to) {
        pdf_obj *value = pdf_dict_get(ctx, dict, from);
        if (!pdf_dict_get(ctx, dict, to))
            pdf_dict_put(ctx, dict, to, value);
        pdf_dict_del(ctx, dict, from);
    };
    if (pdf_obj *filters = pdf_dict_get(ctx, dict, PDF_NAME(F));
        pdf_is_name(ctx, filters) || pdf_is_array(ctx, filters))
        rename(PDF_NAME(F), PDF_NAME(Filter));
    if (pdf_dict_get(ctx, dict, PDF_NAME(DP)))
        rename(PDF_NAME(DP), PDF_NAME(DecodeParms));
}

/// Replaces the value under `key`, which is an array, one item or nothing, by a new array of the same items.
pdf_obj *own_list(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    const pdf::Obj value = kx::share(ctx, pdf_dict_get(ctx, dict, key));
    if (pdf_is_array(ctx, value.get())) {
        pdf_dict_put_drop(ctx, dict, key, pdf_copy_array(ctx, value.get()));
        return pdf_dict_get(ctx, dict, key);
    }
    pdf_obj *list = pdf_dict_put_array(ctx, dict, key, 2);
    if (value)
        pdf_array_push(ctx, list, value.get());
    return list;
}

/// Names a filter that comes before the others in decoding. `parameters` may be null.
void prepend_filter(kx_context *ctx, pdf_obj *dict, pdf_obj *name, pdf_obj *parameters)
{
    if (!filters_of(ctx, dict)) {
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), name);
        pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
        if (parameters)
            pdf_dict_put(ctx, dict, PDF_NAME(DecodeParms), parameters);
        return;
    }
    pdf_obj *names = own_list(ctx, dict, PDF_NAME(Filter));
    pdf_array_insert(ctx, names, name, 0);
    if (!parameters && !pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms)))
        return;
    pdf_obj *all_parameters = own_list(ctx, dict, PDF_NAME(DecodeParms));
    pdf_array_insert(ctx, all_parameters, parameters, 0);
    while (pdf_array_len(ctx, all_parameters) < pdf_array_len(ctx, names))
        pdf_array_push(ctx, all_parameters, PDF_OBJ_NULL);
}

/// Removes the first item of the list under `key` and returns it.
pdf::Obj take_first(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    pdf_obj *list = own_list(ctx, dict, key);
    pdf::Obj first = kx::share(ctx, pdf_array_get(ctx, list, 0));
    if (pdf_array_len(ctx, list) > 1)
        pdf_array_delete(ctx, list, 0);
    else
        pdf_dict_del(ctx, dict, key);
    return first;
}

// Kinds of stream.

bool pdf_save_is_image(kx_context *ctx, pdf_obj *dict)
{
    const bool says_so = pdf::has_name(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject)) &&
                         pdf::has_name(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
    const bool has_size = pdf_dict_get(ctx, dict, PDF_NAME(Width)) && pdf_dict_get(ctx, dict, PDF_NAME(Height));
    return says_so || has_size || any_filter(ctx, dict, is_image_filter);
}

bool pdf_save_is_font(kx_context *ctx, pdf_obj *dict)
{
    const auto name_under = [=](pdf_obj *key) { return pdf::name_index(ctx, pdf_dict_get(ctx, dict, key)); };
    const auto has = [=](pdf_obj *key) { return pdf_dict_get(ctx, dict, key) != nullptr; };
    return is_among(name_under(PDF_NAME(Type)), {PDF_NAME_Font, PDF_NAME_FontDescriptor}) ||
           is_among(name_under(PDF_NAME(Subtype)), {PDF_NAME_Type1C, PDF_NAME_CIDFontType0C}) ||
           has(PDF_NAME(Length1)) || has(PDF_NAME(Length2)) || has(PDF_NAME(Length3));
}

bool pdf_save_is_metadata(kx_context *ctx, pdf_obj *dict)
{
    return pdf::has_name(ctx, dict, PDF_NAME(Type), PDF_NAME(Metadata)) &&
           pdf::has_name(ctx, dict, PDF_NAME(Subtype), PDF_NAME(XML));
}

bool pdf_save_is_binary(kx::Bytes data)
{
    return std::ranges::any_of(
        data, [](uint8_t byte) { return byte > 0x7F || (byte < ' ' && byte != '\t' && byte != '\n' && byte != '\r'); });
}

struct Treatment {
    bool decode;
    bool deflate;
};

Treatment choose_treatment(kx_context *ctx, const pdf_write_options &options, pdf_obj *dict)
{
    if (pdf_save_is_metadata(ctx, dict))
        return {.decode = false, .deflate = false};
    if ((options.compress_images && pdf_save_is_image(ctx, dict)) ||
        (options.compress_fonts && pdf_save_is_font(ctx, dict)))
        return {.decode = false, .deflate = true};
    // The reader gives nothing of a stream that uses a filter for images but is none, so that keeps its data as it is.
    const bool readable = pdf::holds_image(ctx, dict) || !any_filter(ctx, dict, pdf::decodes_images);
    return {.decode = options.decompress && readable && !any_filter(ctx, dict, is_opaque_filter),
            .deflate = options.compress != 0};
}

// Encodings.

Buffer pdf_save_deflate(kx_context *ctx, kx::Bytes data)
{
    Buffer deflated{ctx, kx_new_buffer(ctx, kx_deflate_bound(ctx, data.size()))};
    deflated->len = deflated->capacity;
    if (kx::contain(ctx, [&] {
            kx_deflate(ctx, deflated->data, &deflated->len, data.data(), data.size(), KX_DEFLATE_DEFAULT);
        }))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot deflate buffer");
    kx_trim_buffer(ctx, deflated.get());
    return deflated;
}

Buffer pdf_save_hex(kx_context *ctx, kx::Bytes data)
{
    Buffer hex{ctx, kx_new_buffer(ctx, 0)};
    pdf::append_hex_data(ctx, hex.get(), data);
    return hex;
}

void pdf_save_write_chunk(kx_context *ctx, void *buffer, const unsigned char *data, size_t length)
{
    kx_append_data(ctx, static_cast<kx_buffer *>(buffer), data, length);
}

/// Takes one stream from the document's form to the file's.
class StreamEncoder {
public:
    StreamEncoder(kx_context *ctx, const pdf_write_state &state, int num, int gen, EncodedStream stream)
        : ctx_{ctx}, state_{state}, doc_{state.doc}, num_{num}, gen_{gen}, stream_{std::move(stream)}
    {
    }

    EncodedStream encode()
    {
        spell_out_filter_keys(ctx_, dict());
        take_crypt_filter();
        const Treatment treatment = choose_treatment(ctx_, state_.options, dict());
        if (!stream_.data && treatment.decode)
            pdf_save_recode_stream();
        else if (!stream_.data)
            pdf_save_copy_stream();

        if (treatment.deflate && !filters_of(ctx_, dict()))
            deflate_if_shorter();
        if (state_.options.ascii && pdf_save_is_binary(bytes()))
            pdf_save_add_hex_filter();
        encrypt();
        pdf_dict_put_int(ctx_, dict(), PDF_NAME(Length), static_cast<int64_t>(bytes().size()));
        return std::move(stream_);
    }

private:
    pdf_obj *dict() const { return stream_.dict.get(); }
    kx::Bytes bytes() const { return kx::bytes_of(stream_.data.get()); }

    void replace_data(Buffer data)
    {
        stream_.data = std::move(data);
        stream_.is_verbatim = false;
    }

    /// A Crypt filter stands first (ISO 32000-1, 7.4.10), so it is set aside while the others change.
    void take_crypt_filter()
    {
        pdf_obj *filters = filters_of(ctx_, dict());
        pdf_obj *first = pdf_is_array(ctx_, filters) ? pdf_array_get(ctx_, filters, 0) : filters;
        if (!pdf_name_eq(ctx_, first, PDF_NAME(Crypt)))
            return;
        has_crypt_filter_ = true;
        take_first(ctx_, dict(), PDF_NAME(Filter)).reset();
        crypt_parameters_ = take_first(ctx_, dict(), PDF_NAME(DecodeParms));
    }

    /// The name of the stream's own crypt filter, if it has one that encrypts.
    pdf_obj *own_cipher() const
    {
        pdf_obj *name = pdf_dict_get(ctx_, crypt_parameters_.get(), PDF_NAME(Name));
        return doc_->crypt && pdf_is_name(ctx_, name) && !pdf_name_eq(ctx_, name, PDF_NAME(Identity)) ? name : nullptr;
    }

    void pdf_save_copy_stream()
    {
        stream_.data = {ctx_, pdf_load_raw_stream_number(ctx_, doc_, num_)};
        stream_.is_verbatim = true;
        if (pdf_obj *cipher = own_cipher()) {
            const pdf_xref_entry &stored = *pdf_cache_object(ctx_, doc_, num_);
            const kx::Ref raw{ctx_, kx_open_buffer(ctx_, stream_.data.get())};
            const kx::Ref plain{
                ctx_, pdf_open_crypt_with_filter(ctx_, raw.get(), doc_->crypt, cipher, stored.num, stored.gen)};
            replace_data({ctx_, kx_read_all(ctx_, plain.get(), bytes().size())});
        }
    }

    void pdf_save_recode_stream()
    {
        int truncated = 0;
        replace_data({ctx_, pdf_load_stream_truncated(ctx_, doc_, num_,
                                                      state_.options.continue_on_error ? &truncated : nullptr)});
        if (truncated)
            state_.count_error();
        pdf_dict_del(ctx_, dict(), PDF_NAME(Filter));
        pdf_dict_del(ctx_, dict(), PDF_NAME(DecodeParms));
    }

    void deflate_if_shorter()
    {
        Buffer deflated = pdf_save_deflate(ctx_, bytes());
        if (deflated->len >= bytes().size())
            return;
        replace_data(std::move(deflated));
        prepend_filter(ctx_, dict(), PDF_NAME(FlateDecode), nullptr);
    }

    void pdf_save_add_hex_filter()
    {
        replace_data(pdf_save_hex(ctx_, bytes()));
        prepend_filter(ctx_, dict(), PDF_NAME(ASCIIHexDecode), nullptr);
    }

    void encrypt()
    {
        if (has_crypt_filter_)
            prepend_filter(ctx_, dict(), PDF_NAME(Crypt), crypt_parameters_.get());
        pdf_obj *cipher = own_cipher();
        if (!cipher && !pdf_stream_uses_default_crypt(ctx_, doc_->crypt, dict()))
            return;

        pdf_crypt crypt = *doc_->crypt;
        if (cipher)
            crypt.stmf = pdf_read_crypt_filter(ctx_, crypt, cipher);
        Buffer encrypted{ctx_, kx_new_buffer(ctx_, pdf_encrypted_stream_len(&crypt, bytes().size()))};
        pdf_encrypt_stream_data(ctx_, &crypt, num_, gen_, pdf_save_write_chunk, encrypted.get(), bytes().data(),
                                bytes().size());
        replace_data(std::move(encrypted));
    }

    kx_context *ctx_;
    const pdf_write_state &state_;
    pdf_document *doc_;
    int num_;
    int gen_;
    EncodedStream stream_;
    bool has_crypt_filter_ = false;
    pdf::Obj crypt_parameters_;
};

} // namespace

EncodedStream pdf::encode_stream(kx_context *ctx, const pdf_write_state &state, int num, int gen)
{
    Obj dict{ctx, pdf_copy_dict(ctx, pdf_cache_object(ctx, state.doc, num)->obj)};
    return StreamEncoder{ctx, state, num, gen, {std::move(dict)}}.encode();
}

EncodedStream pdf::encode_new_stream(kx_context *ctx, const pdf_write_state &state, int num, EncodedStream stream)
{
    return StreamEncoder{ctx, state, num, 0, std::move(stream)}.encode();
}
