/*
 * Turns a white point, a black point, gammas and primaries into the bytes of an ICC profile. The
 * colours are first adapted to D50 by a single matrix worked out from the white point. A writer
 * then lays down the header and a zeroed tag directory, and each tag call appends its data and
 * fills in the next directory entry. The directory is sized once, so the number of tags announced
 * to the writer must equal the number of tag calls that follow.
 */
#include "graphics/color/icc/calibration.h"

#include "graphics/refs.h"
#include "runtime/buffer.h"
#include "support/checked.h"

#include <algorithm>
#include <string_view>

namespace {

using Xyz = std::array<float, 3>;
using Matrix = std::array<Xyz, 3>;

constexpr Xyz d50{0.9642f, 1, 0.8249f};

// From XYZ to the cone responses of CIECAM02, and back.
constexpr Matrix to_cones{{{0.7328f, 0.4296f, -0.1624f}, {-0.7036f, 1.6975f, 0.0061f}, {0.0030f, 0.0136f, 0.9834f}}};
constexpr Matrix from_cones{{{1.0961f, -0.2789f, 0.1827f}, {0.4544f, 0.4735f, 0.0721f}, {-0.0096f, -0.0057f, 1.0153f}}};

float dot(const Xyz &a, const Xyz &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Xyz times(const Matrix &m, const Xyz &v)
{
    return {dot(m[0], v), dot(m[1], v), dot(m[2], v)};
}

Matrix times(const Matrix &left, const Matrix &right)
{
    Matrix product;
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 3; ++column)
            product[row][column] = dot(left[row], {right[0][column], right[1][column], right[2][column]});
    }
    return product;
}

/// The von Kries adaptation from a white point to D50.
Matrix adaptation_from(const Xyz &white_point)
{
    const Xyz source = times(to_cones, white_point);
    const Xyz target = times(to_cones, d50);
    Matrix gains{};
    // Each cone response is scaled by target over source. A response of zero or less gets a gain
    // of 1, which avoids dividing by zero. For a white point of D50 all three gains are 1, and the
    // whole matrix comes out close to the identity.
    for (size_t i = 0; i < 3; ++i)
        gains[i][i] = source[i] > 0 ? target[i] / source[i] : 1;
    // Applied from right to left: to cone responses, scaled there, and back to XYZ.
    return times(from_cones, times(gains, to_cones));
}

/// Writes a profile whose number of tags is known beforehand (ICC.1:2001-04, 6).
class ProfileWriter {
public:
    // Offsets count from the start of the buffer, so `out` must be empty. Each pad_to zeroes the
    // header fields skipped on the way to the next one written; the size in the first four bytes
    // stays zero until a tag patches it.
    ProfileWriter(kx_context *ctx, kx_buffer *out, std::string_view space, size_t tags) : ctx_{ctx}, out_{out}
    {
        pad_to(8);
        kx_append_int32_be(ctx_, out_, version_2_2);
        text("scnr");
        text(space);
        text("XYZ ");
        pad_to(36);
        text("acspAPPL");
        pad_to(68);
        xyz(d50);
        pad_to(header_size);
        kx_append_int32_be(ctx_, out_, static_cast<int>(tags));
        // Reserves the directory, so that tag data starts behind it. With 10 tags it ends at 132 +
        // 10 * 12 = 252, with 5 at 192, both multiples of 4.
        pad_to(next_entry_ + tags * entry_size);
    }

    void description_tag(std::string_view signature, std::string_view description)
    {
        constexpr size_t unused_translations = 78;
        tag(signature, "desc", [&] {
            kx_append_int32_be(ctx_, out_, static_cast<int>(description.size() + 1));
            text(description);
            // One zero ends the string, which the length written above counts too; the other 78
            // leave the translations empty.
            pad_to(out_->len + 1 + unused_translations);
        });
    }

    void text_tag(std::string_view signature, std::string_view contents)
    {
        tag(signature, "text", [&] {
            text(contents);
            pad_to(out_->len + 1);
        });
    }

    void xyz_tag(std::string_view signature, const Xyz &value)
    {
        tag(signature, "XYZ ", [&] { xyz(value); });
    }

    void gamma_tag(std::string_view signature, float gamma)
    {
        tag(signature, "curv", [&] {
            // A curve with a count of 1 holds no table but a single exponent, in fixed point with
            // 8 fractional bits: a gamma of 2.5 is stored as 640. Values too large for 16 bits are
            // clipped.
            kx_append_int32_be(ctx_, out_, 1);
            kx_append_int16_be(ctx_, out_, kx::saturate<uint16_t>(gamma * 256));
        });
    }

private:
    static constexpr int version_2_2 = 0x02200000;
    static constexpr size_t header_size = 128;
    static constexpr size_t entry_size = 12;

    void text(std::string_view contents) { kx::append(ctx_, out_, contents); }
    // `size` is an absolute length and must not be below the current one, since the unsigned
    // subtraction would wrap.
    void pad_to(size_t size) { std::ranges::fill(kx::extend(ctx_, out_, size - out_->len), 0); }
    void patch(size_t offset, size_t value)
    {
        kx::store_be<uint32_t>(out_->data + offset, static_cast<uint32_t>(value));
    }

    void xyz(const Xyz &value)
    {
        // Fixed point with 16 fractional bits: 0.5 becomes 32768 and 1 becomes 65536. Negative
        // components are written as 0.
        for (const float component : value)
            kx_append_int32_be(ctx_, out_, std::max(kx::saturate<int32_t>(component * 65536), 0));
    }

    /// Appends a tag, and brings its directory entry and the profile's size up to date.
    void tag(std::string_view signature, std::string_view type, auto write_contents)
    {
        const size_t start = out_->len;
        text(type);
        // The four-letter type is followed by four reserved zero bytes, so the contents start 8
        // bytes into the tag.
        pad_to(start + 8);
        write_contents();
        // Keeps the next tag's start on a multiple of 4: a length of 365 grows to 368.
        pad_to(kx::divide_up(out_->len, 4) * 4);

        // The entry is filled in only now because its length is not known before the contents are
        // written. It holds the signature, the offset and the length, four bytes each.
        std::ranges::copy(signature, out_->data + next_entry_);
        patch(next_entry_ + 4, start);
        patch(next_entry_ + 8, out_->len - start);
        patch(0, out_->len);
        next_entry_ += entry_size;
    }

    kx_context *ctx_;
    kx_buffer *out_;
    size_t next_entry_ = header_size + 4;
};

} // namespace

kx_buffer *kx_new_icc_data_from_cal_colorspace(kx_context *ctx, const kx_cal_colorspace_data &cal)
{
    constexpr size_t rgb_profile_size = 556;
    constexpr std::array primary_tags{"rXYZ", "gXYZ", "bXYZ"};
    constexpr std::array curve_tags{"rTRC", "gTRC", "bTRC"};
    const bool is_rgb = cal.n == 3;
    const Matrix adaptation = adaptation_from(cal.white_point);

    kx::Ref bytes{ctx, kx_new_buffer(ctx, rgb_profile_size)};
    ProfileWriter writer{ctx, bytes.get(), is_rgb ? "RGB " : "GRAY", is_rgb ? 10u : 5u};
    writer.description_tag("desc", "Kelvo Internal Profile");
    writer.text_tag("cprt", "No copyright, free for any use.");
    for (size_t i = 0; is_rgb && i < primary_tags.size(); ++i)
        writer.xyz_tag(primary_tags[i], times(adaptation, cal.primaries[i]));
    // The white is D50 itself, not the space's own white point, because the other colours have
    // been adapted to it.
    writer.xyz_tag("wtpt", d50);
    writer.xyz_tag("bkpt", times(adaptation, cal.black_point));
    for (size_t i = 0; is_rgb && i < curve_tags.size(); ++i)
        writer.gamma_tag(curve_tags[i], cal.gamma[i]);
    if (!is_rgb)
        writer.gamma_tag("kTRC", cal.gamma[0]);
    return bytes.release();
}
