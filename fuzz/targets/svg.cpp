// The input is an SVG drawing, which is recorded and drawn.
#include "harness.h"
#include "targets.h"

namespace kx::fuzz {

void targets::svg(Bytes input)
{
    with_context([&](kx_context *ctx) {
        Choices choices{input};
        float width = 0, height = 0;
        const Ref file{ctx, kx_new_buffer_with_copy(ctx, input.data(), input.size())};
        const Ref list{ctx, kx_new_display_list_from_svg(ctx, file.get(), &width, &height)};
        draw(ctx, list.get(), choices);
    });
}

} // namespace kx::fuzz
