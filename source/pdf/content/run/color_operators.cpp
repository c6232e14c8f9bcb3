// The operators that choose what to paint with (ISO 32000-1, 8.6.8).
#include "kelvo/pdf/resources.h"
#include "pdf/content/run/run_processor.h"

#include <array>

using pdf::run_slot;
using pdf::Side;

namespace {

pdf_material &material_to_change(kx_context *ctx, pdf_run_processor &proc, Side side)
{
    // Clearing the flag records that the content has chosen its own colour for this side.
    // pdf_show_path marks the device uncacheable when a painting relies on a flag that is still
    // set, so an operator that bypassed this function would make self-coloured content look
    // dependent on inherited colour.
    proc.dev->flags &= ~(side == Side::fill ? KX_DEVFLAG_FILLCOLOR_UNSET : KX_DEVFLAG_STROKECOLOR_UNSET);
    return pdf::state_to_change(ctx, proc).material(side);
}

/// Also selects the space's initial colour: black, or full tints.
void pdf_set_colorspace(kx_context *ctx, pdf_material &material, kx_colorspace *colorspace)
{
    // The kind alone decides what is painted. A pattern or shading chosen earlier stays referenced
    // until it is replaced or the state is dropped.
    material.kind = PDF_MATERIAL_COLOR;
    if (material.colorspace != colorspace)
        kx::replace_ref(ctx, material.colorspace, kx_keep_colorspace(ctx, colorspace));
    // One set of values is black in each device space: gray reads the first 0, RGB the first
    // three, and CMYK all four, with full black ink.
    std::ranges::copy(std::array{0.0f, 0.0f, 0.0f, 1.0f}, material.v);
    // A tint space with two components ends up with 1, 1, 0, 1, of which only the first two count.
    if (pdf_is_tint_colorspace(ctx, colorspace))
        std::fill_n(material.v, kx_colorspace_n(ctx, colorspace), 1.0f);
}

void set_values(kx_context *ctx, const pdf_run_processor &proc, pdf_material &material, const float *values)
{
    if (material.kind == PDF_MATERIAL_SHADE)
        kx_warn(ctx, "color incompatible with material");
    else
        kx_clamp_color(ctx, material.colorspace, values, material.v);
    // An index into proc.gstate, from which paint_side and pdf_show_pattern take the matrix of the
    // shading's or pattern's space.
    material.gstate_num = proc.gparent;
}

void set_pattern(kx_context *ctx, const pdf_run_processor &proc, pdf_material &material, pdf_pattern *pattern)
{
    material.kind = PDF_MATERIAL_PATTERN;
    kx::replace_ref(ctx, material.pattern, pdf_keep_pattern(ctx, pattern));
    material.gstate_num = proc.gparent;
}

template <Side side>
void select_colorspace(kx_context *ctx, pdf_run_processor &proc, const char *, kx_colorspace *colorspace)
{
    pdf_material &material = material_to_change(ctx, proc, side);
    // No colour space stands for the pattern space. As long as the material has no pattern,
    // paint_side returns before it clips or paints.
    if (colorspace)
        pdf_set_colorspace(ctx, material, colorspace);
    else
        set_pattern(ctx, proc, material, nullptr);
}

template <Side side>
void select_color(kx_context *ctx, pdf_run_processor &proc, int, const float *values)
{
    set_values(ctx, proc, material_to_change(ctx, proc, side), values);
}

template <Side side>
void select_pattern(kx_context *ctx, pdf_run_processor &proc, const char *, pdf_pattern *pattern, int,
                    const float *values)
{
    pdf_material &material = material_to_change(ctx, proc, side);
    set_pattern(ctx, proc, material, pattern);
    // Must follow set_pattern: if a shading was selected before, its kind would make set_values
    // refuse the colour that an uncoloured pattern needs.
    set_values(ctx, proc, material, values);
}

template <Side side>
void select_shade(kx_context *ctx, pdf_run_processor &proc, const char *, kx_shade *shade)
{
    pdf_material &material = material_to_change(ctx, proc, side);
    // From here on set_values turns plain colours away with a warning, until a colour space or a
    // pattern is selected.
    material.kind = PDF_MATERIAL_SHADE;
    kx::replace_ref(ctx, material.shade, kx_keep_shade(ctx, shade));
    material.gstate_num = proc.gparent;
}

// `Values` is deduced from the type of the slot that is assigned, so a slot with three floats gets
// a function that gathers three.
template <Side side, kx_colorspace *(*device_space)(kx_context *), class... Values>
void device_color_slot(kx_context *ctx, pdf_processor *base, Values... values)
{
    auto &proc = static_cast<pdf_run_processor &>(*base);
    pdf_material &material = material_to_change(ctx, proc, side);
    pdf_set_colorspace(ctx, material, device_space(ctx));
    set_values(ctx, proc, material, std::array{values...}.data());
}

} // namespace

void pdf::set_color_slots(pdf_run_processor &proc)
{
    proc.op_CS = run_slot<select_colorspace<Side::stroke>>;
    proc.op_SC_color = run_slot<select_color<Side::stroke>>;
    proc.op_SC_pattern = run_slot<select_pattern<Side::stroke>>;
    proc.op_SC_shade = run_slot<select_shade<Side::stroke>>;
    proc.op_G = device_color_slot<Side::stroke, kx_device_gray>;
    proc.op_RG = device_color_slot<Side::stroke, kx_device_rgb>;
    proc.op_K = device_color_slot<Side::stroke, kx_device_cmyk>;

    proc.op_cs = run_slot<select_colorspace<Side::fill>>;
    proc.op_sc_color = run_slot<select_color<Side::fill>>;
    proc.op_sc_pattern = run_slot<select_pattern<Side::fill>>;
    proc.op_sc_shade = run_slot<select_shade<Side::fill>>;
    proc.op_g = device_color_slot<Side::fill, kx_device_gray>;
    proc.op_rg = device_color_slot<Side::fill, kx_device_rgb>;
    proc.op_k = device_color_slot<Side::fill, kx_device_cmyk>;
}
