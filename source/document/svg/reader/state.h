// What an SVG element inherits from its parent, and the attributes that change it.
#pragma once

#include "document/svg/reader/values.h"
#include "kelvo/path.h"
#include "kelvo/xml.h"
#include "support/function_ref.h"

namespace kx {

inline constexpr float svg_default_width = 612;
inline constexpr float svg_default_height = 792;
inline constexpr float svg_default_font_size = 12;

/// Which extent of the view box a percentage refers to.
enum class Extent { horizontal, vertical, diagonal };

struct SvgPaint {
    bool is_set;
    Rgb color{};
    float opacity = 1;
};

struct svg_state {
    kx_matrix transform;
    kx_stroke_state stroke = kx_default_stroke_state;
    float viewport_w = svg_default_width;
    float viewport_h = svg_default_height;
    float fontsize = svg_default_font_size;
    float opacity = 1;
    bool fill_even_odd = false;
    SvgPaint fill_paint{.is_set = true};
    SvgPaint stroke_paint{.is_set = false};

    /// The length in an attribute of an element that has this state.
    float length(kx_xml *element, const char *attribute, Extent extent, float absent = 0) const;
};

/// A value that cannot be read leaves its attribute ignored, as if it were absent, so that the rest is drawn.
inline constexpr const char *ignoring_attribute = "svg: ignoring the %s attribute: %s";

void svg_read_presentation(kx_context *ctx, kx_xml *element, svg_state &state);

/// Viewports and view boxes neither move, scale nor clip the drawing; these two warn about them.
void svg_read_viewport(kx_context *ctx, kx_xml *element, svg_state &state);
void svg_read_viewbox(kx_context *ctx, kx_xml *element);

} // namespace kx
