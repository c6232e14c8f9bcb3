// Following keys through nested dictionaries.
#include "pdf/file/object/container.h"

#include <bit>
#include <cstdarg>

namespace {

// Reads and writes values several dictionaries deep, with the keys given as arguments up to a null
// or as a text with slashes. A read gives null once a key is missing, while a write makes the
// missing dictionaries and then changes the last key. find_inherited walks the other way, up the
// Parent links, until a dictionary has the key. Path cuts up a copy of the text in place, so the
// components it hands out live no longer than it does.
constexpr size_t path_size = 256;
constexpr int new_dict_capacity = 10;

/// The components of a path such as "A/B/C".
class Path {
public:
    Path(kx_context *ctx, std::string_view path, const char *too_long)
    {
        // One byte is needed for the terminating null, so the longest path has 255 characters.
        if (path.size() >= path_size)
            kx_throw(ctx, KX_ERROR_GENERIC, "%s", too_long);
        *std::ranges::copy(path, text_).out = '\0';
    }

    bool at_end() const { return *rest_ == '\0'; }

    const char *next()
    {
        const char *component = rest_;
        // The slash is overwritten to end the component: "A/B" gives "A", then "B", and then the
        // path is at its end. Two slashes in a row give an empty component.
        rest_ += std::strcspn(rest_, "/");
        if (*rest_ == '/')
            *rest_++ = '\0';
        return component;
    }

private:
    char text_[path_size];
    char *rest_ = text_;
};

pdf_obj *get_or_make_dict(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    // A value that exists is returned whatever its kind. If it is no dictionary, the put that
    // follows throws.
    return value ? value : pdf_dict_put_dict(ctx, dict, key, new_dict_capacity);
}

void put_at_keys(kx_context *ctx, pdf_obj *dict, pdf_obj *value, va_list keys)
{
    pdf_obj *key = va_arg(keys, pdf_obj *);
    if (!key)
        return;
    // One key is read ahead to tell which is the last. For A, B, C the loop steps into A and B and
    // leaves C for the put.
    while (pdf_obj *next_key = va_arg(keys, pdf_obj *))
        dict = get_or_make_dict(ctx, dict, std::exchange(key, next_key));
    pdf_dict_put(ctx, dict, key, value);
}

} // namespace

pdf_obj *pdf_dict_getl(kx_context *ctx, pdf_obj *dict, ...)
{
    va_list keys;
    va_start(keys, dict);
    // After a missing key the remaining ones are still read, but each look-up in null gives null
    // again. Without keys the object itself is returned.
    while (pdf_obj *key = va_arg(keys, pdf_obj *))
        dict = pdf_dict_get(ctx, dict, key);
    va_end(keys);
    return dict;
}

pdf_obj *pdf_dict_getp(kx_context *ctx, pdf_obj *dict, const char *text)
{
    for (Path path{ctx, text, "path too long"}; dict && !path.at_end();)
        dict = pdf_dict_gets(ctx, dict, path.next());
    return dict;
}

pdf_obj *pdf::find_inherited(kx_context *ctx, pdf_obj *dict, pdf_obj *key, bool &met_cycle)
{
    // Brent's method: a cycle brings the walk back to the last landmark, which moves on at doubling distances.
    pdf_obj *landmark = nullptr;
    dict = resolve_as<pdf_obj_dict>(ctx, dict);
    // The landmark is set at steps 1, 2, 4, 8 and so on. If A and B are each other's parents, it
    // is A and then B, and the walk stops on reaching B again after step 3.
    for (size_t steps = 1; dict && dict != landmark; ++steps) {
        // `met_cycle` is left alone when a value is found, so the caller has to initialize it.
        if (pdf_obj *value = pdf_dict_get(ctx, dict, key))
            return value;
        if (std::has_single_bit(steps))
            landmark = dict;
        // Resolved, so that the landmark is compared with the dictionary itself and not with one
        // of several references to it.
        dict = resolve_as<pdf_obj_dict>(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Parent)));
    }
    met_cycle = dict != nullptr;
    return nullptr;
}

pdf_obj *pdf_dict_get_inheritable(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    bool met_cycle = false;
    return pdf::find_inherited(ctx, dict, key, met_cycle);
}

void pdf_dict_putl(kx_context *ctx, pdf_obj *dict, pdf_obj *value, ...)
{
    va_list keys;
    va_start(keys, value);
    put_at_keys(ctx, dict, value, keys);
    va_end(keys);
}

void pdf_dict_putl_drop(kx_context *ctx, pdf_obj *dict, pdf_obj *value, ...)
{
    const pdf::Obj owned{ctx, value};
    va_list keys;
    va_start(keys, value);
    put_at_keys(ctx, dict, value, keys);
    va_end(keys);
}

void pdf_dict_putp(kx_context *ctx, pdf_obj *dict, const char *text, pdf_obj *value)
{
    // Checked at the start so that an empty path, which runs no step below, also throws for an
    // object of another kind.
    pdf::require_dict(ctx, dict);
    for (Path path{ctx, text, "buffer overflow in pdf_dict_putp"}; !path.at_end();) {
        const pdf::Obj key = pdf::new_name(ctx, path.next());
        // The path has already moved past this component, so being at the end means that it was
        // the last; "A/" counts as "A". A null value deletes the last key, though dictionaries
        // missing on the way are made even then.
        if (!path.at_end())
            dict = get_or_make_dict(ctx, dict, key.get());
        else if (value)
            pdf_dict_put(ctx, dict, key.get(), value);
        else
            pdf_dict_del(ctx, dict, key.get());
    }
}

void pdf_dict_putp_drop(kx_context *ctx, pdf_obj *dict, const char *path, pdf_obj *value)
{
    const pdf::Obj owned{ctx, value};
    pdf_dict_putp(ctx, dict, path, value);
}
