/* Outlines: a document's table of contents. */
#ifndef KELVO_OUTLINE_H
#define KELVO_OUTLINE_H

#include "kelvo/system.h"

KX_BEGIN_C

/* One item of the tree. It owns its texts, its next sibling and its first child. */
typedef struct kx_outline {
    int refs;
    char *title; /* UTF-8, or NULL. */
    char *uri;   /* The target as in kx_link, or NULL. */
    int page;    /* The target page, counted from 0; -1 if the target is external or missing. */
    float x, y;  /* The target point on that page. */
    struct kx_outline *next;
    struct kx_outline *down;
    int is_open; /* Whether the children should be shown at first. */
} kx_outline;

/* Makes a zeroed item for a document type to fill. The caller owns it. */
KX_API kx_outline *kx_new_outline(kx_context *ctx);
KX_API kx_outline *kx_keep_outline(kx_context *ctx, kx_outline *outline);

/* Gives up a reference, and frees the siblings and children that nobody else holds. */
KX_API void kx_drop_outline(kx_context *ctx, kx_outline *outline);

KX_END_C

#endif
