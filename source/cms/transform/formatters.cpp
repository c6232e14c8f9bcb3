// Every stock formatter is a layout rule, which finds the samples, around a codec, which says what they mean.
#include "cms/transform/formatters.h"

#include "cms/math/colour_spaces.h"

namespace kx::cms {
namespace {

// Layout

uint32_t reading_position(const PixelFormat &format, uint32_t channel)
{
    // Rotation applies here to the channel number, but in writing_position to the finished
    // position. With four channels reversed and rotated, channel 0 is read from position 4 - 1 - 1
    // = 2 yet written to (3 + 1) % 4 = 0.
    return colour_position(format, is_rotated(format) ? (channel + 1) % format.channels : channel);
}

/// Undoes reading, except for a format that is both reversed and rotated.
uint32_t writing_position(const PixelFormat &format, uint32_t channel)
{
    const uint32_t position = colour_position(format, channel);
    return is_rotated(format) ? (position + 1) % format.channels : position;
}

template <class Codec, class Value>
const uint8_t *unpack(cmsEngineContext *, const PixelFormat &format, Value *values, const uint8_t *pixel,
                      size_t plane_stride)
{
    using Sample = typename Codec::Sample;
    // In a planar format the next channel lies a whole plane away. With 100 pixels of 2-byte
    // samples and a stride of 200, channel 2 is read 400 bytes after channel 0.
    const size_t spacing = sample_spacing(format, plane_stride);
    std::array<Sample, max_channels> samples{};
    for (uint32_t i = 0; i < format.channels; ++i)
        samples[i] = load_sample<Sample>(pixel + reading_position(format, i) * spacing);
    Codec::decode(format, samples.data(), values);
    return pixel + pixel_spacing(format);
}

// `position` is a parameter so that byte_formatters can swap in reading_position for one layout.
// Extra samples are not written here, so the caller's buffer keeps what it holds there.
template <class Codec, class Value, auto position = writing_position>
uint8_t *pack(cmsEngineContext *, const PixelFormat &format, const Value *values, uint8_t *pixel, size_t plane_stride)
{
    const size_t spacing = sample_spacing(format, plane_stride);
    std::array<typename Codec::Sample, max_channels> samples{};
    Codec::encode(format, values, samples.data());
    for (uint32_t i = 0; i < format.channels; ++i)
        store_sample(pixel + position(format, i) * spacing, samples[i]);
    return pixel + pixel_spacing(format);
}

// Codecs

struct ByteCodec {
    using Sample = uint8_t;

    static Sample flip(const PixelFormat &format, Sample sample)
    {
        return static_cast<Sample>(format.inverted ? ~sample : sample);
    }
    static void decode(const PixelFormat &format, const Sample *samples, Word *words)
    {
        for (uint32_t i = 0; i < format.channels; ++i)
            words[i] = byte_to_word(flip(format, samples[i]));
    }
    static void encode(const PixelFormat &format, const Word *words, Sample *samples)
    {
        for (uint32_t i = 0; i < format.channels; ++i)
            samples[i] = flip(format, word_to_byte(words[i]));
    }
};

struct WordCodec {
    using Sample = Word;

    static void decode(const PixelFormat &format, const Word *from, Word *to)
    {
        for (uint32_t i = 0; i < format.channels; ++i) {
            // The shift is done in int and leaves bits above the sixteenth, which the cast
            // removes: 0x1234 turns into 0x123412 and is cut to 0x3412.
            const auto word = static_cast<Word>(format.swap16 ? from[i] << 8 | from[i] >> 8 : from[i]);
            to[i] = static_cast<Word>(format.inverted ? ~word : word);
        }
    }
    /// Swapping and inverting undo themselves.
    static constexpr auto encode = decode;
};

// Converts between Lab words whose full scale is 0xFF00 and the pipeline's, whose full scale is
// 0xFFFF. Just three words are rescaled, so it must be given three-channel formats, as both of its
// users do.
template <class Plain>
struct LabV2Codec {
    using Sample = typename Plain::Sample;

    static void decode(const PixelFormat &format, const Sample *samples, Word *words)
    {
        Plain::decode(format, samples, words);
        // Runs after Plain has undone swapping and inverting, since the shift needs the true word.
        // 0xFF00 becomes 0xFF00 | 0xFF = 0xFFFF, and 0x8000 becomes 0x8080.
        std::transform(words, words + 3, words, [](Word word) { return static_cast<Word>(word | word >> 8); });
    }
    static void encode(const PixelFormat &format, const Word *words, Sample *samples)
    {
        // Scales into a copy because the caller's words are const. 0xFFFF gives (65535 * 256 +
        // 128) / 257 = 65280, which is 0xFF00; adding 128 rounds to the nearest word.
        std::array<Word, max_channels> scaled{};
        std::transform(words, words + 3, scaled.begin(),
                       [](Word word) { return static_cast<Word>((word * 256 + 128) / 257); });
        Plain::encode(format, scaled.data(), samples);
    }
};

/// Gives a gray to the second and third channels as well.
template <class Plain>
struct GrayCodec {
    using Sample = typename Plain::Sample;

    static void decode(const PixelFormat &format, const Sample *samples, Word *words)
    {
        Plain::decode(format, samples, words);
        // Writes beyond the format's single channel, relying on the room for 16 values that
        // callers provide. With no encode, this codec can unpack but not pack.
        words[1] = words[2] = words[0];
    }
};

/// A lone gray keeps its full precision on the way in.
struct DoubleGrayCodec {
    using Sample = double;

    // Skips the narrowing to float that RealCodec makes. It also ignores `inverted`, so it must be
    // chosen for a layout that is not inverted, as real_formatters does.
    static void decode(const PixelFormat &, const double *samples, Word *words) { words[0] = unit_to_word(samples[0]); }
};

/// Device values from 0 to 1, or to 100 for inks.
template <class Real>
struct RealCodec {
    using Sample = Real;

    static double full_scale(const PixelFormat &format) { return is_ink_space(format.space) ? 100 : 1; }
    static double words_per_unit(const PixelFormat &format) { return word_max / full_scale(format); }

    static Sample finish(const PixelFormat &format, double value)
    {
        // Inverts about the full scale, not about 1: an ink of 30 is stored as 70, and an RGB
        // value of 0.3 as 0.7.
        const double sample = format.inverted ? full_scale(format) - value : value;
        if constexpr (std::is_same_v<Sample, double>)
            return sample;
        else
            return Sample{static_cast<float>(sample)};
    }

    static void decode(const PixelFormat &format, const Sample *samples, Word *words)
    {
        for (uint32_t i = 0; i < format.channels; ++i) {
            const Word word = cmsRoundToWord(static_cast<float>(samples[i]) * words_per_unit(format));
            words[i] = static_cast<Word>(format.inverted ? ~word : word);
        }
    }
    // Takes no account of `inverted`, which is why real_formatters withdraws this unpacker for
    // inverted formats. Nothing is clamped: an ink of 150 decodes to 1.5.
    static void decode(const PixelFormat &format, const Sample *samples, float *values)
    {
        for (uint32_t i = 0; i < format.channels; ++i)
            values[i] = static_cast<float>(static_cast<float>(samples[i]) / full_scale(format));
    }
    static void encode(const PixelFormat &format, const Word *words, Sample *samples)
    {
        for (uint32_t i = 0; i < format.channels; ++i)
            samples[i] = finish(format, words[i] / words_per_unit(format));
    }
    static void encode(const PixelFormat &format, const float *values, Sample *samples)
    {
        for (uint32_t i = 0; i < format.channels; ++i)
            samples[i] = finish(format, values[i] * full_scale(format));
    }
};

/// Lab or XYZ in its own units.
template <class Real, auto to_words, auto from_words, auto to_floats, auto from_floats>
struct ColorimetricCodec {
    using Sample = Real;

    static void spread(const auto &colour, Sample *samples)
    {
        const auto &[first, second, third] = colour;
        samples[0] = static_cast<Sample>(first);
        samples[1] = static_cast<Sample>(second);
        samples[2] = static_cast<Sample>(third);
    }

    // Reads three samples and pays no heed to the format, so inversion has to be ruled out
    // beforehand; plain_triple in real_formatters does that.
    static void decode(const PixelFormat &, const Sample *s, Word *words) { to_words({s[0], s[1], s[2]}, words); }
    static void decode(const PixelFormat &, const Sample *s, float *values) { to_floats({s[0], s[1], s[2]}, values); }
    static void encode(const PixelFormat &, const Word *words, Sample *samples) { spread(from_words(words), samples); }
    static void encode(const PixelFormat &, const float *values, Sample *samples)
    {
        spread(from_floats(values), samples);
    }
};

// The helpers are named from the pipeline's side and the codec from the buffer's, so encode_lab
// serves decode and decode_lab serves encode.
template <class Real>
using LabCodec = ColorimetricCodec<Real, cmsLabToWordsV4, cmsWordsToLabV4, encode_lab, decode_lab>;
template <class Real>
using XyzCodec = ColorimetricCodec<Real, cmsXyzToWords, cmsWordsToXyz, encode_xyz, decode_xyz>;

// Choosing

template <class Codec>
constexpr Formatters word_formatters{unpack<Codec, Word>, pack<Codec, Word>};

template <class Codec>
constexpr Formatters all_formatters{unpack<Codec, Word>, pack<Codec, Word>, unpack<Codec, float>, pack<Codec, float>};

/// Whether a format has one of these layouts, whatever its colour space.
bool has_layout(PixelFormat format, std::initializer_list<PixelFormat> layouts)
{
    // `format` is a copy, so the caller's fields stay as they were. Without this reset, a gray
    // format with its space set would not equal a layout that leaves the space out.
    format.space = cmsSpaceCode::any;
    format.optimised = false;
    return std::find(layouts.begin(), layouts.end(), format) != layouts.end();
}

Formatters byte_formatters(const PixelFormat &format)
{
    if (format.swap16)
        return {};
    if (format.space == cmsSpaceCode::lab_v2 &&
        has_layout(format,
                   {{.bytes = 1, .channels = 3}, {.bytes = 1, .channels = 3, .extra_first = true, .extras = 1}}))
        return word_formatters<LabV2Codec<ByteCodec>>;

    Formatters formatters = word_formatters<ByteCodec>;
    // Just the unpacker is replaced: packing a gray stores words[0], which ByteCodec already does.
    if (has_layout(format, {{.bytes = 1, .channels = 1},
                            {.bytes = 1, .channels = 1, .extras = 1},
                            {.bytes = 1, .channels = 1, .extras = 2},
                            {.bytes = 1, .channels = 1, .inverted = true}}))
        formatters.unpack_words = unpack<GrayCodec<ByteCodec>, Word>;
    // This one reversed and rotated layout is written the way that it is read.
    if (has_layout(format, {{.bytes = 1, .channels = 4, .reverse = true, .extra_first = true}}))
        formatters.pack_words = pack<ByteCodec, Word, reading_position>;
    return formatters;
}

Formatters two_byte_formatters(const PixelFormat &format)
{
    if (format.planar && format.extra_first)
        return {};
    if (format.space == cmsSpaceCode::lab_v2 && has_layout(format, {{.bytes = 2, .channels = 3}}))
        return word_formatters<LabV2Codec<WordCodec>>;

    Formatters formatters = word_formatters<WordCodec>;
    if (has_layout(format, {{.bytes = 2, .channels = 1},
                            {.bytes = 2, .channels = 1, .extras = 3},
                            {.bytes = 2, .channels = 1, .inverted = true}}))
        formatters.unpack_words = unpack<GrayCodec<WordCodec>, Word>;
    return formatters;
}

template <class Real>
Formatters real_formatters(const PixelFormat &format)
{
    constexpr bool is_half = std::is_same_v<Real, Half>;
    if (format.swap16)
        return {};
    if constexpr (!is_half) {
        // Planar layouts and trailing extras still qualify, as pack and unpack handle those
        // themselves. Half samples skip this block and get RealCodec even for Lab and XYZ.
        const bool plain_triple = format.channels == 3 && !format.reverse && !format.inverted && !format.extra_first;
        if (plain_triple && format.space == cmsSpaceCode::lab)
            return all_formatters<LabCodec<Real>>;
        if (plain_triple && format.space == cmsSpaceCode::xyz)
            return all_formatters<XyzCodec<Real>>;
    }

    Formatters formatters = all_formatters<RealCodec<Real>>;
    if (format.space == cmsSpaceCode::gray && has_layout(format, {{.bytes = 0, .channels = 1, .floating = true}}))
        formatters.unpack_words = unpack<GrayCodec<DoubleGrayCodec>, Word>;
    // The float decode does not invert, so the slot is emptied and, unless a plug-in fills it, a
    // float-to-float transform from such a format is refused. The word unpacker stays because it
    // does invert.
    if (format.inverted)
        formatters.unpack_floats = nullptr;
    if (is_half && format.planar)
        formatters.pack_floats = nullptr;
    return formatters;
}

void fill_gaps(Formatters &formatters, const Formatters &offered)
{
    // A filled slot wins, so whoever is offered first keeps it. Slots are settled one by one, and
    // a plug-in may supply just one of the four.
    const auto fill = [](auto &slot, auto function) { slot = slot ? slot : function; };
    fill(formatters.unpack_words, offered.unpack_words);
    fill(formatters.pack_words, offered.pack_words);
    fill(formatters.unpack_floats, offered.unpack_floats);
    fill(formatters.pack_floats, offered.pack_floats);
}

} // namespace

Formatters stock_formatters(const PixelFormat &format)
{
    // Size alone does not settle the sample type: two bytes are a Half when floating and a Word
    // otherwise. One-byte floats and four- or eight-byte integers get empty slots.
    switch (format.sample_size()) {
    case 1:
        return format.floating ? Formatters{} : byte_formatters(format);
    case 2:
        return format.floating ? real_formatters<Half>(format) : two_byte_formatters(format);
    case sizeof(float):
        return format.floating ? real_formatters<float>(format) : Formatters{};
    case sizeof(double):
        return format.floating ? real_formatters<double>(format) : Formatters{};
    default:
        return {};
    }
}

Formatters cmsFindFormatter(cmsEngineContext *ctx, const PixelFormat &format)
{
    Formatters formatters;
    // Answering false keeps the search going, so one plug-in may give the packer and another the
    // unpacker.
    resolve(ctx).formatters.find([&](const cmsFormatterPlugin &plugin) {
        fill_gaps(formatters, plugin.factory(ctx, format));
        return false;
    });
    // Stock formatters come last, since fill_gaps does not replace what a plug-in gave. Slots can
    // still be null afterwards, so callers must check the ones they need.
    fill_gaps(formatters, stock_formatters(format));
    return formatters;
}

} // namespace kx::cms
