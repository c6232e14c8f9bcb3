// Tiling patterns (ISO 32000-1, 8.7.3).
#include "kelvo/pdf/resources.h"
#include "pdf/content/run/scopes.h"

#include <cmath>

using pdf::Side;

namespace {

/// The stretch of an area along one axis of a pattern, in steps.
struct CellRange {
    float low;
    float high;

    CellRange(float from, float to, float cell_start, float step)
        : low{(from - cell_start) / step}, high{(to - cell_start) / step}
    {
        if (low > high)
            std::swap(low, high);
    }

    /// Not so for a step of 0.
    bool is_finite() const { return std::isfinite(low) && std::isfinite(high); }
    bool exceeds_one_step() const { return high - low > 1; }

    int64_t first() const { return kx::saturate<int>(std::floor(low + tolerance)); }

    /// One past the last cell.
    int64_t end() const
    {
        const int64_t end = kx::saturate<int>(std::ceil(high - tolerance));
        return end == first() && low < high ? end + 1 : end;
    }

    static constexpr float tolerance = 0.001f; // A neighbour that is merely touched is not drawn.
};

void pdf_unset_pattern(kx_context *ctx, pdf_material &material)
{
    if (material.kind != PDF_MATERIAL_PATTERN)
        return;
    material.kind = PDF_MATERIAL_COLOR;
    kx::replace_ref(ctx, material.pattern, nullptr);
}

/// Turns the state of the painted object into the one that the cells start with: the state in force at the start of
/// the stream that chose the pattern, less its soft mask (ISO 32000-1, 8.7.3.3). The painted object's opacity stays,
/// as nothing else applies it to what the cells paint, and so does its blend mode; an uncoloured pattern paints in
/// the colour that the object has.
void pdf_copy_pattern_gstate(kx_context *ctx, pdf_gstate &state, const pdf_gstate &base, Side side, bool uncolored)
{
    pdf_gstate cell = base;
    pdf_keep_gstate(ctx, cell);
    pdf::clear_softmask(ctx, cell);
    cell.clip_depth = state.clip_depth;
    cell.blendmode = state.blendmode;
    cell.fill.alpha = state.fill.alpha;
    cell.stroke.alpha = state.stroke.alpha;
    if (uncolored) {
        pdf::assign_material(ctx, cell.fill, state.material(side));
        pdf::assign_material(ctx, cell.stroke, state.material(side));
        pdf_unset_pattern(ctx, cell.material(side == Side::fill ? Side::stroke : Side::fill));
    }
    pdf_unset_pattern(ctx, cell.material(side));
    pdf_drop_gstate(ctx, state);
    state = cell;
}

void run_cell(kx_context *ctx, pdf_run_processor &proc, const pdf_pattern &pattern, kx_matrix ctm)
{
    const pdf::SavedState saved{ctx, proc};
    proc.top().ctm = ctm;
    pdf::run_nested_stream(ctx, proc, pattern.document, pattern.resources, pattern.contents);
}

void run_as_tile(kx_context *ctx, pdf_run_processor &proc, const pdf_pattern &pattern, kx_rect area, kx_matrix ptm)
{
    // The look of an uncoloured pattern changes with the colour, so the device must not cache it.
    const int id = pattern.ismask ? 0 : pattern.id;
    const bool is_cached = kx_begin_tile_id(ctx, proc.dev, area, pattern.bbox, pattern.xstep, pattern.ystep, ptm, id);
    pdf::DeviceScope tile{ctx, proc.dev, kx_end_tile};
    if (!is_cached)
        run_cell(ctx, proc, pattern, ptm);
    tile.close();
}

/// `area` is in pattern space, which `ptm` maps to device space.
void cover_area(kx_context *ctx, pdf_run_processor &proc, const pdf_pattern &pattern, kx_rect area, kx_matrix ptm)
{
    const CellRange columns{area.x0, area.x1, pattern.bbox.x0, pattern.xstep};
    const CellRange rows{area.y0, area.y1, pattern.bbox.y0, pattern.ystep};
    if (!columns.is_finite() || !rows.is_finite())
        return;
    if (columns.exceeds_one_step() || rows.exceeds_one_step())
        return run_as_tile(ctx, proc, pattern, area, ptm);

    for (int64_t y = rows.first(); y < rows.end(); ++y) {
        for (int64_t x = columns.first(); x < columns.end(); ++x)
            run_cell(ctx, proc, pattern, kx_pre_translate(ptm, x * pattern.xstep, y * pattern.ystep));
    }
}

} // namespace

void pdf_show_pattern(kx_context *ctx, pdf_run_processor &proc, Side side, kx_rect area)
{
    const pdf_pattern &pattern = *proc.top().material(side).pattern;
    const int base = proc.top().material(side).gstate_num;
    const pdf::Mark mark{ctx, pattern.contents};
    if (mark.is_cycle())
        return;

    const pdf::SavedState saved{ctx, proc};
    pdf_copy_pattern_gstate(ctx, proc.top(), proc.gstate[base], side, pattern.ismask);
    const kx_matrix ptm = kx_concat(pattern.matrix, proc.gstate[base].ctm);
    const pdf::PatternSpace space{proc, ptm};
    cover_area(ctx, proc, pattern, kx_transform_rect(area, kx_invert_matrix(ptm)), ptm);
}
