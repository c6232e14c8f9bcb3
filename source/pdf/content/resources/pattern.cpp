// Tiling patterns (ISO 32000-1, 8.7.3).
#include "pdf/content/resources/store.h"
#include "render/device/tile_cache.h"
#include "runtime/memory.h"
#include "runtime/store.h"

namespace {

// Builds tiling pattern records from PDF dictionaries and shares them through the store. Loading
// returns the stored record of an object if there is one; otherwise it reads the dictionary,
// offers the new record to the store and hands the caller a reference. Dropping the last reference
// releases the tiles cached for a coloured pattern and the two PDF objects that the record keeps.
constexpr int uncoloured_paint_type = 2;

void pdf_drop_pattern_imp(kx_context *ctx, kx_storable *storable)
{
    auto *pattern = reinterpret_cast<pdf_pattern *>(storable);
    // No other pattern has its id, so its cells are of no use to anyone once it is gone.
    if (!pattern->ismask)
        kx_drop_tiles_of_id(ctx, pattern->id);
    pdf_drop_obj(ctx, pattern->resources);
    pdf_drop_obj(ctx, pattern->contents);
    kx::destroy(ctx, pattern);
}

} // namespace

pdf_pattern *pdf_keep_pattern(kx_context *ctx, pdf_pattern *pattern)
{
    return pattern ? static_cast<pdf_pattern *>(kx_keep_storable(ctx, &pattern->storable)) : nullptr;
}

void pdf_drop_pattern(kx_context *ctx, pdf_pattern *pattern)
{
    if (pattern)
        kx_drop_storable(ctx, &pattern->storable);
}

pdf_pattern *pdf_load_pattern(kx_context *ctx, pdf_document *doc, pdf_obj *obj)
{
    // The reference that the lookup returns passes to the caller, who must drop it.
    if (auto stored = pdf::find_stored<pdf_pattern>(ctx, pdf_drop_pattern_imp, obj))
        return stored.release();

    kx::Ref pattern{ctx, kx::make<pdf_pattern>(ctx)};
    pattern->storable = {1, pdf_drop_pattern_imp};
    // The pattern takes no reference to the document, and pdf_drop_pattern_imp releases none.
    pattern->document = doc;
    pattern->id = kx::new_store_id(ctx);
    // Only 2 makes a mask, so a pattern with any other PaintType counts as coloured.
    pattern->ismask = pdf_dict_get_int(ctx, obj, PDF_NAME(PaintType)) == uncoloured_paint_type;
    pattern->xstep = pdf_dict_get_real(ctx, obj, PDF_NAME(XStep));
    pattern->ystep = pdf_dict_get_real(ctx, obj, PDF_NAME(YStep));
    pattern->bbox = pdf_dict_get_rect(ctx, obj, PDF_NAME(BBox));
    pattern->matrix = pdf_dict_get_matrix(ctx, obj, PDF_NAME(Matrix));
    pattern->resources = pdf_keep_obj(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Resources)));
    pattern->contents = pdf_keep_obj(ctx, obj);

    pdf::store(ctx, obj, pattern.get(), sizeof(pdf_pattern));
    return pattern.release();
}
