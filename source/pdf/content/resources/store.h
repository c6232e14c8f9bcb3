// How loaders use the store.
//
//     if (auto stored = pdf::find_stored<kx_shade>(ctx, kx_drop_shade_imp, obj))
//         return stored.release();
//     kx::Ref shade = build(ctx, obj);
//     pdf::store(ctx, obj, shade.get(), size);
#pragma once

#include "graphics/refs.h"
#include "kelvo/pdf/resources.h"
#include "pdf/refs.h"

/// pdf_drop_obj for containers of untyped pointers.
void pdf_drop_obj_value(kx_context *ctx, void *obj);

namespace pdf {

template <class T>
kx::Ref<T> find_stored(kx_context *ctx, kx_store_drop_fn *drop, pdf_obj *key)
{
    return {ctx, static_cast<T *>(pdf_find_item(ctx, drop, key))};
}

/// Offers a value, with which the caller goes on even if the store has an equal one by now.
template <class T>
void store(kx_context *ctx, pdf_obj *key, T *value, size_t size)
{
    const kx::Ref<T> already_stored{ctx, static_cast<T *>(pdf_store_item(ctx, key, value, size))};
}

} // namespace pdf
