/* Paths, the geometry that devices fill, stroke and clip with, and stroke states, the pens that stroke them. */
#ifndef KELVO_PATH_H
#define KELVO_PATH_H

#include "kelvo/geometry.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* Stroke states */

typedef enum kx_linecap { KX_LINECAP_BUTT, KX_LINECAP_ROUND, KX_LINECAP_SQUARE, KX_LINECAP_TRIANGLE } kx_linecap;

typedef enum kx_linejoin { KX_LINEJOIN_MITER, KX_LINEJOIN_ROUND, KX_LINEJOIN_BEVEL, KX_LINEJOIN_MITER_XPS } kx_linejoin;

enum {
    /* The count of a state that is not on the heap: keeping it makes a copy, dropping it does nothing. */
    KX_STROKE_STATE_STATIC = -2,
    /* The dash entries that every state has room for. */
    KX_STROKE_STATE_DASHES = 32
};

/* Pen settings. A state is shared by counting; unshare it before changing a field. */
typedef struct kx_stroke_state {
    int refs;
    kx_linecap start_cap, dash_cap, end_cap;
    kx_linejoin line_join;
    float line_width;
    float miter_limit;
    float dash_phase;
    int dash_len;
    float dash_list[KX_STROKE_STATE_DASHES]; /* Runs on past the record in a state made for more entries. */
} kx_stroke_state;

/* Butt caps, miter join, width 1, miter limit 10, no dashes. Copy it to start a state of your own. */
KX_API extern const kx_stroke_state kx_default_stroke_state;

/* Makes a state with the default settings. The caller owns it. */
KX_API kx_stroke_state *kx_new_stroke_state(kx_context *ctx);

/* The same with room for `dash_len` dash entries; the caller fills them and sets the state's dash_len. */
KX_API kx_stroke_state *kx_new_stroke_state_with_dash_len(kx_context *ctx, int dash_len);

/* Makes a copy that the caller owns. */
KX_API kx_stroke_state *kx_clone_stroke_state(kx_context *ctx, const kx_stroke_state *stroke);

/* Takes a reference. Always use the result: a static state is copied, which may throw. NULL gives NULL. */
KX_API kx_stroke_state *kx_keep_stroke_state(kx_context *ctx, const kx_stroke_state *stroke);

/* Gives a reference back. NULL and static states are ignored. */
KX_API void kx_drop_stroke_state(kx_context *ctx, const kx_stroke_state *stroke);

/* Trades a reference for a state that may be changed: the same one if nobody else holds it, else a copy.
 * When it throws, the caller still holds the old state. */
KX_API kx_stroke_state *kx_unshare_stroke_state(kx_context *ctx, kx_stroke_state *stroke);

/* The same with room for `dash_len` dash entries. Entries that do not fit are cut off. */
KX_API kx_stroke_state *kx_unshare_stroke_state_with_dash_len(kx_context *ctx, kx_stroke_state *stroke, int dash_len);

/* Grows a box in device space by a generous bound of what the pen adds under `ctm`. A NULL pen adds nothing. */
KX_API kx_rect kx_adjust_rect_for_stroke(kx_context *ctx, kx_rect rect, const kx_stroke_state *stroke, kx_matrix ctm);

/* Paths */

/* A list of drawing commands. It can be changed only while it has one holder and is not packed. */
typedef struct kx_path kx_path;

/* Makes an empty path. The caller owns it. */
KX_API kx_path *kx_new_path(kx_context *ctx);

/* Takes a reference, which freezes the path and frees its spare room. NULL gives NULL. */
KX_API kx_path *kx_keep_path(kx_context *ctx, const kx_path *path);

/* Gives a reference back. The memory that a path was packed into stays its container's. NULL is ignored. */
KX_API void kx_drop_path(kx_context *ctx, const kx_path *path);

/* Makes an unpacked copy of any path. The caller owns it. NULL gives NULL. */
KX_API kx_path *kx_clone_path(kx_context *ctx, const kx_path *path);

/* Frees the spare room of a path. Throws for a packed path. */
KX_API void kx_trim_path(kx_context *ctx, kx_path *path);

/* Building. Each of these throws for a packed or shared path. A segment without a subpath to add to is skipped with a
 * warning. Segments that draw nothing are left out, and curves that are straight become lines. */

/* Starts a subpath. */
KX_API void kx_moveto(kx_context *ctx, kx_path *path, float x, float y);
/* Adds a straight line. */
KX_API void kx_lineto(kx_context *ctx, kx_path *path, float x, float y);
/* Adds a quadratic curve. */
KX_API void kx_quadto(kx_context *ctx, kx_path *path, float x1, float y1, float x2, float y2);
/* Adds a cubic curve. */
KX_API void kx_curveto(kx_context *ctx, kx_path *path, float x1, float y1, float x2, float y2, float x3, float y3);
/* Adds a cubic curve whose first control point is the current point. */
KX_API void kx_curvetov(kx_context *ctx, kx_path *path, float x2, float y2, float x3, float y3);
/* Adds a cubic curve whose second control point is its end point. */
KX_API void kx_curvetoy(kx_context *ctx, kx_path *path, float x1, float y1, float x3, float y3);
/* Closes the subpath; the current point returns to its start. */
KX_API void kx_closepath(kx_context *ctx, kx_path *path);
/* Adds a rectangle, given by two opposite corners, as a closed subpath that starts at the first. */
KX_API void kx_rectto(kx_context *ctx, kx_path *path, float x1, float y1, float x2, float y2);

/* The point where the next segment of an unpacked path will start. */
KX_API kx_point kx_currentpoint(kx_context *ctx, const kx_path *path);

/* Transforms a path in place. Throws for a packed or shared path. */
KX_API void kx_transform_path(kx_context *ctx, kx_path *path, kx_matrix matrix);

/* The box under `ctm` of all segments and their control points, grown for the pen unless `stroke` is NULL. */
KX_API kx_rect kx_bound_path(kx_context *ctx, const kx_path *path, const kx_stroke_state *stroke, kx_matrix ctm);

/* The calls that replay a path. The first three are required and stand in for the last four where those are NULL. */
typedef struct kx_path_walker {
    void (*moveto)(kx_context *ctx, void *arg, float x, float y);
    void (*lineto)(kx_context *ctx, void *arg, float x, float y);
    void (*curveto)(kx_context *ctx, void *arg, float x1, float y1, float x2, float y2, float x3, float y3);
    void (*closepath)(kx_context *ctx, void *arg); /* May be NULL. */
    void (*quadto)(kx_context *ctx, void *arg, float x1, float y1, float x2, float y2);
    void (*curvetov)(kx_context *ctx, void *arg, float x2, float y2, float x3, float y3);
    void (*curvetoy)(kx_context *ctx, void *arg, float x1, float y1, float x3, float y3);
    void (*rectto)(kx_context *ctx, void *arg, float x1, float y1, float x2, float y2);
} kx_path_walker;

/* Replays a path, packed or not, passing `arg` to each call. Throws only what the walker throws. */
KX_API void kx_walk_path(kx_context *ctx, const kx_path *path, const kx_path_walker *walker, void *arg);

/* The bytes that kx_pack_path needs for a path, or that a packed path takes. */
KX_API size_t kx_packed_path_size(const kx_path *path);

/* Copies a path into `room` bytes at `pack`, which must be aligned to four bytes, and returns the bytes used; a NULL
 * `pack` only measures. The copy is a kx_path at that address. It can be moved bytewise, walked, bounded and cloned,
 * and must be dropped before its memory goes. Throws for a path that is packed already, and for too little room. */
KX_API size_t kx_pack_path(kx_context *ctx, unsigned char *pack, size_t room, const kx_path *path);

KX_END_C

#endif
