// Transforms: a linked and optimised pipeline between two pixel formats, and the loop that runs it.
#pragma once

#include "cms/link/link.h"
#include "cms/optimise/optimise.h"
#include "cms/transform/formatters.h"
#include "cms/values/colour_names.h"

namespace kx::cms {

/// In bytes.
struct cmsStrideRecord {
    size_t input_line = 0;
    size_t output_line = 0;
    size_t input_plane = 0;
    size_t output_plane = 0;
};

/// Lines of pixels to convert.
struct PixelBlock {
    const uint8_t *in;
    uint8_t *out;
    size_t pixels; ///< In each line.
    size_t lines;
    cmsStrideRecord strides;

    template <class Function>
    void for_each_line(Function function) const
    {
        for (size_t line = 0; line < lines; ++line)
            function(in + line * strides.input_line, out + line * strides.output_line);
    }
};

using cmsWorkerFn = void (*)(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block);

/// What a plug-in that takes over a transform provides.
struct CustomWorker {
    void (*convert_line)(cmsEngineContext *ctx, const cmsTransformHandle &transform, const uint8_t *in, uint8_t *out,
                         size_t pixels, size_t plane_stride) = nullptr;
    void *user_data = nullptr;
    void (*free_user_data)(cmsEngineContext *ctx, void *user_data) = nullptr;
};

/// Fills in the worker and answers true to take over a conversion, which it may change.
using cmsTransformFactoryFn = bool (*)(cmsEngineContext *ctx, Conversion &conversion, CustomWorker &worker);

struct cmsTransformPlugin : cmsPluginHeader {
    cmsTransformFactoryFn factory = nullptr;

    bool is_complete() const { return factory != nullptr; }
};

/// The channels of one pixel on their way through a pipeline.
template <class Value>
using Pixel = std::array<Value, max_channels>;

/// Running a transform only reads it.
struct cmsTransformHandle : Pinned {
    PixelFormat input;
    PixelFormat output;
    Formatters input_formatters;
    Formatters output_formatters;
    cmsTransformFlags flags = 0;
    cmsWorkerFn worker = nullptr; ///< Null while the transform has no formats.
    CustomWorker custom;

    Box<cmsPipelineRecord> pipeline;
    Box<cmsPipelineRecord> gamut_check; ///< Its one output is above 0 for input that is out of gamut.
    Pixel<Word> result_for_zeros{};     ///< What the workers' one-pixel cache starts with.

    // What a device link records.
    cmsIntent intent = CMS_INTENT_PERCEPTUAL;
    cmsSpaceSignature entry_space = 0;
    cmsSpaceSignature exit_space = 0;
    cmsXYZ entry_white;
    cmsXYZ exit_white;
    Box<cmsColorNameList> input_colorants;
    Box<cmsColorNameList> output_colorants;
    Box<cmsProfileSequence> sequence;

    void dispose(cmsEngineContext *ctx);
};

/// Marks the colours that `profile` cannot reproduce, as they stand after the first `steps` of the chain.
struct GamutCheck {
    cmsProfileHandle *profile = nullptr;
    uint32_t steps = 0;
};

/// The general way to make a transform. It settles the black-point choices in `chain`.
Owner<cmsTransformHandle> cmsBuildTransform(cmsEngineContext *ctx, std::span<ChainStep> chain, const PixelFormat &input,
                                            const PixelFormat &output, cmsTransformFlags flags,
                                            const GamutCheck &gamut_check = {});

/// For transforms that measure a profile.
inline constexpr cmsTransformFlags exact_flags = CMS_FLAG_NO_CACHE | CMS_FLAG_NO_OPTIMISATION;

/// A transform between two profiles under one intent.
Owner<cmsTransformHandle> transform_between(cmsEngineContext *ctx, cmsProfileHandle *from, const PixelFormat &input,
                                            cmsProfileHandle *to, const PixelFormat &output, cmsIntent intent,
                                            cmsTransformFlags flags);

/// Converts one pixel.
template <class Out, class In>
Out convert_pixel(cmsEngineContext *ctx, const cmsTransformHandle &transform, const In *in)
{
    Out out{};
    cmsRunTransform(ctx, &transform, in, &out, 1);
    return out;
}

/// Makes the transform take colour indices, one word each, and give the format `output`.
bool cmsChangeBuffersFormat(cmsEngineContext *ctx, cmsTransformHandle &transform, const PixelFormat &output);

/// The best loop for a transform whose formats, formatters, flags and pipeline are settled.
cmsWorkerFn cmsPickWorker(const cmsTransformHandle &transform);
cmsWorkerFn pick_float_worker(const cmsTransformHandle &transform);
void cmsWorkerPluginLines(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block);

/// The pipeline's result, or the alarm colour for input that the gamut check marks.
void cmsEvalWithGamutCheck(cmsEngineContext *ctx, const cmsTransformHandle &transform, const Pixel<Word> &alarm,
                           const Pixel<Word> &in, Pixel<Word> &out);

/// Does nothing unless the transform was made to copy them and both formats have as many.
void cmsCopyExtraChannels(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block);

} // namespace kx::cms
