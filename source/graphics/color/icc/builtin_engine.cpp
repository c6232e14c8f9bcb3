// Binds the slots of a colour engine to the engine in source/cms.

#include "cms/cms.h"
#include "graphics/color/icc/engine.h"
#include "graphics/pixel.h"
#include "runtime/memory.h"
#include "runtime/vector.h"

#include <algorithm>

namespace kx {
namespace {

using namespace cms;

// The profile version requested when the first leg of a proof is turned into a device link.
constexpr double device_link_version = 3.4;

// A kx_cmm_instance is just another name for the engine's context, so the pointer must come from
// new_instance.
cmsEngineContext *engine_of(kx_cmm_instance *instance)
{
    return reinterpret_cast<cmsEngineContext *>(instance);
}

// Gets back the context that new_instance gave the engine as user data. Callbacks and slots that
// receive only the engine use it to allocate, warn and throw.
kx_context *context_of(cmsEngineContext *engine)
{
    return static_cast<kx_context *>(cmsContextUserData(engine));
}

cmsProfileHandle *handle_of(const kx_icc_profile &profile)
{
    return static_cast<cmsProfileHandle *>(profile.handle);
}

cmsTransformHandle *handle_of(const kx_icc_link &link)
{
    return static_cast<cmsTransformHandle *>(link.handle);
}

/// The result of an engine call, which must not be null.
template <class Call>
auto *require(kx_context *ctx, const char *name, Call call)
{
    // Set up before the call, so that it covers whatever happens during it; its code goes into the
    // error that is thrown.
    const RefusalWatch refusals{ctx};
    auto *result = call();
    if (!result)
        kx_throw(ctx, refusals.error_code(), "%s failed", name);
    return result;
}

kx_cmm_instance *new_instance(kx_context *ctx)
{
    cmsMemoryPlugin memory;
    memory.type = CMS_PLUGIN_MEMORY;
    // The allocators hand the engine a null block on failure instead of throwing through the
    // middle of its work. The failure then comes back as a null result, which `require` turns into
    // an error.
    memory.malloc_fn = [](cmsEngineContext *engine, uint32_t size) {
        return kx_malloc_no_throw(context_of(engine), size);
    };
    memory.free_fn = [](cmsEngineContext *engine, void *block) { kx_free(context_of(engine), block); };
    memory.realloc_fn = [](cmsEngineContext *engine, void *block, uint32_t size) {
        return kx_resize_array_no_throw(context_of(engine), block, size, 1);
    };

    cmsEngineContext *created = require(ctx, "cmsCreateContext", [&] { return cmsCreateContext(&memory, ctx); });
    // Messages of the engine become warnings only. Whether an operation failed is decided by its
    // result.
    cmsSetErrorLogger(created, [](cmsEngineContext *engine, cmsErrorCode, const char *message) {
        kx_warn(context_of(engine), "cms error: %s", message);
    });
    return reinterpret_cast<kx_cmm_instance *>(created);
}

void drop_instance(kx_cmm_instance *instance)
{
    if (instance)
        cmsDestroyContext(engine_of(instance));
}

// The channel count comes from the profile's own data space, not from the caller. It stays 0 if
// the bytes can't be opened, because `require` throws before it is set. A length beyond 32 bits is
// cut to the largest uint32_t.
void init_profile(kx_cmm_instance *instance, kx_icc_profile *profile)
{
    cmsEngineContext *engine = engine_of(instance);
    const kx_buffer &bytes = *profile->buffer;
    profile->n = 0;
    profile->handle = require(context_of(engine), "cmsOpenProfileFromMem",
                              [&] { return cmsOpenProfileFromMem(engine, bytes.data, saturate<uint32_t>(bytes.len)); });
    profile->n = static_cast<int>(cmsSpaceChannelCount(engine, cmsProfileDataSpace(engine, handle_of(*profile))));
}

// Does nothing for a profile that was never opened, and clears the handle so that a second call
// releases nothing.
void fin_profile(kx_cmm_instance *instance, kx_icc_profile *profile)
{
    if (profile->handle)
        cmsReleaseProfile(engine_of(instance), handle_of(*profile));
    profile->handle = nullptr;
}

/// One end of a transform.
struct Side {
    // Borrowed from the kx_icc_profile; a Side never releases it.
    cmsProfileHandle *profile;
    cmsFormatWord format;
};

// Describes the memory layout of one pixel to the engine: bytes per sample, channels, extras and
// their order.
Side side_of(cmsEngineContext *engine, const kx_icc_profile &profile, int depth, int extras, bool bgr)
{
    // The cast turns a negative count into a huge one, so one comparison refuses both ends of the
    // range.
    if (static_cast<uint32_t>(extras) > PixelFormat::max_extras)
        kx_throw(context_of(engine), KX_ERROR_GENERIC, "too many spot channels for the color engine");
    const cmsSpaceSignature space = cmsProfileDataSpace(engine, handle_of(profile));
    // Reversing a pixel also brings its extras to the front, and the second switch puts them back.
    const PixelFormat format{.bytes = static_cast<uint32_t>(depth),
                             .channels = cmsSpaceChannelCount(engine, space),
                             .reverse = bgr,
                             .extra_first = bgr && extras > 0,
                             .space = cmsSpaceCodeFromSignature(engine, space),
                             .extras = static_cast<uint32_t>(extras)};
    return {handle_of(profile), format.word()};
}

// The caller owns the result and must release it with cmsReleaseTransform.
cmsTransformHandle *direct_transform(cmsEngineContext *engine, Side src, Side dst, cmsIntent intent,
                                     cmsTransformFlags flags)
{
    return require(context_of(engine), "cmsCreateTransform", [&] {
        return cmsCreateTransform(engine, src.profile, src.format, dst.profile, dst.format, intent, flags);
    });
}

/// Goes to the proof device with the intent, and shows the result colorimetrically.
cmsTransformHandle *proofing_transform(cmsEngineContext *engine, Side src, Side proof, Side dst, cmsIntent intent,
                                       cmsTransformFlags flags)
{
    kx_context *ctx = context_of(engine);
    // The proof side has no extras, so copying them is left out of this leg. The final transform,
    // which has the real source and destination formats, takes care of them.
    cmsTransformHandle *to_proof = direct_transform(engine, src, proof, intent, flags & ~CMS_FLAG_COPY_EXTRAS);
    const Defer release_transform{[&] { cmsReleaseTransform(engine, to_proof); }};
    // Freezes the leg from source to proof, with its intent, into a single profile. The combined
    // transform below takes one intent for its whole chain, so the first leg couldn't otherwise
    // keep its own.
    cmsProfileHandle *device_link = require(ctx, "cmsTransform2DeviceLink", [&] {
        return cmsTransform2DeviceLink(engine, to_proof, device_link_version, flags);
    });
    const Defer release_profile{[&] { cmsReleaseProfile(engine, device_link); }};

    // The device link ends in colours of the proof device, the proof profile reads them as such,
    // and the destination profile shows them.
    cmsProfileHandle *const chain[] = {device_link, proof.profile, dst.profile};
    return require(ctx, "cmsCreateMultiprofileTransform", [&] {
        return cmsCreateMultiprofileTransform(engine, chain, std::size(chain), src.format, dst.format,
                                              CMS_INTENT_RELATIVE_COLORIMETRIC, flags);
    });
}

/// Single colours (of two bytes a sample) are few, and a table of samples from four colorants or more has tens of
/// thousands of nodes to evaluate first, so such links evaluate the pipeline itself; pixmaps go through a table. From
/// fewer colorants the table is a few thousand nodes, and its colours stay as they were.
bool evaluates_directly(const kx_icc_profile &src, int depth)
{
    // Four-colorant CMYK at 2 bytes is evaluated directly; the same source at 1 byte, or RGB at 2
    // bytes, is not.
    constexpr int single_color_depth = 2;
    constexpr int costly_colorants = 4;
    return depth == single_color_depth && src.n >= costly_colorants;
}

// There are three cases. A proof equal to the source means that the colours already belong to the
// proof device, so they are only shown, colorimetrically. Without a proof, or with one equal to
// the destination, a plain transform with the requested intent is enough. Any other proof needs
// the detour over its device.
void init_link(kx_cmm_instance *instance, kx_icc_link *link, const kx_icc_profile *dst, int dst_extras,
               const kx_icc_profile *src, int src_extras, const kx_icc_profile *proof, const kx_color_params *params,
               int cmm_flags, int depth, int copy_spots)
{
    cmsEngineContext *engine = engine_of(instance);
    const Side from = side_of(engine, *src, depth, src_extras, src->bgr);
    const Side to = side_of(engine, *dst, depth, dst_extras, dst->bgr);
    // The caller's flags are only added to, never cleared.
    const cmsTransformFlags flags = static_cast<cmsTransformFlags>(cmm_flags) | CMS_FLAG_LOW_RESOLUTION |
                                    (params->bp ? CMS_FLAG_BLACK_POINT_COMPENSATION : 0) |
                                    (copy_spots ? CMS_FLAG_COPY_EXTRAS : 0) |
                                    (evaluates_directly(*src, depth) ? CMS_FLAG_NO_SAMPLING : 0);
    // `copy_spots` is read again for each pixmap, to check the spots and to decide who copies the
    // alpha.
    link->depth = depth;
    link->src_extras = src_extras;
    link->dst_extras = dst_extras;
    link->copy_spots = copy_spots;

    // Profiles are compared by digest, as they are in the key that the link is stored under.
    if (proof && std::ranges::equal(proof->digest, src->digest))
        link->handle = direct_transform(engine, from, to, CMS_INTENT_RELATIVE_COLORIMETRIC, flags);
    else if (!proof || std::ranges::equal(proof->digest, dst->digest))
        link->handle = direct_transform(engine, from, to, params->ri, flags);
    else
        link->handle =
            proofing_transform(engine, from, side_of(engine, *proof, depth, 0, false), to, params->ri, flags);
}

void fin_link(kx_cmm_instance *instance, kx_icc_link *link)
{
    if (link->handle)
        cmsReleaseTransform(engine_of(instance), handle_of(*link));
    link->handle = nullptr;
}

// Runs a single pixel. The samples are unsigned short, so the link must have been made with a
// depth of 2.
void transform_color(kx_cmm_instance *instance, kx_icc_link *link, unsigned short *dst, const unsigned short *src)
{
    cmsRunTransform(engine_of(instance), handle_of(*link), src, dst, 1);
}

// Checks against the formats that the transform was really built with, and throws before any pixel
// is touched.
void require_matching_pixmaps(cmsEngineContext *engine, const kx_icc_link &link, const kx_pixmap &dst,
                              const kx_pixmap &src)
{
    const auto input = PixelFormat::from_word(cmsTransformInputFormat(engine, handle_of(link)));
    const auto output = PixelFormat::from_word(cmsTransformOutputFormat(engine, handle_of(link)));
    // The size of a pixel must equal the pixmap's `n`, so the extras of the link have to count the
    // alpha as well as the spots: RGB with two spots and alpha needs three channels and three
    // extras of one byte.
    const auto fits = [](const PixelFormat &format, const kx_pixmap &pix) {
        return static_cast<int>(format.channels) == colorants_of(pix) && format.pixel_size() == pix.n;
    };
    // The numbers of spots may differ as long as the link doesn't copy them, but alpha must be on
    // both sides or on neither.
    if (fits(input, src) && fits(output, dst) && src.alpha == dst.alpha && (!link.copy_spots || src.s == dst.s))
        return;
    kx_throw(context_of(engine), KX_ERROR_GENERIC,
             "Mismatching color setup in cmm pixmap transformation: src: %d vs %d+%d+%d, dst: %d vs %d+%d+%d",
             static_cast<int>(input.channels), colorants_of(src), src.s, src.alpha, static_cast<int>(output.channels),
             colorants_of(dst), dst.s, dst.alpha);
}

// Takes width and height from the source, so the destination must be at least as large.
void transform_pixmap(kx_cmm_instance *instance, kx_icc_link *link, kx_pixmap *dst, const kx_pixmap *src)
{
    cmsEngineContext *engine = engine_of(instance);
    require_matching_pixmaps(engine, *link, *dst, *src);
    const auto width = static_cast<uint32_t>(src->w);
    // Without alpha, the rows go straight from one pixmap to the other.
    if (!src->alpha) {
        for (int y = 0; y < src->h; ++y)
            cmsRunTransform(engine, handle_of(*link), row_of(*src, y), row_of(*dst, y), width);
        return;
    }

    // Holds one row with the alpha divided out, since the profiles describe colours that aren't
    // premultiplied and the source must not change. The same buffer serves all rows.
    Vector<uint8_t> straight{context_of(engine), row_bytes(*src)};
    for (int y = 0; y < src->h; ++y) {
        uint8_t *row = row_of(*dst, y);
        std::copy_n(row_of(*src, y), straight.size(), straight.begin());
        unpremultiply_row(straight.data(), width, src->n, colorants_of(*src));
        cmsRunTransform(engine, handle_of(*link), straight.data(), row, width);
        // The engine copies the alpha only along with the spots.
        for (size_t x = 1; !link->copy_spots && x <= width; ++x)
            row[x * dst->n - 1] = straight[x * src->n - 1];
        // Must come after the alpha has reached the row, because the colours are multiplied by it
        // there. The alpha is the last sample of a pixel: with four samples it sits at 3, 7, 11
        // and so on.
        premultiply_row(row, width, dst->n, colorants_of(*dst));
    }
}

/// Whether the pixels of one side of a link are `channels` plain 16-bit samples, one pixel after another.
bool has_plain_words(cmsFormatWord word, int channels)
{
    // A reversed channel order passes, because the engine applies it here just as it does for a
    // single colour.
    const auto format = PixelFormat::from_word(word);
    return format.bytes == 2 && static_cast<int>(format.channels) == channels && format.extras == 0 && !format.planar;
}

} // namespace

// Returns false without having written anything, so the caller can fall back to single colours. A
// count of 0 succeeds once the checks pass.
bool transform_colors_with_builtin_engine(kx_context *ctx, kx_icc_link *link, unsigned short *dst,
                                          const unsigned short *src, size_t count, int src_n, int dst_n)
{
    // The handle means something only to the engine that made it, so the context must be using
    // this one.
    if (kx_get_cmm_engine(ctx) != &builtin_color_engine || !ctx->cmm_instance || !link->handle)
        return false;
    cmsEngineContext *engine = engine_of(ctx->cmm_instance);
    const cmsTransformHandle *transform = handle_of(*link);
    if (!has_plain_words(cmsTransformInputFormat(engine, transform), src_n) ||
        !has_plain_words(cmsTransformOutputFormat(engine, transform), dst_n))
        return false;
    // Each pixel goes through the engine as it would alone: the worker's cache of the previous pixel only saves work.
    for (size_t done = 0; done < count;) {
        // The engine takes a 32-bit count, so a longer run is split into parts of at most
        // 4294967295 pixels.
        const uint32_t pixels = saturate<uint32_t>(count - done);
        cmsRunTransform(engine, transform, src + done * src_n, dst + done * dst_n, pixels);
        done += pixels;
    }
    return true;
}

// The slots are filled by position, so their order must follow the declaration of kx_cmm_engine.
// The address of this object also identifies the engine in comparisons.
constinit const kx_cmm_engine builtin_color_engine{
    new_instance, drop_instance, transform_pixmap, transform_color, init_link, fin_link, init_profile, fin_profile,
};

} // namespace kx
