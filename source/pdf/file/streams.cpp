// Opening and loading the data of stream objects (ISO 32000-1, 7.3.8 and 7.4).
#include "kelvo/filter.h"
#include "kelvo/pdf/resources.h"
#include "kelvo/pdf/stream.h"
#include "pdf/file/crypt/crypt.h"
#include "pdf/file/image_filters.h"
#include "pdf/file/xref/cache.h"
#include "runtime/error.h"
#include "runtime/filters/jbig2.h"

namespace {

using Stream = kx::Ref<kx_stream>;

// Each filter step puts one more stream on top of the last, so this also bounds how deep the reads
// nest.
constexpr int most_filters = 32;
// Stands in when the parameters have no Columns entry.
constexpr int default_fax_columns = 1728;
// The first size of the buffer that gathers an inline image's compressed bytes.
constexpr size_t inline_image_capacity = 1024;

/// A stream's dictionary, where its data is, and the number and generation that its key depends on.
struct StoredStream {
    pdf::Obj dict;
    // Zero stands for no data in the file, and a negative offset is opened as empty data.
    int64_t offset = 0;
    // When set, this is used in place of the data in the file, and no decryption is put over it.
    kx::Ref<kx_buffer> replacement;
    int num = 0;
    int gen = 0;
};

/// A stream's filters with their parameters, whether written as one or as arrays.
class FilterList {
public:
    // The list borrows its objects and holds no references, so the dictionary has to outlive it.
    // The filter entry is resolved here once, because the methods tell a single name from an array
    // by looking at the object directly.
    FilterList(kx_context *ctx, pdf_obj *dict)
        : ctx_{ctx}, filters_{pdf::resolve(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(Filter), PDF_NAME(F)))},
          parameters_{pdf_dict_geta(ctx, dict, PDF_NAME(DecodeParms), PDF_NAME(DP))}
    {
    }

    int count() const { return pdf::is_direct_name(filters_) ? 1 : pdf_array_len(ctx_, filters_); }
    pdf_obj *name(int i) const { return pdf::is_direct_name(filters_) ? filters_ : pdf_array_get(ctx_, filters_, i); }

    // A dictionary that is not in an array belongs to the only filter, even if that filter is
    // written as an array of one. With two or more filters the parameters are taken by index
    // instead.
    pdf_obj *parameters(int i) const
    {
        return count() == 1 && pdf_is_dict(ctx_, parameters_) ? parameters_ : pdf_array_get(ctx_, parameters_, i);
    }

private:
    kx_context *ctx_;
    pdf_obj *filters_;
    pdf_obj *parameters_;
};

// Gives the caller a reference of its own, or null when there are no usable globals, in which case
// the image is decoded without them.
kx_jbig2_globals *pdf_load_jbig2_globals_cached(kx_context *ctx, pdf_obj *ref)
{
    if (!pdf_is_stream(ctx, ref)) {
        if (ref)
            kx_warn(ctx, "jbig2 globals is not a stream, skipping globals");
        return nullptr;
    }
    // Looked up before anything is marked or loaded, so globals that several images share are
    // parsed once while the store keeps them.
    if (void *stored = pdf_find_item(ctx, kx_drop_jbig2_globals_imp, ref))
        return static_cast<kx_jbig2_globals *>(stored);

    constexpr const char *recursion = "cyclic reference when loading JBIG2 globals";
    const pdf::NestedLoad load{ctx, pdf_get_indirect_document(ctx, ref), recursion};
    // Loading the data runs its filters, and a JBIG2 filter among them leads back here through
    // read_compression. A globals stream that names itself as its globals would therefore recurse
    // without end; the mark makes the second visit throw.
    const pdf::Mark mark{ctx, ref};
    if (mark.is_cycle())
        kx_throw(ctx, KX_ERROR_GENERIC, "%s", recursion);
    const kx::Ref data{ctx, pdf_load_stream(ctx, ref)};
    kx::Ref globals{ctx, kx_load_jbig2_globals(ctx, data.get())};
    // The store's answer is a reference that is not needed here and is dropped at once. The one in
    // `globals` goes to the caller.
    kx_drop_jbig2_globals(ctx, static_cast<kx_jbig2_globals *>(pdf_store_item(ctx, ref, globals.get(), data->len)));
    return globals.release();
}

// A template because Flate and LZW parameters are separate types with the same four fields. Unlike
// the fax parameters, these get no fallback values here.
void read_predictor(kx_context *ctx, pdf_obj *parameters, auto &filter)
{
    filter.columns = pdf_dict_get_int(ctx, parameters, PDF_NAME(Columns));
    filter.colors = pdf_dict_get_int(ctx, parameters, PDF_NAME(Colors));
    filter.predictor = pdf_dict_get_int(ctx, parameters, PDF_NAME(Predictor));
    filter.bpc = pdf_dict_get_int(ctx, parameters, PDF_NAME(BitsPerComponent));
}

void read_fax_parameters(kx_context *ctx, pdf_obj *parameters, auto &fax)
{
    fax.k = pdf_dict_get_int(ctx, parameters, PDF_NAME(K));
    fax.end_of_line = pdf_dict_get_bool(ctx, parameters, PDF_NAME(EndOfLine));
    fax.encoded_byte_align = pdf_dict_get_bool(ctx, parameters, PDF_NAME(EncodedByteAlign));
    // Columns and EndOfBlock are the two entries whose default is neither zero nor false, so they
    // need an explicit fallback.
    fax.columns = pdf::int_or(ctx, parameters, PDF_NAME(Columns), default_fax_columns);
    fax.rows = pdf_dict_get_int(ctx, parameters, PDF_NAME(Rows));
    fax.end_of_block = pdf::bool_or(ctx, parameters, PDF_NAME(EndOfBlock), true);
    fax.black_is_1 = pdf_dict_get_bool(ctx, parameters, PDF_NAME(BlackIs1));
}

/// Describes a filter that images can decode by themselves; any other is raw. The caller drops JBIG2 globals.
kx_compression_params read_compression(kx_context *ctx, pdf_obj *filter, pdf_obj *parameters)
{
    // Starts as raw, so a filter without a case below comes out as raw. That includes JPXDecode,
    // which open_plain_filter then handles.
    kx_compression_params params{KX_IMAGE_TYPE_RAW};
    switch (pdf::name_index(ctx, filter)) {
    case PDF_NAME_CCITTFaxDecode:
    case PDF_NAME_CCF:
        params.type = KX_IMAGE_TYPE_FAX;
        read_fax_parameters(ctx, parameters, params.u.fax);
        break;
    case PDF_NAME_DCTDecode:
    case PDF_NAME_DCT:
        params.type = KX_IMAGE_TYPE_JPEG;
        // -1 tells the decoder that the parameters say nothing, which is different from an
        // explicit 0 or 1.
        params.u.jpeg.color_transform = pdf::int_or(ctx, parameters, PDF_NAME(ColorTransform), -1);
        break;
    case PDF_NAME_RunLengthDecode:
    case PDF_NAME_RL:
        params.type = KX_IMAGE_TYPE_RLD;
        break;
    case PDF_NAME_FlateDecode:
    case PDF_NAME_Fl:
        params.type = KX_IMAGE_TYPE_FLATE;
        read_predictor(ctx, parameters, params.u.flate);
        break;
    case PDF_NAME_LZWDecode:
    case PDF_NAME_LZW:
        params.type = KX_IMAGE_TYPE_LZW;
        read_predictor(ctx, parameters, params.u.lzw);
        params.u.lzw.early_change = pdf::int_or(ctx, parameters, PDF_NAME(EarlyChange), 1);
        break;
    case PDF_NAME_JBIG2Decode:
        params.type = KX_IMAGE_TYPE_JBIG2;
        // This reference is the one resource in the parameters. Either pdf_open_filter_step drops
        // it after opening the decoder, or it goes to the caller with the captured parameters.
        params.u.jbig2.globals =
            pdf_load_jbig2_globals_cached(ctx, pdf_dict_get(ctx, parameters, PDF_NAME(JBIG2Globals)));
        break;
    }
    return params;
}

/// Puts the filters of one stream over its stored data.
class Decoder {
public:
    /// Only image data may use the filters that decode images: they can make far more of their data than any other
    /// stream needs.
    Decoder(kx_context *ctx, pdf_document *doc, int num, int gen, bool is_image)
        : ctx_{ctx}, doc_{doc}, num_{num}, gen_{gen}, is_image_{is_image}
    {
    }

    /// With `capture` given, an image compression at the end of the list is described there instead of applied.
    Stream decode(Stream stream, const FilterList &filters, kx_compression_params *capture) const
    {
        const int count = filters.count();
        if (count > most_filters)
            kx_throw(ctx_, KX_ERROR_GENERIC, "too many filters (%d)", count);
        // The first filter in the list works on the stored data and each later one on the output
        // before it. For [/ASCII85Decode /DCTDecode] with a capture, step 0 opens the ASCII85
        // decoder, step 1 only describes the JPEG, and the result yields JPEG bytes.
        for (int i = 0; i < count; ++i) {
            // Only the last step may be captured: a capture describes one compression, so whatever
            // lies before it has to be undone here.
            kx_stream *filtered = pdf_open_filter_step(stream.get(), filters.name(i), filters.parameters(i),
                                                       i == count - 1 ? capture : nullptr);
            // The assignment gives up the reference to the source, so a filter stream has to hold
            // its own. On null the source simply goes on to the next step.
            if (filtered)
                stream = {ctx_, filtered};
        }
        return stream;
    }

private:
    /// These give null when the data is to stay as it is.
    kx_stream *pdf_open_filter_step(kx_stream *source, pdf_obj *name, pdf_obj *parameters,
                                    kx_compression_params *capture) const
    {
        // Tested before read_compression, so that a refused filter does not load JBIG2 globals
        // either. No capture is left unfilled by this return, since both callers that pass one
        // also set is_image_.
        if (!is_image_ && pdf::decodes_images(pdf::name_index(ctx_, name))) {
            kx_warn(ctx_, "ignoring the data of a stream that is not an image but has the filter %s",
                    pdf_to_name(ctx_, name));
            // Empty data rather than an error: later filters still open, and the stream reads as
            // having no content.
            return kx_open_memory(ctx_, nullptr, 0);
        }
        const kx_compression_params params = read_compression(ctx_, name, parameters);
        // Written for raw filters too, so the caller learns that the data it reads needs no
        // further image decoding or is of a kind not described here.
        if (capture)
            *capture = params;
        if (params.type == KX_IMAGE_TYPE_RAW)
            return open_plain_filter(source, name, parameters);
        // The data stays compressed, and any globals now belong to whoever owns the capture.
        if (capture)
            return nullptr;
        // Nobody else receives the globals on this path, so they are dropped on return, and also
        // if opening the decoder throws.
        const kx::Ref globals{ctx_, params.type == KX_IMAGE_TYPE_JBIG2 ? params.u.jbig2.globals : nullptr};
        return kx_open_image_decomp_stream(ctx_, source, &params, nullptr);
    }

    kx_stream *open_plain_filter(kx_stream *source, pdf_obj *name, pdf_obj *parameters) const
    {
        switch (pdf::name_index(ctx_, name)) {
        case PDF_NAME_ASCIIHexDecode:
        case PDF_NAME_AHx:
            return kx_open_ahxd(ctx_, source);
        case PDF_NAME_ASCII85Decode:
        case PDF_NAME_A85:
            return kx_open_a85d(ctx_, source);
        case PDF_NAME_JPXDecode:
            // JPEG 2000 data is passed on still encoded, without a warning.
            return nullptr;
        case PDF_NAME_Crypt:
            return open_crypt_filter(source, pdf_dict_get(ctx_, parameters, PDF_NAME(Name)));
        default:
            kx_warn(ctx_, "unknown filter name (%s)", pdf_to_name(ctx_, name));
            // An unknown filter leaves the data as it is instead of failing the whole stream.
            return nullptr;
        }
    }

    // The object number and generation go into the key, which is why Decoder carries them. Without
    // a Name parameter the data passes unchanged, as the standard's default for that entry is
    // Identity.
    kx_stream *open_crypt_filter(kx_stream *source, pdf_obj *name) const
    {
        if (!doc_ || !doc_->crypt)
            kx_warn(ctx_, "crypt filter in unencrypted document");
        else if (pdf_is_name(ctx_, name))
            return pdf_open_crypt_with_filter(ctx_, source, doc_->crypt, name, num_, gen_);
        return nullptr;
    }

    kx_context *ctx_;
    pdf_document *doc_;
    int num_;
    int gen_;
    bool is_image_;
};

[[noreturn]] void throw_not_a_stream(kx_context *ctx)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "object is not a stream");
}

// A stream made or changed in memory may have a buffer and no place in the file, so either one is
// enough.
bool is_stream(const pdf_xref_entry &entry)
{
    return entry.stream_offset != 0 || entry.stream_buffer;
}

// Takes references of its own to the dictionary and the buffer, so the result does not depend on
// the entry afterwards. Reading lengths or filters can load further objects.
StoredStream stream_of(kx_context *ctx, const pdf_xref_entry &entry)
{
    return {kx::share(ctx, entry.obj), entry.stream_offset, kx::share(ctx, entry.stream_buffer), entry.num, entry.gen};
}

StoredStream find_stream(kx_context *ctx, pdf_document *doc, int num)
{
    // Has to come before pdf_cache_object, so that a bad number gets this message and is not
    // looked up.
    if (!doc->has_object_number(num))
        kx_throw(ctx, KX_ERROR_GENERIC, "object id out of range (%d 0 R)", num);
    const pdf_xref_entry &entry = *pdf_cache_object(ctx, doc, num);
    if (!is_stream(entry))
        throw_not_a_stream(ctx);
    return stream_of(ctx, entry);
}

// The length as the file states it, with negative values taken as 0: a Length of -5 gives 0.
int64_t declared_length(kx_context *ctx, const StoredStream &stream)
{
    return std::max<int64_t>(pdf_to_int64(ctx, pdf_dict_get(ctx, stream.dict.get(), PDF_NAME(Length))), 0);
}

/// The declared length as far as it can be true.
size_t plausible_length(kx_context *ctx, pdf_document *doc, const StoredStream &stream)
{
    if (stream.replacement)
        return stream.replacement->len;
    // Used for sizing buffers, not for reading. A Length of 2000000000 in a file of 50000 bytes
    // would otherwise ask for two billion bytes up front; here it becomes 50000 if stream_length
    // is no greater.
    return kx::saturate<int>(std::min(declared_length(ctx, stream), std::max(doc->file_end, doc->stream_length)));
}

// A guess at the size of the first buffer, following the filters in order. 1000 stored bytes under
// [/ASCII85Decode /FlateDecode] become 800 and then 2400.
size_t pdf_estimate_decoded_length(kx_context *ctx, const FilterList &filters, size_t stored_length)
{
    constexpr uint64_t greatest_ratio = 16;
    // Keeps a long filter list from multiplying the guess: 1000 bytes under three Flate filters
    // would give 27000 but stop at 16000. The second bound keeps the result within an int.
    const uint64_t limit = std::min<uint64_t>(stored_length * greatest_ratio, INT32_MAX);
    uint64_t length = stored_length;
    for (int i = 0; i < filters.count(); ++i) {
        // Abbreviated and unlisted names leave the guess unchanged, which is harmless to the
        // result because it is only an estimate.
        const int filter = pdf::name_index(ctx, filters.name(i));
        if (filter == PDF_NAME_ASCIIHexDecode)
            length /= 2;
        else if (filter == PDF_NAME_ASCII85Decode)
            length = length * 4 / 5;
        else if (filter == PDF_NAME_FlateDecode || filter == PDF_NAME_RunLengthDecode)
            length *= 3;
        else if (filter == PDF_NAME_LZWDecode)
            length *= 2;
        length = std::min(length, limit);
    }
    return static_cast<size_t>(length);
}

// Opens the data decrypted but with its filters still on. The order of the cases matters: a
// replacement wins over the file, and a file is read only when there is one and the offset can be
// in it.
Stream pdf_open_stored_stream(kx_context *ctx, pdf_document *doc, const StoredStream &stream)
{
    if (stream.replacement)
        return {ctx, kx_open_buffer(ctx, stream.replacement.get())};
    if (stream.offset < 0 || !doc->file)
        return {ctx, kx_open_memory(ctx, kx::as_bytes("").data(), 0)};

    Stream stored{ctx,
                  kx_open_pdf_stream(ctx, doc->file, kx::saturate<int>(declared_length(ctx, stream)), stream.offset)};
    // A stream with its own Crypt filter must stay encrypted here, because Decoder decrypts it
    // when it reaches that filter.
    if (!pdf_stream_uses_default_crypt(ctx, doc->crypt, stream.dict.get()))
        return stored;
    return {ctx, pdf_open_crypt(ctx, stored.get(), doc->crypt, stream.num, stream.gen)};
}

Stream pdf_open_decoded_stream(kx_context *ctx, pdf_document *doc, const StoredStream &stream,
                               kx_compression_params *capture = nullptr)
{
    const FilterList filters{ctx, stream.dict.get()};
    // Asking for a capture is itself a statement that the caller wants an image, whatever the
    // dictionary says.
    const bool is_image = capture || pdf::holds_image(ctx, stream.dict.get());
    return Decoder{ctx, doc, stream.num, stream.gen, is_image}.decode(pdf_open_stored_stream(ctx, doc, stream), filters,
                                                                      capture);
}

/// Whether data that was replaced in memory needs no decoding, and so can be handed out as it is.
bool pdf_can_reuse_replacement(kx_context *ctx, const FilterList &filters, kx_compression_params *capture)
{
    // Set first, so that the return for unfiltered data below leaves a valid description.
    if (capture)
        capture->type = KX_IMAGE_TYPE_RAW;
    // A list whose only entry is null counts as no filter.
    if (filters.count() == 0 || (filters.count() == 1 && pdf_is_null(ctx, filters.name(0))))
        return true;
    // With several filters the earlier ones must be undone, and without a capture nobody could be
    // told of the compression that remains.
    if (filters.count() > 1 || !capture)
        return false;
    *capture = read_compression(ctx, filters.name(0), filters.parameters(0));
    // True for a single filter that an image can decode by itself. For others, such as
    // ASCIIHexDecode, the caller goes on to the decoding path, which fills the capture again.
    return capture->type != KX_IMAGE_TYPE_RAW;
}

kx_buffer *pdf_load_stream_with_params(kx_context *ctx, pdf_document *doc, int num, kx_compression_params *capture,
                                       int *truncated)
{
    // Cleared before anything else, because the replacement path returns without reading and would
    // leave it unset.
    if (truncated)
        *truncated = 0;
    StoredStream stream = find_stream(ctx, doc, num);
    const FilterList filters{ctx, stream.dict.get()};
    // The caller receives the reference that stream_of took, so nothing is decoded or read.
    if (stream.replacement && pdf_can_reuse_replacement(ctx, filters, capture))
        return stream.replacement.release();
    const size_t estimate = pdf_estimate_decoded_length(ctx, filters, plausible_length(ctx, doc, stream));
    // The temporary stream lives until the end of the full expression, so it stays open for the
    // whole read and is closed afterwards, also when the read throws.
    return kx_read_best(ctx, pdf_open_decoded_stream(ctx, doc, stream, capture).get(), estimate, truncated);
}

/// Calls the by-number form of a function for a reference.
template <class Result>
Result for_reference(kx_context *ctx, pdf_obj *ref, Result (*by_number)(kx_context *, pdf_document *, int))
{
    // Also guarantees a document for the next call, since pdf_is_stream is false for an object
    // without one.
    if (!pdf_is_stream(ctx, ref))
        throw_not_a_stream(ctx);
    return by_number(ctx, pdf_get_indirect_document(ctx, ref), pdf_to_num(ctx, ref));
}

// Joins the parts of a page's contents in array order. If part 2 of 3 cannot be opened, parts 1
// and 3 are still read and the joined stream is marked as damaged.
kx_stream *pdf_open_contents_array(kx_context *ctx, pdf_obj *parts)
{
    const int count = pdf_array_len(ctx, parts);
    Stream joined{ctx, kx_open_concat(ctx, count, 1)};
    for (int i = 0; i < count; ++i) {
        // The stream is then short of a part, as of a part that a read error cuts short.
        if (kx::contain_damage(
                ctx,
                [&] { kx_concat_push_drop(ctx, joined.get(), pdf_open_stream(ctx, pdf_array_get(ctx, parts, i))); },
                "cannot load content stream part %d/%d", i + 1, count))
            joined->error = 1;
    }
    return joined.release();
}

} // namespace

// Works on the dictionary alone, so it can be asked before any data is opened.
bool pdf_stream_has_crypt_filter(kx_context *ctx, pdf_obj *dict)
{
    const FilterList filters{ctx, dict};
    for (int i = 0; i < filters.count(); ++i) {
        if (pdf_name_eq(ctx, filters.name(i), PDF_NAME(Crypt)))
            return true;
    }
    return false;
}

bool pdf_stream_uses_default_crypt(kx_context *ctx, const pdf_crypt *crypt, pdf_obj *dict)
{
    // A Crypt filter replaces the document's default encryption; applying both would decrypt the
    // data twice.
    if (!crypt || pdf_stream_has_crypt_filter(ctx, dict))
        return false;
    const int type = pdf::name_index(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Type)));
    // Cross-reference streams are not encrypted, as they are needed to find the encryption
    // settings. Metadata follows the document's own flag.
    return type != PDF_NAME_XRef && (type != PDF_NAME_Metadata || crypt->encrypt_metadata);
}

int pdf_obj_num_is_stream(kx_context *ctx, pdf_document *doc, int num)
{
    // The range test guards the lookup, so an impossible number gives false here, where
    // find_stream throws.
    return doc->has_object_number(num) && is_stream(*pdf_cache_object(ctx, doc, num));
}

// Needs the reference, not the dictionary it leads to: the data's place is kept in the
// cross-reference entry. A direct object has no document and gives false.
int pdf_is_stream(kx_context *ctx, pdf_obj *ref)
{
    pdf_document *doc = pdf_get_indirect_document(ctx, ref);
    return doc && pdf_obj_num_is_stream(ctx, doc, pdf_to_num(ctx, ref));
}

// Raw means with the filters still on; the document's default encryption is already removed.
kx_stream *pdf_open_raw_stream_number(kx_context *ctx, pdf_document *doc, int num)
{
    return pdf_open_stored_stream(ctx, doc, find_stream(ctx, doc, num)).release();
}

kx_buffer *pdf_load_raw_stream_number(kx_context *ctx, pdf_document *doc, int num)
{
    StoredStream stream = find_stream(ctx, doc, num);
    if (stream.replacement)
        return stream.replacement.release();
    return kx_read_all(ctx, pdf_open_stored_stream(ctx, doc, stream).get(), plausible_length(ctx, doc, stream));
}

kx_stream *pdf_open_stream_number(kx_context *ctx, pdf_document *doc, int num)
{
    return pdf_open_decoded_stream(ctx, doc, find_stream(ctx, doc, num)).release();
}

kx_buffer *pdf_load_stream_number(kx_context *ctx, pdf_document *doc, int num)
{
    return pdf_load_stream_with_params(ctx, doc, num, nullptr, nullptr);
}

kx_stream *pdf_open_raw_stream(kx_context *ctx, pdf_obj *ref)
{
    return for_reference(ctx, ref, pdf_open_raw_stream_number);
}

kx_buffer *pdf_load_raw_stream(kx_context *ctx, pdf_obj *ref)
{
    return for_reference(ctx, ref, pdf_load_raw_stream_number);
}

kx_stream *pdf_open_stream(kx_context *ctx, pdf_obj *ref)
{
    return for_reference(ctx, ref, pdf_open_stream_number);
}

kx_buffer *pdf_load_stream(kx_context *ctx, pdf_obj *ref)
{
    return for_reference(ctx, ref, pdf_load_stream_number);
}

// For a caller that has the dictionary and offset in hand, which take the place of those in the
// entry. The entry adds the generation and any replacement, which still goes before the offset;
// without an entry the generation is 0.
kx_stream *pdf_open_stream_with_offset(kx_context *ctx, pdf_document *doc, int num, pdf_obj *dict, int64_t offset)
{
    // Zero is the mark for no stream data, as in is_stream.
    if (offset == 0)
        throw_not_a_stream(ctx);
    const pdf_xref_entry *entry = pdf_find_xref_entry(doc, num);
    StoredStream stream = entry ? stream_of(ctx, *entry) : StoredStream{.num = num};
    stream.dict = kx::share(ctx, dict);
    stream.offset = offset;
    return pdf_open_decoded_stream(ctx, doc, stream).release();
}

kx_buffer *pdf_load_stream_truncated(kx_context *ctx, pdf_document *doc, int num, int *truncated)
{
    return pdf_load_stream_with_params(ctx, doc, num, nullptr, truncated);
}

kx_compressed_buffer *pdf_load_compressed_stream(kx_context *ctx, pdf_document *doc, int num)
{
    // Held by the Ref while loading, so the record is dropped if the load throws.
    kx::Ref compressed{ctx, kx::make<kx_compressed_buffer>(ctx)};
    compressed->buffer = pdf_load_stream_with_params(ctx, doc, num, &compressed->params, nullptr);
    return compressed.release();
}

kx_stream *pdf_open_inline_stream(kx_context *ctx, pdf_document *doc, pdf_obj *dict, int length, kx_stream *content,
                                  kx_compression_params *params)
{
    const FilterList filters{ctx, dict};
    // With filters, `length` is not used: the first filter reads on from the current position of
    // `content`. An inline image has no object number, hence the zeros, and is by definition an
    // image, so every image filter is allowed.
    if (filters.count() > 0)
        return Decoder{ctx, doc, 0, 0, true}.decode(kx::share(ctx, content), filters, params).release();
    if (params)
        params->type = KX_IMAGE_TYPE_RAW;
    // Without filters nothing in the data shows its end, so the stream is limited to `length`
    // bytes from the current position.
    return kx_open_null(ctx, content, length, kx_tell(ctx, content));
}

// Decodes the image once and keeps its compressed bytes as a side effect. `data` yields them,
// `copying` stores whatever is read through it in the buffer, and `samples` decodes them into the
// tile.
void pdf_load_compressed_inline_image(kx_context *ctx, pdf_document *doc, pdf_obj *dict, int length, kx_stream *content,
                                      int indexed, kx_image *image)
{
    kx::Ref compressed{ctx, kx::make<kx_compressed_buffer>(ctx)};
    compressed->buffer = kx_new_buffer(ctx, inline_image_capacity);
    // Has to come before `samples` is opened, because this call fills the parameters that its
    // decoder needs.
    const Stream data{ctx, pdf_open_inline_stream(ctx, doc, dict, length, content, &compressed->params)};
    const Stream copying{ctx, kx_open_leecher(ctx, data.get(), compressed->buffer)};
    const Stream samples{ctx, kx_open_image_decomp_stream(ctx, copying.get(), &compressed->params, nullptr)};
    const kx::Ref tile{ctx, kx_decomp_image_from_stream(ctx, samples.get(), image, nullptr, indexed, 0)};
    kx_set_compressed_image_tile(ctx, image, tile.get());
    // Handed over last: the buffer is filled only by decoding the tile, and until here an
    // exception still drops it.
    kx_set_compressed_image_buffer(ctx, image, compressed.release());
}

kx_stream *pdf_open_contents_stream(kx_context *ctx, pdf_document *doc, pdf_obj *contents)
{
    if (pdf_is_array(ctx, contents))
        return pdf_open_contents_array(ctx, contents);
    // Taken before the test so that the error can name the object.
    const int num = pdf_to_num(ctx, contents);
    if (!pdf_is_stream(ctx, contents))
        kx_throw(ctx, KX_ERROR_GENERIC, "pdf object stream missing (%d 0 R)", num);
    return pdf_open_stream_number(ctx, doc, num);
}

// Flate, LZW and run-length are left out although read_compression describes them, since any
// stream may use them. JPXDecode is here although read_compression treats it as raw.
bool pdf::decodes_images(int filter)
{
    switch (filter) {
    case PDF_NAME_CCITTFaxDecode:
    case PDF_NAME_CCF:
    case PDF_NAME_DCTDecode:
    case PDF_NAME_DCT:
    case PDF_NAME_JBIG2Decode:
    case PDF_NAME_JPXDecode:
        return true;
    default:
        return false;
    }
}

bool pdf::holds_image(kx_context *ctx, pdf_obj *dict)
{
    // An image may lack its Subtype, so having both a width and a height is enough.
    return pdf::has_name(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image)) ||
           (pdf_dict_get(ctx, dict, PDF_NAME(Width)) && pdf_dict_get(ctx, dict, PDF_NAME(Height)));
}
