// Loading objects on demand, resolving references, and emptying the cache again.
#include "pdf/file/xref/cache.h"

#include "pdf/file/crypt/crypt.h"
#include "pdf/file/page/kids_index.h"
#include "pdf/file/reader/linearization.h"
#include "runtime/error.h"

namespace {

constexpr int most_indirections = 9;

/// Encrypt and ID are needed to find the key, so files hold them in the clear; so too cross-reference streams.
bool is_stored_encrypted(kx_context *ctx, pdf_document *doc, int num, pdf_obj *obj)
{
    pdf_obj *trailer = pdf_trailer(ctx, doc);
    // The references in the trailer give the numbers to compare: with an Encrypt of 7 0 R, object
    // 7 counts as held in the clear.
    for (pdf_obj *key : {PDF_NAME(Encrypt), PDF_NAME(ID)}) {
        if (pdf_to_num(ctx, pdf_dict_get(ctx, trailer, key)) == num)
            return false;
    }
    return !pdf::as<pdf_obj_dict>(obj) || pdf_dict_get(ctx, obj, PDF_NAME(Type)) != PDF_NAME(XRef);
}

/// What stands in the file where an entry says its object is.
struct Parsed {
    pdf::Obj obj;
    std::optional<int> num; // None when there is no object header at all.
    int64_t stream_offset = 0;
};

Parsed parse_at(kx_context *ctx, pdf_document *doc, int64_t offset)
{
    Parsed parsed;
    int header_missing = 0;
    const auto error = kx::attempt(ctx, [&] {
        int num = 0;
        // Moves the document's shared file position, and the parse overwrites its lexer buffer, so
        // no caller may count on either across a load.
        kx_seek(ctx, doc->file, offset, SEEK_SET);
        parsed.obj = {ctx, pdf_parse_ind_obj(ctx, doc, doc->file, &doc->lexbuf.base, &num, nullptr,
                                             &parsed.stream_offset, &header_missing)};
        parsed.num = num;
    });
    // Only a missing header is swallowed, since the offset may be wrong and a repair may put it
    // right. A fault inside the object, or an error that concerns the host, goes on to the caller.
    if (error && (!header_missing || error.concerns_host()))
        error.rethrow();
    return parsed;
}

bool try_to_repair(kx_context *ctx, pdf_document *doc)
{
    // A repair can start in the middle of a load. It counts its depth from 0, and the outer count
    // comes back afterwards.
    const kx::ScopedValue fresh_start{doc->load_depth, 0};
    return !kx::contain_damage(ctx, [&] {
        pdf_repair_xref(ctx, doc);
        pdf_repair_obj_stms(ctx, doc);
    });
}

void load_from_file(kx_context *ctx, pdf_document *doc, int num, pdf_xref_entry &entry)
{
    Parsed parsed = doc->file ? parse_at(ctx, doc, entry.offset) : Parsed{};
    if (parsed.num == num) {
        // Decryption comes before the entry takes the object, so a failure here leaves nothing
        // half done in the cache.
        if (doc->crypt && doc->crypt->authenticated && is_stored_encrypted(ctx, doc, num, parsed.obj.get()))
            pdf_crypt_obj(ctx, doc->crypt, parsed.obj.get(), entry.num, entry.gen);
        pdf_set_obj_parent(ctx, parsed.obj.get(), num);
        entry.obj = parsed.obj.release();
        entry.stream_offset = parsed.stream_offset;
        return;
    }

    // Once a repair has been made, a wrong number does not ask for another. Say entry 5 leads to 7
    // 0 obj: at first this starts a repair, and if that fails, the entry is freed and the error
    // names both numbers. After an earlier repair the entry is freed without an error, and object
    // 5 reads as null.
    const bool can_repair = doc->file && !(parsed.num && doc->repaired_once);
    // After a successful repair the entry may be out of use, so it is left alone, and
    // pdf_cache_object looks the number up again.
    if (can_repair && try_to_repair(ctx, doc))
        return;
    if (!parsed.num)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot parse object (%d 0 R)", num);
    entry = {.type = PDF_XREF_FREE, .offset = -1, .stream_buffer = entry.stream_buffer};
    if (can_repair)
        kx_throw(ctx, KX_ERROR_GENERIC, "found object (%d 0 R) instead of (%d 0 R)", *parsed.num, num);
}

void load_from_object_stream(kx_context *ctx, pdf_document *doc, int num, const pdf_xref_entry &entry)
{
    // For an entry of this type, the offset holds the number of the object stream.
    const pdf_xref_entry *loaded = pdf_load_object_stream(ctx, doc, kx::saturate<int>(entry.offset), num);
    // Loading the stream may have led to a repair. This check comes before the errors below, which
    // would otherwise be raised for an entry that has been replaced.
    if (&entry != pdf_find_xref_entry(doc, num))
        return;
    if (!loaded)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot load object stream containing object (%d 0 R)", num);
    if (!loaded->obj)
        kx_throw(ctx, KX_ERROR_GENERIC, "object (%d 0 R) was not found in its object stream", num);
}

pdf_xref_entry &described_entry(kx_context *ctx, pdf_document *doc, int num)
{
    if (!pdf_find_xref_entry(doc, num) && doc->linearization)
        pdf_search_arriving_file(ctx, doc, num);
    if (pdf_find_xref_entry(doc, num) || num < doc->repaired_count)
        return *pdf_get_xref_entry(ctx, doc, num);
    // The separate error code lets a caller tell data that has yet to arrive from damage.
    if (doc->is_arriving())
        kx_throw(ctx, KX_ERROR_NOT_YET, "cannot find object in xref (%d 0 R) - not loaded yet?", num);
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot find object in xref (%d 0 R)", num);
}

/// Calls `visit(num, entry)` for each cached object that is as the file holds it.
void for_each_reloadable(pdf_document *doc, auto visit)
{
    for (const pdf_xref_section &section : std::span(doc->sections).subspan(doc->incremental_count)) {
        section.for_each_entry([&](int num, pdf_xref_entry &entry) {
            // A reload reads the file again, so dropping an object with a stream buffer, an edit
            // or a correction would lose that change.
            if (entry.obj && !entry.stream_buffer && !entry.edited && !entry.corrected)
                visit(num, entry);
        });
    }
}

void clear_cache(kx_context *ctx, pdf_document *doc, bool spare_marked)
{
    for_each_reloadable(doc, [=](int, pdf_xref_entry &entry) {
        // A count of 1 means that the cache is the only holder. If an object that others still
        // hold were dropped, the next load would make a second copy beside theirs.
        if (!(spare_marked && entry.marked) && pdf_obj_refs(ctx, entry.obj) == 1)
            kx::replace_ref(ctx, entry.obj, nullptr);
    });
}

} // namespace

pdf_xref_entry *pdf_cache_object(kx_context *ctx, pdf_document *doc, int num)
{
    if (!doc->has_object_number(num))
        kx_throw(ctx, KX_ERROR_GENERIC, "object out of range (%d 0 R); xref size %d", num, doc->xref_bound());

    pdf_xref_entry &entry = described_entry(ctx, doc, num);
    if (entry.obj)
        return &entry;
    // A free entry matches neither type and is returned with a null object.
    if (entry.type == PDF_XREF_INUSE)
        load_from_file(ctx, doc, num, entry);
    else if (entry.type == PDF_XREF_OBJSTM)
        load_from_object_stream(ctx, doc, num, entry);

    // A repair, of which there is only ever one, has set that entry aside for a new one.
    return &entry == pdf_find_xref_entry(doc, num) ? &entry : pdf_cache_object(ctx, doc, num);
}

pdf_obj *pdf_load_object(kx_context *ctx, pdf_document *doc, int num)
{
    // The caller gets a reference of its own and has to drop it, and errors are thrown. By
    // contrast, pdf_resolve_indirect lends out the cached object, which clearing the cache can
    // free, and turns damage into null.
    return pdf_keep_obj(ctx, pdf_cache_object(ctx, doc, num)->obj);
}

pdf_obj *pdf_resolve_indirect(kx_context *ctx, pdf_obj *obj)
{
    const auto *ref = pdf::as<pdf_obj_ref>(obj);
    if (!ref)
        return obj;
    pdf_document *doc = ref->doc;
    const int num = ref->num;
    if (!doc)
        return nullptr;
    if (num <= 0) {
        kx_warn(ctx, "invalid indirect reference (%d 0 R)", num);
        return nullptr;
    }

    const pdf_xref_entry *entry = pdf_find_xref_entry(doc, num);
    if (entry && entry->obj)
        return entry->obj;
    if (kx::contain_damage(
            ctx, [&] { entry = pdf_cache_object(ctx, doc, num); }, "cannot load object (%d 0 R) into cache", num))
        return nullptr;
    return entry->obj;
}

pdf_obj *pdf_resolve_indirect_chain(kx_context *ctx, pdf_obj *obj)
{
    for (int step = 0; pdf::as<pdf_obj_ref>(obj); ++step) {
        // Nine resolutions are allowed. If 1 0 R and 2 0 R lead to each other, steps 0 to 8
        // resolve, and step 9 gives up.
        if (step == most_indirections) {
            kx_warn(ctx, "too many indirections (possible indirection cycle involving %d 0 R)", pdf_to_num(ctx, obj));
            return nullptr;
        }
        obj = pdf_resolve_indirect(ctx, obj);
    }
    return obj;
}

void pdf_mark_xref(kx_context *, pdf_document *doc)
{
    // Marks add up over calls: an entry marked earlier stays marked even if its object has since
    // left the cache.
    for (const pdf_xref_section &section : doc->sections)
        section.for_each_entry([](int, pdf_xref_entry &entry) { entry.marked |= entry.obj != nullptr; });
}

void pdf_clear_xref(kx_context *ctx, pdf_document *doc)
{
    clear_cache(ctx, doc, false);
}

void pdf_clear_xref_to_mark(kx_context *ctx, pdf_document *doc)
{
    clear_cache(ctx, doc, true);
}

void pdf::forget_encrypted_objects(kx_context *ctx, pdf_document *doc)
{
    pdf_drop_kids_index(ctx, doc);
    for_each_reloadable(doc, [=](int num, pdf_xref_entry &entry) {
        if (is_stored_encrypted(ctx, doc, num, entry.obj)) {
            // Unlike clear_cache, this also forgets objects that are in use. The document keeps
            // them as orphans so that borrowed pointers stay valid, and that reference has to be
            // taken before the cache gives up its own.
            pdf_add_orphan(ctx, doc, pdf_keep_obj(ctx, entry.obj));
            kx::replace_ref(ctx, entry.obj, nullptr);
        }
    });
}
