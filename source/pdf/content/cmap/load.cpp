// Finding a CMap by its name or its stream object.
#include "kelvo/pdf/stream.h"
#include "pdf/content/cmap/cmap.h"
#include "pdf/content/resources/store.h"
#include "pdf/file/objects.h"

namespace {

// Finds a CMap by binary search among the built-in ones when it has a name, and through the store
// or by parsing when it is a stream. A CMap may use another that is a stream too, so load_embedded
// and load_usecmap call each other, and `users` grows by one at each step. A CMap enters the store
// once its WMode and its used CMap are set.
kx::Ref<pdf_cmap> load_embedded(kx_context *ctx, pdf_obj *stream, int users);

kx::Ref<pdf_cmap> parse_stream(kx_context *ctx, pdf_obj *stream)
{
    const kx::Ref text{ctx, pdf_open_stream(ctx, stream)};
    return {ctx, pdf_load_cmap(ctx, text.get())};
}

kx::Ref<pdf_cmap> load_usecmap(kx_context *ctx, pdf_obj *entry, int users)
{
    if (pdf_is_name(ctx, entry))
        return {ctx, pdf_load_system_cmap(ctx, pdf_to_name(ctx, entry))};
    if (!pdf_is_indirect(ctx, entry))
        return {};
    // The mark lasts through the nested load, so a chain that comes back to a stream still being
    // loaded throws. The count bounds chains without a cycle: `users` is 1 for the first used
    // CMap, 32 still passes and 33 throws.
    const pdf::Mark mark{ctx, entry};
    if (mark.is_cycle() || users > pdf::max_usecmap_chain)
        kx_throw(ctx, KX_ERROR_GENERIC, "recursive CMap");
    return load_embedded(ctx, entry, users);
}

/// Without a UseCMap entry, the text's own "usecmap" operator names the CMap to use: one that is built in.
void use_named_cmap(kx_context *ctx, pdf_cmap &cmap)
{
    if (pdf_cmap *used = pdf_load_builtin_cmap(ctx, cmap.usecmap_name))
        pdf_set_usecmap(ctx, &cmap, used);
    else
        kx_warn(ctx, "cannot find CMap %s to use", cmap.usecmap_name);
}

/// `users` counts the CMaps that are being loaded and wait for this one.
kx::Ref<pdf_cmap> load_embedded(kx_context *ctx, pdf_obj *stream, int users)
{
    if (auto stored = pdf::find_stored<pdf_cmap>(ctx, pdf_drop_cmap_imp, stream))
        return stored;

    auto cmap = parse_stream(ctx, stream);
    // Runs after the parse, so an integer here overrides the WMode in the text.
    if (pdf_obj *wmode = pdf_dict_get(ctx, stream, PDF_NAME(WMode)); pdf_is_int(ctx, wmode))
        cmap->wmode = pdf_to_int(ctx, wmode);
    if (const auto used = load_usecmap(ctx, pdf_dict_get(ctx, stream, PDF_NAME(UseCMap)), users + 1))
        pdf_set_usecmap(ctx, cmap.get(), used.get());
    else if (cmap->usecmap_name[0])
        use_named_cmap(ctx, *cmap);
    pdf::store(ctx, stream, cmap.get(), pdf_cmap_size(ctx, cmap.get()));
    return cmap;
}

} // namespace

pdf_cmap *pdf_load_builtin_cmap(kx_context *, const char *name)
{
    const std::span cmaps{pdf_builtin_cmaps, pdf::builtin_cmap_count};
    const auto name_of = [](const pdf_cmap &cmap) { return std::string_view{cmap.cmap_name}; };
    const auto found = std::ranges::lower_bound(cmaps, std::string_view{name}, {}, name_of);
    // lower_bound gives the first name not less than the wanted one, so an unknown name lands on a
    // neighbour or the end.
    if (found == cmaps.end() || name_of(*found) != name)
        return nullptr;
    return const_cast<pdf::BuiltinCMap *>(&*found); // Nothing writes to it: see pdf::changeable.
}

pdf_cmap *pdf_load_system_cmap(kx_context *ctx, const char *name)
{
    pdf_cmap *cmap = pdf_load_builtin_cmap(ctx, name);
    if (!cmap)
        kx_throw(ctx, KX_ERROR_GENERIC, "no builtin cmap file: %s", name);
    return cmap;
}

pdf_cmap *pdf_load_embedded_cmap(kx_context *ctx, pdf_document *, pdf_obj *stream)
{
    return load_embedded(ctx, stream, 0).release();
}
