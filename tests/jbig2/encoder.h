// A plain JBIG2 encoder, a pixel at a time and straight from T.88, to make streams for tests and benchmarks.
#pragma once

#include "jbig2/coding/mq.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kx::test {

// A picture of black (true) and white pixels, kept row by row without padding. The initialiser of
// pixels reads width and height, so those two must stay declared before it.
struct Picture {
    int width, height;
    std::vector<bool> pixels = std::vector<bool>(size_t(width) * height);

    // Everything outside the picture reads as white, so contexts can reach over its edges and
    // cut() can take the row above the top.
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && pixels[y * width + x]; }

    static Picture of(int width, int height, auto is_black)
    {
        Picture picture{width, height};
        for (int i = 0; i < width * height; ++i)
            picture.pixels[i] = is_black(i % width, i / width);
        return picture;
    }

    Picture cut(int left, int top, int w, int h) const
    {
        return of(w, h, [&](int x, int y) { return at(left + x, top + y); });
    }

    // Each row starts on a new byte, with its leftmost pixel in the highest bit. At width 10 a row
    // takes 2 bytes, and pixel 9 is bit 7 - 9 % 8 = 6 of the second.
    std::string packed() const
    {
        const int stride = (width + 7) / 8;
        std::string bytes(size_t(stride) * height, '\0');
        for (int i = 0; i < width * height; ++i)
            bytes[i / width * stride + i % width / 8] |= char(pixels[i] << (7 - i % width % 8));
        return bytes;
    }
};

struct Point {
    int x, y;
};

inline std::string be(uint32_t value, int size = 4)
{
    return size == 0 ? "" : be(value >> 8, size - 1) + char(value);
}

// The count of references goes into the top three bits of its byte, a form that T.88 allows for up
// to four. Each reference is a single byte, so the '\1' after them is the page.
inline std::string segment(int number, int type, const std::string &data, const std::string &references = "")
{
    return be(number) + char(type) + char(references.size() << 5) + references + '\1' + be(data.size()) + data;
}

inline std::string page_segment(uint32_t width, uint32_t height, int striping = 0)
{
    return segment(0, 48, be(width) + be(height) + std::string(9, '\0') + be(striping, 2));
}

inline std::string region_info(uint32_t width, uint32_t height, Point place = {}, int op = 0)
{
    return be(width) + be(height) + be(place.x) + be(place.y) + char(op);
}

inline std::string offset_bytes(const std::vector<Point> &offsets)
{
    std::string bytes;
    for (const Point offset : offsets)
        bytes += {char(offset.x), char(offset.y)};
    return bytes;
}

inline const std::vector<Point> nominal_offsets = {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}};

// All procedures feed one arithmetic coder: bits under different names share one byte stream, in
// the order of the calls, and differ just in their statistics. finish() comes once and last, since
// it uses up the registers.
class Encoder {
public:
    /// Each name has its own set of contexts.
    void bit(const std::string &name, unsigned context, bool value) { bit(contexts(name)[context], value); }

    /// No value stands for out of band.
    void number(const std::string &name, std::optional<int64_t> value)
    {
        // Each range starts where the one before ends: 4 + 2^4 = 20, 20 + 2^6 = 84. So 25 is sent
        // as sign 0, prefix 110, then 25 - 20 = 5 in six bits.
        constexpr int bits[] = {2, 4, 6, 8, 12, 32};
        constexpr int64_t offsets[] = {0, 4, 20, 84, 340, 4436};
        unsigned history = 1;
        const auto put = [&](bool b) {
            bit(name, history, b);
            // Once eight bits are in, just the latest eight are kept, below a fixed 256, so the
            // context stays under 512.
            history = history < 256 ? history * 2 + b : ((history * 2 + b) & 511) | 256;
        };
        const int64_t magnitude = std::abs(value.value_or(0));
        // Out of band is sent as minus zero, which no number produces.
        put(!value || *value < 0);
        int range = 0;
        for (; range < 5 && magnitude >= offsets[range + 1]; ++range)
            put(true);
        if (range < 5)
            put(false);
        for (int i = bits[range]; i-- > 0;)
            put((magnitude - offsets[range]) >> i & 1);
    }

    void symbol_id(unsigned id, int length)
    {
        // The context is a 1 followed by the bits already sent: id 5 in three bits sends 1, 0, 1
        // in contexts 1, 3, 6. A set has 1 << 16 contexts, so length can be 16 at most.
        for (int i = length; i-- > 0;)
            bit("IAID", (id | 1u << length) >> (i + 1), id >> i & 1);
    }

    void generic(const Picture &picture, int number, std::vector<Point> at, bool typical = false)
    {
        // Templates 1 to 3 use at[0] alone, but the table below reads all four, so shorter lists
        // are padded first.
        at.resize(4);
        // clang-format off
        const std::vector<Point> shapes[] = {
            {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, at[0], {2, -1}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, at[1], at[2],
             {1, -2}, {0, -2}, {-1, -2}, at[3]},
            {{-1, 0}, {-2, 0}, {-3, 0}, at[0], {2, -1}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {2, -2}, {1, -2}, {0, -2},
             {-1, -2}},
            {{-1, 0}, {-2, 0}, at[0], {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {1, -2}, {0, -2}, {-1, -2}},
            {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, at[0], {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {-3, -1}},
        };
        // clang-format on
        constexpr unsigned typical_contexts[] = {0x9B25, 0x0795, 0x00E5, 0x0195};
        auto &states = contexts("GB");
        bool repeats = false;
        for (int y = 0; y < picture.height; ++y) {
            if (typical) {
                const bool same =
                    picture.cut(0, y, picture.width, 1).pixels == picture.cut(0, y - 1, picture.width, 1).pixels;
                // Sends whether the state changes, not the state: rows that are new, same, same,
                // new give 0, 1, 0, 1. The stored state then decides whether the row's pixels are
                // sent at all.
                bit(states[typical_contexts[number]], std::exchange(repeats, same) != same);
            }
            for (int x = 0; x < picture.width && !repeats; ++x)
                bit(states[gather(picture, {x, y}, shapes[number])], picture.at(x, y));
        }
    }

    /// With template 0's adaptive pixels at (-1, -1), and the reference's origin at `shift`. In a typical row, pixels
    /// whose reference has one colour all round are left out.
    void refinement(const Picture &picture, const Picture &reference, Point shift = {}, int number = 0,
                    bool typical = false)
    {
        const std::vector<Point> own = {{-1, 0}, {1, -1}, {0, -1}, {-1, -1}};
        const std::vector<Point> square = {{1, 1},  {0, 1},  {-1, 1}, {1, 0},  {0, 0},
                                           {-1, 0}, {1, -1}, {0, -1}, {-1, -1}};
        const std::vector<Point> others[] = {square, {{1, 1}, {0, 1}, {1, 0}, {0, 0}, {-1, 0}, {0, -1}}};
        // These follow the layout of the pixel contexts, where own takes bits 0 to 3. Bit 8 is
        // then square[4] and bit 7 the fourth point of the smaller shape: in both, the reference's
        // centre alone is black.
        constexpr unsigned typical_contexts[] = {0x100, 0x080};
        const auto colour_around = [&](int x, int y) -> std::optional<bool> {
            const unsigned around = gather(reference, {x - shift.x, y - shift.y}, square);
            return around == 0 || around == 511 ? std::optional{around != 0} : std::nullopt;
        };
        bool typical_row = false;
        for (int y = 0; y < picture.height; ++y) {
            if (typical) {
                bool is_typical = true;
                for (int x = 0; x < picture.width; ++x)
                    is_typical &= colour_around(x, y).value_or(picture.at(x, y)) == picture.at(x, y);
                bit("GR", typical_contexts[number], std::exchange(typical_row, is_typical) != is_typical);
            }
            for (int x = 0; x < picture.width; ++x) {
                if (typical_row && colour_around(x, y))
                    continue;
                const unsigned around = gather(reference, {x - shift.x, y - shift.y}, others[number]);
                bit("GR", gather(picture, {x, y}, own) | around << 4, picture.at(x, y));
            }
        }
    }

    std::string finish()
    {
        const uint32_t limit = code_ + interval_;
        // Any value inside the interval will do, so the low bits are filled with ones, and 0x8000
        // comes off if that reaches the top.
        code_ |= 0xFFFF;
        code_ -= code_ >= limit ? 0x8000 : 0;
        for (int i = 0; i < 2; ++i) {
            code_ <<= count_;
            put_byte();
        }
        // Drops the placeholder that bytes_ starts with. A final 0xFF already serves as the first
        // half of the end marker.
        return bytes_.substr(1) + (bytes_.back() == '\xFF' ? "\xAC" : "\xFF\xAC");
    }

private:
    static unsigned gather(const Picture &picture, Point at, const std::vector<Point> &shape)
    {
        unsigned context = 0;
        for (size_t i = 0; i < shape.size(); ++i)
            context |= picture.at(at.x + shape[i].x, at.y + shape[i].y) << i;
        return context;
    }

    std::vector<jbig2::MqContext> &contexts(const std::string &name)
    {
        return contexts_.try_emplace(name, 1 << 16).first->second;
    }

    void bit(jbig2::MqContext &context, bool value)
    {
        const jbig2::MqState state = jbig2::mq_states[context];
        const bool probable = value == (context & 1);
        interval_ -= state.qe;
        // The likelier value normally takes the upper part, the interval less qe, and the other
        // the lower part of size qe. When the upper part is the smaller, they swap.
        if (probable == (interval_ < state.qe))
            interval_ = state.qe;
        else
            code_ += state.qe;
        if (interval_ < 0x8000)
            context = probable ? state.after_mps : state.after_lps;
        for (; interval_ < 0x8000; interval_ <<= 1) {
            code_ <<= 1;
            if (--count_ == 0)
                put_byte();
        }
    }

    void put_byte()
    {
        // A carry is added to the byte already written. An 0xFF cannot take one, so the byte after
        // it gets seven new bits and leaves its top bit for the carry.
        if (bytes_.back() != '\xFF' && code_ >= 0x8000000) {
            ++bytes_.back();
            code_ &= 0x7FFFFFF;
        }
        count_ = bytes_.back() == '\xFF' ? 7 : 8;
        bytes_ += char(code_ >> (27 - count_));
        code_ &= (1u << (27 - count_)) - 1;
    }

    std::map<std::string, std::vector<jbig2::MqContext>> contexts_;
    std::string bytes_{'\0'};
    uint32_t code_ = 0, interval_ = 0x8000;
    int count_ = 12;
};

/// The data of a generic region segment after its region information.
inline std::string generic_coding(const Picture &picture, int number = 0,
                                  const std::vector<Point> &at = nominal_offsets, bool typical = false)
{
    Encoder encoder;
    encoder.generic(picture, number, at, typical);
    // The offsets are written whole, so templates 1 to 3 need a list of one point instead of the
    // default four.
    return char(number << 1 | typical << 3) + offset_bytes(at) + encoder.finish();
}

inline std::string generic_segment(int number, const Picture &picture, Point place = {})
{
    return segment(number, 38, region_info(picture.width, picture.height, place) + generic_coding(picture));
}

} // namespace kx::test
