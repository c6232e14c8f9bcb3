/*
 * Display lists: device calls recorded once and played any number of times.
 *
 * A list is filled through one list device. After that it never changes, so several threads may play it at once, each
 * with its own clone of the context. It holds references to everything it draws, and exists only in memory.
 */
#ifndef KELVO_DISPLAY_LIST_H
#define KELVO_DISPLAY_LIST_H

#include "kelvo/device.h"
#include "kelvo/geometry.h"
#include "kelvo/system.h"

KX_BEGIN_C

typedef struct kx_display_list kx_display_list;

/* Makes an empty list for a page of the given bounds. The caller owns it. */
KX_API kx_display_list *kx_new_display_list(kx_context *ctx, kx_rect mediabox);
KX_API kx_display_list *kx_keep_display_list(kx_context *ctx, kx_display_list *list);
KX_API void kx_drop_display_list(kx_context *ctx, kx_display_list *list);

/* The media box that the list was made with; the empty rectangle for NULL. */
KX_API kx_rect kx_bound_display_list(kx_context *ctx, kx_display_list *list);

/* Whether the list is NULL or has nothing recorded. */
KX_API int kx_display_list_is_empty(kx_context *ctx, const kx_display_list *list);

/*
 * A device that records into `list`, which must outlive it. Alpha is recorded within 0 to 1. The caller owns it.
 * Throws for a NULL list.
 */
KX_API kx_device *kx_new_list_device(kx_context *ctx, kx_display_list *list);

/*
 * Plays the list on a device under `ctm`, leaving out what lies outside `area` in device space; with an infinite area
 * nothing is left out. Never throws: a call that fails gives a warning and is counted in `progress`, which may be NULL,
 * and an abort ends the playback quietly. A NULL list plays nothing.
 */
KX_API void kx_run_display_list(kx_context *ctx, kx_display_list *list, kx_device *dev, kx_matrix ctm, kx_rect area,
                                kx_progress *progress);

KX_END_C

#endif
