#include "pdf/file/reader/linearization.h"

#include "kelvo/pdf/page_tree.h"
#include "pdf/file/crypt/crypt.h"
#include "pdf/file/reader/scan.h"
#include "pdf/file/reader/xref_reader.h"
#include "pdf/file/syntax/characters.h"
#include "runtime/error.h"

namespace {

void check_linearization(kx_context *ctx, pdf_document *doc, pdf_obj *dict)
{
    pdf_obj *version = pdf::as<pdf_obj_dict>(dict) ? pdf_dict_get(ctx, dict, PDF_NAME(Linearized)) : nullptr;
    if (!version)
        kx_throw(ctx, KX_ERROR_GENERIC, "Failed to read linearized dictionary");
    if (pdf_to_int(ctx, version) != 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "Unexpected version of Linearized tag (%d)", pdf_to_int(ctx, version));
    if (pdf_to_int64(ctx, pdf_dict_get(ctx, dict, PDF_NAME(L))) != doc->stream_length)
        kx_throw(ctx, KX_ERROR_GENERIC, "File has been updated since linearization");
    const int page_count = pdf_dict_get_int(ctx, dict, PDF_NAME(N));
    if (page_count < 1 || page_count > PDF_XREF_NUM_LIMIT || page_count > doc->stream_length)
        kx_throw(ctx, KX_ERROR_GENERIC, "page count of linearized file out of range (%d)", page_count);
}

void read_front_of_file(kx_context *ctx, pdf_document *doc)
{
    // Nothing that these two refer to can be looked for yet, so it must not seem to be on its way.
    doc->read_position = doc->stream_length;
    const pdf::Obj dict{ctx,
                        pdf_parse_ind_obj(ctx, doc, doc->file, &doc->lexbuf.base, nullptr, nullptr, nullptr, nullptr)};
    const int64_t first_section = kx_tell(ctx, doc->file);
    check_linearization(ctx, doc, dict.get());
    pdf_read_xref_chain(ctx, doc, first_section, false);
    pdf_get_populating_xref_entry(ctx, doc, 0)->type = PDF_XREF_FREE;

    pdf_linearization &file = *(doc->linearization = kx::make<pdf_linearization>(ctx));
    file.busy = true;
    file.first_page_num = pdf_dict_get_int(ctx, dict.get(), PDF_NAME(O));
    file.page_refs.resize(ctx, pdf_dict_get_int(ctx, dict.get(), PDF_NAME(N)));
    file.page_refs[0] = pdf_new_indirect(ctx, doc, file.first_page_num, 0);
    pdf_obj *hints = pdf_dict_get(ctx, dict.get(), PDF_NAME(H));
    file.hint_offset = pdf_array_get_int(ctx, hints, 0);
    file.hint_length = pdf_array_get_int(ctx, hints, 1);
    file.busy = false;
    if (!doc->repaired_once)
        doc->read_position = first_section;
}

struct PassedObject {
    pdf::Definition definition;
    bool is_page;
};

void enter_object(kx_context *ctx, pdf_document *doc, const pdf::Definition &definition)
{
    if (!doc->has_object_number(definition.num))
        return kx_warn(ctx, "Not a valid object number (%d %d obj)", definition.num, definition.gen);
    if (definition.gen != 0)
        kx_warn(ctx, "Unexpected non zero generation number in linearized file");
    pdf_xref_entry *entry = pdf_get_populating_xref_entry(ctx, doc, definition.num);
    if (entry->type == PDF_XREF_UNSET)
        *entry = definition.entry();
}

/// Enters the next object from `position` on into the cross-reference, and moves `position` past it. None at the end.
std::optional<PassedObject> pdf_read_next_object(kx_context *ctx, pdf_document *doc, int64_t &position)
{
    kx_seek(ctx, doc->file, position, SEEK_SET);
    pdf::HeaderCandidate header;
    for (int integers = 0;;) {
        const int64_t token_position = pdf::next_token_position(ctx, doc);
        const pdf_token token = pdf_lex_no_string(ctx, doc->file, &doc->lexbuf.base);
        if (token == PDF_TOKEN_EOF)
            return std::nullopt;
        if (token == PDF_TOKEN_OBJ && integers >= 2)
            break;
        if (token == PDF_TOKEN_INT) {
            header.add_integer(doc->lexbuf.base.i, token_position);
            ++integers;
        } else {
            position = kx_tell(ctx, doc->file);
            integers = 0;
        }
    }

    const pdf::ScannedBody body = pdf_repair_obj(ctx, doc);
    const pdf::Definition definition = header.define(body);
    enter_object(ctx, doc, definition);
    position = body.next_position;
    return PassedObject{definition, pdf_dict_get(ctx, body.dict.get(), PDF_NAME(Type)) == PDF_NAME(Page)};
}

void note_page(kx_context *ctx, pdf_document *doc, const pdf::Definition &page)
{
    pdf_linearization &file = *doc->linearization;
    if (file.pages_seen == file.page_refs.count())
        return;
    pdf_obj *&ref = file.page_refs[file.pages_seen];
    if (!ref && doc->has_object_number(page.num))
        ref = pdf_new_indirect(ctx, doc, page.num, page.gen);
    ++file.pages_seen;
}

void load_whole_xref(kx_context *ctx, pdf_document *doc)
{
    const size_t section_count = doc->sections.size();
    const int64_t position = std::exchange(doc->read_position, doc->stream_length);
    const auto failure = kx::contain(ctx, [&] {
        // Unless the tables were repaired meanwhile, a failure leaves what was read before as it was.
        kx::Defer undo{[&] {
            if (doc->repaired_once)
                return;
            pdf_xref_free_sections(ctx, doc->sections, section_count);
            pdf_xref_build_index(doc);
            doc->read_position = position;
        }};
        pdf_load_xref_tables(ctx, doc);
        undo.dismiss();
    });
    if (!failure || doc->repaired_once)
        return;
    failure.rethrow_if(KX_ERROR_NOT_YET);
    kx::Defer give_up{[=] {
        if (doc->repaired_once)
            doc->read_position = doc->stream_length;
    }};
    kx_warn(ctx, "trying to repair broken xref");
    pdf_repair_xref(ctx, doc);
    pdf_repair_obj_stms(ctx, doc);
}

/// Throws KX_ERROR_NOT_YET where the data ends, unless that is the end of the file.
void read_forward(kx_context *ctx, pdf_document *doc)
{
    // Any damage ends the reading forward, and leaves the rest to the cross-reference.
    kx::contain_damage(ctx, [&] {
        for (int64_t position = doc->read_position; const auto object = pdf_read_next_object(ctx, doc, position);) {
            if (object->is_page)
                note_page(ctx, doc, object->definition);
            if (position < doc->stream_length)
                doc->read_position = position;
        }
    });
    load_whole_xref(ctx, doc);
}

/// Lets a step read the file, and then leaves the file's position as it was.
class ReadingAside : kx::Pinned {
public:
    ReadingAside(kx_context *ctx, pdf_document *doc)
        : ctx_{ctx}, doc_{doc}, busy_{doc->linearization->busy, true}, position_{kx_tell(ctx, doc->file)}
    {
    }
    ~ReadingAside()
    {
        kx::attempt_cleanup(ctx_, [&] { kx_seek(ctx_, doc_->file, position_, SEEK_SET); });
    }

private:
    kx_context *ctx_;
    pdf_document *doc_;
    kx::ScopedValue<bool> busy_;
    int64_t position_;
};

/// Reads forward from where reading stopped, and leaves the file's position as it was.
kx::Error attempt_reading_forward(kx_context *ctx, pdf_document *doc)
{
    return kx::attempt(ctx, [&] {
        const ReadingAside aside{ctx, doc};
        read_forward(ctx, doc);
    });
}

int nearest_hinted(const pdf_hints &hints, int num)
{
    num = std::min(num, hints.offsets.count() - 1);
    while (num > 0 && hints.offsets[num] == 0)
        --num;
    return std::max(num, 0);
}

/// A hint that is a little off could make object 2 of "12 0 obj". The byte before the offset tells, once it has
/// arrived; until then the hint is taken as it is, since the object itself may be all there.
bool may_begin_object(kx_context *ctx, pdf_document *doc, int64_t offset)
{
    if (offset <= 0 || offset >= doc->stream_length)
        return false;
    bool follows_token = false;
    const auto error = kx::attempt(ctx, [&] {
        kx_seek(ctx, doc->file, offset - 1, SEEK_SET);
        follows_token = !pdf_is_white_byte(kx_stream_read_byte(ctx, doc->file));
    });
    if (error && error.code() != KX_ERROR_NOT_YET)
        error.rethrow();
    if (!follows_token)
        return true;
    return pdf_is_white_byte(kx_stream_peek_byte(ctx, doc->file));
}

/// Reads from the nearest hinted object before the one wanted, and improves the hints on the way.
void pdf_find_object_by_hints(kx_context *ctx, pdf_document *doc, int wanted)
{
    pdf_hints &hints = doc->linearization->hints;
    int expected = nearest_hinted(hints, wanted);
    if (expected == 0 || !may_begin_object(ctx, doc, hints.offsets[expected]))
        return;

    for (int64_t position = hints.offsets[expected]; const auto object = pdf_read_next_object(ctx, doc, position);) {
        const int found = object->definition.num;
        hints.set_offset(expected, found <= expected ? position : 0);
        hints.set_offset(found, object->definition.offset);
        hints.set_offset(found + int64_t{1}, position);
        expected = found <= expected ? kx::saturating_add(found, 1) : nearest_hinted(hints, expected);
        if (found == wanted || expected <= 0)
            return;
    }
}

void pdf_read_hint_stream(kx_context *ctx, pdf_document *doc)
{
    pdf_linearization &file = *doc->linearization;
    if (file.hints_loaded || file.hint_offset <= 0 || doc->read_position < file.hint_offset ||
        (doc->crypt && !doc->crypt->authenticated))
        return;
    const auto read = [&] {
        const ReadingAside aside{ctx, doc};
        kx::Defer forget_hints{[&] { file.hints.release(ctx); }};
        int64_t position = file.hint_offset;
        if (const auto object = pdf_read_next_object(ctx, doc, position))
            pdf_read_hint_tables(ctx, doc, object->definition.num);
        forget_hints.dismiss();
    };
    kx::contain_damage(ctx, read, "malformed hints object");
    file.hints_loaded = true;
}

void pdf_hinted_page_ref(kx_context *ctx, pdf_document *doc, int page_number)
{
    pdf_linearization &file = *doc->linearization;
    if (file.page_refs[page_number] || page_number >= file.hints.page_objects.count())
        return;
    const int num = file.hints.page_objects[page_number];
    bool is_page = false;
    kx::contain(ctx, [&] {
        is_page = pdf::has_name(ctx, pdf_cache_object(ctx, doc, num)->obj, PDF_NAME(Type), PDF_NAME(Page));
    });
    if (is_page && !file.page_refs[page_number])
        file.page_refs[page_number] = pdf_new_indirect(ctx, doc, num, 0);
}

} // namespace

bool pdf_read_linearization(kx_context *ctx, pdf_document *doc)
{
    const auto failure = kx::contain_damage(ctx, [&] { read_front_of_file(ctx, doc); });
    if (failure) {
        pdf_drop_linearization(ctx, std::exchange(doc->linearization, nullptr));
        pdf_discard_xref(ctx, doc);
    }
    return !failure;
}

void pdf_drop_linearization(kx_context *ctx, pdf_linearization *linearization)
{
    if (!linearization)
        return;
    for (pdf_obj *ref : linearization->page_refs)
        pdf_drop_obj(ctx, ref);
    linearization->page_refs.release(ctx);
    linearization->hints.release(ctx);
    kx::destroy(ctx, linearization);
}

void pdf_search_arriving_file(kx_context *ctx, pdf_document *doc, int num)
{
    if (!doc->is_arriving() || doc->linearization->busy)
        return;
    // The hints may be wrong, so whatever goes amiss with them, reading forward has the last word.
    kx::contain(ctx, [&] {
        const ReadingAside aside{ctx, doc};
        pdf_find_object_by_hints(ctx, doc, num);
    });
    if (pdf_find_xref_entry(doc, num))
        return;
    const auto error = attempt_reading_forward(ctx, doc);
    if (error && error.code() != KX_ERROR_NOT_YET)
        error.rethrow();
}

pdf_obj *pdf_progressive_advance(kx_context *ctx, pdf_document *doc, int page_number)
{
    const int page_count = doc->linearization ? doc->linearization->page_refs.count() : 0;
    if (page_number < 0 || page_number >= page_count)
        kx_throw(ctx, KX_ERROR_GENERIC, "page load out of range (%d of %d)", page_number, page_count);
    pdf_obj *&ref = doc->linearization->page_refs[page_number];

    if (doc->is_arriving() && page_number > 0) {
        pdf_read_hint_stream(ctx, doc);
        pdf_hinted_page_ref(ctx, doc, page_number);
    }
    if (doc->is_arriving()) {
        const auto error = attempt_reading_forward(ctx, doc);
        if (error.code() == KX_ERROR_NOT_YET && ref)
            return ref;
        if (error)
            error.rethrow();
        if (!pdf_is_dict(ctx, pdf::catalog(ctx, doc, PDF_NAME(Pages))))
            kx_throw(ctx, KX_ERROR_GENERIC, "missing page tree");
    }
    return ref ? ref : pdf_lookup_page_obj(ctx, doc, page_number);
}
