/* Transitions between the pages of a presentation (ISO 32000-1, 12.4.4). */
#ifndef KELVO_TRANSITION_H
#define KELVO_TRANSITION_H

#include "kelvo/pixmap.h"
#include "kelvo/system.h"

KX_BEGIN_C

typedef enum kx_transition_type {
    KX_TRANSITION_NONE,
    KX_TRANSITION_SPLIT,
    KX_TRANSITION_BLINDS,
    KX_TRANSITION_BOX,
    KX_TRANSITION_WIPE,
    KX_TRANSITION_DISSOLVE,
    KX_TRANSITION_GLITTER,
    KX_TRANSITION_FLY,
    KX_TRANSITION_PUSH,
    KX_TRANSITION_COVER,
    KX_TRANSITION_UNCOVER,
    KX_TRANSITION_FADE
} kx_transition_type;

typedef struct kx_transition {
    int type;       /* a kx_transition_type */
    float duration; /* seconds */
    int vertical;
    int outwards;
    int direction; /* degrees, anticlockwise from left-to-right */
} kx_transition;

/*
 * Draws into `frame` what a transition shows at `time`, from 0 (the old page) to 256 (the new one). Blinds and Wipe are
 * drawn as such; every other type fades. Returns 1, or 0 with `frame` untouched when an argument is NULL or the pixmaps
 * differ in width, height or number of components.
 */
KX_API int kx_generate_transition(kx_context *ctx, kx_pixmap *frame, const kx_pixmap *old_page,
                                  const kx_pixmap *new_page, int time, const kx_transition *transition);

KX_END_C

#endif
