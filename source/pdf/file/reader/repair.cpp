// Rebuilding the cross-reference of a damaged file from a scan.
#include "kelvo/pdf/stream.h"
#include "pdf/file/page/kids_index.h"
#include "pdf/file/reader/scan.h"
#include "pdf/file/syntax/lexer.h"
#include "pdf/file/xref/cache.h"
#include "runtime/error.h"

using pdf::Obj;

namespace {

// Size, plus the four entries that make_trailer may carry over: Root, Info, Encrypt and ID.
constexpr int trailer_capacity = 5;

/// Gives the document one empty section, and keeps the old ones: callers may have borrowed their objects. Puts them
/// back unless the repair succeeds.
class pdf_xref_reset_for_repair : kx::Pinned {
public:
    pdf_xref_reset_for_repair(kx_context *ctx, pdf_document *doc)
        : ctx_{ctx}, doc_{doc}, incremental_count_{doc->incremental_count}
    {
        kx::Vector<pdf_xref_section> fresh{ctx};
        fresh.push({.trailer = pdf_trailer(ctx, doc)});
        // The fresh section and the saved ones both hold this trailer, so each needs a reference
        // of its own. It stays in use until make_trailer replaces it, which lets
        // choose_trailer_value compare the old values with the scanned ones.
        pdf_keep_obj(ctx, fresh[0].trailer);

        pdf_drop_kids_index(ctx, doc);
        // From saved_sections, adopt_cached_object and carry_over_edits read the old entries, and
        // the destructor takes them back if a step throws.
        doc->saved_sections = std::exchange(doc->sections, fresh.detach());
        doc->incremental_count = doc->base_section = 0;
        doc->no_new_increments = false;
        pdf_xref_build_index(doc);
    }

    ~pdf_xref_reset_for_repair()
    {
        if (succeeded_)
            return;
        pdf_xref_free_sections(ctx_, doc_->sections);
        doc_->sections = std::exchange(doc_->saved_sections, {});
        doc_->incremental_count = incremental_count_;
        doc_->repaired_count = 0;
    }

    // Has to be the last step of a repair: an exception from any step before it then undoes the
    // reset.
    void succeed() { succeeded_ = true; }

private:
    kx_context *ctx_;
    pdf_document *doc_;
    int incremental_count_;
    bool succeeded_ = false;
};

/// Gives a new entry the object that was cached for the same definition, since callers may hold it and edit it yet.
void adopt_cached_object(kx_context *ctx, pdf_document *doc, int num, pdf_xref_entry &entry)
{
    constexpr int64_t line_end_slack = 4; // A table may point to the white space before an object.
    for (const pdf_xref_section &section : doc->saved_sections) {
        const pdf_xref_entry *old = section.find(num);
        if (!old)
            continue;
        // With a slack of 4, an old offset of 1000 matches an object scanned at 1000 to 1004, but
        // not one at 999 or 1005. For a member of an object stream, the offset is the number of
        // that stream, so it has to match exactly.
        const int64_t slack = entry.type == PDF_XREF_INUSE ? line_end_slack : 0;
        if (old->obj && old->type == entry.type && old->offset <= entry.offset && old->offset >= entry.offset - slack) {
            // Both entries hold the object from here on, hence the extra reference. The entry must
            // arrive without an object, because its pointer is overwritten and not dropped.
            entry.obj = pdf_keep_obj(ctx, old->obj);
            entry.stream_offset = old->stream_offset;
        }
        // The newest section that describes the number decides, even when it does not match. An
        // older one describes a definition that has been superseded.
        return;
    }
}

void enter_definitions(kx_context *ctx, pdf_document *doc, const pdf::FileScan &scan)
{
    // Definitions come in file order, so the last one of a number wins: with object 7 at 500 and
    // again at 9000, the entry ends up at 9000. Cached objects are adopted only after this loop,
    // since an object given to the entry for 500 would lose its reference when the entry is
    // overwritten.
    for (const pdf::Definition &definition : scan.definitions)
        *pdf_get_populating_xref_entry(ctx, doc, definition.num) = definition.entry();
    // The upper bound for rebuild_free_list, so it is set once the definitions are in and before
    // that runs.
    doc->repaired_count = doc->sections[0].object_count;
    doc->sections[0].for_each_entry([=](int num, pdf_xref_entry &entry) { adopt_cached_object(ctx, doc, num, entry); });
}

void carry_over_entry(kx_context *ctx, pdf_document *doc, int num, const pdf_xref_entry &old)
{
    pdf_xref_entry &entry = *pdf_get_populating_xref_entry(ctx, doc, num);
    // The entry may hold what adopt_cached_object gave it, perhaps the same object as `old`. That
    // object outlives the drop, because `old` has its own reference.
    pdf_drop_obj(ctx, entry.obj);
    kx_drop_buffer(ctx, entry.stream_buffer);
    // For a member of an object stream, offset is the number of the stream and gen the index in
    // it. An edited member stands on its own from now on, so neither may be copied, and both start
    // at 0. Other entries are copied whole, and the two lines below give the copied pointers their
    // own references.
    entry = old.type == PDF_XREF_OBJSTM ? pdf_xref_entry{.type = PDF_XREF_INUSE, .edited = true, .num = num} : old;
    entry.obj = pdf_keep_obj(ctx, old.obj);
    entry.stream_buffer = kx_keep_buffer(ctx, old.stream_buffer);
}

/// Copies what exists only in memory over what the scan found, from the oldest section to the newest.
void carry_over_edits(kx_context *ctx, pdf_document *doc)
{
    // Section 0 is the newest, so the loop runs backwards: an edit of object 7 in section 0
    // replaces one from section 2.
    for (int i = doc->saved_sections.count() - 1; i >= 0; --i) {
        const pdf_xref_section &section = doc->saved_sections[i];
        section.for_each_entry([=](int num, const pdf_xref_entry &old) {
            if (old.edited)
                carry_over_entry(ctx, doc, num, old);
        });
        for (const pdf_unsaved_signature &signature : section.unsaved_signatures)
            pdf_xref_store_unsaved_signature(ctx, doc, signature.field, signature.signer);
    }
}

void correct_length(kx_context *ctx, pdf_document *doc, const pdf::Definition &definition)
{
    pdf_xref_entry &entry = *pdf_find_xref_entry(doc, definition.num);
    // A length of -1 means that the object's own Length led to the keyword. A different offset
    // means that a later definition of the number won, so the length measured for the one at 500
    // is not written into the one at 9000. An edited object keeps what was set in memory.
    if (definition.stream_length < 0 || entry.offset != definition.offset || entry.edited)
        return;
    const auto correct = [&] {
        const Obj dict{ctx, pdf_load_object(ctx, doc, definition.num)};
        pdf_obj *old_length = nullptr;
        pdf_dict_get_put_drop(ctx, dict.get(), PDF_NAME(Length), pdf_new_int(ctx, definition.stream_length),
                              &old_length);
        // The flag was false on the way in, so this undoes what the put may have set. Left true,
        // it would make choose_trailer_value take an object with a corrected length for one made
        // in memory.
        entry.edited = false;
        entry.corrected = true;
        // Callers may have borrowed the old value, so it goes to the orphans instead of being
        // dropped.
        pdf_add_orphan(ctx, doc, old_length);
    };
    kx::contain_damage(ctx, correct, "ignoring broken object (%d 0 R)", definition.num);
}

/// Links the free numbers. Long runs of them have no storage; they are left out, and get entries when looked up.
void rebuild_free_list(kx_context *ctx, pdf_document *doc)
{
    *pdf_get_populating_xref_entry(ctx, doc, 0) = {.type = PDF_XREF_FREE, .gen = pdf::last_generation};
    const pdf_xref_section &section = doc->sections[0];
    pdf_xref_entry *previous = nullptr;
    for (const auto [first, entries] : section.subsections) {
        // Subsections have a fixed length, so the last may reach past repaired_count; numbers from
        // there on are not linked.
        for (int num = first; num < std::min(first + pdf_xref_subsection::length, doc->repaired_count); ++num) {
            pdf_xref_entry *entry = pdf_get_xref_entry(ctx, doc, num);
            if (entry->type != PDF_XREF_FREE)
                continue;
            // In a free entry, offset is the number of the next free one. If 0, 3 and 7 are free,
            // entry 0 gets 3, entry 3 gets 7, and entry 7 keeps this 0, which leads back to the
            // head.
            entry->offset = 0;
            if (previous)
                previous->offset = num;
            previous = entry;
        }
    }
}

// Prefers the last candidate that is a dictionary, as later trailers belong to later updates. The
// first is not tested, being the fallback: of three, 2 and 1 are tested, and otherwise 0 is
// returned whatever it is. The result is borrowed from `roots`.
pdf_obj *choose_root(kx_context *ctx, const kx::Vector<Obj> &roots)
{
    for (int i = roots.count() - 1; i > 0; --i) {
        if (pdf_is_dict(ctx, roots[i].get()))
            return roots[i].get();
    }
    return roots.empty() ? nullptr : roots[0].get();
}

/// What the scan found, unless the trailer in use has something that the scan missed or that was made in memory.
pdf_obj *choose_trailer_value(kx_context *ctx, pdf_document *doc, pdf_obj *key, pdf_obj *scanned)
{
    pdf_obj *current = pdf_dict_get(ctx, pdf_trailer(ctx, doc), key);
    const pdf_xref_entry *target = pdf_find_xref_entry(doc, pdf_to_num(ctx, current));
    // A reference counts as made in memory if its target was edited, and a direct value does if it
    // exists at all. So Info 12 0 R gives way to a scanned Info unless object 12 was edited, while
    // an ID array written directly in the current trailer stays.
    const bool is_from_memory = pdf_is_indirect(ctx, current) ? target && target->edited : current != nullptr;
    return !scanned || is_from_memory ? current : scanned;
}

void make_trailer(kx_context *ctx, pdf_document *doc, const pdf::FileScan &scan)
{
    const Obj trailer{ctx, pdf_new_dict(ctx, doc, trailer_capacity)};
    // Counted after the edits were carried over, so that numbers which exist only in memory are
    // covered.
    pdf_dict_put_int(ctx, trailer.get(), PDF_NAME(Size), doc->sections[0].object_count);
    const pdf_dict_entry scanned_entries[] = {{PDF_NAME(Root), choose_root(ctx, scan.roots)},
                                              {PDF_NAME(Info), scan.info.get()},
                                              {PDF_NAME(Encrypt), scan.encrypt.get()},
                                              {PDF_NAME(ID), scan.id.get()}};
    for (const auto [key, scanned] : scanned_entries) {
        if (pdf_obj *value = choose_trailer_value(ctx, doc, key, scanned))
            pdf_dict_put(ctx, trailer.get(), key, value);
    }
    // Comes last, because choose_trailer_value reads the trailer that this replaces.
    pdf_set_populating_xref_trailer(ctx, doc, trailer.get());
}

pdf::FileScan scan_once(kx_context *ctx, pdf_document *doc)
{
    kx_warn(ctx, "repairing PDF document");
    if (doc->repaired_once)
        kx_throw(ctx, KX_ERROR_GENERIC, "Repair failed already - not trying again");
    if (!doc->file)
        kx_throw(ctx, KX_ERROR_GENERIC, "no objects found");

    std::optional<pdf::FileScan> scan;
    const auto error = kx::attempt(ctx, [&] { scan = pdf::scan_file(ctx, doc); });
    // Set before the error is passed on, so that a failed scan is not repeated. One that only ran
    // out of data still arriving may be tried again.
    doc->repaired_once = error.code() != KX_ERROR_NOT_YET;
    if (error)
        error.rethrow();
    if (scan->definitions.empty())
        kx_throw(ctx, KX_ERROR_GENERIC, "no objects found");
    return std::move(*scan);
}

/// Where in the file the definition that an entry describes is; a member of an object stream counts as at its stream.
int64_t position_in_file(pdf_document *doc, const pdf_xref_entry *entry)
{
    if (entry && entry->type == PDF_XREF_OBJSTM)
        entry = pdf_find_xref_entry(doc, kx::saturate<int>(entry->offset));
    // A member whose stream 20 is at 5000 gives 5000. If the stream is missing, free or itself a
    // member, the result is -1, which sorts before any real offset and makes check_members throw.
    return entry && entry->type == PDF_XREF_INUSE ? entry->offset : -1;
}

void enter_member(kx_context *ctx, pdf_document *doc, int stream_num, int num, int index)
{
    pdf_xref_entry &entry = *pdf_get_populating_xref_entry(ctx, doc, num);
    // The definition further on in the file wins. If object 9 stands alone at 8000, a member 9 of
    // a stream at 5000 is passed over, and one of a stream at 9000 replaces it. When one stream
    // lists a number twice, the positions are equal and the first stays.
    if (entry.edited || position_in_file(doc, &entry) >= position_in_file(doc, pdf_find_xref_entry(doc, stream_num)))
        return;
    // Taking the object out keeps it for callers that borrowed it, and leaves the entry empty as
    // adopt_cached_object needs it.
    pdf_add_orphan(ctx, doc, std::exchange(entry.obj, nullptr));
    entry = {.type = PDF_XREF_OBJSTM, .gen = static_cast<unsigned short>(index), .num = num, .offset = stream_num};
    adopt_cached_object(ctx, doc, num, entry);
}

void pdf_repair_object_stream(kx_context *ctx, pdf_document *doc, int stream_num)
{
    const Obj dict{ctx, pdf_load_object(ctx, doc, stream_num)};
    if (!pdf::has_name(ctx, dict.get(), PDF_NAME(Type), PDF_NAME(ObjStm)))
        return;
    const int count = pdf_dict_get_int(ctx, dict.get(), PDF_NAME(N));
    const kx::Ref header{ctx, pdf_open_stream_number(ctx, doc, stream_num)};
    pdf::LexBuffer buf{ctx};
    for (int index = 0; index < count; ++index) {
        const int num = pdf::read_member(ctx, header.get(), &buf, stream_num).num;
        // A member may lie past every object that the scan found, as a page tree packed last often does.
        if (num > 0 && num <= PDF_XREF_NUM_LIMIT && num != stream_num)
            enter_member(ctx, doc, stream_num, num, index);
        else
            kx_warn(ctx, "ignoring object with invalid object number (%d %d R)", num, index);
    }
}

// A member can be reached only through its stream, so one without a usable stream fails the whole
// step. Unlike damage within one object stream, this error is not contained.
void check_members(kx_context *ctx, pdf_document *doc)
{
    doc->sections.back().for_each_entry([=](int num, const pdf_xref_entry &entry) {
        if (entry.type == PDF_XREF_OBJSTM && position_in_file(doc, &entry) < 0)
            kx_throw(ctx, KX_ERROR_GENERIC, "invalid reference to non-object-stream: %ld (%d 0 R)", entry.offset, num);
    });
}

} // namespace

void pdf_repair_xref(kx_context *ctx, pdf_document *doc)
{
    // Scanning comes before the reset, so a scan that throws leaves the sections untouched.
    const pdf::FileScan scan = scan_once(ctx, doc);
    // The scan may have stopped early at a broken object, so its last position can extend file_end
    // but not reduce it.
    doc->file_end = std::max(doc->file_end, kx_tell(ctx, doc->file));
    doc->read_position = doc->stream_length;
    doc->dirty = doc->edits_frozen = true;

    pdf_xref_reset_for_repair reset{ctx, doc};
    enter_definitions(ctx, doc, scan);
    carry_over_edits(ctx, doc);
    // The links depend on which entries are free, so they are made after the definitions and the
    // edits have settled that.
    rebuild_free_list(ctx, doc);

    // Encrypted data has to be measured exactly, and a measured length includes the line end before the keyword.
    if (!scan.encrypt && !doc->crypt) {
        for (const pdf::Definition &definition : scan.definitions)
            correct_length(ctx, doc, definition);
    }
    make_trailer(ctx, doc, scan);
    doc->startxref = 0;
    reset.succeed();
}

// Adds the members of object streams to the entries, which the scan cannot see because it finds
// only objects that stand on their own. It needs the entries of the streams to be in place.
void pdf_repair_obj_stms(kx_context *ctx, pdf_document *doc)
{
    for (const int num : pdf_xref_described_numbers(ctx, doc)) {
        // Looked up anew for each number, since a stream handled earlier may have replaced this
        // entry with one of its members.
        const pdf_xref_entry *entry = pdf_find_xref_entry(doc, num);
        if (!entry || entry->stream_offset == 0)
            continue;
        kx::contain_damage(
            ctx, [&] { pdf_repair_object_stream(ctx, doc, num); }, "ignoring broken object stream (%d 0 R)", num);
    }
    pdf_drop_kids_index(ctx, doc);
    check_members(ctx, doc);
    pdf_obj *trailer = pdf_trailer(ctx, doc);
    // Members may have higher numbers than the objects that make_trailer counted. If Size is 40
    // and the bound is now 58, Size becomes 58; a larger Size stays.
    if (pdf_is_dict(ctx, trailer) && pdf_dict_get_int(ctx, trailer, PDF_NAME(Size)) < doc->xref_bound())
        pdf_dict_put_int(ctx, trailer, PDF_NAME(Size), doc->xref_bound());
}
