// Workers: the loops that move pixels through formatters, a one-pixel cache and the pipeline.
#include "cms/transform/transform.h"

namespace kx::cms {
namespace {

/// Unpacks each pixel, lets `convert(in, out)` work on it, and packs `out`, which is kept from pixel to pixel.
template <class Value, class Convert>
void run_formatters(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block,
                    Unpacker<Value> unpack, Packer<Value> pack, Pixel<Value> out, Convert convert)
{
    cmsCopyExtraChannels(ctx, transform, block);
    // Starting from zero keeps the channels that the unpacker does not write equal from pixel to
    // pixel, so comparing whole pixels, as the cached worker does, depends on the channels it does
    // write.
    Pixel<Value> in{};
    block.for_each_line([&](const uint8_t *from, uint8_t *to) {
        for (size_t i = 0; i < block.pixels; ++i) {
            // Both formatters return the position of the next pixel, so the loop does no pointer
            // arithmetic of its own. The plane strides are handed on for formats whose channels
            // lie in separate planes.
            from = unpack(ctx, transform.input, in.data(), from, block.strides.input_plane);
            convert(in, out);
            to = pack(ctx, transform.output, out.data(), to, block.strides.output_plane);
        }
    });
}

// Runs `convert` on word pixels. `out` starts as the result for an all-zero input, which lets a
// cache that starts at zero skip the pipeline even for the first pixel.
template <class Convert>
void run_words(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block, Convert convert)
{
    run_formatters(ctx, transform, block, transform.input_formatters.unpack_words,
                   transform.output_formatters.pack_words, transform.result_for_zeros, convert);
}

// The float counterpart of `run_words`. `out` can start at plain zero because no float worker
// reuses the result of an earlier pixel.
template <class Convert>
void run_floats(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block, Convert convert)
{
    run_formatters(ctx, transform, block, transform.input_formatters.unpack_floats,
                   transform.output_formatters.pack_floats, Pixel<float>{}, convert);
}

constexpr auto pass_through = [](const auto &in, auto &out) { out = in; };

void cmsWorkerNull16(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block)
{
    run_words(ctx, transform, block, pass_through);
}

void cmsWorkerNullFloat(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block)
{
    run_floats(ctx, transform, block, pass_through);
}

void cmsWorkerFloat(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block)
{
    run_floats(ctx, transform, block, [&](const Pixel<float> &in, Pixel<float> &out) {
        // Without a gamut check this stays 0, so the pipeline runs for the pixel. With one,
        // anything above 0 marks the colour as out of gamut and puts -1 in all channels instead of
        // an alarm colour.
        float excess = 0;
        if (transform.gamut_check)
            transform.gamut_check->evaluate(ctx, in.data(), &excess);
        if (excess > 0)
            out.fill(-1);
        else
            transform.pipeline->evaluate(ctx, in.data(), out.data());
    });
}

// Looked up once per block, before the pixel loop. The zeros returned without a gamut check are
// never used, because `cmsEvalWithGamutCheck` reads the alarm only after a check has reported an
// excess.
Pixel<Word> alarm_colour(cmsEngineContext *ctx, const cmsTransformHandle &transform)
{
    return transform.gamut_check ? resolve(ctx).alarm_codes : Pixel<Word>{};
}

void cmsWorkerNoCache(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block)
{
    const Pixel<Word> alarm = alarm_colour(ctx, transform);
    run_words(ctx, transform, block,
              [&](const Pixel<Word> &in, Pixel<Word> &out) { cmsEvalWithGamutCheck(ctx, transform, alarm, in, out); });
}

void cmsWorkerCached(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block)
{
    const Pixel<Word> alarm = alarm_colour(ctx, transform);
    // This zero must stay paired with the `result_for_zeros` that `run_words` puts in `out`. If
    // either started differently, a leading black or zero pixel would be packed with a wrong
    // result.
    Pixel<Word> previous{};
    run_words(ctx, transform, block, [&](const Pixel<Word> &in, Pixel<Word> &out) {
        // The exchange stores the new input and compares the one it replaces. On a match `out` is
        // left alone and still holds the last result: for pixels A, A, B the pipeline runs for the
        // first A and for B. The cache carries over from one line to the next.
        if (std::exchange(previous, in) != in)
            cmsEvalWithGamutCheck(ctx, transform, alarm, in, out);
    });
}

// Moves lines as raw bytes, without formatters or pipeline. It relies on both formats having the
// same layout, which `changes_pixels` establishes, since the input's pixel size measures both
// sides. `memmove` also permits the two lines to overlap, as when a buffer is converted in place.
void cmsWorkerCopy(cmsEngineContext *, const cmsTransformHandle &transform, const PixelBlock &block)
{
    block.for_each_line(
        [&](const uint8_t *in, uint8_t *out) { std::memmove(out, in, block.pixels * transform.input.pixel_size()); });
}

/// For samples of one size on both sides that lie in plain order without extras; needs no formatters.
template <class Sample, uint32_t inputs, uint32_t outputs>
void cmsWorkerFast(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block)
{
    constexpr bool bytes = sizeof(Sample) == 1;
    // The cache holds raw samples, so a repeated pixel skips the widening to words as well as the
    // pipeline. As in `cmsWorkerCached`, its zeros belong with `result_for_zeros`.
    std::array<Sample, inputs> previous{};
    Pixel<Word> in{};
    Pixel<Word> out = transform.result_for_zeros;
    block.for_each_line([&](const uint8_t *from, uint8_t *to) {
        // `sizeof previous` is the size of one input pixel, for example 6 bytes for three words.
        // This holds because the format has no extras and is not planar.
        for (size_t pixel = 0; pixel < block.pixels; ++pixel, from += sizeof previous) {
            if (const auto samples = load_sample<decltype(previous)>(from); samples != previous) {
                previous = samples;
                for (uint32_t i = 0; i < inputs; ++i)
                    in[i] = bytes ? byte_to_word(static_cast<uint8_t>(samples[i])) : samples[i];
                transform.pipeline->evaluate(ctx, in.data(), out.data());
            }
            // Storing happens for repeated pixels too; only the evaluation is skipped. `to` moves
            // on by one sample each time, so it ends at the next output pixel.
            for (uint32_t i = 0; i < outputs; ++i, to += sizeof(Sample))
                store_sample(to, static_cast<Sample>(bytes ? word_to_byte(out[i]) : out[i]));
        }
    });
}

// Records the pixel size and the place of each colour channel, so that a byte loop can find the
// channels without consulting the format. Extra channels get no place here, which is why
// `byte_worker` copies them separately.
ByteLayout byte_layout(const PixelFormat &format)
{
    ByteLayout layout{format.pixel_size()};
    for (uint32_t channel = 0; channel < format.channels; ++channel)
        layout.channel_at[channel] = colour_position(format, channel);
    return layout;
}

/// Leaves whole lines to the pipeline's evaluator.
void byte_worker(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block)
{
    cmsCopyExtraChannels(ctx, transform, block);
    const ByteLayout from = byte_layout(transform.input);
    const ByteLayout to = byte_layout(transform.output);
    block.for_each_line([&](const uint8_t *in, uint8_t *out) {
        transform.pipeline->evaluator()->convert_bytes({in, out, block.pixels, from, to});
    });
}

/// Whether a format's samples are the pipeline's values as they stand, in an interleaved pixel.
bool is_direct(const PixelFormat &format)
{
    // Each excluded property would need a formatter to rearrange or re-encode the samples.
    // Reversed channels and extras are still allowed here: `byte_worker` handles them through its
    // layouts, while `suits_fast_worker` rules them out.
    return has_byte_loop(format.channels) && !format.floating && !format.planar && !format.inverted && !format.swap16 &&
           format.space != cmsSpaceCode::lab_v2 && !is_rotated(format);
}

// The evaluator must offer a byte loop, and the channel counts must match the pipeline's.
// Comparing with the stock formatters matters because the byte loop bypasses them: a format with
// other formatters has to go through a worker that calls them.
bool suits_byte_worker(const cmsTransformHandle &transform)
{
    const auto suits = [](const PixelFormat &format, const Formatters &formatters, uint32_t channels) {
        return format.bytes == 1 && format.channels == channels && is_direct(format) &&
               formatters == stock_formatters(format);
    };
    const cmsPipelineRecord &pipeline = *transform.pipeline;
    return pipeline.evaluator() && pipeline.evaluator()->converts_bytes() &&
           suits(transform.input, transform.input_formatters, pipeline.inputs()) &&
           suits(transform.output, transform.output_formatters, pipeline.outputs());
}

bool suits_fast_worker(const PixelFormat &input, const PixelFormat &output)
{
    const auto suits = [](const PixelFormat &format) {
        return is_direct(format) && !format.reverse && format.extras == 0;
    };
    return (input.bytes == 1 || input.bytes == 2) && input.bytes == output.bytes && suits(input) && suits(output);
}

// Turns the channel counts, known at run time, into template arguments. Three byte channels to
// four give `cmsWorkerFast<uint8_t, 3, 4>`. Call it after `suits_fast_worker`, since any sample
// size other than 1 is taken for words here.
cmsWorkerFn pick_fast_worker(const PixelFormat &input, const PixelFormat &output)
{
    return with_channel_count(input.channels, [&]<uint32_t inputs>(Channels<inputs>) {
        return with_channel_count(output.channels, [&]<uint32_t outputs>(Channels<outputs>) -> cmsWorkerFn {
            return input.bytes == 1 ? cmsWorkerFast<uint8_t, inputs, outputs> : cmsWorkerFast<Word, inputs, outputs>;
        });
    });
}

bool changes_pixels(const cmsTransformHandle &transform)
{
    // The name of the space does not matter, except that one Lab code stands for another encoding.
    PixelFormat input = transform.input;
    // Two formats that differ in nothing but the space code therefore compare as equal. If either
    // side is `lab_v2` the codes are kept, so a change between that encoding and another still
    // counts as a change.
    if (input.space != cmsSpaceCode::lab_v2 && transform.output.space != cmsSpaceCode::lab_v2)
        input.space = transform.output.space;
    return input != transform.output || !transform.pipeline->is_identity();
}

} // namespace

// Writes either the alarm or the pipeline's result to `out`. The pipeline is not run for a colour
// that the gamut check rejects.
void cmsEvalWithGamutCheck(cmsEngineContext *ctx, const cmsTransformHandle &transform, const Pixel<Word> &alarm,
                           const Pixel<Word> &in, Pixel<Word> &out)
{
    Word excess = 0;
    if (transform.gamut_check)
        transform.gamut_check->evaluate(ctx, in.data(), &excess);
    if (excess > 0)
        out = alarm;
    else
        transform.pipeline->evaluate(ctx, in.data(), out.data());
}

// Hands whole lines to the transform's own `convert_line`, which must be set. `cmsPickWorker` does
// not return this worker, so it has to be chosen elsewhere.
void cmsWorkerPluginLines(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block)
{
    cmsCopyExtraChannels(ctx, transform, block);
    block.for_each_line([&](const uint8_t *in, uint8_t *out) {
        transform.custom.convert_line(ctx, transform, in, out, block.pixels, block.strides.input_plane);
    });
}

// The gamut check needs no worker of its own here, because `cmsWorkerFloat` tests for one at each
// pixel.
cmsWorkerFn pick_float_worker(const cmsTransformHandle &transform)
{
    return transform.pipeline ? cmsWorkerFloat : cmsWorkerNullFloat;
}

cmsWorkerFn cmsPickWorker(const cmsTransformHandle &transform)
{
    // This must come first, since the tests below dereference the pipeline.
    if (!transform.pipeline)
        return cmsWorkerNull16;
    const bool cached = !(transform.flags & CMS_FLAG_NO_CACHE);
    // The copy, byte and fast workers never consult the gamut check, so they are open only to
    // transforms without that flag. They are tried from the least work per pixel upwards.
    if (!(transform.flags & CMS_FLAG_GAMUT_CHECK)) {
        if (!changes_pixels(transform))
            return cmsWorkerCopy;
        if (suits_byte_worker(transform))
            return byte_worker;
        // The fast worker has a one-pixel cache built in, so it cannot serve a transform that
        // asked for none. `byte_worker` keeps no such cache and is tried with either setting.
        if (cached && suits_fast_worker(transform.input, transform.output))
            return pick_fast_worker(transform.input, transform.output);
    }
    return cached ? cmsWorkerCached : cmsWorkerNoCache;
}

} // namespace kx::cms
