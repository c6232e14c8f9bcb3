// Formatters: the functions that move one pixel between a caller's buffer and a pipeline's words or floats.
#pragma once

#include <cstring>

#include "cms/core/context.h"
#include "cms/math/samples.h"

namespace kx::cms {

// Both answer where the next pixel starts. `values` has room for 16; the plane stride is in bytes.
template <class Value>
using Unpacker = const uint8_t *(*)(cmsEngineContext *ctx, const PixelFormat &format, Value *values,
                                    const uint8_t *pixel, size_t plane_stride);
template <class Value>
using Packer = uint8_t *(*)(cmsEngineContext *ctx, const PixelFormat &format, const Value *values, uint8_t *pixel,
                            size_t plane_stride);

/// The formatters of one format; any of them may be missing.
struct Formatters {
    Unpacker<Word> unpack_words = nullptr;
    Packer<Word> pack_words = nullptr;
    Unpacker<float> unpack_floats = nullptr;
    Packer<float> pack_floats = nullptr;

    bool operator==(const Formatters &) const = default;
};

/// Offers formatters before the stock ones.
struct cmsFormatterPlugin : cmsPluginHeader {
    Formatters (*factory)(cmsEngineContext *ctx, const PixelFormat &format) = nullptr;

    bool is_complete() const { return factory != nullptr; }
};

/// Each formatter is the newest plug-in's that has one, or else the stock one.
Formatters cmsFindFormatter(cmsEngineContext *ctx, const PixelFormat &format);
Formatters stock_formatters(const PixelFormat &format);

/// Whether the colours are rotated by one place, which is what `extra_first` means without extras.
constexpr bool is_rotated(const PixelFormat &format)
{
    return format.extra_first && format.extras == 0 && (format.floating || !format.planar);
}

/// The sample, or plane, that holds a colour channel, rotation aside.
constexpr uint32_t colour_position(const PixelFormat &format, uint32_t channel)
{
    return (format.extras_lead() ? format.extras : 0) + (format.reverse ? format.channels - 1 - channel : channel);
}

/// The bytes from one sample of a pixel to the next.
constexpr size_t sample_spacing(const PixelFormat &format, size_t plane_stride)
{
    return format.planar ? plane_stride : format.sample_size();
}

/// The bytes from one pixel to the next.
constexpr size_t pixel_spacing(const PixelFormat &format)
{
    return format.planar ? format.sample_size() : format.pixel_size();
}

// Callers' buffers need not be aligned.

template <class Sample>
Sample load_sample(const uint8_t *at)
{
    Sample sample;
    std::memcpy(&sample, at, sizeof sample);
    return sample;
}

template <class Sample>
void store_sample(uint8_t *at, Sample sample)
{
    std::memcpy(at, &sample, sizeof sample);
}

} // namespace kx::cms
