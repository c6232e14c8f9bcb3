// The graphics state as the filter processor follows it.
#pragma once

#include "graphics/refs.h"
#include "pdf/refs.h"

#include <array>
#include <optional>

namespace pdf {

/// The horizontal scale, in per cent, that leaves text as it is.
inline constexpr float full_scale = 100;

/// What fills, or strokes, are painted with. Names are name objects. Every pointer is null or a reference.
struct Paint {
    pdf_obj *cs_name;
    kx_colorspace *cs;
    bool cs_is_new; ///< Selected since the last flush. That resets the colour, even if the space is the same.

    bool has_color; ///< False while the colour is the space's initial one.
    pdf_obj *sc_name;
    pdf_pattern *pattern;
    kx_shade *shade;
    int n;
    std::array<float, KX_MAX_COLORS> values; ///< Zero after the first n.

    void for_each_reference(auto visit)
    {
        visit(cs_name);
        visit(cs);
        visit(sc_name);
        visit(pattern);
        visit(shade);
    }
};

/// Both pointers are null or references.
struct FontChoice {
    pdf_obj *name;
    pdf_font_desc *font;
    float size;

    void for_each_reference(auto visit)
    {
        visit(name);
        visit(font);
    }
};

template <class Holder>
void keep_references(kx_context *ctx, Holder &holder)
{
    holder.for_each_reference([ctx](auto *object) { kx_keep_ref(ctx, object); });
}

template <class Holder>
void drop_references(kx_context *ctx, Holder &holder)
{
    holder.for_each_reference([ctx](auto *object) { kx_drop_ref(ctx, object); });
}

/// Overwrites a record with one whose pointers are borrowed.
template <class Holder>
void assign(kx_context *ctx, Holder &holder, std::type_identity_t<Holder> value)
{
    keep_references(ctx, value);
    drop_references(ctx, holder);
    holder = value;
}

} // namespace pdf

/// A parameter without a value has whatever value the stream inherits.
struct pdf_filter_state {
    kx_matrix ctm = kx_identity;
    pdf::Paint fill{};
    pdf::Paint stroke{};

    std::optional<int> line_cap;
    std::optional<int> line_join;
    std::optional<float> line_width;
    std::optional<float> miter_limit;

    std::optional<float> char_space;
    std::optional<float> word_space;
    std::optional<float> scale; ///< In per cent.
    std::optional<float> leading;
    pdf::FontChoice font{};
    std::optional<int> render;
    std::optional<float> rise;

    void for_each_reference(auto visit)
    {
        fill.for_each_reference(visit);
        stroke.for_each_reference(visit);
        font.for_each_reference(visit);
    }
};

/// One level of q.
struct pdf_filter_gstate {
    bool pushed = false;      ///< Whether the chain has been sent its q.
    pdf_filter_state pending; ///< What the content has set. Its ctm is only the part that has not been sent.
    pdf_filter_state sent;    ///< What the chain has been given.

    void for_each_reference(auto visit)
    {
        pending.for_each_reference(visit);
        sent.for_each_reference(visit);
    }
};
