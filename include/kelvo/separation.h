/* Separation sets: the spot colours of a page, and how each is rendered. */
#ifndef KELVO_SEPARATION_H
#define KELVO_SEPARATION_H

#include <stdint.h>

#include "kelvo/colorspace.h"
#include "kelvo/system.h"

KX_BEGIN_C

enum { KX_MAX_SEPARATIONS = 64 };

typedef enum kx_separation_behavior {
    KX_SEPARATION_COMPOSITE, /* folded into the process colours; what a new separation starts as */
    KX_SEPARATION_SPOT,      /* a component of its own in every pixel */
    KX_SEPARATION_DISABLED   /* not rendered */
} kx_separation_behavior;

/* Filled before it is shared; afterwards only the behaviours change, and only between renderings. */
typedef struct kx_separations kx_separations;

/* Makes an empty set. controllable says whether its separations can really be switched off. */
KX_API kx_separations *kx_new_separations(kx_context *ctx, int controllable);
KX_API kx_separations *kx_keep_separations(kx_context *ctx, kx_separations *seps);
KX_API void kx_drop_separations(kx_context *ctx, kx_separations *seps);

/* Appends a separation that is the given colorant of cs, which is kept. Throws when the set is NULL or full. */
KX_API void kx_add_separation(kx_context *ctx, kx_separations *seps, const char *name, kx_colorspace *cs, int colorant);

/* Appends a separation known only by its RGBA and CMYK looks, each packed with the first component lowest. */
KX_API void kx_add_separation_equivalents(kx_context *ctx, kx_separations *seps, uint32_t rgba, uint32_t cmyk,
                                          const char *name);

/* The number of separations, and of those that are spots; 0 for NULL. */
KX_API int kx_count_separations(kx_context *ctx, const kx_separations *seps);
KX_API int kx_count_active_separations(kx_context *ctx, const kx_separations *seps);

/* These throw when there is no separation i. The name is borrowed. Changing a behaviour empties the store. */
KX_API const char *kx_separation_name(kx_context *ctx, const kx_separations *seps, int i);
KX_API kx_separation_behavior kx_separation_current_behavior(kx_context *ctx, const kx_separations *seps, int i);
KX_API void kx_set_separation_behavior(kx_context *ctx, kx_separations *seps, int i, kx_separation_behavior behavior);

/* Writes to out the colour of ds that the full tint of separation i looks like. For a separation known only by its
 * equivalents, throws unless ds has 3 or 4 components. */
KX_API void kx_separation_equivalent(kx_context *ctx, const kx_separations *seps, int i, const kx_color_params *params,
                                     const kx_colorspace *ds, const kx_colorspace *proof, float *out);

/* Maps a Separation or DeviceN colour by its colorant names onto dst_cs and dst_seps, converting the colorants that
 * neither has. dst_values receives the components of dst_cs and then one value for EVERY separation of dst_seps, spot
 * or not: up to KX_MAX_COLORS + KX_MAX_SEPARATIONS floats. */
KX_API void kx_convert_separation_colors(kx_context *ctx, const kx_color_params *params, const kx_colorspace *dst_cs,
                                         const kx_separations *dst_seps, float *dst_values, const kx_colorspace *src_cs,
                                         const float *src_values);

/* A new reference to a set for simulating overprint, in which every composite separation of seps is a spot; NULL when
 * seps is NULL or empty. */
KX_API kx_separations *kx_clone_separations_for_overprint(kx_context *ctx, kx_separations *seps);

KX_END_C

#endif
