/*
 * Merges each character's quad into the last one of a caller's fixed array when the two nearly
 * touch, and otherwise appends it.
 */
#include "document/stext/highlight.h"

#include <cmath>

namespace kx::stext {
namespace {

float kx_stext_hdist(kx_point dir, kx_point u, kx_point v)
{
    return std::abs((v.x - u.x) * dir.x + (v.y - u.y) * dir.y);
}

float kx_stext_vdist(kx_point dir, kx_point u, kx_point v)
{
    return std::abs((v.x - u.x) * dir.y + (v.y - u.y) * dir.x);
}

} // namespace

void kx_stext_highlight_char(kx_stext_highlight &hits, const kx_stext_line &line, const kx_stext_char &ch)
{
    const auto are_close = [&](kx_point u, kx_point v) {
        return kx_stext_hdist(line.dir, u, v) < hits.hfuzz * ch.size &&
               kx_stext_vdist(line.dir, u, v) < hits.vfuzz * ch.size;
    };

    kx_quad *last = hits.len > 0 ? &hits.quads[hits.len - 1] : nullptr;
    // Both right corners of the last quad must lie near the character's left ones. Extending needs
    // no room, so it still works when the array is full.
    if (last && are_close(last->lr, ch.quad.ll) && are_close(last->ur, ch.quad.ul)) {
        last->ur = ch.quad.ur;
        last->lr = ch.quad.lr;
    } else if (hits.len < hits.cap) {
        // Without room the character is left out silently.
        hits.quads[hits.len++] = ch.quad;
    }
}

} // namespace kx::stext
