// What lies behind a pdf_obj handle. Code that only reads or edits objects wants pdf/file/objects.h instead.
#pragma once

#include "kelvo/pdf/object.h"
#include "runtime/vector.h"

#include <string_view>

enum pdf_obj_kind : char {
    PDF_KIND_INT = 'i',
    PDF_KIND_REAL = 'f',
    PDF_KIND_STRING = 's',
    PDF_KIND_NAME = 'n',
    PDF_KIND_REF = 'r',
    PDF_KIND_ARRAY = 'a',
    PDF_KIND_DICT = 'd',
};

enum pdf_obj_flag : uint8_t {
    PDF_OBJ_MARKED = 1,
    PDF_OBJ_SORTED = 2,
    PDF_OBJ_DIRTY = 4,
    PDF_OBJ_MEMO_KNOWN = 8, // These two are those of the first memo slot; the second has the next two bits.
    PDF_OBJ_MEMO_VALUE = 16,
    PDF_OBJ_DIGEST = 128, // A string that is room for a signature: it prints in hexadecimal and is never encrypted.
};

struct pdf_obj {
    int refs;
    pdf_obj_kind kind;
    uint8_t flags;
};

struct pdf_obj_int : pdf_obj {
    static constexpr auto tag = PDF_KIND_INT;
    int64_t value;
};

struct pdf_obj_real : pdf_obj {
    static constexpr auto tag = PDF_KIND_REAL;
    float value;
};

/// The bytes and a NUL follow the record in the same block.
struct pdf_obj_string : pdf_obj {
    static constexpr auto tag = PDF_KIND_STRING;
    char *utf8; // Made on demand.
    size_t length;

    char *bytes() { return reinterpret_cast<char *>(this + 1); }
    std::string_view text() { return {bytes(), length}; }
};

/// A name that is not built in, and so never has the text of one. The text and a NUL follow the record.
struct pdf_obj_name : pdf_obj {
    static constexpr auto tag = PDF_KIND_NAME;
    size_t length;

    char *bytes() { return reinterpret_cast<char *>(this + 1); }
    std::string_view text() { return {bytes(), length}; }
};

struct pdf_obj_ref : pdf_obj {
    static constexpr auto tag = PDF_KIND_REF;
    pdf_document *doc;
    int num;
    int gen;
};

struct pdf_obj_container : pdf_obj {
    pdf_document *doc;
    int parent_num; // The numbered object that this is part of, or 0.
};

struct pdf_obj_array : pdf_obj_container {
    static constexpr auto tag = PDF_KIND_ARRAY;
    kx::Array<pdf_obj *> items;
};

struct pdf_dict_entry {
    pdf_obj *key;
    pdf_obj *value;
};

struct pdf_obj_dict : pdf_obj_container {
    static constexpr auto tag = PDF_KIND_DICT;
    kx::Array<pdf_dict_entry> entries;
};

namespace pdf {

/// Whether a handle is null, a boolean or a built-in name, and so points to nothing.
inline bool is_constant(const pdf_obj *obj)
{
    return reinterpret_cast<uintptr_t>(obj) < PDF_OBJ_STATIC_END;
}

inline bool is_built_in_name(const pdf_obj *obj)
{
    return is_constant(obj) && reinterpret_cast<uintptr_t>(obj) > PDF_INDEX_FALSE;
}

/// The record of an object of that kind, else null. Does not resolve.
template <class Record>
Record *as(pdf_obj *obj)
{
    return !is_constant(obj) && obj->kind == Record::tag ? static_cast<Record *>(obj) : nullptr;
}

inline pdf_obj_container *as_container(pdf_obj *obj)
{
    return as<pdf_obj_array>(obj) || as<pdf_obj_dict>(obj) ? static_cast<pdf_obj_container *>(obj) : nullptr;
}

inline bool is_direct_name(pdf_obj *obj)
{
    return is_built_in_name(obj) || as<pdf_obj_name>(obj);
}

/// Calls `visit` with each item of a direct array or each value of a direct dictionary.
void for_each_child(pdf_obj *obj, auto visit)
{
    if (auto *array = as<pdf_obj_array>(obj)) {
        for (pdf_obj *item : array->items)
            visit(item);
    } else if (auto *dict = as<pdf_obj_dict>(obj)) {
        for (const pdf_dict_entry &entry : dict->entries)
            visit(entry.value);
    }
}

/// The built-in name with this text, or null.
pdf_obj *find_built_in_name(std::string_view text);

/// The text of a direct name, which a NUL follows; empty for any other object.
std::string_view name_text(pdf_obj *obj);

} // namespace pdf
