// Alpha and spot channels, which are copied rather than converted.
#include "cms/transform/transform.h"

namespace kx::cms {
namespace {

template <class Sample>
double to_unit(Sample sample)
{
    if constexpr (std::is_integral_v<Sample>)
        return sample / double{std::numeric_limits<Sample>::max()};
    else if constexpr (std::is_same_v<Sample, Half>)
        return static_cast<float>(sample);
    else
        return sample;
}

template <class To, class From>
To convert_sample(From sample)
{
    if constexpr (std::is_same_v<To, From>)
        return sample;
    else if constexpr (std::is_same_v<To, uint8_t>)
        return cmsRoundToByte(to_unit(sample) * 0xFF);
    else if constexpr (std::is_same_v<To, Word>)
        return unit_to_word(to_unit(sample));
    else if constexpr (std::is_same_v<To, double>)
        return to_unit(sample);
    else
        return To{static_cast<float>(to_unit(sample))};
}

/// Copies one channel of a line; the steps are the bytes from a pixel to the next.
using cmsExtraConverter = void (*)(const uint8_t *in, size_t in_step, uint8_t *out, size_t out_step, size_t pixels);

template <class From, class To>
void convert_channel(const uint8_t *in, size_t in_step, uint8_t *out, size_t out_step, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i)
        store_sample(out + i * out_step, convert_sample<To>(load_sample<From>(in + i * in_step)));
}

/// Asks a generic function about the type of a format's samples; null when they have none.
template <class Function>
cmsExtraConverter for_sample_type(const PixelFormat &format, Function function)
{
    if (format.sample_size() == 2)
        return format.floating ? function(Half{}) : function(Word{});
    if (!format.floating)
        return format.sample_size() == 1 ? function(uint8_t{}) : nullptr;
    if (format.sample_size() == sizeof(float))
        return function(float{});
    return format.sample_size() == sizeof(double) ? function(double{}) : nullptr;
}

cmsExtraConverter cmsPickExtraConverter(cmsEngineContext *ctx, const PixelFormat &input, const PixelFormat &output)
{
    const cmsExtraConverter converter = for_sample_type(input, [&]<class From>(From) {
        return for_sample_type(output, []<class To>(To) -> cmsExtraConverter { return convert_channel<From, To>; });
    });
    if (!converter)
        cmsReportError(ctx, cmsErrorCode::unknown_extension, "Unrecognized alpha channel width");
    return converter;
}

/// The bytes from the start of a line to the first sample of an extra channel.
size_t extra_start(const PixelFormat &format, uint32_t extra, size_t plane_stride)
{
    const bool backwards = format.reverse && !format.extra_first;
    const uint32_t position =
        (format.extras_lead() ? 0 : format.channels) + (backwards ? format.extras - 1 - extra : extra);
    return position * sample_spacing(format, plane_stride);
}

} // namespace

void cmsCopyExtraChannels(cmsEngineContext *ctx, const cmsTransformHandle &transform, const PixelBlock &block)
{
    const PixelFormat &from = transform.input;
    const PixelFormat &to = transform.output;
    if (!(transform.flags & CMS_FLAG_COPY_EXTRAS) || from.extras == 0 || from.extras != to.extras ||
        (from == to && block.in == block.out))
        return;
    const cmsExtraConverter convert = cmsPickExtraConverter(ctx, from, to);
    if (!convert)
        return;
    block.for_each_line([&](const uint8_t *in, uint8_t *out) {
        for (uint32_t extra = 0; extra < from.extras; ++extra)
            convert(in + extra_start(from, extra, block.strides.input_plane), pixel_spacing(from),
                    out + extra_start(to, extra, block.strides.output_plane), pixel_spacing(to), block.pixels);
    });
}

} // namespace kx::cms
