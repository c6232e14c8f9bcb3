// An appearance stream while it is being made, and the operators that all generators write into it.
#pragma once

#include "pdf/edit/annot/properties.h"

#include <optional>

namespace pdf {

enum class Paint { fill, stroke };

struct Appearance {
    Appearance(kx_context *ctx, pdf_annot *annot);

    /// What the keys lead to from the annotation's dictionary (borrowed).
    pdf_obj *entry(auto... keys) const { return get(ctx, annot->obj, keys...); }

    void write(std::string_view text);
    void print(const char *format, ...);

    /// Writes nothing, and answers false, when the array holds no colour.
    bool set_color(Paint paint, pdf_obj *array);
    void set_line_width(float width) { print("%g w\n", width); }

    void move_to(kx_point point) { print("%P m\n", &point); }
    void line_to(kx_point point) { print("%P l\n", &point); }
    void curve_to(kx_point first, kx_point second, kx_point end) { print("%P %P %P c\n", &first, &second, &end); }
    void rectangle(float x, float y, float width, float height) { print("%g %g %g %g re\n", x, y, width, height); }

    /// Starts the resources with one category, such as Font, and returns its empty dictionary (borrowed).
    pdf_obj *new_resources(pdf_obj *category);

    kx_context *ctx;
    pdf_annot *annot;
    kx_rect rect;                // The annotation's Rect, which a generator may change.
    std::optional<kx_rect> bbox; // Left empty by generators that draw in the space of the page: it then is `rect`.
    kx_matrix matrix = kx_identity;
    Obj resources;
    kx::Ref<kx_buffer> contents;
};

} // namespace pdf
