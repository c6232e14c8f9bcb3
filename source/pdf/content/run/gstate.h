// The graphics state (ISO 32000-1, 8.4). It is copied by value, and every copy holds its own references.
#pragma once

#include "kelvo/blend.h"
#include "kelvo/pdf/run.h"
#include "pdf/content/interpret/text_state.h"

enum pdf_material_kind { PDF_MATERIAL_COLOR = 1, PDF_MATERIAL_PATTERN, PDF_MATERIAL_SHADE };

/// What fills or strokes are painted with.
struct pdf_material {
    pdf_material_kind kind = PDF_MATERIAL_COLOR;
    kx_colorspace *colorspace = nullptr; ///< Of `v`, which is also the colour of an uncoloured pattern.
    pdf_pattern *pattern = nullptr;
    kx_shade *shade = nullptr;
    int gstate_num = -1; ///< The state whose space the pattern or shading is defined in.
    kx_color_params color_params{};
    float alpha = 1;
    float v[KX_MAX_COLORS]{};
};

namespace pdf {

enum class Side { fill, stroke };

} // namespace pdf

struct pdf_gstate {
    kx_matrix ctm = kx_identity;
    int clip_depth = 0; ///< The clips on the device, including those of the states below.
    kx_stroke_state *stroke_state = nullptr;
    pdf_material stroke;
    pdf_material fill;
    pdf_text_state text;

    int blendmode = KX_BLEND_NORMAL;
    pdf_obj *softmask = nullptr; ///< The mask's group. The other four are of the time that it was set.
    pdf_obj *softmask_resources = nullptr;
    kx_matrix softmask_ctm = kx_identity;
    float softmask_bc[KX_MAX_COLORS]{};
    bool luminosity = false;

    pdf_material &material(pdf::Side side) { return side == pdf::Side::fill ? fill : stroke; }

    /// For content that is composited as a whole, so that its objects must not be blended or faded once more.
    void make_opaque()
    {
        blendmode = KX_BLEND_NORMAL;
        fill.alpha = stroke.alpha = 1;
    }
};

/// The state that a page starts with. The caller owns its references.
pdf_gstate pdf_init_gstate(kx_context *ctx);

/// Take and give up the references of a copy.
void pdf_keep_gstate(kx_context *ctx, pdf_gstate &state);
void pdf_drop_gstate(kx_context *ctx, pdf_gstate &state);

namespace pdf {

void assign_material(kx_context *ctx, pdf_material &target, const pdf_material &source);
void clear_softmask(kx_context *ctx, pdf_gstate &state);

} // namespace pdf
