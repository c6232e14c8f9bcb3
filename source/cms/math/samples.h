// Conversions between the sample encodings: bytes, words, half floats and floats from 0 to 1.
#pragma once

#include <cstdint>

namespace kx::cms {

using Word = uint16_t;
inline constexpr Word word_max = 0xFFFF;

/// The integer part of a non-negative value that is first rounded to 16.16 fixed point.
constexpr uint32_t fixed_floor(double value)
{
    constexpr double half_step = 0.5 / 65536;
    return static_cast<uint32_t>(value + half_step);
}

/// Rounds to 0..`limit`; NaN gives 0.
constexpr uint32_t round_within(double value, uint32_t limit)
{
    const double raised = value + 0.5;
    if (!(raised > 0))
        return 0;
    return raised >= limit ? limit : fixed_floor(raised);
}

constexpr Word cmsRoundToWord(double value)
{
    return static_cast<Word>(round_within(value, word_max));
}

constexpr uint8_t cmsRoundToByte(double value)
{
    return static_cast<uint8_t>(round_within(value, 0xFF));
}

constexpr Word unit_to_word(double value)
{
    return cmsRoundToWord(value * word_max);
}

constexpr float word_to_unit(Word word)
{
    return word / 65535.0f;
}

constexpr Word byte_to_word(uint8_t byte)
{
    return static_cast<Word>(byte * 257);
}

/// Rounded, for words held in 32 bits.
template <class Value>
constexpr Value divide_by_257(Value word)
{
    return (word * 65281 + 0x800000) >> 24;
}

constexpr uint8_t word_to_byte(Word word)
{
    return static_cast<uint8_t>(divide_by_257<uint32_t>(word));
}

/// The word at node `index` of `count` nodes spread evenly from 0 to 65535.
constexpr Word node_word(uint32_t index, uint32_t count)
{
    return count < 2 ? Word{0} : cmsRoundToWord(index * 65535.0 / (count - 1));
}

inline void cmsFloatToWords(uint32_t count, const float *floats, Word *words)
{
    for (uint32_t i = 0; i < count; ++i)
        words[i] = unit_to_word(floats[i]);
}

inline void cmsWordsToFloat(uint32_t count, const Word *words, float *floats)
{
    for (uint32_t i = 0; i < count; ++i)
        floats[i] = word_to_unit(words[i]);
}

/// An IEEE 754 binary16 number.
class Half {
public:
    Half() = default;
    /// Truncates the mantissa; too large a value becomes infinite.
    explicit Half(float value);
    explicit operator float() const;

private:
    uint16_t bits_;
};

} // namespace kx::cms
