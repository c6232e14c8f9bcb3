/* The seam between the library and a colour-management engine.
 *
 * A new context has the built-in engine installed. A host may install one of its own, or none, in which case the
 * device spaces convert by fixed formulas and ICC profiles are ignored.
 *
 * Threads: each clone of a context calls the slots on its own instance, so the slots may run on several threads at
 * once. The library holds none of its own locks while it calls a slot, so an engine may take locks of its own, and a
 * host may hold them while it calls the library. Threads that want the same link at once do not wait for one another:
 * each calls init_link, the store keeps the first link made, and the others are given back to fin_link at once.
 */
#ifndef KELVO_COLOR_ENGINE_H
#define KELVO_COLOR_ENGINE_H

#include "kelvo/buffer.h"
#include "kelvo/colorspace.h"
#include "kelvo/pixmap.h"
#include "kelvo/store.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* An engine's state for one context. Profiles and links are shared by a context's clones: they may be used and
 * released under another instance than the one that made them. */
typedef struct kx_cmm_instance kx_cmm_instance;

/* The data of an ICC-backed colour space. */
typedef struct kx_icc_profile {
    int n;                    /* the number of components; set by the engine */
    int bgr;                  /* the components are stored blue first */
    kx_buffer *buffer;        /* the profile's bytes */
    unsigned char digest[16]; /* their MD5 */
    void *handle;             /* the engine's; NULL while the profile is not open */
} kx_icc_profile;

/* A conversion between two profiles, cached in the store and read-only once made. */
typedef struct kx_icc_link {
    kx_storable storable;
    int depth;       /* bytes per sample: 1 for pixmaps, 2 for single colours */
    int src_extras;  /* spot and alpha channels per source pixel */
    int dst_extras;  /* the same for the destination */
    int copy_spots;  /* the spot channels are to be copied */
    int is_identity; /* the conversion is a copy, and the engine was not asked */
    void *handle;    /* the engine's */
} kx_icc_link;

/* The slots report failure by throwing, except those that release something. */
typedef struct kx_cmm_engine {
    kx_cmm_instance *(*new_instance)(kx_context *ctx);
    void (*drop_instance)(kx_cmm_instance *instance);

    /* Converts every pixel of src into dst, which has the same size. Pixels with alpha are premultiplied. */
    void (*transform_pixmap)(kx_cmm_instance *instance, kx_icc_link *link, kx_pixmap *dst, const kx_pixmap *src);
    void (*transform_color)(kx_cmm_instance *instance, kx_icc_link *link, unsigned short *dst,
                            const unsigned short *src);

    /* Sets the link's handle. proof may be NULL. */
    void (*init_link)(kx_cmm_instance *instance, kx_icc_link *link, const kx_icc_profile *dst, int dst_extras,
                      const kx_icc_profile *src, int src_extras, const kx_icc_profile *proof,
                      const kx_color_params *params, int cmm_flags, int depth, int copy_spots);
    void (*fin_link)(kx_cmm_instance *instance, kx_icc_link *link);

    /* Sets the profile's n and handle. */
    void (*init_profile)(kx_cmm_instance *instance, kx_icc_profile *profile);
    void (*fin_profile)(kx_cmm_instance *instance, kx_icc_profile *profile);
} kx_cmm_engine;

/* The installed engine, or NULL. */
KX_API const kx_cmm_engine *kx_get_cmm_engine(kx_context *ctx);

/* Installs an engine, which must outlive the context, or none for NULL. The five device spaces are made anew and the
 * store is emptied, so call this before cloning the context and while holding no ICC-backed or calibrated space.
 * When the engine cannot be set up, the context is left without one and the call throws. */
KX_API void kx_set_cmm_engine(kx_context *ctx, const kx_cmm_engine *engine);

KX_END_C

#endif
