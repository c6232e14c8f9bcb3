// What a one-call job draws, records or reads: a page, a page without its annotations, an annotation or a display
// list. The jobs of this layer and the pixmap jobs of the render layer take them alike.
#pragma once

#include "document/refs.h"
#include "kelvo/device.h"
#include "support/scope.h"

namespace kx {

/// A page without its annotations.
struct Contents {
    kx_page *page;
};

inline kx_rect bounds_of(kx_context *ctx, kx_page *page)
{
    return kx_bound_page(ctx, page);
}

inline kx_rect bounds_of(kx_context *ctx, Contents contents)
{
    return kx_bound_page(ctx, contents.page);
}

inline kx_rect bounds_of(kx_context *ctx, kx_annot *annot)
{
    return kx_bound_annot(ctx, annot);
}

inline kx_rect bounds_of(kx_context *ctx, kx_display_list *list)
{
    return kx_bound_display_list(ctx, list);
}

inline void run(kx_context *ctx, kx_page *page, kx_device *dev)
{
    kx_run_page(ctx, page, dev, kx_identity, nullptr);
}

inline void run(kx_context *ctx, Contents contents, kx_device *dev)
{
    kx_run_page_contents(ctx, contents.page, dev, kx_identity, nullptr);
}

inline void run(kx_context *ctx, kx_annot *annot, kx_device *dev)
{
    kx_run_annot(ctx, annot, dev, kx_identity, nullptr);
}

inline void run(kx_context *ctx, kx_display_list *list, kx_device *dev)
{
    kx_run_display_list(ctx, list, dev, kx_identity, kx_infinite_rect, nullptr);
}

/// Takes over the device. When the job fails, the device that it made is dropped unclosed without a warning, which is
/// meant for the devices that a host forgets.
void run_and_close(kx_context *ctx, auto source, kx_device *dev)
{
    const Ref owner{ctx, dev};
    const Defer quietly{[dev] { dev->close_device = nullptr; }};
    run(ctx, source, dev);
    kx_close_device(ctx, dev);
}

inline Ref<kx_page> load_page(kx_context *ctx, kx_document *doc, int number)
{
    return {ctx, kx_load_page(ctx, doc, number)};
}

} // namespace kx
