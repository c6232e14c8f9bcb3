// PDF objects as keys of the store.
#include "pdf/content/resources/store.h"

#include "kelvo/crypt.h"
#include "kelvo/format.h"
#include "kelvo/pdf/print.h"
#include "pdf/file/objects.h"
#include "runtime/store.h"
#include "support/bytes.h"

#include <array>

using pdf::as;

namespace {

/// Sums up a direct object, so that two have the same digest when they are equal and of the same document.
/// Files hold inline functions and colour spaces by the thousand, too many to compare one by one.
class ValueDigest {
public:
    ValueDigest() { kx_md5_init(&md5_); }

    void add_object(pdf_obj *obj)
    {
        // Constants are told apart by their pointer, so the pointer itself is summed up. They must
        // be caught before the switch reads `kind` from the object.
        if (pdf::is_constant(obj))
            return add('c', obj);
        switch (obj->kind) {
        case PDF_KIND_INT:
            return add(obj->kind, as<pdf_obj_int>(obj)->value);
        case PDF_KIND_REAL:
            return add(obj->kind, as<pdf_obj_real>(obj)->value);
        case PDF_KIND_STRING:
            return add_text(obj->kind, as<pdf_obj_string>(obj)->text());
        case PDF_KIND_NAME:
            return add_text(obj->kind, as<pdf_obj_name>(obj)->text());
        case PDF_KIND_REF:
            // A reference counts by its target's document and number and is not followed, so
            // objects that refer back to themselves through references cannot cause endless
            // recursion.
            return add(obj->kind, as<pdf_obj_ref>(obj)->doc, as<pdf_obj_ref>(obj)->num);
        case PDF_KIND_ARRAY:
            return add_array(*as<pdf_obj_array>(obj));
        case PDF_KIND_DICT:
            return add_dict(*as<pdf_obj_dict>(obj));
        }
    }

    // Ends the sum, so nothing may be added afterwards.
    std::array<unsigned char, 16> finish()
    {
        std::array<unsigned char, 16> digest;
        kx_md5_final(&md5_, digest.data());
        return digest;
    }

private:
    void add_bytes(kx::Bytes bytes) { kx_md5_update(&md5_, bytes.data(), bytes.size()); }

    // Sums up the bytes of each field separately, so no padding between fields gets in. The fields
    // themselves must have none either.
    template <class... Fields>
    void add(Fields... fields)
    {
        (add_bytes(kx::as_bytes(&fields, sizeof(Fields))), ...);
    }

    void add_text(pdf_obj_kind kind, std::string_view text)
    {
        // The length marks where the text ends. Without it the strings "ab" and "c" in a row would
        // give the same bytes for their text as "a" and "bc".
        add(kind, text.size());
        add_bytes(kx::as_bytes(text));
    }

    void add_array(const pdf_obj_array &array)
    {
        // The count marks where an array ends. Without it [[1] 2] and [[1 2]] would add the same
        // sequence of fields.
        add(array.kind, array.doc, array.items.count());
        for (pdf_obj *item : array.items)
            add_object(item);
    }

    void add_dict(const pdf_obj_dict &dict)
    {
        add(dict.kind, dict.doc, dict.entries.count());
        for (const auto [key, value] : dict.entries) {
            add_object(key);
            add_object(value);
        }
    }

    kx_md5 md5_;
};

// A reference is hashed by document and number, without looking at its target. A direct array or
// dictionary is hashed by its contents, so equal ones made separately can find the same entry, and
// changing one while it is a key would change its hash. Other objects get no hash and return 0.
int pdf_make_obj_hash_key(kx_context *, kx_store_hash *hash, void *key)
{
    auto *obj = static_cast<pdf_obj *>(key);
    if (const auto *ref = as<pdf_obj_ref>(obj))
        return kx::fill_store_hash(hash, ref->kind, ref->doc, ref->num);
    if (!pdf::as_container(obj))
        return 0;
    ValueDigest digest;
    digest.add_object(obj);
    return kx::fill_store_hash(hash, obj->kind, digest.finish());
}

// Gives the store a reference of its own to the key, which drop_key gives back.
void *pdf_keep_obj_key(kx_context *ctx, void *key)
{
    return pdf_keep_obj(ctx, static_cast<pdf_obj *>(key));
}

int pdf_compare_obj_keys(kx_context *ctx, void *a, void *b)
{
    return pdf_objcmp(ctx, static_cast<pdf_obj *>(a), static_cast<pdf_obj *>(b));
}

void pdf_format_obj_key(kx_context *ctx, char *text, size_t size, void *key)
{
    auto *obj = static_cast<pdf_obj *>(key);
    if (pdf_is_indirect(ctx, obj))
        kx_snprintf(text, size, "(%d 0 R)", pdf_to_num(ctx, obj));
    else if (pdf_sprint_obj(ctx, text, size, obj, true) >= size && size > 0)
        text[size - 1] = '\0';
}

// The filter for pdf_empty_store, which passes the document through as an untyped pointer.
int is_bound_to(kx_context *ctx, void *doc, void *key)
{
    return pdf_get_bound_document(ctx, static_cast<pdf_obj *>(key)) == doc;
}

// Storing, finding, removing and filtering all pass this same table, so that they agree on how a
// key is hashed and compared.
constexpr kx_store_type pdf_obj_store_type{
    .make_hash_key = pdf_make_obj_hash_key,
    .keep_key = pdf_keep_obj_key,
    .drop_key = pdf_drop_obj_value,
    .cmp_key = pdf_compare_obj_keys,
    .format_key = pdf_format_obj_key,
    .needs_reap = nullptr,
};

} // namespace

void pdf_drop_obj_value(kx_context *ctx, void *obj)
{
    pdf_drop_obj(ctx, static_cast<pdf_obj *>(obj));
}

void *pdf_store_item(kx_context *ctx, pdf_obj *key, void *value, size_t size)
{
    // The null object is never looked up, so nothing is kept under it.
    return key ? kx_store_item(ctx, key, value, size, &pdf_obj_store_type) : nullptr;
}

// pdf::find_stored casts the result without a check, so `drop` must be the function that values of
// the wanted type are stored with.
void *pdf_find_item(kx_context *ctx, kx_store_drop_fn *drop, pdf_obj *key)
{
    return kx_find_item(ctx, drop, key, &pdf_obj_store_type);
}

void pdf_remove_item(kx_context *ctx, kx_store_drop_fn *drop, pdf_obj *key)
{
    kx_remove_item(ctx, drop, key, &pdf_obj_store_type);
}

// Applies to the entries whose key is bound to this document; those of other documents stay in the
// store.
void pdf_empty_store(kx_context *ctx, pdf_document *doc)
{
    kx_filter_store(ctx, is_bound_to, doc, &pdf_obj_store_type);
}
