/* The blend modes of ISO 32000-1, 11.3.5. */
#ifndef KELVO_BLEND_H
#define KELVO_BLEND_H

#include "kelvo/system.h"

KX_BEGIN_C

typedef enum kx_blendmode {
    /* Separable: each component is blended on its own. */
    KX_BLEND_NORMAL,
    KX_BLEND_MULTIPLY,
    KX_BLEND_SCREEN,
    KX_BLEND_OVERLAY,
    KX_BLEND_DARKEN,
    KX_BLEND_LIGHTEN,
    KX_BLEND_COLOR_DODGE,
    KX_BLEND_COLOR_BURN,
    KX_BLEND_HARD_LIGHT,
    KX_BLEND_SOFT_LIGHT,
    KX_BLEND_DIFFERENCE,
    KX_BLEND_EXCLUSION,

    /* Non-separable */
    KX_BLEND_HUE,
    KX_BLEND_SATURATION,
    KX_BLEND_COLOR,
    KX_BLEND_LUMINOSITY
} kx_blendmode;

/* For keeping a group's mode and its two flags in one integer. */
enum { KX_BLEND_MODEMASK = 15, KX_BLEND_ISOLATED = 16, KX_BLEND_KNOCKOUT = 32 };

/* The mode with a PDF name such as "ColorDodge"; KX_BLEND_NORMAL for any other name. */
KX_API int kx_lookup_blendmode(const char *name);

/* The PDF name of a mode, a static string; "Normal" for any other number. */
KX_API const char *kx_blendmode_name(int blendmode);

KX_END_C

#endif
