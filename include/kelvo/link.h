/* Links: the areas of a page that lead somewhere. */
#ifndef KELVO_LINK_H
#define KELVO_LINK_H

#include "kelvo/geometry.h"
#include "kelvo/system.h"

KX_BEGIN_C

struct kx_document;

/* One link of a list. Each link owns the one after it. */
typedef struct kx_link {
    int refs;
    struct kx_link *next;
    kx_rect rect;            /* In page space. */
    struct kx_document *doc; /* Borrowed. */
    char *uri;               /* An external URI, or a target for kx_resolve_link. */
} kx_link;

/* Makes a link with its own copy of `uri`. The caller owns it. */
KX_API kx_link *kx_new_link(kx_context *ctx, kx_rect rect, struct kx_document *doc, const char *uri);
KX_API kx_link *kx_keep_link(kx_context *ctx, kx_link *link);

/* Gives up a reference, and frees the list up to the first link that someone else still holds. */
KX_API void kx_drop_link(kx_context *ctx, kx_link *link);

/* Whether `uri` begins with a scheme: any number of lower-case letters, then a colon. */
KX_API int kx_is_external_link(kx_context *ctx, const char *uri);

KX_END_C

#endif
