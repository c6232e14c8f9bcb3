// The life of an object, its kind, its value and its flags.
#include "pdf/file/objects.h"

#include <cmath>

using pdf::as, pdf::is_constant, pdf::resolve, pdf::resolve_as;

namespace {

/// A record with one reference and `extra` bytes of room after it.
template <class Record>
Record *new_record(kx_context *ctx, size_t extra = 0)
{
    // The fields of the record are initialized, but the extra bytes are not, so the caller has to
    // fill them.
    auto *record = new (kx_malloc(ctx, kx::size_sum(ctx, sizeof(Record), extra))) Record{};
    record->refs = 1;
    record->kind = Record::tag;
    return record;
}

template <class Record>
Record *new_text_record(kx_context *ctx, std::string_view text)
{
    // One byte more for a terminating null that the length leaves out: "abc" has length 3 and
    // takes 4 bytes.
    auto *record = new_record<Record>(ctx, kx::size_sum(ctx, text.size(), 1));
    record->length = text.size();
    kx::copy_bytes(record->bytes(), text.data(), text.size());
    record->bytes()[text.size()] = '\0';
    return record;
}

template <class Record, class Element>
pdf_obj *new_container(kx_context *ctx, pdf_document *doc, kx::Array<Element> Record::*elements, int capacity)
{
    auto *record = new_record<Record>(ctx);
    // Owned from here on, so that the record is freed if reserving room throws.
    pdf::Obj container{ctx, record};
    // A plain pointer without a reference to the document, which therefore has to outlive its use
    // through the container.
    record->doc = doc;
    (record->*elements).reserve(ctx, std::max(capacity, 0));
    return container.release();
}

// Contents go before the record that lists them, and nested containers are freed through
// pdf_drop_obj in turn. A reference holds only numbers, so dropping one does not touch its target,
// and objects that refer to each other in a circle keep nothing alive.
void free_record(kx_context *ctx, pdf_obj *obj)
{
    if (auto *array = as<pdf_obj_array>(obj)) {
        for (pdf_obj *item : array->items)
            pdf_drop_obj(ctx, item);
        array->items.release(ctx);
    } else if (auto *dict = as<pdf_obj_dict>(obj)) {
        for (const auto [key, value] : dict->entries) {
            pdf_drop_obj(ctx, key);
            pdf_drop_obj(ctx, value);
        }
        dict->entries.release(ctx);
    } else if (auto *string = as<pdf_obj_string>(obj)) {
        kx_free(ctx, string->utf8);
    }
    kx_free(ctx, obj);
}

template <class Integer>
Integer to_integer(kx_context *ctx, pdf_obj *obj)
{
    obj = resolve(ctx, obj);
    if (auto *integer = as<pdf_obj_int>(obj))
        return static_cast<Integer>(integer->value);
    // Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. A value
    // beyond the range of the type gives its nearest limit.
    if (auto *real = as<pdf_obj_real>(obj))
        return kx::saturate<Integer>(std::floor(double{real->value} + 0.5));
    return 0;
}

// Constants have no record to hold flags. They read as unflagged here, and set_flag leaves them
// alone.
bool has_flag(const pdf_obj *obj, int flag)
{
    return !is_constant(obj) && (obj->flags & flag) != 0;
}

void set_flag(pdf_obj *obj, int flag, bool on)
{
    if (!is_constant(obj))
        obj->flags = static_cast<uint8_t>(on ? obj->flags | flag : obj->flags & ~flag);
}

// Every slot has its own pair of bits: slot 0 uses the flag as it is, slot 1 moves it up by 2 bits
// and slot 2 by 4. The result must fit the 8 bits in which the flags are stored.
int memo_flag(pdf_obj_flag flag, pdf_memo_slot slot)
{
    return flag << 2 * slot;
}

} // namespace

pdf::Obj pdf::new_name(kx_context *ctx, std::string_view text)
{
    // A built-in text must never get a record here, because Key and pdf_name_eq compare built-in
    // names by pointer alone.
    pdf_obj *built_in = find_built_in_name(text);
    return {ctx, built_in ? built_in : new_text_record<pdf_obj_name>(ctx, text)};
}

pdf::Obj pdf::new_string(kx_context *ctx, std::string_view bytes)
{
    return {ctx, new_text_record<pdf_obj_string>(ctx, bytes)};
}

pdf_obj *pdf_new_int(kx_context *ctx, int64_t value)
{
    auto *integer = new_record<pdf_obj_int>(ctx);
    integer->value = value;
    return integer;
}

pdf_obj *pdf_new_real(kx_context *ctx, float value)
{
    auto *real = new_record<pdf_obj_real>(ctx);
    real->value = value;
    return real;
}

pdf_obj *pdf_new_string(kx_context *ctx, const char *bytes, size_t length)
{
    return pdf::new_string(ctx, {bytes, length}).release();
}

pdf_obj *pdf_new_name(kx_context *ctx, const char *text)
{
    return pdf::new_name(ctx, text).release();
}

// Nothing is looked up, so the object with this number need not exist yet. The document is not
// kept.
pdf_obj *pdf_new_indirect(kx_context *ctx, pdf_document *doc, int num, int gen)
{
    auto *ref = new_record<pdf_obj_ref>(ctx);
    ref->doc = doc;
    ref->num = num;
    ref->gen = gen;
    return ref;
}

pdf_obj *pdf_new_array(kx_context *ctx, pdf_document *doc, int capacity)
{
    return new_container(ctx, doc, &pdf_obj_array::items, capacity);
}

pdf_obj *pdf_new_dict(kx_context *ctx, pdf_document *doc, int capacity)
{
    return new_container(ctx, doc, &pdf_obj_dict::entries, capacity);
}

pdf_obj *pdf_keep_obj(kx_context *ctx, pdf_obj *obj)
{
    // A constant is a small number in the form of a pointer, so there is no count behind it to
    // change.
    return is_constant(obj) ? obj : kx::keep_counted(ctx, obj);
}

void pdf_drop_obj(kx_context *ctx, pdf_obj *obj)
{
    if (!is_constant(obj) && kx::drop_counted(ctx, obj))
        free_record(ctx, obj);
}

int pdf_obj_refs(kx_context *ctx, pdf_obj *obj)
{
    // Constants are not counted and report 0, which no living record does.
    return is_constant(obj) ? 0 : kx::read_count(ctx, obj->refs);
}

int pdf_is_null(kx_context *ctx, pdf_obj *obj)
{
    return resolve(ctx, obj) == PDF_OBJ_NULL;
}

int pdf_is_bool(kx_context *ctx, pdf_obj *obj)
{
    obj = resolve(ctx, obj);
    return obj == PDF_OBJ_TRUE || obj == PDF_OBJ_FALSE;
}

int pdf_is_int(kx_context *ctx, pdf_obj *obj)
{
    return resolve_as<pdf_obj_int>(ctx, obj) != nullptr;
}

int pdf_is_real(kx_context *ctx, pdf_obj *obj)
{
    return resolve_as<pdf_obj_real>(ctx, obj) != nullptr;
}

int pdf_is_number(kx_context *ctx, pdf_obj *obj)
{
    obj = resolve(ctx, obj);
    return as<pdf_obj_int>(obj) || as<pdf_obj_real>(obj);
}

int pdf_is_string(kx_context *ctx, pdf_obj *obj)
{
    return resolve_as<pdf_obj_string>(ctx, obj) != nullptr;
}

int pdf_is_name(kx_context *ctx, pdf_obj *obj)
{
    return pdf::is_direct_name(resolve(ctx, obj));
}

int pdf_is_array(kx_context *ctx, pdf_obj *obj)
{
    return resolve_as<pdf_obj_array>(ctx, obj) != nullptr;
}

int pdf_is_dict(kx_context *ctx, pdf_obj *obj)
{
    return resolve_as<pdf_obj_dict>(ctx, obj) != nullptr;
}

// Looks at the object itself, unlike the tests above, as resolving it would remove the very
// reference asked about.
int pdf_is_indirect(kx_context *, pdf_obj *obj)
{
    return as<pdf_obj_ref>(obj) != nullptr;
}

const char *pdf_obj_kind_name(kx_context *, pdf_obj *obj)
{
    // Built-in names are constants as well, so they come first; the next test would call them
    // booleans.
    if (pdf::is_built_in_name(obj))
        return "name";
    if (is_constant(obj))
        return obj == PDF_OBJ_NULL ? "null" : "boolean";
    // The object is not resolved, so a reference is reported as one. Callers that want the kind of
    // its target resolve it first.
    switch (obj->kind) {
    case PDF_KIND_INT:
        return "integer";
    case PDF_KIND_REAL:
        return "real";
    case PDF_KIND_STRING:
        return "string";
    case PDF_KIND_NAME:
        return "name";
    case PDF_KIND_REF:
        return "reference";
    case PDF_KIND_ARRAY:
        return "array";
    case PDF_KIND_DICT:
        return "dictionary";
    }
    return "<unknown>";
}

int pdf_to_bool(kx_context *ctx, pdf_obj *obj)
{
    return resolve(ctx, obj) == PDF_OBJ_TRUE;
}

int pdf_to_int(kx_context *ctx, pdf_obj *obj)
{
    return to_integer<int>(ctx, obj);
}

int64_t pdf_to_int64(kx_context *ctx, pdf_obj *obj)
{
    return to_integer<int64_t>(ctx, obj);
}

float pdf_to_real(kx_context *ctx, pdf_obj *obj)
{
    obj = resolve(ctx, obj);
    if (auto *real = as<pdf_obj_real>(obj))
        return real->value;
    // A float holds 24 significant bits, so large integers are rounded: 16777217 becomes 16777216.
    // Anything that is not a number gives 0.
    auto *integer = as<pdf_obj_int>(obj);
    return integer ? static_cast<float>(integer->value) : 0;
}

const char *pdf_to_name(kx_context *ctx, pdf_obj *obj)
{
    return pdf::name_of(ctx, obj).data();
}

const char *pdf_to_str_buf(kx_context *ctx, pdf_obj *obj)
{
    // The bytes may include zeros, so the length has to come from pdf_to_str_len and not from a
    // search for the end.
    return pdf::string_of(ctx, obj).data();
}

size_t pdf_to_str_len(kx_context *ctx, pdf_obj *obj)
{
    return pdf::string_of(ctx, obj).size();
}

const char *pdf_to_string(kx_context *ctx, pdf_obj *obj, size_t *length)
{
    const std::string_view bytes = pdf::string_of(ctx, obj);
    if (length)
        *length = bytes.size();
    return bytes.data();
}

int pdf_to_num(kx_context *, pdf_obj *obj)
{
    // Read from the reference itself without resolving it. The 0 for other objects is unambiguous,
    // as object number 0 is never in use.
    auto *ref = as<pdf_obj_ref>(obj);
    return ref ? ref->num : 0;
}

int pdf_to_gen(kx_context *, pdf_obj *obj)
{
    auto *ref = as<pdf_obj_ref>(obj);
    return ref ? ref->gen : 0;
}

pdf_document *pdf_get_indirect_document(kx_context *, pdf_obj *obj)
{
    auto *ref = as<pdf_obj_ref>(obj);
    return ref ? ref->doc : nullptr;
}

pdf_document *pdf_get_bound_document(kx_context *ctx, pdf_obj *obj)
{
    // Containers and references each store their document. All other objects have none, and
    // callers take null to mean that the object fits anywhere.
    auto *container = pdf::as_container(obj);
    return container ? container->doc : pdf_get_indirect_document(ctx, obj);
}

int pdf_obj_parent_num(kx_context *ctx, pdf_obj *obj)
{
    auto *container = pdf::as_container(obj);
    // For a reference this is the number of its target, as a reference does not record which
    // object it lies in.
    return container ? container->parent_num : pdf_to_num(ctx, obj);
}

void pdf_set_obj_parent(kx_context *ctx, pdf_obj *obj, int num)
{
    if (auto *container = pdf::as_container(obj)) {
        container->parent_num = num;
        // Goes down through directly nested containers and stops at references, whose targets are
        // objects with numbers of their own.
        pdf::for_each_child(obj, [=](pdf_obj *child) { pdf_set_obj_parent(ctx, child, num); });
    }
}

void pdf_set_int(kx_context *, pdf_obj *obj, int64_t value)
{
    // Changes the record in place for everyone who shares it, and notes no edit. A reference to an
    // integer is not followed.
    if (auto *integer = as<pdf_obj_int>(obj))
        integer->value = value;
}

void pdf_set_str_len(kx_context *ctx, pdf_obj *obj, size_t length)
{
    auto *string = resolve_as<pdf_obj_string>(ctx, obj);
    // A string can only become shorter, because its memory was sized when it was made: "hello" cut
    // to 2 is "he", while a length of 6 changes nothing.
    if (!string || length > string->length)
        return;
    string->length = length;
    string->bytes()[length] = '\0';
    // The UTF-8 form belongs to the longer text. Leaving null in its place also keeps free_record
    // from freeing it twice.
    kx_free(ctx, std::exchange(string->utf8, nullptr));
}

int pdf_obj_marked(kx_context *ctx, pdf_obj *obj)
{
    return has_flag(resolve(ctx, obj), PDF_OBJ_MARKED);
}

int pdf_mark_obj(kx_context *ctx, pdf_obj *obj)
{
    obj = resolve(ctx, obj);
    // Read before the mark is set, so the answer tells a walk whether it has been here already.
    // Whoever gets 0 for a record has set the mark and has to remove it with pdf_unmark_obj.
    const bool was_marked = has_flag(obj, PDF_OBJ_MARKED);
    set_flag(obj, PDF_OBJ_MARKED, true);
    return was_marked;
}

void pdf_unmark_obj(kx_context *ctx, pdf_obj *obj)
{
    set_flag(resolve(ctx, obj), PDF_OBJ_MARKED, false);
}

int pdf_obj_is_dirty(kx_context *ctx, pdf_obj *obj)
{
    return has_flag(resolve(ctx, obj), PDF_OBJ_DIRTY);
}

void pdf_dirty_obj(kx_context *ctx, pdf_obj *obj)
{
    set_flag(resolve(ctx, obj), PDF_OBJ_DIRTY, true);
}

void pdf_clean_obj(kx_context *ctx, pdf_obj *obj)
{
    set_flag(resolve(ctx, obj), PDF_OBJ_DIRTY, false);
}

void pdf_set_obj_memo(kx_context *, pdf_obj *obj, pdf_memo_slot slot, int value)
{
    // Two bits are needed to tell a remembered 0 from nothing remembered. Any value other than 0
    // is stored as 1, and the memo belongs to the object passed in, not to the target of a
    // reference.
    set_flag(obj, memo_flag(PDF_OBJ_MEMO_KNOWN, slot), true);
    set_flag(obj, memo_flag(PDF_OBJ_MEMO_VALUE, slot), value != 0);
}

int pdf_obj_memo(kx_context *, pdf_obj *obj, pdf_memo_slot slot, int *value)
{
    // `value` is left untouched when nothing is remembered, so it may be read only after an answer
    // of 1.
    if (!has_flag(obj, memo_flag(PDF_OBJ_MEMO_KNOWN, slot)))
        return 0;
    *value = has_flag(obj, memo_flag(PDF_OBJ_MEMO_VALUE, slot));
    return 1;
}
