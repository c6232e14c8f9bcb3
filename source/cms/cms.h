// The colour-management engine as the rest of the library sees it.
//
// Nothing here throws. A failure is a null or false result, and its reason goes to the context's logger.
// A transform or device link during whose making a memory handler refused any request is not made: the call fails
// and says "Out of memory", rather than hand on one made some other way.
// Profiles and transforms remember no context: one may be made under one context, used on any thread and released
// under another, provided that the contexts share an allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cms/pixel_format.h"

namespace kx::cms {

struct cmsEngineContext;
struct cmsProfileHandle;
struct cmsTransformHandle;

/// Four letters packed most significant first, as ICC.1 names tags, types and colour spaces.
using cmsSignature = uint32_t;
using cmsSpaceSignature = cmsSignature;

constexpr cmsSignature operator""_sig(const char *letters, size_t count)
{
    cmsSignature signature = 0;
    for (size_t i = 0; i < count; ++i)
        signature = signature << 8 | static_cast<unsigned char>(letters[i]);
    return signature;
}

// Contexts

inline constexpr uint32_t CMS_ENGINE_VERSION = 90;
inline constexpr cmsSignature CMS_PLUGIN_MAGIC = "acpp"_sig;
inline constexpr cmsSignature CMS_PLUGIN_MEMORY = "memH"_sig;

/// The start of every plug-in record; `type` says which record it is.
struct cmsPluginHeader {
    cmsSignature magic = CMS_PLUGIN_MAGIC;
    uint32_t version = CMS_ENGINE_VERSION;
    cmsSignature type = 0;
    const cmsPluginHeader *next = nullptr;
};

/// Routes a context's allocations. The first three slots are required; the engine builds the others on `malloc_fn`.
/// A slot reports failure with null and may call back into the engine.
struct cmsMemoryPlugin : cmsPluginHeader {
    void *(*malloc_fn)(cmsEngineContext *ctx, uint32_t size) = nullptr;
    void (*free_fn)(cmsEngineContext *ctx, void *block) = nullptr;
    void *(*realloc_fn)(cmsEngineContext *ctx, void *block, uint32_t size) = nullptr;
    void *(*malloc_zero_fn)(cmsEngineContext *ctx, uint32_t size) = nullptr;
    void *(*calloc_fn)(cmsEngineContext *ctx, uint32_t count, uint32_t size) = nullptr;
    void *(*dup_fn)(cmsEngineContext *ctx, const void *source, uint32_t size) = nullptr;
};

enum class cmsErrorCode : uint32_t {
    file = 1,
    range = 2,
    internal = 3,
    null = 4,
    read = 5,
    seek = 6,
    write = 7,
    unknown_extension = 8,
    colour_space_check = 9,
    bad_signature = 11,
    corrupted = 12,
    not_suitable = 13,
    out_of_memory = 14,
};

using cmsErrorLogger = void (*)(cmsEngineContext *ctx, cmsErrorCode code, const char *message);

/// Makes a context and installs a list of plug-ins, which are copied. Every byte of the context, its own record
/// included, comes from the list's memory plug-in.
cmsEngineContext *cmsCreateContext(const cmsPluginHeader *plugins, void *user_data);
void cmsDestroyContext(cmsEngineContext *ctx);

/// The pointer given to cmsCreateContext; null for anything that is not a live context.
void *cmsContextUserData(cmsEngineContext *ctx);

/// Installs the function that hears of every error. Null silences the context, which is how it starts.
void cmsSetErrorLogger(cmsEngineContext *ctx, cmsErrorLogger logger);

// Profiles

/// Reads the header and the tag directory from a private copy of the bytes. Tags are decoded when a transform first
/// needs them, so a profile with broken tags opens and then fails to link.
cmsProfileHandle *cmsOpenProfileFromMem(cmsEngineContext *ctx, const void *data, uint32_t size);

/// Frees a profile; false for null. Transforms made from the profile stay valid.
bool cmsReleaseProfile(cmsEngineContext *ctx, cmsProfileHandle *profile);

cmsSpaceSignature cmsProfileDataSpace(cmsEngineContext *ctx, const cmsProfileHandle *profile);

/// The number of channels of a colour space; 3 for an unknown one.
uint32_t cmsSpaceChannelCount(cmsEngineContext *ctx, cmsSpaceSignature space);

/// The code by which a pixel format names a colour space; `any` for an unknown one.
cmsSpaceCode cmsSpaceCodeFromSignature(cmsEngineContext *ctx, cmsSpaceSignature space);

// Transforms

/// A rendering intent. Plug-ins may add codes of their own.
using cmsIntent = uint32_t;
inline constexpr cmsIntent CMS_INTENT_PERCEPTUAL = 0;
inline constexpr cmsIntent CMS_INTENT_RELATIVE_COLORIMETRIC = 1;
inline constexpr cmsIntent CMS_INTENT_SATURATION = 2;
inline constexpr cmsIntent CMS_INTENT_ABSOLUTE_COLORIMETRIC = 3;
/// Added to one of the first three intents, these keep pure black ink pure, or the whole black plane, from CMYK to
/// CMYK.
inline constexpr cmsIntent CMS_INTENT_PRESERVE_BLACK_INK = 10;
inline constexpr cmsIntent CMS_INTENT_PRESERVE_BLACK_PLANE = 13;

using cmsTransformFlags = uint32_t;
inline constexpr cmsTransformFlags CMS_FLAG_KEEP_OUTPUT_CURVES = 0x1;
inline constexpr cmsTransformFlags CMS_FLAG_FORCE_CLUT = 0x2;
inline constexpr cmsTransformFlags CMS_FLAG_NO_WHITE_FIX_UP = 0x4;
inline constexpr cmsTransformFlags CMS_FLAG_8_BIT_DEVICE_LINK = 0x8;
inline constexpr cmsTransformFlags CMS_FLAG_KEEP_INPUT_CURVES = 0x10;
inline constexpr cmsTransformFlags CMS_FLAG_GUESS_DEVICE_CLASS = 0x20;
inline constexpr cmsTransformFlags CMS_FLAG_NO_CACHE = 0x40;
inline constexpr cmsTransformFlags CMS_FLAG_KEEP_SEQUENCE = 0x80;
inline constexpr cmsTransformFlags CMS_FLAG_NO_OPTIMISATION = 0x100;
inline constexpr cmsTransformFlags CMS_FLAG_NULL_TRANSFORM = 0x200;
inline constexpr cmsTransformFlags CMS_FLAG_HIGH_RESOLUTION = 0x400;
inline constexpr cmsTransformFlags CMS_FLAG_LOW_RESOLUTION = 0x800;
inline constexpr cmsTransformFlags CMS_FLAG_GAMUT_CHECK = 0x1000;
inline constexpr cmsTransformFlags CMS_FLAG_BLACK_POINT_COMPENSATION = 0x2000;
/// Keeps the optimisations that need no sampling, and evaluates a pipeline that has no such form stage by stage, with
/// no table of samples to make first: for transforms that convert a few colours.
inline constexpr cmsTransformFlags CMS_FLAG_NO_SAMPLING = 0x4000;
inline constexpr cmsTransformFlags CMS_FLAG_CLIP_NEGATIVES = 0x8000;
/// Bits 16 to 23 ask for that many grid points an axis in place of a preset.
inline constexpr unsigned CMS_FLAG_GRID_POINTS_SHIFT = 16;
/// Set by the engine.
inline constexpr cmsTransformFlags CMS_FLAG_FORMATS_MAY_CHANGE = 0x2000000;
/// Copies alpha and spot samples when both formats have as many. Without it the output's are left untouched.
inline constexpr cmsTransformFlags CMS_FLAG_COPY_EXTRAS = 0x4000000;

/// A transform through two profiles, or through `input` alone when `output` is null.
cmsTransformHandle *cmsCreateTransform(cmsEngineContext *ctx, cmsProfileHandle *input, cmsFormatWord input_format,
                                       cmsProfileHandle *output, cmsFormatWord output_format, cmsIntent intent,
                                       cmsTransformFlags flags);

/// A transform through a chain of 1 to 255 profiles.
cmsTransformHandle *cmsCreateMultiprofileTransform(cmsEngineContext *ctx, cmsProfileHandle *const *profiles,
                                                   uint32_t count, cmsFormatWord input_format,
                                                   cmsFormatWord output_format, cmsIntent intent,
                                                   cmsTransformFlags flags);

/// A device-link profile of an ICC version such as 3.4 that does what the transform does.
cmsProfileHandle *cmsTransform2DeviceLink(cmsEngineContext *ctx, cmsTransformHandle *transform, double version,
                                          cmsTransformFlags flags);

/// The formats of a transform; 0 for null.
cmsFormatWord cmsTransformInputFormat(cmsEngineContext *ctx, const cmsTransformHandle *transform);
cmsFormatWord cmsTransformOutputFormat(cmsEngineContext *ctx, const cmsTransformHandle *transform);

/// Converts a run of pixels. It allocates nothing, cannot fail and may run on several threads at once.
void cmsRunTransform(cmsEngineContext *ctx, const cmsTransformHandle *transform, const void *input, void *output,
                     uint32_t pixels);

void cmsReleaseTransform(cmsEngineContext *ctx, cmsTransformHandle *transform);

} // namespace kx::cms
