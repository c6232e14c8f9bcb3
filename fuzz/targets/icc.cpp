// The input is an ICC profile. Colours are converted from it, to it or through it, as documents do.
#include "harness.h"
#include "targets.h"

#include <array>

namespace kx::fuzz {
namespace {

// Two fields of the header (ICC.1, 7.2) that the engine does not act on hold the choices.
constexpr size_t intent_offset = 67;
constexpr size_t role_offset = 83;

enum class Role { source, destination, proof, count };

uint8_t byte_at(Bytes input, size_t offset)
{
    return offset < input.size() ? input[offset] : 0;
}

void convert(kx_context *ctx, kx_colorspace *from, kx_colorspace *proof, kx_colorspace *to, kx_color_params params)
{
    std::array<float, KX_MAX_COLORS> color{0.1f, 0.5f, 1.0f}, converted;
    kx_convert_color(ctx, &params, proof, to, converted.data(), from, color.data());

    constexpr int side = 4;
    const Ref pixmap{ctx, kx_new_pixmap(ctx, from, side, side, nullptr, false)};
    for (int i = 0; i < side * pixmap->stride; ++i)
        pixmap->samples[i] = static_cast<unsigned char>(i * 51);
    kx_drop_pixmap(ctx, kx_convert_pixmap(ctx, pixmap.get(), to, proof, nullptr, &params, false));
}

} // namespace

void targets::icc(Bytes input)
{
    with_context([&](kx_context *ctx) {
        const Ref space{ctx, kx_new_icc_colorspace(ctx, "Input", 0, as_buffer(ctx, input).get())};
        if (!space)
            return;
        const uint8_t intent = byte_at(input, intent_offset);
        const kx_color_params params{.ri = static_cast<uint8_t>(intent & 3), .bp = (intent & 4) != 0};
        switch (static_cast<Role>(byte_at(input, role_offset) % static_cast<int>(Role::count))) {
        case Role::source:
            return convert(ctx, space.get(), nullptr, kx_device_rgb(ctx), params);
        case Role::destination:
            return convert(ctx, kx_device_gray(ctx), nullptr, space.get(), params);
        default:
            return convert(ctx, kx_device_gray(ctx), space.get(), kx_device_rgb(ctx), params);
        }
    });
}

} // namespace kx::fuzz
