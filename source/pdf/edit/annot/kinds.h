// The kinds of annotation, and the properties that only some of them have.
#pragma once

#include "pdf/file/page/annot.h"

namespace pdf {

constexpr bool is_annot_kind(int kind)
{
    return kind >= PDF_ANNOT_TEXT && kind <= PDF_ANNOT_3D;
}

/// Whether an annotation dictionary is of one of the two kinds that are never drawn.
bool is_link_or_popup(kx_context *ctx, pdf_obj *dict);

/// An entry of the annotation dictionary that only certain kinds may have.
class Property {
public:
    constexpr Property(pdf_name key, std::initializer_list<pdf_annot_kind> kinds) : key_{key}
    {
        for (const pdf_annot_kind kind : kinds)
            kinds_ |= 1u << kind;
    }

    /// Another entry of the same kinds.
    constexpr Property(pdf_name key, const Property &other) : key_{key}, kinds_{other.kinds_} {}

    bool is_allowed(kx_context *ctx, pdf_annot *annot) const;

    /// The key, and the value (borrowed). Both throw for an annotation of another kind.
    pdf_obj *checked_key(kx_context *ctx, pdf_annot *annot) const;
    pdf_obj *get(kx_context *ctx, pdf_annot *annot) const;

private:
    pdf_name key_;
    uint32_t kinds_ = 0;
};

namespace property {

// clang-format off
inline constexpr Property open{PDF_NAME_Open, {PDF_ANNOT_POPUP, PDF_ANNOT_TEXT}};
inline constexpr Property icon_name{PDF_NAME_Name, {
    PDF_ANNOT_FILE_ATTACHMENT, PDF_ANNOT_SOUND, PDF_ANNOT_STAMP, PDF_ANNOT_TEXT}};
inline constexpr Property line_endings{PDF_NAME_LE, {
    PDF_ANNOT_FREE_TEXT, PDF_ANNOT_LINE, PDF_ANNOT_POLY_LINE, PDF_ANNOT_POLYGON}};
inline constexpr Property interior_color{PDF_NAME_IC, {
    PDF_ANNOT_CIRCLE, PDF_ANNOT_LINE, PDF_ANNOT_POLY_LINE, PDF_ANNOT_POLYGON, PDF_ANNOT_SQUARE}};
inline constexpr Property line{PDF_NAME_L, {PDF_ANNOT_LINE}};
inline constexpr Property vertices{PDF_NAME_Vertices, {PDF_ANNOT_POLY_LINE, PDF_ANNOT_POLYGON}};
inline constexpr Property quad_points{PDF_NAME_QuadPoints, {
    PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_LINK, PDF_ANNOT_SQUIGGLY, PDF_ANNOT_STRIKE_OUT, PDF_ANNOT_UNDERLINE}};
inline constexpr Property ink_list{PDF_NAME_InkList, {PDF_ANNOT_INK}};
inline constexpr Property author{PDF_NAME_T, {
    PDF_ANNOT_TEXT, PDF_ANNOT_FREE_TEXT, PDF_ANNOT_LINE, PDF_ANNOT_SQUARE, PDF_ANNOT_CIRCLE, PDF_ANNOT_POLYGON,
    PDF_ANNOT_POLY_LINE, PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_UNDERLINE, PDF_ANNOT_SQUIGGLY, PDF_ANNOT_STRIKE_OUT,
    PDF_ANNOT_STAMP, PDF_ANNOT_CARET, PDF_ANNOT_INK, PDF_ANNOT_FILE_ATTACHMENT, PDF_ANNOT_SOUND}};
inline constexpr Property modification_date{PDF_NAME_M, author};
// clang-format on

} // namespace property
} // namespace pdf
