// Comfortable use of PDF objects inside the library: owners, loops and guards against cycles.
//
//     const pdf::Mark mark{ctx, form};
//     if (mark.is_cycle())
//         return;
//     for (const auto [key, font] : pdf::entries(ctx, pdf_dict_get(ctx, resources, PDF_NAME(Font))))
//         if (pdf::has_name(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type3)))
//             ...
#pragma once

#include "kelvo/pdf/xref.h"
#include "pdf/file/object/records.h"
#include "pdf/refs.h"
#include "runtime/map.h"

namespace pdf {

/// Owns one reference to an object.
using Obj = kx::Ref<pdf_obj>;

/// The most levels of arrays and dictionaries in one object, and of nodes in a tree of objects.
inline constexpr int max_nesting = 256;

/// What a reference leads to; any other object as it is. Worth doing once before many look-ups.
inline pdf_obj *resolve(kx_context *ctx, pdf_obj *obj)
{
    return as<pdf_obj_ref>(obj) ? pdf_resolve_indirect_chain(ctx, obj) : obj;
}

/// The record behind an object, after resolving, when it is of that kind; else null.
template <class Record>
Record *resolve_as(kx_context *ctx, pdf_obj *obj)
{
    return as<Record>(resolve(ctx, obj));
}

/// Follows keys through nested dictionaries: pdf_dict_getl without the terminator.
pdf_obj *get(kx_context *ctx, pdf_obj *dict, std::same_as<pdf_obj *> auto... keys)
{
    ((dict = pdf_dict_get(ctx, dict, keys)), ...);
    return dict;
}

/// The document's catalog, or what `keys` lead to from there.
pdf_obj *catalog(kx_context *ctx, pdf_document *doc, std::same_as<pdf_obj *> auto... keys)
{
    return get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root), keys...);
}

/// For a switch with cases such as PDF_NAME_Type. Anything but a built-in name gives PDF_INDEX_NULL.
inline int name_index(kx_context *ctx, pdf_obj *obj)
{
    obj = resolve(ctx, obj);
    return is_built_in_name(obj) ? static_cast<int>(reinterpret_cast<uintptr_t>(obj)) : PDF_INDEX_NULL;
}

/// Whether the value under `key` is the name `name`.
inline bool has_name(kx_context *ctx, pdf_obj *dict, pdf_obj *key, pdf_obj *name)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, dict, key), name);
}

/// The value under `key`, or `fallback` when there is none.
inline int int_or(kx_context *ctx, pdf_obj *dict, pdf_obj *key, int fallback)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    return value ? pdf_to_int(ctx, value) : fallback;
}

inline float real_or(kx_context *ctx, pdf_obj *dict, pdf_obj *key, float fallback)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    return value ? pdf_to_real(ctx, value) : fallback;
}

inline bool bool_or(kx_context *ctx, pdf_obj *dict, pdf_obj *key, bool fallback)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    return value ? pdf_to_bool(ctx, value) : fallback;
}

/// The container under `key` (borrowed). Anything else there is first replaced by an empty one.
inline pdf_obj *ensure_dict(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    return pdf_is_dict(ctx, value) ? value : pdf_dict_put_dict(ctx, dict, key, 0);
}

inline pdf_obj *ensure_array(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    return pdf_is_array(ctx, value) ? value : pdf_dict_put_array(ctx, dict, key, 0);
}

/// The bytes of a string, and the text of a name; empty for other objects. A NUL follows both.
inline std::string_view string_of(kx_context *ctx, pdf_obj *obj)
{
    auto *string = resolve_as<pdf_obj_string>(ctx, obj);
    return string ? string->text() : "";
}

inline std::string_view name_of(kx_context *ctx, pdf_obj *obj)
{
    return name_text(resolve(ctx, obj));
}

/// pdf_dict_get_inheritable that also tells when the search ended because the Parent entries form a cycle.
pdf_obj *find_inherited(kx_context *ctx, pdf_obj *dict, pdf_obj *key, bool &met_cycle);

Obj new_name(kx_context *ctx, std::string_view text);
Obj new_string(kx_context *ctx, std::string_view bytes);

/// A range over a container, which it keeps alive. It goes by position, so edits during the loop do no harm.
template <class Record, auto elements>
class Elements {
public:
    struct End {};

    struct Position {
        const Record *record;
        size_t index = 0;

        auto operator*() const { return (record->*elements)[index]; }
        void operator++() { ++index; }
        bool operator!=(End) const { return record && index < (record->*elements).size(); }
    };

    Elements(kx_context *ctx, pdf_obj *obj) : container_{kx::share<pdf_obj>(ctx, resolve_as<Record>(ctx, obj))} {}

    Position begin() const { return {static_cast<const Record *>(container_.get())}; }
    End end() const { return {}; }

private:
    Obj container_;
};

using Items = Elements<pdf_obj_array, &pdf_obj_array::items>;
using Entries = Elements<pdf_obj_dict, &pdf_obj_dict::entries>;

/// The items of an array, not resolved; none for any other object.
inline Items items(kx_context *ctx, pdf_obj *array)
{
    return {ctx, array};
}

/// The {key, value} pairs of a dictionary, not resolved; none for any other object.
inline Entries entries(kx_context *ctx, pdf_obj *dict)
{
    return {ctx, dict};
}

/// Whether `test` holds for a name, or for any item of an array, such as one of filters or of intents.
bool any_name(kx_context *ctx, pdf_obj *names, auto test)
{
    if (pdf_is_name(ctx, names))
        return test(names);
    for (pdf_obj *item : items(ctx, names)) {
        if (test(item))
            return true;
    }
    return false;
}

/// Marks an object until the end of the scope, unless it is marked already: then the walk has come full circle.
class [[nodiscard]] Mark : kx::Pinned {
public:
    Mark(kx_context *ctx, pdf_obj *obj)
    {
        obj = resolve(ctx, obj);
        is_cycle_ = pdf_mark_obj(ctx, obj);
        if (!is_cycle_ && !is_constant(obj))
            marked_ = kx::share(ctx, obj);
    }

    ~Mark()
    {
        if (marked_)
            marked_->flags &= ~PDF_OBJ_MARKED;
    }

    bool is_cycle() const { return is_cycle_; }

private:
    Obj marked_;
    bool is_cycle_;
};

/// The objects that one walk has met. Unlike a mark it also stops shared objects from being walked again and again,
/// and it cannot be confused by another walk that is under way.
class Visited {
public:
    explicit Visited(kx_context *ctx) : ctx_{ctx}, seen_{ctx} {}

    /// Whether the object, after resolving, is new to the walk. Constants always are.
    bool first_visit(pdf_obj *obj)
    {
        obj = resolve(ctx_, obj);
        return is_constant(obj) || seen_.insert(obj);
    }

private:
    kx_context *ctx_;
    kx::Set<pdf_obj *> seen_;
};

/// Fills a new dictionary with the same result as pdf_dict_put, but in n log n time however many keys there are.
class DictBuilder {
public:
    DictBuilder(kx_context *ctx, pdf_document *doc, int capacity);

    /// `key` is a direct name.
    void put(Obj key, Obj value);
    Obj finish();

private:
    struct Pending {
        Obj key;
        Obj value;
        size_t order;
    };

    kx_context *ctx_;
    Obj dict_;
    kx::Vector<Pending> pending_; // What came after the dictionary had grown large enough to be kept sorted.
};

} // namespace pdf
