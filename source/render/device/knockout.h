// Knockout groups (ISO 32000-1, 11.4.6). Each element of one is painted over the group's backdrop in a state of its
// own, and then replaces what the group held by as much as it covers.
#pragma once

#include "render/device/device.h"

/// Pushes the state for one element, which paints nothing outside `bounds`, if the top state knocks out.
void kx_draw_knockout_begin(kx_context *ctx, kx_draw_device &dev, kx_irect bounds);

/// Merges and pops that state, if it is the top one. Never throws.
void kx_draw_knockout_end(kx_context *ctx, kx_draw_device &dev);

namespace kx {

/// The scope in which one path, text, image, shade, group or pattern is painted.
class [[nodiscard]] Element : Pinned {
public:
    Element(kx_context *ctx, kx_draw_device &dev, kx_irect bounds = kx_infinite_irect) : ctx_{ctx}, dev_{dev}
    {
        kx_draw_knockout_begin(ctx, dev, bounds);
    }

    /// A group or pattern that has kept its state on top leaves the ending to its closing call.
    ~Element() { kx_draw_knockout_end(ctx_, dev_); }

    const kx_draw_state &state() const { return dev_.stack.top(); }

private:
    kx_context *ctx_;
    kx_draw_device &dev_;
};

/// Pops the state of a group or pattern at the end of the scope, and ends the element that it is.
inline auto close_element_later(kx_context *ctx, kx_draw_device &dev)
{
    return Defer{[ctx, &dev] {
        dev.stack.pop(ctx);
        kx_draw_knockout_end(ctx, dev);
    }};
}

} // namespace kx
