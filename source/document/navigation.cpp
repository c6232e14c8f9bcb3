// The records of links and outlines.

#include "document/refs.h"
#include "runtime/memory.h"
#include "support/ascii.h"

kx_link *kx_new_link(kx_context *ctx, kx_rect rect, kx_document *doc, const char *uri)
{
    kx::Ref link{ctx, kx::make<kx_link>(ctx, 1, nullptr, rect, doc, nullptr)};
    link->uri = kx_strdup(ctx, uri);
    return link.release();
}

kx_link *kx_keep_link(kx_context *ctx, kx_link *link)
{
    return kx::keep_counted(ctx, link);
}

void kx_drop_link(kx_context *ctx, kx_link *link)
{
    while (kx::drop_counted(ctx, link)) {
        kx_free(ctx, link->uri);
        kx_free(ctx, std::exchange(link, link->next));
    }
}

int kx_is_external_link(kx_context *, const char *uri)
{
    while (kx::is_lower(*uri))
        ++uri;
    return *uri == ':';
}

kx_outline *kx_new_outline(kx_context *ctx)
{
    auto *outline = kx::make<kx_outline>(ctx);
    outline->refs = 1;
    return outline;
}

kx_outline *kx_keep_outline(kx_context *ctx, kx_outline *outline)
{
    return kx::keep_counted(ctx, outline);
}

// A file decides how deep the tree is, and dropping must not allocate. So the items that are dead but whose children
// have still to be visited form the work list, linked through `next`.
void kx_drop_outline(kx_context *ctx, kx_outline *outline)
{
    kx_outline *dead = nullptr;
    for (;;) {
        while (kx::drop_counted(ctx, outline)) {
            kx_outline *sibling = std::exchange(outline->next, dead);
            dead = std::exchange(outline, sibling);
        }
        if (!dead)
            return;
        outline = dead->down;
        kx_free(ctx, dead->title);
        kx_free(ctx, dead->uri);
        kx_free(ctx, std::exchange(dead, dead->next));
    }
}
