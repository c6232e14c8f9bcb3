/*
 * Turns an anti-aliasing level into the sample grid and the coverage scale kept in the context's
 * kx_aa_context. Setting the graphics level also sets the text level, so a different text level
 * has to be set afterwards. A context needs kx_new_aa_context before its levels are read or set,
 * while the line-width functions and the copying accept one without settings.
 */
#include "render/anti_aliasing.h"

#include "kelvo/draw.h"
#include "runtime/memory.h"

#include <algorithm>

namespace {

constexpr int finest_level = 8;

/// Full coverage, in 8.8 fixed point.
constexpr int full_coverage = 255 << 8;

struct Grid {
    int across, down;
};

/// By half the number of bits. No grid has more than 255 samples, so a count of them fits in a byte.
constexpr Grid grids[] = {{1, 1}, {2, 2}, {5, 3}, {8, 8}, {17, 15}};

int bits_of_level(int level)
{
    // Clamps to 0 to 8 and rounds odd levels up: 5 becomes 6.
    return (std::clamp(level, 0, finest_level) + 1) / 2 * 2;
}

} // namespace

void kx_apply_text_aa_level(kx_aa_context &aa, int level)
{
    aa.text_bits = level > finest_level ? 0 : bits_of_level(level);
}

void kx_apply_graphics_aa_level(kx_aa_context &aa, int level)
{
    const bool whole_pixels = level == KX_AA_CENTER_OF_PIXEL || level == KX_AA_ANY_PART_OF_PIXEL;
    // A whole-pixel mode is stored as it is, so the level read back still tells which mode was
    // set.
    aa.bits = whole_pixels ? level : bits_of_level(level);

    const Grid grid = grids[whole_pixels ? 0 : aa.bits / 2];
    aa.hscale = grid.across;
    aa.vscale = grid.down;
    // Each sample's share of full coverage. Level 6 uses 8 by 8 samples, so each adds 65280 / 64 =
    // 1020. Each grid's sample count divides 65280 exactly, so a fully covered pixel reaches full
    // coverage.
    aa.scale = full_coverage / (grid.across * grid.down);
    kx_apply_text_aa_level(aa, level);
}

void kx_new_aa_context(kx_context *ctx)
{
    ctx->aa = kx::make<kx_aa_context>(ctx);
    kx_apply_graphics_aa_level(*ctx->aa, finest_level);
}

void kx_copy_aa_context(kx_context *dst, const kx_context *src)
{
    if (dst && dst->aa && src && src->aa)
        *dst->aa = *src->aa;
}

void kx_drop_aa_context(kx_context *ctx)
{
    if (ctx)
        kx::destroy(ctx, std::exchange(ctx->aa, nullptr));
}

int kx_aa_level(kx_context *ctx)
{
    return kx_graphics_aa_level(ctx);
}

int kx_graphics_aa_level(kx_context *ctx)
{
    return ctx->aa->bits;
}

int kx_text_aa_level(kx_context *ctx)
{
    return ctx->aa->text_bits;
}

void kx_set_aa_level(kx_context *ctx, int level)
{
    kx_set_graphics_aa_level(ctx, level);
}

void kx_set_graphics_aa_level(kx_context *ctx, int level)
{
    kx_apply_graphics_aa_level(*ctx->aa, level);
}

void kx_set_text_aa_level(kx_context *ctx, int level)
{
    kx_apply_text_aa_level(*ctx->aa, level);
}

float kx_graphics_min_line_width(kx_context *ctx)
{
    return ctx && ctx->aa ? ctx->aa->min_line_width : 0;
}

void kx_set_graphics_min_line_width(kx_context *ctx, float width)
{
    if (ctx && ctx->aa)
        ctx->aa->min_line_width = width;
}
