/* Colour spaces, colour parameters, a document's default spaces, and the conversion of single colours.
 *
 * A colour is an array of floats, one per component of its space, normally in 0..1. Indexed colours are index / 255,
 * and colours of the ICC-backed Lab space are L / 100, (a + 128) / 256 and (b + 128) / 256. kx_clamp_color turns raw
 * values into that form.
 */
#ifndef KELVO_COLORSPACE_H
#define KELVO_COLORSPACE_H

#include "kelvo/buffer.h"
#include "kelvo/store.h"
#include "kelvo/stream.h"
#include "kelvo/system.h"

KX_BEGIN_C

/* The most components that a colour space can have. */
enum { KX_MAX_COLORS = 32 };

/* Colour parameters */

typedef enum kx_rendering_intent {
    KX_INTENT_PERCEPTUAL,
    KX_INTENT_RELATIVE_COLORIMETRIC,
    KX_INTENT_SATURATION,
    KX_INTENT_ABSOLUTE_COLORIMETRIC
} kx_rendering_intent;

/* What travels with every painting call. Wherever a function takes a pointer to these, NULL means the defaults. */
typedef struct kx_color_params {
    unsigned char ri;  /* a kx_rendering_intent */
    unsigned char bp;  /* compensate the black point */
    unsigned char op;  /* overprint */
    unsigned char opm; /* overprint mode */
} kx_color_params;

/* Relative colorimetric with black-point compensation and without overprint. The record is static. */
KX_API const kx_color_params *kx_default_color_params(kx_context *ctx);

/* Between intents and their PDF names. What is unknown counts as "RelativeColorimetric". */
KX_API int kx_lookup_rendering_intent(const char *name);
KX_API const char *kx_rendering_intent_name(int intent);

/* Colour spaces */

typedef enum kx_colorspace_kind {
    KX_COLORSPACE_NONE,
    KX_COLORSPACE_GRAY,
    KX_COLORSPACE_RGB,
    KX_COLORSPACE_BGR,
    KX_COLORSPACE_CMYK,
    KX_COLORSPACE_LAB,
    KX_COLORSPACE_INDEXED,
    KX_COLORSPACE_SEPARATION /* Separation, DeviceN, and ICC spaces of neither 1, 3 nor 4 components */
} kx_colorspace_kind;

typedef enum kx_colorspace_flags {
    KX_COLORSPACE_IS_DEVICE = 0x01,
    KX_COLORSPACE_IS_ICC = 0x02,   /* data is a kx_icc_profile */
    KX_COLORSPACE_IS_CAL = 0x04,   /* CalGray or CalRGB */
    KX_COLORSPACE_HAS_CMYK = 0x10, /* DeviceN with a process colorant */
    KX_COLORSPACE_HAS_SPOTS = 0x20 /* DeviceN with any other colorant */
} kx_colorspace_flags;

typedef struct kx_colorspace kx_colorspace;

typedef void kx_colorspace_convert_fn(kx_context *ctx, const kx_colorspace *cs, const float *in, float *out);
typedef void kx_colorspace_clamp_fn(const kx_colorspace *cs, const float *in, float *out);
typedef kx_colorspace *kx_colorspace_base_fn(const kx_colorspace *cs);
typedef void kx_colorspace_drop_data_fn(kx_context *ctx, kx_colorspace *cs);

/* Immutable once shared. */
struct kx_colorspace {
    kx_key_storable key_storable;
    size_t size; /* what the store charges for the space */
    char name[24];
    kx_colorspace_kind kind;
    int flags; /* kx_colorspace_flags */
    int n;
    /* Yields RGB; but in a space with a base, made while a colour engine is installed, the values of that base. */
    kx_colorspace_convert_fn *to_rgb;
    kx_colorspace_convert_fn *from_rgb;
    kx_colorspace_clamp_fn *clamp; /* in and out may be the same array */
    kx_colorspace_base_fn *base;
    kx_colorspace_drop_data_fn *drop_data;
    void *data;
    const char *colorant[KX_MAX_COLORS];
};

/* The context's device spaces, borrowed. They are ICC-backed while a colour engine is installed. */
KX_API kx_colorspace *kx_device_gray(kx_context *ctx);
KX_API kx_colorspace *kx_device_rgb(kx_context *ctx);
KX_API kx_colorspace *kx_device_bgr(kx_context *ctx);
KX_API kx_colorspace *kx_device_cmyk(kx_context *ctx);
KX_API kx_colorspace *kx_device_lab(kx_context *ctx);

/* Makes a space of n components (at most KX_MAX_COLORS) from its slots, any of which may be NULL; the default clamp
 * limits to 0..1. The space owns data, of the given size, and frees it through drop_data; when the call throws, data
 * stays the caller's. */
KX_API kx_colorspace *kx_new_colorspace(kx_context *ctx, const char *name, kx_colorspace_kind kind, int flags, int n,
                                        kx_colorspace_convert_fn *to_rgb, kx_colorspace_convert_fn *from_rgb,
                                        kx_colorspace_base_fn *base, kx_colorspace_clamp_fn *clamp,
                                        kx_colorspace_drop_data_fn *drop_data, void *data, size_t size);

/* A base slot for spaces whose data begins with a pointer to the base. */
KX_API kx_colorspace *kx_colorspace_base_from_data(const kx_colorspace *cs);

/* Makes a space from the ICC profile in buffer, which it keeps; without a buffer, from the built-in profile of that
 * name ("DeviceGray", "DeviceRGB", "DeviceBGR", "DeviceCMYK" or "Lab"). Answers NULL, and does not throw, when no
 * colour engine can open the profile or when n is neither 0 nor the profile's number of components. */
KX_API kx_colorspace *kx_new_icc_colorspace(kx_context *ctx, const char *name, int n, kx_buffer *buffer);

/* The same for a profile of any number of components. These throw when the bytes cannot be read. */
KX_API kx_colorspace *kx_new_icc_colorspace_from_file(kx_context *ctx, const char *name, const char *path);
KX_API kx_colorspace *kx_new_icc_colorspace_from_stream(kx_context *ctx, const char *name, kx_stream *stream);

/* Makes a CalRGB space (3 gammas and 9 matrix values) or, with a NULL matrix, a CalGray space (1 gamma). Such a space
 * converts only while a colour engine is installed. */
KX_API kx_colorspace *kx_new_cal_colorspace(kx_context *ctx, const char *name, const float white_point[3],
                                            const float black_point[3], const float *gamma, const float *matrix);

/* Makes an Indexed space over base, which it keeps. lookup holds high + 1 colours of base, a byte per component, and
 * comes from kx_malloc; the space takes it over unless the call throws. */
KX_API kx_colorspace *kx_new_indexed_colorspace(kx_context *ctx, kx_colorspace *base, int high, unsigned char *lookup);

/* The palette of an Indexed space, borrowed, and its highest index. Throws for any other space. */
KX_API unsigned char *kx_indexed_colorspace_palette(kx_context *ctx, const kx_colorspace *cs, int *high);

/* Adds a reference and returns cs; dropping the last one frees the space. Both accept NULL; static spaces stay. */
KX_API kx_colorspace *kx_keep_colorspace(kx_context *ctx, kx_colorspace *cs);
KX_API void kx_drop_colorspace(kx_context *ctx, kx_colorspace *cs);

/* The reference that a store key holds on a space. */
KX_API kx_colorspace *kx_keep_colorspace_store_key(kx_context *ctx, kx_colorspace *cs);
KX_API void kx_drop_colorspace_store_key(kx_context *ctx, kx_colorspace *cs);

/* The drop slot of every space; its address names their kind in the store. */
KX_API void kx_drop_colorspace_imp(kx_context *ctx, kx_storable *cs);

/* Queries. For a NULL space they answer 0, NULL or the empty text; what they return is borrowed. */
KX_API kx_colorspace_kind kx_colorspace_type(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_n(kx_context *ctx, const kx_colorspace *cs);
KX_API const char *kx_colorspace_name(kx_context *ctx, const kx_colorspace *cs);
KX_API kx_colorspace *kx_colorspace_base(kx_context *ctx, const kx_colorspace *cs);
KX_API kx_buffer *kx_icc_data_from_icc_colorspace(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_gray(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_rgb(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_bgr(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_cmyk(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_lab(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_indexed(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_device_n(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_subtractive(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_device(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_icc(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_cal(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_lab_icc(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_device_gray(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_is_device_cmyk(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_device_n_has_cmyk(kx_context *ctx, const kx_colorspace *cs);
KX_API int kx_colorspace_device_n_has_only_cmyk(kx_context *ctx, const kx_colorspace *cs);

/* The name of colorant i, borrowed, or NULL when it has none. Throws when there is no such colorant. */
KX_API const char *kx_colorspace_colorant(kx_context *ctx, const kx_colorspace *cs, int i);

/* Names colorant i of a space that is not yet shared; the name is copied. Throws when there is no such colorant. */
KX_API void kx_colorspace_name_colorant(kx_context *ctx, kx_colorspace *cs, int i, const char *name);

/* Turns raw values, as a content stream gives them, into a colour of cs. */
KX_API void kx_clamp_color(kx_context *ctx, const kx_colorspace *cs, const float *in, float *out);

/* A document's default spaces */

/* The spaces that stand in for the device spaces, and the output intent. */
typedef struct kx_default_colorspaces kx_default_colorspaces;

/* A new set holds the context's device spaces and no output intent. */
KX_API kx_default_colorspaces *kx_new_default_colorspaces(kx_context *ctx);
KX_API kx_default_colorspaces *kx_clone_default_colorspaces(kx_context *ctx, const kx_default_colorspaces *defaults);
KX_API kx_default_colorspaces *kx_keep_default_colorspaces(kx_context *ctx, kx_default_colorspaces *defaults);
KX_API void kx_drop_default_colorspaces(kx_context *ctx, kx_default_colorspaces *defaults);

/* The spaces of a set, borrowed. A NULL set answers as a new one would. */
KX_API kx_colorspace *kx_default_gray(kx_context *ctx, const kx_default_colorspaces *defaults);
KX_API kx_colorspace *kx_default_rgb(kx_context *ctx, const kx_default_colorspaces *defaults);
KX_API kx_colorspace *kx_default_cmyk(kx_context *ctx, const kx_default_colorspaces *defaults);
KX_API kx_colorspace *kx_default_output_intent(kx_context *ctx, const kx_default_colorspaces *defaults);

/* These keep cs. A space with the wrong number of components is ignored. */
KX_API void kx_set_default_gray(kx_context *ctx, kx_default_colorspaces *defaults, kx_colorspace *cs);
KX_API void kx_set_default_rgb(kx_context *ctx, kx_default_colorspaces *defaults, kx_colorspace *cs);
KX_API void kx_set_default_cmyk(kx_context *ctx, kx_default_colorspaces *defaults, kx_colorspace *cs);

/* Keeps cs as the output intent, and as the default of its number of components if that is still the device space. */
KX_API void kx_set_default_output_intent(kx_context *ctx, kx_default_colorspaces *defaults, kx_colorspace *cs);

/* Converting single colours */

typedef struct kx_color_converter kx_color_converter;

typedef void kx_color_convert_fn(kx_context *ctx, kx_color_converter *converter, float *dst, const float *src);

/* A prepared conversion, usually on the caller's stack and used by one thread. It borrows its spaces. */
struct kx_color_converter {
    kx_color_convert_fn *convert; /* call this; the other fields are the library's */
    const kx_colorspace *ds;
    const kx_colorspace *ss;
    const kx_colorspace *is;
    void *opaque;
    struct kx_icc_link *link;
    int n;
};

/* Converts the colour sv of ss into the colour dv of ds, simulating the ICC-backed space proof unless that is NULL.
 * A NULL ds or ss stands for device gray. Throws when the two spaces cannot be linked. */
KX_API void kx_convert_color(kx_context *ctx, const kx_color_params *params, const kx_colorspace *proof,
                             const kx_colorspace *ds, float *dv, const kx_colorspace *ss, const float *sv);

/* Prepares that conversion for many colours. Dropping a zeroed or already dropped converter does nothing. */
KX_API void kx_find_color_converter(kx_context *ctx, kx_color_converter *converter, const kx_colorspace *proof,
                                    const kx_colorspace *ds, const kx_colorspace *ss, const kx_color_params *params);
KX_API void kx_drop_color_converter(kx_context *ctx, kx_color_converter *converter);

/* The same for colours that repeat: the converter remembers its results. Finishing a NULL, zeroed or already finished
 * converter does nothing. */
KX_API void kx_init_cached_color_converter(kx_context *ctx, kx_color_converter *converter, const kx_colorspace *proof,
                                           const kx_colorspace *ds, const kx_colorspace *ss,
                                           const kx_color_params *params);
KX_API void kx_fin_cached_color_converter(kx_context *ctx, kx_color_converter *converter);

KX_END_C

#endif
