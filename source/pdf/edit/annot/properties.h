// The values inside annotation dictionaries, as they are stored there.
#pragma once

#include "pdf/file/page/annot.h"

#include <array>

namespace pdf {

enum Quadding { align_left, align_centre, align_right };

/// No colour, gray, RGB or CMYK: 0, 1, 3 or 4 components.
struct AnnotColor {
    int count = 0;
    std::array<float, 4> components{};
};

AnnotColor to_annot_color(kx_context *ctx, pdf_obj *array);

/// Coordinates are kept in flat arrays of numbers. `index` counts points or quadrilaterals; what is missing reads as 0.
inline constexpr int numbers_per_point = 2;
inline constexpr int numbers_per_quad = 8;

int count_points(kx_context *ctx, pdf_obj *numbers);
kx_point point_at(kx_context *ctx, pdf_obj *numbers, int index);
kx_quad quad_at(kx_context *ctx, pdf_obj *numbers, int index);

/// Stores an entry of the dictionary and marks the annotation as changed.
void set_annot_entry(kx_context *ctx, pdf_annot *annot, pdf_obj *key, Obj value);

} // namespace pdf
